// The sample root's whole run in the program's own process, as scripts/run
// plays it: the root's own files on D:, its front end's pad script on pad 0,
// the real clock (the video manager paces the movie by it). What it checks is
// the output, not the log: the pictures of the menu and of the movie with a
// subtitle, and the sound after each ACCEPT and under the level's cinematic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "framework/modules/videomanager/videomanager.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "framework/toolkits/world/level.h"
#include "platform/input/padscript.h"
#include "platform/input/pads.h"
#include "platform/kernel/clock.h"
#include "platform/sound/softwaredevice.h"
#include "sequa/sequa.h"
#include "system/levels.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/recording.h"
#include "tests/system/shellfixture.h"
#include "tests/system/uimovies.h"
#include "tools/make_sample_data/sampledata.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/av/cmn/avsubtitle.h"

namespace {

namespace fs = std::filesystem;
using platform::sound::CaptureStream;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFramesPerSecond = 60;

class SampleWholeRunTest : public test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The mix is rendered as the clock moves and kept for the test.
        platform::sound::SoftwareDeviceConfig config;
        config.mode = platform::sound::RenderMode::kOnDemand;
        config.captureFrames = kRate;
        device.Configure(config);
        previousDevice = platform::sound::Install(&device);
        Start();
    }
    void TearDown() override {
        platform::input::ResetPads();
        ShellTest::TearDown();
        platform::sound::Install(previousDevice);
    }
    void CopySampleRoot() {
        const fs::path root(HALDEN_SAMPLE_DATA);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            ASSERT_TRUE(drives.Write('D', fs::relative(entry.path(), root).generic_string(), bytes));
        }
    }
    // One frame; its sound's peak (stereo mix) goes into `loudness`, the
    // clock's milliseconds at its end into `times`.
    void Frame() {
        loops->manager.Run();
        std::this_thread::yield();
        int16_t block[2 * 1024];
        int peak = 0;
        for (size_t got; (got = device.Capture().Read(CaptureStream::kStereo, block, 1024)) > 0;)
            for (size_t i = 0; i < 2 * got; ++i) peak = std::max(peak, std::abs(int{block[i]}));
        loudness.push_back(peak);
        times.push_back(platform::kernel::MillisecondTicks());
    }
    // The loudest sound within `ms` milliseconds after frame `from`.
    int LoudestWithin(size_t from, uint32_t ms) const {
        int peak = 0;
        for (size_t i = from; i < loudness.size() && times[i] - times[from] <= ms; ++i)
            peak = std::max(peak, loudness[i]);
        return peak;
    }
    // Frames until `ms` milliseconds have passed.
    void FramesFor(uint32_t ms) {
        const uint32_t from = platform::kernel::MillisecondTicks();
        while (platform::kernel::MillisecondTicks() - from < ms) Frame();
    }
    static bool LevelLoaded() {
        return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
               SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
    }

    platform::sound::SoftwareDevice device;
    platform::sound::Device* previousDevice = nullptr;
    std::vector<int> loudness;  // per frame
    std::vector<uint32_t> times;
    CVandreResource graphics;
    test::RecordingDebugMonitor monitor;
};

TEST_F(SampleWholeRunTest, TheMenuShowsAndTheMenuAndTheLevelSound) {
    CopySampleRoot();
    if (HasFatalFailure()) return;
    std::ifstream in(std::string(HALDEN_SAMPLE_DATA) + "/" + sampledata::kFrontEndPadScript, std::ios::binary);
    const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<platform::input::PadScriptLine> lines;
    std::string why;
    ASSERT_TRUE(platform::input::ParsePadScriptText(sampledata::kFrontEndPadScript, script.data(), script.size(),
                                                    &lines, &why))
        << why;
    platform::input::PlayPadScript(lines);
    InitArguments("-mainloop FrontendMainLoop");
    loops->manager.Start(MainLoopManager::IdFromName("InitOnceMainLoop"));

    // The menu, its selection moved onto "Movie". The script counts the
    // input's polls, which start once the front end is in, so the frame the
    // move lands on depends on how long the streams took: the frame after
    // the menu heard of it shows it.
    std::string traced;
    while (loudness.size() < sampledata::kPadAcceptMovie + 600 &&
           (traced += test::TakeTraced(&monitor.output)).find("start OnSelect 1|") == std::string::npos)
        Frame();
    ASSERT_NE(traced.find("start OnSelect 1|"), std::string::npos) << traced;
    Frame();
    EXPECT_TRUE(test::MatchesGolden("sample_run_menu", test::CaptureRenderTarget()));

    // ACCEPT clicks within a tenth of a second and the movie plays.
    while (loudness.size() < sampledata::kPadAcceptMovie) Frame();
    const size_t acceptMovie = loudness.size();
    const auto playing = [] {
        auto* videos = TOVU::Framework::Modules::VideoManager::GetSingletonPtr();
        return videos != nullptr && videos->GetPlayer() != nullptr;
    };
    for (int i = 0; i < 300 && !playing(); ++i) Frame();
    ASSERT_TRUE(playing());
    // The movie over the whole screen with its second subtitle. Pictures
    // are skipped when frames run long, so the movie is held and its clock
    // set to a picture that subtitle shows over: that picture is decoded
    // next and the frame after it has come up draws it, the same in every run.
    auto& videos = TOVU::Framework::Modules::VideoManager::GetSingleton();
    Vidra::AV_PLAYER& player = *videos.GetPlayer();
    const uint32_t pictured = (sampledata::kSampleSubtitleFrames[1] + sampledata::kSampleSubtitleFrames[2]) / 2;
    Frame();  // the first render starts the movie's clock
    videos.SetSpeed(0.0f);
    ASSERT_LT(player.m_CurrentFrameNumber, pictured);
    const uint32_t elapsed = player.m_MSTimer->GetMs() - player.m_StartTime;
    player.m_StartOffset = (2 * pictured + 1) * 1000 / (2 * sampledata::kSampleMovieRate) - elapsed;
    for (int i = 0; i < 10 && player.m_CurrentFrameNumber < pictured; ++i) Frame();
    ASSERT_EQ(player.m_CurrentFrameNumber, pictured);
    const Vidra::AV_SUBTITLE* subtitle = player.GetSubtitle();
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->GetStringId(), 1u);
    Frame();
    EXPECT_TRUE(test::MatchesGolden("sample_run_movie", test::CaptureRenderTarget()));
    videos.SetSpeed(1.0f);
    EXPECT_GT(LoudestWithin(acceptMovie, 100), 0);
    // ACCEPT on "Play": the click again, then the level with its music.
    while (loudness.size() < sampledata::kPadAcceptPlay) Frame();
    const size_t acceptPlay = loudness.size();
    FramesFor(200);
    EXPECT_GT(LoudestWithin(acceptPlay, 100), 0);
    for (int i = 0; i < 3000 && !LevelLoaded(); ++i) Frame();
    ASSERT_TRUE(LevelLoaded());

    // The level's cinematic runs.
    for (int i = 0; i < 600 && !Sequa::isCameraSequenceActive(); ++i) Frame();
    ASSERT_TRUE(Sequa::isCameraSequenceActive());
    const size_t cinematicFrom = loudness.size();
    FramesFor(3000);
    // The level's music plays under it.
    EXPECT_GT(LoudestWithin(cinematicFrom, 3000), 0);
}

}  // namespace
