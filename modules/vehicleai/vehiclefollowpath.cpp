// The follow-path machine: straight seeking, the path search and following
// the path over the road navigator, the corridor test and its table.
#include "modules/vehicleai/vehiclefollowpath.h"

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "graph/navpath.h"
#include "graph/pathsearcher.h"
#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehiclemanoeuvres.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/basevehicle.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

using namespace RoadNavMath;

namespace {

constexpr float kDotProductTolerance = 0.001f;
// Compared with a squared length, so edges shorter than about 0.00035 units count as a single
// point.
constexpr float kDegenerateEdgeSq = 1.1920929e-7f;

QvV3d Cross(const QvV3d& a, const QvV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The point of segment a..b nearest p.
QvV3d ClosestOnSegment(const QvV3d& p, const QvV3d& a, const QvV3d& b) {
    const QvV3d ab = Sub(b, a);
    const float lengthSq = Dot(ab, ab);
    // Guards the division below; for such a short edge either end will do.
    if (lengthSq <= kDegenerateEdgeSq) return a;
    // Clamping keeps the point on the segment. For a = (0,0,0), b = (10,0,0) and p = (12,3,0) the
    // raw value is 1.2, so the result is b and not a point beyond it.
    const float t = std::clamp(Dot(Sub(p, a), ab) / lengthSq, 0.0f, 1.0f);
    return AddScaled(a, ab, t);
}

bool NodePosition(const NavPath& path, uint32_t i, QvV3d* pOut) { return path.GetNodeHandle(i).GetPosition(pOut); }

// A node that cannot be resolved gets radius 0, which IsInCorridor treats as having no corridor.
float NodeRadius(const GraphNodeHandle& node) {
    NavGraph* pGraph = nullptr;
    const GraphNode* pNode = nullptr;
    return node.Dereference(&pGraph, &pNode) ? pGraph->GetNodeRadius(pNode) : 0.0f;
}

}  // namespace

void VehicleFollowPathStateMachine::SetPathNodes(const GraphNodeHandle& start, const GraphNodeHandle& goal) {
    m_startNode = start;
    m_goalNode = goal;
    m_flags |= FLAG_NODES_GIVEN;
}

// Search and path belong to the searcher and must be handed back to it; clearing the pointers
// alone does not do that. Both are null afterwards, so a second call has nothing left to release.
void ReleasePathSearch(PathSearch*& pSearch, SafePtr<NavPath>& path) {
    PathSearcher* pSearcher = PathSearcher::GetSingletonPtr();
    if (pSearcher != nullptr && pSearch != nullptr) pSearcher->ReleaseSearch(pSearch);
    pSearch = nullptr;
    if (NavPath* pPath = path.Get(); pPath != nullptr && pSearcher != nullptr) pSearcher->ReleasePath(pPath);
    path = nullptr;
}

// No search, or no searcher, counts as finished, so a state waiting on this cannot wait forever.
// The status value is not passed on: finished does not mean that a path was found.
bool IsPathSearchFinished(const PathSearch* pSearch) {
    if (pSearch == nullptr) return true;
    const PathSearcher* pSearcher = PathSearcher::GetSingletonPtr();
    uint32_t status = 0;
    return pSearcher == nullptr || pSearcher->GetSearchStatus(pSearch, &status);
}

// Does nothing while the search is still running, so it can be called on every tick. The path has
// to be created before the search it is made from is released.
void TakePathFromSearch(PathSearch*& pSearch, SafePtr<NavPath>& path) {
    PathSearcher* pSearcher = PathSearcher::GetSingletonPtr();
    if (pSearch == nullptr || pSearcher == nullptr || !IsPathSearchFinished(pSearch)) return;
    path = pSearcher->CreatePath(pSearch);
    pSearcher->ReleaseSearch(pSearch);
    pSearch = nullptr;
}

void StartPathSearch(const GraphNodeHandle& start, const GraphNodeHandle& goal, PathSearch*& pSearch,
                     SafePtr<NavPath>& path) {
    PathSearcher* pSearcher = PathSearcher::GetSingletonPtr();
    if (pSearcher == nullptr || !start.IsValid() || !goal.IsValid()) return;
    // Overwrites pSearch, so an earlier search must have been released by the caller. When a
    // handle is invalid, neither argument is changed.
    pSearch = pSearcher->FindPath(start, goal, 0);
    // A search that finishes at once delivers its path in this same call, leaving pSearch null.
    TakePathFromSearch(pSearch, path);
}

// Picks the node to head for first, so that a car already past node 0 does not turn back to it.
// Paths of one node, or with the same node twice at the start, give 0.
uint32_t PathStartIndex(const NavPath* pPath, const QvV3d& p, VehicleProxy& proxy) {
    QvV3d a;
    QvV3d b;
    if (pPath == nullptr || pPath->GetNodeCount() <= 1 || pPath->GetNodeHandle(0) == pPath->GetNodeHandle(1) ||
        !NodePosition(*pPath, 0, &a) || !NodePosition(*pPath, 1, &b))
        return 0;
    // Negative means that p lies beyond a on the way to b. With a at 0 and b at 10 on one axis, a
    // car at 4 gives 10 * -4 = -40 and goes on; a car at -3 gives 30 and starts at node 0.
    if (!(Dot(Sub(b, a), Sub(a, p)) < 0.0f)) return 0;
    // Being past node 0 is not enough: the car must also be between the edges of the first leg or
    // have a clear line to node 1.
    if (VehicleFollowPathStateMachine::IsInCorridor(p, a, b, NodeRadius(pPath->GetNodeHandle(0)),
                                                    NodeRadius(pPath->GetNodeHandle(1)), {0.0f, 1.0f, 0.0f}) ||
        proxy.IsClearLine(b, nullptr, 0))
        return 1;
    return 0;
}

// Builds one edge on each side of the line a..b, offset by the node radii, and looks from the
// point to the nearest spot on both. Between the edges the two directions oppose each other;
// outside they agree. Swapping a and b together with their radii does not change the answer.
bool VehicleFollowPathStateMachine::IsInCorridor(const QvV3d& p, const QvV3d& a, const QvV3d& b, float wa, float wb,
                                                 const QvV3d& up) {
    if (!(wa > 0.0f) || !(wb > 0.0f)) return false;
    // The projections below subtract Dot(v, up) * up, which removes exactly the part along up only
    // when up has unit length.
    ZU_ASSERT_MSG(std::fabs(1.0f - Length(up)) < kDotProductTolerance,
                  "fabsf(1 - QvV3dLength(&upDir)) < c_dotProductTolerance");
    const QvV3d centreLine = Sub(a, b);
    // Coincident ends have no direction to build the edges from.
    ZU_CHECK_MSG(Length(centreLine) > 0.0f, false, "QvV3dLength(&centerLineDir) > 0.0f");
    const QvV3d d = Normalise(centreLine);
    const QvV3d across = AddScaled(d, up, -Dot(d, up));
    // A centre line parallel to up has no left or right side, so no corridor can be built.
    if (!(Length(across) > 0.0f)) return false;
    const QvV3d q = AddScaled(p, up, -Dot(p, up));
    const QvV3d side = Cross(d, up);
    const QvV3d left = Sub(ClosestOnSegment(q, AddScaled(a, side, wa), AddScaled(b, side, wb)), q);
    const QvV3d right = Sub(ClosestOnSegment(q, AddScaled(a, side, -wa), AddScaled(b, side, -wb)), q);
    // For a = (0,0,0), b = (0,0,10) and radii of 2, the point (1,0,5) sees the edges at +1 and -3,
    // giving -3: inside. The point (3,0,5) sees -1 and -5, giving 5: outside. A point exactly on
    // an edge gives 0 and is outside. The ends are soft: (0,0,11) gives -4 + 1 = -3 and still
    // counts as inside.
    return Dot(left, right) < 0.0f;
}

QvV3d VehicleFollowPathStateMachine::PathJoinPosition() { return GetVehicleProxy()->GetPosition(); }

// Drives straight at the destination without the navigator, so route status and coming turns play
// no part here.
void VehicleFollowPathStateMachine::Seek() {
    CarBrain* pBrain = GetCarBrain();
    VehicleProxy* pProxy = GetVehicleProxy();
    pBrain->SetSteering(pProxy->GetSteeringToPoint(m_destination));
    pBrain->SetHandbrake(false);
    const float speed = GetVehicle()->GetSpeed();
    const float stopping = DrivingControlStep::StoppingDistance(speed);
    const QvV3d d = Sub(m_destination, pProxy->GetPosition());
    // Without the stop flag the car does not brake for the destination and passes it at its limit.
    // With it, a car at 10 m/s brakes fully from 15 m away.
    if ((m_flags & FLAG_STOP_AT_TARGET) && stopping * stopping >= Dot(d, d)) {
        pBrain->SetAcceleration(0.0f);
        pBrain->SetBraking(1.0f);
        return;
    }
    DrivingControlStep step;
    // Only the limit inputs are filled, which is all that SpeedLimit reads; Apply must not be used
    // on this step.
    FillSpeedLimit(step);
    const float limit = step.SpeedLimit();
    float accelerator = 1.0f;
    float brake = 0.0f;
    if (speed > limit) brake = std::min((speed - limit) / DrivingControlStep::kBrakeRange, 1.0f);
    else if (speed > limit - DrivingControlStep::kAcceleratorBand)
        accelerator = (limit - speed) / DrivingControlStep::kAcceleratorBand;
    pBrain->SetAcceleration(accelerator);
    pBrain->SetBraking(brake);
}

// A path that has gone away counts as finished, the same as an index past the last node.
bool VehicleFollowPathStateMachine::IsPathFinished() const {
    const NavPath* pPath = m_pPath.Get();
    return pPath == nullptr || m_pathIndex >= pPath->GetNodeCount();
}

bool VehicleFollowPathStateMachine::IsReachableFromPathEnd() {
    NavPath* pPath = m_pPath.Get();
    ZU_CHECK_MSG(pPath, false, "m_pPath");
    const uint32_t count = pPath->GetNodeCount();
    QvV3d last;
    if (count == 0 || !NodePosition(*pPath, count - 1, &last)) return false;
    const QvV3d p = GetVehicleProxy()->GetPosition();
    // Zero or more means that the destination lies onward from the last node, so the path is
    // driven to its end first. For a car at 0, a last node at 10 and a destination at 6, the
    // product is 10 * -4 = -40: the last node would overshoot, and leaving early is considered.
    if (Dot(Sub(last, p), Sub(m_destination, last)) >= 0.0f) return false;
    QvV3d before;
    // Equal handles are ruled out first, because a leg of no length has no centre line for the
    // corridor test.
    if (count > 1 && pPath->GetNodeHandle(count - 2) != pPath->GetNodeHandle(count - 1) &&
        NodePosition(*pPath, count - 2, &before) &&
        IsInCorridor(m_destination, before, last, NodeRadius(pPath->GetNodeHandle(count - 2)),
                     NodeRadius(pPath->GetNodeHandle(count - 1)), {0.0f, 1.0f, 0.0f}))
        return true;
    return IsDestinationClear();
}

// Finds the point on the route ahead that lies nearest to the reference. On false the output must
// not be used.
bool VehicleFollowPathStateMachine::GetLookAheadPoint(QvV3d* pOut, float distance, const QvV3d& reference) {
    ZU_CHECK(pOut, false);
    const QvV3d front = GetVehicleProxy()->GetPosition();
    // While seeking, the whole line to the destination is searched and the distance is ignored.
    if (m_flags & FLAG_SEEKING) {
        *pOut = ClosestOnSegment(reference, front, m_destination);
        return true;
    }
    const NavPath* pPath = m_pPath.Get();
    if (!(m_flags & FLAG_FOLLOWING) || pPath == nullptr || m_pathIndex >= pPath->GetNodeCount()) return false;
    bool found = false;
    float bestSq = 0.0f;
    const auto consider = [&](const QvV3d& from, const QvV3d& to) {
        const QvV3d c = ClosestOnSegment(reference, from, to);
        const QvV3d d = Sub(c, reference);
        // The first candidate is taken whatever its distance, so bestSq needs no large starting
        // value. On a tie the earlier segment stays.
        if (!found || Dot(d, d) < bestSq) {
            found = true;
            bestSq = Dot(d, d);
            *pOut = c;
        }
        // Spends the caller's distance by whole segments. With 10 m and legs of 6 m, the first
        // leaves 4, the second leaves -2 and the loop ends, so the last leg is searched to its end
        // even beyond the distance.
        distance -= Length(Sub(to, from));
    };
    QvV3d from;
    if (!NodePosition(*pPath, m_pathIndex, &from)) return false;
    // Before the first node is reached, the stretch from the car to it belongs to the route as
    // well.
    if (m_pathIndex == m_startIndex) consider(front, from);
    for (uint32_t i = m_pathIndex; i + 1 < pPath->GetNodeCount() && distance > 0.0f; ++i) {
        QvV3d to;
        if (!NodePosition(*pPath, i + 1, &to)) break;
        consider(from, to);
        from = to;
    }
    // Stays false when the index is on the last node and that is not the start node, as no leg
    // remains.
    return found;
}

void VehicleFollowPathStateMachine::HoldWhileSearching() {
    CarBrain* pBrain = GetCarBrain();
    pBrain->SetAcceleration(0.0f);
    pBrain->SetBraking(0.0f);
    // The handbrake alone holds the car; Seek and Drive release it when the car moves again.
    pBrain->SetHandbrake(true);
}

bool VehicleFollowPathStateMachine::FollowTick(float delta) {
    StepAndDrive(delta);
    return true;
}

bool VehicleFollowPathStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                                  uint32_t messageID, const MessageData* pMsgData) {
    if (messageID != MSG_FOLLOW_STEP)
        return BoundMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    // The avoid state can also be entered from seeking, where there is no route to step; the
    // message still counts as handled.
    if (m_flags & FLAG_FOLLOWING) Step(delta);
    return true;
}

bool VehicleFollowPathStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                       const TransitionData* pTransData) {
    VehicleProxy* pProxy = GetVehicleProxy();
    switch (conditionID) {
        case COND_CLEAR_TO_TARGET:
            return IsDestinationClear();
        case COND_REACHED: {
            const QvV3d front = pProxy->GetPosition();
            // Levelling the destination with the car makes the test horizontal, so a height
            // difference cannot keep the car from arriving. The new height stays in the member and
            // is what Seek uses next.
            m_destination.y = front.y;
            const QvV3d d = Sub(m_destination, front);
            return Dot(d, d) < kReachedSq;
        }
        default:
            return BoundMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

void VehicleFollowPathStateMachine::OnChildCreated(StateMachine* pChild) {
    // Neither the reverse nor the avoid state has an enter message, so the flag still tells which
    // kind of driving was interrupted.
    const bool following = (m_flags & FLAG_FOLLOWING) != 0;
    RoadNav& nav = GetVehicleProxy()->GetRoadNav();
    if (pChild->GetClassID() == VehicleReverseStateMachine::kClassID) {
        static_cast<VehicleReverseStateMachine*>(pChild)->SetTargetPosition(following ? nav.GetTargetPosition()
                                                                                      : m_destination);
    } else if (pChild->GetClassID() == VehicleStopForDynamicObstacleStateMachine::kClassID) {
        auto* pStop = static_cast<VehicleStopForDynamicObstacleStateMachine*>(pChild);
        // On a route the target point moves as the navigator steps, so the child is put in road
        // mode instead of being given one fixed point.
        if (following) pStop->SetRoadTargetMode(true);
        else pStop->SetTargetPosition(m_destination);
    }
}

bool BuildVehicleFollowPathTable() {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    if (pManager == nullptr) return false;
    if (VehicleAISM::IsTableBuilt(VehicleFollowPathStateMachine::kTableName)) return true;
    if (!BuildVehicleReverseTable() || !BuildVehicleStopForDynamicObstacleTable()) return false;
    using M = VehicleFollowPathStateMachine;
    StateMachineBuilder builder(M::kTableName, pManager->GetStateMachineAllocator());
    StateBuilder* pInit = builder.AddState("init");
    StateBuilder* pFind = builder.AddState("findPath");
    StateBuilder* pFollow = builder.AddState("followGraphClient");
    StateBuilder* pSeek = builder.AddState("seekToTarget");
    StateBuilder* pReverse = builder.AddState("reverse");
    StateBuilder* pAvoid = builder.AddState("avoidDynamicCollision");
    StateBuilder* pNoPath = builder.AddState("noPathDone");
    StateBuilder* pDone = builder.AddState("done");
    if (!pInit || !pFind || !pFollow || !pSeek || !pReverse || !pAvoid || !pNoPath || !pDone) return false;
    pInit->AddTransition("seekToTarget", M::COND_CLEAR_TO_TARGET);
    // The fallback after the clear-line test: a path is searched only when the car cannot go
    // straight to the target.
    pInit->AddTransition("findPath", M::COND_ALWAYS);
    pFind->AddEnterMessage(M::MSG_FIND_PATH);
    // The search may take several ticks, so entering starts it and each update looks for the
    // result.
    pFind->AddUpdateMessage(M::MSG_WAIT_FOR_PATH);
    pFind->AddTransition("followGraphClient", M::COND_PATH_FOUND);
    pFind->AddTransition("noPathDone", M::COND_NO_PATH);
    pFollow->AddEnterMessage(M::MSG_START_FOLLOW);
    pFollow->AddUpdateMessage(M::MSG_FOLLOW);
    pFollow->AddTransition("seekToTarget", M::COND_SEEK_FROM_PATH);
    pFollow->AddTransition("done", M::COND_ROUTE_ENDED);
    pFollow->AddTransition("findPath", M::COND_REPLAN);
    pFollow->AddTransition("reverse", VehicleAISM::COND_STUCK);
    pFollow->AddTransition("avoidDynamicCollision", VehicleAISM::COND_DYNAMIC_OBSTACLE_AHEAD);
    pSeek->AddEnterMessage(M::MSG_START_SEEK);
    pSeek->AddUpdateMessage(M::MSG_SEEK);
    pSeek->AddTransition("done", M::COND_REACHED);
    pSeek->AddTransition("reverse", VehicleAISM::COND_STUCK);
    pSeek->AddTransition("avoidDynamicCollision", VehicleAISM::COND_DYNAMIC_OBSTACLE_AHEAD);
    pReverse->AddChildStateMachine(VehicleReverseStateMachine::kTableName, true);
    // Reversing and avoiding both return to init, because the car may now have a clear line or
    // need a new path from its new place.
    pReverse->AddTransition("init", SM_COND_NO_CHILDREN);
    pAvoid->AddUpdateMessage(M::MSG_FOLLOW_STEP);
    pAvoid->AddChildStateMachine(VehicleStopForDynamicObstacleStateMachine::kTableName, true);
    pAvoid->AddTransition("init", SM_COND_NO_CHILDREN);
    pNoPath->AddEnterMessage(M::MSG_NO_PATH);
    pDone->AddEnterMessage(SM_MSG_REMOVE);
    return builder.RegisterStateMachine(M::kClassID, VehicleAISM::CreateMachine<M>, "VehicleFollowPathStateMachine");
}

}  // namespace TOVU::StateMachineSys
