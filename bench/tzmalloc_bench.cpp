// The general allocator against the C library's malloc on the same
// operation sequences: a game-like trace (bursts of one size, LIFO and FIFO
// releases, resizes, 16 B to 64 KiB), churn of small blocks, churn of mixed
// sizes up to 32 KiB, and a block grown step by step. Each heap runs exactly
// the same pre-generated sequence: the bare allocator, the program's global
// heap (through GetGlobalAllocator and the engine table, with its lock) and
// glibc.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "framework/core/memory/globalheapallocator.h"
#include "tzmalloc/zugeneralallocator.h"

namespace {

using Zu::Allocator::GeneralAllocator;

// The calls the global heap makes, on a private instance without a lock.
struct GeneralHeap {
    GeneralAllocator allocator;
    void* Alloc(size_t size) { return allocator.MallocAligned(size, 16, 0, 0); }
    void Free(void* p) { allocator.Free(p); }
    void* Resize(void* p, size_t size) { return allocator.Resize(p, size, 0); }
};

// The program's own path: the global allocator interface and the engine's
// resize, each call under the heap's lock.
struct GlobalHeap {
    IAllocator* allocator = GetGlobalAllocator();
    void* Alloc(size_t size) { return allocator->Alloc(static_cast<uint32_t>(size), nullptr); }
    void Free(void* p) { allocator->Free(p, 0); }
    void* Resize(void* p, size_t size) { return GlobalHeapResize(p, static_cast<uint32_t>(size), 0); }
};

struct LibcHeap {
    void* Alloc(size_t size) { return std::malloc(size); }
    void Free(void* p) { std::free(p); }
    void* Resize(void* p, size_t size) { return std::realloc(p, size); }
};

// ---------------------------------------------------------------------------
// The game-like trace.

enum class OpKind : uint8_t { Alloc, Free, Resize };

struct TraceOp {
    OpKind kind;
    uint32_t slot;
    uint32_t size;
};

// Sizes as a frame's allocations see them: mostly small records, some
// buffers, a few large streaming blocks.
uint32_t TraceSize(std::mt19937& random) {
    const uint32_t roll = random() % 100;
    if (roll < 70) return 16 + random() % 241;          // 16 - 256 B
    if (roll < 92) return 257 + random() % 3840;        // - 4 KiB
    return 4097 + random() % (65536 - 4096);            // - 64 KiB
}

// Bursts of one size go into a group; a group is released whole, newest
// first (LIFO, a frame's scratch) or oldest first (FIFO, a stream's
// buffers), or stays live for a while and has members resized. At most
// kMaxLive blocks are live, so the heap spans several core blocks.
struct GameTrace {
    std::vector<TraceOp> ops;
    uint32_t slots = 0;
};

GameTrace MakeGameTrace(size_t groups, unsigned seed) {
    constexpr size_t kMaxLive = 6000;
    std::mt19937 random(seed);
    GameTrace result;
    std::vector<TraceOp>& trace = result.ops;
    std::vector<uint32_t> freeSlots;
    uint32_t nextSlot = 0;
    std::deque<std::vector<uint32_t>> liveGroups;
    size_t live = 0;
    auto takeSlot = [&] {
        if (freeSlots.empty()) return nextSlot++;
        const uint32_t s = freeSlots.back();
        freeSlots.pop_back();
        return s;
    };
    auto releaseGroup = [&](std::vector<uint32_t>& group, bool lifo) {
        if (lifo)
            for (size_t i = group.size(); i-- > 0;) trace.push_back({OpKind::Free, group[i], 0});
        else
            for (uint32_t s : group) trace.push_back({OpKind::Free, s, 0});
        for (uint32_t s : group) freeSlots.push_back(s);
        live -= group.size();
    };
    for (size_t g = 0; g < groups; ++g) {
        const uint32_t size = TraceSize(random);
        const uint32_t burst = 1 + random() % (size <= 256 ? 64 : size <= 4096 ? 16 : 4);
        std::vector<uint32_t> group;
        for (uint32_t i = 0; i < burst; ++i) {
            const uint32_t s = takeSlot();
            trace.push_back({OpKind::Alloc, s, size});
            group.push_back(s);
        }
        live += burst;
        const uint32_t fate = random() % 10;
        if (fate < 4) {
            releaseGroup(group, true);  // scratch of this step
        } else {
            if (fate < 6) {
                // Grow or shrink some members, as growable lists do.
                for (uint32_t s : group)
                    if (random() % 4 == 0)
                        trace.push_back({OpKind::Resize, s, random() % 2 ? size + size / 2 : size / 2 + 16});
            }
            liveGroups.push_back(std::move(group));
        }
        while (live > kMaxLive || (!liveGroups.empty() && random() % 3 == 0)) {
            // Older groups die first most of the time; sometimes the newest.
            const bool newest = random() % 4 == 0;
            std::vector<uint32_t>& victim = newest ? liveGroups.back() : liveGroups.front();
            releaseGroup(victim, random() % 2 == 0);
            if (newest)
                liveGroups.pop_back();
            else
                liveGroups.pop_front();
        }
    }
    for (auto& group : liveGroups) releaseGroup(group, false);
    result.slots = nextSlot;
    return result;
}

template <typename Heap>
void BM_GameTrace(benchmark::State& state) {
    static const GameTrace game = MakeGameTrace(20000, 11);
    const std::vector<TraceOp>& trace = game.ops;
    Heap heap;
    std::vector<void*> live(game.slots, nullptr);
    for (auto _ : state) {
        for (const TraceOp& op : trace) {
            switch (op.kind) {
                case OpKind::Alloc: {
                    char* p = static_cast<char*>(heap.Alloc(op.size));
                    p[0] = 1;  // touch it, as a caller would
                    live[op.slot] = p;
                    break;
                }
                case OpKind::Free:
                    heap.Free(live[op.slot]);
                    live[op.slot] = nullptr;
                    break;
                case OpKind::Resize:
                    live[op.slot] = heap.Resize(live[op.slot], op.size);
                    break;
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * trace.size()));
}
BENCHMARK_TEMPLATE(BM_GameTrace, GeneralHeap);
BENCHMARK_TEMPLATE(BM_GameTrace, GlobalHeap);
BENCHMARK_TEMPLATE(BM_GameTrace, LibcHeap);

// ---------------------------------------------------------------------------
// Random churn.

struct Operation {
    uint32_t slot;
    uint32_t size;
};

// Slot indices and sizes, identical for every heap of one workload.
std::vector<Operation> MakeOperations(size_t count, uint32_t slots, uint32_t minSize, uint32_t maxSize,
                                      unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Operation> operations(count);
    for (Operation& op : operations) {
        op.slot = random() % slots;
        // Mostly small sizes, as a game heap sees them, with a tail of large ones.
        const uint32_t span = maxSize - minSize;
        const uint32_t roll = random() % 100;
        op.size = minSize + (roll < 80 ? random() % (span / 16 + 1) : random() % (span + 1));
    }
    return operations;
}

template <typename Heap>
void RunChurn(benchmark::State& state, uint32_t slots, uint32_t minSize, uint32_t maxSize) {
    const std::vector<Operation> operations = MakeOperations(1 << 16, slots, minSize, maxSize, 7);
    Heap heap;
    std::vector<void*> live(slots, nullptr);
    size_t next = 0;
    for (auto _ : state) {
        const Operation& op = operations[next];
        next = (next + 1) & (operations.size() - 1);
        if (live[op.slot] != nullptr) heap.Free(live[op.slot]);
        void* p = heap.Alloc(op.size);
        static_cast<char*>(p)[0] = 1;  // touch it, as a caller would
        live[op.slot] = p;
    }
    for (void* p : live)
        if (p != nullptr) heap.Free(p);
    state.SetItemsProcessed(state.iterations());
}

template <typename Heap>
void BM_SmallChurn(benchmark::State& state) {
    RunChurn<Heap>(state, 4096, 8, 256);
}
BENCHMARK_TEMPLATE(BM_SmallChurn, GeneralHeap);
BENCHMARK_TEMPLATE(BM_SmallChurn, GlobalHeap);
BENCHMARK_TEMPLATE(BM_SmallChurn, LibcHeap);

template <typename Heap>
void BM_MixedChurn(benchmark::State& state) {
    RunChurn<Heap>(state, 8192, 16, 32768);
}
BENCHMARK_TEMPLATE(BM_MixedChurn, GeneralHeap);
BENCHMARK_TEMPLATE(BM_MixedChurn, GlobalHeap);
BENCHMARK_TEMPLATE(BM_MixedChurn, LibcHeap);

template <typename Heap>
void BM_GrowByResize(benchmark::State& state) {
    Heap heap;
    // A neighbour allocated on every other step keeps some growth from
    // happening in place.
    std::vector<void*> neighbours;
    neighbours.reserve(1024);
    for (auto _ : state) {
        void* p = heap.Alloc(16);
        for (size_t size = 32; size <= 16384; size += 256) {
            p = heap.Resize(p, size);
            if ((size & 1023) == 32) neighbours.push_back(heap.Alloc(48));
        }
        heap.Free(p);
        for (void* n : neighbours) heap.Free(n);
        neighbours.clear();
    }
}
BENCHMARK_TEMPLATE(BM_GrowByResize, GeneralHeap);
BENCHMARK_TEMPLATE(BM_GrowByResize, LibcHeap);

// A small allocate/free pair: the cost every new and delete pays.
template <typename Heap>
void BM_SmallPair(benchmark::State& state) {
    Heap heap;
    for (auto _ : state) {
        void* p = heap.Alloc(48);
        benchmark::DoNotOptimize(p);
        heap.Free(p);
    }
}
BENCHMARK_TEMPLATE(BM_SmallPair, GeneralHeap);
BENCHMARK_TEMPLATE(BM_SmallPair, GlobalHeap);
BENCHMARK_TEMPLATE(BM_SmallPair, LibcHeap);

}  // namespace
