// Showing a 640 x 480 frame in the desktop window at scale 1 and 2, beside
// the headless device's own read-back of the same frame (the decode of its
// front buffer that every swap does); and the share of a core the host
// sound output adds to the sound device's rendering thread.
//
// The window needs a display: without one the program runs itself again
// under a virtual X server (xvfb-run), and SDL's silent audio driver plays
// the sound, so the figures are those of the host's own copies and not of
// any speaker.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/d3dtypes.h"
#include "platform/gfx/formats.h"
#include "platform/gfx/windowsink.h"
#include "platform/sound/softwaredevice.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

// Frames that differ from one to the next, as a game's do.
std::vector<std::vector<uint32_t>> Frames() {
    std::vector<std::vector<uint32_t>> frames(4, std::vector<uint32_t>(size_t{kWidth} * kHeight));
    for (size_t f = 0; f < frames.size(); ++f)
        for (size_t i = 0; i < frames[f].size(); ++i) frames[f][i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u + f);
    return frames;
}

void BM_WindowPresent(benchmark::State& state) {
    platform::gfx::WindowOptions options;
    options.title = "bench";
    options.scale = static_cast<uint32_t>(state.range(0));
    std::string why;
    auto window = platform::gfx::WindowSink::Open(options, &why);
    if (window == nullptr) {
        state.SkipWithError(("no window: " + why).c_str());
        return;
    }
    const auto frames = Frames();
    size_t f = 0;
    for (auto _ : state) {
        window->Present(frames[f].data(), kWidth, kHeight);
        f = (f + 1) % frames.size();
    }
    state.counters["presented"] = window->Presented();
}
BENCHMARK(BM_WindowPresent)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_HeadlessReadBack(benchmark::State& state) {
    const auto frames = Frames();
    std::vector<uint32_t> out(size_t{kWidth} * kHeight);
    size_t f = 0;
    for (auto _ : state) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(frames[f].data());
        benchmark::DoNotOptimize(platform::gfx::DecodeLevel(platform::gfx::D3DFMT_LIN_X8R8G8B8, bytes,
                                                            frames[f].size() * 4, kWidth, kHeight, kWidth * 4,
                                                            nullptr, 0, out.data()));
        benchmark::ClobberMemory();
        f = (f + 1) % frames.size();
    }
}
BENCHMARK(BM_HeadlessReadBack)->Unit(benchmark::kMicrosecond);

double ProcessSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The process's CPU time over a second of the thread-mode device, idle
// voices and all: the mix is rendered either way.
double DeviceSecond(bool host) {
    platform::sound::SoftwareDeviceConfig config;
    config.hostOutput = host;
    platform::sound::SoftwareDevice device(config);
    if (device.Open() != platform::sound::Result::kOk) return -1.0;
    const double start = ProcessSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = ProcessSeconds() - start;
    device.Release();
    return used;
}

void BM_HostSoundShare(benchmark::State& state) {
    double with = 0, without = 0;
    for (auto _ : state) {
        without += DeviceSecond(false);
        with += DeviceSecond(true);
    }
    const double n = static_cast<double>(state.iterations());
    // Percent of one core, over each second of sound.
    state.counters["core_percent"] = std::max(0.0, (with - without) / n * 100.0);
    state.counters["device_core_percent"] = without / n * 100.0;
}
BENCHMARK(BM_HostSoundShare)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A display of our own when there is none.
    const char* display = std::getenv("DISPLAY");
    if ((display == nullptr || *display == '\0') && std::getenv("HALDEN_BENCH_XVFB") == nullptr) {
        setenv("HALDEN_BENCH_XVFB", "1", 1);
        std::vector<char*> words = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                    const_cast<char*>("-s"), const_cast<char*>("-screen 0 1600x1200x24")};
        for (int i = 0; i < argc; ++i) words.push_back(argv[i]);
        words.push_back(nullptr);
        execvp("xvfb-run", words.data());
        // No virtual X server: the window cases say so and the rest run.
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
