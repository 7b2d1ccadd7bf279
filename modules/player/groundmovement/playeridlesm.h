#pragma once

// PlayerIdleSM ("playerIdleStateTable"): the player standing or crouching
// still. It keeps the idle animation for the held item and stance (the
// start-of-level idles in the first second of the game clock), keeps the
// reload entry of the upper-body animation set, and lets the action button
// toggle the crouch. While it runs the player is flagged standing still and
// item use is the lower body's, not the upper body's. Main thread only.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

namespace TOVU::StateMachineSys {

class PlayerIdleSM : public BoundMachine<PlayerIdleSM, PLAYERSM_Idle, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerIdleStateTable";
    static constexpr const char* kMachineName = "PlayerIdleSM";
    static constexpr uint32_t kStartIdleMs = 1000;
    enum : uint32_t { kIdleMsg_PlayIdle = 17, kIdleMsg_CrouchToggle = 18, kIdleMsg_SetReloadAnim = 19 };
    enum : uint32_t { STATE_FLAG_IDLE = 0 };

    // Sets the idle flag and takes item use from the upper body.
    PlayerIdleSM(uint32_t tableID, const TypedPtrData* pSMParams);
    // Clears the idle flag and gives back all four upper-body flags.
    ~PlayerIdleSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;

    // The names for an animation class and stance at a game time.
    static const char* IdleAnimFor(uint32_t animClass, bool crouched, uint32_t gameTimeMs);
    static const char* ReloadAnimFor(uint32_t animClass, bool crouched);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void SetReloadAnim();
};

}  // namespace TOVU::StateMachineSys
