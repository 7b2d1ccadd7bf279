// The investigation machine: its turn, walk and look-around, and its table.
#include "modules/npc/statemachines/npcinvestigatesm.h"

#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/combatperception.h"
#include "modules/npc/disturbance.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Takes an NPC through turning to a sound, walking to the disturbance, looking around and leaving,
// as one state table with its handlers. BuildStateTable ties the ids below to states;
// HandleMessage then does the work on entry and update, while EvaluateTransition decides when a
// state is over. Both read the disturbance and the alert state afresh from the knowledge on each
// call, so a change there takes effect without notifying the machine. The walk itself belongs to a
// path child, set up in OnChildCreated and finished when it is gone.
enum : uint32_t {
    kMsg_HearSound = 11,
    kMsg_TurnToSound = 12,
    kMsg_LookAround = 13,
    kMsg_LookAroundUpdate = 14,
    kMsg_MarkInvestigated = 15,
    kMsg_Pickup = 16,
    kMsg_PickupUpdate = 17,
    kMsg_Done = 18,
    kMsg_DoneNoEnemy = 19,
};

// The ids run without a gap from kCond_TurnTowardsKind to kCond_PickupDone. EvaluateTransition
// tests only these two ends, so an id added beyond them goes to CombatNPCSM unless the test moves
// with it.
enum : uint32_t {
    kCond_TurnTowardsKind = 9,
    kCond_Always = 10,
    kCond_LookAroundKind = 11,
    kCond_TurnedNotInvestigated = 12,
    kCond_TurnedInvestigated = 13,
    kCond_TurnNotSuspicious = 14,
    kCond_WalkDone = 15,
    kCond_WalkNotSuspicious = 16,
    kCond_LookedPickup = 17,
    kCond_LookedOther = 18,
    kCond_LookNotSuspicious = 19,
    kCond_PickupNotSuspicious = 20,
    kCond_PickupDone = 21,
};

}  // namespace

// Callers that negate the result get true when there is no disturbance, which kCond_LookedOther
// relies on.
bool InvestigateSM::IsDisturbanceKind(uint32_t kind) const {
    const Disturbance* pDisturbance = m_pKnowledge->GetDisturbance();
    return pDisturbance != nullptr && pDisturbance->GetKind() == kind;
}

// Every type other than pistol and rifle falls to "idle_investigate". The result is null only
// without an NPC.
const char* InvestigateSM::GetLookAroundAnim() const {
    if (m_pNPC == nullptr) return nullptr;
    const uint32_t type = m_pNPC->GetGunAnimType();
    if (type == Gun::NPCANIMTYPE_PISTOL) return "pistol_s_aim_nudged";
    return type == Gun::NPCANIMTYPE_RIFLE ? "rifle_s_search_idle" : "idle_investigate";
}

void InvestigateSM::OnChildCreated(StateMachine* pChild) {
    // The exact class id check must come before the static_cast below, which does no checking of
    // its own.
    if (m_pNPC == nullptr || pChild == nullptr || pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
    GraphNodeHandle node;
    // Without a disturbance the handle stays as constructed and is still sent, so the child
    // receives its walk animation either way.
    if (Disturbance* pDisturbance = m_pKnowledge->GetDisturbance()) node = pDisturbance->GetNearestNode(m_pNPC);
    SendPathToNode(static_cast<FollowPathStateMachine*>(pChild), node, "nodeHandle", GetWalkAnim());
}

bool InvestigateSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                  const MessageData* pMsgData) {
    // Ids 11 to 19 are handled here; 10 or 20, for example, goes to the base class.
    if (messageID < kMsg_HearSound || messageID > kMsg_DoneNoEnemy)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kMsg_HearSound: PlayAnim("react_hearsound_investigate", true, true, false, 1.0f); break;
        case kMsg_TurnToSound:
            // The turn rate is scaled by delta to limit this update's turn, so the speed does not
            // depend on the frame rate: a rate of 2 with a delta of 0.05 allows 0.1.
            m_pNPC->TurnTowardsPoint(*m_pPerception->GetLastSoundPosition(), m_pNPC->GetTurnRate() * delta);
            m_pNPC->ApplyRootMotion();
            break;
        case kMsg_LookAround: PlayAnim(GetLookAroundAnim(), true, true, false, 1.0f); break;
        case kMsg_LookAroundUpdate:
        case kMsg_PickupUpdate: m_pNPC->ApplyRootMotion(); break;
        // Sent on entering the walk, before arrival, so an NPC that finishes turning while this
        // one is still on its way already finds the flag set and stays put.
        case kMsg_MarkInvestigated:
            if (Disturbance* pDisturbance = m_pKnowledge->GetDisturbance()) pDisturbance->SetInvestigated();
            break;
        case kMsg_Pickup: PlayAnim("pickup_aim_pistol", true, true, false, 1.0f); break;
        case kMsg_DoneNoEnemy:
            m_pKnowledge->SetAlertState(CombatKnowledge::ALERT_CALM);
            RemoveFromTree();
            break;
        // Leaves the alert state alone: "done" is reached only through the four NotSuspicious
        // conditions, and setting calm here would overwrite the newer state that ended the
        // investigation.
        case kMsg_Done: RemoveFromTree(); break;
        default: break;
    }
    return true;
}

bool InvestigateSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                       const TransitionData* pTransData) {
    if (conditionID < kCond_TurnTowardsKind || conditionID > kCond_PickupDone)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // Answered before the NPC check, so "init" can be left even without an NPC; the other
    // conditions are then false.
    if (conditionID == kCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    const Disturbance* pDisturbance = m_pKnowledge->GetDisturbance();
    switch (conditionID) {
        case kCond_TurnTowardsKind: return pDisturbance != nullptr && pDisturbance->IsTurnTowardsKind();
        case kCond_LookAroundKind: return IsDisturbanceKind(kKindLookAround);
        case kCond_TurnedNotInvestigated:
        // One test serves both ids. With the flag clear, investigated is false:
        // TurnedNotInvestigated compares false with false and passes, TurnedInvestigated compares
        // false with true and fails. Neither passes before the animation ends.
        case kCond_TurnedInvestigated: {
            if (pDisturbance == nullptr || !IsAnimDone()) return false;
            const bool investigated = (pDisturbance->GetFlags() & Disturbance::DISTURBANCE_INVESTIGATED) != 0;
            return investigated == (conditionID == kCond_TurnedInvestigated);
        }
        case kCond_TurnNotSuspicious:
        case kCond_WalkNotSuspicious:
        case kCond_LookNotSuspicious:
        case kCond_PickupNotSuspicious:
            return m_pKnowledge->GetAlertState() != CombatKnowledge::ALERT_SUSPICIOUS;
        // A missing child means the path follower has ended, whether or not it reached the node.
        case kCond_WalkDone: return !HasChild();
        case kCond_LookedPickup: return IsAnimDone() && IsDisturbanceKind(kKindPickup);
        // Without a disturbance there is nothing more to look for: the look
        // around ends rather than waiting for another alert.
        case kCond_LookedOther: return IsAnimDone() && !IsDisturbanceKind(kKindPickup);
        case kCond_PickupDone: return IsAnimDone();
        default: return false;
    }
}

bool InvestigateSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pTurn = b.AddState("turnToSound");
    StateBuilder* pWalk = b.AddState("investigatePos");
    StateBuilder* pLook = b.AddState("lookAround");
    StateBuilder* pPickup = b.AddState("pickupItem");
    StateBuilder* pDone = b.AddState("done");
    StateBuilder* pNoEnemy = b.AddState("doneNoEnemyFound");
    for (StateBuilder* p : {pInit, pTurn, pWalk, pLook, pPickup, pDone, pNoEnemy})
        if (p == nullptr) return false;
    pInit->AddTransition("turnToSound", kCond_TurnTowardsKind);
    pInit->AddTransition("lookAround", kCond_LookAroundKind);
    // The unconditional transition stays last, as the fallback for kinds that neither of the two
    // above accepts.
    pInit->AddTransition("investigatePos", kCond_Always);
    pTurn->AddEnterMessage(kMsg_HearSound);
    pTurn->AddUpdateMessage(kMsg_TurnToSound);
    pTurn->AddTransition("investigatePos", kCond_TurnedNotInvestigated);
    pTurn->AddTransition("doneNoEnemyFound", kCond_TurnedInvestigated);
    pTurn->AddTransition("done", kCond_TurnNotSuspicious);
    // The enter message only sets the flag; the movement comes entirely from the path child.
    pWalk->AddEnterMessage(kMsg_MarkInvestigated);
    pWalk->AddChildStateMachine(FollowPathStateMachine::kTableName, true);
    pWalk->AddTransition("lookAround", kCond_WalkDone);
    pWalk->AddTransition("done", kCond_WalkNotSuspicious);
    pLook->AddEnterMessage(kMsg_LookAround);
    pLook->AddUpdateMessage(kMsg_LookAroundUpdate);
    pLook->AddTransition("pickupItem", kCond_LookedPickup);
    pLook->AddTransition("done", kCond_LookNotSuspicious);
    pLook->AddTransition("doneNoEnemyFound", kCond_LookedOther);
    pPickup->AddEnterMessage(kMsg_Pickup);
    pPickup->AddUpdateMessage(kMsg_PickupUpdate);
    pPickup->AddTransition("done", kCond_PickupNotSuspicious);
    pPickup->AddTransition("doneNoEnemyFound", kCond_PickupDone);
    pDone->AddEnterMessage(kMsg_Done);
    // Its message resets the alert state to calm and then removes the machine, so this state needs
    // no transitions.
    pNoEnemy->AddEnterMessage(kMsg_DoneNoEnemy);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
