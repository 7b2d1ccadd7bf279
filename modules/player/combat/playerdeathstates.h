#pragma once

// PlayerDeathSM ("playerDeathStateTable") is the death the lower body runs
// on the player's death interrupt (the health record is in
// modules/player/combat/playerdeathsm.h): the death animation (skipped after a
// hand-to-hand kill), then a delay, left for the respawn. In a single-player
// game the delay is the transition's float seconds (without float data it
// asserts and never ends); in a multiplayer game it lasts until the match
// clears the player's awaiting-respawn switch. While it runs the upper-body
// and logical permissions are taken away. Main thread only.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

namespace TOVU::StateMachineSys {

class PlayerDeathSM : public BoundMachine<PlayerDeathSM, PLAYERSM_Death, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerDeathStateTable";
    static constexpr const char* kMachineName = "PlayerDeathSM";
    static constexpr float kRespawnDelay = 1.0f;
    enum : uint32_t { kDeathMsg_PlayDeath = 17, kDeathMsg_Move = 18, kDeathMsg_Respawn = 19, kDeathMsg_Dead = 20 };
    enum : uint32_t { kDeathCond_RespawnReady = 9, kDeathCond_HandToHandKill = 10 };
    enum : uint32_t { UPPER_BODY_FLAGS = 15, LOGICAL_FLAGS = 0x3F };

    // Takes the permissions and stops the layered animation.
    PlayerDeathSM(uint32_t tableID, const TypedPtrData* pSMParams);
    // Gives the permissions back.
    ~PlayerDeathSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Dead();
};

}  // namespace TOVU::StateMachineSys
