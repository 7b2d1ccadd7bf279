// The game's screens on the program's own road: the sample level from the
// front end, where the virtual pad's START opens the pause menu on its score
// tab, whose movie reads the level's elapsed time, and START again resumes
// the logic; and the front end, whose first running tick after the mode is
// set opens the "start" menu once the layer's "base" movie is in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/resourcemanager/assetchunks.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/world/level.h"
#include "lumo_layer/lumomanager.h"
#include "modules/scoring/objectivemanager.h"
#include "modules/ui/uiobjectivescreen.h"
#include "modules/ui/uipausescreen.h"
#include "modules/ui/uiscreenmanager.h"
#include "platform/input/pads.h"
#include "system/gameflowdatabase.h"
#include "system/levels.h"
#include "tests/support/recording.h"
#include "tests/system/shellfixture.h"
#include "tests/system/uimovies.h"
#include "tools/make_sample_data/sampledata.h"
#include "tools/streamwriter/assetchunkwriter.h"
#include "tools/flowwriter/flowwriter.h"
#include "tools/streamwriter/chunkstreambuilder.h"
#include "tools/streamwriter/streamfilewriter.h"
#include "vandre/src/qvstream.h"

namespace {

// The score tab traces the time its screen grades.
const char kScoreActions[] = R"(    Push s:"time "
    Push i:0 s:"score"
    GetVariable
    Push s:"GetTime"
    CallMethod
    Push s:"points"
    GetMember
    StringAdd
    Trace
)";

std::string Movie(const std::string& source, const char* name) {
    const std::vector<uint8_t> container = test::CompileMovie(source, name);
    return std::string(container.begin(), container.end());
}

class UIScreensRoadTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
    }
    // The sample level's data, entered from the front end.
    void StartSampleLevel() {
        std::string error;
        const std::vector<sampledata::SampleFile> files = sampledata::LevelFiles(&error);
        ASSERT_FALSE(files.empty()) << error;
        for (const sampledata::SampleFile& file : files)
            ASSERT_TRUE(drives.Write('D', file.path, std::string(file.bytes.begin(), file.bytes.end())));
        StartFrontEnd();
    }
    void StartFrontEnd() {
        for (uint32_t port = 0; port < 4; ++port) platform::input::InsertPad(port);
        InitArguments("-mainloop FrontendMainLoop");
        loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));
    }
    void WriteStream(const std::string& path, const std::vector<uint8_t>& chunks) {
        const test::StreamFileImage image = test::StreamFileWriter().AddStored(chunks).Build();
        ASSERT_TRUE(drives.Write('D', path, std::string(image.bytes.begin(), image.bytes.end())));
    }
    void TearDown() override {
        platform::input::ResetPads();
        ShellTest::TearDown();
    }
    // The movies the screens need, as a level's stream would bring them.
    static void LoadMovies() {
        std::vector<uint8_t> bytes =
            test::ChunkStreamBuilder()
                .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                       test::EmbeddedAssetPayload(test::UixAsset("base", 1), Movie(test::kBaseMovie, "base.lumo")))
                .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                       test::EmbeddedAssetPayload(test::UixAsset("score", 2),
                                                  Movie(test::LoadReportingMovie("score", kScoreActions), "score.lumo")))
                .Chunk(LOAD_EMBEDDED_ASSET_CHUNK_ID,
                       test::EmbeddedAssetPayload(test::UixAsset("start", 3),
                                                  Movie(test::LoadReportingMovie("start", ""), "start.lumo")))
                .Bytes();
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        ASSERT_NE(stream, nullptr);
        StreamHandler::ProcessStream(stream);
        QvStreamClose(stream, nullptr);
    }
    // START held for one frame on pad 0, then released.
    void PressStart() {
        platform::input::PadState down;
        down.buttons = platform::input::kButtonStart;
        ASSERT_TRUE(platform::input::SetPadState(0, down));
        loops->manager.Run();
        ASSERT_TRUE(platform::input::SetPadState(0, {}));
        loops->manager.Run();
    }
    std::string Traced() { return test::TakeTraced(&monitor.output); }
    static bool LogicPaused() { return MainLoop::Logic::GetTickMsg().Id == GetMsgId(iMsgPausedTick); }

    test::RecordingDebugMonitor monitor;
};

TEST_F(UIScreensRoadTest, StartPausesTheLevelOnTheScoreTabAndStartAgainResumes) {
    StartSampleLevel();
    ASSERT_TRUE(RunUntilLoaded([] {
        return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
               SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
    }));
    for (int frame = 0; frame < 10; ++frame) loops->manager.Run();
    ASSERT_EQ(UIScreenManager::GetSingleton().GetMode(), UIScreenManager::MODE_IN_GAME);
    LoadMovies();
    ASSERT_TRUE(RunUntil([] { return LumoModule::IsSafeToActivate(); }, 20));
    ObjectiveManager& objectives = ObjectiveManager::GetSingleton();
    // The level's clock: its elapsed time so far plus two minutes and five seconds.
    const float before = objectives.GetMetricTotalAllClients(eGM_TIME_ELAPSED);
    objectives.AddToMetric(eGM_TIME_ELAPSED, 125.0f - before, 0);
    Traced();

    PressStart();
    UIScoreScreen& score = UIScoreScreen::GetSingleton();
    ASSERT_TRUE(RunUntil([&] { return score.GetListener().IsEnabled(); }, 30)) << Reports();
    EXPECT_EQ(UIScreenManager::GetSingleton().GetChildren().size(), 1u);
    EXPECT_EQ(UIScreenManager::GetSingleton().GetChildren()[0], &UIPauseScreen::GetSingleton());
    EXPECT_STREQ(score.GetPath(), "_level2");
    EXPECT_TRUE(LogicPaused());
    const std::string traced = Traced();
    EXPECT_NE(traced.find("time 2:05|"), std::string::npos) << traced;

    PressStart();
    ASSERT_TRUE(RunUntil([] { return LumoScreen::GetPausedCount() == 0; }, 30));
    loops->manager.Run();
    EXPECT_FALSE(LogicPaused()) << "the logic runs on";
    EXPECT_EQ(score.GetState(), LumoScreen::STATE_HIDDEN);
    EXPECT_TRUE(UIScreenManager::GetSingleton().GetChildren().empty());
    // The level's own reports are not this road's; the UI's must be none.
    for (const test::RecordedAssert& a : asserts.reports) {
        const bool ui = a.message.find("lumo") != std::string::npos || a.message.find("modules/ui") != std::string::npos;
        EXPECT_FALSE(ui) << a.message;
    }
}

TEST_F(UIScreensRoadTest, TheFrontEndsFirstRunningTickOpensTheStartMenu) {
    // A flow of one screen: the front end loads its streams and stays.
    FlowFileWriter w;
    w.SetRootMenu(w.AddMenu("root", {w.AddEntry(eENTRY_TYPE_SCREEN, "title")}));
    const std::vector<uint8_t> flow = w.Write();
    ASSERT_TRUE(drives.Write('D', "flow/flow.flo", std::string(flow.begin(), flow.end())));
    for (const char* path : {"frontend/GlobalFolder.str", "frontend/frontend.str"})
        WriteStream(path, test::ChunkStreamBuilder().Bytes());
    StartFrontEnd();
    ASSERT_TRUE(RunUntilLoaded([] { return UIScreenManager::GetSingletonPtr() != nullptr; }));
    UIScreenManager& screens = UIScreenManager::GetSingleton();
    ASSERT_TRUE(RunUntilLoaded([&] { return screens.GetMode() == UIScreenManager::MODE_FRONT_END; })) << Reports();
    loops->manager.Run();
    EXPECT_TRUE(screens.GetChildren().empty()) << "no menu before the base movie is in";
    EXPECT_TRUE(screens.IsLinkedToMsg(iMsgRunningTick));
    LoadMovies();
    ASSERT_TRUE(RunUntil([] { return LumoModule::IsSafeToActivate(); }, 20));
    loops->manager.Run();
    ASSERT_EQ(screens.GetChildren().size(), 1u);
    LumoScreen* menu = screens.GetChildren()[0];
    EXPECT_STREQ(menu->GetMovieName(), "start");
    EXPECT_FALSE(screens.IsLinkedToMsg(iMsgRunningTick)) << "one-shot";
    ASSERT_TRUE(RunUntil([&] { return menu->GetListener().IsEnabled(); }, 30)) << "its movie loaded";
    EXPECT_STREQ(menu->GetPath(), "_level2");
    EXPECT_EQ(asserts.Expressions(), std::vector<std::string>{});
    // The test's end stops the program inside the front end, whose clock
    // the shutdown takes down before the messages it listens to.
}

}  // namespace
