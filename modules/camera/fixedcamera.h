#pragma once

// The fixed camera stands where its description is placed, looking along
// the placement's orientation with a set field of view (command 0 of
// "FixedCameraInfo", degrees). Unset values: the origin, no turn and a
// field of view of 0 (drawn at 60 degrees). Main thread only.

#include <cstdint>

#include "framework/core/camera/camera.h"

class FixedCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "FixedCameraInfo"
    enum : uint32_t { CMD_Fov = 0 };

    FixedCameraInfo() = default;
    explicit FixedCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    ~FixedCameraInfo() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Fixed Camera"; }

    QvV3d position{0.0f, 0.0f, 0.0f};
    QvV3d rotation{0.0f, 0.0f, 0.0f};  // pitch, yaw, roll
    float fieldOfView = 0.0f;
};

class FixedCamera : public Camera {
public:
    explicit FixedCamera(FixedCameraInfo* pInfo) : Camera(pInfo) {}
    ~FixedCamera() override = default;
    void RefreshSettings() override;
};
