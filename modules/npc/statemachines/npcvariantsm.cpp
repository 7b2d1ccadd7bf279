// The bazooka soldier's and the abseiler's top machines.
#include "modules/npc/statemachines/npcvariantsm.h"

#include "common/assert.h"
#include "modules/item/item.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/npcvariants.h"
#include "modules/npc/statemachines/npcguardsm.h"
#include "modules/npc/statemachines/npcguncombatsm.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/interruptablesm.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Builds and runs two state tables: one for a soldier who patrols, searches and fights, one for a
// guard who can descend to a lower target. Each state hands its behaviour to a child machine,
// while the code here answers enter and update messages and decides the transitions. Those
// decisions read the alert state, target and flags in the NPC's shared CombatKnowledge, plus
// whether the child has ended. IDs a machine does not own are passed to CombatNPCSM.
enum : uint32_t { kBazMsg_Init = 11, kBazMsg_EnemiesDefeated = 12, kBazMsg_RootMotion = 13 };
// Grouped by the state that tests them. EvaluateTransition relies on the block running from 9 to
// 34 with 24 unused, so an ID added past the end needs the upper bound moved too.
enum : uint32_t {
    kBazCond_Always = 9,
    kBazCond_PatrolDead = 10,
    kBazCond_PatrolPain = 11,
    kBazCond_PatrolAlerted = 12,
    kBazCond_PatrolCombat = 13,
    kBazCond_SearchDead = 14,
    kBazCond_SearchPain = 15,
    kBazCond_SearchCombat = 16,
    kBazCond_SearchCalm = 17,
    kBazCond_PrepUnarmed = 18,
    kBazCond_PrepArmed = 19,
    kBazCond_PrepDead = 20,
    kBazCond_PrepPain = 21,
    kBazCond_ProjDead = 22,
    kBazCond_ProjPain = 23,
    kBazCond_ProjNoTarget = 25,
    kBazCond_UnarmedDead = 26,
    kBazCond_UnarmedPain = 27,
    kBazCond_UnarmedNoTarget = 28,
    kBazCond_DefeatedTarget = 29,
    kBazCond_DefeatedDead = 30,
    kBazCond_DefeatedPain = 31,
    kBazCond_PainDead = 32,
    kBazCond_PainCombat = 33,
    kBazCond_PainNotCombat = 34,
};

enum : uint32_t { kAbsMsg_Ground = 11, kAbsMsg_Abseil = 12 };
enum : uint32_t { kAbsCond_Abseil = 9, kAbsCond_Landed = 10 };

}  // namespace

// The bazooka soldier.

bool NPCBazookaSM::IsInCombat() const {
    // Both are needed: a target without the combat alert, or the alert without a target, does not
    // count as combat.
    return m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_HAS_TARGET) &&
           m_pKnowledge->GetAlertState() == CombatKnowledge::ALERT_COMBAT;
}

void NPCBazookaSM::OnChildCreated(StateMachine* pChild) {
    // The class ID is compared before the static_cast, which is valid only for ProjectileCombatSM;
    // children of other classes are left as they are.
    if (m_pNPC != nullptr && pChild != nullptr && pChild->GetClassID() == ProjectileCombatSM::kClassID)
        static_cast<ProjectileCombatSM*>(pChild)->SetWaypointSet(m_pNPC->GetWayPointId());
}

bool NPCBazookaSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                 const MessageData* pMsgData) {
    if (messageID < kBazMsg_Init || messageID > kBazMsg_RootMotion)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kBazMsg_Init:
            // Every pain transition tests this interrupt, and no transition leads back to init, so
            // the mask is added here, ahead of patrol.
            AddInterruptMask(CombatNPC::INTERRUPT_PAIN);
            // A gun already in hand is kept. The selection moves on only when no gun is active and
            // the inventory counts at least one.
            if (m_pNPC->GetActiveGun() == nullptr && m_pNPC->GetInventory().CountWithFlags(Item::KIND_GUN, Item::KIND_GUN) > 0)
                m_pNPC->SelectNextItem();
            break;
        case kBazMsg_EnemiesDefeated:
            // This takes the NPC out of IsInCombat. If it is hit while the alert stays at
            // searching, the pain state therefore leads to search and not to prepCombat.
            m_pKnowledge->SetAlertState(CombatKnowledge::ALERT_SEARCHING);
            if (const char* pIdle = GetIdleAnim()) PlayAnim(pIdle, true, true, false, 1.0f);
            break;
        default: m_pNPC->ApplyRootMotion(); break;  // kBazMsg_RootMotion
    }
    return true;
}

bool NPCBazookaSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                      const TransitionData* pTransData) {
    if (conditionID < kBazCond_Always || conditionID > kBazCond_PainNotCombat || conditionID == 24)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // Answered before the NPC check, so init is left even without an NPC; the conditions below
    // then all answer false and the machine rests in patrol.
    if (conditionID == kBazCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    // Conditions that use this wait for the state's child machine to end. The others, such as
    // death and pain, can hold while the child is still running.
    const bool noChild = !HasChild();
    const uint32_t alert = m_pKnowledge->GetAlertState();
    switch (conditionID) {
        case kBazCond_PatrolDead:
        case kBazCond_SearchDead:
        case kBazCond_PrepDead:
        case kBazCond_ProjDead:
        case kBazCond_UnarmedDead:
        case kBazCond_DefeatedDead:
        case kBazCond_PainDead: return m_pNPC->IsDead();
        case kBazCond_PatrolPain:
        case kBazCond_SearchPain:
        case kBazCond_PrepPain:
        case kBazCond_ProjPain:
        case kBazCond_UnarmedPain:
        // Testing uses the flag up, so one raised interrupt gives one move to pain. Evaluating
        // this condition anywhere else would swallow the hit.
        case kBazCond_DefeatedPain: return TestAndClearFlags(CombatNPC::INTERRUPT_PAIN);
        case kBazCond_PatrolAlerted:
            return alert == CombatKnowledge::ALERT_SUSPICIOUS || alert == CombatKnowledge::ALERT_ALARMED;
        case kBazCond_PatrolCombat:
        case kBazCond_SearchCombat: return IsInCombat();
        case kBazCond_SearchCalm: return alert == CombatKnowledge::ALERT_CALM;
        // This and the next condition differ only in the active gun, so once preparation ends in
        // combat exactly one of them holds.
        case kBazCond_PrepUnarmed: return noChild && IsInCombat() && m_pNPC->GetActiveGun() == nullptr;
        case kBazCond_PrepArmed: return noChild && IsInCombat() && m_pNPC->GetActiveGun() != nullptr;
        // The fight ends on the missing target entity alone; a change of alert state does not end
        // it.
        case kBazCond_ProjNoTarget:
        case kBazCond_UnarmedNoTarget: return m_pKnowledge->GetTargetEntity() == nullptr;
        case kBazCond_DefeatedTarget: return m_pKnowledge->GetTargetEntity() != nullptr;
        case kBazCond_PainCombat: return noChild && IsInCombat();
        // Only ID 34 gets here, because the range test above and the other cases take the rest.
        default: return noChild && alert != CombatKnowledge::ALERT_COMBAT;  // kBazCond_PainNotCombat
    }
}

// The states are all created and checked before any is filled in, so a failed AddState returns
// without registering a partial table.
bool NPCBazookaSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pPatrol = b.AddState("patrol");
    StateBuilder* pSearch = b.AddState("search");
    StateBuilder* pPrep = b.AddState("prepCombat");
    StateBuilder* pProj = b.AddState("projCombat");
    StateBuilder* pUnarmed = b.AddState("unarmedCombat");
    StateBuilder* pDefeated = b.AddState("enemiesDefeated");
    StateBuilder* pPain = b.AddState("pain");
    StateBuilder* pDeath = b.AddState("death");
    for (StateBuilder* p : {pInit, pPatrol, pSearch, pPrep, pProj, pUnarmed, pDefeated, pPain, pDeath})
        if (p == nullptr) return false;

    pInit->AddEnterMessage(kBazMsg_Init);
    pInit->AddTransition("patrol", kBazCond_Always);

    pPatrol->AddChildStateMachine("NPCPatrolST", true);
    pPatrol->AddTransition("death", kBazCond_PatrolDead);
    pPatrol->AddTransition("pain", kBazCond_PatrolPain);
    pPatrol->AddTransition("prepCombat", kBazCond_PatrolCombat);
    pPatrol->AddTransition("search", kBazCond_PatrolAlerted);

    pSearch->AddChildStateMachine("StationarySearchST", true);
    pSearch->AddTransition("death", kBazCond_SearchDead);
    pSearch->AddTransition("pain", kBazCond_SearchPain);
    pSearch->AddTransition("prepCombat", kBazCond_SearchCombat);
    pSearch->AddTransition("patrol", kBazCond_SearchCalm);

    pPrep->AddChildStateMachine("PrepCombatST", true);
    pPrep->AddTransition("projCombat", kBazCond_PrepArmed);
    pPrep->AddTransition("unarmedCombat", kBazCond_PrepUnarmed);
    pPrep->AddTransition("death", kBazCond_PrepDead);
    pPrep->AddTransition("pain", kBazCond_PrepPain);

    pProj->AddChildStateMachine(ProjectileCombatSM::kTableName, true);
    pProj->AddTransition("death", kBazCond_ProjDead);
    pProj->AddTransition("pain", kBazCond_ProjPain);
    pProj->AddTransition("enemiesDefeated", kBazCond_ProjNoTarget);

    // The literal has to match UnarmedCombatSM::kTableName; renaming that table means changing it
    // here as well.
    pUnarmed->AddChildStateMachine("UnarmedCombatST", true);
    pUnarmed->AddTransition("death", kBazCond_UnarmedDead);
    pUnarmed->AddTransition("pain", kBazCond_UnarmedPain);
    pUnarmed->AddTransition("enemiesDefeated", kBazCond_UnarmedNoTarget);

    pDefeated->AddEnterMessage(kBazMsg_EnemiesDefeated);
    pDefeated->AddUpdateMessage(kBazMsg_RootMotion);
    pDefeated->AddTransition("prepCombat", kBazCond_DefeatedTarget);
    pDefeated->AddTransition("death", kBazCond_DefeatedDead);
    pDefeated->AddTransition("pain", kBazCond_DefeatedPain);

    pPain->AddChildStateMachine("ShotPainST", true);
    pPain->AddTransition("death", kBazCond_PainDead);
    pPain->AddTransition("prepCombat", kBazCond_PainCombat);
    pPain->AddTransition("search", kBazCond_PainNotCombat);

    // No transition leaves this state, so death is final for this table.
    pDeath->AddChildStateMachine("DeathST", false);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// The abseiler.

NPCAbseilSM::NPCAbseilSM(uint32_t tableID, const TypedPtrData* pSMParams) : BoundMachine(tableID, pSMParams) {
    // Without an NPC, or with one of another class, the result is null. The machine still guards
    // on the ground, since CanAbseil then answers false.
    NPCAbseil* pAbseil = m_pNPC != nullptr ? Base::QueryInterface<NPCAbseil>(m_pNPC, NPCAbseil::s_classId) : nullptr;
    ZU_ASSERT_MSG(pAbseil, "bValid && pVoid");
    m_pNPCAbseil = pAbseil;
}

NPCAbseilSM::~NPCAbseilSM() {
    // The flag is kept in the knowledge, not in this machine, so it would stay set if the machine
    // were destroyed while in ground.
    if (m_pKnowledge != nullptr) m_pKnowledge->ClearEvaluationFlags(CombatKnowledge::EVALUATE_ABSEIL);
}

bool NPCAbseilSM::CanAbseil() const {
    const NPCAbseil* pAbseil = m_pNPCAbseil.GetPtr();
    if (pAbseil == nullptr || !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_ABSEIL_AVAILABLE)) return false;
    const AbseilHintNode* pNode = m_pKnowledge->GetCandidateAbseilNode();
    Entity* pTarget = m_pKnowledge->GetTargetEntity();
    if (pNode == nullptr || pNode->InUse() || pTarget == nullptr) return false;
    // Only the height difference counts, and it must exceed the minimum. With a minimum of 5 and
    // the NPC at y = 12, a target at 7 gives 5 and fails, while one at 6.5 gives 5.5 and passes. A
    // target above gives a negative difference.
    return m_pNPC->GetPosition().y - pTarget->GetPosition().y > pAbseil->m_minHeightAboveTarget;
}

bool NPCAbseilSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                const MessageData* pMsgData) {
    if (messageID != kAbsMsg_Ground && messageID != kAbsMsg_Abseil)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pKnowledge == nullptr) return true;
    // The flag follows the state: set on each entry to ground, cleared on entry to abseil, and set
    // again after the descent.
    if (messageID == kAbsMsg_Ground)
        m_pKnowledge->SetEvaluationFlags(CombatKnowledge::EVALUATE_ABSEIL);
    else
        m_pKnowledge->ClearEvaluationFlags(CombatKnowledge::EVALUATE_ABSEIL);
    return true;
}

bool NPCAbseilSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                     const TransitionData* pTransData) {
    // Landing is read from the child having ended, not from the NPC's height, so any end of the
    // descent machine returns the NPC to ground.
    if (conditionID == kAbsCond_Landed) return !HasChild();
    if (conditionID != kAbsCond_Abseil)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // CanAbseil reads the NPC's position without a check of its own, so the null test has to come
    // first.
    return m_pNPC != nullptr && CanAbseil();
}

bool NPCAbseilSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pGround = b.AddState("ground");
    StateBuilder* pAbseil = b.AddState("abseil");
    if (pGround == nullptr || pAbseil == nullptr) return false;
    pGround->AddEnterMessage(kAbsMsg_Ground);
    pGround->AddChildStateMachine(NPCGuardSM::kTableName, true);
    // The condition does not ask whether the guard machine has ended, so a descent can begin in
    // the middle of whatever the guard is doing.
    pGround->AddTransition("abseil", kAbsCond_Abseil);
    pAbseil->AddEnterMessage(kAbsMsg_Abseil);
    pAbseil->AddChildStateMachine("AbseilST", true);
    pAbseil->AddTransition("ground", kAbsCond_Landed);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
