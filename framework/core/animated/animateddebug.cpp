// The "CCT" page and its blend switch.
#include "framework/core/animated/animateddebug.h"

#include "common/assert.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"

AnimatedDebugMenu::AnimatedDebugMenu() {
    DebugMenuManager* pManager = DebugMenuManager::GetSingletonPtr();
    if (pManager != nullptr) {
        DebugMenuManager& debugMenuManager = *pManager;
        ZU_ASSERT(0 == debugMenuManager.FindSubMenu("CCT"));
    }
    DebugMenu* pTopMenu = pManager != nullptr ? pManager->GetTopMenu() : nullptr;
    ZU_ASSERT(pTopMenu);
    // Without a top menu the page would belong to no one: it is not made.
    if (pTopMenu == nullptr) return;
    DebugMenu* pMenu = new DebugMenu("CCT");
    // The switch starts on: the instance sets it after its members are built.
    pMenu->AddItem(new DebugMenuItemBool("Enable Blends", &AnimatedDebug::GetSingleton().m_enableBlends, 2));
    auto* pSubMenuItem = new DebugMenuItemSubMenu(pMenu, 2);
    m_subMenuItem.Hold(pSubMenuItem);
    pTopMenu->AddItem(pSubMenuItem);
}

AnimatedDebugMenu::~AnimatedDebugMenu() {
    // Deleting the line takes the page (and its switch) with it, off the
    // menu stack first when it is open; a tree replaced or deleted meanwhile
    // has taken it along already.
    m_subMenuItem.DeleteItem();
}
