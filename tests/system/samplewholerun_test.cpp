// The sample root's whole run in the program's own process, as scripts/run
// plays it: the root's own files on D:, its front end's pad script on pad 0,
// the real clock (the video manager paces the movie by it). What it checks is
// the output, not the log: the pictures of the menu and of the movie with a
// subtitle, the sound after each ACCEPT and under the level's cinematic, and
// the music through the pause, each measured on the capture's own clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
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
#include "tests/main/sampleroot.h"
#include "tests/support/gfx/golden.h"
#include "tests/support/recording.h"
#include "tests/system/samplecinematic.h"
#include "tests/system/shellfixture.h"
#include "tests/system/uimovies.h"
#include "tools/make_sample_data/sampledata.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/av/cmn/avsubtitle.h"

namespace {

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
    // Every file of the loose sample root on D:.
    void CopySampleRoot() { ASSERT_GT(test::WriteSampleRoot(drives, 'D'), 0u) << HALDEN_SAMPLE_DATA; }
    // One frame; its sound (the stereo mix) goes onto `sound` (the left
    // channel) and `loud` (the louder of the two), from `frameStart`'s entry
    // for it, and whether the game's logic was paused in it onto `paused`.
    void Frame() {
        loops->manager.Run();
        std::this_thread::yield();
        frameStart.push_back(sound.size());
        paused.push_back(MainLoop::Logic::GetTickMsg().Id == GetMsgId(iMsgPausedTick));
        int16_t block[2 * 1024];
        for (size_t got; (got = device.Capture().Read(CaptureStream::kStereo, block, 1024)) > 0;)
            for (size_t i = 0; i < got; ++i) {
                sound.push_back(block[2 * i]);
                loud.push_back(std::max(std::abs(int{block[2 * i]}), std::abs(int{block[2 * i + 1]})));
            }
    }
    // Milliseconds of the capture as samples: the capture's own clock, which
    // a slow frame does not stretch.
    static size_t Samples(uint32_t ms) { return size_t{ms} * kRate / 1000; }
    // The mean power per sample, over `count` samples of `sound` from
    // `from`, in the band the menu's click falls through (1400 to 700 Hz)
    // and the music's notes (523 Hz and below) stay out of.
    double ClickBandPower(size_t from, size_t count) const {
        count = std::min(count, sound.size() - std::min(from, sound.size()));
        if (count == 0) return 0.0;
        double power = 0.0;
        for (double hz = 750.0; hz <= 1350.0; hz += 50.0) {
            // Goertzel's single-frequency power.
            const double k = 2.0 * std::cos(2.0 * 3.14159265358979323846 * hz / kRate);
            double s1 = 0.0, s2 = 0.0;
            for (size_t i = 0; i < count; ++i) {
                const double s0 = sound[from + i] + k * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            power += s1 * s1 + s2 * s2 - k * s1 * s2;
        }
        return power / (static_cast<double>(count) * static_cast<double>(count));
    }
    // Whether the click sounds within a tenth of a second after sample `at`:
    // its band carries ten times what it carried in the tenth before, when
    // only the music played.
    bool ClickAt(size_t at) const {
        constexpr size_t kTenth = kRate / 10;
        const double before = ClickBandPower(at >= kTenth ? at - kTenth : 0, std::min(at, kTenth));
        const double after = ClickBandPower(at, kTenth);
        return after > 10.0 * before && after > 0.0;
    }
    // The same after the start of frame `from`.
    bool ClickAfter(size_t from) const { return ClickAt(frameStart[from]); }
    // The loudest sound within `ms` milliseconds of the capture from the
    // start of frame `from`.
    int LoudestWithin(size_t from, uint32_t ms) const {
        const size_t at = frameStart[from];
        const size_t end = std::min(loud.size(), at + Samples(ms));
        return at < end ? *std::max_element(loud.begin() + static_cast<std::ptrdiff_t>(at),
                                            loud.begin() + static_cast<std::ptrdiff_t>(end))
                        : 0;
    }
    // The largest step from one sample of `sound` to the next in [from, to).
    int LargestStep(size_t from, size_t to) const {
        int step = 0;
        for (size_t i = std::max<size_t>(from, 1); i < std::min(to, sound.size()); ++i)
            step = std::max(step, std::abs(int{sound[i]} - int{sound[i - 1]}));
        return step;
    }
    // The longest run of digital silence of `sound` in [from, to): its first
    // sample and its length.
    std::pair<size_t, size_t> LongestSilence(size_t from, size_t to) const {
        size_t run = 0;
        std::pair<size_t, size_t> longest{from, 0};
        for (size_t i = from; i < std::min(to, sound.size()); ++i) {
            run = sound[i] == 0 ? run + 1 : 0;
            if (run > longest.second) longest = {i + 1 - run, run};
        }
        return longest;
    }
    // The loudest sample of `sound` in [from, to).
    int Peak(size_t from, size_t to) const {
        int peak = 0;
        for (size_t i = from; i < std::min(to, sound.size()); ++i) peak = std::max(peak, std::abs(int{sound[i]}));
        return peak;
    }
    // Frames until the menu traces `line`, at most the pad script's length
    // and a little: the index of the frame that traced it, which the test
    // fails at when none did. `traced` gathers what the menu traced.
    size_t FrameTracing(const char* line, std::string* traced) {
        const size_t from = traced->size();
        while (Within(sampledata::kPadResume + 600)) {
            Frame();
            *traced += test::TakeTraced(&monitor.output);
            if (traced->find(line, from) != std::string::npos) return frameStart.size() - 1;
        }
        ADD_FAILURE() << "the menu never traced " << line << " in " << *traced;
        return frameStart.size() - 1;
    }
    // Frames until `ms` milliseconds have passed.
    void FramesFor(uint32_t ms) {
        const uint32_t from = platform::kernel::MillisecondTicks();
        while (platform::kernel::MillisecondTicks() - from < ms) Frame();
    }

    platform::sound::SoftwareDevice device;
    platform::sound::Device* previousDevice = nullptr;
    // Whether the run may go on: within `frames` frames or, as the streams
    // come at the machine's pace and not the frames', within the patience
    // for loaders.
    bool Within(size_t frames) const {
        return frameStart.size() < frames || std::chrono::steady_clock::now() < patience;
    }
    const std::chrono::steady_clock::time_point patience = std::chrono::steady_clock::now() + kLoadPatience;
    std::vector<int16_t> sound;      // the left channel of the whole run
    std::vector<int> loud;           // per sample, the louder channel's level
    std::vector<size_t> frameStart;  // per frame, its first sample in `sound`
    std::vector<bool> paused;        // per frame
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
    while (Within(sampledata::kPadAcceptMovie + 600) &&
           (traced += test::TakeTraced(&monitor.output)).find("start OnSelect 1|") == std::string::npos)
        Frame();
    ASSERT_NE(traced.find("start OnSelect 1|"), std::string::npos) << traced;
    Frame();
    EXPECT_TRUE(test::MatchesGolden("sample_run_menu", test::CaptureRenderTarget()));

    // ACCEPT clicks within a tenth of a second and the movie plays. The
    // frame in which the menu took the press is the one its trace came out of.
    const size_t acceptMovie = FrameTracing("start OnActivate 1|", &traced);
    const auto playing = [] {
        auto* videos = TOVU::Framework::Modules::VideoManager::GetSingletonPtr();
        return videos != nullptr && videos->GetPlayer() != nullptr;
    };
    for (int i = 0; i < 300 && !playing(); ++i) Frame();
    ASSERT_TRUE(playing());
    // The movie over the whole screen with its second subtitle: upright,
    // red along the top, the light square above the middle and "A sample
    // movie" white on the dark band at the bottom. Pictures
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
    // The front end's music plays throughout: the click is told from it by its band.
    EXPECT_GT(LoudestWithin(acceptMovie, 100), 0);
    EXPECT_TRUE(ClickAfter(acceptMovie));
    EXPECT_FALSE(ClickAt(frameStart[acceptMovie] - Samples(333))) << "the music alone, a third of a second before";
    // ACCEPT on "Play": the click again, then the level with its music.
    const size_t acceptPlay = FrameTracing("start OnActivate 0|", &traced);
    FramesFor(200);
    EXPECT_GT(LoudestWithin(acceptPlay, 100), 0);
    EXPECT_TRUE(ClickAfter(acceptPlay));
    for (const size_t from = frameStart.size(); Within(from + 3000) && !LevelLoaded();) Frame();
    ASSERT_TRUE(LevelLoaded());

    // The level's cinematic runs.
    for (int i = 0; i < 600 && !Sequa::isCameraSequenceActive(); ++i) Frame();
    ASSERT_TRUE(Sequa::isCameraSequenceActive());
    const size_t cinematicFrom = frameStart.size();
    Sequence* cinematic = test::RunningSampleCinematic();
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
    // The boxes read as solids: their faces show in at least three greys,
    // none of them white.
    std::set<uint32_t> greys;
    for (const uint32_t p : shot.pixels) {
        const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        if (r == g && g == b && r > 0) greys.insert(r);
    }
    EXPECT_GE(greys.size(), 3u);
    EXPECT_EQ(greys.count(255), 0u);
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
    while (sound.size() - frameStart[cinematicFrom] < Samples(3000)) Frame();
    // The level's music plays under it.
    EXPECT_GT(LoudestWithin(cinematicFrom, 3000), 0);

    // START opens the pause screen and START closes it. The music stops
    // with the game's logic and starts again with it, fading out and in
    // over a few milliseconds: in the 5 ms each side of the silence, no step
    // from one sample to the next is an eighth of the music's peak (the
    // music's own steepest is about a seventeenth; before, it stepped from
    // about half its peak to silence and back in one sample). Only the
    // fades are measured: a machine loaded enough to hold up the sound
    // library's thread breaks the music up elsewhere.
    // The first frame from now whose logic is (or is not) paused.
    const auto first = [&](bool state) {
        while (Within(sampledata::kPadResume + 600) && paused.back() != state) Frame();
        return paused.back() == state ? frameStart.size() - 1 : frameStart.size();
    };
    const size_t pause = first(true);
    ASSERT_LT(pause, frameStart.size()) << "the pause screen never paused the game";
    const size_t resume = first(false);
    ASSERT_LT(resume, frameStart.size()) << "the pause screen never closed";
    const size_t after = frameStart[resume] + Samples(500);
    while (Within(resume + 600) && sound.size() < after) Frame();
    const size_t before = frameStart[pause] - Samples(100);
    const int peak = Peak(before - Samples(2000), before);
    EXPECT_GT(peak, 1000) << "the level's music plays before the pause";
    const auto [silent, length] = LongestSilence(before, after);
    EXPECT_GT(length, Samples(500)) << "the music stops while the game is paused";
    EXPECT_LT(LargestStep(silent - Samples(5), silent + 1), peak / 8) << "the music fades out";
    EXPECT_LT(LargestStep(silent + length, silent + length + Samples(5)), peak / 8) << "the music fades in";
    EXPECT_GT(LoudestWithin(resume, 500), 1000) << "the music plays again after the pause";
}

}  // namespace
