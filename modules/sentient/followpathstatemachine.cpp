// The follow-path machine: its table, the route search, the graph client's
// placement and pacing, moving and strafing, and the strafe rule.
#include "modules/sentient/followpathstatemachine.h"

#include <cfloat>
#include <cmath>

#include "common/assert.h"
#include "common/hash.h"
#include "graph/graphclient.h"
#include "graph/graphvisitors.h"
#include "graph/navpath.h"
#include "graph/pathsearcher.h"
#include "modules/sentient/sentient.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

namespace {

// Walks a character to a target position or a goal node. Without given nodes, a clear sweep to the
// target sends it straight there; otherwise a route is searched and a graph client is sent along
// it as a moving lead point, which the character turns or strafes after. The search and the path
// are held in turn by the machine and handed back to the path searcher. Messages do the work of a
// state, and conditions read what that work left behind, such as the path, the node index and the
// route status.
constexpr float kPi = 3.1415927f;
// The cosines of 22.5 and 67.5 degrees: the strafe rule's sector edges.
constexpr float kCos22_5 = 0.92388f;
constexpr float kCos67_5 = 0.382683f;
constexpr float kUpTolerance = 0.001f;
// Every animation the machine plays gives its root motion, which is how the
// character moves (and an idle one stops it).
constexpr bool kTakeRoot = true;

// Rows: unarmed, pistol, rifle; columns: the direction codes.
constexpr uint32_t kStrafeSets = 3;
constexpr uint32_t kStrafeDirections = 8;
// Column order must match the codes GetStrafeDirection returns: 0 ahead, 1 behind, 2 left, 3
// right, 4 and 5 the forward diagonals left and right, 6 and 7 the backward ones.
const char* const kStrafeAnims[kStrafeSets][kStrafeDirections] = {
    {"strafe_forward_walk", "strafe_back_walk", "strafe_forward_walk_left", "strafe_forward_walk_right",
     "strafe_forward_walk_left_45", "strafe_forward_walk_right_45", "strafe_backward_walk_left_45",
     "strafe_backward_walk_right_45"},
    {"pistol_s_aim_run", "pistol_s_aim_run_backward", "pistol_s_aim_run_forward_left",
     "pistol_s_aim_run_forward_right", "pistol_s_aim_run_forward_left_45", "pistol_s_aim_run_forward_right_45",
     "pistol_s_aim_run_backward_left_45", "pistol_s_aim_run_backward_right_45"},
    {"rifle_s_aim_run", "rifle_s_aim_run_backward", "rifle_s_aim_run_forward_left", "rifle_s_aim_run_forward_right",
     "rifle_s_aim_run_forward_left_45", "rifle_s_aim_run_forward_right_45", "rifle_s_aim_run_backward_left_45",
     "rifle_s_aim_run_backward_right_45"},
};

uint32_t AnimHash(const char* name) { return name != nullptr ? CommonHash(name) : FollowPathStateMachine::kNoAnim; }

// A zero vector comes back unchanged instead of being divided by zero, so a result is either of
// unit length or zero.
QvV3d Normalised(const QvV3d& v) {
    const float length = QvV3dLengthOf(v);
    return length > 0.0f ? QvV3dScaled(v, 1.0f / length) : v;
}

// v without its component along the unit vector u.
QvV3d PerpendicularPart(const QvV3d& v, const QvV3d& u) { return QvV3dDifference(v, QvV3dScaled(u, QvV3dDot(v, u))); }

// The point of segment a-b nearest to p (a for a segment of no length).
QvV3d ClosestOnSegment(const QvV3d& p, const QvV3d& a, const QvV3d& b) {
    const QvV3d ab = QvV3dDifference(b, a);
    const float lengthSq = QvV3dDot(ab, ab);
    if (!(lengthSq > 0.0f)) return a;
    float t = QvV3dDot(QvV3dDifference(p, a), ab) / lengthSq;
    // Clamping keeps the point on the segment: with a at 0, b at 4 and p at 5 on one axis, t is
    // 20/16 = 1.25 and becomes 1, giving b.
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return QvV3dSum(a, QvV3dScaled(ab, t));
}

float DistanceSq(const QvV3d& a, const QvV3d& b) {
    const QvV3d d = QvV3dDifference(a, b);
    return QvV3dDot(d, d);
}

// A route of one node has no next node: the client stops at it.
int32_t StopAtNode(GraphClient*, const GraphNodeHandle&, const GraphNodeHandle&) { return -1; }

}  // namespace

// --- The strafe rule ---------------------------------------------------------

uint32_t GetStrafeDirection(Entity* pCharacter, Entity* pTarget, const QvV3d& destination, float* pAngle) {
    ZU_ASSERT_MSG(pCharacter, "pEntity");
    if (pCharacter == nullptr || pTarget == nullptr) return 0;
    const QvV3d up = pCharacter->GetUp();
    const QvV3d from = pCharacter->GetPosition();
    // Both directions are flattened onto the plane across up, so a difference in height does not
    // change the sector.
    const QvV3d m = Normalised(PerpendicularPart(QvV3dDifference(destination, from), up));
    const QvV3d f = Normalised(PerpendicularPart(QvV3dDifference(pTarget->GetPosition(), from), up));
    const QvV3d r = Normalised(QvV3dCross(f, up));
    const float c = QvV3dDot(f, m);
    const float s = QvV3dDot(r, m);
    // Sectors from ahead round to behind, on the right side (s > 0) or the left.
    struct Sector {
        uint32_t right, left;
        float angle;
    };
    // Ordered to match edges, from ahead to behind. Moving 40 degrees to the right of the target
    // gives c of about 0.766, which fails 0.92388 and passes 0.382683, so entry 1 yields code 5
    // and pi/4.
    static constexpr Sector kSectors[] = {
        {0, 0, 0.0f}, {5, 4, kPi / 4.0f}, {3, 2, kPi / 2.0f}, {7, 6, 3.0f * kPi / 4.0f}, {1, 1, kPi}};
    const float edges[] = {kCos22_5, kCos67_5, -kCos67_5, -kCos22_5};
    uint32_t sector = 4;
    for (uint32_t i = 0; i < 4; ++i)
        if (c > edges[i]) {
            sector = i;
            break;
        }
    const Sector& k = kSectors[sector];
    const bool right = s > 0.0f;
    // Behind is pi either way round.
    const float angle = right || sector == 4 ? k.angle : -k.angle;
    if (pAngle != nullptr) *pAngle = angle;
    return right ? k.right : k.left;
}

const char* GetStrafeAnim(Entity* pCharacter, uint32_t animSet, uint32_t direction) {
    ZU_ASSERT_MSG(pCharacter, "pEntity");
    if (animSet >= kStrafeSets || direction >= kStrafeDirections) return nullptr;
    return kStrafeAnims[animSet][direction];
}

bool IsInCorridor(const QvV3d& x, const QvV3d& a, float radiusA, const QvV3d& b, float radiusB, const QvV3d& up) {
    ZU_ASSERT_MSG(std::fabs(1.0f - QvV3dLengthOf(up)) < kUpTolerance,
                  "fabsf(1 - QvV3dLength(&upDir)) < c_dotProductTolerance");
    if (radiusA <= 0.0f || radiusB <= 0.0f) return false;
    const QvV3d centre = PerpendicularPart(QvV3dDifference(a, b), up);
    ZU_CHECK_MSG(QvV3dLengthOf(centre) > 0.0f, false, "QvV3dLength(&centerLineDir) > 0.0f");
    const QvV3d c = Normalised(QvV3dDifference(a, b));
    const QvV3d s = QvV3dCross(c, up);
    const QvV3d xp = PerpendicularPart(x, up);
    // The corridor's sides join the edges of the two node circles, so it widens or narrows with
    // the radii. For nodes at (0, 0, 0) and (0, 0, 10) with radius 1 and up along y, the point
    // (0.5, 0, 5) has its side points at offsets 0.5 and -1.5: the product is negative, so it is
    // inside. From (2, 0, 5) both offsets point the same way and it is outside.
    const QvV3d onOne = ClosestOnSegment(xp, QvV3dSum(a, QvV3dScaled(s, radiusA)), QvV3dSum(b, QvV3dScaled(s, radiusB)));
    const QvV3d onOther =
        ClosestOnSegment(xp, QvV3dDifference(a, QvV3dScaled(s, radiusA)), QvV3dDifference(b, QvV3dScaled(s, radiusB)));
    return QvV3dDot(QvV3dDifference(onOne, xp), QvV3dDifference(onOther, xp)) < 0.0f;
}

// --- The machine -------------------------------------------------------------

FollowPathStateMachine::FollowPathStateMachine(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams), m_idleAnim(AnimHash("idle")), m_moveAnim(AnimHash("run")) {
    m_pSentient = Base::QueryInterface<Sentient>(GetAnimated(), Sentient::s_classId);
    ZU_ASSERT_MSG(m_pSentient, "m_pSentient");
    if (m_pSentient != nullptr) m_pProxy = m_pSentient->GetCharacterProxy();
}

FollowPathStateMachine::~FollowPathStateMachine() {
    ReleaseSearchAndPath();
    // The client belongs to the character, so StopAtNode would remain on it after this machine is
    // gone and stop later users at a node.
    if (m_clientScoreChanged && m_pSentient != nullptr && GetAnimated() != nullptr)
        m_pSentient->GetGraphClient().SetScoreFunction(&GraphClient::ScoreTowardsTarget);
}

bool FollowPathStateMachine::BuildStateTable(IAllocator* pAllocator) {
    AssertTableNotBuilt(kTableName);
    StateMachineBuilder builder(kTableName, pAllocator);
    StateBuilder* init = builder.AddState("init", -1);
    StateBuilder* findPath = builder.AddState("findPath", -1);
    StateBuilder* follow = builder.AddState("followGraphClient", -1);
    StateBuilder* seek = builder.AddState("seekToTarget", -1);
    StateBuilder* noPath = builder.AddState("noPathDone", -1);
    StateBuilder* done = builder.AddState("done", -1);
    if (!init || !findPath || !follow || !seek || !noPath || !done) return false;
    // Given nodes make this condition false, so such a machine goes through findPath even with the
    // target in plain reach.
    init->AddTransition("seekToTarget", COND_TARGET_IN_CLEAR);
    init->AddTransition("findPath", COND_ALWAYS);
    findPath->AddEnterMessage(MSG_START_SEARCH);
    findPath->AddUpdateMessage(MSG_POLL_SEARCH);
    findPath->AddTransition("followGraphClient", COND_PATH_FOUND);
    findPath->AddTransition("noPathDone", COND_NO_PATH);
    follow->AddEnterMessage(MSG_ENTER_FOLLOW);
    follow->AddUpdateMessage(MSG_FOLLOW);
    // The two exits divide by kind of goal: a target position is approached directly for the last
    // stretch, an explicit goal node ends the machine.
    follow->AddTransition("seekToTarget", COND_LEAVE_ROUTE);
    follow->AddTransition("done", COND_GOAL_NODE_REACHED);
    seek->AddEnterMessage(MSG_ENTER_SEEK);
    seek->AddUpdateMessage(MSG_SEEK);
    seek->AddTransition("done", COND_ARRIVED);
    noPath->AddEnterMessage(MSG_NO_PATH);
    done->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(kClassID, &Create, kMachineName);
}

void FollowPathStateMachine::SetFaceTarget(bool face) {
    if (face) m_flags |= FLAG_FACE_TARGET;
    else m_flags &= ~FLAG_FACE_TARGET;
}

// Both flags matter: one makes StartSearch keep these nodes instead of looking them up, the other
// switches off the direct approach to m_targetPosition and ends the machine at the goal node.
void FollowPathStateMachine::SetNodes(const GraphNodeHandle& start, const GraphNodeHandle& goal) {
    m_flags |= FLAG_EXPLICIT_GOAL | FLAG_NODES_GIVEN;
    m_startNode = start;
    m_goalNode = goal;
}

void FollowPathStateMachine::SetMoveAnim(const char* name) { m_moveAnim = AnimHash(name); }
void FollowPathStateMachine::SetIdleAnim(const char* name) { m_idleAnim = AnimHash(name); }

bool FollowPathStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                           const MessageData* pMsgData) {
    Animated* pAnimated = GetAnimated();
    switch (messageID) {
        case MSG_START_SEARCH:
            StartSearch();
            if (m_idleAnim != kNoAnim) PlayAnimIndex(static_cast<int32_t>(m_idleAnim), true, true, kTakeRoot, 1.0f);
            return true;
        case MSG_POLL_SEARCH:
            PollSearch();
            if (pAnimated != nullptr) pAnimated->ApplyRootMotion();
            return true;
        case MSG_ENTER_SEEK: m_flags |= FLAG_SEEKING; return true;
        case MSG_SEEK: MoveOrStrafe(m_targetPosition, delta); return true;
        // The argument is evaluated first, so the client has advanced before the character moves
        // toward the point it held earlier.
        case MSG_FOLLOW: MoveOrStrafe(AdvanceGraphClient(delta), delta); return true;
        case MSG_ENTER_FOLLOW:
            m_flags |= FLAG_FOLLOWING;
            PlaceGraphClient();
            return true;
        case MSG_NO_PATH:
            InterruptRoot(kInterruptNoPath);
            RemoveFromTree();
            return true;
        default: return AnimateStateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool FollowPathStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                const TransitionData* pTransData) {
    const bool explicitGoal = (m_flags & FLAG_EXPLICIT_GOAL) != 0;
    auto atLastNode = [this] {
        const NavPath* pPath = m_pPath.Get();
        // The count is tested first because 0 - 1 would wrap to a huge index in unsigned
        // arithmetic.
        return pPath != nullptr && pPath->GetNodeCount() > 0 && m_currentNodeIndex == pPath->GetNodeCount() - 1;
    };
    switch (conditionID) {
        // Once the search is over, this or COND_NO_PATH holds but not both, so findPath has a way
        // out.
        case COND_PATH_FOUND: return IsSearchFinished() && HasRoute();
        case COND_LEAVE_ROUTE:
            // While heading for the last node a clear sweep is enough to leave, so the character
            // need not walk to the node and back.
            return !explicitGoal && (m_routeStatus == 2 || (atLastNode() && IsSweepClear(m_targetPosition)));
        case COND_TARGET_IN_CLEAR: return !explicitGoal && IsSweepClear(m_targetPosition);
        case COND_ALWAYS: return true;
        case COND_ROUTE_ENDED: return m_routeStatus == 2;
        case COND_GOAL_NODE_REACHED: return explicitGoal && m_routeStatus == 2;
        case COND_NO_PATH: return IsSearchFinished() && !HasRoute();
        case COND_AT_LAST_NODE: return atLastNode();
        case COND_ARRIVED: {
            Animated* pAnimated = GetAnimated();
            ZU_ASSERT_MSG(pAnimated, "m_pAnimated");
            return pAnimated != nullptr && pAnimated->GetDistanceToPoint(m_targetPosition) < kArrivalDistance;
        }
        default: return AnimateStateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool FollowPathStateMachine::IsSweepClear(const QvV3d& to) {
    return m_pSentient != nullptr && GetAnimated() != nullptr && m_pSentient->HasCharacterProxy() &&
           m_pProxy->CanMoveTo(to);
}

bool FollowPathStateMachine::IsSearchFinished() const {
    // No search counts as finished. A search that could not start therefore leaves findPath
    // through COND_NO_PATH instead of waiting forever.
    if (m_pSearch == nullptr) return true;
    const PathSearcher* pSearcher = PathSearcher::GetSingletonPtr();
    uint32_t status = 0;
    return pSearcher == nullptr || pSearcher->GetSearchStatus(m_pSearch, &status);
}

bool FollowPathStateMachine::HasRoute() const {
    const NavPath* pPath = m_pPath.Get();
    return pPath != nullptr && pPath->GetNodeCount() > 0;
}

// Clearing both pointers makes a second call do nothing. If the searcher is already gone, the
// pointers are dropped without a release.
void FollowPathStateMachine::ReleaseSearchAndPath() {
    PathSearcher* pSearcher = PathSearcher::GetSingletonPtr();
    if (m_pSearch != nullptr && pSearcher != nullptr) pSearcher->ReleaseSearch(m_pSearch);
    m_pSearch = nullptr;
    if (NavPath* pPath = m_pPath.Get(); pPath != nullptr && pSearcher != nullptr) pSearcher->ReleasePath(pPath);
    m_pPath = nullptr;
}

void FollowPathStateMachine::TakePath() {
    PathSearcher* pSearcher = PathSearcher::GetSingletonPtr();
    if (pSearcher == nullptr || m_pSearch == nullptr) return;
    // The path is built from the search, so the search is released afterwards. A null path is
    // allowed for and reads as no route.
    m_pPath = pSearcher->CreatePath(m_pSearch);
    pSearcher->ReleaseSearch(m_pSearch);
    m_pSearch = nullptr;
}

void FollowPathStateMachine::StartSearch() {
    m_currentNodeIndex = 0;
    ReleaseSearchAndPath();
    if (m_pSentient == nullptr || GetAnimated() == nullptr) return;
    if (!(m_flags & FLAG_NODES_GIVEN)) {
        m_pSentient->GetCurrentNavNode(m_startNode);
        ProxyNodeVisitor visitor(m_pProxy);
        NavGraph::FindNearestNode(m_targetPosition, visitor);
        m_goalNode = visitor.GetNode();
    }
    PathSearcher* pSearcher = PathSearcher::GetSingletonPtr();
    if (pSearcher == nullptr || !m_startNode.IsValid() || !m_goalNode.IsValid()) return;
    m_pSearch = pSearcher->FindPath(m_startNode, m_goalNode, 0);
    if (m_pSearch != nullptr && IsSearchFinished()) TakePath();
}

void FollowPathStateMachine::PollSearch() {
    if (m_pSearch != nullptr && IsSearchFinished()) TakePath();
}

// Decides whether the character may skip the route's first node and head for the second, which
// avoids walking back to a node it has already passed.
uint32_t FollowPathStateMachine::ChooseFirstRouteIndex() {
    NavPath* pPath = m_pPath.Get();
    if (pPath == nullptr || pPath->GetNodeCount() <= 1) return 0;
    const GraphNodeHandle& h0 = pPath->GetNodeHandle(0);
    const GraphNodeHandle& h1 = pPath->GetNodeHandle(1);
    NavGraph *g0 = nullptr, *g1 = nullptr;
    const GraphNode *n0 = nullptr, *n1 = nullptr;
    if (h0 == h1 || !h0.Dereference(&g0, &n0) || !h1.Dereference(&g1, &n1)) return 0;
    const QvV3d p0 = g0->GetNodePosition(n0);
    const QvV3d p1 = g1->GetNodePosition(n1);
    const QvV3d at = GetAnimated()->GetPosition();
    // Negative means the character is past node 0 toward node 1: with nodes at 0 and 10 on one
    // axis, standing at 3 gives 10 * -3 = -30, standing at -2 gives 20.
    if (!(QvV3dDot(QvV3dDifference(p1, p0), QvV3dDifference(p0, at)) < 0.0f)) return 0;
    const QvV3d up = Normalised(GetAnimated()->GetUp());
    const bool inside = IsInCorridor(at, p0, g0->GetNodeRadius(n0), p1, g1->GetNodeRadius(n1), up);
    // Being past the node is not enough: the way to node 1 must also be open, by the corridor or
    // by a sweep.
    return inside || IsSweepClear(p1) ? 1 : 0;
}

void FollowPathStateMachine::PlaceGraphClient() {
    Animated* pAnimated = GetAnimated();
    NavPath* pPath = m_pPath.Get();
    GraphClient* pClient = Base::QueryInterface<GraphClient>(pAnimated, "GraphClient");
    ZU_ASSERT_MSG(pClient, "pGraphClient");
    if (pClient == nullptr || pPath == nullptr) return;
    m_firstRouteIndex = ChooseFirstRouteIndex();
    m_currentNodeIndex = m_firstRouteIndex;
    // If the node's position cannot be read this stays the character's own, so d is zero and the
    // client starts where the character stands.
    QvV3d nodeAt = pAnimated->GetPosition();
    pPath->GetNodeHandle(m_firstRouteIndex).GetPosition(&nodeAt);
    const QvV3d from = pAnimated->GetPosition();
    QvV3d d = Normalised(QvV3dDifference(nodeAt, from));
    QvV3d start = QvV3dSum(from, QvV3dScaled(d, kLeadDistance));
    if (pPath->GetNodeCount() > 1) {
        pClient->SetPositionToNode(pPath, m_firstRouteIndex, &start, &d, false);
    } else {
        // The client holds only routes of two nodes or more: it heads for the
        // one node and, finding no next one, ends its route there.
        pClient->SetScoreFunction(&StopAtNode);
        m_clientScoreChanged = true;
        pClient->SetPositionToNode(pPath->GetNodeHandle(0), &start, &d, false);
    }
    pClient->SetSpeedLimits(1.0f, 0.0f);
}

QvV3d FollowPathStateMachine::AdvanceGraphClient(float dt) {
    Animated* pAnimated = GetAnimated();
    GraphClient* pClient = Base::QueryInterface<GraphClient>(pAnimated, "GraphClient");
    ZU_ASSERT_MSG(pClient, "pGraphClient");
    if (pClient == nullptr) return m_targetPosition;
    // Read before Update, so the character steers for where the client was at the start of the
    // frame.
    const QvV3d steer = pClient->GetPosition();
    // The scale is the speed that restores the lead in one frame. If dist is 0.2 short of
    // kLeadDistance, v is 3 and dt is 0.1, it is (0.2 + 0.3) / 0.1 = 5; at the exact lead it
    // equals v.
    const float dist = pAnimated->GetDistanceToPoint(steer);
    QvV3d velocity{0.0f, 0.0f, 0.0f};
    pAnimated->GetVelocity(velocity);
    const float v = QvV3dLengthOf(velocity);
    // A paused frame moves nothing: the pace would divide by zero.
    if (dt > 0.0f) pClient->SetScale((kLeadDistance - dist + v * dt) / dt);
    m_routeStatus = pClient->Update(dt);
    // A route of one node is followed without the client holding it.
    if (pClient->GetPath() != nullptr) m_currentNodeIndex = pClient->GetPathIndex();
    return steer;
}


void FollowPathStateMachine::MoveOrStrafe(const QvV3d& point, float dt) {
    if (GetAnimated() == nullptr) return;
    // Facing needs a live entity as well as the flag; if the entity goes away, the character falls
    // back to plain moving.
    if ((m_flags & FLAG_FACE_TARGET) && m_pTargetEntity.Get() != nullptr) StrafeToward(point, dt);
    else MoveToward(point, dt);
}

void FollowPathStateMachine::MoveToward(const QvV3d& point, float dt) {
    Animated* pAnimated = GetAnimated();
    if (m_moveAnim != kNoAnim) PlayAnimIndex(static_cast<int32_t>(m_moveAnim), true, false, kTakeRoot, 1.0f);
    pAnimated->TurnTowardsPoint(point, m_turnRate * dt);
    pAnimated->ApplyRootMotion();
}

void FollowPathStateMachine::StrafeToward(const QvV3d& point, float dt) {
    (void)dt;
    Animated* pAnimated = GetAnimated();
    const uint32_t direction = GetStrafeDirection(pAnimated, m_pTargetEntity.Get(), point, &m_strafeAngle);
    if (const char* pAnim = GetStrafeAnim(pAnimated, m_strafeAnimSet, direction))
        PlayAnim(pAnim, true, false, kTakeRoot, 1.0f);
    const QvV3d up = pAnimated->GetUp();
    const QvV3d m = Normalised(PerpendicularPart(QvV3dDifference(point, pAnimated->GetPosition()), Normalised(up)));
    // The body is lined up with the travel direction and then turned off it by the strafe angle,
    // so a sideways or backward clip carries it along m. For travel to the target's right, the
    // code is 3 and the angle pi/2.
    pAnimated->AlignToVector(m);
    pAnimated->Rotate(up, m_strafeAngle);
    pAnimated->ApplyRootMotion();
}

// Finds the point nearest to query on the way ahead, walking the route segment by segment until
// lookAhead is used up.
bool FollowPathStateMachine::GetClosestPointOnRoute(QvV3d& out, float lookAhead, const QvV3d& query) {
    Animated* pAnimated = GetAnimated();
    if (pAnimated == nullptr) return false;
    const QvV3d from = pAnimated->GetPosition();
    // Tested first because FLAG_FOLLOWING remains set after the machine leaves the route; the way
    // ahead is then one straight segment, and lookAhead is not used.
    if (m_flags & FLAG_SEEKING) {
        out = ClosestOnSegment(query, from, m_targetPosition);
        return true;
    }
    NavPath* pPath = m_pPath.Get();
    if (!(m_flags & FLAG_FOLLOWING) || pPath == nullptr) return false;
    float best = FLT_MAX;
    uint32_t i = m_currentNodeIndex;
    const uint32_t count = pPath->GetNodeCount();
    QvV3d previous{0.0f, 0.0f, 0.0f};
    // Before the first chosen node is reached there is no route segment behind the character, so
    // the first leg runs from its own position.
    if (i == m_firstRouteIndex && i < count) {
        if (!pPath->GetNodeHandle(i).GetPosition(&previous)) return false;
        out = ClosestOnSegment(query, from, previous);
        best = DistanceSq(out, query);
        lookAhead -= QvV3dLengthOf(QvV3dDifference(previous, from));
        ++i;
    } else if (i == 0 || i > count || !pPath->GetNodeHandle(i - 1).GetPosition(&previous)) {
        return false;
    }
    // The remaining length is tested before a segment, and the segment is then searched whole:
    // with lookAhead 5 and segments of 3 and 4, both are searched and the remainder ends at -2.
    for (; lookAhead > 0.0f && i < count; ++i) {
        QvV3d next{0.0f, 0.0f, 0.0f};
        if (!pPath->GetNodeHandle(i).GetPosition(&next)) break;
        const QvV3d onSegment = ClosestOnSegment(query, previous, next);
        const float d = DistanceSq(onSegment, query);
        if (d < best) {
            out = onSegment;
            best = d;
        }
        lookAhead -= QvV3dLengthOf(QvV3dDifference(next, previous));
        previous = next;
    }
    // best is still FLT_MAX when no segment was measured, and out was then not written.
    return best != FLT_MAX;
}

}  // namespace TOVU::StateMachineSys
