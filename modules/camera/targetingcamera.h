#pragma once

// The targeting camera: frames the player and the entity he is locked on to.
// It stands behind the player, a little above and to one side, and looks at
// an aim point between the two; it keeps to its side of the line to the
// target until the player strafes fast the other way, and is pulled in and
// lifted in front of obstacles.
//
// TargetingCameraInfo is the description (class "TargetingCameraInfo"); the
// player and the target are written by the player's code. Its settings are
// authored in metres and degrees. TargetingCamera keeps a copy, refreshed
// only by RefreshSettings; its tuning values hold from construction. The
// player makes a description each time he aims: the blender keeps the camera
// of the last aim, and the next description makes it anew (a new camera in
// the kept one's place, with its physics box), so an aim takes no memory.
//
// Failures: a camera without a player asserts "pPlayer" in Update; without
// a player or a target it keeps its view. A failed allocation in
// CreateCamera asserts "pTargetingCamera" and answers null. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/entity.h"
#include "modules/camera/collisioncamera.h"

struct TargetingCameraSettings {
    SafePtr<Entity> m_player;      // the character the camera stands behind
    SafePtr<Entity> m_target;      // the locked-on entity
    float m_fov = 55.0f;           // degrees, clear of obstacles
    float m_blockedFov = 60.0f;    // degrees, lifted by an obstacle
    float m_distance = 2.667f;     // m from the look-at point
    float m_sideOffset = 0.6096f;  // m to the side
    float m_pitchOffset = 8.0f;    // degrees of added elevation
};

class TargetingCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "TargetingCameraInfo"
    enum : uint32_t { CMD_Fov = 0, CMD_BlockedFov = 1, CMD_Distance = 2, CMD_SideOffset = 3, CMD_PitchOffset = 4 };

    TargetingCameraInfo() = default;
    explicit TargetingCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    ~TargetingCameraInfo() override = default;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    Camera* CreateCamera() override;
    // A kept targeting camera, destroyed and made again in its place with
    // its physics box, as CreateCamera makes one.
    Camera* RemakeCamera(Camera* pKept) override;
    const char* GetName() const override { return "Targeting Camera"; }

    TargetingCameraSettings* GetSettings() { return &m_settings; }
    void SetSettings(const TargetingCameraSettings& settings) { m_settings = settings; }

private:
    TargetingCameraSettings m_settings;
};

class TargetingCamera : public PlacedCollisionCamera {
public:
    // The tuning values: fixed for every targeting camera.
    struct Tuning {
        float lookAtHeight = 1.2192f;
        float aimHeight = -0.3048f;
        float sideBlendRate = 0.05f;
        float sideSwitchSpeed = 3.81f;    // m/s across the line to the target
        float aimFraction = 0.5f;
        float minAimDistance = 2.4384f;
        float positionFollowRate = 0.25f;
        float angleFollowRate = 0.2f;
        float pitchLimit = 70.0f;         // degrees
        float fractionRiseRate = 0.15f;
        float liftFactor = 0.4f;
    };

    explicit TargetingCamera(TargetingCameraInfo* pInfo);
    // With a kept camera's physics box (CollisionCamera::TakePhantom).
    TargetingCamera(TargetingCameraInfo* pInfo, PhysicsKit::ShapePhantom* pKeptPhantom);
    ~TargetingCamera() override = default;

    // Goes on from the viewport's view, on the side of the line to the target
    // that view was on. Without a target only the viewport is kept.
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;
    void RefreshSettings() override;
    // Kept: the box is untagged and the player and target let go.
    bool Keep() override;

    void SetSettings(const TargetingCameraSettings& settings) { m_settings = settings; }
    const TargetingCameraSettings& GetSettings() const { return m_settings; }

    // The player's position raised by the look-at height.
    void GetPlayerPoint(QvV3d& out) const;
    // The target's position, raised too for a character.
    void GetTargetPoint(QvV3d& out) const;
    // Part way from the look-at point to the target point, at least the
    // minimum aim distance from it, and lowered by the aim height.
    void GetAimPoint(QvV3d& out) const;

    // For inspection.
    const Tuning& GetTuning() const { return m_tuning; }
    const QvV3d& GetAim() const { return m_aimPoint; }
    float GetSideOffset() const { return m_sideOffset; }
    float GetWantedSideOffset() const { return m_wantedSideOffset; }

private:
    void StartFromViewport();
    void PlaceAroundObstacles();

    TargetingCameraSettings m_settings;
    QvV3d m_targetPoint{0, 0, 0};
    QvV3d m_aimPoint{0, 0, 0};
    float m_sideOffset = 0.0f;
    float m_wantedSideOffset = 0.0f;
    Tuning m_tuning;
};
