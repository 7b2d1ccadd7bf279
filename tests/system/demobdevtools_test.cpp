// The development tools over map demoB as a developer meets them on the
// debug keyboard and in the debug menu: each draws over the level's picture
// and leaves the scene as it found it, and the menu's Restart plays the
// level again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "framework/mainloop/mainloop.h"
#include "framework/modules/controllermanager/controllereditor.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/videomanager/screenfademanager.h"
#include "tests/support/debugkeyboardfeed.h"
#include "tests/support/gfx/golden.h"
#include "modules/player/player.h"
#include "platform/input/pads.h"
#include "tests/system/demobfixture.h"
#include "tools/make_sample_data/sampledata.h"

namespace {

#if !defined(HALDEN_FINAL)

constexpr uint8_t kVkF1 = 0x70;
constexpr uint8_t kVkF2 = 0x71;
constexpr uint8_t kVkEnter = 0x0D;
constexpr uint8_t kVkEscape = 0x1B;

class DemoBDevToolsTest : public test::DemoBTest {
protected:
    // A key is read on one tick and handed on at a later one.
    void Type(uint8_t virtualKey) {
        keyboard.Type(virtualKey);
        for (int frame = 0; frame < 3; ++frame) Frame();
    }
    // The level loaded and held in paused mode, so that a frame drawn now
    // and one drawn later show the same scene.
    void LoadPaused() {
        ASSERT_NO_FATAL_FAILURE(LoadDemoB());
        for (int frame = 0; frame < 10; ++frame) Frame();
        MainLoop::Logic::SetPausedMode();
        for (int frame = 0; frame < 2; ++frame) Frame();
    }
    // Pixels of `a` that differ from `b` by more than 2 in a channel.
    static uint32_t Differing(const test::Image& a, const test::Image& b) {
        if (a.pixels.size() != b.pixels.size()) return UINT32_MAX;
        uint32_t n = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8) {
                const int pa = (a.pixels[i] >> shift) & 0xFF, pb = (b.pixels[i] >> shift) & 0xFF;
                if (pa - pb > 2 || pb - pa > 2) {
                    ++n;
                    break;
                }
            }
        return n;
    }

    // A line typed into the open console, Enter included.
    void Line(const char* text) {
        for (const char* c = text; *c != '\0'; ++c)
            Type(*c >= 'a' && *c <= 'z' ? static_cast<uint8_t>(*c - 'a' + 'A') : static_cast<uint8_t>(*c));
        Type(kVkEnter);
    }

    test::DebugKeyboardFeed keyboard;
};

// F1 shows the controller events editor over demoB's scene (the editor was
// drawn first and the scene over it, and the depth test its shade turned off
// stayed off: the player, the soldier, the crates, the ramps and the steps
// then lay under the ground), and Escape leaves the scene as it was.
TEST_F(DemoBDevToolsTest, F1ShowsTheEditorOverTheSceneAndEscapeLeavesTheSceneAsItWas) {
    ASSERT_NO_FATAL_FAILURE(LoadPaused());
    const test::Image before = test::CaptureShownFrame();
    Type(kVkF1);
    ControllerEditor& editor = ControllerEditor::GetSingleton();
    ASSERT_TRUE(editor.IsActive());
    ASSERT_NE(editor.GetConfig(), nullptr) << "port 0's on-foot configuration";
    const test::Image shown = test::CaptureShownFrame();
    // The golden: demoB's arena and player under the editor, its title
    // "Controller Events Editor" on the shaded band top left and the grid of
    // event "jump" below, every text whole in the debug font.
    EXPECT_TRUE(test::MatchesGolden("demob_controller_editor", shown));
    Type(kVkEscape);
    EXPECT_FALSE(editor.IsActive());
    EXPECT_EQ(Differing(test::CaptureShownFrame(), before), 0u);
    ExpectNoFaultReports();
}

// CpuGpu, the timing table and ShowDl each keep their place over the open
// debug console (they were drawn in the game's 2D space, off the picture,
// and the table's shade left the depth test off for the next frame), and
// switched off again they leave the scene as it was.
TEST_F(DemoBDevToolsTest, TheConsoleOverlaysStandApartOverTheOpenConsole) {
    ASSERT_NO_FATAL_FAILURE(LoadPaused());
    const test::Image before = test::CaptureShownFrame();
    Type(kVkF2);
    for (const char* line : {"cpugpu on", "timing 1", "showdl 1"}) Line(line);
    // The golden: the two CpuGpu lines and the ShowDl line in yellow, right
    // aligned in the top right corner, the timing table of Root and its four
    // phases below them on the left, over the console's dimmed scene, its
    // empty log and input line at the bottom.
    EXPECT_TRUE(test::MatchesGolden("demob_console_overlays", test::CaptureShownFrame()));
    for (const char* line : {"cpugpu off", "timing 0", "showdl 0"}) Line(line);
    Type(kVkEscape);
    EXPECT_EQ(Differing(test::CaptureShownFrame(), before), 0u);
    ExpectNoFaultReports();
}

// The open debug menu's list reaches across the screen's left, where the
// timing table stands: the overlay gives way while the menu is shown, so the
// menu looks as it does with no table, and is back once the menu closes.
TEST_F(DemoBDevToolsTest, TheOpenDebugMenuKeepsClearOfTheOverlay) {
    ASSERT_NO_FATAL_FAILURE(LoadPaused());
    DebugMenuManager& menus = DebugMenuManager::GetSingleton();
    // Closing the menu lets the game run: it is paused again at once.
    const auto menuFrame = [&] {
        menus.Open();
        for (int frame = 0; frame < 3; ++frame) Frame();
        test::Image shown = test::CaptureShownFrame();
        menus.Close();
        MainLoop::Logic::SetPausedMode();
        for (int frame = 0; frame < 3; ++frame) Frame();
        return shown;
    };
    const auto timing = [&](const char* line) {
        Type(kVkF2);
        Line(line);
        Type(kVkEscape);
    };
    const test::Image scene = test::CaptureShownFrame();
    timing("timing 1");
    const test::Image table = test::CaptureShownFrame();
    EXPECT_GT(Differing(table, scene), 0u) << "the timing table is drawn";
    const test::Image menuOverTable = menuFrame();
    EXPECT_EQ(Differing(test::CaptureShownFrame(), table), 0u) << "the table is back";
    timing("timing 0");
    EXPECT_EQ(Differing(menuFrame(), menuOverTable), 0u);
    ExpectNoFaultReports();
}

// "start blur" at its full level over a still scene: what the debug menu
// drew over the picture (its shade and text) is not blended back once the
// menu has closed (the blur fed the whole shown frame back at full weight, so
// the menu's picture stood on the screen for good), and the scene shows as
// it does without the blur; "stop blur" eases it out over its three seconds.
TEST_F(DemoBDevToolsTest, TheBlurKeepsNothingOfTheMenuAndEasesOut) {
    ASSERT_NO_FATAL_FAILURE(LoadPaused());
    const test::Image plain = test::CaptureShownFrame();
    BlurEffect& blur = ScreenFadeManager::GetSingleton().GetBlur();
    blur.Start(0.0f);
    ASSERT_EQ(blur.GetLevel(), 1.0f);
    DebugMenuManager& menus = DebugMenuManager::GetSingleton();
    menus.Open();
    for (int frame = 0; frame < 10; ++frame) Frame();
    menus.Close();
    MainLoop::Logic::SetPausedMode();
    for (int frame = 0; frame < 30; ++frame) Frame();
    EXPECT_EQ(Differing(test::CaptureShownFrame(), plain), 0u);

    blur.Release(3.0f);
    MainLoop::Logic::SetRunningMode();
    for (int frame = 0; frame < 60; ++frame) Frame();
    EXPECT_GT(blur.GetLevel(), 0.5f);
    EXPECT_LT(blur.GetLevel(), 0.8f);
    for (int frame = 0; frame < 125; ++frame) Frame();
    EXPECT_FALSE(blur.IsActive());
    ExpectNoFaultReports();
}

#endif  // !HALDEN_FINAL

// The menu's lines are there in every build (Final opens no menu on Start).
using DemoBRestartTest = test::DemoBTest;

// The debug menu's "Restart" reloads demoB from its checkpoint: the level's
// streams load again from their files (the new level found them still
// loaded from the old one and waited for their load for ever), and the
// player, walked away from the start, stands there again and walks on.
TEST_F(DemoBRestartTest, RestartReloadsTheLevelFromItsCheckpoint) {
    platform::input::InsertPad(0);
    ASSERT_NO_FATAL_FAILURE(LoadDemoB());
    const auto walk = [&] {
        platform::input::PadState forward;
        forward.thumbLY = 32767;
        platform::input::SetPadState(0, forward);
        for (int frame = 0; frame < 60; ++frame) Frame();
        platform::input::SetPadState(0, platform::input::PadState{});
    };
    const float* start = sampledata::kDemoBStartPlace;
    const auto fromStart = [&] {
        Player* player = Find<Player>(sampledata::kDemoBPlayer);
        if (player == nullptr) return -1.0f;
        const QvV3d at = player->GetPosition();
        return std::hypot(at.x - start[0], at.z - start[2]);
    };
    walk();
    EXPECT_GT(fromStart(), 1.0f);
    DebugMenuItem* restart = DebugMenuManager::GetSingleton().GetTopMenu()->FindItem("Restart");
    ASSERT_NE(restart, nullptr);
    restart->Select();
    // The old level goes, a new one loads.
    ASSERT_TRUE(RunUntilLoaded([] { return !LevelLoaded(); }));
    ASSERT_TRUE(RunUntilLoaded([] { return LevelLoaded(); }));
    EXPECT_EQ(Current(), &loops->game);
    EXPECT_LT(fromStart(), 0.05f);
    walk();
    EXPECT_GT(fromStart(), 1.0f);
    ExpectNoFaultReports();
}

}  // namespace


