#pragma once

// PlayerVehicleSM ("playerVehicleStateTable"): the hero gets into a wheeled
// vehicle, rides at its driver locator while the vehicle's player driver
// reads his pad, and gets out again. Entering walks him to the driver door
// and plays the vehicle's enter animation; taking the seat pushes the
// vehicle camera and hands the pad to the driver; a threat close behind
// brings up a combat camera on top. The use button at below 1 m/s plays the
// exit and gives the player back his proxy, cache, components, flags and
// status display.
//
// Failures: a vehicle that is gone, lacks an interface, or refuses the
// player at the door or the seat makes the machine remove itself; the lower
// body then returns to idle. A vehicle that goes while the player drives
// removes the machine too, and the player is restored without it. Death in
// the seat takes the player out of the vehicle, removes the machine and
// raises the death interrupt again so that the lower body dies. Asserted
// misuse (a camera pushed twice, a missing camera description) changes
// nothing.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"
#include "modules/vehicles/vehiclelocatorref.h"

class CameraInfo;
class Entity;
class HaldenVehicle;
class PlayerWheeledVehicleDriver;
class WheeledVehicle;

namespace TOVU::StateMachineSys {

class PlayerVehicleSM : public BoundMachine<PlayerVehicleSM, PLAYERSM_Vehicle, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerVehicleStateTable";
    static constexpr const char* kMachineName = "PlayerVehicleSM";
    static constexpr const char* kRideAnim = "valcourt_idle";
    // Squared: the player must be closer than 2.5 m (strictly).
    static constexpr float kEnterDistanceSq = 6.25f;
    // The vehicle's reported speed (mph) back to metres per second; leaving
    // needs the result below this.
    static constexpr float kMphToMetres = 0.44715446f;
    static constexpr float kExitSpeed = 1.0f;
    static constexpr float kTrackSeconds = 0.16f;
    // Move kind 2 (to the spot) plus 8 (wait for the player's animation).
    static constexpr uint32_t kTrackFlags = 10;
    static constexpr float kCombatCameraHeight = 3.0f;
    static constexpr float kCombatCameraDepth = -25.0f;
    enum : uint32_t { STATE_FLAG_IN_VEHICLE = 19 };
    enum : uint32_t { APPROACH_FORWARD = 0, APPROACH_RIGHT = 1, APPROACH_LEFT = 2 };
    enum : uint32_t {
        kVehicleMsg_Drive = 17,
        kVehicleMsg_BeginEnter = 18,
        kVehicleMsg_Entering = 19,
        kVehicleMsg_TakeSeat = 20,
        kVehicleMsg_BeginExit = 21,
        kVehicleMsg_RootMotion = 22,
        kVehicleMsg_FinishExit = 23,
        kVehicleMsg_Death = 24,
    };
    enum : uint32_t { kVehicleCond_Leave = 9 };

    PlayerVehicleSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerVehicleSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void OnChildCreated(StateMachine* pChild) override;

    // The vehicle to drive; a vehicle without either interface asserts its
    // name and keeps that interface null (the machine then removes itself).
    void SetVehicle(Entity* pVehicle);
    // The vehicle while it lives, else null.
    WheeledVehicle* GetVehicle() const;
    CameraInfo* GetVehicleCamera() const { return m_pVehicleCamera; }
    CameraInfo* GetCombatCamera() const { return m_pCombatCamera; }
    const VehicleLocatorRef& GetSeat() const { return m_seat; }
    const VehicleLocatorRef& GetDriverSeat() const { return m_driverSeat; }

    // The first wheeled vehicle (group 7, list order) the player may enter,
    // looked for only when the use button went down this frame; else null.
    static Entity* FindVehicle(Player* pPlayer);
    // The vehicle has room, is closer than 2.5 m and the player faces it
    // from inside its entry limit (strictly below).
    static bool CanEnterVehicle(WheeledVehicle* pVehicle, Player* pPlayer);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void BeginEnter();
    void TakeSeat();
    void Drive(float delta);
    void BeginExit();
    void FinishExit();
    void Die();
    // Every step of leaving that has not run yet, without animations.
    void LeaveAtOnce();
    void PushVehicleCamera();
    void PushCombatCamera();
    void PopCameras();
    bool CombatCameraWanted();
    // Plays the animation the vehicle answered for the player (none: nothing).
    void PlayVehicleAnim(const char* name);

    SafePtr<Entity> m_pVehicle;
    HaldenVehicle* m_pHaldenVehicle = nullptr;
    PlayerWheeledVehicleDriver* m_pPlayerDriver = nullptr;
    VehicleLocatorRef m_seat;
    VehicleLocatorRef m_driverSeat;
    CameraInfo* m_pVehicleCamera = nullptr;
    CameraInfo* m_pCombatCamera = nullptr;
    uint32_t m_approachSide = APPROACH_FORWARD;
    // What has been done to the player and the vehicle and must be undone
    // on every way out.
    bool m_playerHeld = false;
    bool m_seated = false;
    bool m_componentsOff = false;
    bool m_driving = false;
};

}  // namespace TOVU::StateMachineSys
