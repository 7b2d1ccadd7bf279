#pragma once

// The jetpack flight camera ("Jetpack Camera"): behind and above the flying
// player, swung and tilted by the right stick, recentred after the
// recentre delay (or at once on a right-stick click), pitched by the climb
// or descent, pulled in fast (10 per second) and eased out slowly (1 per
// second) when geometry is in the way, and raised and slid aside when
// squeezed below half its distance. The flight machine makes the
// description, gives it the player and the jetpack, and pushes it.
//
// No target at update: asserted ("m_target") and the update does nothing;
// a missing joypad record is asserted ("controllerInfo") and reads as no
// input. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/camera/camera.h"
#include "modules/camera/collisioncamera.h"
#include "modules/jetpack/jetpacksettings.h"
#include "vandre/src/qvvector.h"

class Entity;
class Jetpack;
namespace PhysicsKit {
class SimpleShapePhantom;
}

class JetpackCameraInfo : public CameraInfo {
public:
    JetpackCameraInfo() = default;
    ~JetpackCameraInfo() override = default;
    // Null (asserted, "pJetpackCamera") when none can be made.
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Jetpack Camera"; }
    void SetTarget(Entity* pTarget) { m_target = pTarget; }
    Entity* GetTarget() const { return m_target.Get(); }
    void SetJetpack(Jetpack* pJetpack) { m_pJetpack = pJetpack; }
    Jetpack* GetJetpack() const { return m_pJetpack; }

private:
    SafePtr<Entity> m_target;
    Jetpack* m_pJetpack = nullptr;
};

class JetpackCamera : public CollisionCamera {
public:
    static constexpr float kCollisionSize = 0.5f;
    static constexpr float kEyeHeight = 1.6f;
    static constexpr float kFullClimbSpeed = 4.0f;
    static constexpr float kPullInRate = 10.0f;
    static constexpr float kPushSphereRadius = 0.25f;
    static constexpr uint32_t kPushLayer = 2;
    static constexpr uint32_t kPushMaterial = 20;

    JetpackCamera(JetpackCameraInfo* pInfo, const JetpackSettings* pSettings);
    ~JetpackCamera() override;
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;

    // Yaw and pitch offsets in radians, g the blend scale of the heading;
    // fills the desired position and the look-at point.
    void ComputeDesired(float yaw, float pitch, float g, QvV3d& position, QvV3d& lookAt);

    float GetYawOffset() const { return m_yawOffset; }
    float GetPitchOffset() const { return m_pitchOffset; }
    bool IsRecentring() const { return m_recentring != 0; }
    float GetFreeFraction() const { return m_freeFraction; }

private:
    void ReadPad(float& rx, float& ry, bool& click) const;
    void PushAside(const QvV3d& lookAt, const QvV3d& desired, Entity* pTarget);

    SafePtr<Entity> m_target;
    Jetpack* m_pJetpack = nullptr;
    const JetpackSettings* m_pSettings = nullptr;
    float m_yawOffset = 0.0f;    // degrees
    float m_pitchOffset = 0.0f;  // degrees
    QvV3d m_smoothedHeading{0.0f, 0.0f, 1.0f};
    uint8_t m_recentring = 0;
    float m_freeFraction = 1.0f;
    uint32_t m_lastInputTime = 0;
    // The push-aside probe, made once: a sphere of the push radius.
    PhysicsKit::SimpleShapePhantom* m_pPushProbe = nullptr;
};
