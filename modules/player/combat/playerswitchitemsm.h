#pragma once

// The item in hand and the inventory browser.
//
// PlayerSwitchItemSM ("playerSwitchItemStateTable"): the upper-body draw.
// The desired item becomes the active one as the draw animation starts, and
// interrupt 16 tells the other machines that the item changed; the machine
// ends with the animation. It holds state flag 3 and the lower-body
// permissions as the reload does. A switch without a desired item asserts
// "desiredItem" and does nothing.
//
// PlayerInventoryBrowserSM ("playerInventoryBrowserStateTable"): logical
// buttons 9 and 8 step forward and back through the inventory (wrapping both
// ways), starting from the pending or the active item; button 5, or half a
// second without a press, commits the shown item as the desired one. It
// rests while logical flag 16 is clear.
//
// Main thread only, within the player's tick.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/player/playersm.h"
#include "modules/sentient/machinebuild.h"

class Item;

namespace TOVU::StateMachineSys {

class PlayerSwitchItemSM : public BoundMachine<PlayerSwitchItemSM, PLAYERSM_SwitchItem, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerSwitchItemStateTable";
    static constexpr const char* kMachineName = "PlayerSwitchItemSM";
    enum : uint32_t { kSwitchMsg_Start = 17 };
    enum : uint32_t { STATE_FLAG_SWITCHING = 3, LOWER_BODY_FLAGS = 0xFF };
    static constexpr int32_t kUseButton = 5;

    PlayerSwitchItemSM(uint32_t tableID, const TypedPtrData* pSMParams);
    ~PlayerSwitchItemSM() override;

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;

    // A desired item other than the active one; with empty hands and nothing
    // desired, holding button 5 desires the inventory's first gun.
    static bool CanSwitchItem(Player* pPlayer);
    // The draw for the desired item's class and whether the hands hold one.
    static const char* DrawAnimFor(uint32_t desiredAnimClass, bool handsFull);

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void StartSwitch();
};

class PlayerInventoryBrowserSM : public BoundMachine<PlayerInventoryBrowserSM, PLAYERSM_InventoryBrowser, PlayerSM> {
public:
    static constexpr const char* kTableName = "playerInventoryBrowserStateTable";
    static constexpr const char* kMachineName = "PlayerInventoryBrowserSM";
    static constexpr float kCommitDelay = 0.5f;
    enum : uint32_t { kBrowseMsg_Next = 17, kBrowseMsg_Previous, kBrowseMsg_Commit, kBrowseMsg_Reset };
    enum : uint32_t {
        kBrowseCond_NextPressed = 9,
        kBrowseCond_PreviousPressed,
        kBrowseCond_Disabled,
        kBrowseCond_Enabled,
        kBrowseCond_UsePressed,
    };
    enum : int32_t { kNextButton = 9, kPreviousButton = 8, kUseButton = 5 };
    static constexpr uint32_t LOGICAL_FLAG_BROWSE = 16;

    PlayerInventoryBrowserSM(uint32_t tableID, const TypedPtrData* pSMParams);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    Item* GetBrowseItem() const { return m_browseItem.Get(); }

    static bool BuildStateTable(IAllocator* pAllocator);

private:
    void Step(bool forward);
    void Commit();
    void Reset();

    SafePtr<Item> m_browseItem;
};

}  // namespace TOVU::StateMachineSys
