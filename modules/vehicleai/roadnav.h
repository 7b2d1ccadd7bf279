#pragma once

// The road navigator of one computer-driven vehicle. It keeps the vehicle on
// the road network: the current road, how far along it the vehicle is and in
// which sense it travels, a graph client running a lead distance ahead that
// picks the way at every junction, and each frame the target position the
// driving machines steer at (the lead point, moved into the vehicle's lane).
//
// Two ways of driving: on the graph (a start operation, then UpdateOnGraph
// every frame; the client chooses by a wander, chase or lead score, or
// follows a path) and on roads (UpdateOnRoads every frame with a wanted
// travel direction; the client is not used).
//
// Lanes are numbered in the vehicle's frame: positive to the right of its
// travel, negative to the left, 0 the middle of the median, lane 1 the middle
// of the first lane right of the median. A vehicle heading to the road's end
// node uses the road's own numbers, one heading to its start node their
// negation.
//
// A road is held through a safe pointer: the network may destroy it (its
// graph unloaded), after which the navigator answers its no-road values until
// it takes another. Whenever the held road changes, the old one is offered to
// the network's ReleaseRoad first, so the last navigator on a road frees it.
//
// The proxy and brain pointers may be null (a navigator not yet owned): the
// vehicle's facing is then +z at the origin and the start-turn distance the
// driving attributes' default. Main thread only; nothing re-enters.

#include <cstdint>

#include "common/safeptr.h"
#include "graph/graphclient.h"
#include "modules/vehicleai/roadnetwork.h"
#include "vandre/src/qvvector.h"

class Entity;
class NavPath;
class DrivingAttributes;
class VehicleBrain;
class VehicleProxy;
class RoadNav;

// The navigator's graph client knows its navigator, which the scoring
// callbacks read back.
class RoadNavGraphClient : public GraphClient {
public:
    RoadNav* GetRoadNav() const { return m_pRoadNav; }
    void SetRoadNav(RoadNav* pRoadNav) { m_pRoadNav = pRoadNav; }

private:
    RoadNav* m_pRoadNav = nullptr;
};

class RoadNav {
public:
    static constexpr float kDefaultTargetLeadDistance = 2.1341464f;  // 7 ft
    // Chase and lead scores choose only within this much of the connection's end.
    static constexpr float kChooseDistance = 15.0f;
    static constexpr float kLeadSeconds = 5.0f;
    // Lane offset per lane without a road.
    static constexpr float kNoRoadLaneWidth = 2.0f;
    // Lane choice: obstacles considered, how far ahead, the creeping speed
    // of a vehicle at rest, the prediction horizon and the spheres' radius.
    static constexpr uint32_t kMaxLaneObstacles = 20;
    static constexpr float kLaneObstacleRangeSq = 929.50629f;  // 30.487805 m (100 ft)
    static constexpr float kCreepSpeed = 1.1178862f;           // 2.5 mph
    static constexpr float kLaneHorizon = 3.0f;
    static constexpr float kLaneSphereRadius = 1.0f;

    RoadNav();
    ~RoadNav();
    RoadNav(const RoadNav&) = delete;
    RoadNav& operator=(const RoadNav&) = delete;

    void SetOwners(VehicleBrain* pBrain, VehicleProxy* pProxy);
    // The brain's tuning, which the navigator reads for its turns; handed in
    // by the brain, whose class lies above the navigator. Null: defaults.
    void SetDrivingAttributes(const DrivingAttributes* pAttributes) { m_pDrivingAttributes = pAttributes; }

    // Each forgets the path, installs its score and target, then places the
    // client on the graph; false when there is no node to head for (nothing
    // else changes then). StartLead also grants the client U-turns, for good.
    bool StartWander(const QvV3d& position, const QvV3d& facing);
    bool StartChase(Entity* pTarget, const QvV3d& position, const QvV3d& facing);
    bool StartLead(Entity* pTarget, const QvV3d& position, const QvV3d& facing);
    // Follows the path from its node `index`; false (asserting "0") when that
    // node does not resolve.
    bool StartOnPath(NavPath* pPath, uint32_t index, const QvV3d& finalPosition, const QvV3d& facing);

    // Advances the client just enough to keep it the lead distance ahead;
    // false when the client could not move.
    bool UpdateOnGraph(float dt, const QvV3d& position, const QvV3d& facing);
    // Keeps to the road that best matches the wanted travel direction; false
    // (target unchanged) without a road near the vehicle.
    bool UpdateOnRoads(float dt, const QvV3d& position, const QvV3d& facing, const QvV3d& wanted);
    // Forgets the path and stops the client.
    void Stop();
    // Sends the client back toward the node it came from and inverts the
    // heading-to-end and facing-along senses; nothing without such a node.
    void TurnAround();

    // Releases the held road first; a null road is allowed.
    void SetRoad(const SafePtr<Road>& road, const QvV3d& position, bool headingToEnd, bool facingAlong);
    // The client's position moved into the current lane.
    void UpdateTargetPosition();

    const QvV3d& GetTargetPosition() const { return m_targetPosition; }
    Road* GetCurrentRoad() const { return m_pCurRoad.Get(); }
    RoadNavGraphClient& GetGraphClient() { return m_graphClient; }
    void SetTargetLeadDistance(float distance) { m_targetLeadDistance = distance; }
    uint32_t GetLastUpdateResult() const { return m_lastClientResult; }
    bool IsHeadingToEnd() const { return m_headingToEnd; }
    bool IsFacingAlong() const { return m_facingAlong; }
    float GetRoadFraction() const { return m_roadFraction; }

    // Distance before the coming turn (half a road width less on a road; may
    // be negative) and its yaw change; false when no turn is known.
    bool GetTurnInfo(float* pDistanceBeforeTurn, float* pDeltaYaw) const;
    // Distance to the junction zone ahead: 0 inside it, -1.0 without a road.
    float GetDistanceToJunction() const;
    // The coming end's straightest and sharpest turn cosines; false without a road.
    bool GetJunctionTurnCosines(float* pMaxCos, float* pMinCos) const;
    // Distances to the road's edges on the vehicle's left and right; 0.0 without a road.
    float GetDistanceToLeftEdge(const QvV3d& position) const;
    float GetDistanceToRightEdge(const QvV3d& position) const;

    VehicleProxy* GetVehicleProxy() const { return m_pVehicleProxy; }
    VehicleBrain* GetVehicleBrain() const { return m_pVehicleBrain; }

    // ---- lanes ----
    // Clamped to the lanes of the vehicle's frame; a change time of 0 moves
    // both lanes at once, else the current lane moves at a rate that arrives
    // in that time. Setting the target already set keeps the change going.
    void SetLane(float lane, float seconds);
    // The lane of the position's lateral offset; nothing without a road.
    void SetLaneFromPosition(const QvV3d& position, float seconds);
    // Pulls the lanes in to a new road's lane counts.
    void ClampLane();
    // Moves the current lane toward the target (asserts "m_pCurRoad" without
    // a road); with the automatic choice on and no change going, picks a lane.
    void UpdateLane(float dt);
    // The lane (vehicle frame) with the latest predicted contact among the
    // target lane and its two neighbours, or the first clear one.
    float ChooseLane();
    void SetAutomaticLaneChoice(bool on) { m_automaticLaneChoice = on; }
    float GetTargetLane() const { return m_targetLane; }
    float GetCurrentLane() const { return m_currentLane; }
    float GetLaneChangeFractionPerSecond() const { return m_laneChangeFractionPerSecond; }

    // The three scoring callbacks of the graph client.
    static int32_t WanderScore(GraphClient* pClient, const GraphNodeHandle& from, const GraphNodeHandle& candidate);
    static int32_t ChaseScore(GraphClient* pClient, const GraphNodeHandle& from, const GraphNodeHandle& candidate);
    static int32_t LeadScore(GraphClient* pClient, const GraphNodeHandle& from, const GraphNodeHandle& candidate);

private:
    bool PlaceOnGraph(const QvV3d& position, const QvV3d& facing);
    void PrepareClient();
    // The road leaving `node` along `direction`, held with the vehicle
    // heading for the node; then the target.
    void TakeRoadFrom(const GraphNodeHandle& node, const QvV3d& direction, const QvV3d& position, const QvV3d& facing);
    float StartTurnDistance() const;
    QvV3d VehicleForward() const;
    QvV3d VehicleFrontPoint() const;
    // Lanes on the vehicle's right and left in its frame.
    int32_t LanesOnRight() const;
    int32_t LanesOnLeft() const;

    VehicleProxy* m_pVehicleProxy = nullptr;
    VehicleBrain* m_pVehicleBrain = nullptr;
    const DrivingAttributes* m_pDrivingAttributes = nullptr;
    RoadNavGraphClient m_graphClient;
    uint32_t m_lastClientResult = 0;
    SafePtr<NavPath> m_pPath;
    QvV3d m_targetPosition{0.0f, 0.0f, 0.0f};
    QvV3d m_finalPosition{0.0f, 0.0f, 0.0f};
    float m_targetLeadDistance = kDefaultTargetLeadDistance;
    float m_targetLane = 1.0f;
    float m_currentLane = 1.0f;
    float m_laneChangeFractionPerSecond = 0.0f;
    bool m_automaticLaneChoice = true;
    SafePtr<Road> m_pCurRoad;
    bool m_headingToEnd = true;
    bool m_facingAlong = true;
    float m_roadFraction = 0.0f;
};
