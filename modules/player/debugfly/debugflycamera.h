#pragma once

// The orbit camera of debug fly: it keeps its offset from the target,
// turns it about the world's up axis with the right stick at 135 degrees a
// second and zooms along it, stopping short at a squared distance of 0.5.
// It starts from the viewport's current view. Once the target is gone it
// keeps its last view. Main thread only.

#include "common/safeptr.h"
#include "framework/core/camera/camera.h"
#include "vandre/src/qvvector.h"

class Entity;

// A stick value with its dead zone (inclusive) taken out; debug fly's
// movement and its camera share it.
inline float DebugFlyDeadZoned(float value, float zone) { return value <= zone && value >= -zone ? 0.0f : value; }

class DebugFlyCameraInfo : public CameraInfo {
public:
    DebugFlyCameraInfo() = default;
    ~DebugFlyCameraInfo() override = default;
    // A camera on the target; null (asserted, "pDebugFlyCamera") when none
    // can be made.
    Camera* CreateCamera() override;
    void SetTarget(Entity* pTarget) { m_target = pTarget; }
    Entity* GetTarget() const { return m_target.Get(); }

private:
    SafePtr<Entity> m_target;
};

class DebugFlyCamera : public Camera {
public:
    static constexpr float kTurnRate = 2.3561945f;  // radians per second
    static constexpr float kTurnDeadZone = 0.25f;
    static constexpr float kZoomDeadZone = 0.4f;
    static constexpr float kZoomStep = 0.025f;
    static constexpr float kNearestSq = 0.5f;

    explicit DebugFlyCamera(CameraInfo* pInfo) : Camera(pInfo) {}
    ~DebugFlyCamera() override = default;
    void SetTarget(Entity* pTarget) { m_target = pTarget; }
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;
    const QvV3d& GetOffset() const { return m_offset; }

private:
    SafePtr<Entity> m_target;
    QvV3d m_offset{0.0f, 0.0f, 0.0f};
};
