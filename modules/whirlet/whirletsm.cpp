// The launched gadget's machine: its table, the launch, the pad-driven
// flight and the pad-less descent.
#include "modules/whirlet/whirletsm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/player/playermanager.h"
#include "framework/modules/controllermanager/controllerclient.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/sentient.h"
#include "modules/whirlet/whirlet.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statetable.h"

namespace TOVU::StateMachineSys {

namespace {

constexpr const char* kOwnerCheck = "m_pWhirlet->GetOwner()";

// The pad port of the player that is this character; 0 when none is.
uint8_t ControllerPortOf(Entity* pOwner) {
    // A result of 0 also covers a missing owner or player manager, so the caller cannot tell "not
    // found" from a client whose id is 0.
    PlayerManager* pPlayers = PlayerManager::GetSingletonPtr();
    if (pOwner == nullptr || pPlayers == nullptr) return 0;
    for (uint32_t i = 0; i < pPlayers->GetMaxPlayers(); ++i) {
        ControllerClient* pClient = pPlayers->GetPlayer(i);
        if (pClient != nullptr && pClient->GetEntity() == pOwner) return pClient->GetClientId();
    }
    return 0;
}

}  // namespace

// When the animated object is not a Whirlet, m_pWhirlet stays null: HandleMessage then passes
// every message to the base and the gadget's own conditions stay false. The pad port is looked up
// once here and kept for the machine's life.
WhirletSM::WhirletSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    m_pWhirlet = Base::QueryInterface<Whirlet>(GetAnimated(), Whirlet::s_classId);
    ZU_ASSERT_MSG(m_pWhirlet, "m_pWhirlet");
    if (m_pWhirlet == nullptr) return;
    ZU_ASSERT_MSG(m_pWhirlet->GetOwner(), kOwnerCheck);
    m_controllerPort = ControllerPortOf(m_pWhirlet->GetOwner());
}

// The normal path is init, flying, disengage, landed, exit. A destroyed gadget goes from flying or
// disengage straight to exit, skipping the return to an item. State names in the transitions must
// match the AddState names exactly.
bool WhirletSM::BuildStateTable(IAllocator* pAllocator) {
    AssertTableNotBuilt(kTableName);
    StateMachineBuilder builder(kTableName, pAllocator);
    StateBuilder* init = builder.AddState("init", -1);
    StateBuilder* flying = builder.AddState("flying", -1);
    StateBuilder* disengage = builder.AddState("disengage", -1);
    StateBuilder* landed = builder.AddState("landed", -1);
    StateBuilder* exit = builder.AddState("exit", -1);
    if (init == nullptr || flying == nullptr || disengage == nullptr || landed == nullptr || exit == nullptr)
        return false;
    init->AddEnterMessage(MSG_LAUNCH);
    init->AddUpdateMessage(SM_MSG_APPLY_ROOT_MOTION);
    // Listed ahead of the phantom message: the gadget's matrix should already hold the launch
    // animation's final pose when the phantom is added.
    init->AddExitMessage(MSG_TAKE_POSE);
    init->AddExitMessage(MSG_ADD_PHANTOM);
    init->AddTransition("flying", SM_COND_ANIM_DONE);
    flying->AddUniqueEntry(kIdleAnim, 1);
    flying->AddUpdateMessage(MSG_UPDATE_FLYING);
    // Losing the owner does not hide a destruction, because disengage tests COND_DESTROYED as
    // well.
    flying->AddTransition("disengage", COND_NO_OWNER);
    flying->AddTransition("exit", COND_DESTROYED);
    disengage->AddUpdateMessage(MSG_UPDATE_DISENGAGE);
    disengage->AddTransition("landed", COND_SUPPORTED);
    disengage->AddTransition("exit", COND_DESTROYED);
    landed->AddEnterMessage(MSG_RETURN_TO_ITEM);
    // A pass-through state: its enter message turns the gadget back into an item, and nothing is
    // waited for after that.
    landed->AddTransition("exit", SM_COND_ALWAYS);
    // The phantom goes before SM_MSG_REMOVE, while the machine is still there to handle the
    // message.
    exit->AddEnterMessage(MSG_REMOVE_PHANTOM);
    exit->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(kClassID, &Create, kMachineName);
}

bool WhirletSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                              const MessageData* pMsgData) {
    // A new message has to be added both here and in the switch. Missing here, it goes to the
    // base; missing in the switch, it falls into the default case and returns the gadget to an
    // item.
    const bool ours = messageID == MSG_LAUNCH || messageID == MSG_TAKE_POSE || messageID == MSG_UPDATE_FLYING ||
                      messageID == MSG_UPDATE_DISENGAGE || messageID == MSG_ADD_PHANTOM ||
                      messageID == MSG_REMOVE_PHANTOM || messageID == MSG_RETURN_TO_ITEM;
    if (!ours || m_pWhirlet == nullptr)
        return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    switch (messageID) {
        case MSG_LAUNCH: Launch(gameTimeMs, delta, eventBits); break;
        case MSG_TAKE_POSE: {
            // The flight frame takes the pose the launch animation left (a
            // copy: the matrix is rewritten from it).
            const QvMatrix pose = *m_pWhirlet->GetMatrix();
            m_pWhirlet->SetMatrixScaled(pose);
            m_pWhirlet->StartFlightEffect();
            break;
        }
        case MSG_UPDATE_FLYING: UpdateFlying(delta); break;
        case MSG_UPDATE_DISENGAGE: UpdateDisengage(delta); break;
        case MSG_ADD_PHANTOM: m_pWhirlet->AddFlightPhantom(); break;
        case MSG_REMOVE_PHANTOM: m_pWhirlet->RemoveFlightPhantom(); break;
        default: m_pWhirlet->ReturnToItem(); break;
    }
    return true;
}

bool WhirletSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                   const TransitionData* pTransData) {
    // Condition ids are numbered apart from message ids: 11 is COND_NO_OWNER here but MSG_LAUNCH
    // in HandleMessage.
    switch (conditionID) {
        case COND_DESTROYED: return m_pWhirlet != nullptr && m_pWhirlet->IsDestroyed();
        case COND_NO_OWNER: return m_pWhirlet != nullptr && !m_pWhirlet->HasOwner();
        case COND_SUPPORTED: return m_pWhirlet != nullptr && m_pWhirlet->IsSupported();
        default: return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// Runs as init's enter message, with m_pWhirlet already checked by HandleMessage. The end of the
// animation started here is what moves the machine on to flying.
void WhirletSM::Launch(uint32_t gameTimeMs, float delta, uint32_t eventBits) {
    Sentient* pOwner = m_pWhirlet->GetOwner();
    ZU_ASSERT_MSG(pOwner, kOwnerCheck);
    if (pOwner == nullptr) {
        EndWithoutOwner(gameTimeMs, delta, eventBits);
        return;
    }
    // The gadget is moved to its owner before its components are enabled, so they do not come on
    // at its old place.
    m_pWhirlet->SetMatrixScaled(*pOwner->GetMatrix());
    ZU_ASSERT_MSG(!m_pWhirlet->AreComponentsEnabled(), "!m_pWhirlet->IsVisible()");
    m_pWhirlet->EnableComponents();
    const bool crouched = pOwner->IsStateFlagSet(kCrouchedFlag);
    PlayAnim(crouched ? kCrouchLaunchAnim : kStandLaunchAnim, true, true, false, 1.0f);
}

// Called from init's enter message, before its exit messages add the flight phantom, so there is
// none to remove. SM_MSG_REMOVE goes directly to the base, the same message the exit state sends.
void WhirletSM::EndWithoutOwner(uint32_t gameTimeMs, float delta, uint32_t eventBits) {
    m_pWhirlet->StopSounds();
    m_pWhirlet->EnableComponents();
    m_pWhirlet->ReturnToItem();
    AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, SM_MSG_REMOVE, nullptr);
}

float WhirletSM::StickInput(float axis, float deadZone) {
    // With a dead zone of 0.2, an axis of 0.6 becomes -0.6 here and -0.4 / 0.8 = -0.5 at the end.
    // An axis exactly on the dead zone's edge counts as inside.
    const float a = std::fabs(axis) > deadZone ? -axis : 0.0f;
    if (a == 0.0f) return 0.0f;
    // No travel beyond the dead zone: nothing to rescale by.
    if (!(deadZone < 1.0f)) return 0.0f;
    const float sign = a > 0.0f ? 1.0f : -1.0f;
    return sign * (std::fabs(a) - deadZone) / (1.0f - deadZone);
}

AirVehicleControls WhirletSM::ReadControls(uint8_t port) {
    AirVehicleControls controls;
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    // This early return comes before hover is set, so the caller gets the struct's own defaults.
    if (pControllers == nullptr || pInput == nullptr) return controls;
    const float deadZone = pControllers->GetStickDeadZone();
    const JoypadRecord* pPad = pInput->GetJoypad(port);
    // Without a pad record the three stick values keep their defaults, but the buttons are still
    // read and hover is still set.
    if (pPad != nullptr) {
        controls.strafe = StickInput(pPad->leftX, deadZone);
        controls.forward = StickInput(pPad->leftY, deadZone);
        controls.yaw = StickInput(pPad->rightX, deadZone);
    }
    const bool climb = pControllers->IsButtonDown(port, kClimbButton);
    const bool descend = pControllers->IsButtonDown(port, kDescendButton);
    // Both buttons together cancel out, just like neither.
    controls.verticalThrust = climb == descend ? 0.0f : (climb ? 1.0f : -1.0f);
    controls.hover = true;
    return controls;
}

// The owner may be gone before the transition to disengage is taken; default controls then replace
// the pad, as the stored port outlives the owner.
void WhirletSM::UpdateFlying(float dt) {
    const AirVehicleControls controls = m_pWhirlet->HasOwner() ? ReadControls(m_controllerPort) : AirVehicleControls{};
    m_pWhirlet->Fly(controls, dt);
}

// Reads no pad at all; this repeats each update until the gadget is supported or destroyed.
void WhirletSM::UpdateDisengage(float dt) { m_pWhirlet->Fly(AirVehicleControls{}, dt); }

}  // namespace TOVU::StateMachineSys
