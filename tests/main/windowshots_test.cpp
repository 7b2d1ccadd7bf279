// What a player sees in the window, against goldens: the front end's menu,
// its movie with a subtitle, demoA's opening cinematic after "Play", the
// pause screen, and demoB with the player aiming. The program runs as it
// ships, started once per process (so each case is a ctest of its own), and
// the pads are driven through the input layer's scripts, which every
// configuration has (the retail program takes no pad script file).
//
// The frames are the same in every run. demoB runs on the kernel's manual
// clock, which the program's frame pacing moves by its sleep: game time goes
// in whole frames however long a frame takes, and stands still while the
// level loads. The front end cannot: the
// video manager waits on the movie's timer for its next picture, which a
// clock that stands still never brings. It runs on the real clock and each
// shot is taken at a state whose picture does not depend on frame lengths:
// the menu at rest, the movie held at one picture, the cinematic's camera
// resting on its last key, the pause screen over a level standing still.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/rand.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/videomanager/videomanager.h"
#include "main/program.h"
#include "modules/gun/gun.h"
#include "modules/npc/combatnpc.h"
#include "modules/player/player.h"
#include "modules/ui/uipausescreen.h"
#include "platform/gfx/softdevice.h"
#include "platform/gfx/windowsink.h"
#include "platform/input/pads.h"
#include "platform/kernel/clock.h"
#include "sequa/sequa.h"
#include "system/launchsettings.h"
#include "system/levels.h"
#include "tests/main/sampleroot.h"
#include "tests/support/gfx/golden.h"
#include "tests/system/samplecinematic.h"
#include "vandre/plugin/random/qprandom.h"
#include "tools/make_sample_data/sampledata.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/av/cmn/avsubtitle.h"

namespace {

namespace input = platform::input;

// A press is held this many polls, as the sample root's pad scripts hold theirs.
constexpr uint32_t kHeldPolls = 6;

// The program on the given clock, run and stopped within a scope.
class ProgramRun {
public:
    ProgramRun(platform::kernel::ClockMode clock, std::vector<const char*> words) : m_words(std::move(words)) {
        platform::kernel::SetClockMode(clock);
        ParseLaunchSettings(static_cast<int>(m_words.size()), m_words.data(), &m_settings);
        m_started = ProgramStart(m_settings);
        input::InsertPad(0);
    }
    ~ProgramRun() {
        if (m_started) ProgramStop();
        input::ResetPads();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
    }
    bool Started() const { return m_started; }

    // Frames until `done`, at most `most`; whether it came.
    bool Until(const std::function<bool()>& done, uint32_t most) {
        for (uint32_t i = 0; i < most && !done(); ++i)
            if (!ProgramFrame()) return false;
        return done();
    }
    // Frames until the level has loaded, the manual clock standing still:
    // the load takes more or fewer frames from run to run, and the level's
    // first tick comes at the same game time in every run. Frames that do
    // not wait out their share come fast, so the patience is in wall time
    // (the loader threads' pace on a loaded machine).
    bool UntilLoaded(const std::function<bool()>& loaded) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!loaded() && std::chrono::steady_clock::now() < deadline)
            if (!ProgramFrame(false)) return false;
        return loaded();
    }
    void Frames(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) ProgramFrame();
    }
    // Plays `states` on pad 0 and runs frames until the game has polled them all.
    bool Play(const std::vector<input::PadState>& states) {
        if (!input::AttachPadScript(0, states.data(), static_cast<uint32_t>(states.size()))) return false;
        return Until([] { return !input::IsPadScriptAttached(0); }, static_cast<uint32_t>(states.size()) * 4 + 600);
    }
    // `polls` polls at rest.
    bool Rest(uint32_t polls) { return Play(std::vector<input::PadState>(polls)); }
    // A press held kHeldPolls polls, then `after` polls at rest.
    bool Press(const input::PadState& pressed, uint32_t after) {
        std::vector<input::PadState> states(kHeldPolls, pressed);
        states.resize(kHeldPolls + after);
        return Play(states);
    }

private:
    std::vector<const char*> m_words;
    LaunchSettings m_settings;
    bool m_started = false;
};

input::PadState Buttons(uint16_t buttons) {
    input::PadState state;
    state.buttons = buttons;
    return state;
}
input::PadState Analog(uint32_t index) {
    input::PadState state;
    state.analog[index] = 255;
    return state;
}

// The device's last presented frame.
test::Image Shot() {
    test::Image image;
    const platform::gfx::SoftDevice* device = platform::gfx::InstalledSoftDevice();
    if (device == nullptr) return image;
    image.width = device->FrameWidth();
    image.height = device->FrameHeight();
    image.pixels = device->LastFrame();
    for (uint32_t& p : image.pixels) p |= 0xFF000000u;
    return image;
}

// The pixels of the rectangle [x0, x1) x [y0, y1) bright enough for the
// panels' white text over their dark panel and the level.
int LightPixels(const test::Image& shot, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int n = 0;
    for (uint32_t y = y0; y < y1 && y < shot.height; ++y)
        for (uint32_t x = x0; x < x1 && x < shot.width; ++x) {
            const uint32_t p = shot.pixels[y * shot.width + x];
            n += (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) > 200;
        }
    return n;
}
// The pause screen's texts in its panel: "Score" at the top, "Press START
// to resume" along the bottom.
void ExpectThePauseTexts(const test::Image& shot) {
    EXPECT_GT(LightPixels(shot, 240, 60, 400, 90), 60) << "no \"Score\"";
    EXPECT_GT(LightPixels(shot, 160, 400, 480, 430), 200) << "no \"Press START to resume\"";
}

// START opens the pause screen over the level: the shot against the
// golden, and the panel's texts in it.
void ExpectStartPauses(ProgramRun& run, const char* golden) {
    ASSERT_TRUE(run.Press(Buttons(input::kButtonStart), 30));
    ASSERT_NE(UIPauseScreen::GetSingletonPtr(), nullptr);
    EXPECT_EQ(UIPauseScreen::GetSingleton().GetState(), LumoScreen::STATE_VISIBLE);
    EXPECT_TRUE(test::MatchesGolden(golden, Shot()));
    ExpectThePauseTexts(Shot());
}

// demoA's cinematic over and a second more.
bool RestAfterTheCinematic(ProgramRun& run) {
    return run.Until([] { return test::RunningSampleCinematic() == nullptr; }, 600) && run.Rest(60);
}

bool LevelLoaded() {
    return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
           SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
}

// Holds a movie as it starts: the render message is heard here before the
// movie's own render (which is linked below the level's and the screens'),
// so the speed is asked for before its first render starts its clock.
class MovieHold : public CEventHandler {
public:
    MovieHold() { LinkMsg(iMsgDoRender, nullptr, EVENT_PRIORITY_DEFAULT); }
    ~MovieHold() override { UnLinkMsg(iMsgDoRender); }
    void HandleEvents(const CMsg&) override {
        auto* videos = TOVU::Framework::Modules::VideoManager::GetSingletonPtr();
        if (videos == nullptr || videos->GetPlayer() == nullptr || videos->GetDisplay() != nullptr) return;
        videos->SetSpeed(0.0f);
        held = true;
    }
    bool held = false;
};

Vidra::AV_PLAYER* MoviePlayer() {
    auto* videos = TOVU::Framework::Modules::VideoManager::GetSingletonPtr();
    return videos != nullptr ? videos->GetPlayer() : nullptr;
}

TEST(WindowShots, TheFrontEndsMenuMovieCinematicAndPauseScreen) {
    test::SampleRoot root("halden-shots");
    ProgramRun run(platform::kernel::ClockMode::Real, {"tovu_halden", "-window", "-mainloop", "FrontendMainLoop"});
    ASSERT_TRUE(run.Started());
    ASSERT_NE(ProgramWindow(), nullptr) << "no window under the virtual X server";

    // The menu, its selection moved down onto "Movie".
    ASSERT_TRUE(run.Rest(100));
    ASSERT_TRUE(run.Press(Buttons(input::kButtonDpadDown), 30));
    // Golden: logo, "Halden", "Play", "Movie" on the blue selection bar, "Credits", "ACCEPT selects".
    EXPECT_TRUE(test::MatchesGolden("window_menu", Shot()));

    // ACCEPT plays the movie. Its pictures follow its own timer, so the
    // movie is held as it starts, before its first render: its clock stands
    // still however long a frame takes, and it is moved on to a picture under
    // its first text.
    MovieHold hold;
    ASSERT_TRUE(run.Press(Analog(input::kAnalogA), 0));
    ASSERT_TRUE(run.Until([] { return MoviePlayer() != nullptr; }, 300));
    ASSERT_TRUE(hold.held);
    auto& videos = TOVU::Framework::Modules::VideoManager::GetSingleton();
    ASSERT_NE(videos.GetDisplay(), nullptr) << "not rendered yet";
    ASSERT_EQ(videos.GetSpeed(), 0.0f);
    Vidra::AV_PLAYER& player = *videos.GetPlayer();
    const uint32_t pictured = (sampledata::kSampleSubtitleFrames[1] + sampledata::kSampleSubtitleFrames[2]) / 2;
    ASSERT_LT(player.m_CurrentFrameNumber, pictured);
    const uint32_t elapsed = player.m_MSTimer->GetMs() - player.m_StartTime;
    player.m_StartOffset = (2 * pictured + 1) * 1000 / (2 * sampledata::kSampleMovieRate) - elapsed;
    ASSERT_TRUE(run.Until([&] { return player.m_CurrentFrameNumber >= pictured; }, 10));
    ASSERT_EQ(player.m_CurrentFrameNumber, pictured);
    ASSERT_NE(player.GetSubtitle(), nullptr);
    EXPECT_EQ(player.GetSubtitle()->GetStringId(), 1u);
    run.Frames(1);
    // Golden: the movie over the whole screen, upright (red at the top, its light square above the middle),
    // "A sample movie" white on the dark band along the bottom.
    EXPECT_TRUE(test::MatchesGolden("window_movie", Shot()));
    videos.SetSpeed(1.0f);

    // Back on the menu once the movie is over: up onto "Play", ACCEPT, the
    // level loads and its cinematic runs; shot with the camera at rest on
    // its last key, the fade long over and the bars in.
    ASSERT_TRUE(run.Until([] { return MoviePlayer() == nullptr; }, 600));
    ASSERT_TRUE(run.Rest(30));
    ASSERT_TRUE(run.Press(Buttons(input::kButtonDpadUp), 30));
    ASSERT_TRUE(run.Press(Analog(input::kAnalogA), 0));
    ASSERT_TRUE(run.Until(LevelLoaded, 3000));
    ASSERT_TRUE(run.Until(Sequa::isCameraSequenceActive, 600));
    Sequence* cinematic = test::RunningSampleCinematic();
    ASSERT_NE(cinematic, nullptr);
    const float rest = sampledata::kCinematicMoveSeconds + 0.05f;
    ASSERT_TRUE(run.Until([&] { return !cinematic->isActive() || cinematic->getTime() >= rest; }, 600));
    run.Frames(1);
    ASSERT_TRUE(cinematic->isActive());
    // Golden: four grey boxes under the level's blue sky, black bars above and below.
    EXPECT_TRUE(test::MatchesGolden("window_cinematic", Shot()));

    // After the cinematic, START opens the pause screen over the level.
    ASSERT_TRUE(RestAfterTheCinematic(run));
    // Golden: the boxes dimmed under a dark panel, "Score" at its top, "Press START to resume" below.
    ASSERT_NO_FATAL_FAILURE(ExpectStartPauses(run, "window_pause"));
    ASSERT_TRUE(run.Press(Buttons(input::kButtonStart), 30));
}

// demoA started from the command line, with no front end before it: its
// shared stream brings the pause screen's fonts as well as its movie, and
// START opens the same pause screen as over the front end.
TEST(WindowShots, DemoAFromTheCommandLinePausesWithItsTexts) {
    test::SampleRoot root("halden-shots");
    ProgramRun run(platform::kernel::ClockMode::Manual, {"tovu_halden", "-window", "-stream", "maps\\demoA", "demoA.str"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.UntilLoaded(LevelLoaded));
    ASSERT_TRUE(run.Until(Sequa::isCameraSequenceActive, 600));
    ASSERT_TRUE(RestAfterTheCinematic(run));
    // Golden: the front end's run's picture, the boxes dimmed under the panel with both its texts.
    ASSERT_NO_FATAL_FAILURE(ExpectStartPauses(run, "window_pause"));
}

// START in demoB opens the pause screen, in every build (the development
// builds' debug menu gives way to it), and START again closes it.
TEST(WindowShots, DemoBPausesOnStart) {
    test::SampleRoot root("halden-shots");
    ProgramRun run(platform::kernel::ClockMode::Manual, {"tovu_halden", "-window", "-stream", "maps\\demoB", "demoB.str"});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.UntilLoaded(LevelLoaded));
    ConsoleSRand(1);
    QpRandomSeed(1);
    ASSERT_TRUE(run.Rest(20));
    // Golden: the player from behind at the start, the arena dimmed under the dark panel with "Score"
    // at its top and "Press START to resume" along its bottom, the HUD's health bar and rounds under it.
    ASSERT_NO_FATAL_FAILURE(ExpectStartPauses(run, "window_demob_pause"));
    ASSERT_TRUE(run.Press(Buttons(input::kButtonStart), 30));
    EXPECT_NE(UIPauseScreen::GetSingleton().GetState(), LumoScreen::STATE_VISIBLE);
}

TEST(WindowShots, DemoBWithThePlayerAiming) {
    test::SampleRoot root("halden-shots");
    ProgramRun run(platform::kernel::ClockMode::Manual, {"tovu_halden", "-window", "-stream", "maps\\demoB", "demoB.str"});
    ASSERT_TRUE(run.Started());
    ASSERT_NE(ProgramWindow(), nullptr) << "no window under the virtual X server";
    ASSERT_TRUE(run.UntilLoaded(LevelLoaded));
    // The load draws random numbers as many times as it takes frames, which
    // differ from run to run and between builds; the NPC's patrol and the
    // aim's camera on it follow the numbers drawn after, so they start from
    // the same seeds every run.
    ConsoleSRand(1);
    QpRandomSeed(1);
    auto* player = dynamic_cast<Player*>(SimManager::GetSingleton().FindEntity(sampledata::kDemoBPlayer, nullptr));
    auto* npc = dynamic_cast<CombatNPC*>(SimManager::GetSingleton().FindEntity(sampledata::kDemoBNpc, nullptr));
    ASSERT_NE(player, nullptr);
    ASSERT_NE(npc, nullptr);
    // The level's first tick puts the pistol in the player's hand.
    ASSERT_TRUE(run.Rest(20));
    Gun* pistol = dynamic_cast<Gun*>(player->GetActiveItem());
    ASSERT_NE(pistol, nullptr);
    const uint32_t clip = pistol->GetClipAmmo();

    // The left trigger held: the player aims at the NPC ahead and fires once.
    const input::PadState aim = Analog(input::kAnalogLeftTrigger);
    input::PadState fire = aim;
    fire.analog[input::kAnalogRightTrigger] = 255;
    std::vector<input::PadState> states(30, aim);
    states.resize(30 + kHeldPolls, fire);
    states.resize(60, aim);
    ASSERT_TRUE(run.Play(states));
    EXPECT_EQ(player->GetTarget(), static_cast<Entity*>(npc));
    EXPECT_EQ(pistol->GetClipAmmo(), clip - 1);
    // Golden: the player from behind, its right arm raised ahead at the shoulder (screen right), the
    // blue aim square on the NPC on its ring by the far wall, the crates beyond the steps, the health
    // bar alone (no armour) and the rounds "11 - 2".
    EXPECT_TRUE(test::MatchesGolden("window_demob_aiming", Shot()));
}

}  // namespace
