#pragma once

// The base of every camera that must stay out of walls. It owns a small box
// phantom in the physics world (layer 12, material bit 4, its description
// as the owning base object) that is swept from one point to another to
// find how far the camera may move before it touches geometry, casts plain
// rays through the world, and offers interpolations scaled by the frame
// time so that the cameras built on it behave alike at any frame rate.
// Also here: VehicleCameraInput, the driving camera's look-back and
// hand-brake controls.
//
// Failures: without a physics world the camera has no phantom and its
// casts hit nothing; a camera without a description asserts and its
// phantom gets no owner. Main thread only; the world is only queried.

#include <cstdint>

#include "framework/core/camera/camera.h"
#include "vandre/src/qvvector.h"

class Entity;
class PhysicsManager;
namespace PhysicsKit {
class ShapePhantom;
struct WorldRayCastOutput;
}  // namespace PhysicsKit

// One frame at 59.94 Hz: the unit of the cameras' smoothing rates.
constexpr float kCameraFrameSeconds = 0.0166833512f;

// min(1, frame time / one frame x rate); not clamped below.
float FrameRateFactor(float frameSeconds, float rate);
// The physics manager, or null when there is none (no assertion).
PhysicsManager* GetPhysicsManager();

class CollisionCamera : public Camera {
public:
    // The box edge every camera kind passes.
    static constexpr float kDefaultBoxSize = 0.105f;
    enum : uint32_t {
        kPhantomLayer = 12,
        kPhantomMaterial = 4,
        // What the camera's rays may hit: a layer mask and a material mask.
        kRayLayerMask = 0x122,
        kRayMaterialMask = 0x10,
    };

    // A box of edge `size` in the physics world, owned by the camera.
    CollisionCamera(CameraInfo* pCameraInfo, float size);
    // The same with the box of a kept camera of the same kind (TakePhantom),
    // tagged with the new description; a box of another world than the
    // camera's is let go and a new one made. Null: as the first form.
    CollisionCamera(CameraInfo* pCameraInfo, float size, PhysicsKit::ShapePhantom* pKeptPhantom);
    ~CollisionCamera() override;

    // Sets the frame scale: the frame time in frames, clamped to [0, 1].
    // Cameras built on this one call it first in their own update.
    void Update(float frameSeconds) override;

    // The fraction of the way from `from` to `to` that the box moves before
    // it touches something: 1 when nothing is hit. The normal (when asked
    // for) is the hit's, or zero.
    float Cast(const QvV3d& from, const QvV3d& to, QvV3d* normal);
    // Cast, and out = the point the box reaches.
    float SweepTo(const QvV3d& from, const QvV3d& to, QvV3d& out);
    // A ray through the world, ignoring the ignored entity's objects.
    void RayCast(PhysicsKit::WorldRayCastOutput& result, const QvV3d& from, QvV3d to);

    // The interpolations at t scaled by the frame scale; the angle one goes
    // along the shorter arc and is wrapped into -pi..pi.
    void ScaledV3dLerp(const QvV3d& a, const QvV3d& b, float t, QvV3d& out) const;
    float ScaledLerp(float a, float b, float t) const;
    float ScaledAngleLerp(float a, float b, float t) const;

    float GetFrameScale() const { return m_frameScale; }
    void SetIgnoredEntity(Entity* entity) { m_ignoredEntity = entity; }
    Entity* GetIgnoredEntity() const { return m_ignoredEntity; }
    // Null without a physics world.
    PhysicsKit::ShapePhantom* GetPhantom() const { return m_phantom; }
    // The box, handed to the caller with its reference; the camera then has
    // none. For a kept camera that is made anew.
    PhysicsKit::ShapePhantom* TakePhantom();

protected:
    // A kept camera's box belongs to no description until it is made anew.
    void UntagPhantom();

    float m_frameScale = 0.0f;
    PhysicsKit::ShapePhantom* m_phantom = nullptr;
    Entity* m_ignoredEntity = nullptr;
};

// A collision camera that places itself around a look-at point: the view it
// wants (desired angles and position), the view it settles on (output
// angles, position and field of view), how far an obstacle pulls it in
// toward the look-at point, and the damped vertical speed of that point.
class PlacedCollisionCamera : public CollisionCamera {
public:
    using CollisionCamera::CollisionCamera;

    const QvV3d& GetLookAt() const { return m_lookAt; }
    const QvV3d& GetDesiredPosition() const { return m_desiredPosition; }
    float GetLookAtVerticalSpeed() const { return m_lookAtVerticalSpeed; }
    float GetCollisionFraction() const { return m_collisionFraction; }

protected:
    // The look-at point's vertical speed eased toward the speed that would
    // bring it to `y` this frame; a frame of no time keeps the last one.
    void FollowLookAtHeight(float y);
    // The pull-in fraction settled on a cast's `hit` (at once down to a
    // nearer hit, up toward a farther one at `riseRate`) and the desired
    // angles taken; with nothing in the way the desired position and `fov`
    // too. True when something is in the way: the caller pulls in.
    bool SettleOnObstacles(float hit, float riseRate, float fov);

    uint32_t m_viewport = 0;
    QvV3d m_desiredAngles{0, 0, 0};  // degrees
    QvV3d m_desiredPosition{0, 0, 0};
    QvV3d m_lookAt{0, 0, 0};
    QvV3d m_outputAngles{0, 0, 0};   // degrees
    QvV3d m_outputPosition{0, 0, 0};
    float m_outputFov = 0.0f;        // degrees
    float m_lookAtVerticalSpeed = 0.0f;
    float m_collisionFraction = 0.0f;
};

// The vehicle camera's controls of one port, read every tick.
struct VehicleCameraInput {
    static constexpr float kHandBrakeHoldSeconds = 2.0f;

    // Zeroes the fields; the event names' hashes are made once, by the first.
    VehicleCameraInput();
    // Reads "lookback", "handbrake" and "handbrake2" of the port's live
    // controller events.
    void Update(uint8_t port, float frameSeconds);

    float handBrakeTimer = 0.0f;    // seconds of hand-brake hold left
    uint32_t handBrake = 0;         // a hand-brake event happens this tick
    uint32_t lookBack = 0;          // the look-back event happens this tick
    uint32_t lookBackChanged = 0;   // look back differs from the last tick
};
