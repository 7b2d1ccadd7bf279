#pragma once

// PlayerReloadSM ("playerReloadStateTable"): the upper-body reload. The
// clip is refilled as the reload animation starts, not when it ends; the
// machine ends when that animation is done. While it lives it holds state
// flag 2 and takes away every lower-body permission, setting all eight
// again when it goes (whatever they were before). Main thread only.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

namespace TOVU::StateMachineSys {

class PlayerReloadSM : public BoundMachine<PlayerReloadSM, PLAYERSM_Reload, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerReloadStateTable";
    static constexpr const char* kMachineName = "PlayerReloadSM";
    enum : uint32_t { kReloadMsg_Start = 17 };
    enum : uint32_t { kReloadCond_AnimDone = 9 };
    enum : uint32_t { STATE_FLAG_RELOADING = 2, LOWER_BODY_FLAGS = 0xFF };

    PlayerReloadSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerReloadSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    // A gun with an empty clip and rounds to load (or infinite ammunition),
    // or a throwable item that is ready; false without an active item.
    static bool CanReload(Player* pPlayer);

    static bool BuildStateTable(IAllocator* pAllocator);
};

}  // namespace TOVU::StateMachineSys
