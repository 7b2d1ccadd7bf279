// The sample root's front end, as the program runs it from the root's own
// files: the flow waits on the title screen, the UI opens the "start" menu
// at "_level2", the pad moves its selection, ACCEPT on "Movie" plays the
// movie and hears of its close, ACCEPT on "Play" picks the
// single-player mission and loads demoA, and in the level START opens the
// pause screen from demoA's shared stream and START again closes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "framework/toolkits/world/level.h"
#include "lumo_layer/lumomanager.h"
#include "lumo_layer/lumoscreen.h"
#include "platform/input/pads.h"
#include "modules/ui/uiscreenmanager.h"
#include "system/levels.h"
#include "system/uiinterfaces.h"
#include "tests/main/sampleroot.h"
#include "tests/support/recording.h"
#include "tests/system/shellfixture.h"
#include "tests/system/uimovies.h"

namespace {

namespace fs = std::filesystem;

class SampleFrontEndTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
    }
    void TearDown() override {
        platform::input::ResetPads();
        ShellTest::TearDown();
    }
    // Every file of the loose sample root on D:.
    void CopySampleRoot() { ASSERT_GT(test::WriteSampleRoot(drives, 'D'), 0u) << HALDEN_SAMPLE_DATA; }
    // The traced lines so far (kept), "|"-terminated; the whole debugger
    // output is kept in `printed`.
    bool Traces(const std::string& line) {
        printed += monitor.output;
        traced += test::TakeTraced(&monitor.output);
        return traced.find(line + "|") != std::string::npos;
    }
    // A button held for one frame on pad 0, then released.
    void Press(uint16_t buttons, uint32_t analog = platform::input::kAnalogCount) {
        platform::input::PadState down;
        down.buttons = buttons;
        if (analog < platform::input::kAnalogCount) down.analog[analog] = 255;
        ASSERT_TRUE(platform::input::SetPadState(0, down));
        loops->manager.Run();
        ASSERT_TRUE(platform::input::SetPadState(0, {}));
        loops->manager.Run();
    }
    std::string Asserts() const {
        std::string all;
        for (const test::RecordedAssert& a : asserts.reports) all += a.file + ":" + std::to_string(a.line) + " " + a.message + "\n";
        return all;
    }

    test::RecordingDebugMonitor monitor;
    std::string traced;
    std::string printed;
    // The program's own instance is linked only into the program.
    CVandreResource graphics;
};

TEST_F(SampleFrontEndTest, TheStartMenuOpensMovesAndPlayLoadsDemoAWhosePauseScreenOpensAndCloses) {
    CopySampleRoot();
    if (HasFatalFailure()) return;
    for (uint32_t port = 0; port < 4; ++port) platform::input::InsertPad(port);
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));

    ASSERT_TRUE(RunUntilLoaded([&] { return Traces("start OnSelect 0"); })) << traced << Reports();
    EXPECT_EQ(traced, "start loaded|start OnSelect 0|");
    EXPECT_FALSE(LevelLoaded()) << "the flow waits for the menu";
    traced.clear();

    Press(platform::input::kButtonDpadDown);
    ASSERT_TRUE(RunUntil([&] { return Traces("start OnSelect 1"); }, 10)) << traced;
    EXPECT_EQ(traced, "start OnDeselect 0|start OnSelect 1|");
    // "Movie" asks to hear of the video's end and plays it; a close (as
    // the video's end sends it) reaches the menu once.
    Press(0, platform::input::kAnalogA);
    ASSERT_TRUE(RunUntil([&] { return Traces("start OnActivate 1"); }, 10)) << traced;
    for (int close = 0; close < 2; ++close) {
        UIVideoInterface::GetSingleton().Close();
        RunPasses(2);
    }
    EXPECT_TRUE(Traces("start OnVideoDone"));
    EXPECT_EQ(traced.find("start OnVideoDone|"), traced.rfind("start OnVideoDone|")) << traced;

    Press(platform::input::kButtonDpadUp);
    ASSERT_TRUE(RunUntil([&] { return Traces("start OnSelect 0"); }, 10)) << traced;
    traced.clear();

    Press(0, platform::input::kAnalogA);
    ASSERT_TRUE(RunUntil([&] { return Traces("start OnActivate 0"); }, 10)) << traced;
    ASSERT_TRUE(RunUntilLoaded([] { return LevelLoaded(); })) << Reports();
    EXPECT_EQ(ReportsWith({"loading map"}), "SinglePlayerLevel::SinglePlayerLevel loading map maps\\demoA\n|");

    // The level's shared stream brought the in-game screens' movies. Once
    // the screen manager listens again (the menu's close runs on the UI's
    // ticks), START opens the pause screen on its score tab and pauses the
    // logic; START again closes it.
    UIScreenManager& screens = UIScreenManager::GetSingleton();
    ASSERT_TRUE(RunUntil([&] { return screens.GetListener().IsEnabled() && screens.GetSequence().IsClear(); }, 60));
    EXPECT_EQ(screens.GetMode(), UIScreenManager::MODE_IN_GAME);
    traced.clear();
    Press(platform::input::kButtonStart);
    ASSERT_TRUE(RunUntil([&] { return Traces("score loaded"); }, 60)) << traced << Asserts();
    ASSERT_TRUE(RunUntil([] { return LumoScreen::GetPausedCount() > 0; }, 30));
    Press(platform::input::kButtonStart);
    ASSERT_TRUE(RunUntil([] { return LumoScreen::GetPausedCount() == 0; }, 60));
    EXPECT_TRUE(LevelLoaded());

    // A right run warns of nothing.
    for (const test::RecordedAssert& a : asserts.reports) ADD_FAILURE() << a.file << ":" << a.line << " " << a.message;
    EXPECT_EQ(ReportsWith({"WARNING", "ERROR", "Unable", "not handled", "Lumo::UixLoader"}), "");
}

// "Movie" with a broken movie: it ends at once, as a movie that played to
// its end does, with one line naming it and what is wrong, and the menu
// hears of it and goes on.
TEST_F(SampleFrontEndTest, ABrokenMovieEndsAtOnceAndTheMenuGoesOn) {
    CopySampleRoot();
    if (HasFatalFailure()) return;
    std::ifstream in(fs::path(HALDEN_SAMPLE_DATA) / "movies" / "sample.vp6", std::ios::binary);
    const std::string movie{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(movie.size(), 200u);
    ASSERT_TRUE(drives.Write('D', "movies/sample.vp6", movie.substr(0, 200)));
    for (uint32_t port = 0; port < 4; ++port) platform::input::InsertPad(port);
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
    ASSERT_TRUE(RunUntilLoaded([&] { return Traces("start OnSelect 0"); })) << traced << Reports();

    Press(platform::input::kButtonDpadDown);
    ASSERT_TRUE(RunUntil([&] { return Traces("start OnSelect 1"); }, 10)) << traced;
    Press(0, platform::input::kAnalogA);
    ASSERT_TRUE(RunUntil([&] { return Traces("start OnActivate 1"); }, 10)) << traced;
    RunPasses(5);
    EXPECT_TRUE(Traces("start OnVideoDone")) << traced;
    EXPECT_EQ(traced.find("start OnVideoDone|"), traced.rfind("start OnVideoDone|")) << traced;
    const std::string line = "error: AV_PLAYER::GetFirstFrame failed for d:\\movies\\sample.vp6: cut short at byte 200\n";
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
    EXPECT_EQ(printed.find(line), printed.rfind(line));

    traced.clear();
    Press(platform::input::kButtonDpadUp);
    ASSERT_TRUE(RunUntil([&] { return Traces("start OnSelect 0"); }, 10)) << traced;
    asserts.reports.clear();  // the development builds' checks of the cut movie on the way
}

// Stopped while the menu is up, the program takes the front end's music,
// entities and resources down while their handlers live, and the UI player
// releases each of its levels' roots once.
TEST_F(SampleFrontEndTest, AProgramStoppedInTheFrontEndShutsDownWithoutAReport) {
    CopySampleRoot();
    if (HasFatalFailure()) return;
    for (uint32_t port = 0; port < 4; ++port) platform::input::InsertPad(port);
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
    ASSERT_TRUE(RunUntilLoaded([&] { return Traces("start OnSelect 0"); })) << traced << Reports();

    loops.reset();
    FreeArguments();
    Shutdown();
    EXPECT_EQ(Asserts(), "");
    EXPECT_EQ(ReportsWith({"Unable to locate resource handler", "WARNING", "ERROR"}), "");
    EXPECT_EQ(monitor.output.find("AssertFail"), std::string::npos) << monitor.output;
}

}  // namespace
