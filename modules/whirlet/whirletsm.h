#pragma once

// The launched gadget's machine over "whirletStateTable": the launch
// animation out of the owner's hands ("init"), flight under the owner's pad
// ("flying"), a pad-less descent once the owner has let go ("disengage"),
// the landing that makes it an item again ("landed") and the end ("exit").
// The gadget starts it in Whirlet::Use with itself as the machine's data.
//
// Main thread only, inside the gadget's tick. A machine made or launched
// without an owner asserts "m_pWhirlet->GetOwner()" and ends at once, the
// gadget back to an item.

#include <cstdint>

#include "common/allocator.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "modules/whirlet/air_vehicle.h"

class Whirlet;
class ControllerManager;
class InputDeviceManager;

namespace TOVU::StateMachineSys {

class WhirletSM : public BoundMachine<WhirletSM, 0x7AC36F4C, AnimateStateMachine> {
public:
    static constexpr const char* kTableName = "whirletStateTable";
    static constexpr const char* kMachineName = "WhirletSM";
    static constexpr const char* kCrouchLaunchAnim = "whirlet_c_launch";
    static constexpr const char* kStandLaunchAnim = "whirlet_s_launch";
    static constexpr const char* kIdleAnim = "whirlet_idle";
    static constexpr uint32_t kCrouchedFlag = 7;
    // Logical pad buttons: 13 climbs, 11 descends.
    static constexpr int32_t kClimbButton = 13;
    static constexpr int32_t kDescendButton = 11;
    enum : uint32_t {
        MSG_LAUNCH = 11,
        MSG_TAKE_POSE = 12,
        MSG_UPDATE_FLYING = 14,
        MSG_UPDATE_DISENGAGE = 15,
        MSG_ADD_PHANTOM = 16,
        MSG_REMOVE_PHANTOM = 17,
        MSG_RETURN_TO_ITEM = 18,
        COND_DESTROYED = 10,
        COND_NO_OWNER = 11,
        COND_SUPPORTED = 12,
    };

    WhirletSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~WhirletSM() override = default;

    // Builds and registers the table; asserts that it does not exist yet.
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // A stick axis through the dead zone: 0 inside it, then rescaled so the
    // edge gives 0 and full deflection +-1, negated. A dead zone of 1 or
    // more leaves no travel: 0.
    static float StickInput(float axis, float deadZone);
    // The owner's pad as flight controls (hover always on).
    static AirVehicleControls ReadControls(uint8_t port);

    Whirlet* GetWhirlet() const { return m_pWhirlet; }
    uint8_t GetControllerPort() const { return m_controllerPort; }

private:
    void Launch(uint32_t gameTimeMs, float delta, uint32_t eventBits);
    void UpdateFlying(float dt);
    void UpdateDisengage(float dt);
    // No owner: the gadget goes back to being an item and the machine ends.
    void EndWithoutOwner(uint32_t gameTimeMs, float delta, uint32_t eventBits);

    Whirlet* m_pWhirlet = nullptr;
    uint8_t m_controllerPort = 0;
};

}  // namespace TOVU::StateMachineSys
