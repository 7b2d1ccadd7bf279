// The use-object machine: its phases, the object's calls, the walk to the
// use spot, the use camera and its table.
#include "modules/player/useobject/playeruseobjectsm.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/animation/animated.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/doors/iusable.h"
#include "modules/player/player.h"
#include "modules/player/useobject/useobjectcamera.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Takes the player through one use of an object in four states: enter, using, exit and end. Entry
// messages call the object's IUsable and play the user's animations, and each transition waits for
// its phase to finish. BeginUse claims the object and returns the interface that SetUseObject
// takes. The claim is given up by the end state or, if the machine dies earlier, by the
// destructor, and m_useEnded keeps the two from both doing it.
constexpr uint32_t kUseReportCode = 1;

float GameSeconds() { return static_cast<float>(GetGameTimeMs()) * 0.001f; }

bool Named(const char* name) { return name != nullptr && name[0] != '\0'; }

IUsable* UsableOf(Entity* pEntity) {
    return pEntity != nullptr ? Base::QueryInterface<IUsable>(pEntity, IUsable::s_classId) : nullptr;
}

}  // namespace

PlayerUseObjectSM::PlayerUseObjectSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    // Set for the machine's whole life; the destructor clears it.
    m_player->SetStateFlag(STATE_FLAG_USING_OBJECT);
    StopSecondaryAnim(0);
}

PlayerUseObjectSM::~PlayerUseObjectSM() {
    // Has to run while m_useObject is still set, because the pop asks the object for its blend
    // time and flag.
    PopCamera();
    // A use cut short (death) still ends: the object must not keep a user
    // that will never come back to end it.
    if (!m_useEnded) {
        if (IUsable* pUsable = GetUsable()) {
            pUsable->OnUseExit(GetGameTimeMs());
            pUsable->SetUser(nullptr);
        }
    }
    if (m_player != nullptr) m_player->ResetStateFlag(STATE_FLAG_USING_OBJECT);
    m_useObject = nullptr;
}

bool PlayerUseObjectSM::CanUseObject(Player* pPlayer, Entity* pUsable) {
    if (pPlayer == nullptr || pUsable == nullptr) return false;
    IUsable* pIUsable = UsableOf(pUsable);
    // Unlike a null argument, an entity without the interface asserts. This test claims nothing;
    // BeginUse does that.
    ZU_CHECK_MSG(pIUsable != nullptr, false, "pIUsable");
    return pIUsable->CanBeUsedBy(pPlayer);
}

IUsable* PlayerUseObjectSM::BeginUse(Player* pPlayer, Entity* pUsable) {
    IUsable* pIUsable = UsableOf(pUsable);
    // SetUser stands last so that the object is claimed only after the other tests pass. A null
    // result therefore leaves no claim to undo.
    if (pPlayer == nullptr || pIUsable == nullptr || !pIUsable->CanBeUsedBy(pPlayer) || !pIUsable->SetUser(pPlayer))
        return nullptr;
    return pIUsable;
}

void PlayerUseObjectSM::SetUseObject(IUsable* pIUsable) {
    ZU_CHECK_MSG(pIUsable != nullptr, , "pIUsable");
    m_useObject = pIUsable->GetEntity();
    // Queried again from the entity, so that the interface kept belongs to the entity whose
    // pointer guards it.
    m_pUsable = UsableOf(m_useObject.Get());
}

// m_pUsable is a plain pointer and is handed out only while the entity pointer still resolves.
// Other methods should go through here and not read the member directly.
IUsable* PlayerUseObjectSM::GetUsable() const { return m_useObject.Get() != nullptr ? m_pUsable : nullptr; }

void PlayerUseObjectSM::PushCamera() {
    IUsable* pUsable = GetUsable();
    if (pUsable == nullptr || m_player == nullptr || !pUsable->UsesUseCamera()) return;
    // One camera per machine: a second push would overwrite the pointer needed to pop the first.
    ZU_CHECK_MSG(m_pUseObjectCameraInfo == nullptr, , "!m_pUseObjectCameraInfo");
    auto* pInfo = new UseObjectCameraInfo;
    pInfo->SetUsable(pUsable);
    m_pUseObjectCameraInfo = pInfo;
    // The camera system owns it once pushed and destroys it when it is popped.
    pInfo->SetDeleteOnPop(true);
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    // The info stays in the member although it was not pushed; PopCamera makes the same test and
    // deletes it itself.
    if (pCameras == nullptr || pCameras->GetBlender(m_player->GetPlayerIndex()) == nullptr) return;
    pCameras->PushCameraInfo(m_player->GetPlayerIndex(), pInfo, 0.0f, 1);
}

void PlayerUseObjectSM::PopCamera() {
    if (m_pUseObjectCameraInfo == nullptr) return;
    CameraInfo* pInfo = m_pUseObjectCameraInfo;
    // Cleared before the pop so that a second call, such as the destructor's after a normal exit,
    // returns at the test above.
    m_pUseObjectCameraInfo = nullptr;
    IUsable* pUsable = GetUsable();
    // With the object gone there is nothing to ask, so the camera is popped with a blend time of 0
    // and flag 1.
    const float blendOut = pUsable != nullptr ? pUsable->GetCameraBlendTime() : 0.0f;
    const uint8_t flag = pUsable != nullptr ? (pUsable->GetCameraBlendFlag() ? 1 : 0) : 1;
    CameraManager* pCameras = CameraManager::GetSingletonPtr();
    const uint32_t index = m_player != nullptr ? m_player->GetPlayerIndex() : 0;
    // Without a blender the push kept nothing, so the pop would not free it.
    if (m_player == nullptr || pCameras == nullptr || pCameras->GetBlender(index) == nullptr) {
        delete pInfo;
        return;
    }
    pCameras->PopCameraInfo(index, pInfo, blendOut, 1, flag);
}

void PlayerUseObjectSM::PlayPhaseAnim(const char* name, const char* report) {
    // A phase may have no user animation. PhaseDone uses the same test, so it does not wait for
    // one that was never started.
    if (!Named(name)) return;
    ReportPrintf(kUseReportCode, report, name);
    PlayNamedAnim(name, false, true);
}

bool PlayerUseObjectSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                      const MessageData* pMsgData) {
    IUsable* pUsable = GetUsable();
    switch (messageID) {
        case kUseMsg_Unused: return true;
        case kUseMsg_SampleButton:
            // The old sample must be saved before the new one is taken: the pair 0 then 1 marks a
            // new press, which the toggle mode looks for.
            m_useButtonWasPressed = m_useButtonPressed;
            m_useButtonPressed = IsButtonJustPressed(kActionButton) ? 1 : 0;
            return true;
        case kUseMsg_EnterUse:
            ReportPrintf(ReportDefaultCode, "%f - EnterUseObject\n", GameSeconds());
            m_useStartTime = GetGameTimeMs();
            if (pUsable != nullptr) pUsable->OnUseEnter(m_useStartTime);
            return true;
        case kUseMsg_InUse:
            ReportPrintf(kUseReportCode, "%f - InUseObject\n", GameSeconds());
            if (pUsable != nullptr) pUsable->OnUse(GetGameTimeMs());
            return true;
        case kUseMsg_PushCamera: PushCamera(); return true;
        case kUseMsg_PopCamera:
            // If the object has vanished the camera stays up here, and the destructor pops it.
            if (pUsable != nullptr && pUsable->UsesUseCamera()) PopCamera();
            return true;
        case kUseMsg_RootMotion: MoveCharacter(); return true;
        case kUseMsg_ExitUse:
            ReportPrintf(ReportDefaultCode, "%f - ExitUseObject\n", GameSeconds());
            // Set even when the object is gone, so the destructor does not end the use a second
            // time.
            m_useEnded = true;
            if (pUsable != nullptr) {
                pUsable->OnUseExit(GetGameTimeMs());
                pUsable->SetUser(nullptr);
            }
            return true;
        case kUseMsg_PlayEnterAnims:
            if (pUsable == nullptr) return true;
            PlayPhaseAnim(pUsable->GetUserEnterAnim(), "PlayEnterUseAnims: %s\n");
            // Remembers whether the object animates too, for PhaseDone to wait on.
            m_objectAnimatesEnter = pUsable->PlayEnterAnim() ? 1 : 0;
            return true;
        case kUseMsg_PlayUseAnims:
            if (pUsable == nullptr) return true;
            PlayPhaseAnim(pUsable->GetUserUseAnim(), "PlayDoUseAnims: %s\n");
            pUsable->PlayUseAnim();
            return true;
        case kUseMsg_PlayExitAnims:
            if (pUsable == nullptr) return true;
            PlayPhaseAnim(pUsable->GetUserExitAnim(), "PlayExitUseAnims: %s\n");
            m_objectAnimatesExit = pUsable->PlayExitAnim() ? 1 : 0;
            return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

// Waits for both the player's and the object's animation. The object's flag is passed by reference
// and cleared once its animation is done, so later calls wait for the player alone. If the player
// finishes first, the result stays false until the call that clears the flag.
bool PlayerUseObjectSM::PhaseDone(const char* animName, uint8_t& objectAnimates) {
    const bool playerDone = !Named(animName) || IsAnimDone();
    if (objectAnimates == 0) return playerDone;
    Animated* pObject = Base::QueryInterface<Animated>(m_useObject.Get(), Animated::s_classId);
    // An object without the Animated interface counts as done and cannot hold the phase up.
    objectAnimates = (pObject != nullptr && !pObject->IsAnimDone()) ? 1 : 0;
    return playerDone && objectAnimates == 0;
}

bool PlayerUseObjectSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                           const TransitionData* pTransData) {
    // Other conditions go to the base first, so the rule for a vanished object below touches only
    // the three use conditions.
    if (conditionID != kUseCond_UseDone && conditionID != kUseCond_EnterDone && conditionID != kUseCond_ExitDone)
        return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    IUsable* pUsable = GetUsable();
    // A vanished object ends whatever phase the use is in.
    if (pUsable == nullptr) return true;
    switch (conditionID) {
        // Entering also waits for the walk to the use spot, which runs as a child machine.
        case kUseCond_EnterDone: return PhaseDone(pUsable->GetUserEnterAnim(), m_objectAnimatesEnter) && !HasChild();
        case kUseCond_ExitDone: return PhaseDone(pUsable->GetUserExitAnim(), m_objectAnimatesExit);
        default: break;
    }
    const uint32_t mode = pUsable->GetUseMode();
    bool done = false;
    switch (mode) {
        // Done at once, so the end depends on the use animation alone; without one the phase ends
        // at the first evaluation.
        case IUsable::USE_MODE_ANIM: done = true; break;
        case IUsable::USE_MODE_HOLD: {
            ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
            // Returns directly: releasing the button ends the use even in the middle of the use
            // animation.
            return pControllers != nullptr && pControllers->IsButtonJustReleased(GetPort(), kActionButton);
        }
        // The press is not stored, so it ends the use only in an evaluation where the use
        // animation is also done or there is none.
        case IUsable::USE_MODE_TOGGLE: done = m_useButtonPressed != 0 && m_useButtonWasPressed == 0; break;
        default: return false;
    }
    return done && (!Named(pUsable->GetUserUseAnim()) || IsAnimDone());
}

// Gives the walk its goal as soon as the child exists. The class test makes the cast below valid
// and leaves other children alone.
void PlayerUseObjectSM::OnChildCreated(StateMachine* pChild) {
    if (pChild == nullptr || m_player == nullptr || pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID)
        return;
    IUsable* pUsable = GetUsable();
    if (pUsable == nullptr) return;
    // The player's own position and facing are the starting values, so whatever GetApproachPoint
    // leaves unchanged keeps him as he is.
    QvV3d position = m_player->GetPosition();
    QvV3d direction = m_player->GetAt();
    pUsable->GetApproachPoint(position, direction);
    // Keeps the goal at the player's height: with the spot at y 2 and the player at 0.5, he walks
    // to 0.5.
    position.y = m_player->GetPosition().y;
    static_cast<TrackToPositionAndDirectionSM*>(pChild)->TrackToPositionAndDirection(position, direction, kTrackFlags,
                                                                                    kTrackSeconds);
}

bool PlayerUseObjectSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pEnter = b.AddState("enterUseObject");
    StateBuilder* pUsing = b.AddState("usingObject");
    StateBuilder* pExit = b.AddState("exitUseObject");
    StateBuilder* pEnd = b.AddState("end");
    if (pEnter == nullptr || pUsing == nullptr || pExit == nullptr || pEnd == nullptr) return false;
    pEnter->AddEnterMessage(kUseMsg_EnterUse);
    pEnter->AddEnterMessage(kUseMsg_PlayEnterAnims);
    pEnter->AddUpdateMessage(kUseMsg_SampleButton);
    pEnter->AddUpdateMessage(kUseMsg_RootMotion);
    // The child belongs to the enter state, whose EnterDone condition holds until HasChild turns
    // false.
    pEnter->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, true);
    pEnter->AddTransition("usingObject", kUseCond_EnterDone);
    pUsing->AddEnterMessage(kUseMsg_InUse);
    pUsing->AddEnterMessage(kUseMsg_PushCamera);
    pUsing->AddEnterMessage(kUseMsg_PlayUseAnims);
    // Sampled here as well as in the enter state, so the toggle test has a previous sample when
    // the use begins.
    pUsing->AddUpdateMessage(kUseMsg_SampleButton);
    pUsing->AddUpdateMessage(kUseMsg_RootMotion);
    pUsing->AddTransition("exitUseObject", kUseCond_UseDone);
    pExit->AddEnterMessage(kUseMsg_PopCamera);
    pExit->AddEnterMessage(kUseMsg_PlayExitAnims);
    pExit->AddUpdateMessage(kUseMsg_RootMotion);
    pExit->AddTransition("end", kUseCond_ExitDone);
    // Must precede the removal: it ends the use and sets m_useEnded before the destructor looks at
    // it.
    pEnd->AddEnterMessage(kUseMsg_ExitUse);
    pEnd->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
