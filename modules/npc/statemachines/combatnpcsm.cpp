// The NPC machine base: its binding to the NPC and the shared animation choices.
#include "modules/npc/statemachines/combatnpcsm.h"

#include "common/assert.h"
#include "framework/core/entity/base.h"
#include "framework/toolkits/animation/animated.h"
#include "graph/graphclient.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/disturbance.h"
#include "modules/sentient/followpathstatemachine.h"
#include "statemachine/statemachinemanager.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

namespace {

constexpr uint32_t kStateCrouched = 7;
constexpr uint32_t kStateAbseiling = 23;
// Shorter steps are skipped, as StepGraphClient divides by the step.
constexpr float kMinStepSeconds = 1e-6f;
constexpr uint32_t kStateFiring = 1;
constexpr float kBurstInterval = 0.25f;
constexpr const char* kMovingBurstTable = "BurstFireNoAnimST";

// One name per gun type, none (0) to rocket launcher (3).
typedef const char* const ByType[4];

// The otherwise name covers types from 4 up, not a null entry in the table: for a rocket launcher
// the dodge tables give null.
const char* Pick(const ByType& names, uint32_t type, const char* otherwise) {
    return type < 4 ? names[type] : otherwise;
}

const char* SearchWalkAnim(uint32_t type) {
    if (type == Gun::NPCANIMTYPE_RIFLE) return "rifle_s_search_walk";
    return type == Gun::NPCANIMTYPE_PISTOL ? "walk_search_pistol" : "walk_investigate";
}

}  // namespace

CombatNPCSM::CombatNPCSM(uint32_t tableID, const TypedPtrData* pSMParams) : AnimateStateMachine(tableID, pSMParams) {
    void* pVoid = nullptr;
    Animated* pAnimated = GetAnimated();
    const bool bValid = pAnimated != nullptr && pAnimated->QueryInterface(CombatNPC::s_classId, &pVoid);
    ZU_CHECK_MSG(bValid && pVoid, , "bValid && pVoid");
    // The cast from void holds because QueryInterface was asked for CombatNPC. Knowledge and
    // perception come from the NPC, so the binding must come first, and the methods below test
    // m_pNPC alone.
    m_pNPC = static_cast<CombatNPC*>(pVoid);
    m_pKnowledge = m_pNPC->GetCombatKnowledge();
    m_pPerception = m_pNPC->GetCombatPerception();
}

CombatNPCSM::~CombatNPCSM() = default;

// The NPC hands out an Item, so its type must be asked for; null means no item, or one that is no
// Gun.
Gun* CombatNPCSM::GetActiveGun() const {
    Item* pItem = m_pNPC != nullptr ? m_pNPC->GetActiveGun() : nullptr;
    return pItem != nullptr ? Base::QueryInterface<Gun>(pItem, Gun::s_classId) : nullptr;
}

void CombatNPCSM::TurnTowardsTarget(float dt) {
    if (m_pNPC == nullptr) return;
    if (Entity* pTarget = m_pKnowledge->GetTargetEntity()) m_pNPC->TurnTowardsEntity(pTarget, m_pNPC->GetTurnRate() * dt);
}

// The caller keeps the time of the last burst, in seconds, and starts it below zero: the first
// call just sets the clock, so no burst comes at once. While the firing flag is set the clock
// follows the present, so the pause counts from the end of the firing: if that is at 10.0, a call
// at 10.2 does nothing and one at 10.3 may fire.
void CombatNPCSM::FireBurstsOnTheMove(uint32_t gameTimeMs, float delta, float* pLastBurstTime) {
    if (m_pNPC == nullptr) return;
    const float now = static_cast<float>(gameTimeMs) * 0.001f;
    if (*pLastBurstTime < 0.0f) {
        *pLastBurstTime = now;
        return;
    }
    if (m_pNPC->IsStateFlagSet(kStateFiring)) {
        *pLastBurstTime = now;
        return;
    }
    if (now - *pLastBurstTime <= kBurstInterval || m_pKnowledge->GetTargetEntity() == nullptr) return;
    // A burst needs rounds in the clip and the bit that says the target is sensed; a target known
    // but not sensed is not shot at. The clock is left alone on this return, so a burst may come
    // on the first call where both hold.
    const Gun* pGun = GetActiveGun();
    if (pGun == nullptr || !pGun->HasAmmoInClip() || !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED))
        return;
    SetCheckTransitions(true);
    CreateChild(gameTimeMs, delta, StateMachineManager::GetStateTableIDFromName(kMovingBurstTable));
    *pLastBurstTime = now;
}

// Holds the graph client about one unit from the NPC. With speed 4, dt 0.05 and d at 1 the scale
// is 0.2 / 0.05 = 4, the NPC's own speed. At d 0.8 it is 0.4 / 0.05 = 8, which widens the gap, and
// at 1.1 it is 0.1 / 0.05 = 2, which lets the NPC catch up.
void CombatNPCSM::StepGraphClient(float dt) {
    if (m_pNPC == nullptr || dt <= kMinStepSeconds) return;
    GraphClient& client = m_pNPC->GetGraphClient();
    const float d = QvV3dLengthOf(QvV3dDifference(client.GetPosition(), m_pNPC->GetPosition()));
    QvV3d velocity{0, 0, 0};
    m_pNPC->GetVelocity(velocity);
    client.SetScale((QvV3dLengthOf(velocity) * dt + (1.0f - d)) / dt);
    client.Update(dt);
}

void CombatNPCSM::SendPathToNode(FollowPathStateMachine* pPath, const GraphNodeHandle& node, const char* nodeText,
                                 const char* moveAnim) {
    if (m_pNPC == nullptr || pPath == nullptr) return;
    // The NPC's own position stands in when the node is invalid or has no position, so the path
    // then ends where it began.
    QvV3d target = m_pNPC->GetPosition();
    (void)nodeText;  // reported only where assertions are compiled in
    if (!node.IsValid()) {
        ZU_ASSERT_MSG(false, "%s", nodeText);
    } else {
        QvV3d pos;
        const bool hasPos = node.GetPosition(&pos);
        ZU_ASSERT_MSG(hasPos, "pos");
        if (hasPos) target = pos;
    }
    pPath->SetTargetPosition(target);
    pPath->SetIdleAnim(GetIdleAnim());
    pPath->SetMoveAnim(moveAnim);
}

// An NPC without a gun has no such animation: type none fails the check and gives null, so callers
// must be ready for null.
const char* CombatNPCSM::GetAimShootAnim() const {
    if (m_pNPC == nullptr) return nullptr;
    const uint32_t gunAnimType = m_pNPC->GetGunAnimType();
    ZU_CHECK_MSG(gunAnimType != Gun::NPCANIMTYPE_NONE, nullptr, "gunAnimType != Gun::NPCANIMTYPE_NONE");
    // Abseiling is tested before crouching and has one rifle animation for every gun type.
    if (m_pNPC->IsStateFlagSet(kStateAbseiling)) return "rifle_s_abseil_aim_forward_shoot";
    static const ByType standing = {nullptr, "shoot_aim_pistol", "rifle_s_aim_shoot", "rocket_s_aim_shoot"};
    static const ByType crouched = {nullptr, "shoot_crouch_aim_pistol", "rifle_c_aim_shoot", "rocket_c_aim_shoot"};
    return Pick(m_pNPC->IsStateFlagSet(kStateCrouched) ? crouched : standing, gunAnimType, nullptr);
}

// Same order as GetAimShootAnim: gun type, abseiling, then stance, so that shooting and reloading
// agree on which state counts.
const char* CombatNPCSM::GetReloadAnim() const {
    if (m_pNPC == nullptr) return nullptr;
    const uint32_t gunAnimType = m_pNPC->GetGunAnimType();
    ZU_CHECK_MSG(gunAnimType != Gun::NPCANIMTYPE_NONE, nullptr, "gunAnimType != Gun::NPCANIMTYPE_NONE");
    if (m_pNPC->IsStateFlagSet(kStateAbseiling)) return "rifle_s_abseil_reload";
    // A rocket launcher reloads crouched even when standing.
    static const ByType standing = {nullptr, "pistol_s_aim_reload", "rifle_s_aim_reload", "rocket_c_aim_reload"};
    static const ByType crouched = {nullptr, "pistol_c_aim_reload", "rifle_c_aim_reload", "rocket_c_aim_reload"};
    return Pick(m_pNPC->IsStateFlagSet(kStateCrouched) ? crouched : standing, gunAnimType, nullptr);
}

// Guns other than a pistol are put away with the rifle animations, the rocket launcher included.
// Abseiling is not looked at.
const char* CombatNPCSM::GetHolsterAnim() const {
    if (m_pNPC == nullptr) return nullptr;
    const uint32_t gt = m_pNPC->GetGunAnimType();
    ZU_CHECK_MSG(gt != Gun::NPCANIMTYPE_NONE, nullptr, "gt != Gun::NPCANIMTYPE_NONE");
    const bool crouched = m_pNPC->IsStateFlagSet(kStateCrouched);
    if (gt == Gun::NPCANIMTYPE_PISTOL) return crouched ? "pistol_c_ready_holster_hip" : "holster_hip_pistol";
    return crouched ? "rifle_c_ready_holster" : "rifle_s_aim_holster";
}

const char* CombatNPCSM::GetIdleAnim() const { return ChooseIdleAnim(m_pNPC); }
const char* CombatNPCSM::GetMoveAnim() const { return ChooseMoveAnim(m_pNPC); }

// The alert state decides first and the stance last: a calm NPC with a rifle gets rifle_s_waiting
// even when crouched. Abseiling and crouching count only when it is neither calm, alarmed nor
// searching.
const char* CombatNPCSM::ChooseIdleAnim(CombatNPC* pNPC) {
    if (pNPC == nullptr) return nullptr;
    const CombatKnowledge* pKnowledge = pNPC->GetCombatKnowledge();
    const uint32_t type = pNPC->GetGunAnimType();
    const uint32_t alert = pKnowledge->GetAlertState();
    constexpr const char* kDefault = "unarmed_s_idle_fidget";
    if (alert == CombatKnowledge::ALERT_CALM) {
        static const ByType calm = {kDefault, "pistol_s_waiting", "rifle_s_waiting", "rocket_s_aim_idle"};
        return Pick(calm, type, kDefault);
    }
    if (alert == CombatKnowledge::ALERT_ALARMED || alert == CombatKnowledge::ALERT_SEARCHING) {
        // Following a disturbance: aiming when the target is above or below.
        if (pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_ABOVE) ||
            pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_BELOW)) {
            static const ByType aim = {kDefault, "pistol_s_aim_idle", "rifle_s_aim_idle", "rocket_s_aim_idle"};
            return Pick(aim, type, kDefault);
        }
        static const ByType search = {kDefault, "pistol_s_search_idle_randomly", "rifle_s_search_idle",
                                      "rocket_s_aim_idle"};
        return Pick(search, type, kDefault);
    }
    if (pNPC->IsStateFlagSet(kStateAbseiling)) return "rifle_s_abseil_aim_forward_idle";
    static const ByType standing = {"unarmed_s_waiting", "pistol_s_aim_idle", "rifle_s_aim_idle", "rocket_s_aim_idle"};
    static const ByType crouched = {"idle_crouch", "idle_crouch_aim_pistol", "rifle_c_aim_idle", "rocket_c_aim_idle"};
    // An unarmed NPC has entries of its own here, unlike in the tables above, so kDefault is left
    // for types from 4 up.
    return Pick(pNPC->IsStateFlagSet(kStateCrouched) ? crouched : standing, type, kDefault);
}

const char* CombatNPCSM::ChooseMoveAnim(CombatNPC* pNPC) {
    if (pNPC == nullptr) return nullptr;
    const uint32_t type = pNPC->GetGunAnimType();
    const uint32_t alert = pNPC->GetCombatKnowledge()->GetAlertState();
    // Calm falls on this side too, so a calm NPC moves with the same run as one in combat, and a
    // disturbance does not matter to it.
    if (alert != CombatKnowledge::ALERT_ALARMED && alert != CombatKnowledge::ALERT_SEARCHING) {
        static const ByType aimRun = {"strafe_forward_run", "strafe_forward_run_aim_pistol", "rifle_s_aim_run",
                                      "rifle_s_aim_run"};
        return Pick(aimRun, type, "strafe_forward_run_aim_pistol");
    }
    const Disturbance* pDisturbance = pNPC->GetCombatKnowledge()->GetDisturbance();
    // Alarmed and searching both imply a disturbance to go to; should it be missing, walk stays
    // false and the NPC runs.
    ZU_ASSERT_MSG(pDisturbance, "pDisturbance");
    bool walk = false;
    if (pDisturbance != nullptr) {
        const QvV3d at = pNPC->GetPosition();
        const QvV3d& to = pDisturbance->GetPosition();
        const float dx = to.x - at.x, dy = to.y - at.y, dz = to.z - at.z;
        // Compared squared and with the limit included: at exactly that distance the NPC still
        // walks, and beyond it runs. Height counts as well.
        walk = dx * dx + dy * dy + dz * dz <= kWalkToDisturbanceDistSq;
    }
    if (walk) return SearchWalkAnim(type);
    if (type == Gun::NPCANIMTYPE_RIFLE) return "rifle_s_ready_run";
    return type == Gun::NPCANIMTYPE_PISTOL ? "pistol_s_ready_run" : "strafe_forward_run";
}

const char* CombatNPCSM::GetWalkAnim() const {
    if (m_pNPC == nullptr) return nullptr;
    // Having a target record changes the walk whether or not the target is sensed at the moment.
    return m_pKnowledge->GetTargetRecord() == nullptr ? "walk_patrol" : "unarmed_s_walk";
}

const char* CombatNPCSM::GetSignalAnim() const {
    if (m_pNPC == nullptr) return nullptr;
    const uint32_t type = m_pNPC->GetGunAnimType();
    if (type == Gun::NPCANIMTYPE_PISTOL) return "signal_overthere_search_pistol";
    // A rocket launcher borrows the rifle's signal here, while GetAllClearAnim gives it the
    // unarmed one.
    if (type == Gun::NPCANIMTYPE_RIFLE || type == Gun::NPCANIMTYPE_ROCKET) return "rifle_s_search_signal_overthere";
    return "unarmed_s_investigate_spot_halden";
}

const char* CombatNPCSM::GetAllClearAnim() const {
    if (m_pNPC == nullptr) return nullptr;
    const uint32_t type = m_pNPC->GetGunAnimType();
    if (type == Gun::NPCANIMTYPE_PISTOL) return "pistol_s_search_signal_allclear";
    return type == Gun::NPCANIMTYPE_RIFLE ? "rifle_s_search_signal_allclear" : "unarmed_s_investigate_idle";
}

const char* CombatNPCSM::GetSearchWalkAnim() const {
    return m_pNPC != nullptr ? SearchWalkAnim(m_pNPC->GetGunAnimType()) : nullptr;
}

// The gun type is not asked: every NPC rolls with a rifle animation.
const char* CombatNPCSM::GetDiveRollAnim() const {
    if (m_pNPC == nullptr) return nullptr;
    return m_pKnowledge->GetSideStepIndex() == 1 ? "rifle_s_aim_diveroll_right" : "rifle_s_aim_diveroll_left";
}

// A rocket launcher has no dodge, so callers get null for it as well as without an NPC.
const char* CombatNPCSM::GetDodgeAnim() const {
    if (m_pNPC == nullptr) return nullptr;
    static const ByType right = {"unarmed_s_patrol_dodge_right", "pistol_s_aim_dodge2_right", "rifle_s_aim_dodge2_right",
                                 nullptr};
    static const ByType left = {"unarmed_s_patrol_dodge_left", "pistol_s_aim_dodge2_left", "rifle_s_aim_dodge2_left",
                                nullptr};
    return Pick(m_pKnowledge->GetSideStepIndex() == 1 ? right : left, m_pNPC->GetGunAnimType(), nullptr);
}

}  // namespace TOVU::StateMachineSys
