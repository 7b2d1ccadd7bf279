// The jetpack death machine: the count, the airborne death and fall, the
// frozen death camera, the respawn at the checkpoint and its table.
#include "modules/player/jetpack/playerjetpackdeathsm.h"

#include <new>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/player/combat/playerdeathsm.h"
#include "modules/player/jetpack/playerjetpacksm.h"
#include "modules/player/player.h"
#include "modules/player/utils/playercamera.h"
#include "modules/sentient/machinebuild.h"
#include "physics/characterproxy.h"
#include "statemachine/statemachinebuilder.h"

// Carries a player killed in the air from the death animation to the respawn. Entering the first
// state plays the animation and pushes a camera that keeps the last view position and looks at the
// player; the body then falls at a fixed speed until the animation and a further delay are over.
// Leaving the delay state revives the player at the start checkpoint, and the last state removes
// the machine, whose destructor pops the camera.
Camera* JetpackDeathCameraInfo::CreateCamera() {
    auto* pJetpackDeathCamera = new (std::nothrow) JetpackDeathCamera(this);
    ZU_CHECK_MSG(pJetpackDeathCamera != nullptr, nullptr, "pJetpackDeathCamera");
    return pJetpackDeathCamera;
}

// The target is taken from the description here, so it has to be set there before the camera is
// created.
JetpackDeathCamera::JetpackDeathCamera(JetpackDeathCameraInfo* pInfo) : Camera(pInfo) {
    m_target = pInfo->GetTarget();
}

// Takes over the viewport's present field of view and position, so the view does not jump, and
// aims once at the target's view point. The target has to be a Sentient, because the view point
// comes from that interface.
void JetpackDeathCamera::Start(uint32_t viewportIndex, uint8_t /*startFlag*/) {
    Entity* pEntity = m_target.Get();
    auto* pTarget = pEntity != nullptr ? Base::QueryInterface<Sentient>(pEntity, Sentient::s_classId) : nullptr;
    ZU_CHECK_MSG(pTarget != nullptr, , "m_target");
    if (CameraManager* pCameras = CameraManager::GetSingletonPtr()) {
        m_fov = pCameras->GetFieldOfView(viewportIndex);
        if (const QvV3d* pPosition = pCameras->GetCameraPosition(viewportIndex)) m_position = *pPosition;
    }
    QvV3d viewPoint{0.0f, 0.0f, 0.0f};
    pTarget->GetViewPoint(&viewPoint, nullptr);
    GetLookAngles(m_position, viewPoint, &m_rotation.y, &m_rotation.x, &m_rotation.z);
}

namespace TOVU::StateMachineSys {

PlayerJetpackDeathSM::PlayerJetpackDeathSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    StopSecondaryAnim(0);
    // Clears every bit in kLogicalFlags, whereas the destructor sets kJetpackLogicalFlag alone.
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical &= ~kLogicalFlags;
}

PlayerJetpackDeathSM::~PlayerJetpackDeathSM() {
    // The member is emptied before the pop, which works on a local copy. That copy is null if the
    // machine ends before Start has pushed a camera.
    CameraInfo* pInfo = m_pJetpackDeathCameraInfo;
    m_pJetpackDeathCameraInfo = nullptr;
    PlayerCamera::PopOwnedCamera(m_player, &pInfo, 0.0f, 1, 0);
    if (m_player == nullptr) return;
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical |= kJetpackLogicalFlag;
}

void PlayerJetpackDeathSM::Start() {
    if (m_player == nullptr) return;
    // The health record counted this death in the deaths metric when it
    // raised the death interrupt; counting it here again would make every
    // death in the air two.
    PlayNamedAnim("jetpack_s_light_death", true, true);
    // One machine holds one camera description. A second push would overwrite the pointer, and the
    // destructor could then pop only the later one.
    ZU_CHECK_MSG(m_pJetpackDeathCameraInfo == nullptr, , "!m_pJetpackDeathCameraInfo");
    auto* pInfo = new JetpackDeathCameraInfo;
    // Has to precede the push, since the camera copies its target when it is constructed.
    pInfo->SetTarget(m_player);
    m_pJetpackDeathCameraInfo = pInfo;
    PlayerCamera::PushOwnedCamera(m_player, pInfo, 0.5f, 1);
}

// Health and the on-jetpack flag are restored before the checkpoint is looked up, so with no
// checkpoint the player still revives, at the place of death.
void PlayerJetpackDeathSM::Respawn() {
    if (m_player == nullptr) return;
    if (PlayerHealth* pHealth = GetHealth()) pHealth->Reset();
    m_player->SetStateFlag(PlayerJetpackSM::STATE_FLAG_ON_JETPACK);
    const Checkpoint* pCheckpoint = Checkpoint::FindStartCheckpoint();
    if (pCheckpoint == nullptr) return;
    QvMatrix matrix;
    pCheckpoint->GetMatrix(matrix);
    m_player->TakeRespawnPlacement(matrix);
}

bool PlayerJetpackDeathSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                         const MessageData* pMsgData) {
    switch (messageID) {
        case kJetpackDeathMsg_Start: Start(); return true;
        case kJetpackDeathMsg_Fall:
            if (m_player != nullptr) {
                CharacterProxy* pProxy = m_player->GetCharacterProxy();
                // Replaces the whole velocity each update: sideways motion stops at once and the
                // fall does not accelerate. On the ground the speed is 0.
                pProxy->SetVelocity({0.0f, pProxy->IsSupported() ? 0.0f : -kFallSpeed, 0.0f});
            }
            return true;
        case kJetpackDeathMsg_Respawn: Respawn(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerJetpackDeathSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pStart = b.AddState("start");
    StateBuilder* pDelay = b.AddState("delay");
    StateBuilder* pExit = b.AddState("exit");
    if (pStart == nullptr || pDelay == nullptr || pExit == nullptr) return false;
    pStart->AddEnterMessage(kJetpackDeathMsg_Start);
    // The fall message is in both this state and the delay, so the body keeps dropping if the
    // animation ends in mid-air.
    pStart->AddUpdateMessage(kJetpackDeathMsg_Fall);
    pStart->AddTransition("delay", kSMCond_AnimDone);
    pDelay->AddUpdateMessage(kJetpackDeathMsg_Fall);
    // Tied to leaving the delay, so the player is placed once, after kRespawnDelay has passed, and
    // not on every update.
    pDelay->AddExitMessage(kJetpackDeathMsg_Respawn);
    pDelay->AddFloatTransition("exit", kSMCond_TimeInStateAbove, kRespawnDelay);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
