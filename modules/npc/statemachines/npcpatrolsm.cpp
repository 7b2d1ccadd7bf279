// The patrol machine: start node, the walk there and the walk along the graph.
#include "modules/npc/statemachines/npcpatrolsm.h"

#include "common/assert.h"
#include "graph/graphclient.h"
#include "graph/graphmanager.h"
#include "graph/graphvisitors.h"
#include "modules/npc/combatnpc.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {

namespace {

// Finds a start node on the NPC's patrol graph, walks the NPC there and then has it follow its
// graph client. Entering "idle" runs FindStartNode; the handle it stores lets kCond_CanPathToGraph
// pass, gives the path child its target in OnChildCreated and finally positions the client in
// PlaceOnGraph. The no-path interrupt leads back to "idle", where the search runs again.
// PlaceOnGraph changes the flags and score function of the NPC's own client, and the destructor
// resets them.
enum : uint32_t {
    kMsg_Idle = 11,
    kMsg_RootMotion = 12,
    kMsg_PathToGraph = 13,
    kMsg_InitPatrol = 14,
    kMsg_Walk = 15,
    kMsg_PatrolUpdate = 16,
    kMsg_Turn = 17,
    kMsg_TurnUpdate = 18,
};

enum : uint32_t {
    kCond_Always = 10,
    kCond_HolsterDone = 11,
    kCond_CanPathToGraph = 12,
    kCond_PathDone = 13,
    kCond_Placed = 14,
    kCond_NoPath = 15,
    kCond_TurnDone = 17,
};

// The cosine of 135 degrees: a point counts as behind when it lies within 45 degrees of straight
// back.
constexpr float kTurnBehindCos = -0.7071f;

// A zero vector stays zero.
QvV3d Normalised(const QvV3d& v) {
    // The length check avoids dividing by zero, as when the NPC stands exactly on the point it
    // measures to.
    const float length = QvV3dLengthOf(v);
    return length > 0.0f ? QvV3dScaled(v, 1.0f / length) : v;
}

}  // namespace

// The graph client belongs to the NPC, not to this machine, so patrol settings left on it would
// affect whatever uses the client next. The score function becomes ScoreTowardsTarget regardless
// of what was set before the patrol.
NPCPatrolSM::~NPCPatrolSM() {
    if (m_pNPC == nullptr) return;
    GraphClient& client = m_pNPC->GetGraphClient();
    client.GetFlags() &= ~GraphClient::FLAG_TURN_BACK;
    client.SetScoreFunction(&GraphClient::ScoreTowardsTarget);
}

NavGraph* NPCPatrolSM::FindPatrolGraph() const {
    GraphManager* pGraphs = GraphManager::GetSingletonPtr();
    NavGraph* pGraph = pGraphs != nullptr ? pGraphs->FindGraph(*m_pNPC->GetPatrolGraphId()) : nullptr;
    // A level naming a graph it does not load is told once; the NPC idles.
    if (pGraph == nullptr) m_pNPC->ReportMissingPatrolGraph();
    // A graph that was found but lacks FLAG_EXCLUDE also yields null, without the report above.
    return pGraph != nullptr && (pGraph->GetFlags() & NavGraph::FLAG_EXCLUDE) != 0 ? pGraph : nullptr;
}

void NPCPatrolSM::FindStartNode() {
    NavGraph* pGraph = FindPatrolGraph();
    // Leaves m_startNodeHandle as it was.
    if (pGraph == nullptr) return;
    const QvV3d at = m_pNPC->GetPosition();
    AheadNodeVisitor ahead(m_pNPC);
    pGraph->FindNearestNodeInGraph(at, ahead);
    m_startNodeHandle = ahead.m_node;
    // The first search can come back without a node; the second then uses NearestNodeVisitor on
    // the same graph from the same position.
    if (!m_startNodeHandle.IsValid()) {
        NearestNodeVisitor nearest;
        pGraph->FindNearestNodeInGraph(at, nearest);
        m_startNodeHandle = nearest.GetNode();
    }
    ZU_ASSERT_MSG(m_startNodeHandle.IsValid(), "m_startNodeHandle");
}

void NPCPatrolSM::PlaceOnGraph() {
    ZU_ASSERT_MSG(m_startNodeHandle.IsValid(), "m_startNodeHandle");
    // The assertion only reports; this return is what keeps an invalid handle away from the
    // client.
    if (!m_startNodeHandle.IsValid()) return;
    GraphClient& client = m_pNPC->GetGraphClient();
    QvV3d from = m_pNPC->GetPosition();
    client.SetPositionToNode(m_startNodeHandle, &from, nullptr, false);
    client.GetFlags() |= GraphClient::FLAG_TURN_BACK;
    client.SetScoreFunction(&WeighPatrolNode);
}

// With a previous node A and further neighbours B and C, A weighs 0 and B and C 127 each: the way
// back is set apart, and the onward nodes are not ranked among themselves. A null client gives 127
// for any candidate.
int32_t NPCPatrolSM::WeighPatrolNode(GraphClient* pClient, const GraphNodeHandle&, const GraphNodeHandle& candidate) {
    return pClient != nullptr && candidate == pClient->GetPreviousNode() ? 0 : 127;
}

const char* NPCPatrolSM::GetTurnAnim(const QvV3d& point) const {
    if (m_pNPC == nullptr) return nullptr;
    const QvV3d t = Normalised(QvV3dDifference(point, m_pNPC->GetPosition()));
    const float a = QvV3dDot(t, Normalised(m_pNPC->GetAt()));
    const float r = QvV3dDot(t, Normalised(m_pNPC->GetRight()));
    // Tested before the side, which no longer matters for a point this far round. A point straight
    // back gives -1 and passes; one directly to the side gives 0 and does not.
    if (a <= kTurnBehindCos) return "walk_patrol_turn180";
    return r < 0.0f ? "unarmed_s_patrol_turn90_right" : "unarmed_s_patrol_turn90_left";
}

void NPCPatrolSM::OnChildCreated(StateMachine* pChild) {
    if (m_pNPC == nullptr || pChild == nullptr || pChild->GetClassID() != FollowPathStateMachine::kClassID) return;
    auto* pPath = static_cast<FollowPathStateMachine*>(pChild);
    QvV3d target;
    // The target is set only if the handle still resolves to a position; animations and turn rate
    // are set in either case.
    if (m_startNodeHandle.GetPosition(&target)) pPath->SetTargetPosition(target);
    pPath->SetIdleAnim(GetIdleAnim());
    pPath->SetMoveAnim(kWalkAnim);
    pPath->SetTurnRate(m_pNPC->GetTurnRate());
}

bool NPCPatrolSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                const MessageData* pMsgData) {
    if (messageID < kMsg_Idle || messageID > kMsg_TurnUpdate)
        return CombatNPCSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    if (m_pNPC == nullptr) return true;
    switch (messageID) {
        case kMsg_Idle:
            // Repeated on every return to "idle", so a failed walk is followed by a new choice
            // from where the NPC now stands.
            FindStartNode();
            if (const char* pIdle = GetIdleAnim()) PlayAnim(pIdle, true, true, false, 1.0f);
            break;
        case kMsg_RootMotion: m_pNPC->ApplyRootMotion(); break;
        case kMsg_PathToGraph:
            // Counted from the start of the walk, not from its failure. Entering at 12000 ms
            // stores 12 plus kRetrySeconds, and "idle" cannot start another walk until the game
            // time has passed that value.
            m_retryTime = static_cast<float>(gameTimeMs) * 0.001f + kRetrySeconds;
            // Admits the no-path interrupt that kCond_NoPath later takes.
            AddInterruptMask(kInterruptNoPath);
            break;
        case kMsg_InitPatrol: PlaceOnGraph(); break;
        case kMsg_Walk: PlayAnim(kWalkAnim, true, false, true, 1.0f); break;
        case kMsg_PatrolUpdate:
            // The client's point is read before StepGraphClient can move it on, so this update
            // turns toward the point left by the previous step; root motion is applied between the
            // two.
            m_pNPC->TurnTowardsPoint(m_pNPC->GetGraphClient().GetPosition(), m_pNPC->GetTurnRate() * delta);
            m_pNPC->ApplyRootMotion();
            StepGraphClient(delta);
            break;
        case kMsg_Turn:
            if (const char* pTurn = GetTurnAnim(m_pNPC->GetGraphClient().GetPosition()))
                PlayAnim(pTurn, true, false, true, 1.0f);
            break;
        case kMsg_TurnUpdate:
            m_pNPC->ApplyRootMotion();
            StepGraphClient(delta);
            break;
        default: break;
    }
    return true;
}

bool NPCPatrolSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                     const TransitionData* pTransData) {
    switch (conditionID) {
        case kCond_Always:
        case kCond_Placed: return true;
        case kCond_HolsterDone:
        // True as soon as the child is gone, which by itself does not tell arrival from giving up;
        // kCond_NoPath makes that distinction.
        case kCond_PathDone: return !HasChild();
        case kCond_CanPathToGraph:
            // Uses the same conversion from milliseconds to seconds as kMsg_PathToGraph, so both
            // sides of the comparison share a unit. An invalid start node keeps the NPC idle
            // however long it waits.
            return m_startNodeHandle.IsValid() && static_cast<float>(gameTimeMs) * 0.001f > m_retryTime;
        // Reading the interrupt also clears it, so one failure causes one return to "idle".
        case kCond_NoPath: return TestAndClearFlags(kInterruptNoPath);
        case kCond_TurnDone: return IsAnimDone();
        default: return CombatNPCSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool NPCPatrolSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pInit = b.AddState("init");
    StateBuilder* pHolster = b.AddState("holster");
    StateBuilder* pIdle = b.AddState("idle");
    StateBuilder* pPath = b.AddState("pathToGraph");
    StateBuilder* pPlace = b.AddState("initPatrol");
    StateBuilder* pPatrol = b.AddState("patrolGraph");
    StateBuilder* pTurn = b.AddState("turn");
    for (StateBuilder* p : {pInit, pHolster, pIdle, pPath, pPlace, pPatrol, pTurn})
        if (p == nullptr) return false;
    pInit->AddTransition("idle", kCond_Always);
    pHolster->AddChildStateMachine("HolsterGunST", false);
    pHolster->AddTransition("idle", kCond_HolsterDone);
    pIdle->AddEnterMessage(kMsg_Idle);
    pIdle->AddUpdateMessage(kMsg_RootMotion);
    pIdle->AddTransition("pathToGraph", kCond_CanPathToGraph);
    pPath->AddEnterMessage(kMsg_PathToGraph);
    pPath->AddChildStateMachine(FollowPathStateMachine::kTableName, true);
    // Listed ahead of kCond_PathDone, because a follower that gave up may be gone as well and
    // would then look like an arrival.
    pPath->AddTransition("idle", kCond_NoPath);
    pPath->AddTransition("initPatrol", kCond_PathDone);
    pPlace->AddEnterMessage(kMsg_InitPatrol);
    // kCond_Placed always holds, so "initPatrol" exists only for its enter message, which must
    // position the client before "patrolGraph" starts stepping it.
    pPlace->AddTransition("patrolGraph", kCond_Placed);
    pPatrol->AddEnterMessage(kMsg_Walk);
    pPatrol->AddUpdateMessage(kMsg_PatrolUpdate);
    pTurn->AddEnterMessage(kMsg_Turn);
    pTurn->AddUpdateMessage(kMsg_TurnUpdate);
    pTurn->AddTransition("patrolGraph", kCond_TurnDone);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
