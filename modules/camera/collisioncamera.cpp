// The collision camera's phantom, casts and scaled interpolations, and the
// vehicle camera's controls.
#include "modules/camera/collisioncamera.h"

#include <cmath>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/entity/entity.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/camera/cameramaths.h"
#include "physics/collisionfilter.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "platform/physics/kitquery.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"

namespace {

constexpr float kCastExtraPenetration = 0.01f;
constexpr float kCastStartTolerance = 0.01f;

PhysicsKit::World* GetWorld() {
    PhysicsManager* manager = GetPhysicsManager();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

PhysicsKit::Vector4 Point(const QvV3d& v) {
    PhysicsKit::Vector4 out;
    QvV3dToHkVector4(v, out);
    return out;
}

}  // namespace

// A frame of one unit at rate 0.1 gives 0.1 and one of two units 0.2; from ten units on the result
// stays at 1, so a blend driven by it stops at its goal.
float FrameRateFactor(float frameSeconds, float rate) {
    return std::fmin(1.0f, frameSeconds / kCameraFrameSeconds * rate);
}

PhysicsManager* GetPhysicsManager() { return PhysicsManager::GetSingletonPtr(); }

// ---- the collision camera ----

CollisionCamera::CollisionCamera(CameraInfo* pCameraInfo, float size)
    : CollisionCamera(pCameraInfo, size, nullptr) {}

CollisionCamera::CollisionCamera(CameraInfo* pCameraInfo, float size, PhysicsKit::ShapePhantom* pKeptPhantom)
    : Camera(pCameraInfo) {
    PhysicsKit::World* world = GetWorld();
    // A kept box is taken over only if it still sits in the current world. The reference that came
    // with the pointer becomes the camera's, so none is added before the early return.
    if (pKeptPhantom != nullptr) {
        if (world != nullptr && pKeptPhantom->GetWorld() == world) {
            m_phantom = pKeptPhantom;
            PhysicsProperty::SetBasePtr(*m_phantom, pCameraInfo);
            return;
        }
        // The handed-over reference is the camera's to drop: a box that can't be used leaves its
        // world, if it has one, and is released before a new one is made.
        if (PhysicsKit::World* other = pKeptPhantom->GetWorld()) other->RemovePhantom(pKeptPhantom);
        pKeptPhantom->RemoveReference();
    }
    if (world == nullptr) return;
    // The box shape takes half extents: an edge of 0.105 gives 0.0525 along each axis.
    const float half = size / 2.0f;
    // The probe is only swept, never rests on anything: its box goes without
    // faces, so that a camera made each time the player aims stays cheap.
    auto* box = new PhysicsKit::BoxShape({half, half, half}, PhysicsKit::BoxShape::kDefaultRadius,
                                         PhysicsKit::BoxShape::Faces::kWithout);
    // Without physics memory (reported by the kit) the camera has no probe.
    if (box == nullptr) return;
    m_phantom = new PhysicsKit::SimpleShapePhantom(
        box, PhysicsKit::Transform::Identity(),
        CollisionFilter::MakeFilterInfo(kPhantomLayer, kPhantomMaterial, 0));
    // Released before the null test below, so the box is also let go when no phantom was made to
    // hold it.
    box->RemoveReference();  // the phantom holds the box
    if (m_phantom == nullptr) return;
    world->AddPhantom(m_phantom);
    // Collision code tells what the phantom belongs to by its description.
    PhysicsProperty::SetBasePtr(*m_phantom, pCameraInfo);
}

// Clearing the member keeps the destructor from removing and releasing a box that now belongs to
// the caller. The box stays in its world meanwhile.
PhysicsKit::ShapePhantom* CollisionCamera::TakePhantom() {
    PhysicsKit::ShapePhantom* phantom = m_phantom;
    m_phantom = nullptr;
    return phantom;
}

void CollisionCamera::UntagPhantom() {
    if (m_phantom != nullptr) m_phantom->RemoveProperty(PROPERTY_BASEPTR);
}

CollisionCamera::~CollisionCamera() {
    if (m_phantom == nullptr) return;
    // The phantom leaves its world first, while the camera's own reference still keeps it alive.
    if (PhysicsKit::World* world = m_phantom->GetWorld()) world->RemovePhantom(m_phantom);
    m_phantom->RemoveReference();
    m_phantom = nullptr;
}

// The scaled interpolations read the scale set here. Until the first call it is 0 and they return
// their start value. Half a frame's time gives 0.5, and a frame three times as long is held at 1,
// so no blend goes further than its unscaled t.
void CollisionCamera::Update(float frameSeconds) {
    // fmax first, so a NaN frame time gives 0.
    m_frameScale = std::fmin(std::fmax(frameSeconds / kCameraFrameSeconds, 0.0f), 1.0f);
}

float CollisionCamera::Cast(const QvV3d& from, const QvV3d& to, QvV3d* normal) {
    // A miss and a camera without a phantom both answer 1, which callers read as a free way.
    float fraction = 1.0f;
    if (normal != nullptr) *normal = {0.0f, 0.0f, 0.0f};
    if (m_phantom == nullptr || m_phantom->GetWorld() == nullptr) return fraction;
    PhysicsKit::LinearCastInput input;
    input.to = Point(to);
    input.maxExtraPenetration = kCastExtraPenetration;
    input.startPointTolerance = kCastStartTolerance;
    PhysicsKit::ClosestCdPointCollector collector;
    // The phantom is moved to `from` before it is swept, so a cast does not depend on where the
    // last one left it.
    m_phantom->SetPositionAndLinearCast(Point(from), input, collector, nullptr);
    if (collector.HasHit()) {
        fraction = collector.GetHit().distance;
        ZU_ASSERT(fraction >= -1.192092896e-07F && fraction <= 1.0f + 1.192092896e-07F);
        if (normal != nullptr) HkVector4ToQvV3d(collector.GetHit().normal, *normal);
    }
    return fraction;
}

float CollisionCamera::SweepTo(const QvV3d& from, const QvV3d& to, QvV3d& out) {
    const float fraction = Cast(from, to, nullptr);
    // From 0 to 4 on one axis with a fraction of 0.75, the box ends at 3.
    out = {from.x + (to.x - from.x) * fraction, from.y + (to.y - from.y) * fraction,
           from.z + (to.z - from.z) * fraction};
    return fraction;
}

void CollisionCamera::RayCast(PhysicsKit::WorldRayCastOutput& result, const QvV3d& from, QvV3d to) {
    // Reset before the world test, so a caller that reuses its result never sees an earlier ray's
    // hit when there is no world.
    result.Reset();
    PhysicsKit::World* world = GetWorld();
    if (world == nullptr) return;
    const uint32_t ignored = m_ignoredEntity != nullptr ? m_ignoredEntity->GetCollisionId() : 0;
    // The ray's own query filter: layer 0, the ray layers and material.
    const RayQuery ray(from, to, kRayLayerMask, kRayMaterialMask, m_ignoredEntity != nullptr ? &ignored : nullptr,
                       m_ignoredEntity != nullptr ? 1 : 0);
    world->CastRay(ray, result);
}

void CollisionCamera::ScaledV3dLerp(const QvV3d& a, const QvV3d& b, float t, QvV3d& out) const {
    const float s = t * m_frameScale;
    out = {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s};
}

float CollisionCamera::ScaledLerp(float a, float b, float t) const { return Lerp(a, b, t * m_frameScale); }

float CollisionCamera::ScaledAngleLerp(float a, float b, float t) const {
    // The difference is wrapped before it is scaled, which picks the shorter arc. From 3.0 to -3.0
    // the raw -6.0 becomes about 0.283, and a quarter step gives 3.071 rather than a turn back
    // through zero.
    return WrapAngle(WrapAngle(b - a) * t * m_frameScale + a);
}

// ---- the placed collision camera ----

void PlacedCollisionCamera::FollowLookAtHeight(float y) {
    // The test also keeps the division off zero. At rest, with y one metre up and a full frame,
    // the wanted speed is 1, the blend gives 0.025 and the damping leaves 0.02.
    if (m_frameScale > 0.0f) {
        const float vy = (y - m_lookAt.y) / m_frameScale;
        m_lookAtVerticalSpeed = ScaledLerp(m_lookAtVerticalSpeed, vy, 0.025f) * 0.8f;
    }
}

bool PlacedCollisionCamera::SettleOnObstacles(float hit, float riseRate, float fov) {
    // With the fraction at 0.9, a hit at 0.4 is taken at once, so the camera does not linger
    // behind the obstacle. When the way clears, a rise rate of 0.1 on a full frame brings it only
    // to 0.46.
    m_collisionFraction = hit < m_collisionFraction ? hit : ScaledLerp(m_collisionFraction, hit, riseRate);
    m_outputAngles = m_desiredAngles;
    // Because of the slow rise this can still answer true for some frames after the cast is clear.
    // Written as a negation, it also sends a NaN fraction to the pull-in side.
    if (!(m_collisionFraction >= 1.0f)) return true;
    m_outputPosition = m_desiredPosition;
    m_outputFov = fov;
    return false;
}

// ---- the vehicle camera's controls ----

namespace {

struct VehicleEventHashes {
    bool made = false;
    uint32_t lookBack = 0;
    uint32_t handBrake = 0;
    uint32_t handBrake2 = 0;
};

// Made by the first VehicleCameraInput and kept for the run.
VehicleEventHashes g_vehicleEvents;

}  // namespace

VehicleCameraInput::VehicleCameraInput() {
    if (g_vehicleEvents.made) return;
    g_vehicleEvents.lookBack = CommonHash("lookback");
    g_vehicleEvents.handBrake = CommonHash("handbrake");
    g_vehicleEvents.handBrake2 = CommonHash("handbrake2");
    g_vehicleEvents.made = true;
}

void VehicleCameraInput::Update(uint8_t port, float frameSeconds) {
    ControllerManager* controllers = ControllerManager::GetSingletonPtr();
    // Without a controller manager every event counts as not happening, so the controls read as
    // released.
    const auto happening = [&](uint32_t hash) {
        return controllers != nullptr && controllers->IsEventHappening(port, hash);
    };
    // Saved before the overwrite, so that lookBackChanged is 1 on the tick of the press and again
    // on the tick of the release.
    const uint32_t wasLookingBack = lookBack;
    lookBack = happening(g_vehicleEvents.lookBack) ? 1 : 0;
    lookBackChanged = lookBack != wasLookingBack ? 1 : 0;
    if (happening(g_vehicleEvents.handBrake) || happening(g_vehicleEvents.handBrake2)) {
        handBrake = 1;
        handBrakeTimer = kHandBrakeHoldSeconds;
    } else {
        // The flag drops as soon as the events stop, while the timer runs on: half a second after
        // release 1.5 seconds are left.
        handBrakeTimer = std::fmax(0.0f, handBrakeTimer - frameSeconds);
        handBrake = 0;
    }
}
