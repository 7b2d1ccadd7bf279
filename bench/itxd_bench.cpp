// Loading a 1 MiB image texture dictionary (64 textures with their mips:
// 32 DXT1 of 128 x 128 and 32 swizzled A8R8G8B8 of 64 x 64) through the
// checked view into native objects, beside a plain copy of the same payload
// into a block of the device's physical memory.
// Aim: the load within 2x of the copy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/startedengine.h"
#include "framework/toolkits/qvgfxresource/itxd.h"
#include "platform/gfx/d3d.h"
#include "tools/streamwriter/itxdwriter.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/qvstream.h"

namespace {

std::vector<uint8_t> Payload() {
    std::vector<itxd::TextureSpec> specs;
    for (int i = 0; i < 64; ++i) {
        itxd::TextureSpec spec;
        spec.name = "texture" + std::to_string(i);
        const bool dxt = i % 2 == 0;
        spec.width = spec.height = dxt ? 128 : 64;
        spec.levels = dxt ? 8 : 7;
        spec.rasterFormat = 0x85;  // 8888 with mips
        spec.deviceFormat = dxt ? 0x0C : 0x06;
        spec.compressed = dxt ? 0x0C : 0;
        spec.pixels.assign(itxd::LevelBytes(spec.deviceFormat, spec.width, spec.height, spec.levels),
                           static_cast<uint8_t>(i));
        specs.push_back(spec);
    }
    return itxd::WritePayload(specs);
}

void BM_ItxdLoad(benchmark::State& state) {
    bench::StartedEngine engine;
    std::vector<uint8_t> payload = Payload();
    const uint32_t length = static_cast<uint32_t>(payload.size());
    for (auto _ : state) {
        QvMemoryBlock block = {payload.data(), length};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        QvTexDictionary* dictionary = ItxdLoad(stream, length, "bench");
        benchmark::DoNotOptimize(dictionary);
        state.PauseTiming();
        QvStreamClose(stream, nullptr);
        if (dictionary == nullptr || !ItxdUnload(dictionary)) state.SkipWithError("the image was refused");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_ItxdLoad)->Unit(benchmark::kMicrosecond);

void BM_ArenaCopy(benchmark::State& state) {
    bench::StartedEngine engine;
    std::vector<uint8_t> payload = Payload();
    const uint32_t length = static_cast<uint32_t>(payload.size());
    for (auto _ : state) {
        const uint32_t offset = _qvXbMemoryPhysicalAlloc(length, 128);
        uint8_t* block = platform::gfx::PhysicalView(offset, length);
        if (block == nullptr) state.SkipWithError("no block");
        else std::memcpy(block, payload.data(), length);
        benchmark::ClobberMemory();
        state.PauseTiming();
        _qvXbMemoryPhysicalFree(offset);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_ArenaCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
