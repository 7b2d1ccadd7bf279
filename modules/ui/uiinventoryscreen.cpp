// The single-player inventory and its tab screens.
#include "modules/ui/uiinventoryscreen.h"

#include <cstring>

#include "common/assert.h"
#include "lumo/lumostring.h"
#include "lumo/lumovaluepools.h"
#include "modules/ui/uigamehost.h"
#include "modules/ui/uiscreenmanager.h"
#include "modules/ui/uiscriptcall.h"

namespace {
// Runs the inventory as a parent screen that shows one of three tab screens at a child path and
// answers the movie's item queries. Input changes the tab or entry index first and then reports it
// with "SwitchFocus". ScriptChangeMode replaces the item list and the inventory pointer together;
// the count, name and equip calls only read that snapshot, so they depend on an earlier
// "ChangeMode". Accepting an entry of the items tab comes back to the parent through
// ChangeModelAction.
const char* const kTabPath = "sub";
const char* const kNoPlayer = "Could not find instance of player";
}  // namespace

// ---- UIInventoryTab ----

UIInventoryTab::UIInventoryTab() : LumoScreen(nullptr, 0, 0) {
    EnableButton(UIScreenManager::BUTTON_LEFT, true);
    EnableButton(UIScreenManager::BUTTON_RIGHT, true);
    EnableButton(UIScreenManager::BUTTON_ACCEPT, true);
    EnableController(0, true);
}

// The focus index outlives a hide, so the movie is told it again on each show.
void UIInventoryTab::OnShown() { UIScriptCall::CallInt("SwitchFocus", GetPath(), m_FocusIndex); }

void UIInventoryTab::HandleInput(uint32_t, uint32_t button) {
    const int32_t old = m_FocusIndex;
    // Without entries the remainders below would divide by zero.
    if (m_NumEntries > 0) {
        // Adding the count first keeps the remainder from going negative: with 3 entries, left
        // from entry 0 gives (0 - 1 + 3) % 3 = 2.
        if (button == UIScreenManager::BUTTON_LEFT) m_FocusIndex = (m_FocusIndex - 1 + m_NumEntries) % m_NumEntries;
        if (button == UIScreenManager::BUTTON_RIGHT) m_FocusIndex = (m_FocusIndex + 1) % m_NumEntries;
    }
    if (button == UIScreenManager::BUTTON_ACCEPT && m_pOnAccept != nullptr) m_pOnAccept(m_FocusIndex);
    // In a tab with a single entry, left and right wrap back to entry 0, so the movie hears
    // nothing.
    if (m_FocusIndex != old) UIScriptCall::CallInt("SwitchFocus", GetPath(), m_FocusIndex);
}

// ---- UIInventoryScreen ----

const UIInventoryScreen::TabInfo UIInventoryScreen::kTabs[NUM_TABS] = {
    {"invweapons", 3, nullptr},
    {"invgadgets", 1, nullptr},
    {"invitems", 2, ChangeModelAction},
};
// Each value is one bit of CATEGORY_MASK. The search compares the whole masked value, so an item
// with bits 1 and 2 both set gives 3 and matches none of these categories.
const UIInventoryScreen::Category UIInventoryScreen::kCategories[3] = {
    {"weapons", 1},
    {"gadgets", 2},
    {"items", 4},
};

UIInventoryScreen::UIInventoryScreen() : LumoScreen("inventory", NUM_METHODS, 0) {
    SetMovieName("inventory");
    EnableAllButtons();
    EnableController(0, true);
    for (int32_t i = 0; i < NUM_TABS; ++i) {
        auto* tab = new UIInventoryTab;
        m_Tabs[i] = tab;
        if (tab == nullptr) continue;
        tab->RegisterScriptMethods();
        // This reference belongs to the screen, and the destructor gives it back with Release.
        tab->AddRef();
        tab->SetMovieName(kTabs[i].movie);
        tab->SetAcceptAction(kTabs[i].onAccept);
        tab->SetEntries(kTabs[i].entries);
    }
}

UIInventoryScreen::~UIInventoryScreen() {
    for (UIInventoryTab*& tab : m_Tabs) {
        if (tab != nullptr) tab->Release();
        tab = nullptr;
    }
}

void UIInventoryScreen::RegisterScriptMethods() {
    LumoScreen::RegisterScriptMethods();
    SetMember("ChangeMode", NewNativeFunction(ScriptChangeMode));
    SetMember("GetNumItems", NewNativeFunction(ScriptGetNumItems));
    SetMember("GetItemName", NewNativeFunction(ScriptGetItemName));
    // Name, image and description are bound to one function, so all three answer the same string.
    SetMember("GetItemImage", NewNativeFunction(ScriptGetItemName));
    SetMember("GetItemDescription", NewNativeFunction(ScriptGetItemName));
    SetMember("EquipItem", NewNativeFunction(ScriptEquipItem));
}

void UIInventoryScreen::OnOpen() { Pause(); }

void UIInventoryScreen::OnShown() {
    m_TabIndex = 0;
    if (m_Tabs[0] != nullptr) OpenChild(m_Tabs[0], kTabPath);
    // The model number outlives a close, so the movie is brought back in line with it. Only the
    // movie is told here; the player's model is set in ChangeModel.
    UIScriptCall::CallInt("ChangeModel", GetPath(), m_Model);
}

void UIInventoryScreen::OnHidden() { Unpause(); }

void UIInventoryScreen::HandleInput(uint32_t, uint32_t button) {
    const int32_t old = m_TabIndex;
    switch (button) {
        case UIScreenManager::BUTTON_SELECT: Close(CLOSE_UNLOAD); return;
        case UIScreenManager::BUTTON_UP: m_TabIndex = (m_TabIndex - 1 + NUM_TABS) % NUM_TABS; break;
        case UIScreenManager::BUTTON_DOWN: m_TabIndex = (m_TabIndex + 1) % NUM_TABS; break;
        default: return;
    }
    if (m_TabIndex == old) return;
    ZU_ASSERT(m_TabIndex >= 0 && m_TabIndex < NUM_TABS);
    if (m_Tabs[old] != nullptr && m_Tabs[m_TabIndex] != nullptr)
        m_Tabs[old]->CloseAndOpen(m_Tabs[m_TabIndex], CLOSE_KEEP_PREDECESSOR);
    UIScriptCall::CallInt("SwitchFocus", GetPath(), m_TabIndex);
}

void UIInventoryScreen::ChangeModel(int32_t model) {
    m_Model = model;
    UIScriptCall::CallInt("ChangeModel", GetPath(), model);
    UIGameHost::Get().SetPlayerModel(model);
}

// The tab's accept action is a bare function pointer with no context, so the screen is found
// through its singleton, and nothing happens when there is none. The entry index serves directly
// as the model number, 0 or 1 with the two entries of that tab.
void UIInventoryScreen::ChangeModelAction(int32_t entry) {
    if (UIInventoryScreen* screen = GetSingletonPtr()) screen->ChangeModel(entry);
}

Item* UIInventoryScreen::EntryItem(int32_t nArgs) const {
    LumoValue* value = nArgs > 0 ? GetParameter(0) : nullptr;
    if (value == nullptr || m_pInventory == nullptr) return nullptr;
    const int32_t entry = value->ToNumber();
    if (entry < 0 || static_cast<uint32_t>(entry) >= m_Items.GetCount()) return nullptr;
    // The list holds positions in the inventory, not items: with the list {4, 9}, entry 1 asks the
    // host for item 9. Asking anew each time lets an item that has gone since the search come back
    // as null.
    return UIGameHost::Get().GetItem(m_pInventory, m_Items.m_indices[entry]);
}

LumoValue* UIInventoryScreen::ScriptChangeMode(LumoValue* pThis, int32_t nArgs) {
    auto* screen = dynamic_cast<UIInventoryScreen*>(ScreenOf(pThis));
    ZU_CHECK(screen != nullptr, GetUndefined());
    ZuString name;
    if (LumoValue* value = nArgs > 0 ? GetParameter(0) : nullptr) value->ToText(&name);
    // A missing or unknown name leaves 0, which selects the items with no category bit set.
    uint32_t filter = 0;
    for (const Category& category : kCategories)
        if (std::strcmp(name.c_str(), category.name) == 0) filter = category.value;
    // Emptied before the player check, so a failure leaves no indices from an earlier category,
    // and needed on success too because FindItems appends.
    screen->m_Items = InventorySearchResults{};
    UIGameHost& game = UIGameHost::Get();
    screen->m_pInventory = game.GetPlayerInventory();
    ZU_CHECK_MSG(screen->m_pInventory != nullptr, GetUndefined(), "%s", kNoPlayer);
    game.FindItems(screen->m_pInventory, CATEGORY_MASK, filter, &screen->m_Items);
    return GetUndefined();
}

LumoValue* UIInventoryScreen::ScriptGetNumItems(LumoValue* pThis, int32_t) {
    auto* screen = dynamic_cast<UIInventoryScreen*>(ScreenOf(pThis));
    ZU_CHECK(screen != nullptr, GetUndefined());
    return LumoNewInteger(static_cast<int32_t>(screen->m_Items.GetCount()));
}

LumoValue* UIInventoryScreen::ScriptGetItemName(LumoValue* pThis, int32_t nArgs) {
    auto* screen = dynamic_cast<UIInventoryScreen*>(ScreenOf(pThis));
    ZU_CHECK(screen != nullptr, GetUndefined());
    Item* item = screen->EntryItem(nArgs);
    if (item == nullptr) return GetUndefined();
    const char* name = UIGameHost::Get().GetItemName(item);
    return LumoNewString(name != nullptr ? name : "");
}

LumoValue* UIInventoryScreen::ScriptEquipItem(LumoValue* pThis, int32_t nArgs) {
    auto* screen = dynamic_cast<UIInventoryScreen*>(ScreenOf(pThis));
    ZU_CHECK(screen != nullptr, GetUndefined());
    Item* item = screen->EntryItem(nArgs);
    if (item == nullptr) return GetUndefined();
    // The host answers false when there is no player 0; that is reported, and the script gets
    // undefined either way.
    ZU_CHECK_MSG(UIGameHost::Get().SetPlayerActiveItem(item), GetUndefined(), "%s", kNoPlayer);
    return GetUndefined();
}
