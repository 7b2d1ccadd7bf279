// The "CCT" page and its blend switch.
#include "framework/core/animated/animateddebug.h"

#include "common/assert.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"

AnimatedDebugMenu::AnimatedDebugMenu() : DebugMenuPageHandler("CCT") {
    if (DebugMenuManager::GetSingletonPtr() == nullptr) {
        // No debug menu has no top menu either, and that is reported as such.
        [[maybe_unused]] const DebugMenu* pTopMenu = nullptr;
        ZU_ASSERT(pTopMenu);
        return;
    }
    // Without a top menu the page would belong to no one: it is not made.
    DebugMenu* pPage = BeginPage("0 == debugMenuManager.FindSubMenu(\"CCT\")", "pTopMenu");
    if (pPage == nullptr) return;
    // The switch starts on: the instance sets it after its members are built.
    pPage->AddItem(new DebugMenuItemBool("Enable Blends", &AnimatedDebug::GetSingleton().m_enableBlends, 2));
    EndPage(pPage, 2);
}
