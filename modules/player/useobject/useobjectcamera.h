#pragma once

// The camera an object shows while it is used ("Use Object Camera"): each
// update it asks the object for its eye, its target (or three angles) and
// its field of view, preset to 55 degrees. The use machine makes the
// description, gives it the object's interface and pushes it; the camera
// manager makes the camera from it. Once the object's entity is gone (the
// camera may still be blending out) the camera keeps its last view.
// Main thread only.

#include "common/safeptr.h"
#include "framework/core/camera/camera.h"
#include "modules/camera/collisioncamera.h"

class Entity;
class IUsable;

class UseObjectCameraInfo : public CameraInfo {
public:
    UseObjectCameraInfo() = default;
    ~UseObjectCameraInfo() override = default;
    // A camera over the object; null (asserted, "pUseObjectCamera") when
    // none can be made.
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Use Object Camera"; }
    void SetUsable(IUsable* pUsable);
    IUsable* GetUsable() const { return m_pUsable; }
    Entity* GetUsableEntity() const { return m_entity.Get(); }

private:
    IUsable* m_pUsable = nullptr;
    SafePtr<Entity> m_entity;
};

class UseObjectCamera : public CollisionCamera {
public:
    static constexpr float kDefaultFov = 0.9599311f;  // 55 degrees

    explicit UseObjectCamera(UseObjectCameraInfo* pInfo);
    ~UseObjectCamera() override = default;
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;

private:
    void View();
    IUsable* m_pUsable = nullptr;
    SafePtr<Entity> m_entity;
};
