// The guard's top machine: its tests, messages and table.
#include "modules/npc/statemachines/npcguardsm.h"

#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/interruptablesm.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Most edges have an id of their own even where several share one test; Defend is a single id used
// by many states. The values 32, 39 and 43 are unused, yet they lie inside the range
// EvaluateTransition claims and give false there. A new id past Defend needs that range widened.
enum : uint32_t {
    kCond_Always = 9,
    kCond_PatrolDead = 10,
    kCond_PatrolPain = 11,
    kCond_PatrolSuspicious = 12,
    kCond_PatrolAlarmed = 13,
    kCond_PatrolCombat = 14,
    kCond_InvestigateDead = 15,
    kCond_InvestigatePain = 16,
    kCond_InvestigateCombat = 17,
    kCond_InvestigateCalm = 18,
    kCond_InvestigateAlarmed = 19,
    kCond_SearchDead = 20,
    kCond_SearchPain = 21,
    kCond_SearchCombat = 22,
    kCond_SearchCalm = 23,
    kCond_PrepUnarmed = 24,
    kCond_PrepCover = 25,
    kCond_PrepGun = 26,
    kCond_PrepDead = 27,
    kCond_PrepPain = 28,
    kCond_GunDead = 29,
    kCond_GunPain = 30,
    kCond_GunCover = 31,
    kCond_GunDefeated = 33,
    kCond_UnarmedDead = 34,
    kCond_UnarmedPain = 35,
    kCond_UnarmedNoTarget = 36,
    kCond_CoverDead = 37,
    kCond_CoverDone = 38,
    kCond_CoverDefeated = 40,
    kCond_PainCombat = 41,
    kCond_PainAlarmed = 42,
    kCond_PainDead = 44,
    kCond_PainDone = 45,
    kCond_DefeatedTarget = 46,
    kCond_DefeatedPain = 47,
    kCond_DefeatedDead = 48,
    kCond_DefendDone = 49,
    kCond_DefendCombat = 50,
    kCond_DefendDead = 51,
    kCond_Defend = 52,
};

// Pain and the hand-to-hand defence are the two interrupts the table acts on; they are let in by
// init's enter message, before patrol begins.
constexpr uint32_t kAcceptedInterrupts = CombatNPC::INTERRUPT_PAIN | CombatNPC::INTERRUPT_HTH_DEFEND;

}  // namespace

// Cover evaluation is switched on by prepCombat and off only by search, so the guard can be
// destroyed with it still running. Clearing it here keeps the flags from outliving the machine.
NPCGuardSM::~NPCGuardSM() {
    if (m_pKnowledge != nullptr) m_pKnowledge->ClearEvaluationFlags(kCoverEvaluationFlags);
}

bool NPCGuardSM::IsDead() const { return m_pNPC != nullptr && m_pNPC->IsDead(); }

bool NPCGuardSM::HasAlert(uint32_t state) const {
    return m_pKnowledge != nullptr && m_pKnowledge->GetAlertState() == state;
}

// Both parts are needed: a target without the combat alert, or the alert without a target, is not
// combat.
bool NPCGuardSM::IsInCombat() const {
    return m_pKnowledge != nullptr && m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_HAS_TARGET) &&
           m_pKnowledge->GetAlertState() == CombatKnowledge::ALERT_COMBAT;
}

// Together with MustFightUnarmed this splits combat in two: in combat exactly one of them holds,
// depending on the active gun. Both read m_pNPC unchecked and rely on EvaluateTransition having
// turned away a null NPC.
bool NPCGuardSM::CanGunFight() const { return IsInCombat() && m_pNPC->GetActiveGun() != nullptr; }

bool NPCGuardSM::MustFightUnarmed() const { return IsInCombat() && m_pNPC->GetActiveGun() == nullptr; }

// Although const, this can change the knowledge: when the candidate node turns out unusable, both
// cover situations are reset. Later calls then stop at the situation test, until something sets it
// again, and do not try the same node over and over.
bool NPCGuardSM::CanTakeCover() const {
    if (!IsInCombat() || !m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_COVER_AVAILABLE) ||
        m_pNPC->GetActiveGun() == nullptr)
        return false;
    if (m_pKnowledge->CanUseCandidateCoverNode(m_pNPC)) return true;
    m_pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_AVAILABLE);
    m_pKnowledge->ResetSituation(CombatKnowledge::SIT_COVER_NEAR);
    return false;
}

// A guard in the middle of a hand-to-hand attack is not done yet, even when the knowledge has no
// enemies left. That keeps the attack from being cut off by the change to enemiesDefeated.
bool NPCGuardSM::EnemiesGone() const {
    return !m_pKnowledge->HasEnemies() && !m_pNPC->IsStateFlagSet(Sentient::STATE_FLAG_HTH_ATTACK);
}

bool NPCGuardSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                               const MessageData* pMsgData) {
    if (messageID < kGuardMsg_AcceptInterrupts || messageID > kGuardMsg_RootMotion)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kGuardMsg_AcceptInterrupts: AddInterruptMask(kAcceptedInterrupts); break;
        // Runs on entering coverCombat, right after CanTakeCover has found this candidate usable,
        // and makes it the next cover node.
        case kGuardMsg_ReserveCoverNode: m_pKnowledge->SetNextCoverNode(m_pKnowledge->GetCandidateCoverNode()); break;
        case kGuardMsg_EvaluateCover: m_pKnowledge->SetEvaluationFlags(kCoverEvaluationFlags); break;
        case kGuardMsg_StopEvaluatingCover: m_pKnowledge->ClearEvaluationFlags(kCoverEvaluationFlags); break;
        case kGuardMsg_ScheduleCoverSearch: m_pKnowledge->ScheduleCoverSearch(); break;
        // The alert drops from combat to searching here, so IsInCombat is false until the alert is
        // raised again. A missing idle clip leaves the current animation as it is.
        case kGuardMsg_EnemiesDefeated:
            m_pKnowledge->SetAlertState(CombatKnowledge::ALERT_SEARCHING);
            if (const char* pIdle = GetIdleAnim()) PlayAnim(pIdle, true, true, false, 1.0f);
            break;
        case kGuardMsg_RootMotion: m_pNPC->ApplyRootMotion(); break;
        default: break;
    }
    return true;
}

// Ids outside the guard's range go to the base class. Without an NPC only Always holds, so the
// guard gets from init to patrol and stays there.
bool NPCGuardSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                    const TransitionData* pTransData) {
    if (conditionID < kCond_Always || conditionID > kCond_Defend)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (conditionID == kCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    // Many edges wait for the state's child to finish; those that test this value let the child
    // play out, while the others break it off.
    const bool noChild = !HasChild();
    switch (conditionID) {
        case kCond_PatrolDead:
        case kCond_InvestigateDead:
        case kCond_SearchDead:
        case kCond_PrepDead:
        case kCond_GunDead:
        case kCond_UnarmedDead:
        case kCond_CoverDead:
        case kCond_PainDead:
        // Dead is a lasting condition and not an interrupt, so it can be tested from any state
        // without being used up.
        case kCond_DefeatedDead: return IsDead();
        case kCond_PatrolPain:
        case kCond_InvestigatePain:
        case kCond_SearchPain:
        case kCond_PrepPain:
        case kCond_GunPain:
        case kCond_UnarmedPain:
        // The test clears the interrupt, so one hit gives one pain reaction. The cover and pain
        // states have no such edge: a hit there does not break off the cover machine or restart
        // the pain animation.
        case kCond_DefeatedPain: return TestAndClearFlags(CombatNPC::INTERRUPT_PAIN);
        case kCond_PatrolSuspicious: return HasAlert(CombatKnowledge::ALERT_SUSPICIOUS);
        case kCond_PatrolAlarmed: return HasAlert(CombatKnowledge::ALERT_ALARMED);
        case kCond_PatrolCombat:
        // No wait for the child: an enemy seen on patrol or while investigating starts the fight
        // at once.
        case kCond_InvestigateCombat: return IsInCombat();
        case kCond_InvestigateCalm:
        // The investigation or search is finished first, even if the alert is already calm.
        case kCond_SearchCalm: return noChild && HasAlert(CombatKnowledge::ALERT_CALM);
        case kCond_InvestigateAlarmed:
        case kCond_PainAlarmed: return noChild && HasAlert(CombatKnowledge::ALERT_ALARMED);
        case kCond_SearchCombat:
        case kCond_PainCombat:
        // Unlike patrol and investigate, these states wait for their child, so a search, a pain
        // reaction or a defence ends before combat starts again.
        case kCond_DefendCombat: return noChild && IsInCombat();
        case kCond_PrepUnarmed: return noChild && MustFightUnarmed();
        // Cover needs a gun as well, so whenever this holds PrepGun holds too. The order of the
        // edges in the table decides between them.
        case kCond_PrepCover: return noChild && CanTakeCover();
        case kCond_PrepGun: return noChild && CanGunFight();
        // No wait here: a gun fight is left as soon as usable cover turns up.
        case kCond_GunCover: return CanTakeCover();
        case kCond_GunDefeated:
        case kCond_CoverDefeated: return EnemiesGone();
        case kCond_UnarmedNoTarget: return m_pKnowledge->GetTargetEntity() == nullptr;
        case kCond_CoverDone:
        case kCond_PainDone:
        // Holds whatever the alert is, which makes it the fallback for pain and defence once the
        // more exact edges have been tried.
        case kCond_DefendDone: return noChild;
        case kCond_DefeatedTarget: return m_pKnowledge->GetTargetEntity() != nullptr;
        // A guard killed during the defence finishes that child first, where the other states go
        // to death without waiting.
        case kCond_DefendDead: return noChild && IsDead();
        case kCond_Defend: return TestAndClearFlags(CombatNPC::INTERRUPT_HTH_DEFEND);
        default: return false;
    }
}

bool NPCGuardSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pPatrol = b.AddState("patrol");
    StateBuilder* pInvestigate = b.AddState("investigate");
    StateBuilder* pSearch = b.AddState("search");
    StateBuilder* pPrep = b.AddState("prepCombat");
    StateBuilder* pGun = b.AddState("gunCombat");
    StateBuilder* pCover = b.AddState("coverCombat");
    StateBuilder* pUnarmed = b.AddState("unarmedCombat");
    StateBuilder* pPain = b.AddState("pain");
    StateBuilder* pDefeated = b.AddState("enemiesDefeated");
    StateBuilder* pDefend = b.AddState("hthdefend");
    StateBuilder* pDeath = b.AddState("death");
    // One failed state gives up the whole table before any edge is added, so the pointers below
    // are known to be set.
    for (StateBuilder* p : {pInit, pPatrol, pInvestigate, pSearch, pPrep, pGun, pCover, pUnarmed, pPain, pDefeated,
                            pDefend, pDeath})
        if (p == nullptr) return false;

    pInit->AddEnterMessage(kGuardMsg_AcceptInterrupts);
    pInit->AddTransition("patrol", kCond_Always);

    pPatrol->AddChildStateMachine("NPCPatrolST", true);
    // Death stands before pain, since a killing hit can satisfy both and should not play a pain
    // reaction first.
    pPatrol->AddTransition("death", kCond_PatrolDead);
    pPatrol->AddTransition("pain", kCond_PatrolPain);
    pPatrol->AddTransition("investigate", kCond_PatrolSuspicious);
    pPatrol->AddTransition("prepCombat", kCond_PatrolCombat);
    pPatrol->AddTransition("search", kCond_PatrolAlarmed);
    pPatrol->AddTransition("hthdefend", kCond_Defend);

    pInvestigate->AddChildStateMachine("InvestigateST", true);
    pInvestigate->AddTransition("death", kCond_InvestigateDead);
    pInvestigate->AddTransition("pain", kCond_InvestigatePain);
    pInvestigate->AddTransition("prepCombat", kCond_InvestigateCombat);
    pInvestigate->AddTransition("patrol", kCond_InvestigateCalm);
    pInvestigate->AddTransition("search", kCond_InvestigateAlarmed);
    pInvestigate->AddTransition("hthdefend", kCond_Defend);

    // A searching guard has no fight to take cover in, so the evaluation started by prepCombat
    // stops here.
    pSearch->AddEnterMessage(kGuardMsg_StopEvaluatingCover);
    pSearch->AddChildStateMachine("SearchST", true);
    pSearch->AddTransition("death", kCond_SearchDead);
    pSearch->AddTransition("pain", kCond_SearchPain);
    pSearch->AddTransition("prepCombat", kCond_SearchCombat);
    pSearch->AddTransition("patrol", kCond_SearchCalm);
    pSearch->AddTransition("hthdefend", kCond_Defend);

    // Evaluation begins before the choice between cover and gun, and it goes on through gunCombat,
    // whose cover edge depends on its results.
    pPrep->AddEnterMessage(kGuardMsg_EvaluateCover);
    pPrep->AddChildStateMachine("PrepCombatST", true);
    // Cover comes before gun because a guard able to take cover can also fight with the gun; the
    // other way round, cover would never be chosen here.
    pPrep->AddTransition("coverCombat", kCond_PrepCover);
    pPrep->AddTransition("gunCombat", kCond_PrepGun);
    pPrep->AddTransition("unarmedCombat", kCond_PrepUnarmed);
    pPrep->AddTransition("death", kCond_PrepDead);
    pPrep->AddTransition("pain", kCond_PrepPain);
    pPrep->AddTransition("hthdefend", kCond_Defend);

    pGun->AddChildStateMachine("GunCombatST", true);
    pGun->AddTransition("death", kCond_GunDead);
    pGun->AddTransition("pain", kCond_GunPain);
    pGun->AddTransition("coverCombat", kCond_GunCover);
    pGun->AddTransition("enemiesDefeated", kCond_GunDefeated);
    pGun->AddTransition("hthdefend", kCond_Defend);

    pCover->AddEnterMessage(kGuardMsg_ReserveCoverNode);
    // As an exit message it runs whichever edge leaves the state, so a new cover search is
    // scheduled after death, defeat or defence as well as after the child's normal end.
    pCover->AddExitMessage(kGuardMsg_ScheduleCoverSearch);
    pCover->AddChildStateMachine("CoverST", true);
    pCover->AddTransition("death", kCond_CoverDead);
    // When the cover child ends the guard fights on in the open, and from gunCombat it can return
    // to cover once a usable node is found.
    pCover->AddTransition("gunCombat", kCond_CoverDone);
    pCover->AddTransition("enemiesDefeated", kCond_CoverDefeated);
    pCover->AddTransition("hthdefend", kCond_Defend);

    pUnarmed->AddChildStateMachine("UnarmedCombatST", true);
    pUnarmed->AddTransition("death", kCond_UnarmedDead);
    pUnarmed->AddTransition("pain", kCond_UnarmedPain);
    // An unarmed guard gives up when its target is gone, while the gun and cover states ask
    // whether any enemies remain.
    pUnarmed->AddTransition("enemiesDefeated", kCond_UnarmedNoTarget);
    pUnarmed->AddTransition("hthdefend", kCond_Defend);

    pPain->AddChildStateMachine("ShotPainST", true);
    pPain->AddTransition("prepCombat", kCond_PainCombat);
    pPain->AddTransition("search", kCond_PainAlarmed);
    // Reached when neither combat nor the alarmed alert applies, so it has to follow those two
    // edges.
    pPain->AddTransition("patrol", kCond_PainDone);
    pPain->AddTransition("death", kCond_PainDead);
    pPain->AddTransition("hthdefend", kCond_Defend);

    pDefeated->AddEnterMessage(kGuardMsg_EnemiesDefeated);
    pDefeated->AddUpdateMessage(kGuardMsg_RootMotion);
    // Any new target leads back through prepCombat, which picks cover, gun or bare hands afresh.
    pDefeated->AddTransition("prepCombat", kCond_DefeatedTarget);
    pDefeated->AddTransition("death", kCond_DefeatedDead);
    pDefeated->AddTransition("pain", kCond_DefeatedPain);
    pDefeated->AddTransition("hthdefend", kCond_Defend);

    // This state has no Defend edge, so a second interrupt does not restart a defence that is
    // under way.
    pDefend->AddChildStateMachine("HandToHandDefendST", true);
    pDefend->AddTransition("death", kCond_DefendDead);
    pDefend->AddTransition("prepCombat", kCond_DefendCombat);
    pDefend->AddTransition("patrol", kCond_DefendDone);

    // No edge leads out of death: DeathSM ends it by removing the NPC.
    pDeath->AddChildStateMachine("DeathST", false);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
