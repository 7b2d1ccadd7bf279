// The player's debug ragdoll machine and its table.
#include "modules/player/playerragdollsm.h"

#include "framework/core/input/inputdevicemanager.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {
// The input device manager's test of a button just released.
constexpr uint8_t kJustReleased = 3;
}  // namespace

// Both ragdoll messages play looped and forced, and count as handled even if the animation does
// not play: PlayNamedAnim asserts on failure and its result is dropped. Other messages, the shared
// flag messages 11-16 among them, go on to PlayerSM.
bool PlayerRagdollSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    switch (messageID) {
        case kRagdollMsg_PlayRagdoll: PlayNamedAnim("ragdoll", true, true); return true;
        case kRagdollMsg_PlayRecover: PlayNamedAnim("pistol_s_aim_idle", true, true); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerRagdollSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                         const TransitionData* pTransData) {
    if (conditionID != kRagdollCond_ButtonReleased)
        return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // Pad 0 is read directly, whatever port the player uses, as in the master's entry condition.
    // Without an input manager the answer is false, so the machine stays in "idle".
    const InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    return pInput != nullptr && pInput->TestButton(0, kActionButtonMask, kJustReleased);
}

bool PlayerRagdollSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pIdle = b.AddState("idle");
    StateBuilder* pExit = b.AddState("exit");
    if (pIdle == nullptr || pExit == nullptr) return false;
    pIdle->AddEnterMessage(kRagdollMsg_PlayRagdoll);
    pIdle->AddTransition("exit", kRagdollCond_ButtonReleased);
    pExit->AddEnterMessage(kRagdollMsg_PlayRecover);
    // Recovery is added first because this message ends the machine. With the child gone, the
    // master's "ragdollState" sees kSMCond_NoChild and returns to "main".
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
