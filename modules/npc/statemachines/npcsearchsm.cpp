// The search machines: the walk to the place, the random walk around it,
// the search on the spot, and their tables.
#include "modules/npc/statemachines/npcsearchsm.h"

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "graph/graphclient.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/disturbance.h"
#include "modules/npc/statemachines/npcgunhandlingsm.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {

// HandleMessage claims this block by a range test from kMsg_FindSearchNode to kMsg_DoneNoEnemy and
// sends every other id to CombatNPCSM. A new id must stay inside that range, or the test must grow
// with it.
enum : uint32_t {
    kMsg_FindSearchNode = 11,
    kMsg_Idle = 12,
    kMsg_IdleUpdate = 13,
    kMsg_FollowMoveAnim = 14,
    kMsg_StartRandomWalk = 15,
    kMsg_SearchWalk = 16,
    kMsg_WalkStep = 17,
    kMsg_AllClear = 18,
    kMsg_ReactToShot = 19,
    kMsg_Done = 20,
    kMsg_DoneNoEnemy = 21,
};

// EvaluateTransition uses the same kind of range test here, 9 to 21. Several ids share one test
// but stay separate, so that each state's transition has its own id.
enum : uint32_t {
    kCond_IdleDone = 9,
    kCond_MustDrawGun = 10,
    kCond_Armed = 11,
    kCond_NoSearchNode = 12,
    kCond_DrawDone = 13,
    kCond_DrawDoneCombat = 14,
    kCond_WalkDone = 15,
    kCond_Always = 16,
    kCond_WalkedEnough = 17,
    kCond_RandomCombat = 18,
    kCond_GiveUp = 19,
    kCond_WalkCombat = 20,
    kCond_IdleCombat = 21,
};

// These numbers overlap SearchSM's, so 12 is kMsg_Idle there and a turn here. An id has meaning
// only together with the machine whose table sends it.
enum : uint32_t {
    kStationaryMsg_Idle = 11,
    kStationaryMsg_Turn = 12,
    kStationaryMsg_Done = 13,
    kStationaryMsg_DoneNoEnemy = 14,
};

// Numbered from 9 like SearchSM's conditions, but read only by
// StationarySearchSM::EvaluateTransition.
enum : uint32_t {
    kStationaryCond_Combat = 9,
    kStationaryCond_GiveUp = 10,
};

// The weights of a random walk's next node.
constexpr int32_t kWeightBack = 0;
constexpr int32_t kWeightNeitherAway = 15;
constexpr int32_t kWeightOneAway = 31;
constexpr int32_t kWeightBothAway = 127;

// Milliseconds to seconds, so 40500 becomes 40.5. The start times come from GetGameTimeMs() and
// are later compared with the gameTimeMs handed to the conditions, so both must run on the same
// clock.
float GameSeconds(uint32_t gameTimeMs) { return static_cast<float>(gameTimeMs) * 0.001f; }

// Squared distance is enough because the callers only compare two distances with each other, and
// squaring keeps their order.
float DistSq(const QvV3d& a, const QvV3d& b) {
    const QvV3d d = QvV3dDifference(a, b);
    return QvV3dDot(d, d);
}

bool InCombat(const CombatKnowledge* pKnowledge) {
    return pKnowledge->GetAlertState() == CombatKnowledge::ALERT_COMBAT;
}

// A search that is not at alert 3 gives up this long after it began.
bool SearchGaveUp(const CombatKnowledge* pKnowledge, float startTime, uint32_t gameTimeMs) {
    // The clock runs on while the alert state is searching; that state only holds the result back.
    // A search begun at 12 s and still searching at 60 s therefore gives up at the first test
    // after the state changes. Exactly 40 s is not yet enough.
    return pKnowledge->GetAlertState() != CombatKnowledge::ALERT_SEARCHING &&
           GameSeconds(gameTimeMs) - startTime > SearchSM::kGiveUpSeconds;
}

// The exit without an enemy: back to calm, and the machine goes.
void EndNoEnemy(StateMachine* pMachine, CombatKnowledge* pKnowledge) {
    // The calm state is set while the machine is still in the tree, and the machine is not touched
    // again after RemoveFromTree.
    pKnowledge->SetAlertState(CombatKnowledge::ALERT_CALM);
    pMachine->RemoveFromTree();
}

}  // namespace

// --- SearchSM ---------------------------------------------------------------

SearchSM::SearchSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams), m_startTime(GameSeconds(GetGameTimeMs())) {
    // The place where the search began, not where the random walk begins. WeighSearchNode measures
    // "away from the start" against it.
    if (m_pNPC != nullptr) m_startPosition = m_pNPC->GetPosition();
}

// Undoes StartRandomWalk whichever way the machine goes. The owner must be cleared because the
// client holds a plain pointer to this machine, which WeighSearchNode would otherwise follow after
// its end. The alert state is lowered only outside combat, so a search that ended because combat
// began leaves that state standing.
SearchSM::~SearchSM() {
    if (m_pNPC == nullptr) return;
    GraphClient& client = m_pNPC->GetGraphClient();
    client.SetOwner(nullptr);
    client.SetScoreFunction(&GraphClient::ScoreTowardsTarget);
    client.GetFlags() &= ~GraphClient::FLAG_TURN_BACK;
    m_pKnowledge->ReleaseDisturbance();
    if (!InCombat(m_pKnowledge)) m_pKnowledge->SetAlertState(CombatKnowledge::ALERT_CALM);
}

bool SearchSM::GaveUp(uint32_t gameTimeMs) const { return SearchGaveUp(m_pKnowledge, m_startTime, gameTimeMs); }

// Runs once, between the walk to the place and the random walk. With no disturbance it returns
// before taking the client, and the owner test in kMsg_WalkStep then keeps the NPC from following
// it.
void SearchSM::StartRandomWalk() {
    Disturbance* pDisturbance = m_pKnowledge->GetDisturbance();
    ZU_CHECK_MSG(pDisturbance, , "pDisturbance");
    pDisturbance->GetNextSearchNode(m_searchNode, m_pNPC);
    GraphClient& client = m_pNPC->GetGraphClient();
    // Owner and score function belong together: the function is static and finds its way back to
    // this machine through the client's owner.
    client.SetOwner(this);
    client.SetScoreFunction(&WeighSearchNode);
    client.GetFlags() |= GraphClient::FLAG_TURN_BACK;
    QvV3d at = m_pNPC->GetPosition();
    QvV3d facing = m_pNPC->GetAt();
    // The client starts on the search node itself but is given the NPC's own position and facing,
    // both copied into locals because the call takes their addresses.
    client.SetPositionToNode(m_searchNode, &at, &facing, false);
}

// Distances are compared between the candidate and the NPC's present position, not the client's.
// With the search's start at 0, the NPC 3 m out and a candidate 5 m out, 25 > 9 counts as away
// from the start. If that candidate is also nearer the disturbance's node, the weight is 31.
int32_t SearchSM::WeighSearchNode(GraphClient* pClient, const GraphNodeHandle&, const GraphNodeHandle& candidate) {
    auto* pSearchSM = pClient != nullptr ? static_cast<SearchSM*>(pClient->GetOwner()) : nullptr;
    ZU_CHECK_MSG(pSearchSM && pSearchSM->m_pNPC, kWeightBack, "pSearchSM");
    // Tested before any distance, so the node just left weighs 0 even when it leads away from both
    // places.
    if (candidate == pClient->GetPreviousNode()) return kWeightBack;
    QvV3d c;
    if (!candidate.GetPosition(&c)) return kWeightBack;
    const QvV3d n = pSearchSM->m_pNPC->GetPosition();
    const QvV3d& o = pSearchSM->m_startPosition;
    // Without the disturbance's node nothing leads away from it.
    bool awayFromDisturbance = false;
    QvV3d s;
    // The nearest node is asked for anew on each call, since the disturbance may go while the walk
    // lasts. Without it the best weight left is 31.
    if (Disturbance* pDisturbance = pSearchSM->m_pKnowledge->GetDisturbance();
        pDisturbance != nullptr && pDisturbance->GetNearestNode(pSearchSM->m_pNPC).GetPosition(&s))
        awayFromDisturbance = DistSq(c, s) > DistSq(n, s);
    const bool awayFromStart = DistSq(o, c) > DistSq(o, n);
    if (awayFromDisturbance && awayFromStart) return kWeightBothAway;
    return awayFromDisturbance || awayFromStart ? kWeightOneAway : kWeightNeitherAway;
}

// The hook where a new child gets its task: the holstered gun for the draw, the search node for
// the walk. The class id is compared before each cast, as the casts themselves check nothing.
void SearchSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr) return;
    if (pChild->GetClassID() == DrawGunSM::kClassID) {
        static_cast<DrawGunSM*>(pChild)->SetTargetGun(m_pNPC->FindGunInInventory());
        return;
    }
    if (pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
    // Uses the node that kMsg_FindSearchNode stored in the init state, so that state has to come
    // before searchPos.
    SendPathToNode(static_cast<FollowPathStateMachine*>(pChild), m_searchNode, "m_searchNode", GetMoveAnim());
}

bool SearchSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                             const MessageData* pMsgData) {
    if (messageID < kMsg_FindSearchNode || messageID > kMsg_DoneNoEnemy)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // Without an NPC the machine's own messages are swallowed as handled, so the cases below may
    // use m_pNPC freely.
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kMsg_FindSearchNode:
            // Reset first, so that a missing disturbance leaves an invalid node.
            // kCond_NoSearchNode looks for exactly that and ends the search.
            m_searchNode.Reset();
            if (Disturbance* pDisturbance = m_pKnowledge->GetDisturbance())
                m_searchNode = pDisturbance->GetNearestNode(m_pNPC);
            break;
        case kMsg_Idle: PlayAnim(GetIdleAnim(), true, true, false, 1.0f); break;
        case kMsg_IdleUpdate:
        case kMsg_FollowMoveAnim:
            // Both messages refresh the path child's animation, but only the idle's update applies
            // root motion here.
            if (messageID == kMsg_IdleUpdate) m_pNPC->ApplyRootMotion();
            // The run or walk choice follows the distance to the disturbance.
            if (StateMachine* pChild = GetFirstChild(); pChild != nullptr &&
                                                        pChild->GetClassID() == FollowPathStateMachine::kClassID)
                static_cast<FollowPathStateMachine*>(pChild)->SetMoveAnim(GetMoveAnim());
            break;
        case kMsg_StartRandomWalk: StartRandomWalk(); break;
        case kMsg_SearchWalk: PlayAnim(GetSearchWalkAnim(), true, false, false, 1.0f); break;
        case kMsg_WalkStep: {
            // A walk that could not start (its disturbance went) has no
            // client of its own to follow.
            GraphClient& client = m_pNPC->GetGraphClient();
            if (client.GetOwner() == this) {
                // Read before StepGraphClient moves the client, so the NPC turns toward the point
                // where the client stood at the start of this update. The turn is scaled by delta
                // to keep its rate independent of the frame time.
                const QvV3d point = client.GetPosition();
                StepGraphClient(delta);
                m_pNPC->TurnTowardsPoint(point, m_pNPC->GetTurnRate() * delta);
            }
            m_pNPC->ApplyRootMotion();
            break;
        }
        case kMsg_AllClear: PlayAnim(GetAllClearAnim(), true, true, false, 1.0f); break;
        case kMsg_ReactToShot: break;
        case kMsg_Done: RemoveFromTree(); break;
        case kMsg_DoneNoEnemy: EndNoEnemy(this, m_pKnowledge); break;
        default: break;
    }
    return true;
}

bool SearchSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                  const TransitionData* pTransData) {
    if (conditionID < kCond_IdleDone || conditionID > kCond_IdleCombat)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    // Answered ahead of the NPC test, so searchRandomInit can be left even without an NPC.
    if (conditionID == kCond_Always) return true;
    if (m_pNPC == nullptr) return false;
    switch (conditionID) {
        case kCond_IdleDone: return IsAnimDone();
        case kCond_MustDrawGun:
        case kCond_Armed: {
            // The two conditions are exact opposites, so init has a way out for any NPC. One with
            // neither an active gun nor one in its inventory counts as armed and searches without
            // drawing.
            const bool mustDraw = m_pNPC->GetActiveGun() == nullptr && m_pNPC->FindGunInInventory() != nullptr;
            return mustDraw == (conditionID == kCond_MustDrawGun);
        }
        case kCond_NoSearchNode: return !m_searchNode.IsValid();
        case kCond_DrawDone:
        // Tells only that the child is gone, not whether it succeeded. The search goes on either
        // way.
        case kCond_WalkDone: return !HasChild();
        case kCond_DrawDoneCombat: return !HasChild() && InCombat(m_pKnowledge);
        // Counts time in the present state, so each return from searchIdle gives a fresh 6 s,
        // while the 40 s of kCond_GiveUp run from the machine's construction.
        case kCond_WalkedEnough: return GetTimeInState() > kWalkSeconds;
        case kCond_RandomCombat:
        case kCond_WalkCombat:
        case kCond_IdleCombat: return InCombat(m_pKnowledge);
        case kCond_GiveUp: return GaveUp(gameTimeMs);
        default: return false;
    }
}

// Main path: init, drawGun if needed, searchPos, searchRandomInit, then searchRandom and
// searchIdle in turn. Transitions name their target by string, so each name must match an AddState
// above it.
bool SearchSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pDraw = b.AddState("drawGun");
    StateBuilder* pWalk = b.AddState("searchPos");
    StateBuilder* pRandomInit = b.AddState("searchRandomInit");
    StateBuilder* pRandom = b.AddState("searchRandom");
    StateBuilder* pIdle = b.AddState("searchIdle");
    StateBuilder* pAllClear = b.AddState("signalAllClear");
    StateBuilder* pShot = b.AddState("reactToShot");
    StateBuilder* pDone = b.AddState("done");
    StateBuilder* pNoEnemy = b.AddState("doneNoEnemySighted");
    for (StateBuilder* p : {pInit, pDraw, pWalk, pRandomInit, pRandom, pIdle, pAllClear, pShot, pDone, pNoEnemy})
        if (p == nullptr) return false;
    pInit->AddEnterMessage(kMsg_FindSearchNode);
    // Listed first because one of the two gun conditions below also holds when there is no search
    // node. The table relies on earlier transitions being tested first.
    pInit->AddTransition("doneNoEnemySighted", kCond_NoSearchNode);
    pInit->AddTransition("drawGun", kCond_MustDrawGun);
    pInit->AddTransition("searchPos", kCond_Armed);
    pDraw->AddChildStateMachine("DrawGunST", false);
    // Must precede kCond_DrawDone, which is also true in combat and would send the NPC on to the
    // search.
    pDraw->AddTransition("done", kCond_DrawDoneCombat);
    pDraw->AddTransition("searchPos", kCond_DrawDone);
    pWalk->AddUpdateMessage(kMsg_FollowMoveAnim);
    pWalk->AddChildStateMachine(FollowPathStateMachine::kTableName, true);
    pWalk->AddTransition("done", kCond_WalkCombat);
    pWalk->AddTransition("searchRandomInit", kCond_WalkDone);
    pRandomInit->AddEnterMessage(kMsg_StartRandomWalk);
    pRandomInit->AddTransition("searchRandom", kCond_Always);
    pRandom->AddEnterMessage(kMsg_SearchWalk);
    pRandom->AddUpdateMessage(kMsg_WalkStep);
    pRandom->AddTransition("searchIdle", kCond_WalkedEnough);
    pRandom->AddTransition("done", kCond_RandomCombat);
    // The only state of this table that tests for giving up. If drawing and walking took 45 s, the
    // search ends here soon after arriving. Combat has to be listed before it: after 40 s both
    // hold, and this exit would set the alert state to calm.
    pRandom->AddTransition("doneNoEnemySighted", kCond_GiveUp);
    pIdle->AddEnterMessage(kMsg_Idle);
    pIdle->AddUpdateMessage(kMsg_IdleUpdate);
    // Goes back to searchRandom, not searchRandomInit, so the graph client keeps its owner and its
    // place on the graph across an idle.
    pIdle->AddTransition("searchRandom", kCond_IdleDone);
    pIdle->AddTransition("done", kCond_IdleCombat);
    pAllClear->AddEnterMessage(kMsg_AllClear);
    pShot->AddEnterMessage(kMsg_ReactToShot);
    pDone->AddEnterMessage(kMsg_Done);
    pNoEnemy->AddEnterMessage(kMsg_DoneNoEnemy);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// --- StationarySearchSM -----------------------------------------------------

StationarySearchSM::StationarySearchSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams), m_startTime(GameSeconds(GetGameTimeMs())) {}

bool StationarySearchSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                       const MessageData* pMsgData) {
    if (messageID < kStationaryMsg_Idle || messageID > kStationaryMsg_DoneNoEnemy)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kStationaryMsg_Idle: PlayAnim(GetIdleAnim(), true, true, false, 1.0f); break;
        case kStationaryMsg_Turn:
            // The position is read at each update, so the turn follows a disturbance that is
            // replaced or moved. Without one the NPC just keeps its idle animation and root
            // motion.
            if (const Disturbance* pDisturbance = m_pKnowledge->GetDisturbance())
                m_pNPC->TurnTowardsPoint(pDisturbance->GetPosition(), m_pNPC->GetTurnRate() * delta);
            m_pNPC->ApplyRootMotion();
            break;
        case kStationaryMsg_Done: RemoveFromTree(); break;
        case kStationaryMsg_DoneNoEnemy: EndNoEnemy(this, m_pKnowledge); break;
        default: break;
    }
    return true;
}

bool StationarySearchSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                            const TransitionData* pTransData) {
    if (conditionID < kStationaryCond_Combat || conditionID > kStationaryCond_GiveUp)
        return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    if (m_pNPC == nullptr) return false;
    // The range test above leaves two ids, so anything that is not combat is the give-up test. It
    // shares SearchGaveUp with SearchSM and so follows the same 40 s rule.
    return conditionID == kStationaryCond_Combat ? InCombat(m_pKnowledge)
                                                 : SearchGaveUp(m_pKnowledge, m_startTime, gameTimeMs);
}

bool StationarySearchSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pSearch = b.AddState("search");
    StateBuilder* pDone = b.AddState("done");
    StateBuilder* pNoEnemy = b.AddState("doneNoEnemySighted");
    for (StateBuilder* p : {pSearch, pDone, pNoEnemy})
        if (p == nullptr) return false;
    pSearch->AddEnterMessage(kStationaryMsg_Idle);
    pSearch->AddUpdateMessage(kStationaryMsg_Turn);
    // Combat comes first for the same reason as in SearchSM: past 40 s both conditions are true,
    // and the second exit would reset a combat alert to calm.
    pSearch->AddTransition("done", kStationaryCond_Combat);
    pSearch->AddTransition("doneNoEnemySighted", kStationaryCond_GiveUp);
    pDone->AddEnterMessage(kStationaryMsg_Done);
    pNoEnemy->AddEnterMessage(kStationaryMsg_DoneNoEnemy);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
