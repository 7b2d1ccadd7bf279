#pragma once

// PlayerRagdollSM ("playerRagdollStateTable"): the debug ragdoll mode the
// master machine enters. The player goes limp until the action button is
// let go on pad 0, then recovers into the pistol aim idle and the machine
// ends. Main thread only.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

namespace TOVU::StateMachineSys {

class PlayerRagdollSM : public BoundMachine<PlayerRagdollSM, PLAYERSM_Ragdoll, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerRagdollStateTable";
    static constexpr const char* kMachineName = "PlayerRagdollSM";
    enum : uint32_t { kRagdollMsg_PlayRagdoll = 17, kRagdollMsg_PlayRecover = 18 };
    enum : uint32_t { kRagdollCond_ButtonReleased = 9 };
    // The action button's bit in the pad word.
    static constexpr uint16_t kActionButtonMask = 0x10;

    using BoundMachine::BoundMachine;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    static bool BuildStateTable(IAllocator* pAllocator);
};

}  // namespace TOVU::StateMachineSys
