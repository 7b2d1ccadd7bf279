// The screens' manager: start-up of the game's script objects, the modes,
// input routing, the front end's first menu and the objective messages.
#include "modules/ui/uiscreenmanager.h"

#include <new>

#include "common/assert.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "lumo/lumoextobject.h"
#include "lumo_layer/lumolistener.h"
#include "lumo_layer/lumomanager.h"
#include "modules/debug/marketingdebug.h"
#include "modules/hud/display2dmanager.h"
#include "modules/hud/hudelement.h"
#include "modules/ui/uigamehost.h"
#include "modules/ui/uiinventoryscreen.h"
#include "modules/ui/uimpstatsscreen.h"
#include "modules/ui/uiobjectivescreen.h"
#include "modules/ui/uipausescreen.h"

namespace {

constexpr uint32_t kObjectiveVisible = 1;
const char* const kObjectiveBox = "obj_text";
const char* const kMenuLevel = "_level2";

HudTextBoxElement* ObjectiveBox() {
    Display2DManager* display = Display2DManager::GetSingletonPtr();
    HudTextBoxElement* box = display != nullptr ? display->GetElement<HudTextBoxElement>(kObjectiveBox) : nullptr;
    ZU_ASSERT_MSG(box != nullptr, "pElem");
    return box;
}

// Hands the object to the player's registry, which owns it from then on.
void Register(LumoExtObject* object) {
    if (object != nullptr && !LumoRegisterExtObject(object)) delete object;
}

}  // namespace

UIScreenManager::UIScreenManager() : LumoScreen("screen", NUM_METHODS, SEQUENCE_CAPACITY) {}

UIScreenManager::~UIScreenManager() { UnlinkRunningTick(); }

void UIScreenManager::CreateScreens() {
    // The pause screen takes the score and objective screens when it is built.
    Register(new UIScoreScreen);
    Register(new UIObjectiveScreen);
    Register(new UIPauseScreen);
    Register(new UIInventoryScreen);
    Register(UIGameHost::Get().CreateGameFlow());
    Register(new UIScreenManager);
}

void UIScreenManager::DestroyScreens() {
    UIScreenManager* manager = GetSingletonPtr();
    if (manager == nullptr) return;
    manager->UnlinkRunningTick();
    // Queued objective texts stop waiting, so their copies are freed in time.
    manager->m_Destroying = true;
    manager->Close(CLOSE_UNLOAD);
    // Screens must be hidden with empty sequences when the player frees them.
    const Array<LumoScreen*>& screens = GetAllScreens();
    for (int32_t tick = 0; tick < DESTROY_TICKS; ++tick) {
        bool clear = true;
        for (uint32_t i = 0; i < screens.Size() && clear; ++i) clear = screens[i]->GetSequence().IsClear();
        if (clear) return;
        CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick));
    }
    ZU_ASSERT_MSG(false, "Screens still closing after %d UI ticks", DESTROY_TICKS);
}

void UIScreenManager::SetMode(int32_t mode) {
    ClearButtons();
    ClearControllers();
    UnlinkRunningTick();
    m_Mode = mode;
    switch (mode) {
        case MODE_IN_GAME:
            EnableButton(BUTTON_START, true);
            EnableButton(BUTTON_SELECT, true);
            EnableController(0, true);
            EnableController(1, true);
            break;
        case MODE_MULTIPLAYER:
            EnableButton(BUTTON_START, true);
            for (int32_t c = 0; c < 4; ++c) EnableController(c, true);
            break;
        case MODE_FRONT_END:
            LinkRunningTick();
            EnableButton(BUTTON_INVENTORY_MENU, true);
            EnableButton(BUTTON_RESTART_MENU, true);
            EnableController(0, true);
            break;
        default: break;
    }
    Open(nullptr, nullptr);
}

void UIScreenManager::RegisterScriptMethods() {
    LumoScreen::RegisterScriptMethods();
    SetMember("CreateMenu", NewNativeFunction(ScriptCreateMenu));
}

void UIScreenManager::HandleInput(uint32_t controller, uint32_t button) {
    MarketingDebug* marketing = MarketingDebug::GetSingletonPtr();
    if (marketing != nullptr && marketing->IsFreezeFrameEnabled() && button == BUTTON_SELECT) {
        if (marketing->IsFrozen())
            marketing->Unfreeze();
        else
            marketing->Freeze();
        return;
    }
    // In a single-player game only the first pad drives the screens.
    if (m_Mode == MODE_IN_GAME && controller != 0) return;
    if (!LumoModule::IsSafeToActivate()) return;
    switch (m_Mode) {
        case MODE_IN_GAME:
            if (button == BUTTON_START && TakeStart(controller)) OpenChild(&UIPauseScreen::GetSingleton(), kMenuLevel);
            if (button == BUTTON_SELECT) OpenChild(&UIInventoryScreen::GetSingleton(), kMenuLevel);
            break;
        case MODE_MULTIPLAYER:
            if (button == BUTTON_START && TakeStart(controller))
                UIMPStatsScreen::ShowPauseOverlay(static_cast<int32_t>(controller));
            break;
        case MODE_FRONT_END:
            if (button == BUTTON_INVENTORY_MENU) {
                Close(CLOSE_UNLOAD);
                Open(nullptr, nullptr);
                OpenChildMenu("inv_inventory");
            } else if (button == BUTTON_RESTART_MENU) {
                Close(CLOSE_UNLOAD);
                Open(nullptr, nullptr);
                LinkRunningTick();
            }
            break;
        default: ZU_ASSERT_MSG(false, "Invalid mode for handling input"); break;
    }
}

bool UIScreenManager::TakeStart(uint32_t controller) {
    // A shown debug menu closes on Start: the press is left to it.
    const DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    if (menus != nullptr && menus->IsActive()) return false;
    InputDeviceManager* devices = InputDeviceManager::GetSingletonPtr();
    if (devices == nullptr || controller >= LumoListener::NUM_CONTROLLERS) return true;
    const auto port = static_cast<uint8_t>(controller);
    // The press being delivered; a screen driven by hand acts on the newest.
    const LumoListenerRegistry* listeners = LumoListenerRegistry::GetSingletonPtr();
    uint32_t press = listeners != nullptr ? listeners->GetDispatchingPress() : 0;
    if (press == 0) press = devices->GetPress(port, DebugMenuManager::BUTTON_START);
    // No numbered press (no pad): nobody else can have it.
    return press == 0 || devices->TakePress(port, press);
}

void UIScreenManager::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgRunningTick)) return;
    ZU_ASSERT(m_Mode == MODE_FRONT_END);
    // A menu opened before the layer's "base" movie is in could never load:
    // the tick stays linked until it is.
    if (!LumoModule::IsSafeToActivate()) return;
    if (GetChildren().empty()) OpenChildMenu(UIGameHost::Get().IsLevelPlayed() ? "scoreseol" : "start");
    UnlinkRunningTick();
}

void UIScreenManager::ShowObjectiveText(const String& text) {
    LumoSequence& sequence = GetSequence();
    // The four steps go in together or not at all: a show without its hide
    // would leave the box showing a freed text.
    if (sequence.GetCapacity() - sequence.GetCount() < OBJECTIVE_STEPS) {
        ZU_ASSERT_MSG(false, "Objective text dropped, the screen sequence is full: %s", text.c_str());
        return;
    }
    auto* copy = new (std::nothrow) String(text);
    ZU_CHECK(copy != nullptr, );
    const auto data = reinterpret_cast<uintptr_t>(copy);
    sequence.Push(this, ShowObjectiveStep, data);
    sequence.Push(this, ObjectiveWaitStep, OBJECTIVE_SHOW_TICKS);
    sequence.Push(this, HideObjectiveStep, data);
    sequence.Push(this, ObjectiveWaitStep, OBJECTIVE_GAP_TICKS);
}

uint32_t UIScreenManager::ObjectiveWaitStep(void* object, uint32_t ticks, uintptr_t count) {
    // A sequence wait: count + 1 ticks, then the next step at once; none at shutdown.
    const bool destroying = static_cast<UIScreenManager*>(object)->m_Destroying;
    return destroying || ticks > count ? LumoSequence::DONE_NEXT : LumoSequence::NOT_DONE;
}

uint32_t UIScreenManager::ShowObjectiveStep(void* object, uint32_t, uintptr_t data) {
    if (static_cast<UIScreenManager*>(object)->m_Destroying) return LumoSequence::DONE_NEXT;
    if (HudTextBoxElement* box = ObjectiveBox()) {
        box->SetText(reinterpret_cast<const String*>(data)->c_str());
        box->SetFlags(kObjectiveVisible);
    }
    return LumoSequence::DONE_NEXT;
}

uint32_t UIScreenManager::HideObjectiveStep(void*, uint32_t, uintptr_t data) {
    if (HudTextBoxElement* box = ObjectiveBox()) {
        box->SetText(nullptr);
        box->ClearFlags(kObjectiveVisible);
    }
    delete reinterpret_cast<String*>(data);
    return LumoSequence::DONE_NEXT;
}

UIMenuScreen* UIScreenManager::CreateMenu(const char* movieName) {
    auto* menu = new UIMenuScreen(movieName);
    if (menu != nullptr) menu->RegisterScriptMethods();
    return menu;
}

LumoValue* UIScreenManager::ScriptCreateMenu(LumoValue*, int32_t nArgs) {
    ZuString movie;
    if (LumoValue* value = nArgs > 0 ? GetParameter(0) : nullptr) value->ToText(&movie);
    UIMenuScreen* menu = CreateMenu(movie.c_str());
    return menu != nullptr ? static_cast<LumoValue*>(menu) : GetUndefined();
}

void UIScreenManager::OpenChildMenu(const char* movieName) {
    if (UIMenuScreen* menu = CreateMenu(movieName)) OpenChild(menu, kMenuLevel);
}

void UIScreenManager::LinkRunningTick() {
    if (!IsLinkedToMsg(iMsgRunningTick)) LinkMsg(iMsgRunningTick, nullptr, TICK_PRIORITY);
}

void UIScreenManager::UnlinkRunningTick() {
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
}
