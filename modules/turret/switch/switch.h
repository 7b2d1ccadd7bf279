#pragma once

// Switch ("Switch"): a lever, button or panel that the player uses through
// IUsable and that may also be shot. Its state changes send messages wired
// by the level data to doors, alarms, turrets and scripts; incoming
// messages enable, disable, reset or toggle it. Kind 0 (timed) goes back
// off once its auto-off time has passed after a use, kind 1 toggles, kind 2
// (momentary) is on while the use lasts, kind 3 (one-shot) stays on until
// reset. Uses can be limited and a cooldown spaces them.
//
// Main thread only, inside the logic tick.

#include <cstdint>

#include "framework/toolkits/animation/animated.h"
#include "modules/doors/iusable.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/turret/turretutil.h"

class DamageData;

class Switch : public Animated, public IUsable {
public:
    static const ClassID s_classId;  // "Switch"
    static constexpr uint16_t kMsgPriority = 0x8000;
    static constexpr uint32_t kShootableTargetType = 1;
    static constexpr uint32_t kUsableTargetType = 5;
    static constexpr float kUseRadius = 2.0f;
    // User animation names of 63 characters or more are ignored.
    static constexpr uint32_t kMaxUserAnimName = 62;
    enum Kind : uint32_t { KIND_TIMED = 0, KIND_TOGGLE = 1, KIND_MOMENTARY = 2, KIND_ONE_SHOT = 3 };
    enum : uint32_t { FLAG_START_DISABLED = 0x1, FLAG_START_ON = 0x2, FLAG_SHOOTABLE = 0x4 };
    enum : uint32_t {
        CMD_Kind = 0,
        CMD_Flags = 1,
        CMD_UseCooldown = 2,
        CMD_Uses = 3,
        CMD_Health = 4,
        CMD_EnableMsg = 5,
        CMD_DisableMsg = 6,
        CMD_OnMsg = 7,
        CMD_OffMsg = 8,
        CMD_ResetMsg = 9,
        CMD_ToggleMsg = 10,
        CMD_UseLocator = 11,
        CMD_UsePosition = 12,
        CMD_OnAnim = 13,
        CMD_OffAnim = 14,
        CMD_UserAnim0 = 15,
        CMD_UserAnim1 = 16,
        CMD_AutoOffTime = 17,
    };

    explicit Switch(const AttributePacket* pPacket);
    ~Switch() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    float GetHealth() override { return m_health; }

    // IUsable.
    Entity* GetEntity() override { return this; }
    bool CanBeUsedBy(Sentient* pUser) override;
    uint32_t GetUseMode() override { return m_kind == KIND_MOMENTARY ? USE_MODE_HOLD : USE_MODE_ANIM; }
    bool PlayEnterAnim() override { return false; }
    bool PlayUseAnim() override;
    bool PlayExitAnim() override;
    void OnUseEnter(uint32_t gameTimeMs) override;
    void OnUse(uint32_t gameTimeMs) override;
    void OnUseExit(uint32_t gameTimeMs) override;
    bool SetUser(Sentient* pUser) override;
    Sentient* GetUser() override { return m_user.Get(); }
    const char* GetUserEnterAnim() override { return nullptr; }
    const char* GetUserUseAnim() override { return m_on ? m_userAnim[0] : m_userAnim[1]; }
    const char* GetUserExitAnim() override { return m_kind == KIND_MOMENTARY ? m_userAnim[1] : nullptr; }
    bool HasApproachPoint() override { return IsFrameQueryValid(m_useLocator); }
    bool GetApproachPoint(QvV3d& position, QvV3d& facing) override;
    bool UsesUseCamera() override { return false; }
    bool GetUseCamera(QvV3d&, QvV3d&, uint8_t&, float&) override { return false; }
    bool GetCameraBlendFlag() override { return true; }
    float GetCameraBlendTime() override { return 0.0f; }
    void GetUsePoint(QvV3d& position) override;
    float GetUseRadius() override { return kUseRadius; }

    // Nothing when the state does not change; else the animation and the
    // message of the new state, each when asked.
    void SetState(bool on, bool sendMessage, bool playAnim);

    bool IsOn() const { return m_on != 0; }
    bool IsEnabled() const { return m_enabled != 0; }
    int32_t GetUsesLeft() const { return m_usesLeft; }
    uint32_t GetUseCooldown() const { return m_useCooldown; }
    bool IsUsableTargetRegistered() const { return m_usableRegistered != 0; }
    bool IsShootableTargetRegistered() const { return m_shootableRegistered != 0; }

private:
    void SetEnabled(bool enabled);
    void PlayStateAnim(bool on);
    void SendState(bool on);
    void OnDamage(const DamageData& damage);
    // The object the state messages are about: the user, or the switch
    // itself while a shot uses it.
    Base* MessageSubject();

    CEventId m_enableMsg, m_disableMsg, m_resetMsg, m_toggleMsg;
    CEventId m_onMsg, m_offMsg;
    uint8_t m_enabled = 0;
    uint8_t m_on = 0;
    int32_t m_usesLeft = 0;
    uint32_t m_flags = 0;
    uint32_t m_kind = KIND_TIMED;
    SafePtr<Sentient> m_user;
    bool m_shotUse = false;
    uint32_t m_lastUseEnd = 0;
    uint32_t m_useCooldown = 200;
    float m_health = 100.0f;
    uint32_t m_autoOffTime = 0;
    uint8_t m_usableRegistered = 0;
    uint8_t m_shootableRegistered = 0;
    FrameQuery m_useLocator = 0, m_usePosition = 0;
    int32_t m_onAnim = -1, m_offAnim = -1;
    char m_userAnimText[2][kMaxUserAnimName + 1] = {};
    const char* m_userAnim[2] = {nullptr, nullptr};
    TargetingInfo m_usableInfo;
    TargetingInfo m_shootableInfo;
};
