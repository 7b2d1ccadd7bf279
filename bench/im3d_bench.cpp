// Immediate-mode 3D: 1,000 batches a frame of 2 to 300 vertices (line and
// triangle lists, with and without u, v; every fourth one indexed, so it
// goes through the dynamic vertex buffer, the rest inline), placed behind
// the camera so that the rasteriser rejects them and the cost measured is
// the engine's. Beside it, a plain loop writing the same reduced vertices
// into a buffer. Counters: engine allocations and device resources made
// per batch (both should be 0).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/countedenginememory.h"
#include "bench/startedengine.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

namespace {

constexpr int32_t kBatches = 1000;

struct Batch {
    int32_t primType;
    uint32_t count;
    uint32_t flags;
    bool indexed;
};

// The frame's batches: sizes from 2 to 300, whole primitives of their type.
std::vector<Batch> Batches() {
    std::vector<Batch> batches;
    for (int32_t i = 0; i < kBatches; ++i) {
        const bool lines = i % 2 == 0;
        uint32_t count = 2 + static_cast<uint32_t>(i * 37 % 299);
        count -= lines ? count % 2 : count % 3;
        if (count < (lines ? 2u : 3u)) count = lines ? 2 : 3;
        batches.push_back({lines ? qvPRIMTYPELINELIST : qvPRIMTYPETRILIST, count,
                           i % 3 == 0 ? qvIM3D_VERTEXUV : 0u, i % 4 == 3});
    }
    return batches;
}

// 300 vertices behind the camera (it looks along +z), and indices: the last
// n of them name the first n vertices backwards.
struct Geometry {
    std::vector<QvIm3DVertex> vertices;
    std::vector<uint16_t> indices;
    Geometry() : vertices(300), indices(300) {
        for (uint32_t i = 0; i < 300; ++i) {
            vertices[i] = {{static_cast<float>(i % 17), static_cast<float>(i % 13), -10.0f},
                           {0, 0, 0}, 0xFF808080u, 0.5f, 0.25f};
            indices[i] = static_cast<uint16_t>(299 - i);
        }
    }
    uint16_t* Indices(uint32_t count) { return indices.data() + (300 - count); }
};

void BM_Im3DBatches(benchmark::State& state) {
    bench::StartedEngine engine(bench::CountedEngineMemory());
    QvCamera* camera = QvCameraCreate();
    QvFrame* frame = QvFrameCreate();
    QvRaster* raster = QvRasterCreate(640, 480, 0, qvRASTERTYPECAMERA);
    QvCameraSetFrame(camera, frame);
    QvCameraSetRaster(camera, raster);
    if (!engine.started || QvCameraBeginUpdate(camera) == nullptr) {
        state.SkipWithError("no engine or camera");
        return;
    }
    const std::vector<Batch> batches = Batches();
    Geometry geometry;
    bool ok = true;
    // One frame first, so that the dynamic buffers exist.
    for (const Batch& b : batches) {
        QvIm3DTransform(geometry.vertices.data(), b.count, nullptr, b.flags);
        b.indexed ? QvIm3DRenderIndexedPrimitive(b.primType, geometry.Indices(b.count), b.count)
                  : QvIm3DRenderPrimitive(b.primType);
        QvIm3DEnd();
    }
    const uint64_t allocationsBefore = bench::EngineAllocations();
    const uint32_t resourcesBefore = _qvXbMemoryGetCounters().ResourcesCreated;
    for (auto _ : state) {
        for (const Batch& b : batches) {
            ok &= QvIm3DTransform(geometry.vertices.data(), b.count, nullptr, b.flags) != nullptr;
            ok &= b.indexed
                      ? QvIm3DRenderIndexedPrimitive(b.primType, geometry.Indices(b.count), b.count)
                      : QvIm3DRenderPrimitive(b.primType);
            QvIm3DEnd();
        }
    }
    const double batchCount = static_cast<double>(state.iterations()) * kBatches;
    state.counters["allocsPerBatch"] =
        static_cast<double>(bench::EngineAllocations() - allocationsBefore) / batchCount;
    state.counters["resourcesPerBatch"] =
        (_qvXbMemoryGetCounters().ResourcesCreated - resourcesBefore) / batchCount;
    state.SetItemsProcessed(state.iterations() * kBatches);
    if (!ok) state.SkipWithError("a batch failed");
    QvCameraEndUpdate(camera);
    QvCameraDestroy(camera);
    QvFrameDestroy(frame);
    QvRasterDestroy(raster);
}
BENCHMARK(BM_Im3DBatches);

// The same vertices reduced (x, y, z, colour and u, v) into a buffer.
void BM_PlainReducedVertexLoop(benchmark::State& state) {
    const std::vector<Batch> batches = Batches();
    Geometry geometry;
    std::vector<uint8_t> buffer(300 * 24);
    for (auto _ : state) {
        for (const Batch& b : batches) {
            const bool uv = (b.flags & qvIM3D_VERTEXUV) != 0;
            uint8_t* out = buffer.data();
            for (uint32_t i = 0; i < b.count; ++i) {
                const uint32_t source = b.indexed ? geometry.Indices(b.count)[i] : i;
                const QvIm3DVertex& v = geometry.vertices[source];
                std::memcpy(out, &v.objVertex, 12);
                std::memcpy(out + 12, &v.color, 4);
                if (uv) std::memcpy(out + 16, &v.u, 8);
                out += uv ? 24 : 16;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatches);
}
BENCHMARK(BM_PlainReducedVertexLoop);

}  // namespace
