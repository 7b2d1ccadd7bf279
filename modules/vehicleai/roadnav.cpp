// The road navigator: starts, the graph client's scores, the two updates,
// the held road and the turn and edge queries.
#include "modules/vehicleai/roadnav.h"

#include <cmath>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/entity/entity.h"
#include "graph/navpath.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehicleproxy.h"

using namespace RoadNavMath;

namespace {

// Keeps a target point on the road network ahead of a vehicle for it to steer at. The wander,
// chase and lead starts choose a score function and place the graph client at a node;
// UpdateOnGraph then pushes the client forward while the scores rate the candidate nodes.
// UpdateOnRoads leaves the client out and works from the held road and a wanted direction. The
// queries read the road, fraction and direction flags that these updates maintain, so they are
// only as fresh as the last update. The held road is exchanged in SetRoad alone, which releases
// the old one.
constexpr float kDefaultStartTurnDistance = 15.0f;
constexpr float kScoreScale = 63.0f;
constexpr float kWanderScale = 127.0f;
// Lies below every score a candidate can earn (0 and up), so it marks a choice that is not due
// yet.
constexpr int32_t kNotYet = -127;
// No turning back by more than 135 degrees while wandering.
constexpr float kWanderBackCos = -0.707f;
// Junction zones: when the wanted direction leaves the road.
constexpr float kRoadChangeCos = 0.866f;
constexpr float kEndChangeCos = -0.5f;
constexpr float kStartChangeCos = 0.5f;

int32_t Trunc(float value) { return static_cast<int32_t>(value); }

// The cast is unchecked: the score functions may only be installed on a RoadNavGraphClient.
RoadNav* NavigatorOf(GraphClient* pClient) { return static_cast<RoadNavGraphClient*>(pClient)->GetRoadNav(); }

// 0 to 126 for the candidate's alignment with the direction to the target.
int32_t TowardsScore(const QvV3d& target, const QvV3d& from, const QvV3d& candidate) {
    // The cosine runs from -1 to 1, so a candidate straight toward the target scores 63 + 63 =
    // 126, one at right angles 63 and one straight away 0.
    return Trunc(kScoreScale * Dot(Normalise(Sub(target, from)), Normalise(Sub(candidate, from))) + kScoreScale);
}

// The chase and lead scores; `leadSeconds` ahead of the target entity.
int32_t PursuitScore(GraphClient* pClient, const GraphNodeHandle& from, const GraphNodeHandle& candidate,
                     float leadSeconds) {
    Entity* pTarget = pClient->GetTargetEntity();
    QvV3d a, b;
    if (pTarget == nullptr || !from.GetPosition(&a) || !candidate.GetPosition(&b)) return 0;
    // Segment length less distance covered is what remains before the node. Until that is within
    // kChooseDistance every candidate gets the same low mark, so the choice is made late, with the
    // target's newest position.
    if (pClient->GetSegmentLength() - pClient->GetDistance() > RoadNav::kChooseDistance) return kNotYet;
    QvV3d target = pTarget->GetPosition();
    if (leadSeconds != 0.0f) {
        QvV3d velocity;
        pTarget->GetVelocity(velocity);
        // Straight-line prediction: a target moving at 20 along x with a lead of 2 seconds is
        // scored as if it were 40 further along x.
        target = AddScaled(target, velocity, leadSeconds);
    }
    return TowardsScore(target, a, b);
}

}  // namespace

RoadNav::RoadNav() { m_graphClient.SetRoadNav(this); }

RoadNav::~RoadNav() {
    // The network may already be gone when a navigator dies, so it is asked for by pointer and the
    // release is skipped if there is none.
    RoadNetwork* pNetwork = RoadNetwork::GetSingletonPtr();
    if (m_pCurRoad.Get() != nullptr && pNetwork != nullptr) pNetwork->ReleaseRoad(m_pCurRoad);
}

void RoadNav::SetOwners(VehicleBrain* pBrain, VehicleProxy* pProxy) {
    m_pVehicleBrain = pBrain;
    m_pVehicleProxy = pProxy;
}

float RoadNav::StartTurnDistance() const {
    return m_pDrivingAttributes != nullptr ? m_pDrivingAttributes->GetStartTurnDistance() : kDefaultStartTurnDistance;
}

QvV3d RoadNav::VehicleForward() const {
    return m_pVehicleProxy != nullptr ? m_pVehicleProxy->GetForward() : QvV3d{0.0f, 0.0f, 1.0f};
}

QvV3d RoadNav::VehicleFrontPoint() const {
    // This is the proxy's position itself, with no offset toward the nose; without a proxy it is
    // the origin.
    return m_pVehicleProxy != nullptr ? m_pVehicleProxy->GetPosition() : QvV3d{0.0f, 0.0f, 0.0f};
}

// ---- scores ----

int32_t RoadNav::WanderScore(GraphClient* pClient, const GraphNodeHandle& from, const GraphNodeHandle& candidate) {
    RoadNav* pRoadNav = NavigatorOf(pClient);
    ZU_CHECK(pRoadNav != 0, 0);
    QvV3d a, b;
    if (!from.GetPosition(&a) || !candidate.GetPosition(&b)) return 0;
    const QvV3d d = Normalise(Sub(b, a));
    // A candidate more than about 135 degrees from the vehicle's forward scores 0, the lowest
    // wander score, so it loses to any candidate with a higher one.
    if (Dot(pRoadNav->VehicleForward(), d) < kWanderBackCos) return 0;
    switch (pClient->GetTargetType()) {
        case GraphClient::TARGET_NONE: return Trunc(RandomFloat() * kWanderScale);
        case GraphClient::TARGET_ENTITY: {
            Entity* pTarget = pClient->GetTargetEntity();
            return pTarget != nullptr ? TowardsScore(pTarget->GetPosition(), a, b) : 0;
        }
        default: ZU_ASSERT(false); return 0;
    }
}

int32_t RoadNav::ChaseScore(GraphClient* pClient, const GraphNodeHandle& from, const GraphNodeHandle& candidate) {
    ZU_CHECK(NavigatorOf(pClient) != 0, 0);
    return PursuitScore(pClient, from, candidate, 0.0f);
}

int32_t RoadNav::LeadScore(GraphClient* pClient, const GraphNodeHandle& from, const GraphNodeHandle& candidate) {
    ZU_CHECK(NavigatorOf(pClient) != 0, 0);
    return PursuitScore(pClient, from, candidate, kLeadSeconds);
}

// ---- starts ----

void RoadNav::PrepareClient() {
    m_graphClient.SetTurnLimits(StartTurnDistance(), StartTurnDistance());
    m_graphClient.GetFlags() &= ~GraphClient::FLAG_STOPPED;
    // UpdateOnGraph leaves its last advance in the scale, so each start puts it back to 1.
    m_graphClient.SetScale(1.0f);
}

bool RoadNav::StartWander(const QvV3d& position, const QvV3d& facing) {
    m_pPath = nullptr;
    m_graphClient.SetScoreFunction(&RoadNav::WanderScore);
    m_graphClient.ClearTarget();
    return PlaceOnGraph(position, facing);
}

bool RoadNav::StartChase(Entity* pTarget, const QvV3d& position, const QvV3d& facing) {
    m_pPath = nullptr;
    m_graphClient.SetScoreFunction(&RoadNav::ChaseScore);
    m_graphClient.SetTargetEntity(pTarget);
    return PlaceOnGraph(position, facing);
}

bool RoadNav::StartLead(Entity* pTarget, const QvV3d& position, const QvV3d& facing) {
    m_pPath = nullptr;
    m_graphClient.SetScoreFunction(&RoadNav::LeadScore);
    m_graphClient.SetTargetEntity(pTarget);
    const bool placed = PlaceOnGraph(position, facing);
    m_graphClient.GetFlags() |= GraphClient::FLAG_TURN_BACK;
    return placed;
}

bool RoadNav::PlaceOnGraph(const QvV3d& position, const QvV3d& facing) {
    // A held road that still contains the position gives the node the vehicle faces: its end node
    // when facing along the road, else its start node. Otherwise the proxy's nearest node is used.
    // With neither, the start fails before the client is moved or the road changed.
    Road* pRoad = m_pCurRoad.Get();
    GraphNodeHandle node;
    if (pRoad != nullptr && pRoad->Contains(position))
        node = Dot(facing, pRoad->GetDirection()) >= 0.0f ? pRoad->GetEndNode() : pRoad->GetStartNode();
    else if (m_pVehicleProxy != nullptr)
        node = m_pVehicleProxy->GetNearestGraphNode();
    QvV3d nodePosition;
    if (!node.GetPosition(&nodePosition)) return false;

    m_graphClient.SetRoadNav(this);
    PrepareClient();
    // The client starts beside the vehicle but at the node's height, so a flying vehicle still
    // gets a point at road level.
    QvV3d start{position.x, nodePosition.y, position.z};
    m_graphClient.SetPositionToNode(node, &start, nullptr, false);

    // The order matters: the client must be placed before this call, which derives the target
    // position from it, and the update below then measures against that target. The direction runs
    // from the node back to the vehicle, to find the road the vehicle is on rather than one beyond
    // the node.
    TakeRoadFrom(node, Sub(position, nodePosition), position, facing);
    UpdateOnGraph(0.0f, position, facing);
    return true;
}

void RoadNav::TakeRoadFrom(const GraphNodeHandle& node, const QvV3d& direction, const QvV3d& position,
                           const QvV3d& facing) {
    SafePtr<Road> road = RoadNetwork::GetSingleton().FindRoad(node, direction);
    bool headingToEnd = true;
    bool facingAlong = true;
    if (Road* pNew = road.Get()) {
        // The vehicle is moving toward the node, so it heads for the road's end exactly when the
        // node is the end node. Facing is kept apart from this, as a vehicle can face against its
        // way.
        headingToEnd = node == pNew->GetEndNode();
        facingAlong = Dot(facing, pNew->GetDirection()) > 0.0f;
    }
    SetRoad(road, position, headingToEnd, facingAlong);
    UpdateTargetPosition();
}

bool RoadNav::StartOnPath(NavPath* pPath, uint32_t index, const QvV3d& finalPosition, const QvV3d& facing) {
    const QvV3d front = VehicleFrontPoint();
    m_pPath = pPath;
    m_finalPosition = finalPosition;
    PrepareClient();
    QvV3d nodePosition;
    const bool resolves = pPath != nullptr && index < pPath->GetNodeCount() &&
                          pPath->GetNodeHandle(index).GetPosition(&nodePosition);
    ZU_CHECK_MSG(resolves, false, "0");
    const GraphNodeHandle node = pPath->GetNodeHandle(index);
    QvV3d d = Normalise(Sub(nodePosition, front));
    // The client begins one unit from the vehicle toward the node, with that direction given
    // explicitly. The road search below takes the reverse direction, since it looks from the node
    // back to the vehicle.
    QvV3d start = AddScaled(front, d, 1.0f);
    m_graphClient.SetPositionToNode(pPath, index, &start, &d, false);

    TakeRoadFrom(node, Scale(d, -1.0f), front, facing);
    return true;
}

// ---- updates ----

bool RoadNav::UpdateOnGraph(float dt, const QvV3d& position, const QvV3d& facing) {
    const float yaw = m_graphClient.GetCurrentYaw();
    const QvV3d heading{std::sin(yaw), 0.0f, std::cos(yaw)};
    // Compares the target with a point m_targetLeadDistance ahead of the vehicle along the
    // client's heading. With a lead of 10, a vehicle at 0 and a target at 7, the target is 3
    // short: the dot product is negative and the client advances by 3. With the target at 12 it
    // stays put and the update still counts as moved.
    const QvV3d toTarget = Sub(m_targetPosition, AddScaled(position, heading, m_targetLeadDistance));
    bool moved = true;
    if (Dot(toTarget, heading) < 0.0f) {
        const float advance = Length(toTarget);
        if (advance > 0.0f) {
            // The distance goes in as the scale and the step below is 1.0, so the advance depends
            // on the gap and not on the frame time.
            m_graphClient.SetScale(advance);
            const GraphNodeHandle next = m_graphClient.GetNextNode();
            m_lastClientResult = m_graphClient.Update(1.0f);
            moved = m_lastClientResult != 0;
            // A new next node means the client passed a node, so the road between its previous and
            // next nodes is taken. If the network has none, the old road stays held.
            if (m_lastClientResult == 1 && m_graphClient.GetNextNode() != next) {
                SafePtr<Road> road =
                    RoadNetwork::GetSingleton().GetRoad(m_graphClient.GetPreviousNode(), m_graphClient.GetNextNode());
                if (Road* pNew = road.Get())
                    SetRoad(road, position, m_graphClient.GetNextNode() == pNew->GetEndNode(),
                            Dot(facing, pNew->GetDirection()) >= 0.0f);
            }
        }
    } else {
#ifndef HALDEN_FINAL
        // The vehicle overtook its client (it drove faster than the lead):
        // worth knowing while tuning, not a fault. Told once a run.
        static bool s_toldOvertaken = false;
        if (!s_toldOvertaken && Length(Sub(position, m_targetPosition)) < m_targetLeadDistance) {
            s_toldOvertaken = true;
            ReportOnce(REPORT_DEBUG, "RoadNav: the vehicle is ahead of its graph client "
                                     "(distanceFromTarget >= m_targetLeadDistance fails).\n");
        }
#endif
    }
    if (Road* pRoad = m_pCurRoad.Get()) {
        // Fraction and facing are refreshed from the vehicle's real position even when the client
        // stood still, since the lane update and the queries read them.
        pRoad->GetRoadFraction(position, &m_roadFraction, nullptr, nullptr);
        m_facingAlong = Dot(facing, pRoad->GetDirection()) >= 0.0f;
        UpdateLane(dt);
    }
    UpdateTargetPosition();
    return moved;
}

bool RoadNav::UpdateOnRoads(float dt, const QvV3d& position, const QvV3d& facing, const QvV3d& wanted) {
    // This mode steers by direction, so the path is dropped from both the navigator and the
    // client.
    m_pPath = nullptr;
    m_graphClient.ClearPath();
    RoadNetwork& network = RoadNetwork::GetSingleton();
    auto take = [&](const SafePtr<Road>& road) {
        // An empty search result changes nothing: the current road stays held.
        if (Road* pNew = road.Get())
            SetRoad(road, position, Dot(wanted, pNew->GetDirection()) >= 0.0f,
                    Dot(facing, pNew->GetDirection()) >= 0.0f);
    };
    if (Road* pRoad = m_pCurRoad.Get()) {
        bool atStart = false;
        bool atEnd = false;
        const bool onRoad = pRoad->GetRoadFraction(position, &m_roadFraction, &atStart, &atEnd);
        if (!onRoad) {
            take(network.FindRoadFromCurrent(m_pCurRoad, position, wanted));
        } else if (atStart || atEnd) {
            const float c = Dot(wanted, pRoad->GetDirection());
            // At fraction 1 the road is kept only if the wanted direction points back along it
            // within about 30 degrees, at fraction 0 only if it points forward along it as
            // closely. Elsewhere in a junction zone it is kept while the direction is within 30
            // degrees of the road's line either way; at 45 degrees the cosine is 0.707, below
            // 0.866, and a new road is sought.
            const bool change = (m_roadFraction == 1.0f && c >= kEndChangeCos) ||
                                (m_roadFraction == 0.0f && c <= kStartChangeCos) || std::fabs(c) < kRoadChangeCos;
            if (change) take(network.FindRoad(atStart ? pRoad->GetStartNode() : pRoad->GetEndNode(), wanted));
        }
    } else {
        take(network.FindNearestRoad(position, wanted));
    }
    // Read again because the steps above may have exchanged the road.
    Road* pRoad = m_pCurRoad.Get();
    if (pRoad == nullptr) return false;
    m_headingToEnd = Dot(wanted, pRoad->GetDirection()) >= 0.0f;
    m_facingAlong = Dot(facing, pRoad->GetDirection()) >= 0.0f;
    UpdateLane(dt);
    // A road of no length has no fraction to lead by.
    const float lead = pRoad->GetLength() > 0.0f ? m_targetLeadDistance / pRoad->GetLength() : 0.0f;
    // A lead of 10 on a road of length 50 is 0.2, so from fraction 0.3 the target lies at 0.5
    // heading to the end and at 0.1 heading to the start. The lane counts from the direction of
    // travel, hence its sign flips on the way to the start.
    if (m_headingToEnd)
        pRoad->GetLanePosition(m_roadFraction + lead, m_currentLane, &m_targetPosition);
    else
        pRoad->GetLanePosition(m_roadFraction - lead, -m_currentLane, &m_targetPosition);
    return true;
}

// The held road is not released, so a later start can still choose its node from it.
void RoadNav::Stop() {
    m_pPath = nullptr;
    m_graphClient.ClearPath();
    m_graphClient.Stop();
}

void RoadNav::TurnAround() {
    const GraphNodeHandle back = m_graphClient.GetPreviousNode();
    if (!back.IsValid()) return;
    QvV3d at = m_graphClient.GetPosition();
    m_graphClient.SetPositionToNode(back, &at, nullptr, false);
    // The road stays the same while the travel direction reverses. UpdateOnGraph recomputes the
    // heading flag only when it takes a new road, so without this flip the junction queries would
    // look at the wrong end.
    m_headingToEnd = !m_headingToEnd;
    m_facingAlong = !m_facingAlong;
}

void RoadNav::SetRoad(const SafePtr<Road>& road, const QvV3d& position, bool headingToEnd, bool facingAlong) {
    if (m_pCurRoad.Get() != nullptr) {
        // Must come before the assignment below, which overwrites the only handle to the old road.
        // An empty `road` is allowed and leaves the navigator holding none.
        if (RoadNetwork* pNetwork = RoadNetwork::GetSingletonPtr()) pNetwork->ReleaseRoad(m_pCurRoad);
    }
    m_pCurRoad = road;
    m_headingToEnd = headingToEnd;
    m_facingAlong = facingAlong;
    if (Road* pRoad = m_pCurRoad.Get()) {
        ClampLane();
        pRoad->GetRoadFraction(position, &m_roadFraction, nullptr, nullptr);
    }
}

void RoadNav::UpdateTargetPosition() {
    const Road* pRoad = m_pCurRoad.Get();
    const float offset = pRoad != nullptr ? pRoad->GetLaneOffset(m_currentLane) : m_currentLane * kNoRoadLaneWidth;
    const float yaw = m_graphClient.GetCurrentYaw();
    // Shifts the client's position sideways, at right angles to its heading: at yaw 0 it heads
    // along +z and an offset of 2 moves the target 2 toward -x.
    m_targetPosition = AddScaled(m_graphClient.GetPosition(), QvV3d{-std::cos(yaw), 0.0f, std::sin(yaw)}, offset);
}

// ---- queries ----

bool RoadNav::GetTurnInfo(float* pDistanceBeforeTurn, float* pDeltaYaw) const {
    ZU_CHECK(pDistanceBeforeTurn, false);
    ZU_CHECK(pDeltaYaw, false);
    if (m_graphClient.GetLookAheadNode().IsValid()) {
        const bool known = m_graphClient.GetRemaining(pDistanceBeforeTurn, pDeltaYaw, nullptr);
        // Counts to the near edge of the junction rather than its centre, taking half the held
        // road's width; the result can fall below zero inside the junction.
        if (const Road* pRoad = m_pCurRoad.Get()) *pDistanceBeforeTurn -= pRoad->GetWidth() * 0.5f;
        return known;
    }
    const NavPath* pPath = m_pPath.Get();
    // With no look-ahead node, a turn is still reported at the path's last node: the bend from the
    // approach to that node into the line to the final position. This needs the client to have
    // reached the last path index.
    if (pPath == nullptr || pPath->GetNodeCount() == 0 || m_graphClient.GetPathIndex() != pPath->GetNodeCount() - 1)
        return false;
    QvV3d last;
    if (!pPath->GetNodeHandle(pPath->GetNodeCount() - 1).GetPosition(&last)) return false;
    const QvV3d front = VehicleFrontPoint();
    *pDistanceBeforeTurn = Length(Sub(last, front));
    *pDeltaYaw = WrapAngle(YawOf(Sub(last, front)) - YawOf(Sub(m_finalPosition, last)));
    return true;
}

float RoadNav::GetDistanceToJunction() const {
    const Road* pRoad = m_pCurRoad.Get();
    if (pRoad == nullptr) return -1.0f;
    // Example: length 100, width 10, fraction 0.9, heading to the end: 10 remain, less 5 for the
    // junction zone gives 5. At 0.97 the result would be -2 and is raised to 0, so -1 is left to
    // mean no road.
    const float d = (m_headingToEnd ? 1.0f - m_roadFraction : m_roadFraction) * pRoad->GetLength();
    const float beyondZone = d - pRoad->GetWidth() * 0.5f;
    return beyondZone >= 0.0f ? beyondZone : 0.0f;
}

bool RoadNav::GetJunctionTurnCosines(float* pMaxCos, float* pMinCos) const {
    const Road* pRoad = m_pCurRoad.Get();
    if (pRoad == nullptr) return false;
    *pMaxCos = m_headingToEnd ? pRoad->GetEndJunctionMaxCos() : pRoad->GetStartJunctionMaxCos();
    *pMinCos = m_headingToEnd ? pRoad->GetEndJunctionMinCos() : pRoad->GetStartJunctionMinCos();
    return true;
}

float RoadNav::GetDistanceToLeftEdge(const QvV3d& position) const {
    const Road* pRoad = m_pCurRoad.Get();
    if (pRoad == nullptr) return 0.0f;
    const float s = pRoad->GetLateralOffset(position);
    // The lateral offset is measured against the road's own direction, so its sign flips for a
    // vehicle facing the other way. With width 10 and offset 2, facing along gives 7 here and 3 on
    // the right; facing against swaps them. Off the road one of the two goes negative.
    return pRoad->GetWidth() * 0.5f + (m_facingAlong ? s : -s);
}

float RoadNav::GetDistanceToRightEdge(const QvV3d& position) const {
    const Road* pRoad = m_pCurRoad.Get();
    if (pRoad == nullptr) return 0.0f;
    const float s = pRoad->GetLateralOffset(position);
    return pRoad->GetWidth() * 0.5f - (m_facingAlong ? s : -s);
}
