#pragma once

// The pole camera stands where it was placed and turns to follow one
// entity, optionally within pitch and yaw limits around the orientation it
// was placed with. Commands of "PoleCameraInfo": 0 the field of view
// (degrees), 1 the target's GUID, 2 and 3 the pitch and yaw limits
// (degrees; negative: no limit, kept as given). The placement matrix gives
// the position and the base angles. Unset values: identity placement, a
// field of view of 0 (drawn at 60 degrees), limits -1.
//
// Failures: a command 1 without a GUID asserts "pGuid" and is skipped; a
// target GUID that names nothing asserts "handler" and the camera looks at
// the world origin, as it does once its target dies. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/camera/camera.h"

class Entity;

struct PoleCameraSettings {
    Guid m_TargetGUID;
    QvV3d position{0.0f, 0.0f, 0.0f};
    float fieldOfView = 0.0f;
    float basePitch = 0.0f;
    float baseYaw = 0.0f;
    float pitchLimit = -1.0f;
    float yawLimit = -1.0f;
};

class PoleCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "PoleCameraInfo": its command section
    enum : uint32_t { CMD_Fov = 0, CMD_TargetGuid = 1, CMD_PitchLimit = 2, CMD_YawLimit = 3 };

    PoleCameraInfo() = default;
    explicit PoleCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    ~PoleCameraInfo() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Pole Camera"; }
    PoleCameraSettings* GetSettings() { return &m_settings; }

private:
    PoleCameraSettings m_settings;
};

class PoleCamera : public Camera {
public:
    explicit PoleCamera(PoleCameraInfo* pInfo) : Camera(pInfo) {}
    ~PoleCamera() override = default;

    void Update(float frameSeconds) override;
    void RefreshSettings() override;
    // Copies the settings and binds the target again.
    void SetSettings(const PoleCameraSettings& settings);
    Entity* GetTarget() const { return m_target; }

private:
    SafePtr<Entity> m_target;
    PoleCameraSettings m_settings;
};
