#pragma once

// The follow camera: trails an entity on a leash. A follow point is dragged
// behind the target at the follow distance; the camera sits above and to
// the side of it and looks at a point above the target, widening its field
// of view (up to 1.6 times) when it is closer than nominal. No player
// control, no obstacle handling.
//
// FollowCameraInfo is the placed description: commands of
// "FollowCameraInfo" 0 the target's GUID, 1-4 the follow distance, look-at
// height, camera rise and side offset (m), 5-10 six angles (degrees; kept,
// not used), 11 a value (kept, not used), 12 the field of view (degrees).
// Values a packet leaves unset are 0.
//
// Failures: a command 0 without a GUID asserts "pGuid" and is skipped; a
// camera without a target asserts in Start and follows the world origin.
// Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/camera/camera.h"

class Entity;

struct FollowCameraSettings {
    SafePtr<Entity> m_targetEntity;
    float m_followDistance = 0.0f;
    float m_lookAtHeight = 0.0f;
    float m_cameraRise = 0.0f;
    float m_sideOffset = 0.0f;
    float m_angles[6] = {};  // radians
    float m_value = 0.0f;
    float m_fov = 0.0f;  // radians, at the nominal distance
};

class FollowCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "FollowCameraInfo"
    enum : uint32_t {
        CMD_TargetGuid = 0,
        CMD_FollowDistance = 1,
        CMD_LookAtHeight = 2,
        CMD_CameraRise = 3,
        CMD_SideOffset = 4,
        CMD_FirstAngle = 5,
        CMD_LastAngle = 10,
        CMD_Value = 11,
        CMD_Fov = 12,
    };

    FollowCameraInfo() = default;
    explicit FollowCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    ~FollowCameraInfo() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Follow Camera"; }
    FollowCameraSettings* GetSettings() { return &m_followCameraSettings; }
    const Guid& GetTargetGuid() const { return m_targetGUID; }

private:
    Guid m_targetGUID;
    FollowCameraSettings m_followCameraSettings;
};

class FollowCamera : public Camera {
public:
    explicit FollowCamera(FollowCameraInfo* pInfo) : Camera(pInfo) {}
    ~FollowCamera() override = default;

    // Both arguments are ignored: the camera starts straight behind.
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;
    void RefreshSettings() override;
    void SetSettings(const FollowCameraSettings& settings) { m_followCameraSettings = settings; }
    const FollowCameraSettings& GetSettings() const { return m_followCameraSettings; }
    const QvV3d& GetFollowPoint() const { return m_followPoint; }
    const QvV3d& GetLookAtPoint() const { return m_lookAtPoint; }

private:
    QvV3d TargetPosition() const;
    void UpdateFollowPoint();
    void PlaceCamera();
    void UpdateFieldOfView();

    QvV3d m_cameraPoint{0.0f, 0.0f, 0.0f};
    QvV3d m_lookAtPoint{0.0f, 0.0f, 0.0f};
    QvV3d m_followPoint{0.0f, 0.0f, 0.0f};
    QvV3d m_lastTargetPosition{0.0f, 0.0f, 0.0f};
    FollowCameraSettings m_followCameraSettings;
};
