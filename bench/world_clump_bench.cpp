// Reading a large clump, in one run with what bounds it:
// - the whole read of a clump chunk from a memory stream: 64 geometries of
//   about 10,000 vertices (positions, normals, colours, two texture sets) and
//   20,000 triangles over 8 materials, one atomic each;
// - the unlock alone (rebuilding the meshes) of the same 64 geometries, for
//   reference: the read rebuilds its meshes faster than an unlock of a
//   locked geometry, so the two do not subtract;
// - a copy of the clump's bytes into as many fresh blocks of the engine's
//   heap as one read takes (counted by a read before timing), which pays for
//   first touching new memory as the read does, and a memcpy of the same
//   bytes into one buffer used again, the bandwidth bound.
// Aim: the read within twice the copy into fresh blocks.
//
// The engine runs on the game's own heap, as it does in the program, so the
// read pays for the engine's work rather than for fresh pages of the C
// library's allocator.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/startedengine.h"
#include "system/startup.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvstream.h"
#include "vandre/world/qpworld.h"

namespace {

constexpr int32_t numGeometries = 64;
constexpr int32_t gridSide = 100;
constexpr int32_t numMaterials = 8;

// A started engine with the world attached, and the clump's bytes.
class World {
    // Made first and destroyed last: the engine outlives the scene.
    bench::StartedEngine engine{&GlobalHeapEngineMemoryTable, QpWorldPluginAttach, 0};

public:
    World() {
        started = engine.started;
        if (!started) return;
        clump = models::LargeClump(numGeometries, gridSide, numMaterials);
        if (clump == nullptr) return;
        QvMemoryBlock block = {nullptr, 0};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &block);
        if (stream == nullptr) return;
        const bool written = QpClumpStreamWrite(clump, stream) != nullptr;
        QvStreamClose(stream, &block);
        if (!written) {
            QvFree(block.base);
            return;
        }
        bytes.assign(block.base, block.base + block.size);
        QvFree(block.base);
    }
    ~World() {
        if (clump != nullptr) QpClumpDestroy(clump);
    }
    bool started = false;
    QpClump* clump = nullptr;
    std::vector<uint8_t> bytes;
};

// The clump read from its bytes (past the chunk header), or null.
QpClump* ReadClump(std::vector<uint8_t>& bytes) {
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return nullptr;
    QvStreamSkip(stream, 12);
    QpClump* read = QpClumpStreamRead(stream);
    QvStreamClose(stream, nullptr);
    return read;
}

// The blocks one read takes from the engine's memory functions, which pass
// through a counter for that read only.
namespace read_blocks {
QvMemoryFuncTable heap;
size_t count = 0;
void* Malloc(uint32_t size, uint32_t hint) { return ++count, heap.qvmalloc(size, hint); }
void* Resize(void* block, uint32_t size, uint32_t hint) { return ++count, heap.qvresize(block, size, hint); }
void* Calloc(uint32_t n, uint32_t size, uint32_t hint) { return ++count, heap.qvcalloc(n, size, hint); }
}  // namespace read_blocks

size_t BlocksOfOneRead(World& world) {
    QvMemoryFuncTable* table = QvOsGetMemoryInterface();
    read_blocks::heap = *table;
    read_blocks::count = 0;
    table->qvmalloc = read_blocks::Malloc;
    table->qvresize = read_blocks::Resize;
    table->qvcalloc = read_blocks::Calloc;
    QpClump* read = ReadClump(world.bytes);
    *table = read_blocks::heap;
    if (read == nullptr) return 0;
    QpClumpDestroy(read);
    return read_blocks::count;
}

World& TheWorld() {
    static World world;
    return world;
}

void BM_ClumpRead(benchmark::State& state) {
    World& world = TheWorld();
    if (world.bytes.empty()) {
        state.SkipWithError("the clump could not be built");
        return;
    }
    for (auto _ : state) {
        QpClump* read = ReadClump(world.bytes);
        state.PauseTiming();
        if (read == nullptr) state.SkipWithError("the read failed");
        else QpClumpDestroy(read);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(world.bytes.size()));
}

void BM_UnlockOnly(benchmark::State& state) {
    World& world = TheWorld();
    if (world.clump == nullptr) {
        state.SkipWithError("the clump could not be built");
        return;
    }
    std::vector<QpGeometry*> geometries;
    QpClumpForAllAtomics(
        world.clump,
        [](QpAtomic* atomic, void* data) {
            static_cast<std::vector<QpGeometry*>*>(data)->push_back(QpAtomicGetGeometry(atomic));
            return atomic;
        },
        &geometries);
    for (auto _ : state) {
        state.PauseTiming();
        for (QpGeometry* geometry : geometries) QpGeometryLock(geometry, qpGEOMETRYLOCKPOLYGONS);
        state.ResumeTiming();
        for (QpGeometry* geometry : geometries) benchmark::DoNotOptimize(QpGeometryUnlock(geometry));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(world.bytes.size()));
}

void BM_Memcpy(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<uint8_t> target(world.bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), world.bytes.data(), world.bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(world.bytes.size()));
}

void BM_MemcpyFreshBlocks(benchmark::State& state) {
    World& world = TheWorld();
    const size_t numBlocks = world.bytes.empty() ? 0 : BlocksOfOneRead(world);
    if (numBlocks == 0) {
        state.SkipWithError("the clump could not be read");
        return;
    }
    // Every byte once, in blocks of one size; the last takes the rest.
    const size_t size = world.bytes.size();
    const size_t blockSize = size / numBlocks;
    std::vector<void*> blocks(numBlocks);
    for (auto _ : state) {
        for (size_t i = 0; i < numBlocks; ++i) {
            const size_t n = i + 1 < numBlocks ? blockSize : size - i * blockSize;
            blocks[i] = QvMalloc(static_cast<uint32_t>(n), 0x3000F);
            std::memcpy(blocks[i], world.bytes.data() + i * blockSize, n);
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        for (void* block : blocks) QvFree(block);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(world.bytes.size()));
    state.counters["blocks"] = static_cast<double>(numBlocks);
}

BENCHMARK(BM_ClumpRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFreshBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
