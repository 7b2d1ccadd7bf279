#pragma once

// The AI's view of one vehicle: where it is and faces (cached once per
// frame), the steering toward a point or a heading, whether a line or a
// swept sphere from the vehicle is clear of the world, the navigation-graph
// node it stands on (cached per game millisecond and per position), and
// whether a moving or standing object lies in its way, found among the
// bodies overlapping a box phantom over the road ahead. It owns the
// vehicle's road navigator.
//
// The vehicle brain builds the proxy for its vehicle, calls CreatePhantom,
// and each tick ClearFrameCaches and UpdatePhantom before its machines run.
// Without a physics world the queries find nothing (every line is clear, no
// obstacle is ahead). The proxy watches its vehicle: when the vehicle goes,
// the phantom leaves the world and the proxy answers as one without a
// vehicle until the brain deletes it. Main thread only; the physics world
// reads the phantom during its step, the proxy moves it between steps.

#include <cstdint>

#include "graph/navgraph.h"
#include "modules/vehicleai/roadnav.h"
#include "modules/vehicles/basevehicle.h"
#include "physics/physicsproperty.h"
#include "vandre/src/qvvector.h"

class VehicleProxy;

namespace PhysicsKit {
class AabbPhantom;
class SphereShape;
}  // namespace PhysicsKit

// Takes the nearest node (the search offers them nearest first) that the
// proxy's sphere test reaches clear from the search position.
class VehicleProxyNodeVisitor : public GraphVisitor {
public:
    explicit VehicleProxyNodeVisitor(VehicleProxy* pProxy) : m_pProxy(pProxy) {}
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) override;
    bool AcceptGraph(NavGraph*) override { return true; }

    GraphNodeHandle m_node;
    VehicleProxy* m_pProxy;
};

class VehicleProxy : private VehicleWatcher {
public:
    static constexpr float kFrontOffset = 2.4695122f;
    static constexpr float kSteeringFullLock = 0.4886922f;  // 28 degrees
    static constexpr float kQueryHeight = 1.3719512f;
    static constexpr float kSphereRadius = 0.8384147f;
    // The vehicle itself and at most 3 given.
    static constexpr uint32_t MAX_NUM_EXCLUDE_ENTITIES = 4;
    // Words of the sphere test's filter: layers with and without excluded
    // ids, and the second mask.
    static constexpr uint32_t kLayersWithExclusions = 0x22;
    static constexpr uint32_t kLayersWithoutExclusions = 2;
    static constexpr uint32_t kSecondMask = 0x400000;
    static constexpr uint32_t kClearLineKind = 3;
    static constexpr uint32_t kPhantomLayer = 11;
    // The look-ahead box in the vehicle's frame (z forward).
    static constexpr float kBoxHalfWidth = 15.243902f;
    static constexpr float kBoxHalfHeight = 1.8292683f;
    static constexpr float kBoxNear = 2.4695122f;
    static constexpr float kBoxFar = 32.957316f;
    // Obstacles ahead.
    static constexpr float kCreepSpeed = 1.1178862f;          // 2.5 mph
    static constexpr float kObstacleTimeSpeed = 6.7073174f;  // 15 mph
    static constexpr float kOwnRadius = 1.5f;
    static constexpr float kOtherRadius = 1.0f;
    static constexpr float kStoppingFactor = 1.15f;
    static constexpr float kBehindYaw = 1.5707964f;
    // Same position for the node cache.
    static constexpr float kSamePosition = 0.0001f;

    explicit VehicleProxy(BaseVehicle* pVehicle);
    virtual ~VehicleProxy();
    VehicleProxy(const VehicleProxy&) = delete;
    VehicleProxy& operator=(const VehicleProxy&) = delete;

    // Creates (or moves) the phantom round the look-ahead box at the
    // vehicle's matrix and adds it to the world; asserts "GetVehicle()"
    // without a vehicle. True when a phantom exists.
    bool CreatePhantom();
    void UpdatePhantom();
    void ClearFrameCaches();

    BaseVehicle* GetVehicle() const { return m_pVehicle; }
    RoadNav& GetRoadNav() { return m_roadNav; }
    PhysicsKit::AabbPhantom* GetPhantom() const { return m_pPhantom; }

    // The at axis, neither cached nor normalised.
    QvV3d ComputeForward() const;
    // The unit at axis, once per frame.
    const QvV3d& GetForward();
    // The front point, kFrontOffset ahead of the vehicle, once per frame.
    const QvV3d& GetPosition();
    // The vehicle's own position, read with the front point.
    const QvV3d& GetVehiclePosition();
    static float GetFrontOffset() { return kFrontOffset; }
    float GetHeading() const;
    // Yaw from the front point, and bearing from the vehicle's position.
    float GetYawTo(const QvV3d& point);
    float GetBearingTo(const QvV3d& point) const;
    // Heading minus bearing, in -pi..pi.
    float GetYawDifferenceTo(const QvV3d& point) const;
    // -1..1, full lock at 28 degrees; positive when the heading lies to the
    // positive-yaw side of the wanted yaw.
    float GetSteeringToYaw(float yaw) const;
    float GetSteeringToPoint(const QvV3d& point);

    // The sphere test from the front point. More than 3 excluded ids
    // assert; the first 3 are used.
    bool IsClearLine(const QvV3d& point, const uint32_t* pExcluded, uint32_t numExcluded);
    // A sphere swept from `from` to `to`, both raised by kQueryHeight: true
    // when it hits nothing. With excluded ids the vehicle itself is excluded
    // too; without, it is not.
    bool IsClearLinearCast(const QvV3d& from, const QvV3d& to, const uint32_t* pExcluded, uint32_t numExcluded);
    // The vehicle's node: the nearest the sphere test reaches clear, or an
    // invalid handle.
    GraphNodeHandle GetNearestGraphNode();
    // Whether an object in the look-ahead volume is on a collision course
    // within the time the vehicle's speed allows.
    bool IsDynamicObstacleAhead();

private:
    void OnVehicleDestroyed(BaseVehicle* pVehicle) override;
    void DropPhantom();

    BaseVehicle* m_pVehicle;
    RoadNav m_roadNav;
    PhysicsKit::AabbPhantom* m_pPhantom = nullptr;
    PhantomEntityCache m_phantomEntities{Road::kPhantomEntityRoom};  // of m_pPhantom
    // The swept sphere, made once.
    PhysicsKit::SphereShape* m_pSphere = nullptr;
    QvV3d m_forward{0.0f, 0.0f, 1.0f};
    QvV3d m_frontPoint{0.0f, 0.0f, 0.0f};
    QvV3d m_vehiclePosition{0.0f, 0.0f, 0.0f};
    uint32_t m_forwardValid = 0;
    uint32_t m_frontPointValid = 0;
    GraphNodeHandle m_nearestNode;
    uint32_t m_nearestNodeTime = 0;
    QvV3d m_nearestNodePosition{0.0f, 0.0f, 0.0f};
};
