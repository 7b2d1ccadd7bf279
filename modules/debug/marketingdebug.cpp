// The marketing development module and its page.
#include "modules/debug/marketingdebug.h"

#include "common/assert.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/debugmenu/debugmenupage.h"
#include "framework/toolkits/debugtools/snapshot.h"
#include "modules/debug/debugmenuitemenum.h"
#include "modules/hud/debughud.h"
#include "modules/hud/display2dmanager.h"

namespace {

// Lets a developer hide the HUD, take screenshots, freeze the game and step it from the pad. The
// page edits option bits and the screenshot scale in place, and the ticks act on them. Freeze and
// Unfreeze switch the main loop between paused and running mode and keep STATE_FROZEN in line. A
// step unfreezes the game, links the post-tick message for as long as it lasts, and freezes again
// on the second post-tick.
constexpr const char* kPageName = "Marketing";
constexpr const char* kTickFormat = "QvUInt32";
}  // namespace

class MarketingDebugMenu : public DebugMenuPageHandler {
public:
    explicit MarketingDebugMenu(MarketingDebug& marketing);
};

MarketingDebugMenu::MarketingDebugMenu(MarketingDebug& marketing) : DebugMenuPageHandler(kPageName) {
    DebugMenu* pPage = BeginPage("0 == debugMenuManager.FindSubMenu(\"Marketing\")");
    if (pPage == nullptr) return;
    constexpr int32_t priority = MarketingDebug::kMenuPriority;
    BitFlags32* pOptions = &marketing.Options();
    pPage->AddItem(new DebugMenuItemBitFlag("Hide HUD", pOptions, MarketingDebug::OPTION_HIDE_HUD, priority));
    pPage->AddItem(new DebugMenuItemBitFlag("Enable Freeze Frame (SELECT button)", pOptions,
                                            MarketingDebug::OPTION_FREEZE_FRAME, priority));
    pPage->AddItem(new DebugMenuItemBitFlag("Enable Marketing Camera (FF and screenshots)", pOptions,
                                            MarketingDebug::OPTION_MARKETING_CAMERA, priority));
    // The stored value is the factor itself, not an index: choosing "4" hands 4 to the snapshot
    // code.
    auto* pScale = new DebugMenuItemEnum("Screenshot Scale Factor", &marketing.ScreenshotScale(), priority);
    pScale->AddValue("1", 1);
    pScale->AddValue("2", 2);
    pScale->AddValue("4", 4);
    pScale->AddValue("8", 8);
    pPage->AddItem(pScale);
    EndPage(pPage, priority);
}

// Both ticks are needed: freezing puts the main loop in paused mode, and the pad must still be
// read there or no button could end the freeze.
MarketingDebug::MarketingDebug() : m_pMenu(std::make_unique<MarketingDebugMenu>(*this)) {
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
    LinkMsg(iMsgPausedTick, kTickFormat, kMessagePriority);
}

MarketingDebug::~MarketingDebug() {
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    // Linked just while a step is under way, hence the test before unlinking.
    if (IsLinkedToMsg(iMsgRunningPostTick)) UnLinkMsg(iMsgRunningPostTick);
    // The next level must not start frozen or without its HUD.
    Unfreeze();
    if (IsHudHidden()) ShowHud(true);
}

// The flag records what was asked for, even when a display or HUD object is absent. ApplyHudOption
// compares against it, so the request is not repeated on later ticks.
void MarketingDebug::ShowHud(bool show) {
    Display2DManager* pDisplay = Display2DManager::GetSingletonPtr();
    DebugHUD* pHud = DebugHUD::GetSingletonPtr();
    if (show) {
        m_state.Clear(STATE_HUD_HIDDEN);
        if (pDisplay != nullptr) pDisplay->EnableRender();
        if (pHud != nullptr) pHud->Show();
    } else {
        m_state.Set(STATE_HUD_HIDDEN);
        if (pDisplay != nullptr) pDisplay->DisableRender();
        if (pHud != nullptr) pHud->Hide();
    }
}

void MarketingDebug::ApplyHudOption() {
    const bool hide = m_options.IsSet(OPTION_HIDE_HUD);
    // Acts on a difference alone, so the display and HUD are not switched again on each tick.
    if (hide != IsHudHidden()) ShowHud(!hide);
}

void MarketingDebug::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        ApplyHudOption();
        ReadPad();
    } else if (msg.Id == GetMsgId(iMsgPausedTick)) {
        // The HUD option is not applied here: a change made while paused waits for the next
        // running tick.
        ReadPad();
    } else if (msg.Id == GetMsgId(iMsgRunningPostTick)) {
        // The step began before the first post-tick; the second ends it.
        if (m_stepCounter != 0) {
            // The counter is 0 at the first post-tick and 1 at the second, where the link is
            // dropped so that no later frame freezes again.
            UnLinkMsg(iMsgRunningPostTick);
            Freeze();
        }
        ++m_stepCounter;
    }
}

// Both screenshots and freezing depend on the marketing camera option; with it off the pad is
// ignored.
void MarketingDebug::ReadPad() {
    if (!m_options.IsSet(OPTION_MARKETING_CAMERA)) return;
    const InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    if (pInput == nullptr) return;
    if (pInput->TestButton(kPort, BUTTON_SCREENSHOT, InputDeviceManager::kJustPressed)) {
        // The scale is handed over just before each snapshot, so the page's latest choice applies.
        TOVU::SNAPSHOT::SetScaleFactor(static_cast<int32_t>(m_screenshotScale));
        TOVU::SNAPSHOT::TakeSnapshots(1);
    }
    if (pInput->TestButton(kPort, BUTTON_FREEZE, InputDeviceManager::kJustPressed)) {
        if (IsFrozen())
            Unfreeze();
        else
            Freeze();
    }
    // Tested after the freeze toggle, so pressing both buttons in one tick on a running game
    // freezes it and starts a step at once.
    if (IsFrozen() && pInput->TestButton(kPort, BUTTON_STEP, InputDeviceManager::kJustPressed)) {
        Unfreeze();
        // Must be 0 before the first post-tick arrives; a count left from an earlier step would
        // end this one a frame early.
        m_stepCounter = 0;
        ZU_ASSERT(!IsLinkedToMsg(iMsgRunningPostTick));
        if (!IsLinkedToMsg(iMsgRunningPostTick)) LinkMsg(iMsgRunningPostTick, kTickFormat, kMessagePriority);
    }
}

// Does nothing when already frozen. The debug menu's toggle is disabled for the length of the
// freeze, and Unfreeze enables it again.
void MarketingDebug::Freeze() {
    if (IsFrozen()) return;
    m_state.Set(STATE_FROZEN);
    MainLoop::Logic::SetPausedMode();
    if (DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr()) pMenus->SetToggleEnabled(false);
}

void MarketingDebug::Unfreeze() {
    // Keeps the destructor's call harmless when nothing is frozen: running mode is not forced on a
    // game that something else paused.
    if (!IsFrozen()) return;
    m_state.Clear(STATE_FROZEN);
    MainLoop::Logic::SetRunningMode();
    if (DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr()) pMenus->SetToggleEnabled(true);
}
