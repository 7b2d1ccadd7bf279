// The defend-waypoints order: its top table and its combat table.
#include "modules/npc/statemachines/aiscriptedsequencesm.h"

#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/statemachines/npcshootsm.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// Past the fire position's own numbers: the pain the top table takes.
enum : uint32_t { kDefMsg_AcceptPain = 21 };
// These share one number space with the conditions of WaypointFireSM, to which EvaluateTransition
// hands the rest, so a number in use there would be hidden by one here.
enum : uint32_t { kDefCond_Dead = 26, kDefCond_Pain = 27, kDefCond_PainEnd = 28 };

}  // namespace

DefendWayPointsSM::DefendWayPointsSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams, CombatKnowledge::EVALUATE_WAYPOINT_PROBE) {
    if (m_pNPC != nullptr) m_waypointSet = m_pNPC->GetScriptWayPointId();
}

// EvaluateTarget sets this bit within 6 units of the target's last known position.
bool DefendWayPointsSM::ShouldStand() const { return m_pKnowledge->IsSituationSet(CombatKnowledge::SIT_TARGET_CLOSE); }

// The combat table is registered with this same class, so a child of kClassID is the order's own
// lower half. It takes the parent's set, which SetWayPointId may have changed since the
// constructor read the NPC's.
void DefendWayPointsSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr) return;
    if (pChild->GetClassID() == kClassID) {
        static_cast<DefendWayPointsSM*>(pChild)->SetWayPointId(m_waypointSet);
        return;
    }
    if (pChild->GetClassID() == ShootSM::kClassID) {
        // The animation is chosen once, as the child is made, so it fits the stance of that
        // moment.
        static_cast<ShootSM*>(pChild)->Setup(GetAimShootAnim(), false);
        return;
    }
    if (pChild->GetClassID() == FollowPathStateMachine::kClassID)
        SetUpWaypointPath(static_cast<FollowPathStateMachine*>(pChild));
}

bool DefendWayPointsSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                      const MessageData* pMsgData) {
    // Entering defend sends this message, and the mask it adds is what lets kDefCond_Pain see a
    // hit later.
    if (messageID == kDefMsg_AcceptPain) {
        if (m_pNPC != nullptr) AddInterruptMask(CombatNPC::INTERRUPT_PAIN);
        return true;
    }
    // Without the NPC the order still ends.
    if (m_pNPC == nullptr && messageID == kFireMsg_Done) {
        RemoveFromTree();
        return true;
    }
    return WaypointFireSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
}

bool DefendWayPointsSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                           const TransitionData* pTransData) {
    switch (conditionID) {
        case kDefCond_Dead: return m_pNPC != nullptr && m_pNPC->IsDead();
        // Testing also clears the flag, so one hit starts one pain and does not start it again on
        // the return to defend.
        case kDefCond_Pain: return m_pNPC != nullptr && TestAndClearFlags(CombatNPC::INTERRUPT_PAIN);
        case kDefCond_PainEnd: return m_pNPC != nullptr && !HasChild();
        default: return WaypointFireSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool DefendWayPointsSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pDefend = b.AddState("defend");
    StateBuilder* pPain = b.AddState("pain");
    StateBuilder* pDeath = b.AddState("death");
    for (StateBuilder* p : {pDefend, pPain, pDeath})
        if (p == nullptr) return false;
    pDefend->AddEnterMessage(kDefMsg_AcceptPain);
    pDefend->AddChildStateMachine(kCombatTableName, true);
    pDefend->AddTransition("death", kDefCond_Dead);
    pDefend->AddTransition("pain", kDefCond_Pain);
    pPain->AddChildStateMachine("ShotPainST", false);
    // Pain has no way out in this table but its child's end: an NPC that dies in it first goes
    // back to defend, where the death transition takes it.
    pPain->AddTransition("defend", kDefCond_PainEnd);
    // The death state has no transition, so the order stays there.
    pDeath->AddChildStateMachine("DeathST", false);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// One class serves both tables, so HandleMessage and EvaluateTransition above answer for either.
bool DefendWayPointsSM::BuildCombatStateTable(IAllocator* pAllocator) {
    return BuildFireTable(pAllocator, kCombatTableName, kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
