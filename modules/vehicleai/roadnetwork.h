#pragma once

// The road network the AI cars drive on (the program's cheap random source,
// which the network draws from, is in randomfloat.h). Roads are made on
// demand from the navigation graphs' connections, one per unordered node
// pair, and pruned once their graph unloads. Main thread only.

#include <cstdint>
#include <map>
#include <vector>

#include "common/allocator.h"
#include "common/safeptr.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "graph/navgraph.h"
#include "modules/vehicleai/randomfloat.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"
#include "vandre/src/qvvector.h"

// A stretch of road between two graph nodes, oriented by the node positions
// (smaller x first, then y, then z, then node identity), never by how the
// connection was authored. Lanes count outward from the median's middle; right
// lanes lie on the right vector's side.
class Road : public SafePtrTarget {
public:
    // The entities on a road held without allocating as they come and go.
    static constexpr size_t kPhantomEntityRoom = 32;
    Road(const GraphNodeHandle& start, const GraphNodeHandle& end, uint64_t key);
    // Takes the phantom out of the physics world; the safe-pointer base
    // then resets every SafePtr<Road> still held to null.
    ~Road() override;
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    const GraphNodeHandle& GetStartNode() const { return m_start; }
    const GraphNodeHandle& GetEndNode() const { return m_end; }
    const QvV3d& GetDirection() const { return m_direction; }
    const QvV3d& GetRight() const { return m_right; }
    float GetLength() const { return m_length; }
    float GetWidth() const { return m_width; }
    float GetLaneWidth() const { return m_laneWidth; }
    float GetMedianWidth() const { return m_medianWidth; }
    int32_t GetNumRightLanes() const { return m_numRightLanes; }
    int32_t GetNumLeftLanes() const { return m_numLeftLanes; }
    float GetSpeedLimit() const { return m_speedLimit; }
    float GetMaxSpeedHint() const { return m_maxSpeed; }
    float GetMinHeight() const { return m_minHeight; }
    float GetMaxHeight() const { return m_maxHeight; }
    uint32_t GetRoadFlags() const { return m_roadFlags; }
    float GetStartJunctionMaxCos() const { return m_startMaxCos; }
    float GetStartJunctionMinCos() const { return m_startMinCos; }
    float GetEndJunctionMaxCos() const { return m_endMaxCos; }
    float GetEndJunctionMinCos() const { return m_endMinCos; }
    uint64_t GetKey() const { return m_key; }
    // The box over the road (50 ft past each end, 1 m above its top) that
    // collects the bodies standing on it.
    PhysicsKit::AabbPhantom* GetPhantom() const;
    // The entities of the bodies the phantom holds, in its order (none
    // without a phantom); the lane choice of every vehicle on the road
    // reads them each frame.
    const std::vector<Entity*>& GetPhantomEntities() const;

    // The fraction t in [0, 1] of the nearest point on the road; at-start and
    // at-end also hold inside the junction zone (within half a road width of
    // the node) of a position on the road. Returns whether p is on the road.
    bool GetRoadFraction(const QvV3d& p, float* pRoadFraction, bool* pAtStart, bool* pAtEnd) const;
    bool Contains(const QvV3d& p) const;
    // Lane 1 is the middle of the first right lane, -1 of the first left
    // lane; values within ±0.5 lie on the median.
    void GetLanePosition(float fraction, float lane, QvV3d* pOut) const;
    // The lane's offset from the centre line along the right vector.
    float GetLaneOffset(float lane) const;
    const QvV3d& GetStartPosition() const { return m_startPosition; }
    float GetLateralOffset(const QvV3d& p) const;

private:
    void ReadProperties(NavGraph* pGraph, uint16_t instance, bool bNeighbor);
    void ComputeJunctionCosines();
    void BuildPhantom();

    GraphNodeHandle m_start;
    GraphNodeHandle m_end;
    QvV3d m_startPosition{0.0f, 0.0f, 0.0f};
    QvV3d m_endPosition{0.0f, 0.0f, 0.0f};
    QvV3d m_direction{0.0f, 0.0f, 0.0f};
    QvV3d m_right{0.0f, 0.0f, 0.0f};
    float m_length = 1.0f;
    uint32_t m_roadFlags = 0;
    float m_maxSpeed = 446.7073f;     // m/s
    float m_speedLimit = 11.178862f;  // m/s (25 mph)
    int32_t m_numLeftLanes = 2;
    int32_t m_numRightLanes = 2;
    float m_width = 19.0f;
    float m_laneWidth = 4.0f;
    float m_medianWidth = 0.0f;
    float m_minHeight = 3.0f;
    float m_maxHeight = 6.0f;
    float m_startMaxCos = -1.0f;
    float m_startMinCos = 1.0f;
    float m_endMaxCos = -1.0f;
    float m_endMinCos = 1.0f;
    uint64_t m_key;
    PhysicsKit::AabbPhantom* m_pPhantom = nullptr;
    mutable PhantomEntityCache m_phantomEntities{kPhantomEntityRoom};
};

class RoadNetwork : public CEventHandler, public Singleton<RoadNetwork> {
public:
    explicit RoadNetwork(IAllocator* pAllocator);
    ~RoadNetwork() override;
    RoadNetwork(const RoadNetwork&) = delete;
    RoadNetwork& operator=(const RoadNetwork&) = delete;

    IAllocator* GetAllocator() const { return m_pAllocator; }

    // Prunes, on the running tick, the roads whose graph went away.
    void HandleEvents(const CMsg& msg) override;

    // The road between the two nodes, made on first request; null when either
    // handle does not resolve.
    SafePtr<Road> GetRoad(const GraphNodeHandle& a, const GraphNodeHandle& b);
    // The road leaving the node most nearly along d (any length).
    SafePtr<Road> FindRoad(const GraphNodeHandle& node, const QvV3d& d);
    SafePtr<Road> FindNearestRoad(const QvV3d& p, const QvV3d& d);
    SafePtr<Road> FindRoadFromCurrent(const SafePtr<Road>& current, const QvV3d& p, const QvV3d& d);
    // Destroys the road when `pRoad` is its last holder; otherwise nothing.
    void ReleaseRoad(SafePtr<Road>& pRoad);

    size_t GetNumRoads() const { return m_roads.size(); }

    // A node's identity in road keys: its graph's serial and its index.
    static uint32_t NodeIdentity(NavGraph* pGraph, const GraphNode* pNode);

private:
    void DestroyRoad(Road* pRoad);

    using RoadMap = std::map<uint64_t, Road*, std::less<uint64_t>,
                             StlIAllocatorAdapter<std::pair<const uint64_t, Road*>>>;

    IAllocator* m_pAllocator;
    RoadMap m_roads;
};

