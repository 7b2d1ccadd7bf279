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

// One Start press opens or closes one thing. The game's screens handle
// their input earlier in the tick than the debug menu, later in it (a paused
// tick's order) or on the next tick (their movie's next frame), and the menu
// reads the press on its tick: the screens take it in a single-player game
// (the menu stays shut or closes again, toggling on as in development builds
// or off as in the retail game) and the pause overlay of a multiplayer game,
// the menu takes it where they do not (the second pad of a single-player
// game), and a shown menu keeps its press to close itself.
TEST_F(ScreenManagerTest, OneStartPressOpensEitherThePauseScreenOrTheDebugMenu) {
    namespace pads = platform::input;
    pads::ResetPads();
    for (uint32_t port = 0; port < 3; ++port) pads::InsertPad(port);
    test::RecordingAllocator menuAllocator;
    auto input = std::make_unique<InputDeviceManager>(true);
    auto menus = std::make_unique<DebugMenuManager>(&menuAllocator);
    menus->SetTopMenu(new DebugMenu("Main"));
    // When the screens get a press against the tick on which the menu's
    // update reads it.
    enum Order { kScreensFirst, kMenuFirst, kScreensOnTheNextTick };
    // A tick on which `port` presses Start and the screens get that press.
    auto press = [&](uint32_t port, LumoScreen* screen, Order order = kScreensFirst) {
        pads::PadState state;
        ASSERT_TRUE(pads::SetPadState(port, state));
        CEventHandler::SendMsg(MainLoop::Logic::GetTickMsg());
        state.buttons = pads::kButtonStart;
        ASSERT_TRUE(pads::SetPadState(port, state));
        if (order != kScreensFirst) CEventHandler::SendMsg(MainLoop::Logic::GetTickMsg());
        if (order == kScreensOnTheNextTick) {
            ASSERT_TRUE(pads::SetPadState(port, {}));
            CEventHandler::SendMsg(MainLoop::Logic::GetTickMsg());
        }
        if (screen != nullptr) screen->HandleInput(port, UIScreenManager::BUTTON_START);
        if (order == kScreensFirst) CEventHandler::SendMsg(MainLoop::Logic::GetTickMsg());
        Run();
    };
    LumoScreen* pause = &UIPauseScreen::GetSingleton();
    Manager().SetMode(UIScreenManager::MODE_IN_GAME);
    Run();
    const char* const orders[] = {", the screens first", ", the menu's update first", ", the screens on the next tick"};
    for (Order order : {kScreensFirst, kMenuFirst, kScreensOnTheNextTick})
        for (bool toggle : {true, false}) {
            SCOPED_TRACE(std::string(toggle ? "toggling on" : "toggling off") + orders[order]);
            menus->SetToggleEnabled(toggle);
            press(0, &Manager(), order);
            EXPECT_EQ(Children(), "pause");
            EXPECT_FALSE(menus->IsActive());
            press(0, pause, order);
            EXPECT_EQ(Children(), "");
            EXPECT_FALSE(menus->IsActive()) << "closing the pause screen opens nothing";
        }
    menus->SetToggleEnabled(true);
    press(1, &Manager());
    EXPECT_EQ(Children(), "");
    EXPECT_TRUE(menus->IsActive()) << "the second pad's press is the menu's";
    press(0, &Manager());
    EXPECT_EQ(Children(), "");
    EXPECT_FALSE(menus->IsActive()) << "the shown menu's press closes it and opens no pause screen";
    press(0, &Manager());
    EXPECT_EQ(Children(), "pause");
    EXPECT_FALSE(menus->IsActive());
    CloseChildren();
    // The pause overlay of a multiplayer game likewise.
    Manager().SetMode(UIScreenManager::MODE_MULTIPLAYER);
    Run();
    press(2, &Manager());
    ASSERT_EQ(Children(), "mpstats");
    EXPECT_FALSE(menus->IsActive());
    press(2, Manager().GetChildren()[0]);
    EXPECT_EQ(Children(), "");
    EXPECT_FALSE(menus->IsActive());
    menus->Open();
    press(2, &Manager());
    EXPECT_EQ(Children(), "") << "the shown menu's press opens no overlay";
    EXPECT_FALSE(menus->IsActive());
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
