// The player's lock-on machine: strafing, the aiming pose's animation set,
// the targeting camera and table.
#include "modules/player/targetlockedon/playertargetlockedonsm.h"

#include <cmath>

#include "common/assert.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/player/player.h"
#include "modules/player/utils/playercamera.h"
#include "modules/sentient/boneaiming.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Keeps the player strafing around a fixed target, with a state table that switches between idle
// and strafeMovement on the stick and goes to exit when the targeting or the target is lost. In
// both of those states an update moves the camera, then reads the stick, turns it into a direction
// code and picks an animation by code, weapon class and stance. The constructor captures the
// target, narrows the logical permissions and starts the bone aiming; the destructor gives all of
// this back. The upper-body set depends on stance, held item and the still flag, so it is rebuilt
// when one of them changes.
enum : uint32_t { ANIM_UNARMED = 0, ANIM_PISTOL = 1, ANIM_RIFLE = 2, ANIM_RIFLE_2 = 3, ANIM_GRENADE = 4 };

// Rows by direction code; columns pistol, rifle, unarmed, each crouched
// then standing.
constexpr const char* kStrafeAnims[5][6] = {
    {"pistol_c_aim_idle", "pistol_s_aim_idle", "rifle_c_aim_idle", "rifle_s_aim_idle", "unarmed_c_idle_alert",
     "unarmed_s_baseidle"},
    {"pistol_c_aim_walk_forward_left", "pistol_s_aim_run_forward_left", "rifle_c_aim_walk_forward_left",
     "rifle_s_aim_run_forward_left", "unarmed_c_walk_forward_left", "unarmed_s_run_forward_left"},
    {"pistol_c_aim_walk_forward_right", "pistol_s_aim_run_forward_right", "rifle_c_aim_walk_forward_right",
     "rifle_s_aim_run_forward_right", "unarmed_c_walk_forward_right", "unarmed_s_run_forward_right"},
    {"pistol_c_aim_walk_backward_left", "pistol_s_aim_run_backward_left", "rifle_c_aim_walk_backward_left",
     "rifle_s_aim_run_backward_left", "unarmed_c_walk_backward_left", "unarmed_s_run_backward_left"},
    {"pistol_c_aim_walk_backward_right", "pistol_s_aim_run_backward_right", "rifle_c_aim_walk_backward_right",
     "rifle_s_aim_run_backward_right", "unarmed_c_walk_backward_right", "unarmed_s_run_backward_right"},
};

}  // namespace

// --- StrafeDirection ----------------------------------------------------------------

uint32_t PlayerTargetLockedOnSM::StrafeDirection::DirectionFor(float x, float y) {
    // The dead zone is a square, tested per axis: (0.25, 0.25) gives DIR_NONE although its length
    // is about 0.35, while (0.3, 0) counts as a direction. The negated form also sends a stick
    // with NaN on both axes to DIR_NONE.
    if (!(std::fabs(y) >= kStrafeThreshold || std::fabs(x) >= kStrafeThreshold)) return DIR_NONE;
    // Positive y is backward, and zeros fall to the backward and left sides: (0, -1) gives
    // DIR_FORWARD_LEFT and (1, 0) gives DIR_BACKWARD_RIGHT.
    if (y >= 0.0f) return x <= 0.0f ? DIR_BACKWARD_LEFT : DIR_BACKWARD_RIGHT;
    return x <= 0.0f ? DIR_FORWARD_LEFT : DIR_FORWARD_RIGHT;
}

// More than a query: each call moves the smoothed speed one step and applies the root motion, so
// call it once per update. Without a player or controller manager it does neither and returns
// DIR_NONE.
uint32_t PlayerTargetLockedOnSM::StrafeDirection::Evaluate() {
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    if (m_player == nullptr || pControllers == nullptr) return DIR_NONE;
    const uint8_t port = static_cast<uint8_t>(m_player->GetControllerPort());
    float x = 0.0f, y = 0.0f;
    pControllers->GetStickPosition(port, 0, x, y);
    const uint32_t code = DirectionFor(x, y);
    if (PlayerCCTVariables* pVars = m_player->GetCCTVariables()) {
        const float angle = pControllers->GetStickAngle(port, 0);
        // The absolute value keeps the heading within 0 to 1 and makes opposite stick directions
        // equal.
        pVars->values[VAR_STRAFE_HEADING] = std::fabs(std::cos(angle));
        float magnitude = pControllers->GetStickMagnitude(port, 0);
        magnitude = magnitude < 0.0f ? 0.0f : (magnitude > 1.0f ? 1.0f : magnitude);
        const float old = pVars->values[VAR_STRAFE_SPEED];
        // Keeps nine tenths of the gap to the new magnitude on each call: from 0 with a full stick
        // the speed goes to 0.1, then 0.19. Since the magnitude is clamped above, a speed that
        // starts within 0 to 1 stays there.
        pVars->values[VAR_STRAFE_SPEED] = (old - magnitude) * kSpeedSmoothing + magnitude;
    }
    // Applied for DIR_NONE too, so the idle animation's motion also reaches the player.
    m_player->ApplyRootMotion();
    return code;
}

// --- PlayerTargetLockedOnSM ----------------------------------------------------------

PlayerTargetLockedOnSM::PlayerTargetLockedOnSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams), m_strafeDirection(m_player) {
    if (m_player == nullptr) return;
    m_pTarget = m_player->GetTarget();
    // Without a target the constructor stops here, so the permissions and the aiming stay as they
    // were and m_aiming stays false.
    ZU_CHECK_MSG(m_pTarget.Get() != nullptr, , "m_pTarget");
    // Clears bits 2, 4 and 8, then sets 8 again: a mask of 63 becomes 49, then 57. Hand to hand is
    // thus on even if it was off before.
    if (uint32_t* pLogical = m_player->GetLogicalInfo()) {
        *pLogical &= ~uint32_t{LOGICAL_USE_OBJECT | LOGICAL_JETPACK | LOGICAL_HAND_TO_HAND};
        *pLogical |= LOGICAL_HAND_TO_HAND;
    }
    if (BoneAiming* pAim = m_player->GetBoneAim()) {
        pAim->Start(m_player, BONE_AIM_MODE, kFullTurn, kFullTurn, kFullTurn);
        // Remembers that this machine started the aiming, so that the destructor stops it only in
        // that case.
        m_aiming = true;
    }
}

PlayerTargetLockedOnSM::~PlayerTargetLockedOnSM() {
    PlayerCamera::ReleaseTargetingCamera(m_player, &m_pTargetingCameraInfo);
    if (m_player != nullptr) {
        // No earlier mask was saved: all six bits are set, including one that was already clear
        // when the machine was built.
        if (uint32_t* pLogical = m_player->GetLogicalInfo()) *pLogical |= LOGICAL_ALL;
        if (BoneAiming* pAim = m_player->GetBoneAim(); pAim != nullptr && m_aiming) pAim->Stop();
        // Idle's exit message clears this flag as well; doing it here covers a machine destroyed
        // while still in idle.
        m_player->ResetStateFlag(STATE_FLAG_STILL);
    }
    m_pTarget = nullptr;
}

const char* PlayerTargetLockedOnSM::StrafeAnimFor(uint32_t code, uint32_t animClass, bool crouched) {
    // An unknown code falls back to the idle row, which keeps the index inside the table.
    if (code > DIR_BACKWARD_RIGHT) code = DIR_NONE;
    // Each weapon class owns a pair of columns, crouched first. DIR_FORWARD_LEFT with a rifle
    // reads row 1, column 2 when crouched and column 3 when standing. Grenade and unknown classes
    // share the unarmed pair.
    const uint32_t column = animClass == ANIM_PISTOL ? 0 : (animClass == ANIM_RIFLE || animClass == ANIM_RIFLE_2) ? 2 : 4;
    return kStrafeAnims[code][column + (crouched ? 0 : 1)];
}

const char* PlayerTargetLockedOnSM::ReloadAnimFor(uint32_t animClass, bool crouched) {
    switch (animClass) {
        case ANIM_PISTOL: return crouched ? "pistol_c_aim_reload" : "pistol_s_aim_reload";
        // The two rifle classes differ only in the standing reload.
        case ANIM_RIFLE: return crouched ? "rifle_c_aim_reload" : "smg_s_aim_reload";
        case ANIM_RIFLE_2: return crouched ? "rifle_c_aim_reload" : "rifle_s_aim_reload";
        case ANIM_GRENADE: return "unarmed_s_drawbelt_grenade";
        default: return nullptr;
    }
}

// Builds a whole set from the current class, stance and still flag, so call it after those have
// changed. Entries not filled here keep their default value.
void PlayerTargetLockedOnSM::RefreshAnimSet() {
    PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo();
    if (pInfo == nullptr || m_player == nullptr) return;
    const uint32_t animClass = GetHeldAnimClass();
    const bool crouched = IsCrouched();
    PlayerUpperBodyAnim set[PlayerUpperBodyInfo::NUM_ANIMS];
    set[PlayerUpperBodyInfo::ANIM_RELOAD] = {ReloadAnimFor(animClass, crouched),
                                             pInfo->GetBoneIndex(PlayerUpperBodyInfo::BONE_WAIST, GetAnimated())};
    // The cover shot is set only for a crouched player at rest, which ties this set to the flag
    // changed on entering and leaving idle.
    if (crouched && m_player->IsStateFlagSet(STATE_FLAG_STILL))
        set[PlayerUpperBodyInfo::ANIM_SHOOT] = {
            animClass == ANIM_PISTOL ? "pistol_c_aim_cover_shoot" : "rifle_c_aim_cover_shoot",
            pInfo->GetBoneIndex(PlayerUpperBodyInfo::BONE_ROOT, GetAnimated())};
    pInfo->SetAnimSet(set);
}

void PlayerTargetLockedOnSM::Update() {
    // Both refreshes come before the target test, so the set follows the stance and the item even
    // in an update that plays no strafe.
    if (ToggleCrouch()) RefreshAnimSet();
    if (TestAndClearFlags(Player::INTERRUPT_ITEM_SWITCH)) RefreshAnimSet();
    if (m_pTarget.Get() == nullptr || m_player == nullptr || !m_player->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING))
        return;
    // Runs in idle as well, where a stick inside the dead zone selects the table's idle row.
    const uint32_t code = m_strafeDirection.Evaluate();
    PlayNamedAnim(StrafeAnimFor(code, GetHeldAnimClass(), IsCrouched()), true, false);
}

void PlayerTargetLockedOnSM::PlayAimIdle() {
    PlayNamedAnim(IsCrouched() ? "pistol_c_aim_cover_idle" : "pistol_s_aim_idle", true, true);
}

bool PlayerTargetLockedOnSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                           const MessageData* pMsgData) {
    switch (messageID) {
        case kLockOnMsg_Update: Update(); return true;
        case kLockOnMsg_EnterIdle:
        case kLockOnMsg_LeaveIdle:
            if (m_player != nullptr) {
                // The flag has to change before RefreshAnimSet, which reads it to decide on the
                // cover shot.
                if (messageID == kLockOnMsg_EnterIdle) m_player->SetStateFlag(STATE_FLAG_STILL);
                else m_player->ResetStateFlag(STATE_FLAG_STILL);
            }
            RefreshAnimSet();
            PlayAimIdle();
            return true;
        case kLockOnMsg_Camera:
            PlayerCamera::UpdateTargetingCamera(m_player, m_pTarget.Get(), &m_pTargetingCameraInfo);
            return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerTargetLockedOnSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                const TransitionData* pTransData) {
    ControllerManager* pControllers = ControllerManager::GetSingletonPtr();
    switch (conditionID) {
        case kLockOnCond_StickActive: return pControllers != nullptr && pControllers->IsStickActive(GetPort(), 0);
        // A missing controller manager counts as an idle stick and never as an active one, so the
        // machine settles in idle.
        case kLockOnCond_StickIdle: return pControllers == nullptr || pControllers->IsStickIdle(GetPort(), 0);
        case kLockOnCond_Untargeted:
            // Compares with the target captured at construction: a switch to another target ends
            // this machine instead of redirecting it.
            return m_player == nullptr || !m_player->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING) ||
                   m_player->GetTarget() != m_pTarget.Get();
        case kLockOnCond_TargetGone: return m_pTarget.Get() == nullptr;
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool PlayerTargetLockedOnSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pIdle = b.AddState("idle");
    StateBuilder* pStrafe = b.AddState("strafeMovement");
    StateBuilder* pExit = b.AddState("exit");
    if (pIdle == nullptr || pStrafe == nullptr || pExit == nullptr) return false;
    pIdle->AddEnterMessage(kSMMsg_SetInterruptMask, static_cast<int32_t>(Player::INTERRUPT_ITEM_SWITCH));
    pIdle->AddEnterMessage(kLockOnMsg_EnterIdle);
    pIdle->AddExitMessage(kLockOnMsg_LeaveIdle);
    for (StateBuilder* pState : {pIdle, pStrafe}) {
        // The camera message is added ahead of the update message, in both states.
        pState->AddUpdateMessage(kLockOnMsg_Camera);
        pState->AddUpdateMessage(kLockOnMsg_Update);
    }
    pIdle->AddTransition("strafeMovement", kLockOnCond_StickActive);
    pStrafe->AddTransition("idle", kLockOnCond_StickIdle);
    for (StateBuilder* pState : {pIdle, pStrafe}) {
        pState->AddTransition("exit", kLockOnCond_Untargeted);
        pState->AddTransition("exit", kLockOnCond_TargetGone);
    }
    // Leaving goes through removal, so the destructor does the cleanup for every way out.
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
