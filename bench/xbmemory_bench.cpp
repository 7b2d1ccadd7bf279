// The driver's physical allocator beside the C library's aligned_alloc and
// free on one texture and vertex-buffer trace (sizes 32 bytes to 512 KiB,
// log-uniform; alignments 1, 64 and 128; up to 512 live blocks, freed in
// random order), reported per allocate-and-free pair; and dynamic-lock churn:
// many small vertex batches a frame, each busy until the frame ends.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "bench/startedengine.h"
#include "vandre/src/qvengine.h"

namespace {

namespace gfx = platform::gfx;

using Engine = bench::StartedEngine;

struct Op {
    bool alloc;
    uint32_t size;       // alloc
    uint32_t alignment;  // alloc
    uint32_t slot;       // free: which live block, by index at that moment
};

constexpr uint32_t kLiveCap = 512;
constexpr uint32_t kPairs = 20000;

const std::vector<Op>& Trace() {
    static const std::vector<Op> trace = [] {
        std::mt19937 random(20201218);
        std::uniform_real_distribution<double> logSize(std::log(32.0), std::log(512.0 * 1024));
        const uint32_t alignments[] = {1, 64, 128};
        std::vector<Op> ops;
        uint32_t live = 0, allocs = 0;
        while (allocs < kPairs || live > 0) {
            const bool alloc = allocs < kPairs && (live == 0 || (live < kLiveCap && random() % 2));
            if (alloc) {
                ops.push_back({true, static_cast<uint32_t>(std::exp(logSize(random))),
                               alignments[random() % 3], 0});
                ++live;
                ++allocs;
            } else {
                ops.push_back({false, 0, 0, static_cast<uint32_t>(random() % live)});
                --live;
            }
        }
        return ops;
    }();
    return trace;
}

template <typename Handle, typename AllocFn, typename FreeFn>
void RunTrace(benchmark::State& state, AllocFn alloc, FreeFn free) {
    const std::vector<Op>& trace = Trace();
    std::vector<Handle> live;
    live.reserve(kLiveCap);
    for (auto _ : state) {
        for (const Op& op : trace) {
            if (op.alloc) {
                const Handle handle = alloc(op.size, op.alignment);
                if (!handle) {
                    state.SkipWithError("allocation failed");
                    return;
                }
                live.push_back(handle);
            } else {
                free(live[op.slot]);
                live[op.slot] = live.back();
                live.pop_back();
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_PhysicalAlloc(benchmark::State& state) {
    Engine engine;
    if (!engine.started) return state.SkipWithError("engine did not start");
    RunTrace<uint32_t>(
        state, [](uint32_t size, uint32_t alignment) { return _qvXbMemoryPhysicalAlloc(size, alignment); },
        [](uint32_t address) { _qvXbMemoryPhysicalFree(address); });
}
BENCHMARK(BM_PhysicalAlloc);

void BM_GlibcAlignedAlloc(benchmark::State& state) {
    RunTrace<void*>(
        state,
        [](uint32_t size, uint32_t alignment) {
            // aligned_alloc wants a size that is a multiple of the alignment.
            const size_t rounded = (size + alignment - 1) / alignment * alignment;
            return std::aligned_alloc(alignment < sizeof(void*) ? sizeof(void*) : alignment,
                                      rounded);
        },
        [](void* block) { std::free(block); });
}
BENCHMARK(BM_GlibcAlignedAlloc);

// A frame: `batches` dynamic locks of 4 to 64 vertices of 28 bytes, each
// drawn (busy) until the frame's end retires every fence.
void BM_DynamicLockChurn(benchmark::State& state) {
    Engine engine;
    gfx::SoftDevice* device = gfx::InstalledSoftDevice();
    if (!engine.started || device == nullptr) return state.SkipWithError("no engine or device");
    device->SetFenceMode(gfx::SoftDevice::FenceMode::kDeferred);
    const int64_t batches = state.range(0);
    std::mt19937 random(7);
    std::vector<uint32_t> sizes(static_cast<size_t>(batches));
    for (uint32_t& size : sizes) size = 28 * (4 + random() % 61);
    for (auto _ : state) {
        for (const uint32_t size : sizes) {
            uint8_t* data = QvXboxLockDynamicVertexBuffer(size);
            if (data == nullptr) return state.SkipWithError("lock failed");
            data[0] = 1;
            QvXboxGetCurrentVertexBuffer()->Lock = gfx::D3DDevice_InsertFence();
        }
        device->RetireFences();
    }
    device->SetFenceMode(gfx::SoftDevice::FenceMode::kImmediate);
    state.SetItemsProcessed(state.iterations() * batches);
}
BENCHMARK(BM_DynamicLockChurn)->Arg(64)->Arg(512);

}  // namespace
