// Frustum queries over a world's sector tree, beside the plain loop they
// replace:
// - a world of 4,096 sectors (depth 12, a 16 x 16 x 16 grid over a cube of
//   1,024) holding 20,000 small atomics spread over it;
// - camera synchronisation (the sector list) plus QvCameraForAllAtomicsInFrustum
//   for a narrow view (about 5 % of the atomics) and for a view of the whole
//   world;
// - the same two views answered by testing every atomic's sphere with
//   QvCameraFrustumTestSphere;
// - re-tying 1,000 atomics that move at each step.
// Aim: beat the plain loop on the narrow view and match it on the whole.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/startedengine.h"
#include "system/startup.h"
#include "tools/models/qpbspworld.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpwrldobj.h"

namespace {

constexpr int32_t numAtomics = 20000;
constexpr int32_t numMoving = 1000;
constexpr float worldSize = 1024.0f;

class FrustumWorld {
    // Made first and destroyed last: the engine outlives the scene.
    bench::StartedEngine engine{&GlobalHeapEngineMemoryTable, QpWorldPluginAttach, 0};

public:
    FrustumWorld() {
        started = engine.started;
        if (!started) return;
        models::BspWorldSpec spec;
        spec.depth = 12;
        spec.size = worldSize;
        world = models::BspWorld(spec);
        if (world == nullptr) return;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(0.0f, worldSize);
        for (int32_t i = 0; i < numAtomics; ++i) {
            QpAtomic* atomic = QpAtomicCreate();
            QvFrame* frame = QvFrameCreate();
            if (atomic == nullptr || frame == nullptr) return;
            atomic->boundingSphere = {{0.0f, 0.0f, 0.0f}, 2.0f};
            const QvV3d at = {place(random), place(random), place(random)};
            QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
            QpAtomicSetFrame(atomic, frame);
            QpWorldAddAtomic(world, atomic);
            atomics.push_back(atomic);
            frames.push_back(frame);
        }
        camera = QvCameraCreate();
        cameraFrame = QvFrameCreate();
        QvCameraSetFrame(camera, cameraFrame);
        QvCameraSetNearClipPlane(camera, 1.0f);
        QvCameraSetFarClipPlane(camera, 4000.0f);
        QpWorldAddCamera(world, camera);
        _qvFrameSyncDirty();
        ready = true;
    }
    ~FrustumWorld() {
        if (camera != nullptr) QvCameraDestroy(camera);
        for (QpAtomic* atomic : atomics) {
            QpWorldRemoveAtomic(world, atomic);
            QpAtomicDestroy(atomic);
        }
        for (QvFrame* frame : frames) QvFrameDestroy(frame);
        if (cameraFrame != nullptr) QvFrameDestroy(cameraFrame);
        if (world != nullptr) QpWorldDestroy(world);
    }

    // The camera looking along +z at the world's middle from below it; a
    // window of 0.16 sees about 5 % of it, 1.0 all of it.
    void Aim(float window) {
        const QvV3d at = {worldSize / 2, worldSize / 2, window < 0.5f ? -200.0f : -700.0f};
        QvFrameTranslate(cameraFrame, &at, qvCOMBINE_REPLACE);
        const QvV2d view = {window, window};
        QvCameraSetViewWindow(camera, &view);
        _qvFrameSyncDirty();
    }

    bool started = false;
    bool ready = false;
    QpWorld* world = nullptr;
    QvCamera* camera = nullptr;
    QvFrame* cameraFrame = nullptr;
    std::vector<QpAtomic*> atomics;
    std::vector<QvFrame*> frames;
};

FrustumWorld& TheWorld() {
    static FrustumWorld world;
    return world;
}

QpAtomic* Count(QpAtomic* atomic, void* data) {
    ++*static_cast<int64_t*>(data);
    return atomic;
}

void BM_SyncAndQuery(benchmark::State& state) {
    FrustumWorld& world = TheWorld();
    if (!world.ready) {
        state.SkipWithError("the world could not be built");
        return;
    }
    const float window = static_cast<float>(state.range(0)) / 100.0f;
    world.Aim(window);
    int64_t seen = 0;
    for (auto _ : state) {
        seen = 0;
        QvFrameUpdateObjects(world.cameraFrame);
        _qvFrameSyncDirty();
        QvCameraForAllAtomicsInFrustum(world.camera, Count, &seen);
    }
    state.counters["atomics"] = static_cast<double>(seen);
    state.counters["sectors"] = _qpCameraWorldExt(world.camera)->numFrustumSectors;
}

void BM_PlainLoop(benchmark::State& state) {
    FrustumWorld& world = TheWorld();
    if (!world.ready) {
        state.SkipWithError("the world could not be built");
        return;
    }
    world.Aim(static_cast<float>(state.range(0)) / 100.0f);
    int64_t seen = 0;
    for (auto _ : state) {
        seen = 0;
        for (QpAtomic* atomic : world.atomics)
            if (QvCameraFrustumTestSphere(world.camera, QpAtomicGetWorldBoundingSphere(atomic)) !=
                qvFRUSTUMOUTSIDE)
                ++seen;
        benchmark::DoNotOptimize(seen);
    }
    state.counters["atomics"] = static_cast<double>(seen);
}

void BM_RetieMovingAtomics(benchmark::State& state) {
    FrustumWorld& world = TheWorld();
    if (!world.ready) {
        state.SkipWithError("the world could not be built");
        return;
    }
    const QvV3d step = {3.0f, 0.0f, 0.0f};
    float direction = 1.0f;
    for (auto _ : state) {
        const QvV3d move = {step.x * direction, 0.0f, 0.0f};
        direction = -direction;
        for (int32_t i = 0; i < numMoving; ++i)
            QvFrameTranslate(world.frames[static_cast<size_t>(i)], &move, qvCOMBINE_POST);
        _qvFrameSyncDirty();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * numMoving);
}

}  // namespace

// Window half-sizes in hundredths: the narrow view and the whole world.
BENCHMARK(BM_SyncAndQuery)->Arg(16)->Arg(100);
BENCHMARK(BM_PlainLoop)->Arg(16)->Arg(100);
BENCHMARK(BM_RetieMovingAtomics);
