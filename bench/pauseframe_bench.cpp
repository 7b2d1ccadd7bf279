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
#include <string>

#include "bench/sampleprogram.h"
#include "framework/modules/debugmenu/debugmenumanager.h"
#include "framework/modules/videomanager/screenfademanager.h"
#include "framework/toolkits/world/level.h"
#include "lumo_layer/lumoscreen.h"
#include "modules/ui/uiscreenmanager.h"
#include "platform/input/pads.h"
#include "system/levels.h"

namespace {

namespace pads = platform::input;

// The program starts once per call: a fixed count of frames keeps the
// benchmark library from calling a case's function more than once a run.
constexpr int kSteadyFrames = 200;
constexpr int kSettleFrames = 30;
// Bounds on the frames a step may take before the case gives up.
constexpr int kMenuFrames = 600;
constexpr int kLevelFrames = 3000;
constexpr int kPauseFrames = 300;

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

void BM_FrontEndMenuFrame(benchmark::State& state) {
    bench::SampleProgram program({"-mainloop", "FrontendMainLoop"});
    if (!program.Started() || !program.FramesUntil(MenuShown, kMenuFrames)) {
        state.SkipWithError("the front end's menu did not show");
        return;
    }
    program.Measure(state, kSettleFrames);
}
BENCHMARK(BM_FrontEndMenuFrame)->Iterations(kSteadyFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The pause screen alone, and with the debug menu shown over it as well
// (its full-screen shade and text).
void PauseFrame(benchmark::State& state, bool debugMenu) {
    bench::SampleProgram program({"-mainloop", "FrontendMainLoop"});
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
    program.Measure(state, kSettleFrames);
    if (!PauseShown()) state.SkipWithError("the pause screen closed while measured");
    if (menus != nullptr && menus->IsActive() != debugMenu) state.SkipWithError("the debug menu's state changed");
}
void BM_PauseScreenFrame(benchmark::State& state) { PauseFrame(state, false); }
void BM_PauseScreenWithDebugMenuFrame(benchmark::State& state) { PauseFrame(state, true); }
BENCHMARK(BM_PauseScreenFrame)->Iterations(kSteadyFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PauseScreenWithDebugMenuFrame)->Iterations(kSteadyFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
