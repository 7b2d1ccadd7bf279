#pragma once

// The wall-cover camera: while the player has his back to a wall it looks
// along the wall from beside his head, on the side he faces. The right stick
// looks around within limits and its click recentres; when the player peeks
// and there is room past the edge of cover the camera leans out; while he
// aims it bends to frame the entity he is locked on to.
//
// WallCoverCameraInfo ("Corner Camera") is made at run time by the player's
// cover code, one per cover, with the player, his cover side and the
// direction from him toward the camera's side of the wall; it has no
// attribute commands. The camera copies the settings once, at creation.
//
// Failures: a camera without a player asserts "pPlayer" and keeps its view;
// a failed allocation in CreateCamera asserts "pCam" ("Could not create a
// new WallCoverCamera, out of memory") and answers null. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/camera/collisioncamera.h"

class Player;

struct WallCoverCameraSettings {
    SafePtr<Player> player;              // the player in cover
    uint32_t coverSide = 0;              // 1: side 1 (state flag 12), 0: side 2; the lean's sign
    QvV3d coverDirection{0.0f, 0.0f, 0.0f};  // horizontal, from the player toward the camera's side
};

class WallCoverCameraInfo : public CameraInfo {
public:
    WallCoverCameraInfo() = default;
    ~WallCoverCameraInfo() override = default;

    Camera* CreateCamera() override;
    const char* GetName() const override { return "Corner Camera"; }

    const WallCoverCameraSettings& GetSettings() const { return m_settings; }
    void SetSettings(const WallCoverCameraSettings& settings) { m_settings = settings; }

private:
    WallCoverCameraSettings m_settings;
};

class WallCoverCamera : public CollisionCamera {
public:
    // Lengths counted in steps of 0.01905.
    static constexpr float kUnit = 0.01905f;
    static constexpr float kNearDistance = 147 * kUnit;  // 2.80035, at full lean
    static constexpr float kFarDistance = 236 * kUnit;   // 4.4958, unleaned
    static constexpr float kLeanDistance = 40 * kUnit;   // 0.762
    static constexpr float kHeadHeight = 63 * kUnit;     // 1.20015
    static constexpr float kBaseTiltDegrees = -8.0f;
    static constexpr float kPeekClearance = 0.3048f;
    static constexpr float kFieldOfView = 0.9599311f;    // 55 degrees

    explicit WallCoverCamera(WallCoverCameraInfo* pInfo);
    ~WallCoverCamera() override = default;

    // Always places the camera afresh: along the cover direction tilted by
    // the base tilt, at the far distance from the head point.
    void Start(uint32_t viewportIndex, uint8_t startFlag) override;
    void Update(float frameSeconds) override;

    void SetSettings(const WallCoverCameraSettings& settings) { m_settings = settings; }
    const WallCoverCameraSettings& GetSettings() const { return m_settings; }

    // Whether there is room to lean out past the edge of cover: three free
    // sweeps at head height (out sideways, back past the player's line, and
    // from the head to the leaned point).
    bool CanPeek(const QvV3d& side, const QvV3d& direction);

    // For inspection.
    float GetLean() const { return m_lean; }
    float GetPitchOffset() const { return m_pitchOffset; }
    float GetYawOffset() const { return m_yawOffset; }
    bool IsRecentring() const { return m_recentring != 0; }
    bool IsPeekActive() const { return m_peekActive != 0; }
    bool IsPeekBlocked() const { return m_peekBlocked != 0; }
    const QvV3d& GetPivot() const { return m_pivot; }
    const QvV3d& GetSmoothedPosition() const { return m_smoothedPosition; }

private:
    QvV3d Head() const;
    float LeanSign() const { return m_settings.coverSide == 1 ? 1.0f : -1.0f; }
    void LookAround(float frameSeconds, float x, float y, bool aiming);
    void UpdatePeek(float x, float y, const QvV3d& side, const QvV3d& direction);

    QvV3d m_smoothedRotation{0, 0, 0};  // radians; roll 0
    QvV3d m_smoothedPosition{0, 0, 0};
    QvV3d m_pivot{0, 0, 0};
    QvV3d m_coverDirection{0, 0, 0};
    float m_lean = 0.0f;                // 0..1
    float m_pitchRate = 0.0f;           // radians per frame
    float m_yawRate = 0.0f;
    float m_pitchOffset = 0.0f;         // degrees, within +-60
    float m_yawOffset = 0.0f;           // degrees, within +-80
    uint32_t m_recentring = 0;
    uint32_t m_peekActive = 0;
    uint32_t m_peekBlocked = 0;
    QvV3d m_blockedPosition{0, 0, 0};
    WallCoverCameraSettings m_settings;
};
