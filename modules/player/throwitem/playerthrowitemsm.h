#pragma once

// PlayerThrowItemSM ("playerThrowItemStateTable"): the full-body grenade
// throw. CanThrowItem is the lower body's test on a fresh press of button 5
// with a throwable item in hand. The throw animation's event makes the
// character base use the item, which throws it; while a target is held the
// targeting camera follows the throw, and it is released when the machine
// ends. While it lives the upper body's use, reload, switch and pain
// layers are off.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class Item;
class TargetingCameraInfo;

namespace TOVU::StateMachineSys {

class PlayerThrowItemSM : public BoundMachine<PlayerThrowItemSM, 0xB52A2A7E, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerThrowItemStateTable";
    static constexpr const char* kMachineName = "PlayerThrowItemSM";
    static constexpr int32_t kThrowButton = 5;
    enum : uint32_t { kThrowMsg_PlayThrow = 17, kThrowMsg_Camera };
    enum : uint32_t { UPPER_BODY_FLAGS = 15 };

    PlayerThrowItemSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerThrowItemSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;

    TargetingCameraInfo* GetTargetingCameraInfo() const { return m_pTargetingCameraInfo; }

    // The item exists, button 5 went down this frame and the item is throwable.
    static bool CanThrowItem(Player* pPlayer, Item* pItem);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    TargetingCameraInfo* m_pTargetingCameraInfo = nullptr;
};

}  // namespace TOVU::StateMachineSys
