// The UI player's pool allocator against glibc malloc and the general
// allocator on one trace: 1024 buffers of 4 to 256 bytes allocated, then
// freed last-in-first-out or in a shuffled order. Every heap runs exactly
// the same pre-generated sizes and order.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include "lumo/dogmaallocator.h"
#include "lumo/lumoplayer.h"
#include "tzmalloc/zugeneralallocator.h"

namespace {

// RunTrace drives each heap wrapper through the same Alloc and Free interface: it fills a table of
// pointers, then frees them by index in the order it is given. The wrappers differ only in the
// allocator they forward to, and the trace is built once and shared.
constexpr size_t kBuffers = 1024;

// Both orders are permutations of the indexes 0 to 1023 into sizes, so each buffer is freed
// exactly once per iteration.
struct Trace {
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> lifo;
    std::vector<uint32_t> shuffled;
};

const Trace& GetTrace() {
    static const Trace trace = [] {
        Trace t;
        std::mt19937 random(24);
        // The remainder is 0 to 252, so sizes run from 4 to 256; the fixed seed repeats them in
        // each run.
        for (size_t i = 0; i < kBuffers; ++i) t.sizes.push_back(4 + random() % 253);
        t.lifo.resize(kBuffers);
        // Filling from the back puts 0 last: the order is 1023, 1022, ... 0, newest buffer first.
        std::iota(t.lifo.rbegin(), t.lifo.rend(), 0u);
        t.shuffled = t.lifo;
        std::shuffle(t.shuffled.begin(), t.shuffled.end(), random);
        return t;
    }();
    return trace;
}

void* HostAlloc(uint32_t size) { return std::malloc(size); }
void HostFree(void* block) { std::free(block); }
void HostFreeSize(void* block, uint32_t) { std::free(block); }

struct DogmaHeap {
    DogmaHeap() {
        // The hooks are global, set before the pool is constructed, and stay set after this heap
        // is gone.
        gLumoFuncs.pfnMemAlloc = HostAlloc;
        gLumoFuncs.pfnMemFree = HostFree;
        gLumoFuncs.pfnMemFreeSize = HostFreeSize;
        LumoSetBreakOnAssert(0);
        // The general manager as the player builds it.
        pool = new DogmaAllocator(16384, 16384, 4, 256, 0, false, 0, false, 0);
    }
    ~DogmaHeap() { delete pool; }
    void* Alloc(uint32_t size) { return pool->Allocate(size); }
    void Free(void* p, uint32_t size) { pool->Deallocate(p, size); }
    DogmaAllocator* pool;
};

struct LibcHeap {
    void* Alloc(uint32_t size) { return std::malloc(size); }
    void Free(void* p, uint32_t) { std::free(p); }
};

struct GeneralHeap {
    Zu::Allocator::GeneralAllocator allocator;
    void* Alloc(uint32_t size) { return allocator.MallocAligned(size, 16, 0, 0); }
    void Free(void* p, uint32_t) { allocator.Free(p); }
};

template <typename Heap>
void RunTrace(benchmark::State& state, const std::vector<uint32_t>& order) {
    const Trace& trace = GetTrace();
    Heap heap;
    std::vector<void*> held(kBuffers);
    for (auto _ : state) {
        for (size_t i = 0; i < kBuffers; ++i) held[i] = heap.Alloc(trace.sizes[i]);
        // Lets the pointers escape, so the compiler cannot drop the allocations as unused.
        benchmark::DoNotOptimize(held.data());
        for (uint32_t i : order) heap.Free(held[i], trace.sizes[i]);
    }
    // One allocation and one free per buffer: 2048 items an iteration.
    state.SetItemsProcessed(state.iterations() * kBuffers * 2);
}

template <typename Heap>
void BM_Lifo(benchmark::State& state) { RunTrace<Heap>(state, GetTrace().lifo); }
template <typename Heap>
void BM_Shuffled(benchmark::State& state) { RunTrace<Heap>(state, GetTrace().shuffled); }

BENCHMARK_TEMPLATE(BM_Lifo, DogmaHeap);
BENCHMARK_TEMPLATE(BM_Lifo, LibcHeap);
BENCHMARK_TEMPLATE(BM_Lifo, GeneralHeap);
BENCHMARK_TEMPLATE(BM_Shuffled, DogmaHeap);
BENCHMARK_TEMPLATE(BM_Shuffled, LibcHeap);
BENCHMARK_TEMPLATE(BM_Shuffled, GeneralHeap);

}  // namespace
