#pragma once

// Turret ("Turret"): a gun emplacement the player mounts. An animated
// entity that offers IUsable, so the player's use machine can walk to it,
// take it over, show its camera and leave it. While a user holds it and it
// is enabled, its user's stick turns the yaw and pitch bones through two
// bone rotators; a limit reached plays an animation and a sound and sends
// a message, at most once per limit cooldown. Use start, use and end go
// out as messages carrying the user. It has no weapon of its own.
//
// Main thread only, inside the logic tick. A user without a pad steers
// nothing. A GUID command without its data asserts "pGuid" and is skipped.

#include <cstdint>
#include <memory>

#include "common/guid.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/doors/iusable.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/turret/bonerotator/bonerotator.h"
#include "modules/turret/turretutil.h"

class Turret : public Animated, public IUsable {
public:
    static const ClassID s_classId;  // "Turret"
    static constexpr uint16_t kMsgPriority = 0x8000;
    // Targeting: a usable target of this type while enabled and free.
    static constexpr uint32_t kTargetType = 5;
    static constexpr float kCameraFieldOfView = 1.0471976f;  // 60 degrees
    // User animation names longer than this are ignored.
    static constexpr uint32_t kMaxUserAnimName = 126;
    enum : uint32_t { FLAG_DISABLED = 0x1, FLAG_DEBUG_DRAW = 0x2, FLAG_START_ANIM_ONCE = 0x4, FLAG_END_ANIM_ONCE = 0x8 };
    enum : uint32_t {
        ANIM_IDLE = 0,
        ANIM_USE_START = 1,
        ANIM_USE = 2,
        ANIM_USE_END = 3,
        ANIM_YAW_MIN = 4,
        ANIM_YAW_MAX = 5,
        ANIM_PITCH_MIN = 6,
        ANIM_PITCH_MAX = 7,
        NUM_ANIMS = 8,
    };
    enum : uint32_t {
        SOUND_USE_START = 0,
        SOUND_USE_END = 1,
        SOUND_TURN_NEGATIVE = 2,
        SOUND_TURN_POSITIVE = 3,
        SOUND_LIMIT = 4,
        NUM_SOUNDS = 5,
    };
    enum : uint32_t {
        CMD_EnableMsg = 0,
        CMD_DisableMsg = 1,
        CMD_Flags = 2,
        CMD_UseLocator = 3,
        CMD_UsePosition = 4,
        CMD_UseRadius = 5,
        CMD_IdleAnim = 6,
        CMD_UseStartAnim = 7,
        CMD_UseAnim = 8,
        CMD_UseEndAnim = 9,
        CMD_UserAnim0 = 10,
        CMD_UserAnim2 = 12,
        CMD_StartMsg = 13,
        CMD_UseMsg = 14,
        CMD_EndMsg = 15,
        CMD_YawBone = 16,
        CMD_YawMin = 17,
        CMD_YawMinMsg = 18,
        CMD_YawMinAnim = 19,
        CMD_YawMax = 20,
        CMD_YawMaxMsg = 21,
        CMD_YawMaxAnim = 22,
        CMD_YawRate = 23,
        CMD_PitchBone = 24,
        CMD_PitchMin = 25,
        CMD_PitchMinMsg = 26,
        CMD_PitchMinAnim = 27,
        CMD_PitchMax = 28,
        CMD_PitchMaxMsg = 29,
        CMD_PitchMaxAnim = 30,
        CMD_PitchRate = 31,
        CMD_CameraFrame = 32,
        CMD_CameraTarget = 33,
        CMD_SoundFirst = 34,
        CMD_SoundLast = 38,
    };

    explicit Turret(const AttributePacket* pPacket);
    ~Turret() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    // IUsable.
    Entity* GetEntity() override { return this; }
    bool CanBeUsedBy(Sentient* pUser) override;
    uint32_t GetUseMode() override { return USE_MODE_TOGGLE; }
    bool PlayEnterAnim() override;
    bool PlayUseAnim() override;
    bool PlayExitAnim() override;
    void OnUseEnter(uint32_t gameTimeMs) override;
    void OnUse(uint32_t gameTimeMs) override;
    void OnUseExit(uint32_t gameTimeMs) override;
    bool SetUser(Sentient* pUser) override;
    Sentient* GetUser() override { return m_user.Get(); }
    const char* GetUserEnterAnim() override { return m_userAnim[0]; }
    const char* GetUserUseAnim() override { return m_userAnim[1]; }
    const char* GetUserExitAnim() override { return m_userAnim[2]; }
    bool HasApproachPoint() override { return IsValidFrame(m_useLocator); }
    bool GetApproachPoint(QvV3d& position, QvV3d& facing) override;
    bool UsesUseCamera() override { return IsValidFrame(m_cameraFrame); }
    bool GetUseCamera(QvV3d& eye, QvV3d& target, uint8_t& lookAt, float& fov) override;
    bool GetCameraBlendFlag() override { return true; }
    float GetCameraBlendTime() override { return 0.0f; }
    void GetUsePoint(QvV3d& position) override;
    float GetUseRadius() override { return m_useRadius; }

    // One steering step with the user's stick (every running tick).
    void Update(float dt);
    // A stick value through the dead zone: 0 inside it, else negated and
    // rescaled so the edge gives 0 and full deflection 1.
    static float StickInput(float value, float deadZone);

    bool IsEnabled() const { return m_enabled != 0; }
    float GetYawInput() const { return m_yawInput; }
    float GetPitchInput() const { return m_pitchInput; }
    int32_t GetPlayingSound() const { return m_playingIndex; }
    uint32_t GetLastLimitEvent() const { return m_lastLimitEvent; }
    BoneRotator* GetRotator(uint32_t axis) const { return axis == 1 ? m_pYaw.get() : axis == 0 ? m_pPitch.get() : nullptr; }
    bool IsRegisteredTarget() const { return m_registered; }

private:
    static bool IsValidFrame(FrameQuery frame) { return IsFrameQueryValid(frame); }
    void ReadAnim(const AttributeCommand& command, int32_t& index);
    bool PlayAnim(uint32_t anim);
    void PlayTurretSound(uint32_t index);
    void StopTurretSound();
    void Register();
    void Unregister();
    void SetEnabled(bool enabled);
    // The user's pad: the port of the controller client whose entity it is.
    bool ReadUserStick(float& x, float& y);
    void ReactToLimit(int32_t result, uint32_t minAnim, CEventId& minMsg, CEventId& maxMsg, uint32_t timeMs);
    // Sends the message about the user, only when something listens.
    void SendWithUser(CEventId& id);
    void DrawDebug();

    CEventId m_enableMsg, m_disableMsg;
    CEventId m_startMsg, m_useMsg, m_endMsg;
    CEventId m_yawMinMsg, m_yawMaxMsg, m_pitchMinMsg, m_pitchMaxMsg;
    uint8_t m_enabled = 1;
    uint32_t m_flags = 0;
    SafePtr<Sentient> m_user;
    uint32_t m_lastUseEnd = 0;
    uint32_t m_useCooldown = 200;
    float m_yawInput = 0.0f;
    float m_pitchInput = 0.0f;
    float m_yawMin = -180.0f, m_yawMax = 180.0f, m_yawRate = 1.0f;
    float m_pitchMin = -180.0f, m_pitchMax = 180.0f, m_pitchRate = 1.0f;
    uint32_t m_lastLimitEvent = 0;
    uint32_t m_limitCooldown = 2000;
    std::unique_ptr<BoneRotator> m_pYaw;
    std::unique_ptr<BoneRotator> m_pPitch;
    FrameQuery m_cameraFrame = 0, m_cameraTarget = 0, m_useLocator = 0, m_usePosition = 0;
    float m_useRadius = 2.5f;
    int32_t m_anims[NUM_ANIMS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    char m_userAnimText[3][kMaxUserAnimName + 1] = {};
    const char* m_userAnim[3] = {nullptr, nullptr, nullptr};
    Guid m_sounds[NUM_SOUNDS];
    uint32_t m_playingSound = 0;
    int32_t m_playingIndex = -1;
    bool m_registered = false;
    TargetingInfo m_targetInfo;
};
