#pragma once

// PlayerDebugFlySM ("playerDebugFlyStateTable"): the development mode in
// which the hero floats through the level under the sticks while an orbit
// camera follows him. The touch-triggers variant only switches gravity off,
// so he still collides with geometry and triggers; the no-clip variant
// moves him kinematically through everything. A's slow speed beats X's
// fast one; start and back raise and lower him. Each update moves him by
// the same step whatever the frame time. The machine ends itself at the
// next update once the debug switch is off; its destruction gives the
// proxy its gravity and collision back and pops the camera. A missing
// joypad reads as no input.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class CameraInfo;

namespace TOVU::StateMachineSys {

class PlayerDebugFlySM : public BoundMachine<PlayerDebugFlySM, 0x29CC4DD4, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerDebugFlyStateTable";
    static constexpr const char* kMachineName = "PlayerDebugFlySM";
    static constexpr const char* kIdleAnim = "unarmed_s_baseidle";
    static constexpr float kSpeed = 0.7f;
    static constexpr float kFastSpeed = 3.75f;
    static constexpr float kSlowSpeed = 0.1f;
    static constexpr float kClimb = 0.15f;
    static constexpr float kStickDeadZone = 0.25f;
    static constexpr float kStickScale = 0.5f;
    static constexpr float kCameraPopBlend = 0.5f;
    // The buttons as the input manager numbers its button bits.
    enum : uint16_t { kButtonStart = 1u << 12, kButtonBack = 1u << 13, kButtonA = 1u << 5, kButtonX = 1u << 6 };
    enum : uint32_t { kFlyMsg_Fly = 17, kFlyMsg_PushCamera = 18, kFlyMsg_PopCamera = 19 };
    enum : uint32_t { kFlyCond_Off = 9 };

    PlayerDebugFlySM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerDebugFlySM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    CameraInfo* GetCameraInfo() const { return m_debugFlyCameraInfo; }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Fly();
    void PushCamera();
    void PopCamera();

    CameraInfo* m_debugFlyCameraInfo = nullptr;
};

}  // namespace TOVU::StateMachineSys
