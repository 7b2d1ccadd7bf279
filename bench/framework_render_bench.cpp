// Framework atomics drawn through the generic pipeline on the recording
// back end (draws checked and counted, nothing assembled or rasterised):
// 500 atomics of 4 meshes each (plain, lightmapped, default render object,
// multipass) in a world with 8 point and 4 ambient lights in range, so
// every atomic goes through the light walk, the best-four choice, the
// device lights and the material dispatch. Beside it a plain loop making the
// same light choice and the same device calls per atomic on the same device
// and back end. Reported as
// microseconds per atomic, with the engine's allocations per frame after
// the first.
// Aim: within 1.5 x of the plain loop; no allocation per steady frame.

#include <benchmark/benchmark.h>

#include "bench/countedenginememory.h"
#include "bench/startedengine.h"
#include "bench/worldcamera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/materialrender.h"
#include "framework/core/graphics/qpshader.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/softdevice.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace {

namespace gfx = platform::gfx;

constexpr int32_t kAtomics = 500;
constexpr int32_t kMeshes = 4;
constexpr int32_t kPointLights = 8;
constexpr int32_t kAmbientLights = 4;
constexpr uint32_t kArenaBytes = 16u << 20;


// Records that each draw arrived and asks for no vertices: the device checks
// every draw but assembles nothing, so the figure is the framework's own.
class CountingBackEnd : public gfx::IBackEnd {
public:
    void Draw(const gfx::DrawCall&) override { ++draws; }
    bool WantsVertices() const override { return false; }
    uint64_t draws = 0;
};

QvV3d AtomicPosition(int32_t i) {
    return {8.0f + static_cast<float>(i % 25) * 2.0f, 30.0f, 8.0f + static_cast<float>(i / 25) * 2.4f};
}

QvV3d PointLightPosition(int32_t i) {
    return {20.0f + static_cast<float>(i % 4) * 8.0f, 32.0f, 20.0f + static_cast<float>(i / 4) * 16.0f};
}

constexpr float kPointRadius = 80.0f;  // every light reaches every atomic

class Scene {
    static bool AttachPlugins() {
        return QpWorldPluginAttach() && QpMatFXPluginAttach() && TOVU::QpGeometryFlagPluginAttach() &&
               TOVU::QpTOVUMaterialPluginAttach() && TOVU::QpDynamicLightingPluginAttach() &&
               TOVU::QpShaderPluginAttach() && TOVU::QpTOVUAtomicPluginAttach() &&
               TOVU::QpLtMap2PluginAttach();
    }
    // Made first and destroyed last: the engine outlives the scene.
    bench::StartedEngine engine{bench::CountedEngineMemory(), AttachPlugins, kArenaBytes};

public:
    Scene() {
        started = engine.started;
        if (!started) return;
        world = models::BspWorld(models::BspWorldSpec{});
        raster = QvRasterCreate(16, 16, 32, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        texture = raster != nullptr ? QvTextureCreate(raster) : nullptr;
        if (world == nullptr || texture == nullptr || TOVU::QpShaderGetGenericPipeline() == nullptr) {
            started = false;
            return;
        }
        QVSRCGLOBAL(currentWorld) = reinterpret_cast<QvWorld*>(world);
        QpMaterial* materials[kMeshes];
        for (QpMaterial*& material : materials) {
            material = QpMaterialCreate();
            QpMaterialSetTexture(material, texture);
        }
        QpLtMap2MaterialSetFlags(materials[1], LTMAP2_LIGHTMAPPED | LTMAP2_MODULATE_VERTEX);
        QpMatFXMaterialSetEffects(materials[1], 4);
        QpMatFXMaterialSetupDualTexture(materials[1], texture, 2, 2);
        auto* plain = new MaterialRenderDefault;
        plain->SetTexture(texture);
        QpTOVUMaterialSetRenderObject(materials[2], plain);
        auto* passes = new MaterialRenderMultipass;
        passes->SetPassCount(2);
        passes->SetPassTexture(0, texture);
        passes->SetPassTexture(1, texture);
        passes->passes[1].blendMode = MaterialRenderPass::MODE_ADD;
        passes->passes[1].factor = 0x80;
        QpTOVUMaterialSetRenderObject(materials[3], passes);
        QpGeometry* geometry = models::GridGeometry(kMeshes + 1, materials, kMeshes);
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        if (geometry == nullptr) {
            started = false;
            return;
        }
        geometry->flags |= qpGEOMETRYLIT | qpGEOMETRYNORMALS;
        for (int32_t i = 0; i < kAtomics; ++i) {
            QpAtomic* atomic = QpAtomicCreate();
            QpAtomicSetGeometry(atomic, geometry, 0);
            QvFrame* frame = QvFrameCreate();
            const QvV3d at = AtomicPosition(i);
            QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
            QpAtomicSetFrame(atomic, frame);
            QpAtomicSetPipeline(atomic, TOVU::QpShaderGetGenericPipeline());
            QpWorldAddAtomic(world, atomic);
            atomics.push_back(atomic);
            frames.push_back(frame);
        }
        QpGeometryDestroy(geometry);
        for (int32_t i = 0; i < kPointLights + kAmbientLights; ++i) {
            const bool point = i < kPointLights;
            QpLight* light = QpLightCreate(point ? qpLIGHTPOINT : qpLIGHTAMBIENT);
            QpLightSetFlags(light, qpLIGHTLIGHTATOMICS);
            const QvRGBAReal colour = {0.2f, 0.2f, 0.2f, 1.0f};
            QpLightSetColor(light, &colour);
            if (point) {
                QpLightSetRadius(light, kPointRadius);
                QvFrame* frame = QvFrameCreate();
                const QvV3d at = PointLightPosition(i);
                QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
                QpLightSetFrame(light, frame);
                frames.push_back(frame);
            }
            QpWorldAddLight(world, light);
            lights.push_back(light);
        }
        // Frames are drawn inside a camera update, as the game draws them.
        view.Open(world);
        camera = view.camera;
        const QvV3d eye = {32.0f, 30.0f, -10.0f};
        QvFrameTranslate(view.frame, &eye, qvCOMBINE_REPLACE);
        _qvFrameSyncDirty();
    }
    ~Scene() {
        view.Close();
        QVSRCGLOBAL(currentWorld) = nullptr;
        for (QpLight* light : lights) {
            QpWorldRemoveLight(world, light);
            QpLightSetFrame(light, nullptr);
            QpLightDestroy(light);
        }
        for (QpAtomic* atomic : atomics) {
            QpWorldRemoveAtomic(world, atomic);
            QpAtomicSetFrame(atomic, nullptr);
            QpAtomicDestroy(atomic);
        }
        for (QvFrame* frame : frames) QvFrameDestroy(frame);
        if (texture != nullptr) QvTextureDestroy(texture);
        else if (raster != nullptr) QvRasterDestroy(raster);
        if (world != nullptr) QpWorldDestroy(world);
    }
    bool Frame() {
        if (QvCameraBeginUpdate(camera) == nullptr) return false;
        bool drawn = true;
        for (QpAtomic* atomic : atomics) drawn = AtomicDefaultRenderCallBack(atomic) != nullptr && drawn;
        QvCameraEndUpdate(camera);
        return drawn;
    }

    bool started = false;
    QpWorld* world = nullptr;
    QvRaster* raster = nullptr;
    QvTexture* texture = nullptr;
    std::vector<QpAtomic*> atomics;
    std::vector<QpLight*> lights;
    std::vector<QvFrame*> frames;
    bench::WorldCamera view;
    QvCamera* camera = nullptr;
};

void SetRate(benchmark::State& state) {
    // Microseconds per atomic: the inverse of atomics per microsecond.
    state.counters["us/atomic"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kAtomics / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GenericPipelineRecording(benchmark::State& state) {
    Scene scene;
    if (!scene.started) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    CountingBackEnd backEnd;
    gfx::SoftDevice* device = gfx::InstalledSoftDevice();
    if (device != nullptr) device->SetBackEnd(&backEnd);
    // The first frame instances every block.
    if (!scene.Frame() || backEnd.draws == 0) {
        state.SkipWithError("an atomic was not drawn");
        return;
    }
    const uint64_t before = bench::EngineAllocations();
    for (auto _ : state) {
        if (!scene.Frame()) {
            state.SkipWithError("an atomic was not drawn");
            break;
        }
    }
    if (device != nullptr) device->SetBackEnd(nullptr);
    SetRate(state);
    state.counters["allocs/frame"] = benchmark::Counter(
        static_cast<double>(bench::EngineAllocations() - before) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
}
BENCHMARK(BM_GenericPipelineRecording)->Unit(benchmark::kMillisecond);

// The peer, a plain loop over the same device and back end: per atomic, the
// distance to every point light, the nearest four kept in order, the
// ambient lights summed; the four device lights set (and enabled where they
// were not), the world transform and the material; then per mesh 40 states
// recorded and marked, each marked one compared with the device's own table
// and set where it differs, the stream source, the texture bound and the
// indexed draw. The device calls per atomic match ours: four draws, four
// lights, one transform, one material, one stream, four texture binds and
// about twenty stage-state changes.
class PlainMeshes {
public:
    static constexpr uint32_t kFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_DIFFUSE | (2u << gfx::D3DFVF_TEXCOUNT_SHIFT);
    static constexpr uint32_t kStride = 12 + 12 + 4 + 16;
    static constexpr int32_t kVerticesPerMesh = 10, kIndicesPerMesh = 24;
    static constexpr uint32_t kStages = 2, kTypes = 20;
    static constexpr int32_t kStatesPerMesh = kStages * kTypes;

    PlainMeshes() {
        ok = gfx::D3DDevice_CreateVertexBuffer(kStride * kVerticesPerMesh * kMeshes, 0, kFvf, 0, &buffer) >= 0 &&
             gfx::D3DDevice_CreateTexture(16, 16, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &textures[0]) >= 0 &&
             gfx::D3DDevice_CreateTexture(16, 16, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &textures[1]) >= 0;
        // Two rows of quads a mesh, as the grid's bands are drawn.
        for (int32_t m = 0; m < kMeshes; ++m)
            for (int32_t q = 0; q < 4; ++q) {
                const uint16_t v = static_cast<uint16_t>(m * kVerticesPerMesh + q);
                const uint16_t quad[6] = {v, static_cast<uint16_t>(v + 5), static_cast<uint16_t>(v + 1),
                                          static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 5),
                                          static_cast<uint16_t>(v + 6)};
                std::copy(quad, quad + 6, indices[m] + q * 6);
            }
        // Five of each mesh's states differ from the other meshes'.
        for (int32_t m = 0; m < kMeshes; ++m)
            for (int32_t s = 0; s < kStatesPerMesh; ++s)
                meshStates[m][s] = static_cast<uint32_t>(s < 5 ? m * 7 + s + 1 : s * 3 + 1);
    }
    ~PlainMeshes() {
        for (gfx::D3DTexture* texture : textures)
            if (texture != nullptr) gfx::D3DResource_Release(texture);
        if (buffer != nullptr) gfx::D3DResource_Release(buffer);
    }

    // The meshes' vertex format stays set across frames, as ours does.
    void Begin() { gfx::D3DDevice_SetVertexShader(kFvf); }

    void Atomic(const QvV3d& centre, const QvV3d* const* chosen, int32_t count, const float ambient[4]) {
        gfx::IDevice& device = gfx::Device();
        for (int32_t i = 0; i < count; ++i) {
            gfx::D3DLIGHT8 light = {};
            light.Type = gfx::D3DLIGHT_POINT;
            light.Diffuse = {0.2f, 0.2f, 0.2f, 1.0f};
            light.Specular = light.Diffuse;
            light.Position = {chosen[i]->x, chosen[i]->y, chosen[i]->z};
            light.Range = kPointRadius;
            light.Attenuation0 = 1.0f;
            device.D3DDevice_SetLight(static_cast<uint32_t>(i), &light);
            if (!enabled[i]) {
                device.D3DDevice_LightEnable(static_cast<uint32_t>(i), true);
                enabled[i] = true;
            }
        }
        gfx::D3DMATRIX world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {centre.x, centre.y, centre.z, 1}}};
        device.D3DDevice_SetTransform(gfx::D3DTS_WORLD, &world);
        gfx::D3DMATERIAL8 material = {};
        material.Diffuse = {1, 1, 1, 1};
        material.Ambient = {ambient[0], ambient[1], ambient[2], ambient[3]};
        device.D3DDevice_SetMaterial(&material);
        device.D3DDevice_SetStreamSource(0, buffer, kStride);
        for (int32_t m = 0; m < kMeshes; ++m) {
            // Each state asked for is recorded and marked on its first request
            // since the last flush, as the state cache's setters do.
            // Entry s is type s / 2 of stage s % 2.
            uint32_t counts[kStages] = {};  // the lists are empty after each flush
            const uint32_t* values = meshStates[m];
            auto mark = [this](uint32_t stage, uint32_t type, uint32_t value, uint32_t& count) {
                cached[stage][type] = value;
                if (dirty[stage][type] != 0) return;
                dirty[stage][type] = 1;
                list[stage][count++] = type;
            };
            uint32_t count0 = 0, count1 = 0;
            for (uint32_t type = 0; type < static_cast<uint32_t>(kTypes); ++type) {
                mark(0, type, values[2 * type], count0);
                mark(1, type, values[2 * type + 1], count1);
            }
            counts[0] = count0;
            counts[1] = count1;
            // Flush: every marked state is compared with the device's own
            // table, and only those that differ are set.
            for (uint32_t stage = 0; stage < kStages; ++stage) {
                const uint32_t* held = device.StageStateValues(stage);
                const uint32_t count = counts[stage];
                for (uint32_t i = 0; i < count; ++i) {
                    const uint32_t type = list[stage][i];
                    const uint32_t value = cached[stage][type];
                    dirty[stage][type] = 0;
                    if (value != held[type]) device.D3DDevice_SetTextureStageState(stage, type, value);
                }
            }
            device.D3DDevice_SetTexture(0, textures[m & 1]);
            device.D3DDevice_DrawIndexedVertices(gfx::D3DPT_TRIANGLELIST, kIndicesPerMesh, indices[m]);
        }
    }

    bool ok = false;

private:
    gfx::D3DVertexBuffer* buffer = nullptr;
    gfx::D3DTexture* textures[2] = {};
    uint16_t indices[kMeshes][kIndicesPerMesh] = {};
    uint32_t meshStates[kMeshes][kStatesPerMesh] = {};
    uint32_t cached[kStages][kTypes] = {};
    uint8_t dirty[kStages][kTypes] = {};
    uint32_t list[kStages][kTypes] = {};
    bool enabled[4] = {};
};

void BM_PlainLightChoiceAndStates(benchmark::State& state) {
    // The same engine and device as ours, drawing to the same back end.
    Scene scene;
    PlainMeshes meshes;
    if (!scene.started || !meshes.ok) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    CountingBackEnd backEnd;
    gfx::SoftDevice* device = gfx::InstalledSoftDevice();
    if (device != nullptr) device->SetBackEnd(&backEnd);
    std::vector<QvV3d> centres, points;
    for (int32_t i = 0; i < kAtomics; ++i) centres.push_back(AtomicPosition(i));
    for (int32_t i = 0; i < kPointLights; ++i) points.push_back(PointLightPosition(i));
    const float ambient[kAmbientLights][4] = {{0.2f, 0.2f, 0.2f, 1}, {0.2f, 0.2f, 0.2f, 1}, {0.2f, 0.2f, 0.2f, 1},
                                              {0.2f, 0.2f, 0.2f, 1}};
    meshes.Begin();
    for (auto _ : state) {
        for (const QvV3d& c : centres) {
            struct Choice {
                float distance;
                int32_t light;
            } best[4];
            int32_t count = 0;
            for (int32_t l = 0; l < kPointLights; ++l) {
                const float dx = points[l].x - c.x, dy = points[l].y - c.y, dz = points[l].z - c.z;
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                if (d - 1.0f > kPointRadius) continue;
                int32_t at = count < 4 ? count : 4;
                while (at > 0 && best[at - 1].distance > d) {
                    if (at < 4) best[at] = best[at - 1];
                    --at;
                }
                if (at < 4) best[at] = {d, l};
                count = std::min(count + 1, 4);
            }
            float sum[4] = {0, 0, 0, 1};
            for (const auto& a : ambient)
                for (int k = 0; k < 4; ++k) sum[k] += a[k];
            const QvV3d* chosen[4];
            for (int32_t i = 0; i < count; ++i) chosen[i] = &points[static_cast<size_t>(best[i].light)];
            meshes.Atomic(c, chosen, count, sum);
        }
        benchmark::ClobberMemory();
    }
    if (device != nullptr) device->SetBackEnd(nullptr);
    if (backEnd.draws != static_cast<uint64_t>(state.iterations()) * kAtomics * kMeshes) state.SkipWithError("a draw was lost");
    SetRate(state);
}
BENCHMARK(BM_PlainLightChoiceAndStates)->Unit(benchmark::kMillisecond);

}  // namespace
