// The screens' manager: the six script objects it makes, the listening per
// mode, input routing, the front end's one-shot first menu, "CreateMenu"
// and the objective messages in the HUD.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/core/input/inputdevicemanager.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "lumo/lumoglobals.h"
#include "lumo/lumostring.h"
#include "lumo_layer/animationmanager.h"
#include "lumo_layer/lumolistener.h"
#include "modules/debug/marketingdebug.h"
#include "modules/ui/uiinventoryscreen.h"
#include "modules/ui/uimpstatsscreen.h"
#include "modules/ui/uiobjectivescreen.h"
#include "modules/ui/uipausescreen.h"
#include "platform/input/pads.h"
#include "tests/modules/ui/uiscreensfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::UIScreensTest;

// A stand-in for the game's "gameflow" object.
class GameFlowObject : public LumoExtObject {
public:
    GameFlowObject() : LumoExtObject(1) {}
    const char* GetName() override { return "gameflow"; }
    void RegisterMethods() override {}
};

class GameFlowHost : public test::FakeGameHost {
public:
    LumoExtObject* CreateGameFlow() override { return new GameFlowObject; }
};

class ScreenManagerTest : public UIScreensTest {
protected:
    void BeforeStart() override {
        UIScreensTest::BeforeStart();
        UIGameHost::Install(&flowHost);
    }
    // "<controller>:<buttons>" for each pad the manager listens to.
    static std::string Listening() {
        std::string out;
        for (uint32_t c = 0; c < 4; ++c) {
            std::string buttons;
            for (uint32_t b = 0; b < 10; ++b)
                if (Manager().GetListener().Wants(c, b)) buttons += std::to_string(b);
            if (!buttons.empty()) out += std::to_string(c) + ":" + buttons + " ";
        }
        return out;
    }
    // Closes what the manager opened, so the next step starts bare.
    void CloseChildren() {
        Manager().Close(LumoScreen::CLOSE_UNLOAD);
        Run();
    }

    GameFlowHost flowHost;
};

TEST_F(ScreenManagerTest, CreateScreensRegistersTheSixObjectsInOrder) {
    for (const char* name : {"score", "objective", "pause", "inventory", "gameflow", "screen"}) {
        const ZuString key(name);
        EXPECT_NE(gpGlobalExtensionObject->GetOwnMember(&key), nullptr) << name;
    }
    // The pause screen was built after both its tabs.
    const Array<LumoScreen*>& all = LumoScreen::GetAllScreens();
    std::string order;
    for (uint32_t i = 0; i < all.Size(); ++i)
        if (all[i]->GetName()[0] != '\0' && all[i]->GetParent() == nullptr && all[i]->GetMovieName()[0] != 'i')
            order += std::string(all[i]->GetName()) + " ";
    EXPECT_EQ(order, "score objective pause screen ");
    EXPECT_EQ(Manager().GetMode(), UIScreenManager::MODE_NONE);
    EXPECT_EQ(Manager().GetState(), LumoScreen::STATE_HIDDEN);
    EXPECT_EQ(Manager().GetSequence().GetCapacity(), UIScreenManager::SEQUENCE_CAPACITY);
    EXPECT_NE(Manager().GetMember("CreateMenu"), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ScreenManagerTest, SetModeChoosesPadsAndButtonsAndOpensOnce) {
    const struct {
        int32_t mode;
        const char* listening;
    } cases[] = {
        {UIScreenManager::MODE_IN_GAME, "0:01 1:01 "},
        {UIScreenManager::MODE_MULTIPLAYER, "0:0 1:0 2:0 3:0 "},
        {UIScreenManager::MODE_FRONT_END, "0:89 "},
        {5, ""},
        {UIScreenManager::MODE_IN_GAME, "0:01 1:01 "},
    };
    for (const auto& c : cases) {
        Manager().SetMode(c.mode);
        EXPECT_EQ(Manager().GetMode(), c.mode);
        EXPECT_EQ(Listening(), c.listening) << c.mode;
        EXPECT_EQ(Manager().GetState(), LumoScreen::STATE_VISIBLE);
        EXPECT_EQ(Manager().IsLinkedToMsg(iMsgRunningTick), c.mode == UIScreenManager::MODE_FRONT_END) << c.mode;
    }
    EXPECT_TRUE(Manager().GetSequence().GetCount() <= 2) << "re-opening queues nothing";
}

TEST_F(ScreenManagerTest, InGameInputOpensPauseAndInventoryFromTheFirstPadOnly) {
    Manager().SetMode(UIScreenManager::MODE_IN_GAME);
    Run();
    Manager().HandleInput(1, UIScreenManager::BUTTON_START);
    Manager().HandleInput(1, UIScreenManager::BUTTON_SELECT);
    EXPECT_EQ(Children(), "") << "the second pad drives nothing";
    Manager().HandleInput(0, UIScreenManager::BUTTON_START);
    EXPECT_EQ(Children(), "pause");
    CloseChildren();
    Manager().SetMode(UIScreenManager::MODE_IN_GAME);
    Manager().HandleInput(0, UIScreenManager::BUTTON_SELECT);
    EXPECT_EQ(Children(), "inventory");
    EXPECT_EQ(UIInventoryScreen::GetSingleton().GetPath()[0], '\0') << "not loaded before the steps ran";
    Run();
    EXPECT_STREQ(UIInventoryScreen::GetSingleton().GetPath(), "_level2");
}

TEST_F(ScreenManagerTest, InputWaitsForTheBaseMovieAndUnknownModesReport) {
    Lumo::AnimationInfo* base = Lumo::AnimationManager::GetSingleton().FindLoaded("base");
    ASSERT_NE(base, nullptr);
    Manager().SetMode(UIScreenManager::MODE_IN_GAME);
    base->SetState(Lumo::AnimationInfo::RESERVED);
    Manager().HandleInput(0, UIScreenManager::BUTTON_START);
    EXPECT_EQ(Children(), "");
    base->SetState(Lumo::AnimationInfo::LOADED);
    Manager().SetMode(7);
    Manager().HandleInput(0, UIScreenManager::BUTTON_START);
    EXPECT_EQ(Children(), "");
    EXPECT_EQ(Messages(), test::Reported({"Invalid mode for handling input"}));
}

TEST_F(ScreenManagerTest, MultiplayerStartOpensThePressingPadsPauseOverlay) {
    Manager().SetMode(UIScreenManager::MODE_MULTIPLAYER);
    Manager().HandleInput(2, UIScreenManager::BUTTON_SELECT);
    EXPECT_EQ(Children(), "");
    Manager().HandleInput(2, UIScreenManager::BUTTON_START);
    ASSERT_EQ(Children(), "mpstats");
    auto* overlay = dynamic_cast<UIMPStatsScreen*>(Manager().GetChildren()[0]);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->GetController(), 2);
    EXPECT_TRUE(LumoScreen::GetPausedCount() == 1);
}

// The screens' input as the game's UI interface gives it: a Start press on
// a pad a screen listens to is held for the screens from its birth (the
// input layer's press queue); linked to the logic ticks above the debug
// menu's priority (earlier in the tick) or below it (later), the poster
// queues each new Start press with its number, and the queue is delivered
// on the UI tick, when its movie's frame comes.
class ScreensInput : public CEventHandler {
public:
    explicit ScreensInput(uint16_t priority) {
        LinkMsg(iMsgRunningTick, nullptr, priority);
        LinkMsg(iMsgPausedTick, nullptr, priority);
        InputDeviceManager::GetSingleton().SetPressQueue(Queues);
    }
    ~ScreensInput() override {
        InputDeviceManager::GetSingleton().SetPressQueue(nullptr);
        UnLinkMsg(iMsgRunningTick);
        UnLinkMsg(iMsgPausedTick);
    }
    void HandleEvents(const CMsg&) override {
        InputDeviceManager& devices = InputDeviceManager::GetSingleton();
        for (uint8_t port = 0; port < 4; ++port)
            if (devices.TestButton(port, DebugMenuManager::BUTTON_START, InputDeviceManager::kJustPressed))
                LumoListenerRegistry::GetSingleton().PostInput(port, UIScreenManager::BUTTON_START,
                                                               devices.GetPress(port, DebugMenuManager::BUTTON_START));
        if (deliverInTheTick) CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick));
    }
    bool deliverInTheTick = true;

private:
    static bool Queues(uint8_t port, uint16_t mask) {
        return mask == DebugMenuManager::BUTTON_START &&
               LumoListenerRegistry::GetSingleton().Wants(port, UIScreenManager::BUTTON_START);
    }
};

// One Start press opens or closes one thing, whichever reader meets it
// first: the screens take it in a single-player game (the debug menu stays
// shut, toggling on as in development builds or off as in the retail game)
// and in a multiplayer game's pause overlay; the menu takes it where no
// screen does (the second pad of a single-player game), and a shown menu
// keeps its press to close itself. The screens' queue is delivered earlier
// in the press's tick than the menu's update, later in it, on the next tick
// or two ticks later (their movie's frames), and every order gives the same.
TEST_F(ScreenManagerTest, OneStartPressOpensEitherThePauseScreenOrTheDebugMenu) {
    namespace pads = platform::input;
    pads::ResetPads();
    for (uint32_t port = 0; port < 3; ++port) pads::InsertPad(port);
    test::RecordingAllocator menuAllocator;
    auto input = std::make_unique<InputDeviceManager>(true);
    auto menus = std::make_unique<DebugMenuManager>(&menuAllocator);
    menus->SetTopMenu(new DebugMenu("Main"));
    const auto logicTick = [] { CEventHandler::SendMsg(MainLoop::Logic::GetTickMsg()); };
    struct Order {
        const char* what;
        uint16_t priority;  // the poster's, against the menu's 0x8000
        int32_t ticksLater;  // logic ticks from the press to the delivery
    };
    const Order orders[] = {
        {"the screens earlier in the tick", 0x9000, 0},
        {"the screens later in the tick", 0x7000, 0},
        {"the screens on the next tick", 0x7000, 1},
        {"the screens two ticks later", 0x7000, 2},
    };
    const Order* order = &orders[0];
    std::unique_ptr<ScreensInput> screens;
    // `port` presses Start: exactly this many logic ticks, the UI queue
    // delivered where the order says, then one tick for the menu to decide
    // on a press the screens handed on.
    const auto press = [&](uint32_t port) {
        ASSERT_TRUE(pads::SetPadState(port, {}));
        logicTick();
        pads::PadState state;
        state.buttons = pads::kButtonStart;
        ASSERT_TRUE(pads::SetPadState(port, state));
        logicTick();
        ASSERT_TRUE(pads::SetPadState(port, {}));
        for (int32_t tick = 0; tick < order->ticksLater; ++tick) logicTick();
        if (order->ticksLater > 0) CEventHandler::SendMsgIfLinked(CMsg(iMsgLumoTick));
        logicTick();
        Run();
    };
    const auto use = [&](const Order& o) {
        order = &o;
        screens.reset();
        screens = std::make_unique<ScreensInput>(o.priority);
        screens->deliverInTheTick = o.ticksLater == 0;
    };
    Manager().SetMode(UIScreenManager::MODE_IN_GAME);
    Run();
    for (const Order& o : orders) {
        use(o);
        for (bool toggle : {true, false}) {
            SCOPED_TRACE(std::string(o.what) + (toggle ? ", toggling on" : ", toggling off"));
            menus->SetToggleEnabled(toggle);
            press(0);
            EXPECT_EQ(Children(), "pause");
            EXPECT_FALSE(menus->IsActive());
            press(0);
            EXPECT_EQ(Children(), "");
            EXPECT_FALSE(menus->IsActive()) << "closing the pause screen opens nothing";
        }
        SCOPED_TRACE(o.what);
        menus->SetToggleEnabled(true);
        press(1);
        EXPECT_EQ(Children(), "");
        EXPECT_TRUE(menus->IsActive()) << "the second pad's press is the menu's";
        press(0);
        EXPECT_EQ(Children(), "");
        EXPECT_FALSE(menus->IsActive()) << "the shown menu's press closes it and opens no pause screen";
    }
    // The pause overlay of a multiplayer game likewise.
    use(orders[2]);
    Manager().SetMode(UIScreenManager::MODE_MULTIPLAYER);
    Run();
    press(2);
    ASSERT_EQ(Children(), "mpstats");
    EXPECT_FALSE(menus->IsActive());
    press(2);
    EXPECT_EQ(Children(), "");
    EXPECT_FALSE(menus->IsActive());
    menus->Open();
    press(2);
    EXPECT_EQ(Children(), "") << "the shown menu's press opens no overlay";
    EXPECT_FALSE(menus->IsActive());
    screens.reset();
    menus.reset();
    input.reset();
    pads::ResetPads();
}

TEST_F(ScreenManagerTest, FrontEndOpensItsFirstMenuOnTheFirstRunningTickOnly) {
    const struct {
        bool levelPlayed;
        bool childOpen;
        const char* menus;
    } cases[] = {
        {false, false, "start"},
        {true, false, "scoreseol"},
        {false, true, "inventory"},
    };
    for (const auto& c : cases) {
        game.levelPlayed = c.levelPlayed;
        flowHost.levelPlayed = c.levelPlayed;
        Manager().SetMode(UIScreenManager::MODE_IN_GAME);
        if (c.childOpen) Manager().HandleInput(0, UIScreenManager::BUTTON_SELECT);
        Manager().SetMode(UIScreenManager::MODE_FRONT_END);
        RunningTick();
        RunningTick();
        EXPECT_EQ(Children(), c.menus) << "one tick, one menu";
        EXPECT_FALSE(Manager().IsLinkedToMsg(iMsgRunningTick)) << "the link goes in every case";
        CloseChildren();
    }
}

TEST_F(ScreenManagerTest, TheFrontEndsMenuWaitsForTheBaseMovie) {
    Lumo::AnimationInfo* base = Lumo::AnimationManager::GetSingleton().FindLoaded("base");
    ASSERT_NE(base, nullptr);
    base->SetState(Lumo::AnimationInfo::RESERVED);
    Manager().SetMode(UIScreenManager::MODE_FRONT_END);
    RunningTick();
    EXPECT_EQ(Children(), "");
    EXPECT_TRUE(Manager().IsLinkedToMsg(iMsgRunningTick));
    base->SetState(Lumo::AnimationInfo::LOADED);
    RunningTick();
    RunningTick();
    EXPECT_EQ(Children(), "start");
    EXPECT_FALSE(Manager().IsLinkedToMsg(iMsgRunningTick));
}

TEST_F(ScreenManagerTest, FrontEndButtonsReopenTheManager) {
    Manager().SetMode(UIScreenManager::MODE_FRONT_END);
    RunningTick();
    Run();
    ASSERT_EQ(Children(), "start");
    Manager().HandleInput(0, UIScreenManager::BUTTON_INVENTORY_MENU);
    EXPECT_EQ(Children(), "inv_inventory") << "the start menu closed with the manager";
    EXPECT_EQ(Manager().GetState(), LumoScreen::STATE_VISIBLE);
    Run();
    Manager().HandleInput(0, UIScreenManager::BUTTON_RESTART_MENU);
    EXPECT_EQ(Children(), "");
    RunningTick();
    EXPECT_EQ(Children(), "start");
}

TEST_F(ScreenManagerTest, CreateMenuAnswersAMenuScreenForTheMovie) {
    LumoValue* menu = Script(&Manager(), "CreateMenu", {LumoNewString("options")});
    auto* screen = dynamic_cast<UIMenuScreen*>(LumoScreen::ScreenOf(menu));
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(screen->GetMovieName(), "options");
    EXPECT_NE(screen->GetMember("SetMenuOptions"), nullptr);
    EXPECT_EQ(screen->GetParent(), nullptr) << "the script opens it";
}

// The marketing tool's options exist only where the development tools are
// built.
#if !defined(HALDEN_FINAL)
TEST_F(ScreenManagerTest, SelectTogglesTheFreezeFrameFromAnyListenedPad) {
    MarketingDebug marketing;
    Manager().SetMode(UIScreenManager::MODE_IN_GAME);
    Manager().HandleInput(1, UIScreenManager::BUTTON_SELECT);
    EXPECT_FALSE(marketing.IsFrozen()) << "the option is off";
    marketing.Options().Set(MarketingDebug::OPTION_FREEZE_FRAME);
    Manager().HandleInput(1, UIScreenManager::BUTTON_SELECT);
    EXPECT_TRUE(marketing.IsFrozen());
    EXPECT_EQ(Children(), "");
    Manager().HandleInput(0, UIScreenManager::BUTTON_SELECT);
    EXPECT_FALSE(marketing.IsFrozen());
    EXPECT_EQ(Children(), "") << "the toggle takes the press";
}
#endif

class ObjectiveTextTest : public UIScreensTest {
protected:
    void SetUp() override {
        UIScreensTest::SetUp();
        if (HasFatalFailure()) return;
        display = std::make_unique<Display2DManager>();
        box = std::make_unique<HudTextBoxElement>("obj_text", 0.0f, 0.0f, 0);
        display->AddElement(box.get());
    }
    void BeforeStop() override {
        UIScreensTest::BeforeStop();
        if (display) display->RemoveElement(box.get());
        box.reset();
        display.reset();
    }
    std::string Shown() const {
        const bool visible = (box->GetFlags() & 1u) != 0;
        return visible ? std::string(box->GetText() != nullptr ? box->GetText() : "(null)") : "-";
    }

    std::unique_ptr<Display2DManager> display;
    std::unique_ptr<HudTextBoxElement> box;
};

TEST_F(ObjectiveTextTest, TextsShowOneAtATimeFor90TicksWithAGapOf5) {
    Manager().ShowObjectiveText(String("Reach the tower -- in progress"));
    Manager().ShowObjectiveText(String("Reach the tower -- succeeded"));
    std::string timeline;
    std::string last;
    for (int32_t tick = 0; tick < 200; ++tick) {
        Tick();
        const std::string now = Shown();
        if (now != last) timeline += std::to_string(tick) + ":" + now + " ";
        last = now;
    }
    EXPECT_EQ(timeline, "0:Reach the tower -- in progress 91:- 97:Reach the tower -- succeeded 188:- ");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(ObjectiveTextTest, AFullSequenceDropsTheTextAndAMissingBoxStillFreesIt) {
    for (int32_t i = 0; i < 9; ++i) Manager().ShowObjectiveText(String(("text " + std::to_string(i)).c_str()));
    EXPECT_EQ(Manager().GetSequence().GetCount(), 32) << "eight texts fit in 32 steps";
    EXPECT_EQ(Messages(), test::Reported({"Objective text dropped, the screen sequence is full: text 8"}));
    asserts.reports.clear();
    display->RemoveElement(box.get());
    for (int32_t tick = 0; tick < 8 * 97 + 2; ++tick) Tick();
    EXPECT_TRUE(Manager().GetSequence().IsClear());
    ASSERT_EQ(Messages().size(), test::Reported(16)) << "pElem, at each show and hide";
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Messages()[0], "pElem");
    }
    // The recording allocator and the sanitizer catch a copy that is not freed.
    display->AddElement(box.get());
}

TEST_F(ObjectiveTextTest, DestroyScreensFreesTheQueuedTextsWithinItsTicks) {
    for (int32_t i = 0; i < 3; ++i) Manager().ShowObjectiveText(String(("text " + std::to_string(i)).c_str()));
    Tick();
    EXPECT_EQ(Shown(), "text 0");
    UIScreenManager::DestroyScreens();
    EXPECT_TRUE(Manager().GetSequence().IsClear()) << "three texts would need 291 ticks";
    EXPECT_EQ(Shown(), "-");
    EXPECT_EQ(box->GetText(), nullptr) << "the box keeps no pointer to a freed copy";
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
