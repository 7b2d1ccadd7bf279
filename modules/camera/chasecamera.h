#pragma once

// The chase camera: the main third-person camera on foot. It follows its
// target from behind and above at a distance that grows with the target's
// speed, lets the target player's right stick swing and tilt it, swings back
// behind the target while the right stick is clicked, tilts with the slope
// of the ground, rides moving platforms, turns to see past obstacles that
// hide the target, and is pulled in front of obstacles (lifted, with a
// wider field of view, when they are near).
//
// ChaseCameraInfo is the placed or player-made description (class
// "ChaseCameraInfo"); its settings are authored in metres, metres per second
// and degrees. ChaseCamera is the camera it creates; it keeps a copy of the
// settings, refreshed only by RefreshSettings.
//
// Failures: a camera without a target asserts "pPlayer" in Update and keeps
// its view; a target that is not a player reads no pad; a command 0 without
// a GUID asserts "pGuid" and changes nothing; a failed allocation in
// CreateCamera asserts "pChaseCamera" and answers null. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/entity/entity.h"
#include "modules/camera/collisioncamera.h"

struct ChaseCameraSettings {
    SafePtr<Entity> m_target;           // the followed entity
    uint32_t m_allowStickControl = 1;   // 0: the right stick and its click are ignored
    float m_minSpeed = 2.0f;            // m/s where the speed blend starts to rise
    float m_maxSpeed = 5.0f;            // m/s where it tops out
    float m_fov = 60.0f;                // degrees, clear of obstacles
    float m_blockedFov = 60.0f;         // degrees, pulled in by an obstacle
    float m_minDistance = 2.5f;         // m, at m_minSpeed and below
    float m_maxDistance = 3.25f;        // m: the start distance, and while the stick is used
    float m_pitch = 15.0f;              // degrees above the look-at point
};

class ChaseCameraInfo : public CameraInfo {
public:
    static const ClassID s_classId;  // "ChaseCameraInfo"
    enum : uint32_t {
        CMD_TargetGuid = 0,
        CMD_AllowStickControl = 1,
        CMD_MinSpeed = 2,
        CMD_MaxSpeed = 3,
        CMD_Fov = 4,
        CMD_BlockedFov = 5,
        CMD_MinDistance = 6,
        CMD_MaxDistance = 7,
        CMD_Pitch = 8,
    };

    ChaseCameraInfo() = default;
    explicit ChaseCameraInfo(const AttributePacket* pPacket) : CameraInfo(pPacket) {}
    ~ChaseCameraInfo() override = default;

    // The base commands, then this class's; a target GUID that names a live
    // entity sets the target at once.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // Resolves a still missing target by its GUID first.
    Camera* CreateCamera() override;
    // A kept chase camera, destroyed and made again in its place with its
    // physics box, as CreateCamera makes one.
    Camera* RemakeCamera(Camera* pKept) override;
    const char* GetName() const override { return "Chase Camera"; }

    ChaseCameraSettings* GetSettings() { return &m_settings; }
    void SetSettings(const ChaseCameraSettings& settings) { m_settings = settings; }
    const Guid& GetTargetGuid() const { return m_targetGUID; }

private:
    Guid m_targetGUID;  // the bad GUID until command 0
    ChaseCameraSettings m_settings;
};

class ChaseCamera : public PlacedCollisionCamera {
public:
    static constexpr uint32_t kNoPad = 0xFFFFFF;
    static constexpr float kLookAtHeight = 1.25240982f;

    explicit ChaseCamera(ChaseCameraInfo* pInfo);
    // With a kept camera's physics box (CollisionCamera::TakePhantom).
    ChaseCamera(ChaseCameraInfo* pInfo, PhysicsKit::ShapePhantom* pKeptPhantom);
    ~ChaseCamera() override = default;

    // Kept when it fades out (the player's, each time an aim ends, is made
    // again), holding no description or target.
    bool Keep() override;

    // Snap 1 places the camera straight behind the target at the base pitch
    // and start distance, pulled in to the first obstacle; 0 goes on from the
    // viewport's current view.
    void Start(uint32_t viewportIndex, uint8_t snap) override;
    void Update(float frameSeconds) override;
    // Copies the description's settings (target included) while it lives.
    void RefreshSettings() override;

    void SetSettings(const ChaseCameraSettings& settings) { m_settings = settings; }
    const ChaseCameraSettings& GetSettings() const { return m_settings; }

    // The target player's pad: both sticks after the dead zone (the y axes
    // up-positive) and the right-stick button held. Zeros without a pad.
    void ReadPad(float& lx, float& ly, float& rx, float& ry, bool& click) const;
    // The target's position raised by the look-at height.
    void GetLookAtPoint(QvV3d& out) const;
    // The target's orientation in degrees.
    void UpdateTargetAngles();

    // For inspection.
    uint32_t GetPadPort() const { return m_padPort; }
    float GetCurrentDistance() const { return m_currentDistance; }
    float GetBasePitch() const { return m_basePitch; }
    float GetPitchOffset() const { return m_pitchOffset; }
    float GetBlockedTime() const { return m_blockedTime; }
    float GetPositionFollowRate() const { return m_positionFollowRate; }
    bool IsRecentring() const { return m_recentring; }
    float GetRemainingSwing() const { return m_remainingSwing; }
    const QvV3d& GetDesiredAngles() const { return m_desiredAngles; }

private:
    void AvoidObstacle(float frameSeconds, const QvV3d& targetVelocity);
    void PlaceAroundObstacles();
    // The share of the speed range the speed has covered, 0..1.
    float SpeedShare(float speed) const;

    ChaseCameraSettings m_settings;
    uint32_t m_padPort = kNoPad;
    float m_currentDistance = 0.0f;
    float m_basePitch = 0.0f;          // degrees
    float m_lookAtHeight = 0.0f;
    float m_remainingSwing = 0.0f;     // radians
    bool m_recentring = false;
    float m_pitchSpeed = 0.0f;         // radians per frame
    float m_yawSpeed = 0.0f;           // radians per frame
    float m_pitchOffset = 0.0f;        // degrees, within +-70
    float m_previousPitchOffset = 0.0f;
    QvV3d m_groundNormal{0, 0, 0};
    QvV3d m_targetAngles{0, 0, 0};     // degrees
    float m_positionFollowRate = 0.0f;
    float m_yawFollowRate = 0.0f;
    float m_blockedTime = 0.0f;        // seconds
    float m_blockedTargetYaw = 0.0f;   // radians
    float m_avoidanceYawStep = 0.0f;   // radians
    QvV3d m_sweepStart{0, 0, 0};
};
