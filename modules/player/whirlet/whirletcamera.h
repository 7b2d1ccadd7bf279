#pragma once

// The camera that follows the remote gadget while the player flies it
// ("Jetpack Camera", the name the camera stack has always shown for it): it
// trails behind and above the gadget, lags along each of the gadget's axes
// by the part of its velocity beyond a dead zone, and keeps a clear line
// from the gadget, pulling in twelve times faster than it eases back out
// and snapping in at once when a ray from the gadget to its point is
// blocked. Once the gadget is gone the camera keeps its last view.
// Main thread only.

#include "common/safeptr.h"
#include "framework/core/camera/camera.h"
#include "modules/camera/collisioncamera.h"

class Entity;
class Whirlet;

class WhirletCameraInfo : public CameraInfo {
public:
    WhirletCameraInfo() = default;
    ~WhirletCameraInfo() override = default;
    // A camera over the gadget; null (asserted, "pWhirletCamera") when none
    // can be made.
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Jetpack Camera"; }
    // Null asserts "pWhirlet" and keeps no gadget.
    void SetWhirlet(Whirlet* pWhirlet);
    Whirlet* GetWhirlet() const;

private:
    SafePtr<Entity> m_whirlet;
};

class WhirletCamera : public CollisionCamera {
public:
    static constexpr float kBoxSize = 0.2f;
    static constexpr float kVelocityScale = 0.02f;
    static constexpr float kPullInRate = 12.0f;
    static constexpr float kForwardOffset = -0.18f;

    explicit WhirletCamera(CameraInfo* pInfo);
    ~WhirletCamera() override = default;
    void SetWhirlet(Whirlet* pWhirlet);
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;

    float GetPullIn() const { return m_pullIn; }

private:
    // The view for a step of t (Start uses 1.0).
    void Follow(float t);

    SafePtr<Entity> m_whirlet;
    float m_pullIn = 1.0f;
};
