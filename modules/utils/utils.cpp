// Geometry and physics helpers of the gameplay code.
#include "modules/utils/utils.h"

#include <cmath>

#include "common/report.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitquery.h"
#include "platform/physics/kitworld.h"

namespace {

// Works out contact times, launch velocities and launch rotations, and applies two effects to the
// physics side: extra fall speed and one disabled layer pair. The functions that return bool leave
// their out parameter alone when they return false. The box test runs the plane test for its faces
// in turn until one is hit, and the two-point launch forwards to the displacement launch.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kAxisTolerance = 0.001f;
// Layer bit fields of the pair the level turns off: layers 4 and 18.
constexpr uint32_t kLevelPairLayersA = 0x10;
constexpr uint32_t kLevelPairLayersB = 0x40000;

// The face planes in test order: axis and which corner.
struct Face {
    int axis;
    bool maximum;
};
constexpr Face kFaces[6] = {{0, true}, {0, false}, {1, true}, {1, false}, {2, true}, {2, false}};

float Component(const QvV3d& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

// Solves |p + v t| = r for A relative to B, that is a t^2 + 2 b t + (c - r^2) = 0. Ten apart,
// closing at 2, radii adding up to 2: a = 4, b = -20, c = 100, d = 16, so t0 = 16 and the time is
// 16 / 4 = 4.
bool SweptSpheresFirstContact(const QvV3d& positionA, const QvV3d& positionB, const QvV3d& velocityA,
                              const QvV3d& velocityB, float radiusA, float radiusB, float& time) {
    const QvV3d p = QvV3dDifference(positionA, positionB);
    const QvV3d v = QvV3dDifference(velocityA, velocityB);
    const float r = radiusA + radiusB;
    const float a = QvV3dDot(v, v);
    const float c = QvV3dDot(p, p);
    // Without relative motion there is no usable a to divide by, so only a contact that exists now
    // counts.
    if (a < kEpsilon) {
        if (c > r * r) return false;
        time = 0.0f;
        return true;
    }
    const float b = QvV3dDot(p, v);
    const float d = b * b - (c - r * r) * a;
    if (d < 0.0f) return false;
    // Both roots are still multiplied by a, which is positive here, so their signs can be tested
    // before the one division.
    float t0 = -b, t1 = -b;
    if (d > kEpsilon) {
        const float s = std::sqrt(d);
        t0 = -b - s;
        t1 = -b + s;
    }
    // A later root in the past means the spheres have already parted; only t0 in the past means
    // they overlap now.
    if (t1 < 0.0f) return false;
    time = t0 <= 0.0f ? 0.0f : t0 / a;
    return true;
}

// The result is not limited to the segment, so the caller tests for 0 to 1 itself.
float SegmentPlaneParameter(const QvV3d& start, const QvV3d& end, const QvV3d& normal, float distance) {
    const QvV3d d = QvV3dDifference(end, start);
    const float den = QvV3dDot(normal, d);
    if (den == 0.0f) return -1.0f;
    return -(QvV3dDot(normal, start) + distance) / den;
}

bool SegmentIntersectsBox(const QvV3d& start, const QvV3d& end, const QvV3d& maximum, const QvV3d& minimum) {
    const QvV3d d = QvV3dDifference(end, start);
    for (const Face& face : kFaces) {
        const QvV3d normal{face.axis == 0 ? 1.0f : 0.0f, face.axis == 1 ? 1.0f : 0.0f, face.axis == 2 ? 1.0f : 0.0f};
        const float plane = Component(face.maximum ? maximum : minimum, face.axis);
        // The plane form is n.x + distance = 0, hence the minus. From x = -1 to 2 against a
        // maximum of 1, t is 2 / 3.
        const float t = SegmentPlaneParameter(start, end, normal, -plane);
        if (!(t > 0.0f && t < 1.0f)) continue;
        const QvV3d point = QvV3dSum(start, QvV3dScaled(d, t));
        bool inside = true;
        for (int other = 0; other < 3 && inside; ++other) {
            // The point lies on this plane only up to rounding, so testing its own axis could
            // reject a true hit.
            if (other == face.axis) continue;
            const float x = Component(point, other);
            inside = Component(minimum, other) < x && x < Component(maximum, other);
        }
        if (inside) return true;
    }
    return false;
}

void ComputeLaunchVelocity(const QvV3d& displacement, PhysicsKit::Vector4& velocity, float horizontalSpeed) {
    const float h = std::sqrt(displacement.x * displacement.x + displacement.z * displacement.z);
    const float t = h / horizontalSpeed;
    // The negated comparison also catches NaN and a negative speed.
    if (!(t > 0.0f) || !std::isfinite(t) || !std::isfinite(displacement.y)) {
        // No flight time: no arc is defined, so the body goes straight up as
        // high as the target lies (or not at all).
        ReportOnceDefault(
            "ComputeLaunchVelocity: no flight time (no horizontal distance or speed); thrown straight up\n");
        const float rise = std::isfinite(displacement.y) && displacement.y > 0.0f ? displacement.y : 0.0f;
        velocity = {0.0f, std::sqrt(2.0f * kWeaponGravity * rise), 0.0f, 0.0f};
        return;
    }
    const float g = -kWeaponGravity;
    // Reduces to y / t + 4.9 t. A displacement of (20, 5, 0) at speed 10 gives t = 2 and vy = 2.5
    // + 9.8 = 12.3.
    const float vy = -((t - (displacement.y / g / t + t / 2.0f)) * g);
    velocity = {displacement.x / t, vy, displacement.z / t, 0.0f};
}

void ComputeLaunchVelocityBetween(const QvV3d& from, const QvV3d& to, PhysicsKit::Vector4& velocity,
                                  float horizontalSpeed) {
    ComputeLaunchVelocity(QvV3dDifference(to, from), velocity, horizontalSpeed);
}

bool LaunchRotation(const QvV3d& direction, PhysicsKit::Quaternion& rotation) {
    const float length = QvV3dLengthOf(direction);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    const QvV3d d = QvV3dScaled(direction, 1.0f / length);
    // The axis length is the sine of the angle, near 0 for both +z and -z. Direction (5, 0, 0)
    // gives axis (0, 1, 0) and a quarter turn.
    const QvV3d axis = QvV3dCross(QvV3d{0.0f, 0.0f, 1.0f}, d);
    if (std::fabs(axis.x) < kAxisTolerance && std::fabs(axis.y) < kAxisTolerance && std::fabs(axis.z) < kAxisTolerance)
        return false;
    // Rounding can push a unit component just past 1, where acos gives NaN.
    const float dz = d.z > 1.0f ? 1.0f : d.z < -1.0f ? -1.0f : d.z;
    const PhysicsKit::Vector4 unit = PhysicsKit::Vector4{axis.x, axis.y, axis.z, 0.0f}.Normalized3();
    rotation = PhysicsKit::Quaternion::FromAxisAngle(unit, std::acos(dz));
    return true;
}

void ApplyExtraGravity(PhysicsKit::RigidBody* body, float scale) {
    if (body == nullptr) return;
    PhysicsKit::Vector4 v = body->GetLinearVelocity();
    // One frame's share, so this belongs in a once-per-frame call: scale 1 over 0.02 s takes 0.196
    // off v.y.
    v.y += scale * -kWeaponGravity * GetGameDeltaSeconds();
    if (!v.IsFinite3()) return;
    body->SetLinearVelocity(v);
    body->Activate();
}

void DisableLevelCollisionPair() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    PhysicsKit::World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    if (world == nullptr) return;
    // Another filter type gives null here and keeps its pairs.
    auto* filter = dynamic_cast<PhysicsKit::GroupFilter*>(world->GetCollisionFilter());
    if (filter == nullptr) return;
    filter->DisableLayerPairs(kLevelPairLayersA, kLevelPairLayersB);
}
