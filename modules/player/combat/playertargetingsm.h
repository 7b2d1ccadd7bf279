#pragma once

// PlayerTargetingSM ("playerTargetingStateTable"): the aiming lock. A press
// of logical button 3 picks an enemy in front of the player (a focus object
// in focus mode; the camera's view in wall cover); while it holds, state
// flag 14 is set, the player aims at the target's point and a target that
// is a player knows it is targeted. A new press switches to another target
// (not in focus mode); letting go of the button for more than 200 ms
// releases the lock. The hold time is measured on the unscaled clock on
// both sides, and its u32 difference wraps safely.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"
#include "modules/targeting/targetingmanager.h"

namespace TOVU::StateMachineSys {

class PlayerTargetingSM : public BoundMachine<PlayerTargetingSM, PLAYERSM_Targeting, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerTargetingStateTable";
    static constexpr const char* kMachineName = "PlayerTargetingSM";
    static constexpr int32_t kTargetButton = 3;
    static constexpr uint32_t kReleaseMs = 200;
    // 24 bits set: far from any recent time without being the u32 maximum.
    static constexpr uint32_t kNeverHeld = 0xFFFFFF;
    enum : uint32_t { kTargetingMsg_Search = 17, kTargetingMsg_Hold = 18, kTargetingMsg_Release = 19 };
    enum : uint32_t {
        kTargetingCond_Pressed = 9,
        kTargetingCond_LetGo,
        kTargetingCond_HasTarget,
        kTargetingCond_NoTarget,
        kTargetingCond_Disabled,
        kTargetingCond_Enabled,
    };
    enum : uint32_t { LOGICAL_AIM = 1 };
    enum : uint32_t { STATE_FLAG_IN_WALL_COVER = 10, STATE_FLAG_FOCUS = 20 };

    using BoundMachine::BoundMachine;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    uint32_t GetLastHeldTime() const { return m_lastHeldTime; }
    const TargetingState& GetState() const { return m_state; }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Search();
    void Hold();
    void Release();
    void ApplyTarget();
    bool RunSearch(const TargetingModeParameters& mode);

    TargetingState m_state;
    uint32_t m_lastHeldTime = kNeverHeld;
};

}  // namespace TOVU::StateMachineSys
