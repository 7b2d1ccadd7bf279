// Whole frames as the program runs them on a copy of the sample data: the
// front end's frame (start-up and its load done first), and demoB's frame
// once the level has loaded, with its pad script played from then on (the
// player stands, walks ahead, turns, aims at the NPC and fires three
// shots). Beside them a loop that only paces frames to 60 Hz on the kernel
// clock, as the program does.
//
// All keep their pacing, so their real time per frame is a paced frame's
// (the program's follows the device's 59.94 Hz field, 16.7 ms; the pacing
// alone sleeps whole milliseconds, about 16 ms); their CPU time is the
// whole process's, summed over its threads, to which the pacing sleeps add
// nothing. Each also reports the global heap's requests per timed frame
// (every new and engine allocation of the program goes there).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/sampleprogram.h"
#include "framework/core/memory/globalheapallocator.h"
#include "framework/toolkits/world/level.h"
#include "main/program.h"
#include "platform/kernel/clock.h"
#include "system/levels.h"

namespace {

// The program starts once per process: a fixed count of frames keeps the
// benchmark library from calling a case's function twice.
constexpr int kLevelFrames = 300;
constexpr int kPacedFrames = 120;
// Enough for the front end to hand over and its screens to settle.
constexpr int kFrontEndSettleFrames = 160;
// Bounds the frames demoB may take to load before the case gives up.
constexpr int kDemoBLoadFrames = 3000;
// The script's first polls, before the timed frames: the level's first
// ticks (the pistol put in hand) are not a steady frame.
constexpr int kDemoBSettleFrames = 10;

void BM_PacingOnly(benchmark::State& state) {
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    for (auto _ : state) ProgramPaceFrame(platform::kernel::ClockNow());
    state.counters["allocs/frame"] =
        static_cast<double>(GlobalHeapAllocator::RequestCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PacingOnly)->Iterations(kPacedFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_SampleLevelFrame(benchmark::State& state) {
    bench::SampleProgram program({"-mainloop", "FrontendMainLoop"});
    if (!program.Started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    program.Measure(state, kFrontEndSettleFrames);
}
BENCHMARK(BM_SampleLevelFrame)->Iterations(kLevelFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

bool LevelLoaded() {
    return SinglePlayerLevel::GetSingletonPtr() != nullptr &&
           SinglePlayerLevel::GetSingleton().GetState() == Level::LOADED;
}

void BM_DemoBFrame(benchmark::State& state) {
    bench::SampleProgram program({"-stream", "maps\\demoB", "demoB.str"});
    if (!program.Started() || !program.FramesUntil(LevelLoaded, kDemoBLoadFrames)) {
        state.SkipWithError("demoB did not load");
        return;
    }
    std::string why;
    if (!program.PlayPadScript("pads/demoB.pad", &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    program.Measure(state, kDemoBSettleFrames);
}
BENCHMARK(BM_DemoBFrame)->Iterations(kLevelFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
