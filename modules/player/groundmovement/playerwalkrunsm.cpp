// The player's walk-run machine: movement, animations, stopping and table.
#include "modules/player/groundmovement/playerwalkrunsm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/player/player.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {
enum : uint32_t { ANIM_PISTOL = 1, ANIM_RIFLE = 2, ANIM_RIFLE_2 = 3, ANIM_GRENADE = 4 };
}  // namespace

// The base class has set m_player before m_groundMovement is built from it. A null player is
// acceptable to both: the movement object checks for it as well.
PlayerWalkRunSM::PlayerWalkRunSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams), m_groundMovement(m_player) {
    if (m_player != nullptr) m_player->SetStateFlag(STATE_FLAG_MOVING);
}

PlayerWalkRunSM::~PlayerWalkRunSM() {
    if (m_player == nullptr) return;
    m_player->ResetStateFlag(STATE_FLAG_MOVING);
    // The stopping flag is set by the stop message and cleared only here, so it lasts from the
    // start of the stop animation until the machine is destroyed.
    m_player->ResetStateFlag(STATE_FLAG_STOPPING);
}

// Fills the entries in the order shoot, idle, reload. The two rifle classes share the crouched
// shoot and idle but differ in everything else, and neither changes its reload with the stance. A
// grenade has no shoot entry, and other classes get three null names.
void PlayerWalkRunSM::UpperBodyAnimsFor(uint32_t animClass, bool crouched, PlayerUpperBodyAnim (&out)[3]) {
    const char* names[3] = {nullptr, nullptr, nullptr};
    switch (animClass) {
        case ANIM_PISTOL:
            if (crouched) names[0] = "pistol_c_aim_cover_shoot", names[1] = "pistol_c_aim_cover_idle", names[2] = "pistol_c_aim_reload";
            else names[0] = "pistol_s_aim_shoot", names[1] = "pistol_s_aim_idle", names[2] = "pistol_s_aim_reload";
            break;
        case ANIM_RIFLE:
            if (crouched) names[0] = "rifle_c_aim_cover_shoot", names[1] = "rifle_c_aim_cover_idle", names[2] = "smg_s_aim_reload";
            else names[0] = "smg_s_aim_shoot", names[1] = "smg_s_aim_idle", names[2] = "smg_s_aim_reload";
            break;
        case ANIM_RIFLE_2:
            if (crouched) names[0] = "rifle_c_aim_cover_shoot", names[1] = "rifle_c_aim_cover_idle", names[2] = "rifle_s_aim_reload";
            else names[0] = "rifle_s_aim_shoot", names[1] = "rifle_s_aim_idle", names[2] = "rifle_s_aim_reload";
            break;
        case ANIM_GRENADE: names[1] = "unarmed_s_grenade_idle", names[2] = "unarmed_s_drawbelt_grenade"; break;
        default: break;
    }
    // The bone index stays at -1 here, because a static function has no skeleton to ask;
    // SetUpperBodyAnims fills it in for the named entries.
    for (uint32_t i = 0; i < 3; ++i) out[i] = {names[i], -1};
}

// Grenades have no case of their own and move with the unarmed animations.
const char* PlayerWalkRunSM::WalkRunAnimFor(uint32_t animClass, bool crouched) {
    switch (animClass) {
        case ANIM_PISTOL: return crouched ? "pistol_c_ready_run" : "pistol_s_ready_walk_run";
        case ANIM_RIFLE:
        case ANIM_RIFLE_2: return crouched ? "rifle_c_ready_run" : "rifle_s_ready_walk_run";
        default: return crouched ? "unarmed_c_run" : "unarmed_s_walk_run";
    }
}

const char* PlayerWalkRunSM::StopAnimFor(uint32_t animClass) {
    switch (animClass) {
        case ANIM_PISTOL: return "pistol_s_ready_run_to_idle_short";
        case ANIM_RIFLE:
        case ANIM_RIFLE_2: return "rifle_s_ready_run_to_idle_short";
        default: return "unarmed_s_run_to_idle_short";
    }
}

void PlayerWalkRunSM::SetUpperBodyAnims() {
    PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo();
    if (pInfo == nullptr) return;
    PlayerUpperBodyAnim set[PlayerUpperBodyInfo::NUM_ANIMS];
    // The parameter is a reference to an array of exactly three, so this call compiles only while
    // NUM_ANIMS is 3. A new slot needs changes in both places.
    UpperBodyAnimsFor(GetHeldAnimClass(), IsCrouched(), set);
    for (PlayerUpperBodyAnim& entry : set)
        if (entry.name != nullptr) entry.boneIndex = pInfo->GetBoneIndex(PlayerUpperBodyInfo::BONE_WAIST, GetAnimated());
    pInfo->SetAnimSet(set);
}

// Runs the ground movement, publishes its results for the player and times how long the stick has
// been released. Root motion is applied inside that update, which is why this table has no
// separate motion message as the idle table does.
void PlayerWalkRunSM::Move(float dt) {
    PlayerGroundMovement::Movement movement;
    m_groundMovement.Update(dt, movement);
    if (PlayerCCTVariables* pVars = m_player != nullptr ? m_player->GetCCTVariables() : nullptr) {
        // Slot 0 is also read back by the PlayerGroundMovement constructor to start its smoothing.
        // Slot 2 is not written here.
        pVars->values[0] = movement.stickSpeed;
        pVars->values[1] = movement.runTurnBlend;
        pVars->values[3] = movement.turnDelta;
    }
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    const float stick = pControllers != nullptr ? pControllers->GetStickMagnitude(GetPort(), 0) : 0.0f;
    // Any magnitude above zero restarts the timer, though turning needs more than the dead zone,
    // so a slight push can hold off stopping without steering. Without a controller manager the
    // stick reads 0 and the timer runs on until the machine ends.
    if (stick > 0.0f) m_stickReleasedTime = 0.0f;
    else m_stickReleasedTime += dt;
}

bool PlayerWalkRunSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    switch (messageID) {
        case kWalkRunMsg_Move: Move(delta); return true;
        case kWalkRunMsg_SetUpperBodyAnims: SetUpperBodyAnims(); return true;
        case kWalkRunMsg_CrouchToggle:
            // The set depends on the stance, so it is rebuilt only when the toggle took effect.
            if (ToggleCrouch()) SetUpperBodyAnims();
            return true;
        case kWalkRunMsg_ItemSwitched:
            // Testing also clears the interrupt, so one switch causes one rebuild.
            if (TestAndClearFlags(Player::INTERRUPT_ITEM_SWITCH)) SetUpperBodyAnims();
            return true;
        case kWalkRunMsg_PlayWalkRun:
            PlayNamedAnim(WalkRunAnimFor(GetHeldAnimClass(), IsCrouched()), true, false);
            return true;
        case kWalkRunMsg_PlayStop:
            PlayNamedAnim(StopAnimFor(GetHeldAnimClass()), false, false);
            if (m_player != nullptr) m_player->SetStateFlag(STATE_FLAG_STOPPING);
            return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerWalkRunSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                         const TransitionData* pTransData) {
    switch (conditionID) {
        case kWalkRunCond_Stop: {
            // A crouched player never gets the stop animation, since StopAnimFor has no crouched
            // names; once the delay has passed, the Done condition takes that player straight to
            // exit.
            if (m_player == nullptr || IsCrouched() || !(m_stickReleasedTime > kStopDelay)) return false;
            QvV3d velocity{0.0f, 0.0f, 0.0f};
            m_player->GetVelocity(velocity);
            const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
            // The speed includes the vertical part of the velocity. A player slower than this when
            // the delay runs out skips the stop animation.
            return speed > kStopSpeed;
        }
        case kWalkRunCond_Done: return m_stickReleasedTime > kStopDelay;
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

// Builds the path walkrun, then optionally stopAnim, then exit, where the machine removes itself.
// No transition leads back to walkrun, so pushing the stick during the stop animation does not
// resume walking within this machine.
bool PlayerWalkRunSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pWalk = b.AddState("walkrun");
    StateBuilder* pStop = b.AddState("stopAnim");
    StateBuilder* pExit = b.AddState("exit");
    if (pWalk == nullptr || pStop == nullptr || pExit == nullptr) return false;
    pWalk->AddEnterMessage(kSMMsg_SetInterruptMask, static_cast<int32_t>(Player::INTERRUPT_ITEM_SWITCH));
    pWalk->AddEnterMessage(kWalkRunMsg_SetUpperBodyAnims);
    // The item and crouch messages come before PlayWalkRun, so the animation is picked with the
    // new stance.
    for (uint32_t message : {kWalkRunMsg_ItemSwitched, kWalkRunMsg_CrouchToggle, kWalkRunMsg_PlayWalkRun, kWalkRunMsg_Move})
        pWalk->AddUpdateMessage(message);
    // Must stay ahead of the Done transition. Whenever Stop holds, Done holds too, as both need
    // the same release delay, so with the order reversed the first match would be exit and the
    // stop animation would be lost.
    pWalk->AddTransition("stopAnim", kWalkRunCond_Stop);
    pWalk->AddTransition("exit", kWalkRunCond_Done);
    pStop->AddEnterMessage(kWalkRunMsg_PlayStop);
    // PlayWalkRun is left out here, as it would ask for the walking animation again over the stop
    // animation. Move stays, so turning, root motion and the published values continue until the
    // animation is done.
    for (uint32_t message : {kWalkRunMsg_ItemSwitched, kWalkRunMsg_CrouchToggle, kWalkRunMsg_Move})
        pStop->AddUpdateMessage(message);
    pStop->AddTransition("exit", kSMCond_AnimDone);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
