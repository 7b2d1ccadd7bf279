// One frame of the projected shadow on the software device, rasterised: a
// caster of two cubes rendered into the 256 x 256 shadow raster, four blur
// steps, the intensity pass, the receivers of the shadow volume (40 grid
// atomics) listed and drawn again with the shadow projected. Reported as
// microseconds per frame, with the engine's allocations per frame after
// the first.
// Aim: no allocation per steady frame.

#include <benchmark/benchmark.h>

#include "bench/countedenginememory.h"
#include "bench/startedengine.h"
#include "bench/worldcamera.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/qpshader.h"
#include "framework/core/graphics/shadowcaster.h"
#include "framework/core/graphics/shadowcastinginfo.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// Laid out in rows of eight by i % 8 and i / 8, so 40 receivers make five full rows. Number 39 has
// its corner at x = 28 + 7 = 35 and z = 28 + 4 = 32, on the plane y = 30 below the caster.
constexpr int32_t kReceivers = 40;

// The chain stops at the first attach that fails, and the result goes back to StartedEngine, which
// is given this function as its callback.
bool AttachPlugins() {
    return QpWorldPluginAttach() && TOVU::QpGeometryFlagPluginAttach() && TOVU::QpTOVUMaterialPluginAttach() &&
           TOVU::QpDynamicLightingPluginAttach() && TOVU::QpDisplayListPluginAttach() && TOVU::QpShaderPluginAttach() &&
           TOVU::QpTOVUAtomicPluginAttach() && TOVU::QpLtMap2PluginAttach();
}

// The constructor builds the world, caster, receivers, light and cameras once, Frame draws that
// unchanged scene again and again, and the destructor takes it apart. A constructor that stops
// early leaves the later pointers null, which the destructor allows for.
class Scene {
public:
    Scene() {
        started = engine.started;
        info = ShadowCasting::GetShadowCastingInfo();
        if (!started || info == nullptr) return;
        world = models::BspWorld(models::BspWorldSpec{});
        if (world == nullptr) {
            started = false;
            return;
        }
        caster = models::SharedGeometryClump(2);
        const QvV3d at = {31.0f, 32.0f, 32.0f};
        QvFrameTranslate(QpClumpGetFrame(caster), &at, qvCOMBINE_REPLACE);
        QpWorldAddClump(world, caster);
        QpMaterial* material = QpMaterialCreate();
        QpGeometry* geometry = models::GridGeometry(3, &material, 1);
        // The geometry keeps its own hold on the material, so the local one is dropped here. The
        // same is done with the geometry below, once the 40 atomics share it.
        QpMaterialDestroy(material);
        for (int32_t i = 0; i < kReceivers; ++i) {
            QpAtomic* atomic = QpAtomicCreate();
            QpAtomicSetGeometry(atomic, geometry, 0);
            QvFrame* frame = QvFrameCreate();
            const QvV3d corner = {28.0f + static_cast<float>(i % 8), 30.0f, 28.0f + static_cast<float>(i / 8)};
            QvFrameTranslate(frame, &corner, qvCOMBINE_REPLACE);
            QpAtomicSetFrame(atomic, frame);
            QpAtomicSetPipeline(atomic, TOVU::QpShaderGetGenericPipeline());
            QpWorldAddAtomic(world, atomic);
            receivers.push_back(atomic);
        }
        QpGeometryDestroy(geometry);
        light = QpLightCreate(qpLIGHTDIRECTIONAL);
        lightFrame = QvFrameCreate();
        const QvV3d xAxis = {1, 0, 0};
        QvFrameRotate(lightFrame, &xAxis, 90.0f, qvCOMBINE_REPLACE);  // shining down
        QpLightSetFrame(light, lightFrame);
        QpWorldAddLight(world, light);
        view.Open(world);
        camera = view.camera;
        QvFrameRotate(view.frame, &xAxis, 90.0f, qvCOMBINE_REPLACE);
        const QvV3d eye = {32.0f, 40.0f, 32.0f};
        // Applied after the rotation, so the eye lands exactly at (32, 40, 32) in world space.
        // Replacing instead of combining would wipe out the downward turn set just before.
        QvFrameTranslate(view.frame, &eye, qvCOMBINE_POST);
        // The casting info is not made by the scene but fetched from a getter, so its pointer to
        // the caster has to be cleared again before the caster is destroyed.
        info->SetClump(caster);
        info->SetBlurPasses(1);
        info->SetIntensity(0.65f);
        _qvFrameSyncDirty();
    }
    // The order matters: the info lets go of the caster first, then the shadow camera, light,
    // atomics and clump leave the world before they are destroyed, and the world goes last.
    ~Scene() {
        if (info != nullptr) info->SetClump(nullptr);
        if (world != nullptr) {
            if (QvCamera* shadow = info != nullptr ? info->GetShadowCamera() : nullptr)
                if (QvCameraGetWorld(shadow) != nullptr) QpWorldRemoveCamera(world, shadow);
        }
        view.Close();
        if (light != nullptr) {
            QpWorldRemoveLight(world, light);
            QpLightSetFrame(light, nullptr);
            QpLightDestroy(light);
            QvFrameDestroy(lightFrame);
        }
        for (QpAtomic* atomic : receivers) {
            QpWorldRemoveAtomic(world, atomic);
            // Fetched before the atomic is detached, since afterwards nothing here leads to the
            // frame. The scene made it and destroys it itself.
            QvFrame* frame = QpAtomicGetFrame(atomic);
            QpAtomicSetFrame(atomic, nullptr);
            QvFrameDestroy(frame);
            QpAtomicDestroy(atomic);
        }
        if (caster != nullptr) {
            QpWorldRemoveClump(world, caster);
            QpClumpDestroy(caster);
        }
        if (world != nullptr) QpWorldDestroy(world);
    }
    // The shadow's frame inside the receiving camera's update.
    bool Frame() {
        if (QvCameraBeginUpdate(camera) == nullptr) return false;
        info->Render(camera);
        // Checked before the update ends: rendering the shadow inside this camera's update must
        // hand the update back to the same camera.
        const bool resumed = QvCameraGetCurrentCamera() == camera;
        QvCameraEndUpdate(camera);
        return resumed;
    }

    // Declared first, so it is built before the other members and destroyed after them, when the
    // destructor has already released the world objects.
    bench::StartedEngine engine{bench::CountedEngineMemory(), AttachPlugins};
    bool started = false;
    ShadowCastingInfo* info = nullptr;
    QpWorld* world = nullptr;
    QpClump* caster = nullptr;
    std::vector<QpAtomic*> receivers;
    QpLight* light = nullptr;
    QvFrame* lightFrame = nullptr;
    bench::WorldCamera view;
    QvCamera* camera = nullptr;
};

void BM_ShadowFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.started) {
        state.SkipWithError("the scene could not be built");
        return;
    }
    // The first frame instances every block.
    if (!scene.Frame() || scene.info->GetShadowLight() == nullptr) {
        state.SkipWithError("the first frame drew no shadow");
        return;
    }
    // Taken after the first frame, so what that frame allocates stays out of the count.
    const uint64_t before = bench::EngineAllocations();
    for (auto _ : state) {
        if (!scene.Frame()) {
            state.SkipWithError("the frame failed");
            break;
        }
    }
    // Millions of frames per second, inverted into microseconds per frame: 500 frames in 2 s give
    // 0.0005 / 2 = 0.00025, and its inverse is 4000.
    state.counters["us/frame"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The lower bound of 1 keeps the division defined if no iteration was completed.
    state.counters["allocs/frame"] = benchmark::Counter(
        static_cast<double>(bench::EngineAllocations() - before) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
}
BENCHMARK(BM_ShadowFrame)->Unit(benchmark::kMillisecond);

}  // namespace

