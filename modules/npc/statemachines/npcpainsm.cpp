// The NPC's shot pain: what the hit was, the animation it chooses, the table.
#include "modules/npc/statemachines/npcpainsm.h"

#include "common/assert.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/interruptablesm.h"
#include "statemachine/statemachinebuilder.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

namespace {

// Plays an NPC's reaction to a hit and starts it over for a newer one. Entering "init" runs
// StartPain, which has SetDamage copy the knowledge's last damage into the members and then
// GetPainAnim choose from those members, so the two must run in that order. FLAG_TURN, set at the
// end of StartPain, decides between "painWithTurn" and "pain". Both apply root motion on each
// update, and leave for "done" when the animation ends or for "init" on a fresh pain interrupt.
enum : uint32_t { kMsg_Start = 11, kMsg_Pain = 12, kMsg_PainWithTurn = 13 };
enum : uint32_t {
    kCond_Turns = 9,
    kCond_Always = 10,
    kCond_PainRestart = 11,
    kCond_PainDone = 12,
    kCond_TurnRestart = 13,
    kCond_TurnDone = 14,
};

// Running: bit 15 of the second state-flag word.
constexpr uint32_t kStateFlagRunning = 32 + 15;

// The pains by hit bone: unarmed and armed, from the front and from behind.
struct BonePains {
    const char* unarmedFront;
    const char* unarmedBehind;
    // Null where a bone has no armed animation of its own; GetPainAnim then substitutes one by gun
    // type. The unarmed entries have no such fallback and must be filled.
    const char* armedFront;
    const char* armedBehind;
};
// The tests run in ascending order and each relies on the ones before it: index 4 fails the first
// limit, 2, and passes the second, 5, giving kShoulderLeft. Indices such as -1 or 16 give kOther.
// The tables are static, so the returned reference stays valid.
const BonePains& PainsForBone(int32_t index) {
    static const BonePains kLegLeft = {"unarmed_s_pain_leg_fl", "unarmed_s_pain_leg_fl", "rifle_s_pain_leg_fl",
                                       "rifle_s_pain_leg_fl"};
    static const BonePains kShoulderLeft = {"unarmed_s_pain_shoulder_fl", "unarmed_s_pain_shoulder_fl",
                                            "rifle_s_pain_shoulder_fl", "rifle_s_pain_shoulder_fl"};
    static const BonePains kLegRight = {"unarmed_s_pain_leg_fr", "unarmed_s_pain_leg_fr", "rifle_s_pain_leg_fr",
                                        "rifle_s_pain_leg_fr"};
    static const BonePains kShoulderRight = {"unarmed_s_pain_shoulder_fr", "unarmed_s_pain_shoulder_fr",
                                             "rifle_s_pain_shoulder_fr", "rifle_s_pain_shoulder_fr"};
    static const BonePains kGut = {"unarmed_s_pain_gut_f", "unarmed_s_pain_back_b", "rifle_s_pain_gut_f",
                                   "rifle_s_pain_hit_back_b"};
    static const BonePains kChest = {"unarmed_s_pain_chest_f", "unarmed_s_pain_back_b", "rifle_s_pain_chest_f",
                                     "rifle_s_pain_hit_back_b"};
    static const BonePains kHead = {"unarmed_s_pain_head_f", "unarmed_s_pain_head_b", "rifle_s_pain_hit_head_f",
                                    "rifle_s_pain_hit_head_b"};
    static const BonePains kOther = {"pain2", "pain2", nullptr, nullptr};
    if (index < 0 || index > 15) return kOther;
    if (index <= 2) return kLegLeft;
    if (index <= 5) return kShoulderLeft;
    if (index <= 8) return kLegRight;
    if (index <= 11) return kShoulderRight;
    if (index <= 13) return kGut;
    return index == 14 ? kChest : kHead;
}

// The difference points from the other object to the NPC, so a positive dot product with the
// facing means the object is at its back. For an NPC at the origin facing (0, 0, 1) and an object
// at (0, 0, -2), the difference is (0, 0, 2) and the dot 2: behind. Exactly sideways gives 0 and
// counts as in front.
bool IsBehind(const QvV3d& at, const QvV3d& npc, const QvV3d& from) {
    return QvV3dDot(at, QvV3dDifference(npc, from)) > 0.0f;
}

// Left squared to save the square root; compare it only with squared limits such as kCloseDistSq.
float DistanceSq(const QvV3d& a, const QvV3d& b) {
    const QvV3d d = QvV3dDifference(a, b);
    return QvV3dDot(d, d);
}

}  // namespace

void NPCShotPainSM::SetDamage(const DamageData& damage, bool crouched) {
    m_damageType = damage.m_damageType;
    const QvV3d at = m_pNPC->GetAt();
    const QvV3d here = m_pNPC->GetPosition();
    Base* pDamager = damage.m_pDamager.Get();
    // The damager is held as a Base and need not be an Entity; without one there is no position to
    // test, and m_sourceBehind keeps its value.
    Entity* pSource = pDamager != nullptr ? Base::QueryInterface<Entity>(pDamager, Entity::s_classId) : nullptr;
    if (pSource != nullptr && IsBehind(at, here, pSource->GetPosition())) m_sourceBehind = 1;
    // Kept in a member because "painWithTurn" turns toward the attacker on every update, long
    // after this call.
    m_pAttacker = damage.m_pInstigator.Get();
    Entity* pAttacker = m_pAttacker.Get();
    if (pAttacker != nullptr && IsBehind(at, here, pAttacker->GetPosition())) m_attackerBehind = 1;
    // The attacker's distance when there is one, else the source object's.
    Entity* pFrom = pAttacker != nullptr ? pAttacker : pSource;
    // At 5 m the square is 25, below 37.16, so the hit is close; at 7 m it is 49 and is not.
    if (pFrom != nullptr && DistanceSq(here, pFrom->GetPosition()) < kCloseDistSq) m_flags |= FLAG_CLOSE;
    m_hitPart = damage.m_hitPart;
    if (crouched) m_flags |= FLAG_CROUCHED;
}

// Special damage types are tested first and ignore bone, gun and stance. SetDamage must have
// filled the members before this is called.
const char* NPCShotPainSM::GetPainAnim(bool* pTurn) const {
    *pTurn = false;
    // A throw is judged by where the source object came from, a smash by where the attacker stood;
    // the two can lie on different sides of the NPC.
    if (m_damageType == DAMAGE_THROW)
        return m_sourceBehind == 0 ? "halden_npc_throw_forward_defense" : "halden_npc_throw_behind_defense";
    if (m_damageType == DAMAGE_SMASH)
        return m_attackerBehind == 0 ? "halden_npc_smash_forward_defense" : "halden_npc_smash_behind_defense";
    // Only a close hit from the front takes this animation. Any other bulletproof hit goes on to
    // the choice by bone.
    if (m_sourceBehind != 1 && m_damageType == DAMAGE_BULLETPROOF && (m_flags & FLAG_CLOSE) != 0)
        return "unarmed_s_pain_bulletproof_2";
    const BonePains& pains = PainsForBone(m_pNPC->GetHitBoneIndex(m_hitPart));
    const bool behind = m_sourceBehind != 0;
    const bool running = m_pNPC->IsStateFlagSet(kStateFlagRunning);
    const bool crouched = (m_flags & FLAG_CROUCHED) != 0;
    switch (m_pNPC->GetGunAnimType()) {
        case 0:
            // Running matters only for hits from the front; from behind, the bone still chooses.
            if (!behind && running) return "unarmed_s_pain_run_front";
            return behind ? pains.unarmedBehind : pains.unarmedFront;
        case 1: {
            *pTurn = true;
            // The crouched animation replaces the choice by bone, but the turn requested above
            // stays in force.
            if (crouched) return "pistol_c_pain_front_1";
            const char* pArmed = behind ? pains.armedBehind : pains.armedFront;
            return pArmed != nullptr ? pArmed : "pain4";
        }
        default: {
            if (crouched) {
                *pTurn = true;
                return "rifle_c_pain_front_1";
            }
            // Returns with *pTurn still false, so a running NPC with a long gun keeps its heading
            // while it flinches.
            if (running) return "rifle_s_pain_run_front";
            *pTurn = true;
            const char* pArmed = behind ? pains.armedBehind : pains.armedFront;
            return pArmed != nullptr ? pArmed : "rifle_s_pain_front_1";
        }
    }
}

void NPCShotPainSM::StartPain() {
    const DamageData& damage = m_pKnowledge->GetLastDamage();
    // Runs on every start, so a restart counts as another pain and adds the newer damage. Without
    // an objective manager only the metrics are skipped.
    if (ObjectiveManager* pObjectives = ObjectiveManager::GetSingletonPtr()) {
        pObjectives->AddToMetric(kPainCountMetric, 1.0f, 0);
        pObjectives->AddToMetric(kPainDamageMetric, damage.m_fDamage, 0);
    }
    SetDamage(damage, m_pNPC->IsStateFlagSet(Sentient::STATE_FLAG_CROUCHED));
    SetInterruptMask(CombatNPC::INTERRUPT_PAIN);
    // Uses the collected flag rather than the current stance, so the NPC's stance agrees with the
    // animation GetPainAnim picks from the same flag.
    m_pNPC->SetCrouched((m_flags & FLAG_CROUCHED) != 0);
    bool turn = false;
    const char* pAnimName = GetPainAnim(&turn);
    ZU_CHECK_MSG(pAnimName, , "pAnimName");
    PlayAnim(pAnimName, true, true, false, 1.0f);
    if (turn) m_flags |= FLAG_TURN;
}

bool NPCShotPainSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                  const MessageData* pMsgData) {
    if (messageID < kMsg_Start || messageID > kMsg_PainWithTurn)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kMsg_Start: StartPain(); break;
        case kMsg_PainWithTurn:
            // The attacker is looked up again each update; once it is gone the turning stops, but
            // root motion continues below.
            if (Entity* pAttacker = m_pAttacker.Get()) m_pNPC->TurnTowardsEntity(pAttacker, m_pNPC->GetTurnRate() * delta);
            m_pNPC->ApplyRootMotion();
            break;
        default: m_pNPC->ApplyRootMotion(); break;
    }
    return true;
}

bool NPCShotPainSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                       const TransitionData* pTransData) {
    switch (conditionID) {
        case kCond_Turns: return (m_flags & FLAG_TURN) != 0;
        case kCond_Always: return true;
        // An interrupt at 0.3 s is cleared and fails the time test, so at 0.6 s nothing is pending
        // unless another has come in.
        case kCond_PainRestart:
        case kCond_TurnRestart:
            // The pending bit is taken first, so an early interrupt is spent.
            return TestAndClearFlags(CombatNPC::INTERRUPT_PAIN) && GetTimeInState() > kRestartAfterSeconds;
        case kCond_PainDone:
        case kCond_TurnDone: return IsAnimDone();
        default: return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool NPCShotPainSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pPain = b.AddState("pain");
    StateBuilder* pTurn = b.AddState("painWithTurn");
    StateBuilder* pDone = b.AddState("done");
    for (StateBuilder* p : {pInit, pPain, pTurn, pDone})
        if (p == nullptr) return false;
    pInit->AddEnterMessage(kMsg_Start);
    pInit->AddTransition("painWithTurn", kCond_Turns);
    // Must stay the fallback after kCond_Turns, since it holds in every case.
    pInit->AddTransition("pain", kCond_Always);
    pPain->AddUpdateMessage(kMsg_Pain);
    pPain->AddTransition("done", kCond_PainDone);
    // Going back through "init" sends kMsg_Start again, which rereads the last damage and chooses
    // a new animation.
    pPain->AddTransition("init", kCond_PainRestart);
    pTurn->AddUpdateMessage(kMsg_PainWithTurn);
    pTurn->AddTransition("done", kCond_TurnDone);
    pTurn->AddTransition("init", kCond_TurnRestart);
    pDone->AddEnterMessage(SM_MSG_REMOVE);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
