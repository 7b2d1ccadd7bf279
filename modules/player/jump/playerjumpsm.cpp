// The jump machine: its detection, stand-off, animation and table.
#include "modules/player/jump/playerjumpsm.h"

#include "common/assert.h"
#include "modules/player/player.h"
#include "modules/player/vault/playervaultsm.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/tracktopositionanddirectionsm.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

// Turns a detected edge into an animated jump. DetectJump fills a record that SetJumpInfo must
// store before the machine first runs: the message sent on entering "init" picks its animation
// from it, and OnChildCreated computes the take-off spot from it when "jump" brings up the
// tracking child. When the animation is done, "exit" removes the machine. Construction and
// destruction bracket the run with PlayerObstacleMove's Begin and End.
PlayerJumpSM::PlayerJumpSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    PlayerObstacleMove::Begin(m_player);
    StopSecondaryAnim(0);
}

PlayerJumpSM::~PlayerJumpSM() { PlayerObstacleMove::End(m_player); }

bool PlayerJumpSM::DetectJump(Player* pPlayer, EnvCollisionCache* pCache, JumpInfo* pInfo) {
    if (pInfo == nullptr || pPlayer == nullptr) return false;
    const PlayerSettings* pSettings = pPlayer->GetSettings();
    if (pSettings == nullptr) return false;
    return PlayerObstacleMove::DetectFace(pPlayer, pCache, kJumpProperty, pSettings->GetJumpSearchDistance(),
                                          pSettings->GetJumpSearchAngle(), pInfo->point, pInfo->normal,
                                          pInfo->distance, nullptr);
}

void PlayerJumpSM::SetJumpInfo(const JumpInfo& info) {
    m_info = info;
    // The limit itself counts as running: a distance of 1.3 stands off 1.3, while 1.0 gives the
    // standing jump and 0.66.
    if (info.distance >= kRunningDistance) {
        m_standing = 0;
        m_standOff = kRunningDistance;
    } else {
        m_standing = 1;
        m_standOff = kStandingStandOff;
    }
}

bool PlayerJumpSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                 const MessageData* pMsgData) {
    if (messageID != kJumpMsg_PlayAnim) return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    const char* animName = m_standing == 0   ? "unarmed_s_jump_4m_running"
                           : m_standing == 1 ? "unarmed_s_jump_4m_standing"
                                             : nullptr;
    ZU_CHECK_MSG(animName != nullptr, true, "animName");
    PlayNamedAnim(animName, true, false);
    return true;
}

void PlayerJumpSM::OnChildCreated(StateMachine* pChild) {
    if (pChild == nullptr || m_player == nullptr || pChild->GetClassID() != TrackToPositionAndDirectionSM::kClassID)
        return;
    // The spot lies out from the face along its normal, and the player looks back against that
    // normal. With the face at z = 5, normal (0, 0, -1) and stand-off 0.66, he is taken to z =
    // 4.34 facing (0, 0, 1).
    QvV3d target = QvV3dSum(m_info.point, QvV3dScaled(m_info.normal, m_standOff));
    // The hit's height is dropped for the player's own, so the slide asks for no climb or fall.
    target.y = m_player->GetPosition().y;
    static_cast<TrackToPositionAndDirectionSM*>(pChild)->TrackToPositionAndDirection(
        target, QvV3dScaled(m_info.normal, -1.0f),
        TrackToPositionAndDirectionSM::MOVE_FLAG_ANIMATION_MOTION | TrackToPositionAndDirectionSM::MOVE_FLAG_WAIT_ANIM_DONE,
        PlayerVaultSM::kTrackSeconds);
}

bool PlayerJumpSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pJump = b.AddState("jump");
    StateBuilder* pExit = b.AddState("exit");
    if (pInit == nullptr || pJump == nullptr || pExit == nullptr) return false;
    // The animation starts one state before the tracking child exists, because the child is told
    // to wait for it to finish.
    pInit->AddEnterMessage(kJumpMsg_PlayAnim);
    pInit->AddTransition("jump", kSMCond_TimeInStatePositive);
    pJump->AddChildStateMachine(TrackToPositionAndDirectionSM::kTableName, false);
    pJump->AddTransition("exit", kSMCond_AnimDone);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
