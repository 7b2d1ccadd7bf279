// Atomics drawn through the default atomic pipeline on the software device:
// 200 atomics of 512 triangles each (about 100,000 triangles), lit by two
// point lights, one texture stage, fog on, 640 x 480; static, and morphing
// between two targets (each atomic then keeps its own block, refreshed
// every frame). Each on the recording back end (draws assembled and
// counted, nothing rasterised), on the rasterising one, and with the render
// callback's steps but no draw (the node's and callback's own cost), beside a plain
// loop transforming the same vertices by each atomic's matrix and, for the
// morphing atomics, a plain loop writing the same interpolated blocks.
// Reported as atomics per second, with the engine's allocations per frame
// after the first.
// Aim: without the draw, node and callback cost less per atomic than the
// plain loop; no allocation per frame after the first.

#include <benchmark/benchmark.h>

#include "bench/countedenginememory.h"
#include "bench/startedengine.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/softdevice.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"

namespace {

namespace gfx = platform::gfx;

constexpr int32_t kAtomics = 200;
constexpr int32_t kGridSide = 17;  // 2 x 16 x 16 = 512 triangles
constexpr uint32_t kArenaBytes = 16u << 20;


// Draws assembled by the device and counted, not rasterised.
class CountingBackEnd : public gfx::IBackEnd {
public:
    void Draw(const gfx::DrawCall& draw) override { vertices += draw.vertices.size(); }
    uint64_t vertices = 0;
};

class Scene {
    // Made first and destroyed last: the engine outlives the scene.
    bench::StartedEngine engine{bench::CountedEngineMemory(), QpWorldPluginAttach, kArenaBytes};

public:
    explicit Scene(bool morphing) {
        started = engine.started;
        if (!started) return;
        world = models::BspWorld(models::BspWorldSpec{});
        clump = models::LargeClump(kAtomics, kGridSide, 1);
        raster = QvRasterCreate(64, 64, 32, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        texture = raster != nullptr ? QvTextureCreate(raster) : nullptr;
        if (world == nullptr || clump == nullptr || texture == nullptr) {
            started = false;
            return;
        }
        QVSRCGLOBAL(currentWorld) = reinterpret_cast<QvWorld*>(world);
        QpClumpForAllAtomics(clump, Collect, &atomics);
        for (size_t i = 0; i < atomics.size(); ++i) {
            QpGeometry* geometry = QpAtomicGetGeometry(atomics[i]);
            geometry->flags |= qpGEOMETRYLIT;
            QpMaterialSetTexture(QpGeometryGetMaterial(geometry, 0), texture);
            if (morphing) AddMorphTarget(geometry);
            // Each atomic on a frame of its own inside the world.
            QvFrame* frame = QvFrameCreate();
            const QvV3d at = {8.0f + static_cast<float>(i % 20) * 2.5f, 30.0f, 8.0f + static_cast<float>(i / 20) * 5.0f};
            QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
            QpAtomicSetFrame(atomics[i], frame);
            frames.push_back(frame);
        }
        QpWorldAddClump(world, clump);
        for (const QvV3d at : {QvV3d{20, 31, 20}, QvV3d{40, 31, 40}}) {
            QpLight* light = QpLightCreate(qpLIGHTPOINT);
            QpLightSetRadius(light, 30.0f);
            QvFrame* frame = QvFrameCreate();
            QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
            QpLightSetFrame(light, frame);
            QpWorldAddLight(world, light);
            lights.push_back(light);
            frames.push_back(frame);
        }
        _qvFrameSyncDirty();
        _qvXbRenderStateForce(gfx::D3DRS_FOGENABLE, 1);
    }
    ~Scene() {
        QVSRCGLOBAL(currentWorld) = nullptr;
        for (QpLight* light : lights) {
            QpWorldRemoveLight(world, light);
            QpLightSetFrame(light, nullptr);
            QpLightDestroy(light);
        }
        if (clump != nullptr) {
            if (world != nullptr) QpWorldRemoveClump(world, clump);
            for (QpAtomic* atomic : atomics) QpAtomicSetFrame(atomic, QpClumpGetFrame(clump));
            QpClumpDestroy(clump);
        }
        for (QvFrame* frame : frames) QvFrameDestroy(frame);
        if (texture != nullptr) QvTextureDestroy(texture);
        else if (raster != nullptr) QvRasterDestroy(raster);
        if (world != nullptr) QpWorldDestroy(world);
    }
    // One frame: every atomic drawn; a morphing atomic moves on.
    bool Frame(float position) {
        for (QpAtomic* atomic : atomics) {
            QpInterpolator* interpolator = QpAtomicGetInterpolator(atomic);
            if (QpGeometryGetNumMorphTargets(QpAtomicGetGeometry(atomic)) > 1)
                *interpolator = {1, 0, 1, 1.0f, 1.0f, position};
            if (QpAtomicRender(atomic) == nullptr) return false;
        }
        return true;
    }

    bool started = false;
    QpWorld* world = nullptr;
    QpClump* clump = nullptr;
    QvRaster* raster = nullptr;
    QvTexture* texture = nullptr;
    std::vector<QpAtomic*> atomics;
    std::vector<QpLight*> lights;
    std::vector<QvFrame*> frames;

private:
    static QpAtomic* Collect(QpAtomic* atomic, void* data) {
        static_cast<std::vector<QpAtomic*>*>(data)->push_back(atomic);
        return atomic;
    }
    static void AddMorphTarget(QpGeometry* geometry) {
        QpGeometryAddMorphTargets(geometry, 1);
        QpGeometryLock(geometry, qpGEOMETRYLOCKALL);
        const QpMorphTarget* from = QpGeometryGetMorphTarget(geometry, 0);
        QpMorphTarget* to = QpGeometryGetMorphTarget(geometry, 1);
        for (int32_t v = 0; v < QpGeometryGetNumVertices(geometry); ++v) {
            to->verts[v] = {from->verts[v].x, from->verts[v].y + 0.5f, from->verts[v].z};
            if (to->normals != nullptr) to->normals[v] = from->normals[v];
        }
        QpGeometryUnlock(geometry);
    }
};

// The default render callback's steps without the device's draw: what the
// node and callback cost of their own.
void RenderWithoutDraw(QxXboxInstancedHeader* header, void* object, uint8_t type, uint32_t flags) {
    _qxXbDefaultRenderFFPObjectSetUp(header, object, type, flags);
    for (const QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) {
        _qxXbDefaultRenderFFPMeshSetUp(mesh);
        _qxXbDefaultRenderFFPMeshCombinerSetUp(mesh, flags);
        _qxXbDefaultRenderFFPMeshCombinerTearDown();
    }
}

enum class Draw { kRecording, kRasterising, kNone };

template <bool kMorphing, Draw kDraw>
void BM_DefaultAtomicPipeline(benchmark::State& state) {
    Scene scene(kMorphing);
    if (!scene.started) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    constexpr bool kRecording = kDraw != Draw::kRasterising;
    QxPipelineNode* node = QxPipelineFindNodeByIndex(QpAtomicGetDefaultPipeline(), 0);
    if (kDraw == Draw::kNone) QxXboxAllInOneSetRenderCallBack(node, RenderWithoutDraw);
    CountingBackEnd backEnd;
    gfx::SoftDevice* device = gfx::InstalledSoftDevice();
    if (device != nullptr && kRecording) device->SetBackEnd(&backEnd);
    // The first frame instances every block.
    if (!scene.Frame(0.0f)) {
        state.SkipWithError("an atomic was not drawn");
        return;
    }
    const uint64_t before = bench::EngineAllocations();
    float position = 0.0f;
    for (auto _ : state) {
        position = position >= 1.0f ? 0.0f : position + 0.05f;
        if (!scene.Frame(position)) {
            state.SkipWithError("an atomic was not drawn");
            break;
        }
        // Presenting reads the whole frame back: shown only where it is rasterised.
        if (kDraw == Draw::kRasterising) gfx::D3DDevice_Swap(0);
    }
    if (device != nullptr) device->SetBackEnd(nullptr);
    QxXboxAllInOneSetRenderCallBack(node, _qxXbDefaultRenderCallback);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAtomics);
    state.counters["allocs/frame"] = benchmark::Counter(
        static_cast<double>(bench::EngineAllocations() - before) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
}
BENCHMARK(BM_DefaultAtomicPipeline<false, Draw::kNone>)->Name("BM_StaticWithoutDraw")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultAtomicPipeline<true, Draw::kNone>)->Name("BM_MorphingWithoutDraw")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultAtomicPipeline<false, Draw::kRecording>)->Name("BM_StaticRecording")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultAtomicPipeline<true, Draw::kRecording>)->Name("BM_MorphingRecording")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultAtomicPipeline<false, Draw::kRasterising>)->Name("BM_StaticRasterising")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultAtomicPipeline<true, Draw::kRasterising>)->Name("BM_MorphingRasterising")->Unit(benchmark::kMillisecond);

// The peer: each atomic's vertices transformed by its matrix into a buffer.
void BM_PlainTransform(benchmark::State& state) {
    const int32_t numVertices = kGridSide * kGridSide;
    std::vector<QvV3d> source(static_cast<size_t>(numVertices) * kAtomics);
    for (size_t v = 0; v < source.size(); ++v)
        source[v] = {static_cast<float>(v % 17), static_cast<float>(v % 5), static_cast<float>(v % 13)};
    std::vector<float> out(source.size() * 4);
    float matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {8, 30, 8, 1}};
    for (auto _ : state) {
        for (int32_t a = 0; a < kAtomics; ++a) {
            matrix[3][0] = static_cast<float>(a);
            const QvV3d* in = &source[static_cast<size_t>(a) * numVertices];
            float* o = &out[static_cast<size_t>(a) * numVertices * 4];
            for (int32_t v = 0; v < numVertices; ++v, o += 4)
                for (int c = 0; c < 4; ++c)
                    o[c] = in[v].x * matrix[0][c] + in[v].y * matrix[1][c] + in[v].z * matrix[2][c] + matrix[3][c];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAtomics);
}
BENCHMARK(BM_PlainTransform)->Unit(benchmark::kMillisecond);

// The peer of the morphing case: what each morphing atomic's vertex block
// must take every frame, written as a plain loop. Each atomic has its own two
// targets of positions and normals; its block interleaves the interpolated
// position (3 floats), its normal packed in one word (11, 11 and 10 bits,
// clamped) and one pair of texture coordinates that stays.
void BM_PlainMorph(benchmark::State& state) {
    const int32_t numVertices = kGridSide * kGridSide;
    constexpr uint32_t kStride = 24;
    struct Targets {
        std::vector<QvV3d> verts[2], normals[2];
    };
    std::vector<Targets> atomics(kAtomics);
    for (Targets& targets : atomics)
        for (int k = 0; k < 2; ++k) {
            targets.verts[k].resize(numVertices);
            targets.normals[k].resize(numVertices);
            for (int32_t v = 0; v < numVertices; ++v) {
                targets.verts[k][v] = {static_cast<float>(v % 17), static_cast<float>(v / 17) + 0.5f * k, 0.0f};
                targets.normals[k][v] = {0.0f, 1.0f, 0.0f};
            }
        }
    std::vector<uint8_t> blocks(static_cast<size_t>(numVertices) * kStride * kAtomics);
    auto trunc = [](float value, float limit) {
        return static_cast<int32_t>(value > -limit ? (value < limit ? value : limit) : -limit);
    };
    float t = 0.0f;
    for (auto _ : state) {
        t = t >= 1.0f ? 0.0f : t + 0.05f;
        const float u = 1.0f - t;
        for (int32_t a = 0; a < kAtomics; ++a) {
            const Targets& targets = atomics[a];
            uint8_t* out = &blocks[static_cast<size_t>(a) * numVertices * kStride];
            for (int32_t v = 0; v < numVertices; ++v, out += kStride) {
                const QvV3d& p0 = targets.verts[0][v];
                const QvV3d& p1 = targets.verts[1][v];
                const float p[3] = {p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t, p0.z + (p1.z - p0.z) * t};
                std::memcpy(out, p, sizeof p);
                const QvV3d& n0 = targets.normals[0][v];
                const QvV3d& n1 = targets.normals[1][v];
                const uint32_t x = static_cast<uint32_t>(trunc(n0.x * u * 1023.0f + n1.x * t * 1023.0f, 1023.0f));
                const uint32_t y = static_cast<uint32_t>(trunc(n0.y * u * 1023.0f + n1.y * t * 1023.0f, 1023.0f));
                const uint32_t z = static_cast<uint32_t>(trunc(n0.z * u * 511.0f + n1.z * t * 511.0f, 511.0f));
                const uint32_t packed = (x & 0x7FF) | ((y & 0x7FF) << 11) | ((z & 0x3FF) << 22);
                std::memcpy(out + 12, &packed, sizeof packed);
            }
        }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAtomics);
}
BENCHMARK(BM_PlainMorph)->Unit(benchmark::kMillisecond);

}  // namespace


