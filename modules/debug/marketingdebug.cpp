// The marketing development module and its page.
#include "modules/debug/marketingdebug.h"

#include "common/assert.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/debugtools/snapshot.h"
#include "modules/debug/debugmenuitemenum.h"
#include "modules/hud/debughud.h"
#include "modules/hud/display2dmanager.h"

namespace {

constexpr const char* kPageName = "Marketing";
constexpr const char* kTickFormat = "QvUInt32";
}  // namespace

MarketingDebug::MarketingDebug() {
    if (DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr()) {
        ZU_ASSERT_MSG(pMenus->FindSubMenu(kPageName) == nullptr, "0 == debugMenuManager.FindSubMenu(\"Marketing\")");
        DebugMenu* pTop = pMenus->GetTopMenu();
        ZU_ASSERT_MSG(pTop != nullptr, "pTopMenu");
        if (pTop != nullptr) {
            auto* pPage = new DebugMenu(kPageName);
            pPage->AddItem(new DebugMenuItemBitFlag("Hide HUD", &m_options, OPTION_HIDE_HUD, kMenuPriority));
            pPage->AddItem(new DebugMenuItemBitFlag("Enable Freeze Frame (SELECT button)", &m_options,
                                                    OPTION_FREEZE_FRAME, kMenuPriority));
            pPage->AddItem(new DebugMenuItemBitFlag("Enable Marketing Camera (FF and screenshots)", &m_options,
                                                    OPTION_MARKETING_CAMERA, kMenuPriority));
            auto* pScale = new DebugMenuItemEnum("Screenshot Scale Factor", &m_screenshotScale, kMenuPriority);
            pScale->AddValue("1", 1);
            pScale->AddValue("2", 2);
            pScale->AddValue("4", 4);
            pScale->AddValue("8", 8);
            pPage->AddItem(pScale);
            m_pMenuItem = new DebugMenuItemSubMenu(pPage, kMenuPriority);
            pTop->AddItem(m_pMenuItem);
        }
    }
    LinkMsg(iMsgRunningTick, kTickFormat, kMessagePriority);
    LinkMsg(iMsgPausedTick, kTickFormat, kMessagePriority);
}

MarketingDebug::~MarketingDebug() {
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    if (IsLinkedToMsg(iMsgRunningPostTick)) UnLinkMsg(iMsgRunningPostTick);
    // The next level must not start frozen or without its HUD.
    Unfreeze();
    if (IsHudHidden()) ShowHud(true);
    // The tree owns the line once it is added, and a tree replaced or deleted
    // meanwhile has taken it along: only a line the manager still knows is
    // deleted here.
    DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr();
    if (pMenus != nullptr && pMenus->FindSubMenuItem(kPageName) == m_pMenuItem) delete m_pMenuItem;
}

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
    if (hide != IsHudHidden()) ShowHud(!hide);
}

void MarketingDebug::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        ApplyHudOption();
        ReadPad();
    } else if (msg.Id == GetMsgId(iMsgPausedTick)) {
        ReadPad();
    } else if (msg.Id == GetMsgId(iMsgRunningPostTick)) {
        // The step began before the first post-tick; the second ends it.
        if (m_stepCounter != 0) {
            UnLinkMsg(iMsgRunningPostTick);
            Freeze();
        }
        ++m_stepCounter;
    }
}

void MarketingDebug::ReadPad() {
    if (!m_options.IsSet(OPTION_MARKETING_CAMERA)) return;
    const InputDeviceManager* pInput = InputDeviceManager::GetSingletonPtr();
    if (pInput == nullptr) return;
    if (pInput->TestButton(kPort, BUTTON_SCREENSHOT, InputDeviceManager::kJustPressed)) {
        TOVU::SNAPSHOT::SetScaleFactor(static_cast<int32_t>(m_screenshotScale));
        TOVU::SNAPSHOT::TakeSnapshots(1);
    }
    if (pInput->TestButton(kPort, BUTTON_FREEZE, InputDeviceManager::kJustPressed)) {
        if (IsFrozen())
            Unfreeze();
        else
            Freeze();
    }
    if (IsFrozen() && pInput->TestButton(kPort, BUTTON_STEP, InputDeviceManager::kJustPressed)) {
        Unfreeze();
        m_stepCounter = 0;
        ZU_ASSERT(!IsLinkedToMsg(iMsgRunningPostTick));
        if (!IsLinkedToMsg(iMsgRunningPostTick)) LinkMsg(iMsgRunningPostTick, kTickFormat, kMessagePriority);
    }
}

void MarketingDebug::Freeze() {
    if (IsFrozen()) return;
    m_state.Set(STATE_FROZEN);
    MainLoop::Logic::SetPausedMode();
    if (DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr()) pMenus->SetToggleEnabled(false);
}

void MarketingDebug::Unfreeze() {
    if (!IsFrozen()) return;
    m_state.Clear(STATE_FROZEN);
    MainLoop::Logic::SetRunningMode();
    if (DebugMenuManager* pMenus = DebugMenuManager::GetSingletonPtr()) pMenus->SetToggleEnabled(true);
}
