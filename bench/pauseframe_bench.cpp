// The pause screen's frame beside the front end's menu frame, as the
// program runs them on a copy of the sample data: the front end started
// and its menu shown, then (for the pause screen) "Play" chosen on the
// first pad, the level loaded, its opening cinematic over and START pressed,
// then steady frames.
//
// The frames keep the program's pacing, so their real time is a paced
// frame's; their CPU time is the whole process's, to which the pacing's
// sleeps add nothing. Each reports the global heap's requests per
// steady frame (every new and engine allocation of the program goes
// there); a steady frame makes none.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "framework/core/memory/globalheapallocator.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/videomanager/screenfademanager.h"
#include "framework/toolkits/world/level.h"
#include "lumo_layer/lumoscreen.h"
#include "main/program.h"
#include "modules/ui/uiscreenmanager.h"
#include "platform/input/pads.h"
#include "system/launchsettings.h"
#include "system/levels.h"

namespace {

namespace fs = std::filesystem;
namespace pads = platform::input;

// The program starts once per call: a fixed count of frames keeps the
// benchmark library from calling a case's function more than once a run.
constexpr int kSteadyFrames = 200;
constexpr int kCountedFrames = 60;
// Bounds on the frames a step may take before the case gives up.
constexpr int kMenuFrames = 600;
constexpr int kLevelFrames = 3000;
constexpr int kPauseFrames = 300;

// The program on its own copy of the sample data (it may write into its
// data root), from the front end; stopped and the copy removed at the end.
class SampleProgram {
public:
    SampleProgram() {
        root_ = fs::temp_directory_path() / ("halden-pause-bench-" + std::to_string(std::random_device{}()));
        fs::remove_all(root_);
        fs::copy(HALDEN_SAMPLE_DATA, root_, fs::copy_options::recursive);
        previous_ = fs::current_path();
        fs::current_path(root_);
        static LaunchSettings settings;
        const char* const words[] = {"tovu_halden", "-mainloop", "FrontendMainLoop"};
        ParseLaunchSettings(3, words, &settings);
        pads::InsertPad(0);
        started_ = ProgramStart(settings);
    }
    ~SampleProgram() {
        if (started_) ProgramStop();
        pads::RemovePad(0);
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    bool Started() const { return started_; }
    bool Running() const { return running_; }

    bool Frame() { return running_ = running_ && ProgramFrame(); }
    // Frames until `done` holds, at most `frames`; whether it holds.
    bool FramesUntil(const std::function<bool()>& done, int frames) {
        for (int f = 0; f < frames && Frame() && !done(); ++f) {
        }
        return done();
    }
    // Held for one frame, then released for one.
    bool Press(uint16_t buttons, uint32_t analog = pads::kAnalogCount) {
        pads::PadState down;
        down.buttons = buttons;
        if (analog < pads::kAnalogCount) down.analog[analog] = 255;
        pads::SetPadState(0, down);
        Frame();
        pads::SetPadState(0, {});
        return Frame();
    }

private:
    fs::path root_, previous_;
    bool started_ = false;
    bool running_ = true;
};

bool ScreensSettled() {
    const Array<LumoScreen*>& all = LumoScreen::GetAllScreens();
    for (uint32_t i = 0; i < all.Size(); ++i)
        if (!all[i]->GetSequence().IsClear()) return false;
    return true;
}

bool MenuShown() {
    const UIScreenManager* screens = UIScreenManager::GetSingletonPtr();
    if (screens == nullptr || screens->GetMode() != UIScreenManager::MODE_FRONT_END) return false;
    for (const LumoScreen* child : screens->GetChildren())
        if (std::string(child->GetMovieName()) == "start") return ScreensSettled();
    return false;
}

bool LevelListening() {
    const UIScreenManager* screens = UIScreenManager::GetSingletonPtr();
    return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
           SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED && screens != nullptr &&
           screens->GetListener().IsEnabled() && ScreensSettled();
}

// The level's opening cinematic over: its fade and bars gone, as when a
// player pauses. (A pause stops the game's time, so a fade caught part-way
// would stay over the picture.)
bool CinematicOver() {
    ScreenFadeManager* fades = ScreenFadeManager::GetSingletonPtr();
    return fades == nullptr || (!fades->GetFade().IsActive() && !fades->GetLetterbox().IsActive());
}

bool PauseShown() { return LumoScreen::GetPausedCount() > 0 && ScreensSettled(); }

void Measure(benchmark::State& state, SampleProgram& program) {
    for (int f = 0; f < kCountedFrames / 2; ++f) program.Frame();  // settle
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    for (int f = 0; f < kCountedFrames; ++f) program.Frame();
    const uint64_t requests = GlobalHeapAllocator::RequestCount() - before;
    for (auto _ : state) program.Frame();
    if (!program.Running()) state.SkipWithError("a main loop asked to quit");
    state.counters["allocs/frame"] = static_cast<double>(requests) / kCountedFrames;
}

void BM_FrontEndMenuFrame(benchmark::State& state) {
    SampleProgram program;
    if (!program.Started() || !program.FramesUntil(MenuShown, kMenuFrames)) {
        state.SkipWithError("the front end's menu did not show");
        return;
    }
    Measure(state, program);
}
BENCHMARK(BM_FrontEndMenuFrame)->Iterations(kSteadyFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The pause screen alone, and with the debug menu shown over it as well
// (its full-screen shade and text).
void PauseFrame(benchmark::State& state, bool debugMenu) {
    SampleProgram program;
    if (!program.Started() || !program.FramesUntil(MenuShown, kMenuFrames)) {
        state.SkipWithError("the front end's menu did not show");
        return;
    }
    program.Press(0, pads::kAnalogA);  // "Play", the menu's first entry
    if (!program.FramesUntil(LevelListening, kLevelFrames)) {
        state.SkipWithError("the level did not load");
        return;
    }
    if (!program.FramesUntil(CinematicOver, kLevelFrames)) {
        state.SkipWithError("the level's cinematic did not end");
        return;
    }
    program.Press(pads::kButtonStart);
    if (!program.FramesUntil(PauseShown, kPauseFrames)) {
        state.SkipWithError("START did not open the pause screen");
        return;
    }
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    if (debugMenu && menus != nullptr) menus->Open();
    Measure(state, program);
    if (!PauseShown()) state.SkipWithError("the pause screen closed while measured");
    if (menus != nullptr && menus->IsActive() != debugMenu) state.SkipWithError("the debug menu's state changed");
}
void BM_PauseScreenFrame(benchmark::State& state) { PauseFrame(state, false); }
void BM_PauseScreenWithDebugMenuFrame(benchmark::State& state) { PauseFrame(state, true); }
BENCHMARK(BM_PauseScreenFrame)->Iterations(kSteadyFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PauseScreenWithDebugMenuFrame)->Iterations(kSteadyFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
