// The single-player pause menu and its two tabs.
#include "modules/ui/uipausescreen.h"

#include "common/assert.h"
#include "modules/ui/uiobjectivescreen.h"
#include "modules/ui/uiscreenmanager.h"

namespace {
// Runs the pause menu as a parent that opens one of two existing tab screens as its child. OnOpen
// picks the first tab and pauses, OnShown opens that tab, and HandleInput then has the current tab
// close itself in favour of the other.
const char* const kTabLevel = "_level2";
}  // namespace

UIPauseScreen::UIPauseScreen() : LumoScreen("pause", 0, 0) {
    EnableAllButtons();
    EnableController(0, true);
    m_Tabs[0] = UIScoreScreen::GetSingletonPtr();
    m_Tabs[1] = UIObjectiveScreen::GetSingletonPtr();
    for (int32_t i = 0; i < NUM_TABS; ++i) ZU_ASSERT_MSG(m_Tabs[i] != nullptr, "Missing child %d in pause screen", i);
}

void UIPauseScreen::OnOpen() {
    // Reset before OnShown reads it to choose the child.
    m_TabIndex = 0;
    Pause();
}

void UIPauseScreen::OnShown() {
    if (m_Tabs[m_TabIndex] != nullptr) OpenChild(m_Tabs[m_TabIndex], kTabLevel);
}

void UIPauseScreen::OnHidden() { Unpause(); }

void UIPauseScreen::HandleInput(uint32_t controller, uint32_t button) {
    const int32_t old = m_TabIndex;
    switch (button) {
        case UIScreenManager::BUTTON_START:
            if (UIScreenManager::TakeStart(controller)) Close(CLOSE_UNLOAD);
            return;
        // NUM_TABS is added because % keeps a negative sign in C++: from tab 0, (0 - 1 + 2) % 2
        // gives 1, where -1 % 2 would give -1.
        case UIScreenManager::BUTTON_LEFT: m_TabIndex = (m_TabIndex - 1 + NUM_TABS) % NUM_TABS; break;
        case UIScreenManager::BUTTON_RIGHT: m_TabIndex = (m_TabIndex + 1) % NUM_TABS; break;
        default: return;
    }
    if (m_TabIndex == old) return;
    ZU_ASSERT(m_TabIndex >= 0 && m_TabIndex < NUM_TABS);
    LumoScreen* from = m_Tabs[old];
    LumoScreen* to = m_Tabs[m_TabIndex];
    if (from != nullptr && to != nullptr) from->CloseAndOpen(to, CLOSE_KEEP_PREDECESSOR);
}
