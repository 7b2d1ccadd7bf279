// Reading a large clump, in one run with what bounds it:
// - the whole read of a clump chunk from a memory stream: 64 geometries of
//   about 10,000 vertices (positions, normals, colours, two texture sets) and
//   20,000 triangles over 8 materials, one atomic each;
// - the unlock alone (rebuilding the meshes) of the same 64 geometries;
// - a memcpy of the same number of bytes into one buffer used again, and
//   into 128 fresh blocks of the engine's heap (about the blocks a read
//   makes), which shows what first touching new memory costs.
// Aim: the read less the unlock within twice the memcpy.
//
// The engine runs on the game's own heap, as it does in the program, so the
// read pays for the engine's work rather than for fresh pages of the C
// library's allocator.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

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
public:
    World() {
        const QvEngineOpenArgs args = {0};
        started = QvEngineInit(&GlobalHeapEngineMemoryTable, 0, 0) && QpWorldPluginAttach() && QvEngineOpen(&args) &&
                  QvEngineStart();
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
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
    }
    bool started = false;
    QpClump* clump = nullptr;
    std::vector<uint8_t> bytes;
};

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
        QvMemoryBlock block = {world.bytes.data(), static_cast<uint32_t>(world.bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        QvStreamSkip(stream, 12);
        QpClump* read = QpClumpStreamRead(stream);
        QvStreamClose(stream, nullptr);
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
    constexpr size_t numBlocks = 128;
    const size_t blockSize = world.bytes.size() / numBlocks;
    std::vector<void*> blocks(numBlocks);
    for (auto _ : state) {
        for (size_t i = 0; i < numBlocks; ++i) {
            blocks[i] = QvMalloc(static_cast<uint32_t>(blockSize), 0x3000F);
            std::memcpy(blocks[i], world.bytes.data() + i * blockSize, blockSize);
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        for (void* block : blocks) QvFree(block);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(world.bytes.size()));
}

BENCHMARK(BM_ClumpRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlockOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFreshBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
