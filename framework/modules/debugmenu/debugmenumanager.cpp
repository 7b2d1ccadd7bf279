// The debug menu manager: the tree, the stack of open pages, the sub-menu
// registry, toggling and the per-tick update.
#include "framework/modules/debugmenu/debugmenumanager.h"

#include "common/assert.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenupage.h"
#include "framework/toolkits/time/gametime.h"

namespace {

// Drives the debug menu from messages: a tick either toggles the menu or feeds the pads to the
// page on top of the stack, and the render message draws it while it is open. The stack holds
// plain pointers to pages, while deleting the top menu is what frees the tree, so pages are taken
// off the stack before they are freed. Sub-menu lines enter a registry that title lookups search,
// and page handlers use that lookup and the top menu to hang a module's page in the tree.
constexpr uint32_t kPortCount = 4;
constexpr const char* kRenderFormat = "QvCamera*";

}  // namespace

DebugMenuManager::DebugMenuManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT(m_pAllocator);
    if (m_pAllocator == nullptr) m_pAllocator = GetDefaultAllocator();
    // Pairs with the Release that ends the destructor; both vectors allocate through this object,
    // so it must outlive them.
    m_pAllocator->AddRef();
    // Without the message system (a module's own test) there is nothing to
    // register with, and the manager neither ticks nor draws.
    if (CRegisteredMsgs::pFreeList != nullptr)
        RegisterMsg(m_renderFullScreenMsg, "iMsgDoRenderFullScreen", kRenderFormat);
    LinkMsg(iMsgRunningTick, nullptr, kMessagePriority);
    LinkMsg(iMsgPausedTick, nullptr, kMessagePriority);
    m_pMenuStack = new MenuStack(StlIAllocatorAdapter<DebugMenu*>(m_pAllocator));
    m_pSubMenuItems = new SubMenuItems(StlIAllocatorAdapter<DebugMenuItemSubMenu*>(m_pAllocator));
    // A press made before the menu existed is no press for it.
    if (const InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr())
        for (uint32_t port = 0; port < kPortCount; ++port)
            m_lastPress[port] = pInput->GetPress(static_cast<uint8_t>(port), BUTTON_START);
}

DebugMenuManager::~DebugMenuManager() {
    Close();
    // The tree goes while the registry still exists, so every sub-menu line
    // can take itself out of it.
    ClearMenus();
    delete m_pSubMenuItems;
    m_pSubMenuItems = nullptr;
    // The stack outlives the tree because ClearMenus and ForgetMenu both read it.
    delete m_pMenuStack;
    m_pMenuStack = nullptr;
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    if (IsLinkedToMsg(iMsgPausedTick)) UnLinkMsg(iMsgPausedTick);
    if (IsLinkedToMsg(m_renderFullScreenMsg)) UnLinkMsg(m_renderFullScreenMsg);
    UnRegisterMsg(m_renderFullScreenMsg);
    m_pAllocator->Release();
}

void DebugMenuManager::HandleEvents(const CMsg& msg) {
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgRunningTick) || msg.Id == GetMsgId(iMsgPausedTick))
        Update();
    else if (msg.Id == GetMsgId(m_renderFullScreenMsg))
        Render(reinterpret_cast<QvCamera*>(msg.Data));
}

void DebugMenuManager::Update() {
    if (IsTogglePressed()) {
        if (m_bActive)
            Close();
        else
            Open();
        // The tick ends here, so the press that opened the menu is not also handled by the page;
        // pausing starts with the next tick.
        return;
    }
    if (!m_bActive) return;
    // Wall-clock time, so that the key repeat runs while the game is paused.
    if (DebugMenu* pCurrent = GetCurrMenu()) pCurrent->HandleInput(GetUnscaledDeltaSeconds());
    MainLoop::Logic::SetPausedMode();
    // Leaving the last page empties the stack, which closes the menu. This comes after
    // SetPausedMode so that the running mode set by Close is the one that stays.
    if (m_pMenuStack->empty()) Close();
}

bool DebugMenuManager::IsTogglePressed() {
    InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    if (pInput == nullptr) return false;
    bool pressed = false;
    // Goes through all ports even after a hit. If ports 0 and 1 press on the same tick, port 0's
    // press is taken and port 1's is only noted, giving one toggle instead of a second one on the
    // next tick.
    for (uint32_t port = 0; port < kPortCount; ++port) {
        const auto pad = static_cast<uint8_t>(port);
        const uint32_t press = pInput->GetPress(pad, BUTTON_START);
        // A held press waits: its holder may still act on it.
        if (press == 0 || press == m_lastPress[port] || pInput->IsPressHeld(pad, press)) continue;
        // Noted before the toggle setting is looked at, so a press made while toggling is off does
        // not open the menu once it is turned on again.
        m_lastPress[port] = press;
        if (!pressed && m_bToggleEnabled && pInput->TakePress(pad, press)) pressed = true;
    }
    return pressed;
}

void DebugMenuManager::Open() {
    if (m_bActive) return;
    if (m_pMenuStack->empty()) PushMenu(GetTopMenu());
    m_bActive = true;
    LinkMsg(m_renderFullScreenMsg, nullptr, kMessagePriority);
}

void DebugMenuManager::Close() {
    // A menu that is not shown must not touch the game mode: the destructor calls Close
    // regardless, and a pause set by someone else stays.
    if (!m_bActive) return;
    m_bActive = false;
    if (IsLinkedToMsg(m_renderFullScreenMsg)) UnLinkMsg(m_renderFullScreenMsg);
    MainLoop::Logic::SetRunningMode();
}

DebugMenu* DebugMenuManager::GetCurrMenu() const { return m_pMenuStack->empty() ? nullptr : m_pMenuStack->back(); }

DebugMenu* DebugMenuManager::GetMenuStackEntry(uint32_t index) const {
    return index < GetMenuStackSize() ? (*m_pMenuStack)[index] : nullptr;
}

void DebugMenuManager::PushMenu(DebugMenu* pNewMenu) {
    ZU_CHECK(pNewMenu, );
    if (m_pTopMenu == nullptr) SetTopMenu(pNewMenu);
    m_pMenuStack->push_back(pNewMenu);
    pNewMenu->OnOpen();
}

bool DebugMenuManager::PopMenu() {
    if (m_pMenuStack->empty()) return false;
    // With toggling off, Start could not bring the menu back. From two open pages one pop succeeds
    // and the next is refused.
    if (!m_bToggleEnabled && m_pMenuStack->size() == 1) return false;
    DebugMenu* pMenu = m_pMenuStack->back();
    // Popped before OnClose runs, so during that call the page beneath is already the current one.
    m_pMenuStack->pop_back();
    ZU_CHECK(pMenu, true);
    pMenu->OnClose();
    return true;
}

// A refused pop has to end the loop, since the stack would no longer shrink and the loop would
// never finish.
void DebugMenuManager::CloseMenusAbove(DebugMenu* pMenu) {
    while (!m_pMenuStack->empty() && GetCurrMenu() != pMenu)
        if (!PopMenu()) break;
}

void DebugMenuManager::ForgetMenu(DebugMenu* pMenu) {
    // With A, B, C, D open, forgetting B stops at index 1 and then closes D, C and B, leaving A. A
    // page that is not open gives an index equal to the stack size, so nothing is popped. PopMenu
    // is not used because it may refuse the last page.
    uint32_t index = 0;
    while (index < GetMenuStackSize() && (*m_pMenuStack)[index] != pMenu) ++index;
    while (GetMenuStackSize() > index) {
        DebugMenu* pClosed = m_pMenuStack->back();
        m_pMenuStack->pop_back();
        if (pClosed != nullptr) pClosed->OnClose();
    }
}

void DebugMenuManager::ClearMenus() {
    while (!m_pMenuStack->empty()) {
        DebugMenu* pMenu = m_pMenuStack->back();
        m_pMenuStack->pop_back();
        if (pMenu != nullptr) pMenu->OnClose();
    }
    DebugMenu* pTopMenu = m_pTopMenu;
    // Cleared before the delete, so code that runs while the tree is destroyed finds no top menu
    // instead of one half gone.
    m_pTopMenu = nullptr;
    delete pTopMenu;
}

void DebugMenuManager::SetTopMenu(DebugMenu* pMenu) {
    // Clearing comes first because ClearMenus also resets the top menu pointer and would wipe out
    // a new one stored earlier.
    if (m_pTopMenu != nullptr) ClearMenus();
    m_pTopMenu = pMenu;
}

void DebugMenuManager::ResetTopMenuCursor() {
    if (m_pTopMenu != nullptr) m_pTopMenu->ResetCursor();
}

void DebugMenuManager::AddSubMenuItem(DebugMenuItemSubMenu* pSubMenu) {
    ZU_CHECK(pSubMenu, );
    m_pSubMenuItems->push_back(pSubMenu);
}

void DebugMenuManager::RemoveSubMenuItem(DebugMenuItemSubMenu* pSubMenu) {
    for (auto it = m_pSubMenuItems->begin(); it != m_pSubMenuItems->end(); ++it) {
        if (*it != pSubMenu) continue;
        // Erasing keeps the others in order, which the rule that the first registered of equal
        // titles wins depends on. The iterator is invalid afterwards, so the loop ends at once.
        m_pSubMenuItems->erase(it);
        return;
    }
}

DebugMenuItemSubMenu* DebugMenuManager::FindSubMenuItem(const char* title) const {
    if (title == nullptr) return nullptr;
    // Folding A to Z and comparing whole names, as lower-casing both would.
    for (DebugMenuItemSubMenu* pItem : *m_pSubMenuItems)
        if (pItem->GetName().CompareNoCase(title) == 0) return pItem;
    return nullptr;
}

DebugMenu* DebugMenuManager::FindSubMenu(const char* title) const {
    const DebugMenuItemSubMenu* pItem = FindSubMenuItem(title);
    return pItem != nullptr ? pItem->GetSubMenu() : nullptr;
}

// ---- DebugMenuPageHandler ------------------------------------------------------

DebugMenuPageHandler::~DebugMenuPageHandler() { m_menuItem.DeleteItem(); }

// Makes an unattached page for the caller to fill and pass to EndPage. Null means there is no
// manager or no top menu. A title already in use is asserted, yet the page is still made.
DebugMenu* DebugMenuPageHandler::BeginPage([[maybe_unused]] const char* onceText,
                                           [[maybe_unused]] const char* topCheck) {
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    if (pMenus == nullptr) return nullptr;
    ZU_ASSERT_MSG(pMenus->FindSubMenu(m_title) == nullptr, "%s", onceText);
    DebugMenu* pTop = pMenus->GetTopMenu();
    if (topCheck == nullptr) {
        ZU_ASSERT_MSG(pTop != nullptr, "pTopMenu");
    } else {
#if !defined(HALDEN_FINAL)
        // Reported under the page's own name for the check, with no message.
        static uint8_t enable = 1;
        if (pTop == nullptr && enable) zu_assert_detail::SiteFailed(&enable, topCheck, __FILE__, __LINE__, ASSERT);
#endif
    }
    return pTop != nullptr ? new DebugMenu(m_title) : nullptr;
}

void DebugMenuPageHandler::EndPage(DebugMenu* pPage, int32_t priority) {
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    // EndPage takes over the page in every case: one that cannot be attached is deleted here, and
    // null from BeginPage may be passed straight on.
    if (pPage == nullptr || pMenus == nullptr || pMenus->GetTopMenu() == nullptr) {
        delete pPage;
        return;
    }
    auto* pItem = new DebugMenuItemSubMenu(pPage, priority);
    m_menuItem.Hold(pItem);
    pMenus->GetTopMenu()->AddItem(pItem);
}
