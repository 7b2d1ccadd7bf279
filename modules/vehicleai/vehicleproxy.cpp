// The vehicle proxy: per-frame caches, steering, the sphere test, the
// nearest node and the obstacle ahead.
#include "modules/vehicleai/vehicleproxy.h"

#include <algorithm>
#include <cmath>

#include "common/assert.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/weaponfire.h"
#include "modules/utils/utils.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicles/basevehicle.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"

using namespace RoadNavMath;

namespace {

// Answers the driving machines' questions about one vehicle: where it points, how far to steer,
// what is clear and what is in the way. The forward axis and front point are computed on first use
// and kept until ClearFrameCaches, so a moved vehicle shows in them only after that call. Line
// tests sweep one shared sphere through the physics world, and the node search filters its
// candidates with the same sweep. The obstacle test instead goes through the entities overlapping
// the phantom, which must have been created and then moved along by UpdatePhantom.
PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

// At the query height of 1.37 the sphere of radius 0.84 has its underside about 0.53 above the
// given points, so level ground and low kerbs do not block a sweep.
PhysicsKit::Vector4 Raised(const QvV3d& p, float height) { return {p.x, p.y + height, p.z, 1.0f}; }

}  // namespace

bool VehicleProxyNodeVisitor::Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) {
    ZU_CHECK(m_pProxy, false);
    // A blocked node returns false and the search goes on to the next; if none is reachable,
    // m_node keeps its initial invalid handle.
    if (!m_pProxy->IsClearLinearCast(point, pGraph->GetNodePosition(pNode), nullptr, 0)) return false;
    m_node = GraphNodeHandle(pGraph, pNode);
    return true;
}

VehicleProxy::VehicleProxy(BaseVehicle* pVehicle) : m_pVehicle(pVehicle) {
    m_pSphere = new PhysicsKit::SphereShape(kSphereRadius);
    if (m_pVehicle != nullptr) m_pVehicle->SetWatcher(this);
}

VehicleProxy::~VehicleProxy() {
    // The watcher slot is cleared only while it still holds this proxy, so one that has since been
    // taken over is left alone.
    if (m_pVehicle != nullptr && m_pVehicle->GetWatcher() == this) m_pVehicle->SetWatcher(nullptr);
    DropPhantom();
    m_pSphere->RemoveReference();
}

void VehicleProxy::DropPhantom() {
    // Both OnVehicleDestroyed and the destructor come here; the null pointer makes the second call
    // do nothing.
    if (m_pPhantom == nullptr) return;
    PhantomUtils::RemovePhantomFromWorld(&m_pPhantom);
    m_pPhantom->RemoveReference();
    m_pPhantom = nullptr;
}

// The phantom names the vehicle as its entity: it leaves the world with the
// vehicle, before the brain's next tick finds the vehicle gone.
void VehicleProxy::OnVehicleDestroyed(BaseVehicle* pVehicle) {
    if (pVehicle != m_pVehicle) return;
    DropPhantom();
    // Also keeps the destructor from touching the destroyed vehicle.
    m_pVehicle = nullptr;
}

bool VehicleProxy::CreatePhantom() {
    ZU_CHECK(GetVehicle(), false);
    UpdatePhantom();
    PhantomUtils::AddPhantomToWorld(&m_pPhantom);
    return m_pPhantom != nullptr;
}

void VehicleProxy::UpdatePhantom() {
    if (m_pVehicle == nullptr) return;
    QvV3d corners[8];
    // Each bit of i picks one side: i = 5 (binary 101) is positive x, negative y and the far end.
    // The near end lies at the front point.
    for (int i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? kBoxHalfWidth : -kBoxHalfWidth, (i & 2) ? kBoxHalfHeight : -kBoxHalfHeight,
                      (i & 4) ? kBoxFar : kBoxNear};
    PhantomUtils::CreateOrUpdateBoxPhantom(m_pVehicle, &m_pPhantom, corners, kPhantomLayer);
    // The volume carries the vehicle's own id: a vehicle moved by a
    // character controller (a helicopter) would otherwise stand against
    // its own look-ahead volume as against a wall.
    if (m_pPhantom != nullptr)
        m_pPhantom->GetCollidable()->SetCollisionFilterInfo(
            CollisionFilter::MakeFilterInfo(kPhantomLayer, 31, m_pVehicle->GetCollisionId()));
}

void VehicleProxy::ClearFrameCaches() {
    m_forwardValid = 0;
    m_frontPointValid = 0;
}

QvV3d VehicleProxy::ComputeForward() const {
    return m_pVehicle != nullptr ? m_pVehicle->GetAt() : QvV3d{0.0f, 0.0f, 1.0f};
}

const QvV3d& VehicleProxy::GetForward() {
    if (m_forwardValid == 0) {
        m_forward = Normalise(ComputeForward());
        m_forwardValid = 1;
    }
    return m_forward;
}

const QvV3d& VehicleProxy::GetPosition() {
    if (m_frontPointValid == 0) {
        m_vehiclePosition = m_pVehicle != nullptr ? m_pVehicle->GetPosition() : QvV3d{0.0f, 0.0f, 0.0f};
        m_frontPoint = AddScaled(m_vehiclePosition, GetForward(), kFrontOffset);
        m_frontPointValid = 1;
    }
    return m_frontPoint;
}

const QvV3d& VehicleProxy::GetVehiclePosition() {
    // Called for its side effect: it fills m_vehiclePosition together with the front point, so
    // both belong to the same moment.
    GetPosition();
    return m_vehiclePosition;
}

float VehicleProxy::GetHeading() const { return YawOf(ComputeForward()); }

// Measured from the cached front point, unlike GetBearingTo. For a point 1 m aside and 3.47 m
// ahead of the vehicle's position this is 45 degrees off straight ahead, while the bearing is
// about 16.
float VehicleProxy::GetYawTo(const QvV3d& point) { return YawOf(Sub(point, GetPosition())); }

float VehicleProxy::GetBearingTo(const QvV3d& point) const {
    const QvV3d at = m_pVehicle != nullptr ? m_pVehicle->GetPosition() : QvV3d{0.0f, 0.0f, 0.0f};
    return YawOf(Sub(point, at));
}

float VehicleProxy::GetYawDifferenceTo(const QvV3d& point) const {
    return WrapAngle(GetHeading() - GetBearingTo(point));
}

float VehicleProxy::GetSteeringToYaw(float yaw) const {
    // Wrapping has to come before clamping. Heading 3.1 and yaw -3.1 differ by 6.2, which wraps to
    // -0.083 and gives steering -0.17; unwrapped it would clamp to full lock the other way.
    const float error = std::clamp(WrapAngle(GetHeading() - yaw), -kSteeringFullLock, kSteeringFullLock);
    return error / kSteeringFullLock;
}

float VehicleProxy::GetSteeringToPoint(const QvV3d& point) { return GetSteeringToYaw(GetYawTo(point)); }

bool VehicleProxy::IsClearLine(const QvV3d& point, const uint32_t* pExcluded, uint32_t numExcluded) {
    // Every caller asks for the sphere test (kind kClearLineKind).
    const uint32_t numExcludedInternal = numExcluded + 1;
    ZU_ASSERT(numExcludedInternal <= MAX_NUM_EXCLUDE_ENTITIES);
    return IsClearLinearCast(GetPosition(), point, pExcluded, numExcluded);
}

bool VehicleProxy::IsClearLinearCast(const QvV3d& from, const QvV3d& to, const uint32_t* pExcluded,
                                     uint32_t numExcluded) {
    ZU_ASSERT(numExcluded<MAX_NUM_EXCLUDE_ENTITIES);
    // Leaves one slot of ids for the vehicle's own id, so a call with 5 ids uses the first 3 and
    // cannot overrun the array.
    numExcluded = std::min(numExcluded, MAX_NUM_EXCLUDE_ENTITIES - 1);
    if (pExcluded == nullptr) numExcluded = 0;
    PhysicsKit::World* pWorld = PhysicsWorld();
    if (pWorld == nullptr) return true;
    uint32_t ids[MAX_NUM_EXCLUDE_ENTITIES];
    uint32_t count = 0;
    if (numExcluded > 0) {
        ids[count++] = m_pVehicle != nullptr ? m_pVehicle->GetCollisionId() : kNoCollisionId;
        for (uint32_t i = 0; i < numExcluded; ++i) ids[count++] = pExcluded[i];
    }
    const CollisionQueryFilter filter(count > 0 ? kLayersWithExclusions : kLayersWithoutExclusions, kSecondMask,
                                      count > 0 ? ids : nullptr, count);
    PhysicsKit::Collidable probe(m_pSphere, CollisionFilter::MakeDetailedFilterInfo(filter));
    PhysicsKit::Transform start = PhysicsKit::Transform::Identity();
    start.translation = Raised(from, kQueryHeight);
    // A position that is not finite proves nothing clear.
    if (!probe.SetTransform(start)) return false;
    PhysicsKit::LinearCastInput input;
    input.to = Raised(to, kQueryHeight);
    PhysicsKit::ClosestCdPointCollector hits;
    // A cast that fails counts as blocked, whereas a missing world counts as clear.
    if (!pWorld->LinearCast(probe, input, hits, nullptr)) return false;
    return !hits.HasHit();
}

GraphNodeHandle VehicleProxy::GetNearestGraphNode() {
    const QvV3d p = m_pVehicle != nullptr ? m_pVehicle->GetPosition() : QvV3d{0.0f, 0.0f, 0.0f};
    const uint32_t now = GetGameTimeMs();
    const QvV3d moved = Sub(p, m_nearestNodePosition);
    const bool samePlace = std::fabs(moved.x) <= kSamePosition && std::fabs(moved.y) <= kSamePosition &&
                           std::fabs(moved.z) <= kSamePosition;
    // An invalid node is never reused, so a vehicle with no reachable node searches again on each
    // call.
    if (m_nearestNode.IsValid() && (now == m_nearestNodeTime || samePlace)) return m_nearestNode;
    VehicleProxyNodeVisitor visitor(this);
    NavGraph::FindNearestNode(p, visitor);
    m_nearestNode = visitor.m_node;
    m_nearestNodeTime = now;
    m_nearestNodePosition = p;
    return m_nearestNode;
}

bool VehicleProxy::IsDynamicObstacleAhead() {
    if (m_pVehicle == nullptr || m_pPhantom == nullptr) return false;
    const float nearDistance = 4.0f * kFrontOffset;
    // The search range grows with speed but not below 9.88. A braking distance of 10 gives 4.94 +
    // 11.5 = 16.44; one of 2 gives 7.24, so 9.88 is used.
    float bestDistance = std::max(nearDistance, 2.0f * kFrontOffset + kStoppingFactor * m_pVehicle->GetBrakingDistance());
    const Entity* pBest = nullptr;
    const QvV3d position = GetVehiclePosition();
    const float speed = m_pVehicle->GetSpeed();
    QvV3d velocity;
    // A standing car is tested as if creeping forwards; with no velocity it would never meet a
    // standing object.
    if (speed <= kCreepSpeed)
        velocity = Scale(GetForward(), kCreepSpeed);
    else
        m_pVehicle->GetLinearVelocity(velocity);
    // One second at 6.7 m/s, two at 13.4. At a standstill it is zero, and only obstacles nearer
    // than nearDistance normally count.
    const float timeWindow = speed / kObstacleTimeSpeed;

    for (Entity* pEntity : m_phantomEntities.Get(*m_pPhantom)) {
        if (pEntity == m_pVehicle) continue;
        const QvV3d where = pEntity->GetPosition();
        const float d = Length(Sub(where, position));
        // Written as a negated range so that a distance that is not a number is skipped too.
        if (!(d >= kFrontOffset && d <= bestDistance)) continue;
        QvV3d other;
        pEntity->GetVelocity(other);
        float t = 0.0f;
        if (!SweptSpheresFirstContact(position, where, velocity, other, kOwnRadius, kOtherRadius, t)) continue;
        if (!(t <= timeWindow || d < nearDistance)) continue;
        // Another vehicle more than 90 degrees off the heading is ignored even on a collision
        // course; other entities get no such exemption.
        if (Base::QueryInterface(pEntity, BaseVehicle::s_classId) != nullptr &&
            std::fabs(GetYawDifferenceTo(where)) > kBehindYaw)
            continue;
        pBest = pEntity;
        bestDistance = d;
    }
    return pBest != nullptr;
}
