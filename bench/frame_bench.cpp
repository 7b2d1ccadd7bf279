// The sample level's frame as the program runs it: the front end on a copy
// of the sample data, start-up and the level's load done first, then steady
// frames. Beside it a loop that only paces frames to 60 Hz on the kernel
// clock, as the program does.
//
// Both keep their pacing, so their real time per frame is a paced frame's
// (the program's follows the device's 59.94 Hz field, 16.7 ms; the pacing
// alone sleeps whole milliseconds, about 16 ms); their CPU time is the
// whole process's, to which the pacing sleeps add nothing. Each also
// reports the global heap's requests per steady frame (every new and
// engine allocation of the program goes there).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "framework/core/memory/globalheapallocator.h"
#include "main/program.h"
#include "platform/kernel/clock.h"
#include "system/launchsettings.h"

namespace {

// The program starts once per process: a fixed count of frames keeps the
// benchmark library from calling the level's function twice.
constexpr int kLevelFrames = 300;
constexpr int kPacedFrames = 120;
// Enough for the front end to hand over and the level to load.
constexpr int kLoadFrames = 60;
constexpr int kCountedFrames = 100;

void BM_PacingOnly(benchmark::State& state) {
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    for (auto _ : state) ProgramPaceFrame(platform::kernel::ClockNow());
    state.counters["allocs/frame"] =
        static_cast<double>(GlobalHeapAllocator::RequestCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PacingOnly)->Iterations(kPacedFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_SampleLevelFrame(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The program's own copy: it may write into its data root.
    const fs::path root = fs::temp_directory_path() / ("halden-frame-bench-" + std::to_string(std::random_device{}()));
    fs::remove_all(root);
    fs::copy(HALDEN_SAMPLE_DATA, root, fs::copy_options::recursive);
    const fs::path previous = fs::current_path();
    fs::current_path(root);

    static LaunchSettings settings;
    const char* const words[] = {"tovu_halden", "-mainloop", "FrontendMainLoop"};
    ParseLaunchSettings(3, words, &settings);
    if (!ProgramStart(settings)) {
        state.SkipWithError("the program did not start");
        return;
    }
    bool running = true;
    for (int f = 0; f < kLoadFrames && running; ++f) running = ProgramFrame();
    const uint64_t before = GlobalHeapAllocator::RequestCount();
    for (int f = 0; f < kCountedFrames && running; ++f) running = ProgramFrame();
    const uint64_t requests = GlobalHeapAllocator::RequestCount() - before;
    for (auto _ : state)
        if (running) running = ProgramFrame();
    if (!running) state.SkipWithError("a main loop asked to quit");
    state.counters["allocs/frame"] = static_cast<double>(requests) / kCountedFrames;
    ProgramStop();

    fs::current_path(previous);
    fs::remove_all(root);
}
BENCHMARK(BM_SampleLevelFrame)->Iterations(kLevelFrames)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
