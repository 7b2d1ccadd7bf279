#pragma once

// The assert menu "System": whether warnings and asserts are displayed.
// Main thread only.

#include "framework/core/debug/asserthandler.h"
#include "framework/modules/debugmenu/debugmenu.h"

enum : int32_t { ASSERT_MENU_PRIORITY = 2 };

// Adds "System" with its two switches to the menu.
inline void AddAssertMenu(DebugMenu* pMenu) {
    if (pMenu == nullptr) return;
    auto* pSystem = new DebugMenu("System");
    pSystem->AddItem(new DebugMenuItemBool("Display warnings", &gDisplayWarnings, ASSERT_MENU_PRIORITY));
    pSystem->AddItem(new DebugMenuItemBool("Display asserts", &gDisplayAsserts, ASSERT_MENU_PRIORITY));
    pMenu->AddItem(new DebugMenuItemSubMenu(pSystem, ASSERT_MENU_PRIORITY));
}
