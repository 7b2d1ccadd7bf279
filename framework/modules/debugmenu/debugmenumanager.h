#pragma once

// The debug menu manager: the one object that owns the tree of pages (the
// top menu and every page under it), keeps the stack of open pages, opens
// and closes the menu when a pad presses Start, hands the pads to the page
// on top of the stack on every logic tick (running and paused alike), keeps
// the game in paused mode while the menu is shown and draws it over the
// whole screen on the full-screen render message: a dimming box, the path
// of open pages, a help line and the current page.
//
// It also knows every live sub-menu line, so that a module finds a page by
// its title without knowing who made it (FindSubMenu).
//
// The game services make it before any page (a page takes its allocator)
// and make a page "Main" the top menu. Main thread only. A second manager is
// asserted ("!s_pSingleton"); a null page pushed ("pNewMenu") or a null
// sub-menu line registered ("pSubMenu") is asserted and refused. Closing the
// menu leaves the stack as it is: the next Open shows the same page.

#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/singleton.h"
#include "common/stdallocator.h"
#include "framework/core/eventhandler/eventhandler.h"

class DebugMenu;
class DebugMenuItemSubMenu;
struct QvCamera;

class DebugMenuManager : public CEventHandler, public Singleton<DebugMenuManager> {
public:
    // Start, of the pad's button word.
    enum : uint32_t { BUTTON_START = 0x1000 };
    static constexpr uint16_t kMessagePriority = 0x8000;

    // Holds a reference to the allocator; links the running and paused
    // ticks for its whole life.
    explicit DebugMenuManager(IAllocator* pAllocator);
    // Closes the menu (back to running mode when it was shown), then deletes
    // the whole tree.
    ~DebugMenuManager() override;

    // The ticks run Update; the full-screen render draws the shown menu.
    void HandleEvents(const CMsg& msg) override;

    IAllocator* GetAllocator() const { return m_pAllocator; }

    // The root page, owned (null allowed). Setting one deletes the old tree
    // first, with every page of it that was on the stack.
    DebugMenu* GetTopMenu() const { return m_pTopMenu; }
    void SetTopMenu(DebugMenu* pMenu);

    // Shows the menu, on the top menu when the stack is empty; whatever
    // toggling says. Close hides it and puts the game in running mode.
    void Open();
    void Close();
    bool IsActive() const { return m_bActive; }
    // While false, Start neither opens nor closes the menu, the last page
    // cannot be left and the help line has no "Exit: Start".
    void SetToggleEnabled(bool enabled) { m_bToggleEnabled = enabled; }
    bool IsToggleEnabled() const { return m_bToggleEnabled; }

    // The stack: the current page is its last. A page pushed while there is
    // no top menu becomes the top menu. PopMenu refuses (false) on an empty
    // stack, and on the last page while toggling is disabled; it never
    // deletes. CloseMenusAbove pops until the page is current (all of the
    // stack, but for a refused last page, when it is not on it). ClearMenus
    // empties the stack and deletes the top menu.
    DebugMenu* GetCurrMenu() const;
    void PushMenu(DebugMenu* pNewMenu);
    bool PopMenu();
    void CloseMenusAbove(DebugMenu* pMenu);
    void ClearMenus();
    uint32_t GetMenuStackSize() const { return static_cast<uint32_t>(m_pMenuStack->size()); }
    DebugMenu* GetMenuStackEntry(uint32_t index) const;
    // The top menu's cursor back on its first selectable line.
    void ResetTopMenuCursor();

    // Sub-menu lines register from construction to destruction. Lookup
    // matches whole titles, ignoring the case of A to Z; of equal titles the
    // first registered wins. Null when nothing matches.
    void AddSubMenuItem(DebugMenuItemSubMenu* pSubMenu);
    void RemoveSubMenuItem(DebugMenuItemSubMenu* pSubMenu);
    DebugMenuItemSubMenu* FindSubMenuItem(const char* title) const;
    DebugMenu* FindSubMenu(const char* title) const;

private:
    friend class DebugMenu;
    typedef std::vector<DebugMenu*, StlIAllocatorAdapter<DebugMenu*>> MenuStack;
    typedef std::vector<DebugMenuItemSubMenu*, StlIAllocatorAdapter<DebugMenuItemSubMenu*>> SubMenuItems;

    // One logic tick: Start toggles (and nothing else happens on that
    // tick); otherwise the shown menu takes the pads and pauses the game.
    void Update();
    // True when the menu takes a Start press of ports 0 to 3 that it has not
    // decided on yet (the input layer's numbered presses). A press held for
    // another reader (the screens' queue, which may act on it a tick or two
    // later) waits; one another reader took, or one made while toggling is
    // off, is passed over.
    bool IsTogglePressed();
    // A page being deleted comes off the stack with every page above it,
    // whatever toggling says, so the stack never holds a freed page.
    void ForgetMenu(DebugMenu* pMenu);

    // Drawing (debugmenumanagerdraw.cpp): on the current render camera; a
    // null camera draws nothing.
    void Render(QvCamera* pCamera);
    void DrawTitle(float fontHeight);
    void DrawHelp(float fontHeight);

    IAllocator* m_pAllocator;
    CEventId m_renderFullScreenMsg;
    bool m_bActive = false;
    bool m_bToggleEnabled = true;
    // Per port, the newest Start press the menu decided on.
    uint32_t m_lastPress[4] = {};
    MenuStack* m_pMenuStack = nullptr;
    DebugMenu* m_pTopMenu = nullptr;
    SubMenuItems* m_pSubMenuItems = nullptr;
};
