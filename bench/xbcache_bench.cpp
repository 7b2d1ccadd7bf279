// The driver's state cache on a frame-like stream of requests: per draw a
// batch of render-state and stage-state sets (many of them repeats or values
// the device already holds) and one flush. Reported per set (the cost of a
// flag test and at most one append) and per flush with its device calls,
// beside the same stream sent straight to the device.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "bench/startedengine.h"

namespace {

namespace gfx = platform::gfx;

struct Set {
    bool stage;
    uint32_t stageNumber, number, value;
};

// 24 sets a draw over a few common states with few distinct values.
constexpr uint32_t kSetsPerDraw = 24;
const std::vector<Set>& Stream() {
    static const std::vector<Set> stream = [] {
        std::mt19937 random(20261218);
        const uint32_t states[] = {57, 59, 60, 61, 62, 63, 64, 92, 138, 143, 147, 148};
        const uint32_t types[] = {0, 1, 3, 4, 5, 12, 13, 14, 16, 17, 18, 29};
        std::vector<Set> sets;
        for (uint32_t i = 0; i < kSetsPerDraw * 256; ++i) {
            const bool stage = random() % 2 == 0;
            sets.push_back({stage, static_cast<uint32_t>(random() % 2),
                            stage ? types[random() % 12] : states[random() % 12],
                            static_cast<uint32_t>(random() % 3)});
        }
        return sets;
    }();
    return stream;
}

// Runs the stream a draw at a time through the cache (with a flush per
// draw) or straight to the device.
template <bool kCached>
void BM_Stream(benchmark::State& state) {
    bench::StartedEngine engine;
    if (!engine.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const std::vector<Set>& sets = Stream();
    size_t at = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kSetsPerDraw; ++i, ++at) {
            const Set& set = sets[at % sets.size()];
            if (kCached && set.stage)
                QvXboxSetCachedTextureStageState(set.stageNumber, set.number, set.value);
            else if (kCached)
                QvXboxSetCachedRenderState(set.number, set.value);
            else if (set.stage)
                gfx::D3DDevice_SetTextureStageState(set.stageNumber, set.number, set.value);
            else
                gfx::D3DDevice_SetRenderState(set.number, set.value);
        }
        if (kCached) _qvXbFlushCacheBuffer();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSetsPerDraw);
}
BENCHMARK(BM_Stream<true>)->Name("BM_CacheSetsAndFlush");
BENCHMARK(BM_Stream<false>)->Name("BM_DeviceDirect");

void BM_CacheSetOnly(benchmark::State& state) {
    bench::StartedEngine engine;
    if (!engine.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    uint32_t value = 0;
    for (auto _ : state) {
        QvXboxSetCachedRenderState(147, value++ & 1);
        benchmark::ClobberMemory();
    }
    _qvXbFlushCacheBuffer();
}
BENCHMARK(BM_CacheSetOnly);

}  // namespace

BENCHMARK_MAIN();
