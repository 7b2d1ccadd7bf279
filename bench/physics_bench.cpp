// The physics layer's hot paths: the kit's small allocations served by the
// pooled memory beside the global heap they would otherwise take, and the
// collision filter's pair rule over a frame's worth of candidate pairs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "framework/core/memory/globalheapallocator.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmemory.h"

namespace {

constexpr int kLive = 256;

// Contacts and shapes coming and going: each round frees every block and
// takes it again, sizes cycling through the class's pools.
void BM_PhysicsMemoryChunks(benchmark::State& state) {
    auto* memory = new PhysicsMemory();
    memory->InitPools();
    const size_t sizes[] = {16, 48, 80};
    std::vector<void*> blocks(kLive);
    for (auto _ : state) {
        for (int i = 0; i < kLive; ++i) blocks[i] = memory->AllocateChunk(sizes[i % 3], 32);
        for (int i = 0; i < kLive; ++i) memory->DeallocateChunk(blocks[i], sizes[i % 3], 32);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kLive);
    memory->ShutdownPools();
    memory->RemoveReference();
}
BENCHMARK(BM_PhysicsMemoryChunks);

void BM_GlobalHeapChunks(benchmark::State& state) {
    IAllocator* heap = GetGlobalAllocator();
    const uint32_t sizes[] = {16, 48, 80};
    std::vector<void*> blocks(kLive);
    for (auto _ : state) {
        for (int i = 0; i < kLive; ++i) blocks[i] = heap->Alloc(sizes[i % 3], nullptr);
        for (int i = 0; i < kLive; ++i) heap->Free(blocks[i], sizes[i % 3]);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kLive);
}
BENCHMARK(BM_GlobalHeapChunks);

// Simple words over the game's layers and a few entities, as the broad phase
// asks about them.
void BM_CollisionFilterRule(benchmark::State& state) {
    CollisionFilter filter;
    filter.DisableLayerPairs(0xFFFFFFFE, 0xFFFFFFFE);
    filter.EnableLayerPairs(0x1FFFE, 0x1FFFE);
    std::vector<uint32_t> words;
    uint32_t seed = 1;
    for (int i = 0; i < 1024; ++i) {
        seed = seed * 1103515245u + 12345u;
        words.push_back(CollisionFilter::MakeFilterInfo((seed >> 16) % 17, 31, (seed >> 8) % 8));
    }
    for (auto _ : state) {
        int enabled = 0;
        for (size_t i = 0; i + 1 < words.size(); ++i)
            enabled += filter.IsCollisionEnabled(words[i], words[i + 1]) ? 1 : 0;
        benchmark::DoNotOptimize(enabled);
    }
    state.SetItemsProcessed(state.iterations() * (words.size() - 1));
}
BENCHMARK(BM_CollisionFilterRule);

}  // namespace
