// The driver's state cache on a frame-like stream of requests: per draw a
// batch of render-state and stage-state sets (many of them repeats or values
// the device already holds) and one flush. Reported per set (the cost of a
// flag test and at most one append) and per flush with its device calls,
// beside the same stream sent straight to the device.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/qvengine.h"

namespace {

namespace gfx = platform::gfx;

void* Malloc(uint32_t size, uint32_t) { return std::malloc(size); }
void Free(void* block) { std::free(block); }
void* Resize(void* block, uint32_t size, uint32_t) { return std::realloc(block, size); }
void* Calloc(uint32_t count, uint32_t size, uint32_t) { return std::calloc(count, size); }
const QvMemoryFuncTable memoryTable = {Malloc, Free, Resize, Calloc};

// A started engine: its device start initialises the cache.
class Engine {
public:
    Engine() {
        const QvEngineOpenArgs args = {0};
        started = QvEngineInit(&memoryTable, 0, 0) && QvEngineOpen(&args) && QvEngineStart();
    }
    ~Engine() {
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
    }
    bool started = false;
};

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

void BM_CacheSetsAndFlush(benchmark::State& state) {
    Engine engine;
    if (!engine.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const std::vector<Set>& sets = Stream();
    size_t at = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kSetsPerDraw; ++i, ++at) {
            const Set& set = sets[at % sets.size()];
            if (set.stage)
                QvXboxSetCachedTextureStageState(set.stageNumber, set.number, set.value);
            else
                QvXboxSetCachedRenderState(set.number, set.value);
        }
        _qvXbFlushCacheBuffer();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSetsPerDraw);
}
BENCHMARK(BM_CacheSetsAndFlush);

void BM_DeviceDirect(benchmark::State& state) {
    Engine engine;
    if (!engine.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const std::vector<Set>& sets = Stream();
    size_t at = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kSetsPerDraw; ++i, ++at) {
            const Set& set = sets[at % sets.size()];
            if (set.stage)
                gfx::D3DDevice_SetTextureStageState(set.stageNumber, set.number, set.value);
            else
                gfx::D3DDevice_SetRenderState(set.number, set.value);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSetsPerDraw);
}
BENCHMARK(BM_DeviceDirect);

void BM_CacheSetOnly(benchmark::State& state) {
    Engine engine;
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
