// The development modules: the named-value line, the "Game" page and its
// clock, the "SetTimeScale" Lua global, and the "Marketing" page's HUD
// hiding, freezing, frame stepping and screenshots from the second pad.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>

#include "framework/core/input/inputdevicemanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/debugtools/snapshot.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/debug/debugmenuitemenum.h"
#include "modules/debug/gamedebug.h"
#include "modules/debug/gamedebuglibrary.h"
#include "modules/debug/marketingdebug.h"
#include "modules/hud/debughud.h"
#include "modules/hud/display2dmanager.h"
#include "platform/input/pads.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/recording.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"

namespace {

namespace pads = platform::input;

// The variable starts at 3, which is none of the values added later, so the test passes through
// three stages: an item with no values, one whose variable matches none of them, and one that
// matches.
TEST(DebugMenuItemEnum, ShowsStepsAndRefusesUnknownStates) {
    uint32_t variable = 3;
    DebugMenuItemEnum item("Scale", &variable, 2);
    String text;
    item.GetValueString(text);
    EXPECT_STREQ(text.c_str(), "Error: No name(s) specified");
    EXPECT_FALSE(item.IsSelectable());
    for (uint32_t v : {1u, 2u, 4u, 8u}) item.AddValue(std::to_string(v).c_str(), v);
    item.Update();
    item.GetValueString(text);
    EXPECT_STREQ(text.c_str(), "Error: Var in unknown state");
    EXPECT_FALSE(item.CanIncrement());
    EXPECT_FALSE(item.CanDecrement());
    EXPECT_FALSE(item.Increment(1));
    EXPECT_EQ(variable, 3u);

    variable = 4;
    // The variable was changed from outside the item, so Update runs again before the text is
    // read.
    item.Update();
    item.GetValueString(text);
    EXPECT_STREQ(text.c_str(), "4");
    EXPECT_TRUE(item.Increment(30));  // one step whatever the count
    EXPECT_EQ(variable, 8u);
    EXPECT_FALSE(item.Select());  // no wrap past the last value
    EXPECT_EQ(variable, 8u);
    // Steps follow the list of added values, not arithmetic: from 8 one step down gives 4, not 7.
    EXPECT_TRUE(item.Decrement(1));
    EXPECT_EQ(variable, 4u);
}

// Runs the debug modules on a real event system, with two pads, a debug menu tree and the HUD
// objects they act on. Tests drive the logic by hand through Tick and PostTick, so nothing
// advances between two calls.
class DebugModulesTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        // The event system opens before the messages are registered and before any object that
        // uses them is made.
        ASSERT_TRUE(CEventHandler::Open(0, 0));
        RegisterLogicMessages();
        RegisterRenderMessages();
        MainLoop::Logic::SetRunningMode();
        pads::ResetPads();
        pads::InsertPad(0);
        pads::InsertPad(1);
        InitTime();
        input = std::make_unique<InputDeviceManager>(true);
        menus = std::make_unique<DebugMenuManager>(&allocator);
        menus->SetTopMenu(new DebugMenu("Main"));
        display = std::make_unique<Display2DManager>();
        hud = std::make_unique<DebugHUD>();
        TOVU::SNAPSHOT::OpenModule();
    }
    // Undoes SetUp in exact reverse: the objects go while the messages are still registered, and
    // the messages go before the event system closes.
    void TearDown() override {
        TOVU::SNAPSHOT::CloseModule();
        hud.reset();
        display.reset();
        menus.reset();
        input.reset();
        ShutdownTime();
        pads::ResetPads();
        MainLoop::Logic::ResetRunMode();
        UnRegisterRenderMessages();
        UnRegisterLogicMessages();
        CEventHandler::Close();
        test::Toolkit2dTest::TearDown();
    }
    // One logic tick of the current mode with the second pad reading `buttons`.
    // The screenshot button of the word is the analog X button of the pad.
    void Tick(uint16_t buttons = 0) {
        pads::PadState state;
        // The screenshot bit is taken out of the digital word, so that press reaches the pad
        // solely as a full analog value of 255.
        state.buttons = static_cast<uint16_t>(buttons & ~MarketingDebug::BUTTON_SCREENSHOT);
        if ((buttons & MarketingDebug::BUTTON_SCREENSHOT) != 0) state.analog[pads::kAnalogX] = 255;
        // Index 1 is the second pad. If this assertion fails it leaves Tick without sending the
        // message, but the calling test carries on.
        ASSERT_TRUE(pads::SetPadState(1, state));
        CEventHandler::SendMsg(MainLoop::Logic::GetTickMsg());
    }
    // Tick does not send the post-tick, so a test chooses when it comes. The frame step below
    // depends on counting these.
    void PostTick() { CEventHandler::SendMsgIfLinked(CMsg(iMsgRunningPostTick)); }
    // Asks which tick message the main loop would send now, not what a module believes. After a
    // freeze the two can differ until the next tick, which is why tests call Tick before checking
    // this.
    static bool Paused() { return MainLoop::Logic::GetTickMsg().Id == GetMsgId(iMsgPausedTick); }
    // Gives null when either the page or the line is missing.
    DebugMenuItem* Line(const char* page, const char* line) const {
        DebugMenu* pPage = menus->FindSubMenu(page);
        return pPage != nullptr ? pPage->FindItem(line) : nullptr;
    }

    // Declared before the menus, which are given its address, so it is destroyed after them.
    test::RecordingAllocator allocator;
    std::unique_ptr<InputDeviceManager> input;
    std::unique_ptr<DebugMenuManager> menus;
    std::unique_ptr<Display2DManager> display;
    std::unique_ptr<DebugHUD> hud;
};

TEST_F(DebugModulesTest, GameTimeScaleReachesTheClockEveryRunningTick) {
    auto game = std::make_unique<GameDebug>();
    DebugMenuItem* pScale = Line("Game", "Game Time Scale (<1 slow, >1 fast)");
    ASSERT_NE(pScale, nullptr);
    ASSERT_NE(Line("Game", "Display Color Bars (PS2 Only)"), nullptr);
    for (int i = 0; i < 20; ++i) pScale->Increment(1);
    // The tolerance leaves room for rounding gathered over twenty steps.
    EXPECT_NEAR(game->GetTimeScale(), 2.0f, 1e-4f);
    Tick();
    EXPECT_NEAR(g_gameTime.timeScale, 2.0f, 1e-4f);
    // Someone else's change is put back on the next tick.
    SetTimeScale(1.0f);
    Tick();
    EXPECT_NEAR(g_gameTime.timeScale, 2.0f, 1e-4f);
    game.reset();
    EXPECT_EQ(menus->FindSubMenu("Game"), nullptr);
}

TEST_F(DebugModulesTest, LuaSetTimeScaleTakesNumbersAndNumericStrings) {
    LuaScriptManager scripts(&allocator);
    scripts.Open();
    GameDebug game;
    {
        // The inner block destroys the library before scripts.Close() is called.
        GameDebugLibrary library;
        lua_State* L = scripts.GetLuaState();
        // The cases share one scale and must keep their order. 10 is held to 5.0 and 0 to 0.1, the
        // string '2' sets 2.0, and the last three are ignored, so they still read that 2.0.
        struct Case {
            const char* call;
            float expected;
        } cases[] = {{"SetTimeScale(10)", 5.0f}, {"SetTimeScale(0)", 0.1f},    {"SetTimeScale('2')", 2.0f},
                     {"SetTimeScale(nil)", 2.0f}, {"SetTimeScale({})", 2.0f}, {"SetTimeScale('fast')", 2.0f}};
        for (const Case& c : cases) {
            // A result of 0 means the chunk ran without a Lua error, so even a nil or a table
            // argument must not raise one.
            ASSERT_EQ(luaL_dostring(L, c.call), 0) << c.call;
            EXPECT_FLOAT_EQ(game.GetTimeScale(), c.expected) << c.call;
        }
        library.Close(L);
        lua_getglobal(L, "SetTimeScale");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
    }
    scripts.Close();
}

TEST_F(DebugModulesTest, MarketingHidesTheHudAtTheNextRunningTick) {
    MarketingDebug marketing;
    ASSERT_NE(Line("Marketing", "Hide HUD"), nullptr);
    MainLoop::Logic::SetPausedMode();
    Tick();
    ASSERT_TRUE(Paused());
    // Selecting the line flips the option at once, but the tick that follows is a paused one, so
    // the HUD stays until the game runs again.
    EXPECT_TRUE(Line("Marketing", "Hide HUD")->Select());
    Tick();
    EXPECT_TRUE(hud->IsShown());
    MainLoop::Logic::SetRunningMode();
    Tick();
    EXPECT_FALSE(hud->IsShown());
    // Hiding also unlinks the 2D display from the render message; showing the HUD must link it
    // again.
    EXPECT_FALSE(display->IsLinkedToMsg(iMsgDoRender));
    EXPECT_TRUE(Line("Marketing", "Hide HUD")->Select());
    Tick();
    EXPECT_TRUE(hud->IsShown());
    EXPECT_TRUE(display->IsLinkedToMsg(iMsgDoRender));
}

TEST_F(DebugModulesTest, MarketingCameraFreezesStepsAndTakesScreenshots) {
    MarketingDebug marketing;
    // Without the marketing camera the pad does nothing.
    Tick(MarketingDebug::BUTTON_FREEZE);
    EXPECT_FALSE(marketing.IsFrozen());
    // Ticks without buttons release the pad, so the next press starts from a released state.
    Tick();
    ASSERT_TRUE(Line("Marketing", "Enable Marketing Camera (FF and screenshots)")->Select());
    DebugMenuItem* pScale = Line("Marketing", "Screenshot Scale Factor");
    ASSERT_NE(pScale, nullptr);
    pScale->Update();
    pScale->Increment(1);
    pScale->Increment(1);

    Tick(MarketingDebug::BUTTON_SCREENSHOT);
    EXPECT_TRUE(TOVU::SNAPSHOT::IsTakingSnapshots());
    ASSERT_NE(TOVU::SNAPSHOT::gpSnapshotManager, nullptr);
    EXPECT_EQ(TOVU::SNAPSHOT::gpSnapshotManager->m_scaleFactor, 4);
    // Ended by hand so that snapshot taking does not run on into the freezing checks.
    TOVU::SNAPSHOT::StopSnapshots();
    Tick();

    // Stepping while running does nothing.
    Tick(MarketingDebug::BUTTON_STEP);
    // The link to the post-tick message shows that a step is pending: absent here, and dropped
    // again once the step has finished.
    EXPECT_FALSE(marketing.IsLinkedToMsg(iMsgRunningPostTick));
    Tick();

    Tick(MarketingDebug::BUTTON_FREEZE);
    EXPECT_TRUE(marketing.IsFrozen());
    EXPECT_FALSE(menus->IsToggleEnabled());
    Tick();
    EXPECT_TRUE(Paused());

    // A step runs the game until the second running post-tick.
    Tick(MarketingDebug::BUTTON_STEP);
    EXPECT_FALSE(marketing.IsFrozen());
    EXPECT_TRUE(menus->IsToggleEnabled());
    // This first post-tick arrives before a running tick has gone by, so it must not freeze. After
    // the Tick below, the second one freezes again, which gives the game one full running tick.
    PostTick();
    EXPECT_FALSE(marketing.IsFrozen());
    Tick();
    EXPECT_FALSE(Paused());
    PostTick();
    EXPECT_TRUE(marketing.IsFrozen());
    EXPECT_FALSE(marketing.IsLinkedToMsg(iMsgRunningPostTick));
    Tick();
    EXPECT_TRUE(Paused());

    Tick(MarketingDebug::BUTTON_FREEZE);
    EXPECT_FALSE(marketing.IsFrozen());
}

TEST_F(DebugModulesTest, DestroyingMarketingUnfreezesAndShowsTheHud) {
    {
        MarketingDebug marketing;
        marketing.Options().Set(MarketingDebug::OPTION_HIDE_HUD);
        // The option takes effect on a running tick, so this one has to come before the freeze.
        Tick();
        ASSERT_FALSE(hud->IsShown());
        marketing.Freeze();
        Tick();
        ASSERT_TRUE(Paused());
    }
    // The HUD, its render link and the menu toggle are back as soon as the module is destroyed;
    // the running mode is checked after one more tick.
    EXPECT_TRUE(hud->IsShown());
    EXPECT_TRUE(display->IsLinkedToMsg(iMsgDoRender));
    EXPECT_TRUE(menus->IsToggleEnabled());
    Tick();
    EXPECT_FALSE(Paused());
    EXPECT_EQ(menus->FindSubMenu("Marketing"), nullptr);
}

// The tree owns a module's page once its line is added: however the line
// goes first, the module's end deletes nothing twice and leaves nothing.
TEST_F(DebugModulesTest, AModulesPageIsDeletedOnceWhateverDeletesItFirst) {
    // Held by the base type so that the one ending lambda serves both modules.
    std::unique_ptr<CEventHandler> module;
    const auto end = [&] { module.reset(); };
    test::EachWayTheLineGoesFirst(menus, &allocator, "Game", [&] { module = std::make_unique<GameDebug>(); }, end);
    test::EachWayTheLineGoesFirst(menus, &allocator, "Marketing", [&] { module = std::make_unique<MarketingDebug>(); },
                                  end);
}

// The in-game screens' SELECT asks for the module and its freeze-frame
// option, then toggles the freeze through it instead of reaching a screen.
TEST_F(DebugModulesTest, TheFreezeFrameOptionIsWhatSelectAsksBeforeTogglingTheFreeze) {
    // Returns true when the press was used for the freeze, and false when no module exists or its
    // option is off.
    auto select = [] {
        MarketingDebug* pMarketing = MarketingDebug::GetSingletonPtr();
        if (pMarketing == nullptr || !pMarketing->IsFreezeFrameEnabled()) return false;
        if (pMarketing->IsFrozen())
            pMarketing->Unfreeze();
        else
            pMarketing->Freeze();
        return true;
    };
    EXPECT_FALSE(select());
    {
        MarketingDebug marketing;
        // The module now exists, but its option starts off, so the press is still refused.
        EXPECT_FALSE(select());
        ASSERT_TRUE(Line("Marketing", "Enable Freeze Frame (SELECT button)")->Select());
        EXPECT_TRUE(marketing.Options().IsSet(MarketingDebug::OPTION_FREEZE_FRAME));
        ASSERT_TRUE(select());
        Tick();
        EXPECT_TRUE(Paused());
        EXPECT_FALSE(menus->IsToggleEnabled());
        ASSERT_TRUE(select());
        Tick();
        EXPECT_FALSE(Paused());
        EXPECT_TRUE(menus->IsToggleEnabled());
    }
    // The module has been destroyed, so the singleton pointer is null again.
    EXPECT_FALSE(select());
}

}  // namespace
