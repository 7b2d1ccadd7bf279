// The player's debug page: its items in order with their priorities, the
// five Lua commands and their refusals, and the tick: unlimited ammunition
// given and taken every tick, the environment caches' drawing switch, the
// axes and the action texts within their 2048 characters.
#include "modules/player/playerdebug.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <string>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/toolkits/debugtools/debuglabel.h"
#include "framework/toolkits/luascriptmanager/luascriptmanager.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/debugmenuholder.h"
#include "tests/support/debugmenutext.h"

namespace {

class PlayerDebugTest : public test::PlayerFixture {
protected:
    // The manager and its top menu come first, since a PlayerDebug made without a top menu builds
    // no page.
    void SetUp() override {
        PlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        menus = std::make_unique<DebugMenuManager>(&menuHeap);
        menus->SetTopMenu(new DebugMenu("Main"));
    }
    void TearDown() override {
        menus.reset();
        PlayerFixture::TearDown();
    }
    // Looks the page up by name anew, so a deleted page shows as null and no stale pointer is
    // kept.
    DebugMenu* Page() const { return menus->FindSubMenu("Player"); }

    // Declared before the manager that holds its address, so it is destroyed after it.
    test::RecordingAllocator menuHeap;
    std::unique_ptr<DebugMenuManager> menus;
};

TEST_F(PlayerDebugTest, ThePlayerPageHoldsItsItemsInOrderAndGoesWithTheInstance) {
    {
        PlayerDebug debug;
        DebugMenu* page = Page();
        ASSERT_NE(page, nullptr);
        const std::pair<const char*, int32_t> expected[] = {
            {"God Mode", 4},
            {"Debug Fly (no-clip)", 4},
            {"Unlimited Ammo", 4},
            {"Equip Upgrade Ammo", 4},
            {"", 4},
            {"Display Actions", 2},
            {"Display Axis", 2},
            {"Display Nearest Node", 2},
            {"Display Environment Tests", 2},
            {"Display Targeting Traces", 2},
            {"", 2},
            {"Jetpack land anywhere", 2},
            {"Ragdoll Mode", 2},
            {"Fake Whirlet Shadow", 2},
        };
        // Fatal on a wrong count, because the loop below indexes the expected items by the page's
        // own length.
        ASSERT_EQ(page->GetNumItems(), std::size(expected));
        for (uint32_t i = 0; i < page->GetNumItems(); ++i) {
            EXPECT_STREQ(page->GetItem(i)->GetName().c_str(), expected[i].first) << i;
            EXPECT_EQ(page->GetItem(i)->GetPriority(), expected[i].second) << i;
        }
        DebugMenu* top = menus->GetTopMenu();
        DebugMenuItem* entry = top->FindItem("Player");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetPriority(), PlayerDebug::kMenuPriority);

        // The bit items and the choices edit the switches the game reads.
        ASSERT_TRUE(page->FindItem("Unlimited Ammo")->Select());
        EXPECT_TRUE(PlayerDebug::IsFlagSet(PlayerDebug::FLAG_UNLIMITED_AMMO));
        DebugMenuItem* fly = page->FindItem("Debug Fly (no-clip)");
        EXPECT_EQ(test::ValueText(*fly), "Off");
        // The choice steps through Off, On and On with touch triggers, so the trigger query turns
        // true at the second step and not at the first.
        ASSERT_TRUE(fly->Increment(1));
        EXPECT_EQ(test::ValueText(*fly), "On");
        EXPECT_FALSE(PlayerDebug::IsDebugFlyTouchTriggers());
        ASSERT_TRUE(fly->Increment(1));
        EXPECT_EQ(test::ValueText(*fly), "On (touch triggers)");
        EXPECT_TRUE(PlayerDebug::IsDebugFlyTouchTriggers());
        DebugMenuItem* actions = page->FindItem("Display Actions");
        ASSERT_TRUE(actions->Increment(1));
        // One step from the off setting lands on the state-machine display.
        EXPECT_EQ(debug.GetDisplayActions(), PlayerDebug::DISPLAY_SM);
    }
    EXPECT_EQ(Page(), nullptr);
    EXPECT_EQ(menus->GetTopMenu()->FindItem("Player"), nullptr);
    // The flag was still on when the instance ended, and the static query must not answer from
    // what is gone.
    EXPECT_FALSE(PlayerDebug::IsFlagSet(PlayerDebug::FLAG_UNLIMITED_AMMO)) << "off without the instance";
}

// With a debug menu that has no top menu the page would belong to no one:
// it is not made, and nothing of it is left.
TEST_F(PlayerDebugTest, WithoutATopMenuNoPageIsBuiltAndNothingIsLeft) {
    // The old manager is gone before the new one is made on the same heap, and this time no top
    // menu is set.
    menus.reset();
    menus = std::make_unique<DebugMenuManager>(&menuHeap);
    // Counted after the new manager exists, so its own allocations are in the baseline and a
    // leftover of the page would show as a difference.
    const size_t live = menuHeap.live.size();
    {
        PlayerDebug debug;
        EXPECT_EQ(Page(), nullptr);
    }
    EXPECT_EQ(menuHeap.live.size(), live);
    // The failed check is expected here, so it is taken out of the fixture's list of unexpected
    // reports once it has been looked at.
    ASSERT_EQ(unexpectedAsserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(unexpectedAsserts.reports[0].message, "pTopMenu"); }
    unexpectedAsserts.reports.clear();
}

TEST_F(PlayerDebugTest, TheLuaCommandsSetTheSwitchesAndANonNumberChangesNothing) {
    LuaScriptManager scripts(&menuHeap);
    scripts.Open();
    PlayerDebug debug;
    {
        PlayerDebugLuaLibrary library;
        lua_State* L = scripts.GetLuaState();
        // The rows build on one another: each gives the full state after its call, so a refused
        // call shows as a row equal to the one before. The text '1' counts as a number because Lua
        // converts it, while 'x', a table and a missing argument are refused. Flying takes any
        // number but 0 as on, so 7 gives the same mode as 1.
        const struct {
            const char* call;
            bool god, ragdoll;
            int32_t fly, display;
        } cases[] = {
            {"GodMode(1)", true, false, 0, 0},
            {"GodMode('x')", true, false, 0, 0},
            {"GodMode()", true, false, 0, 0},
            {"DebugFly(7)", true, false, PlayerDebug::FLY_NO_COLLISION, 0},
            {"DebugFly(1)", true, false, PlayerDebug::FLY_NO_COLLISION, 0},  // never the touch variant
            {"RagdollMode('1')", true, true, PlayerDebug::FLY_NO_COLLISION, 0},
            {"DispPlayer()", true, true, PlayerDebug::FLY_NO_COLLISION, PlayerDebug::DISPLAY_SM_ANIMS},
            {"DebugFly({})", true, true, PlayerDebug::FLY_NO_COLLISION, PlayerDebug::DISPLAY_SM_ANIMS},
            {"DebugFly(0)", true, true, PlayerDebug::FLY_OFF, PlayerDebug::DISPLAY_SM_ANIMS},
            {"GodMode(0); RagdollMode(0)", false, false, PlayerDebug::FLY_OFF, PlayerDebug::DISPLAY_SM_ANIMS},
            {"DispPlayerOff()", false, false, PlayerDebug::FLY_OFF, PlayerDebug::DISPLAY_OFF},
        };
        for (const auto& c : cases) {
            // A refused argument is no Lua error, so those calls must run through as well.
            ASSERT_EQ(luaL_dostring(L, c.call), 0) << c.call;
            EXPECT_EQ(PlayerDebug::IsGodMode(), c.god) << c.call;
            EXPECT_EQ(PlayerDebug::IsFlagSet(PlayerDebug::FLAG_RAGDOLL_MODE), c.ragdoll) << c.call;
            EXPECT_EQ(debug.GetDebugFlyMode(), c.fly) << c.call;
            EXPECT_EQ(debug.GetDisplayActions(), c.display) << c.call;
        }
        // The library is closed while the Lua state is still open, because the names have to be
        // removed from it; the loop then finds them nil.
        library.Close(L);
        for (const char* name : {"DispPlayer", "DispPlayerOff", "GodMode", "DebugFly", "RagdollMode"}) {
            lua_getglobal(L, name);
            EXPECT_TRUE(lua_isnil(L, -1)) << name;
            lua_pop(L, 1);
        }
    }
    scripts.Close();
}

TEST_F(PlayerDebugTest, UnlimitedAmmoIsGivenAndTakenEveryTickAndTheCachesDrawWithTheSwitch) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    Gun* gun = MakeGun(1, 1, 10, 20, false, p);
    ASSERT_NE(gun, nullptr);
    p->SetActiveItem(gun);
    // The gun becomes the active one in the player's tick, and the debug tick below works on the
    // active gun.
    TickAll();
    ASSERT_EQ(p->GetActiveGun(), gun);
    PlayerDebug debug;
    gun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);  // given for another reason
    // The tick writes the option to match the switch both ways, so it also removes one that it did
    // not give.
    debug.Tick();
    EXPECT_FALSE(gun->HasInfiniteAmmo()) << "the switch is off: taken away";
    debug.SetFlag(PlayerDebug::FLAG_UNLIMITED_AMMO, true);
    debug.Tick();
    EXPECT_TRUE(gun->HasInfiniteAmmo());
    debug.SetFlag(PlayerDebug::FLAG_UNLIMITED_AMMO, false);
    debug.Tick();
    EXPECT_FALSE(gun->HasInfiniteAmmo());

    EnvCollisionCache* cache = p->GetEnvCollisionCache();
    ASSERT_NE(cache, nullptr);
    debug.SetFlag(PlayerDebug::FLAG_DISPLAY_ENVIRONMENT_TESTS, true);
    debug.Tick();
    // The cache keeps its own drawing flag, and the tick brings it into line with the switch.
    EXPECT_TRUE(cache->IsDebugDrawOn());
    debug.SetFlag(PlayerDebug::FLAG_DISPLAY_ENVIRONMENT_TESTS, false);
    debug.Tick();
    EXPECT_FALSE(cache->IsDebugDrawOn());

    // Accepting is switched on and the records are cleared, so that the count covers this tick's
    // drawing alone.
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    ClearDebugDraw();
    debug.SetFlag(PlayerDebug::FLAG_DISPLAY_AXIS, true);
    debug.Tick();
    const QvV3d at = p->GetPosition();
    size_t axes = 0;
    for (const DebugDrawRecord& r : GetDebugDrawRecords()) {
        const float dx = r.to.x - r.from.x, dy = r.to.y - r.from.y, dz = r.to.z - r.from.z;
        // An axis is known by an arrow that starts exactly at the player's position and is 1.25
        // long; other drawing in the same tick is passed over.
        if (r.shape == DebugDrawKind::Arrow && r.from.x == at.x && r.from.y == at.y && r.from.z == at.z &&
            std::abs(std::sqrt(dx * dx + dy * dy + dz * dz) - 1.25f) < 1e-4f)
            ++axes;
    }
    EXPECT_EQ(axes, 3u) << "one player, its three axes of 1.25";
    // The system flag outlives the test, so it is switched off again.
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
}

TEST_F(PlayerDebugTest, TheActionTextsShowWhatTheirModeAsksForWithin2048Characters) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    TickAll();
    PlayerDebug debug;
    // BuildActionText is given no size, so 16 marked characters follow its 2048. One of them
    // overwritten would show a write past the end.
    char text[PlayerDebug::kTextSize + 16];
    std::memset(text, 'x', sizeof text);
    // Each mode is known by a text it must show and one that belongs to another mode. The same
    // buffer serves the rows in turn, so a text has to replace the one before it.
    const struct {
        int32_t mode;
        const char* has;
        const char* lacks;
    } cases[] = {
        {PlayerDebug::DISPLAY_ANIMS, "Frame ", "Stick Speed"},
        {PlayerDebug::DISPLAY_ANIMS_CCT_VARS, "Facing Delta: ", "Origin:"},
        {PlayerDebug::DISPLAY_ORIGIN_VELOCITY, " m/s\n", "Frame "},
        {PlayerDebug::DISPLAY_SM, "PlayerMasterSM", "Frame "},
        {PlayerDebug::DISPLAY_SM_ANIMS, "Anim: ", "Velocity"},
    };
    for (const auto& c : cases) {
        debug.SetDisplayActionsMode(c.mode);
        debug.BuildActionText(*p, text);
        const std::string shown(text);
        EXPECT_NE(shown.find(c.has), std::string::npos) << c.mode << ": " << shown;
        EXPECT_EQ(shown.find(c.lacks), std::string::npos) << c.mode << ": " << shown;
        // Strictly less, because the closing zero needs a place within the 2048 as well.
        EXPECT_LT(shown.size(), PlayerDebug::kTextSize);
    }
    EXPECT_EQ(text[PlayerDebug::kTextSize], 'x') << "nothing past the buffer";

    // The tick draws it as the player's label, 1.5 m up.
    ASSERT_NE(MainLoop::Render::GetCamera(), nullptr);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    ClearDebugDraw();
    debug.SetDisplayActionsMode(PlayerDebug::DISPLAY_ANIMS);
    debug.Tick();
    std::vector<DebugDrawRecord> labels;
    for (const DebugDrawRecord& r : GetDebugDrawRecords())
        if (r.shape == DebugDrawKind::Text3D) labels.push_back(r);
    ASSERT_EQ(labels.size(), 1u);
    // Searching backwards from position 0 can match there alone, so this tests how the label
    // begins.
    EXPECT_EQ(labels[0].text.rfind("Frame ", 0), 0u);
    // The tolerance lets the label stand up to about half a metre from the 1.5 m point.
    EXPECT_NEAR(labels[0].from.y, p->GetPosition().y + 1.5f * p->GetUp().y, 0.51f);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);

}

// A label longer than the drawing's text slot is drawn cut to it rather
// than not at all.
TEST_F(PlayerDebugTest, ALongLabelIsDrawnCutToTheSlot) {
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    ClearDebugDraw();
    char text[PlayerDebug::kTextSize] = {};
    // A line has 23 characters, so 60 of them make 1380: longer than the drawing's slot yet within
    // the 2048 of the buffer, so a cut can only come from the drawing.
    for (int i = 0; i < 60; ++i) DebugTextAppend(text, sizeof text, "line %02d of a long dump\n", i);
    ASSERT_GT(std::strlen(text), size_t{MAX_DEBUG_TEXT_3D_LENGTH});
    const std::string whole(text);
    DebugDrawLabel({1, 2, 3}, text);
    ASSERT_EQ(GetDebugDrawRecords().size(), 1u);
    // The slot keeps its last character for the closing zero, so one less than its length is
    // drawn.
    EXPECT_EQ(GetDebugDrawRecords()[0].text, whole.substr(0, MAX_DEBUG_TEXT_3D_LENGTH - 1));
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
}

// The tree owns the page once its line is added: however the line goes
// first, the instance's end deletes nothing twice and leaves nothing.
TEST_F(PlayerDebugTest, ThePageIsDeletedOnceWhateverDeletesItFirst) {
    // Declared outside the two callbacks so that one can make the instance and the other end it,
    // in the order the helper asks for.
    std::unique_ptr<PlayerDebug> debug;
    test::EachWayTheLineGoesFirst(
        menus, &menuHeap, "Player", [&] { debug = std::make_unique<PlayerDebug>(); }, [&] { debug.reset(); });
}

}  // namespace
