#pragma once

// The focus cameras: over-the-shoulder views fixed to the character's own
// axes, just behind, beside and above its head. The focus camera looks at
// the character's aim point; the focus-locked camera looks at the entity the
// character is locked on to and zooms in on far ones. The view is rebuilt
// from the character every update and pulled in toward the head in front of
// obstacles.
//
// FocusCameraInfo and FocusLockedCameraInfo are the descriptions; the
// character is written by the player's code through GetSettings. Fields of
// view are held in radians (authored in degrees); the back and side offsets
// are authored as distances behind and to the left and held negated.
//
// Failures: a camera without a character asserts "pPlayerOwner" and keeps
// its view, as does a focus-locked camera whose character is locked on to
// nothing. A failed allocation in CreateCamera asserts "pCamera" and answers
// null. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/camera/collisioncamera.h"

class Sentient;

struct FocusCameraSettings {
    SafePtr<Sentient> m_playerOwner;  // the character the camera sits on
    float m_fov = 1.0471976f;         // radians
    float m_backOffset = -1.3f;       // m along the character's at axis
    float m_sideOffset = -0.6f;       // m along its right axis
    float m_heightOffset = 1.6f;      // m along its up axis
};

struct FocusLockedCameraSettings {
    SafePtr<Sentient> m_playerOwner;
    float m_nearFov = 0.6981317f;  // radians, for a target at the character
    float m_farFov = 0.1745329f;   // radians, from the zoom distance on
    float m_zoomDistance = 25.0f;  // m
    float m_backOffset = -1.3f;
    float m_sideOffset = -0.6f;
    float m_heightOffset = 1.6f;
};

class FocusCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "FocusCameraInfo": its command section
    enum : uint32_t { CMD_Fov = 0, CMD_BackOffset = 1, CMD_SideOffset = 2, CMD_HeightOffset = 3 };

    FocusCameraInfo() = default;
    explicit FocusCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    ~FocusCameraInfo() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Focus Camera"; }
    FocusCameraSettings* GetSettings() { return &m_settings; }

private:
    FocusCameraSettings m_settings;
};

class FocusLockedCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "FocusLockedCameraInfo"
    enum : uint32_t {
        CMD_NearFov = 0,
        CMD_FarFov = 1,
        CMD_ZoomDistance = 2,
        CMD_BackOffset = 3,
        CMD_SideOffset = 4,
        CMD_HeightOffset = 5,
    };

    FocusLockedCameraInfo() = default;
    explicit FocusLockedCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    ~FocusLockedCameraInfo() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    Camera* CreateCamera() override;
    const char* GetName() const override { return "Focus Locked Camera"; }
    FocusLockedCameraSettings* GetSettings() { return &m_settings; }

private:
    FocusLockedCameraSettings m_settings;
};

class FocusCamera : public CollisionCamera {
public:
    explicit FocusCamera(FocusCameraInfo* pInfo);
    ~FocusCamera() override = default;
    // Both arguments are ignored: the view is rebuilt every update.
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;
    void RefreshSettings() override;
    void SetSettings(const FocusCameraSettings& settings) { m_settings = settings; }
    const FocusCameraSettings& GetSettings() const { return m_settings; }

private:
    FocusCameraSettings m_settings;
};

class FocusLockedCamera : public CollisionCamera {
public:
    explicit FocusLockedCamera(FocusLockedCameraInfo* pInfo);
    ~FocusLockedCamera() override = default;
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;
    void RefreshSettings() override;
    void SetSettings(const FocusLockedCameraSettings& settings) { m_settings = settings; }
    const FocusLockedCameraSettings& GetSettings() const { return m_settings; }

private:
    FocusLockedCameraSettings m_settings;
};
