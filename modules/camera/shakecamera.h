#pragma once

// The shake camera: a modifier, not a view. While its description is pushed
// the blender adds its camera's position to the viewport's blended view; the
// offset wanders in straight legs from one random point of the cube
// [0, amplitude) on each axis to the next at the set speed. Commands of
// "ShakeCameraInfo": 0 the speed (units per second), 1 the amplitude.
// Unset values are 0 (a zero speed holds the offset still). Main thread only.

#include <cstdint>

#include "framework/core/camera/camera.h"

class ShakeCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "ShakeCameraInfo"
    enum : uint32_t { CMD_ShakeSpeed = 0, CMD_ShakeAmplitude = 1 };

    ShakeCameraInfo() = default;
    explicit ShakeCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    ~ShakeCameraInfo() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    bool IsModifier() const override { return true; }
    Camera* CreateCamera() override;

    float shakeSpeed = 0.0f;
    float shakeAmplitude = 0.0f;
};

class ShakeCamera : public Camera {
public:
    explicit ShakeCamera(ShakeCameraInfo* pInfo) : Camera(pInfo) {}
    ~ShakeCamera() override = default;

    void Update(float frameSeconds) override;
    void RefreshSettings() override;
    void SetSettings(float speed, float amplitude) {
        shakeSpeed = speed;
        shakeAmplitude = amplitude;
    }
    float GetProgress() const { return m_progress; }

private:
    float shakeSpeed = 0.0f;
    float shakeAmplitude = 0.0f;
    QvV3d m_start{0.0f, 0.0f, 0.0f};
    QvV3d m_delta{0.0f, 0.0f, 0.0f};
    float m_progress = 1.0f;
};
