// The general allocator against the C library's malloc on the same
// operation sequences: churn of small blocks, churn of mixed sizes up to
// 32 KiB, and a block grown step by step. Each heap runs exactly the same
// pre-generated sequence.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "tzmalloc/zugeneralallocator.h"

namespace {

using Zu::Allocator::GeneralAllocator;

// The calls the global heap makes.
struct GeneralHeap {
    GeneralAllocator allocator;
    void* Alloc(size_t size) { return allocator.MallocAligned(size, 16, 0, 0); }
    void Free(void* p) { allocator.Free(p); }
    void* Resize(void* p, size_t size) { return allocator.Resize(p, size, 0); }
};

struct LibcHeap {
    void* Alloc(size_t size) { return std::malloc(size); }
    void Free(void* p) { std::free(p); }
    void* Resize(void* p, size_t size) { return std::realloc(p, size); }
};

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
BENCHMARK_TEMPLATE(BM_SmallChurn, LibcHeap);

template <typename Heap>
void BM_MixedChurn(benchmark::State& state) {
    RunChurn<Heap>(state, 8192, 16, 32768);
}
BENCHMARK_TEMPLATE(BM_MixedChurn, GeneralHeap);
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

}  // namespace
