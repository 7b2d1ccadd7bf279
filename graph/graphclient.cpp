// The graph client's targets, route choice and placement.
#include "graph/graphclient.h"

#include <cmath>

#include "common/assert.h"
#include "framework/core/entity/entity.h"
#include "rt_math/umatflt.h"
#include "vandre/plugin/random/qprandom.h"

namespace {

// Decides which node a client goes to next and puts it on its first segment. A next node comes
// either from stepping along a held path or from scoring the connections of the current node
// against the target; placement uses that pick to set up the segment's start, length and angles.
// The motion code then advances along the segment and asks for further nodes as it goes, so both
// sides share the node handles, the distance, the turn state and the path index. A target has to
// be set before a snapped placement if the first pick is to follow it.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// The inverse given for a turn over no distance.
constexpr float kNoTurnDistanceInverse = 0.0025406505f;

// The factor is 2 to the power of -31, so a 31-bit random number lands between 0 and 1: 1073741824
// gives 0.5.
float Random01() { return static_cast<float>(QpRandom()) * (1.0f / 2147483648.0f); }

// At most one full turn is added or taken off, which is enough for the difference of two angles
// that both lie within -pi to pi. For example 3 - (-3) = 6 becomes about -0.283, the short way
// round.
float Wrap(float angle) {
    if (angle > kPi) return angle - kTwoPi;
    if (angle < -kPi) return angle + kTwoPi;
    return angle;
}

// Yaw is 0 along +z and grows towards +x: (1, 0, 0) gives pi / 2.
float Yaw(const QvV3d& d) { return std::atan2(d.x, d.z); }
// Climbing gives a negative pitch: (0, 1, 1) gives about -0.785.
float Pitch(const QvV3d& d) { return -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)); }

bool PositionOf(const GraphNodeHandle& handle, QvV3d* pOut) { return handle.GetPosition(pOut); }

}  // namespace

GraphClient::~GraphClient() {
    // The empty new handles say that no segment follows. The members are still alive during the
    // call, so the callback can read the client.
    if (m_callback != nullptr) m_callback(this, m_previous, m_next, GraphNodeHandle(), GraphNodeHandle());
}

void GraphClient::SetTargetPosition(const QvV3d& point) {
    m_targetPosition = point;
    m_targetW = 1.0f;
    m_targetType = TARGET_POSITION;
}

// A null entity, or one that goes away later, leaves the type as it is; ScoreTowardsTarget then
// scores at random, as it does without a target.
void GraphClient::SetTargetEntity(Entity* pEntity) {
    m_targetEntity = pEntity;
    m_targetType = TARGET_ENTITY;
}

void GraphClient::ClearTarget() {
    m_targetEntity = nullptr;
    m_targetW = 0.0f;
    m_targetType = TARGET_NONE;
}

Entity* GraphClient::GetTargetEntity() const { return m_targetEntity.Get(); }

// A null pOut is allowed and makes this a test of whether the entity still exists.
bool GraphClient::GetTargetEntityPosition(QvV3d* pOut) const {
    Entity* entity = m_targetEntity.Get();
    if (entity == nullptr) return false;
    if (pOut != nullptr) *pOut = entity->GetPosition();
    return true;
}

void GraphClient::SetPath(NavPath* pPath, uint32_t startIndex) {
    // The old path is dropped first, so that each early return below leaves the client without a
    // path and walking by score.
    m_path = nullptr;
    if (pPath == nullptr) return;
    const uint32_t pathSize = pPath->GetNodeCount();
    ZU_ASSERT(pathSize > 1);
    // A path of one node leads nowhere: none is held.
    if (pathSize <= 1) return;
    NavGraph* pGraph = nullptr;
    const GraphNode* pGraphNode = nullptr;
    const bool loaded = pPath->GetNodeHandle(pathSize - 1).Dereference(&pGraph, &pGraphNode);
    ZU_ASSERT_MSG(loaded, "pPath->GetNodeHandle( pathSize - 1 ).Dereference( pGraph, pGraphNode )");
    if (!loaded) return;
    m_path = pPath;
    m_pathEnd = pGraph->GetNodePosition(pGraphNode);
    // The index names the node already reached: ChooseNext steps it before reading, so the first
    // node it gives is startIndex + 1.
    m_pathIndex = startIndex;
}

// Scores the cosine of the angle between the way to the target and the way to the candidate, both
// seen from `from`. How far away the candidate lies plays no part.
int32_t GraphClient::ScoreTowardsTarget(GraphClient* pClient, const GraphNodeHandle& from,
                                        const GraphNodeHandle& candidate) {
    QvV3d target{0, 0, 0};
    switch (pClient->m_targetType) {
        // With nothing to head for, random scores make ChooseNext wander.
        case TARGET_NONE: return FloatToInt(Random01() * 127.0f);
        case TARGET_POSITION: target = pClient->m_targetPosition; break;
        case TARGET_ENTITY:
            if (!pClient->GetTargetEntityPosition(&target)) return FloatToInt(Random01() * 127.0f);
            break;
        default:
            ZU_ASSERT_MSG(false, "Illegal graph client target type (%d).\n", static_cast<int>(pClient->m_targetType));
            // No score is defined: 0 ranks the node lowest of the legal ones.
            return 0;
    }
    QvV3d fromAt{0, 0, 0}, candidateAt{0, 0, 0};
    PositionOf(from, &fromAt);
    PositionOf(candidate, &candidateAt);
    const QvV3d a = QvV3dDifference(target, fromAt);
    const QvV3d b = QvV3dDifference(candidateAt, fromAt);
    const float la = QvV3dLengthOf(a), lb = QvV3dLengthOf(b);
    // A direction of no length points nowhere: the score is the middle one, not NaN.
    float s = la > 0.0f && lb > 0.0f ? QvV3dDot(a, b) / (la * lb) : 0.0f;
    // Fleeing mirrors the score around the middle: a candidate straight towards the target drops
    // from 126 to 0.
    if (pClient->m_flags & FLAG_FLEE) s = -s;
    const float r = pClient->m_randomness;
    // A randomness below 0.5 shrinks the cosine but keeps its sign; from 0.5 up the factor lies
    // between -0.5 and 0.5, so a good candidate can also turn into a poor one. Neither widens the
    // range of s.
    if (r > 0.0f && Random01() < r) s *= r < 0.5f ? Random01() : 0.5f - Random01();
    // Maps -1..1 onto 0..126: straight ahead gives 126, a right angle 63 and straight away 0.
    return FloatToInt(63.0f * s + 63.0f);
}

// After walking A, B, C, the choice made at C refuses B with -2 and A with -1, so a small triangle
// is not circled. ChooseNext skips a candidate on either value.
int32_t GraphClient::TurningBack(const GraphNodeHandle& candidate) const {
    if (m_flags & FLAG_TURN_BACK) return 0;
    if (candidate == m_previous) return -2;
    if (candidate == m_beforePrevious) return -1;
    return 0;
}

// With a path held, a call uses up one of its nodes, so call it once for each step of the route.
// Without one, the connections of `from` are scored and the client's index stays untouched.
bool GraphClient::ChooseNext(const GraphNodeHandle& from, GraphNodeHandle* pOut) {
    NavGraph* graph = nullptr;
    const GraphNode* node = nullptr;
    if (!from.Dereference(&graph, &node) || node == nullptr) return false;
    if (NavPath* path = m_path.Get()) {
        // On a path of three nodes with index 0, the calls give node 1, then node 2, then false
        // with the index left at 2.
        if (m_pathIndex + 1 >= path->GetNodeCount()) return false;
        ++m_pathIndex;
        *pOut = path->GetNodeHandle(m_pathIndex);
        return pOut->IsValid();
    }
    int32_t best = -127;
    const GraphConnection* chosen = nullptr;
    const uint32_t count = graph->GetNodeConnectionCount(node);
    for (uint32_t i = 0; i < count; ++i) {
        const GraphConnection* connection = graph->GetNodeConnection(node, i);
        const GraphNodeHandle candidate(graph, graph->GetConnectionNode(connection));
        if (TurningBack(candidate) != 0) continue;
        const int32_t score = m_score(this, from, candidate);
        // Equal scores are settled by a coin flip, so that clients at the same junction can spread
        // out.
        if (score > best || (score == best && (QpRandom() & 1u) != 0)) {
            best = score;
            chosen = connection;
        }
    }
    // A negative best score counts as no choice, so a score function can forbid a node by scoring
    // it below 0.
    if (best < 0 || chosen == nullptr) return false;
    *pOut = GraphNodeHandle(graph, graph->GetConnectionNode(chosen));
    return true;
}

void GraphClient::SetPositionToNode(const GraphNodeHandle& start, QvV3d* pStartPos, QvV3d* pFacing, bool snap) {
    Place(start, pStartPos, pFacing, snap, false);
}

void GraphClient::Place(const GraphNodeHandle& start, QvV3d* pStartPos, QvV3d* pFacing, bool snap, bool keepPath) {
    if (!keepPath) m_path = nullptr;
    // Copied before the handles are overwritten, because the callback at the end reports the
    // segment that was left.
    const GraphNodeHandle oldPrevious = m_previous;
    const GraphNodeHandle oldNext = m_next;
    ZU_ASSERT(pStartPos);
    QvV3d startAt = pStartPos != nullptr ? *pStartPos : m_position;
    NavGraph* graph = nullptr;
    const GraphNode* pStartNode = nullptr;
    start.Dereference(&graph, &pStartNode);
    ZU_ASSERT_MSG(pStartNode,
                  "GraphClient::SetPositionToNode: Cannot find starting point (%0.3f,%0.3f,%0.3f is not near a "
                  "graph node).\n",
                  startAt.x, startAt.y, startAt.z);
    if (snap && pStartNode != nullptr) {
        // Both earlier nodes become the start, so TurningBack keeps ChooseNext from picking the
        // start itself.
        m_beforePrevious = start;
        m_previous = start;
        m_segmentStart = graph->GetNodePosition(pStartNode);
        if (pStartPos != nullptr) *pStartPos = m_segmentStart;
        if (!ChooseNext(start, &m_next)) m_next.Reset();
    } else {
        m_beforePrevious.Reset();
        m_previous.Reset();
        // Without a start node there is nowhere to walk to.
        if (pStartNode != nullptr)
            m_next = start;
        else
            m_next.Reset();
        m_segmentStart = startAt;
    }
    m_position = m_segmentStart;
    m_turnState = 0;
    m_distance = 0.0f;
    m_bankAmplitude = 0.0f;
    m_bank = 0.0f;
    QvV3d nextAt{0, 0, 0};
    if (!PositionOf(m_next, &nextAt)) {
        if (pStartNode != nullptr) ZU_ASSERT_MSG(false, "There is no legal node to move to from the starting node.\n");
        // Without a next node there is no direction to derive, so the client is stopped and its
        // angles are zeroed.
        m_flags |= FLAG_STOPPED;
        m_startYaw = m_currentYaw = m_targetYaw = 0.0f;
        m_startPitch = m_currentPitch = m_targetPitch = 0.0f;
    } else {
        const QvV3d d = QvV3dDifference(nextAt, m_position);
        m_segmentLength = QvV3dLengthOf(d);
        m_targetYaw = Yaw(d);
        m_targetPitch = Pitch(d);
        if (pFacing == nullptr || snap) {
            m_startYaw = m_currentYaw = m_targetYaw;
            m_startPitch = m_currentPitch = m_targetPitch;
            if (pFacing != nullptr) *pFacing = d;
        } else {
            m_currentYaw = Yaw(*pFacing);
            // The turn begins at its midpoint, as if a node had just been passed, so the start yaw
            // is mirrored behind the current one. Facing 0 with a target of 1 gives a start of -1;
            // TurnBlend then runs from 0 at the start to 1 at the turn distance.
            m_startYaw = Wrap(m_currentYaw - Wrap(m_targetYaw - m_currentYaw));
            m_currentPitch = Pitch(*pFacing);
            m_startPitch = Wrap(m_currentPitch - Wrap(m_targetPitch - m_currentPitch));
            m_turnDistance = m_segmentLength * 0.5f;
            m_turnDistanceInverse = m_turnDistance != 0.0f ? 1.0f / m_turnDistance : kNoTurnDistanceInverse;
            m_turnCorrection = QvV3d{0, 0, 0};
            m_turnState = 2;
        }
    }
    // The old look-ahead belongs to the segment that was left; clearing it makes the motion code
    // choose a new one.
    m_afterNext.Reset();
    if (m_callback != nullptr) m_callback(this, oldPrevious, oldNext, m_previous, m_next);
}

void GraphClient::SetPositionToNode(NavPath* pPath, uint32_t startIndex, QvV3d* pStartPos, QvV3d* pFacing,
                                    bool snap) {
    SetPath(pPath, startIndex);
    NavPath* held = m_path.Get();
    // If SetPath held nothing, the empty handle makes Place stop the client.
    const GraphNodeHandle start = held != nullptr ? held->GetNodeHandle(startIndex) : GraphNodeHandle();
    // The path just held is the route placed on: a snapped start takes its next node.
    Place(start, pStartPos, pFacing, snap, true);
}

void GraphClient::RestartSegment() {
    if (!m_previous.IsValid()) return;
    const GraphNodeHandle previous = m_previous;
    QvV3d at = m_position;
    SetPositionToNode(GraphNodeHandle(m_next), &at, nullptr, false);
    // Place cleared the previous node on its unsnapped way. Without it back, the next choice could
    // lead straight back to where the client came from.
    m_previous = previous;
}
