#pragma once

// The drivers of the wheeled vehicles and the player-driving settings.
//
// AIWheeledVehicleDriver: the brain's driver; it only zeroes the inputs when
// attached (handbrake off) and detached (handbrake on), the brain sets the
// inputs through the setters.
//
// PlayerWheeledVehicleDriver: turns the pad of the player in the driver seat
// into the driver input, once per tick while attached: throttle and brake
// from the right stick's y or the "accelerate" and "brake" actions, steering
// from the left stick's x or "steerleft"/"steerright" through a dead zone and
// a two-slope curve, reduced as (maxSpeed / v)^2 above maxSpeed and moved
// toward its target at a rate limit, reverse engaged and left by itself, the
// handbrake at rest, and "reset" putting the vehicle upright. Its tuning is
// a settings record shared by every driver of its class, filled by the
// packets of a settings class that creates no entity (HandlePlayerDriverSettings).
//
// Failures: a driver whose seat holds no player keeps controller index -1
// and holds the vehicle braked; a missing controller configuration warns and
// driving goes on with the active one; a settings command without its data
// asserts with the field's name and is skipped.
//
// Main thread only; the settings records live for the whole run.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/streammanager/streammanager.h"
#include "modules/vehicles/wheeledvehicle.h"

class AttributePacket;
class Player;

// The tuning of one player-driver class. Fields 9 to 14 are the driving
// cameras', read by the player's vehicle machine.
struct PlayerDriverSettings {
    float initialSlope = 0.0f;
    float slopeChange = 0.0f;
    float secondSlope = 0.0f;          // derived
    float valueAtSlopeChange = 0.0f;   // derived
    float maxSpeed = 0.0f;             // mph
    float rate = 0.0f;
    float deadZone = 0.0f;
    float autoReverse = 0.0f;          // 1.0 or 0.0
    float autoRest = 0.0f;             // mph
    float angle = 0.0f;
    Guid pGuid{0, 0, 0, 0};            // controller event configuration while driving
    uint32_t accelerateHash = 0;
    uint32_t brakeHash = 0;
    uint32_t handbrakeHash = 0;
    uint32_t resetHash = 0;
    uint32_t steerLeftHash = 0;
    uint32_t steerRightHash = 0;
    Guid cameraTemplate{0, 0, 0, 0};
    Guid secondCameraTemplate{0, 0, 0, 0};
    float cameraValue1 = 0.5f;
    float cameraAngle = 0.0f;          // cosine; set to cos(1.5707964) by the constructor
    float cameraValue2 = 10.0f;
    uint32_t cameraFlag = 0;

    PlayerDriverSettings();
};

// Commands of class "PlayerWheeledVehicleDriver" into the record, then the
// derived curve values and the action hashes.
void HandlePlayerDriverSettings(const AttributePacket* pPacket, PlayerDriverSettings& settings);
// The name hashes of the six driving actions.
void RegisterDriverActions(PlayerDriverSettings& settings);

class AIWheeledVehicleDriver : public WheeledVehicleDriver {
public:
    static const ClassID s_classId;  // "AIWheeledVehicleDriver"

    explicit AIWheeledVehicleDriver(WheeledVehicle* pVehicle) : WheeledVehicleDriver(pVehicle) {}
    void Attach() override;
    void Detach() override;
    void Update(float /*seconds*/) override {}
};

class PlayerWheeledVehicleDriver : public WheeledVehicleDriver {
public:
    static const ClassID s_classId;  // "PlayerWheeledVehicleDriver", also the settings' attribute class
    static constexpr float kSlowMph = 3.0f;
    static constexpr float kPedalOn = 0.1f;
    static constexpr float kRateScale = 10.0f;
    static constexpr int32_t kThrottleStick = 1;
    static constexpr int32_t kSteeringStick = 0;

    PlayerWheeledVehicleDriver(WheeledVehicle* pVehicle, PlayerDriverSettings* pSettings)
        : WheeledVehicleDriver(pVehicle), m_pSettings(pSettings) {}

    void Attach() override;
    void Detach() override;
    void Update(float seconds) override;
    virtual void DebugDisplay();
    virtual void DebugDisplayTargeting() {}

    int32_t GetControllerIndex() const { return m_controllerIndex; }
    Player* GetPlayer() const { return m_pPlayer; }
    const PlayerDriverSettings* GetSettings() const { return m_pSettings; }

    // The steering curve of a stick deflection, before the speed reduction.
    static float SteeringCurve(float target, const PlayerDriverSettings& settings);

protected:
    int32_t m_controllerIndex = -1;
    Player* m_pPlayer = nullptr;
    PlayerDriverSettings* m_pSettings;

private:
    // The working copy of the inputs for one tick.
    struct Working {
        float acceleration;
        float braking;
        bool reverse;
        float steering;
        bool handbrake;
    };
    void UpdateThrottle(Working& w, bool pad, uint8_t port);
    void UpdateSteering(Working& w, bool pad, uint8_t port);
    void UpdateReverse(Working& w);
    void UpdateHandbrake(Working& w, bool pad, uint8_t port);
    void ResetUpright();
};

class DefaultWheeledPlayerDriver : public PlayerWheeledVehicleDriver {
public:
    static const ClassID s_classId;  // "DefaultWheeledPlayerDriver"

    explicit DefaultWheeledPlayerDriver(WheeledVehicle* pVehicle)
        : PlayerWheeledVehicleDriver(pVehicle, &GetDefaultSettings()) {}

    static PlayerDriverSettings& GetDefaultSettings();
    // The settings packets of "DefaultWheeledPlayerDriver": the default
    // record; always true.
    static bool HandlePacket(const char* pClassName, const Guid& instanceId, HStream stream,
                             const AttributePacket* pPacket);
};
