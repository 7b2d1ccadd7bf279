// The sample root's whole run in the program's own process, as scripts/run
// plays it: the root's own files on D:, its front end's pad script on pad 0,
// the real clock (the video manager paces the movie by it). What it checks is
// the output, not the log: the picture of the menu and the sound after each
// ACCEPT and under the level's cinematic.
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
#include "framework/modules/videomanager/screenfademanager.h"
#include "framework/modules/videomanager/videomanager.h"
#include "framework/toolkits/qvgfxresource/vandreresource.h"
#include "framework/toolkits/world/level.h"
#include "platform/input/padscript.h"
#include "platform/input/pads.h"
#include "platform/kernel/clock.h"
#include "platform/sound/softwaredevice.h"
#include "sequa/sequa.h"
#include "sequa/sequence.h"
#include "sequa/sequencebin.h"
#include "system/levels.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/recording.h"
#include "tests/system/shellfixture.h"
#include "tests/system/uimovies.h"
#include "tools/make_sample_data/sampledata.h"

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
    Sequence* cinematic = nullptr;
    for (int32_t slot = 0; slot < Sequa::scMaxNumSequences && cinematic == nullptr; ++slot) {
        Sequence* s = Sequa::getSequence(slot);
        if (s->isActive() && s->getSequenceBin() != nullptr &&
            std::string(s->getSequenceBin()->mName) == sampledata::kCinematicBinName)
            cinematic = s;
    }
    ASSERT_NE(cinematic, nullptr);
    // Between the camera's coming to rest on its last key and the bars'
    // going out, the fade-in is long over and the bars are in, and the
    // picture is the same however the real clock's frames fall.
    const float rest = sampledata::kCinematicMoveSeconds + 0.05f;
    for (int i = 0; i < 3000 && cinematic->isActive() && cinematic->getTime() < rest; ++i) Frame();
    Frame();  // drawn from the resting camera
    ASSERT_TRUE(cinematic->isActive());
    ASSERT_GE(cinematic->getTime(), rest);
    ASSERT_LT(cinematic->getTime(), sampledata::kCinematicSeconds - sampledata::kCinematicBarSeconds);
    const test::Image shot = test::CaptureRenderTarget();
    ASSERT_GT(shot.height, 4u);
    EXPECT_TRUE(test::MatchesGolden("sample_run_cinematic", shot));
    // The bars: black from the edges to their height; every row between
    // them shows something of the level.
    const auto black = [&](uint32_t y) {
        return std::all_of(shot.pixels.begin() + y * shot.width, shot.pixels.begin() + (y + 1) * shot.width,
                           [](uint32_t p) { return (p & 0xFFFFFFu) == 0; });
    };
    const auto bar = static_cast<uint32_t>(LetterboxEffect::kBarShare * static_cast<float>(shot.height));
    for (uint32_t y = 0; y < shot.height; ++y) {
        const uint32_t fromEdge = std::min(y, shot.height - 1 - y);
        if (fromEdge + 1 < bar) {
            ASSERT_TRUE(black(y)) << "a bar's row " << y << " is not black";
        } else if (fromEdge > bar) {
            ASSERT_FALSE(black(y)) << "the picture's row " << y << " is black";
        }
    }
    while (platform::kernel::MillisecondTicks() - times[cinematicFrom] < 3000) Frame();
    // The level's music plays under it.
    EXPECT_GT(LoudestWithin(cinematicFrom, 3000), 0);
}

}  // namespace
