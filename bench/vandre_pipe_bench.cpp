// The pipeline framework's costs on the same work in one run:
// - executing a one-node pipeline whose body does a trivial step, beside a
//   direct call of the same body through a function pointer in a plain loop;
//   the engine's memory functions count allocations, which must stay at 0
//   while executing (reported as "allocations");
// - the pipeline heap beside the C library's malloc and free on the same
//   requests: per object 1 to 8 blocks of 32 to 4096 bytes, then a reset (or
//   a free of every block) before the next object; reported per object.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/countedenginememory.h"
#include "bench/startedengine.h"
#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

// The trivial step both sides run.
__attribute__((noinline)) bool Step(QxPipelineNode*, const QxNodeParams* params) {
    ++*static_cast<uint64_t*>(params->data);
    return true;
}

void BM_PipelineExecute(benchmark::State& state) {
    bench::StartedEngine engine(bench::CountedEngineMemory());
    if (!engine.started) return state.SkipWithError("engine did not start");
    QxNodeDefinition definition{};
    definition.name = "Step.csl";
    definition.body = Step;
    QxPipeline* pipeline = QxPipelineLock(QxPipelineCreate());
    QxLockedPipeAddFragment(pipeline, nullptr, &definition, nullptr);
    if (QxLockedPipeUnlock(pipeline) == nullptr) return state.SkipWithError("unlock failed");

    uint64_t counter = 0;
    const uint64_t allocationsBefore = bench::EngineAllocations();
    for (auto _ : state) {
        QxPipeline* result = QxPipelineExecute(pipeline, &counter, true);
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocations"] = static_cast<double>(bench::EngineAllocations() - allocationsBefore);
    benchmark::DoNotOptimize(counter);
    _qxPipelineDestroy(pipeline);
}
BENCHMARK(BM_PipelineExecute);

void BM_DirectCall(benchmark::State& state) {
    bool (*volatile body)(QxPipelineNode*, const QxNodeParams*) = Step;
    uint64_t counter = 0;
    QxNodeParams params = {&counter, nullptr};
    QxPipelineNode node{};
    for (auto _ : state) {
        bool ok = body(&node, &params);
        benchmark::DoNotOptimize(ok);
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_DirectCall);

// ---------------------------------------------------------------- heap

struct Object {
    uint32_t first;  // into the request list
    uint32_t count;  // 1 to 8
};

struct Requests {
    std::vector<uint32_t> sizes;
    std::vector<Object> objects;
};

const Requests& SameRequests() {
    static const Requests requests = [] {
        Requests made;
        std::mt19937 random(12345);
        std::uniform_int_distribution<uint32_t> count(1, 8);
        std::uniform_int_distribution<uint32_t> size(32, 4096);
        for (int i = 0; i < 1024; ++i) {
            Object object = {static_cast<uint32_t>(made.sizes.size()), count(random)};
            for (uint32_t b = 0; b < object.count; ++b) made.sizes.push_back(size(random));
            made.objects.push_back(object);
        }
        return made;
    }();
    return requests;
}

enum class Release { reset, freeAll };

void HeapObjects(benchmark::State& state, Release release) {
    bench::StartedEngine engine(bench::CountedEngineMemory());
    if (!engine.started) return state.SkipWithError("engine did not start");
    const Requests& requests = SameRequests();
    QxHeap* heap = QxHeapCreate(4096);
    void* blocks[8];
    size_t next = 0;
    for (auto _ : state) {
        const Object& object = requests.objects[next++ % requests.objects.size()];
        for (uint32_t b = 0; b < object.count; ++b) {
            blocks[b] = QxHeapAlloc(heap, requests.sizes[object.first + b]);
            benchmark::DoNotOptimize(blocks[b]);
        }
        if (release == Release::reset) {
            _qxHeapReset(heap);
        } else {
            for (uint32_t b = 0; b < object.count; ++b) QxHeapFree(heap, blocks[b]);
        }
    }
    QxHeapDestroy(heap);
}

void BM_QxHeapReset(benchmark::State& state) { HeapObjects(state, Release::reset); }
void BM_QxHeapFreeAll(benchmark::State& state) { HeapObjects(state, Release::freeAll); }
BENCHMARK(BM_QxHeapReset);
BENCHMARK(BM_QxHeapFreeAll);

void BM_Malloc(benchmark::State& state) {
    const Requests& requests = SameRequests();
    void* blocks[8];
    size_t next = 0;
    for (auto _ : state) {
        const Object& object = requests.objects[next++ % requests.objects.size()];
        for (uint32_t b = 0; b < object.count; ++b) {
            blocks[b] = std::malloc(requests.sizes[object.first + b]);
            benchmark::DoNotOptimize(blocks[b]);
        }
        for (uint32_t b = 0; b < object.count; ++b) std::free(blocks[b]);
    }
}
BENCHMARK(BM_Malloc);

}  // namespace
