#pragma once

// The single-player inventory ("inventory", movie "inventory"): three tab
// screens (weapons, gadgets, items), cycled with up and down, each a row of
// entries moved through with left and right. The movie picks a category
// with "ChangeMode" and reads the items' names; "EquipItem" makes one the
// player's active item, and accepting an entry of the items tab switches
// the player's character model. The screen holds the game paused while
// open and always reopens on tab 0; the tabs keep their focus. Main thread
// only: methods run inside the player's update, input on the UI tick.
//
// Failures: without a player 0 "Could not find instance of player" is
// reported, "ChangeMode" leaves an empty list and "EquipItem" does nothing;
// the item methods before a "ChangeMode" that found an inventory, or for an
// entry past the list, answer undefined.

#include <cstdint>

#include "common/singleton.h"
#include "lumo_layer/lumoscreen.h"
#include "modules/sentient/inventory.h"

class UIInventoryScreen;

// One tab: a row of entries under buttons 2 and 3 that tells the movie the
// focused entry ("SwitchFocus") and runs its accept action on button 6.
class UIInventoryTab : public LumoScreen {
public:
    using AcceptAction = void (*)(int32_t entry);

    UIInventoryTab();
    ~UIInventoryTab() override = default;

    void OnShown() override;
    void HandleInput(uint32_t controller, uint32_t button) override;

    void SetEntries(int32_t count) { m_NumEntries = count; }
    void SetAcceptAction(AcceptAction action) { m_pOnAccept = action; }
    int32_t GetFocusIndex() const { return m_FocusIndex; }

private:
    int32_t m_FocusIndex = 0;
    int32_t m_NumEntries = 0;
    AcceptAction m_pOnAccept = nullptr;
};

class UIInventoryScreen : public LumoScreen, public Singleton<UIInventoryScreen> {
public:
    static constexpr int32_t NUM_TABS = 3;
    static constexpr int32_t NUM_METHODS = 6;
    struct TabInfo {
        const char* movie;
        int32_t entries;
        UIInventoryTab::AcceptAction onAccept;
    };
    static const TabInfo kTabs[NUM_TABS];
    struct Category {
        const char* name;
        uint32_t value;
    };
    static const Category kCategories[3];
    // The category bits of an item's flag word.
    static constexpr uint32_t CATEGORY_MASK = 7;

    UIInventoryScreen();
    // Releases the three tabs.
    ~UIInventoryScreen() override;

    // The screen's seven, then "ChangeMode", "GetNumItems", "GetItemName",
    // "GetItemImage", "GetItemDescription", "EquipItem".
    void RegisterScriptMethods() override;
    void OnOpen() override;
    void OnShown() override;
    void OnHidden() override;
    // SELECT closes; up and down cycle the tabs.
    void HandleInput(uint32_t controller, uint32_t button) override;

    // Tells the movie and player 0 to use character model `model`.
    void ChangeModel(int32_t model);

    int32_t GetTabIndex() const { return m_TabIndex; }
    UIInventoryTab* GetTab(int32_t index) const { return index >= 0 && index < NUM_TABS ? m_Tabs[index] : nullptr; }
    const InventorySearchResults& GetItems() const { return m_Items; }

    static LumoValue* ScriptChangeMode(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptGetNumItems(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptGetItemName(LumoValue* pThis, int32_t nArgs);
    static LumoValue* ScriptEquipItem(LumoValue* pThis, int32_t nArgs);

private:
    static void ChangeModelAction(int32_t entry);
    // The item of entry argument 0, or null.
    Item* EntryItem(int32_t nArgs) const;

    int32_t m_Model = 0;
    int32_t m_TabIndex = 0;
    UIInventoryTab* m_Tabs[NUM_TABS] = {};
    Inventory* m_pInventory = nullptr;
    InventorySearchResults m_Items;
};
