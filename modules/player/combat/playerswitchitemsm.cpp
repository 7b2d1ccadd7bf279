// The player's item switch and inventory browser machines and their tables.
#include "modules/player/combat/playerswitchitemsm.h"

#include "common/assert.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/sentient/inventory.h"
#include "modules/sentient/machinebuild.h"
#include "statemachine/statemachinebuilder.h"

namespace TOVU::StateMachineSys {

namespace {
// Two machines that meet in the player's desired item: the browser writes it and the switch uses
// it up. Browsing steps m_browseItem through the inventory and shows each step on the player, and
// Commit makes the shown item the desired one. CanSwitchItem then answers true, and StartSwitch
// plays the draw, makes the item active and clears both the desired and the browse item. The
// switch also holds a state flag and the lower-body permissions from its constructor to its
// destructor.
constexpr uint32_t kGrenadeClass = 4;
}  // namespace

// --- PlayerSwitchItemSM ------------------------------------------------------------

PlayerSwitchItemSM::PlayerSwitchItemSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    if (m_player == nullptr) return;
    // Changes the player's own flags through the pointer; bits above the low eight keep their
    // value.
    if (uint32_t* pLower = m_player->GetLowerBodyInfo()) *pLower &= ~uint32_t{LOWER_BODY_FLAGS};
    m_player->SetStateFlag(STATE_FLAG_SWITCHING);
}

// Runs on every way out, also when the machine is destroyed before its draw has ended.
PlayerSwitchItemSM::~PlayerSwitchItemSM() {
    if (m_player == nullptr) return;
    if (uint32_t* pLower = m_player->GetLowerBodyInfo()) *pLower |= LOWER_BODY_FLAGS;
    m_player->ResetStateFlag(STATE_FLAG_SWITCHING);
}

// More than a test: with empty hands and the button held it sets the desired item before answering
// true, so that StartSwitch finds one. A repeated call then takes the first branch and answers
// true again, as the active item is still null.
bool PlayerSwitchItemSM::CanSwitchItem(Player* pPlayer) {
    if (pPlayer == nullptr) return false;
    // A pending desire decides alone. If it equals the active item the answer is false, and the
    // button is not looked at.
    if (Item* pDesired = pPlayer->GetDesiredItem()) return pDesired != pPlayer->GetActiveItem();
    if (pPlayer->GetActiveItem() != nullptr) return false;
    if (!IsButtonDown(pPlayer, kUseButton)) return false;
    InventorySearchResults guns;
    Inventory& inventory = pPlayer->GetInventory();
    inventory.FindWithFlags(&guns, Item::KIND_GUN, Item::KIND_GUN);
    if (guns.GetCount() == 0) return false;
    Item* pNewItem = inventory.GetItem(guns.GetIndex(0));
    ZU_CHECK_MSG(pNewItem != nullptr, false, "pNewItem");
    pPlayer->SetDesiredItem(pNewItem);
    return true;
}

// The grenade class is tested first, so class 4 gives the belt draw with full or empty hands. Any
// other class, say 2, gives the "switch" draw with full hands and the plain hip draw with empty
// ones.
const char* PlayerSwitchItemSM::DrawAnimFor(uint32_t desiredAnimClass, bool handsFull) {
    if (desiredAnimClass == kGrenadeClass) return "unarmed_s_drawbelt_grenade";
    return handsFull ? "pistol_s_aim_draw_hip_switch" : "pistol_s_aim_draw_hip";
}

void PlayerSwitchItemSM::StartSwitch() {
    if (m_player == nullptr) return;
    Item* pDesired = m_player->GetDesiredItem();
    ZU_CHECK_MSG(pDesired != nullptr, , "desiredItem");
    PlayerUpperBodyInfo* pInfo = GetUpperBodyInfo();
    const int32_t bone = pInfo != nullptr ? pInfo->GetBoneIndex(PlayerUpperBodyInfo::BONE_WAIST, GetAnimated()) : -1;
    // The animation must be chosen before SetActiveItem below: afterwards the active item would be
    // the desired one, and the hands would count as full on a draw from empty hands too.
    PlayLayeredAnim(DrawAnimFor(pDesired->GetPlayerWeaponClass(), m_player->GetActiveItem() != nullptr), bone, false,
                    true);
    m_player->SetActiveItem(pDesired);
    // Clearing the desire ends the request, so CanSwitchItem does not report the same switch
    // again. The interrupt comes last, so a machine that reacts to it finds the new active item
    // and no pending one.
    m_player->SetDesiredItem(nullptr);
    m_player->SetBrowseItem(nullptr);
    m_player->InterruptRoot(Player::INTERRUPT_ITEM_SWITCH);
}

bool PlayerSwitchItemSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                       const MessageData* pMsgData) {
    if (messageID != kSwitchMsg_Start) return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    StartSwitch();
    return true;
}

bool PlayerSwitchItemSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pSwitch = b.AddState("switch");
    StateBuilder* pExit = b.AddState("exit");
    if (pSwitch == nullptr || pExit == nullptr) return false;
    pSwitch->AddEnterMessage(kSwitchMsg_Start);
    pSwitch->AddIntTransition("exit", kSMCond_SecondaryAnimDone, 0);
    pExit->AddEnterMessage(kSMMsg_RemoveSelf);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

// --- PlayerInventoryBrowserSM ------------------------------------------------------

PlayerInventoryBrowserSM::PlayerInventoryBrowserSM(uint32_t tableID, const TypedPtrData* pSMParams)
    : BoundMachine(tableID, pSMParams) {
    Reset();
}

// The pending item goes before the active one, so browsing resumes from a choice that is committed
// but not yet drawn. With neither, m_browseItem is null and the next step shows the first item.
void PlayerInventoryBrowserSM::Reset() {
    if (m_player == nullptr) return;
    Item* pDesired = m_player->GetDesiredItem();
    m_browseItem = pDesired != nullptr ? pDesired : m_player->GetActiveItem();
}

void PlayerInventoryBrowserSM::Step(bool forward) {
    if (m_player == nullptr) return;
    const Inventory& inventory = m_player->GetInventory();
    const uint32_t count = inventory.CountItems();
    Item* pShown = m_browseItem.Get();
    if (count == 0) {
        pShown = nullptr;
    } else if (pShown == nullptr) {
        // With nothing shown yet, a press in either direction starts at item 0.
        pShown = inventory.GetItem(0);
    } else if (const uint32_t index = inventory.IndexOf(pShown); index != Inventory::NO_INDEX) {
        // With three items, forward from 2 gives 0 and back from 0 gives 2. The index is unsigned,
        // so 0 must be caught before 1 is taken away.
        const uint32_t next = forward ? (index + 1 < count ? index + 1 : 0) : (index > 0 ? index - 1 : count - 1);
        pShown = inventory.GetItem(next);
    }
    m_browseItem = pShown;
    // An empty inventory passes null here, which takes a formerly shown item off the player as
    // well.
    m_player->SetBrowseItem(pShown);
}

// Choosing the item already in hand works as a cancel: it drops a pending desire and the shown
// item, and no switch follows. Otherwise the browse item stays set until StartSwitch clears it.
void PlayerInventoryBrowserSM::Commit() {
    if (m_player == nullptr) return;
    Item* pShown = m_browseItem.Get();
    if (m_player->GetActiveItem() == pShown) {
        m_player->SetDesiredItem(nullptr);
        m_player->SetBrowseItem(nullptr);
    } else {
        m_player->SetDesiredItem(pShown);
    }
}

bool PlayerInventoryBrowserSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                             uint32_t messageID, const MessageData* pMsgData) {
    switch (messageID) {
        case kBrowseMsg_Next: Step(true); return true;
        case kBrowseMsg_Previous: Step(false); return true;
        case kBrowseMsg_Commit: Commit(); return true;
        case kBrowseMsg_Reset: Reset(); return true;
        default: return PlayerSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool PlayerInventoryBrowserSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                                  const TransitionData* pTransData) {
    switch (conditionID) {
        case kBrowseCond_NextPressed: return IsButtonJustPressed(kNextButton);
        case kBrowseCond_PreviousPressed: return IsButtonJustPressed(kPreviousButton);
        case kBrowseCond_Disabled:
        // One test serves both conditions, so they are exact opposites. A missing logical info
        // counts as disabled.
        case kBrowseCond_Enabled: {
            const uint32_t* pLogical = GetLogicalInfo();
            const bool allowed = pLogical != nullptr && (*pLogical & LOGICAL_FLAG_BROWSE) != 0;
            return conditionID == kBrowseCond_Enabled ? allowed : !allowed;
        }
        case kBrowseCond_UsePressed: return IsButtonJustPressed(kUseButton);
        default: return PlayerSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

bool PlayerInventoryBrowserSM::BuildStateTable(IAllocator* pAllocator) {
    if (!CanBuildTable(kTableName)) return false;
    StateMachineBuilder b(kTableName, pAllocator);
    StateBuilder* pIdle = b.AddState("idle");
    StateBuilder* pNext = b.AddState("nextitem");
    StateBuilder* pPrevious = b.AddState("previousitem");
    StateBuilder* pDelay = b.AddState("delay");
    StateBuilder* pCommit = b.AddState("setdesireditem");
    StateBuilder* pDisabled = b.AddState("disabled");
    if (pIdle == nullptr || pNext == nullptr || pPrevious == nullptr || pDelay == nullptr || pCommit == nullptr ||
        pDisabled == nullptr)
        return false;
    // Sent on leaving "idle" rather than on entering it, so the first step starts from the item
    // pending or active at the press, not from the one held when browsing last ended. Steps out of
    // "delay" do not pass here and go on from the shown item.
    pIdle->AddExitMessage(kBrowseMsg_Reset);
    pIdle->AddTransition("nextitem", kBrowseCond_NextPressed);
    pIdle->AddTransition("previousitem", kBrowseCond_PreviousPressed);
    pIdle->AddTransition("disabled", kBrowseCond_Disabled);
    pNext->AddEnterMessage(kBrowseMsg_Next);
    pNext->AddTransition("delay", kSMCond_TimeInStatePositive);
    pPrevious->AddEnterMessage(kBrowseMsg_Previous);
    pPrevious->AddTransition("delay", kSMCond_TimeInStatePositive);
    pDelay->AddTransition("nextitem", kBrowseCond_NextPressed);
    pDelay->AddTransition("previousitem", kBrowseCond_PreviousPressed);
    pDelay->AddTransition("setdesireditem", kBrowseCond_UsePressed);
    // The time counts from the last entry into "delay", and each press leaves and enters it again.
    // Presses at 0.0 and 0.4 seconds therefore commit shortly after 0.9, not at 0.5.
    pDelay->AddFloatTransition("setdesireditem", kSMCond_TimeInStateAbove, kCommitDelay);
    // This way out passes by "setdesireditem", so the desired item stays what it was before
    // browsing.
    pDelay->AddTransition("disabled", kBrowseCond_Disabled);
    pCommit->AddEnterMessage(kBrowseMsg_Commit);
    pCommit->AddTransition("idle", kSMCond_TimeInStatePositive);
    pDisabled->AddTransition("idle", kBrowseCond_Enabled);
    return b.RegisterStateMachine(kClassID, &Create, kMachineName);
}

}  // namespace TOVU::StateMachineSys
