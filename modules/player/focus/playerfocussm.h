#pragma once

// The player's focus aiming, run by the lower body while state flag 20 is
// set. PlayerFocusSM ("playerfocusStateTable") is free focus: the right
// stick turns the hero and tilts the aim within the configured pitch limit.
// PlayerFocusLockedSM ("playerFocusLockedStateTable") runs instead while
// the current target is a focus object: the targeting machine keeps the aim
// on it and the right stick fine-tunes within 5 degrees of yaw and 10 of
// pitch, while the object's focus points show on the HUD (state flag 21).
// Both strafe by the left stick, keep the upper body's aiming set, aim the
// bones and show their own camera, pushed at construction and popped at
// destruction. A camera GUID in the settings that names no entity falls
// back to the default camera, with a report.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/player/targetlockedon/playertargetlockedonsm.h"
#include "modules/sentient/machinebuild.h"

class CameraInfo;

namespace TOVU::StateMachineSys {

class PlayerFocusSM : public BoundMachine<PlayerFocusSM, 0xD413E618, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerfocusStateTable";
    static constexpr const char* kMachineName = "PlayerFocusSM";
    static constexpr float kAimDistance = 30.0f;
    static constexpr float kAimHeight = 1.6f;
    static constexpr float kCameraBlend = 0.5f;
    static constexpr uint32_t kCameraMode = 3;
    static constexpr float kFullTurn = 6.2831855f;
    enum : uint32_t { kFocusMsg_Update = 17, kFocusMsg_Hud = 19 };
    enum : uint32_t { kFocusCond_FocusOff = 9 };
    enum : uint32_t { STATE_FLAG_FOCUS = 20, STATE_FLAG_FOCUS_LOCKED = 21, BONE_AIM_MODE = 2 };

    PlayerFocusSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerFocusSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    CameraInfo* GetFocusCameraInfo() const { return m_pFocusCameraInfo; }
    float GetPitch() const { return m_pitch; }

    // State flag 20 is set.
    static bool IsFocusMode(Player* pPlayer);
    // The focus strafe for a direction code, animation class and stance.
    static const char* StrafeAnimFor(uint32_t code, uint32_t animClass, bool crouched);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Update(float dt);

    PlayerTargetLockedOnSM::StrafeDirection m_strafeDirection;
    CameraInfo* m_pFocusCameraInfo = nullptr;
    float m_pitch = 0.0f;
};

class PlayerFocusLockedSM : public BoundMachine<PlayerFocusLockedSM, 0xC7DBB0F9, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerFocusLockedStateTable";
    static constexpr const char* kMachineName = "PlayerFocusLockedSM";
    static constexpr float kYawLimit = 0.0872665f;    // 5 degrees
    static constexpr float kPitchLimit = 0.1745329f;  // 10 degrees
    static constexpr uint32_t kMaxFocusPoints = 8;

    PlayerFocusLockedSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerFocusLockedSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    CameraInfo* GetFocusLockedCameraInfo() const { return m_pFocusLockedCameraInfo; }
    float GetYawOffset() const { return m_yawOffset; }
    float GetPitchOffset() const { return m_pitchOffset; }

    // State flags 20 and 14 are set and the current target is a focus object.
    static bool IsFocusLocked(Player* pPlayer);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Update(float dt);
    void UpdateHud();

    PlayerTargetLockedOnSM::StrafeDirection m_strafeDirection;
    CameraInfo* m_pFocusLockedCameraInfo = nullptr;
    float m_yawOffset = 0.0f;
    float m_pitchOffset = 0.0f;
};

}  // namespace TOVU::StateMachineSys
