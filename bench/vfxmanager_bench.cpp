// The effect manager's frame (update pass, then culling and submission for
// one camera) with 2,000 live effects, beside a plain loop doing the same
// per-effect work on arrays: time step, due test, world-matrix product,
// sphere test against the camera's planes and one queued element.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/startedengine.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/teffect.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxinit.h"
#include "pyra/src/vfxmanager.h"
#include "rt_math/umatflt.h"
#include "tests/support/pyra/effectcamera.h"
#include "tests/support/pyra/initwriter.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

namespace {

constexpr int kEffects = 2000;
constexpr float kDt = 1.0f / 60.0f;

// A camera at the origin looking along +z, with the effect library's camera list on it.
struct Scene {
    bench::StartedEngine engine;
    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    Scene() {
        const test::EffectCamera made = test::MakeEffectCamera(1.0f, 500.0f);
        camera = made.camera;
        frame = made.frame;
    }
    ~Scene() {
        QvCameraDestroy(camera);
        QvFrameDestroy(frame);
    }
    void Watch() {
        VFXCameraList& list = VFXGlue_GetCameraList();
        list.n = 1;
        list.cameras[0] = camera;
        list.displayLists[0] = nullptr;
    }
};

float Spread(int i, int n) { return static_cast<float>(i % n) - static_cast<float>(n) * 0.5f; }

void BM_ManagerFrame(benchmark::State& state) {
    Scene scene;
    Pyra::StartVFXManagerState();
    uint8_t data[36] = {'b', 'e', 'n', 'c', 'h'};
    const float forever = 1.0e9f;
    std::memcpy(data + 32, &forever, 4);
    test::InitWriter w;
    w.Name("bench").Flags(kVFXInitFlag_AlwaysUpdate).Event(w.Effect(VFXTypeId(".tmp"), 0, 0, sizeof data, data), 0, 0.0f);
    test::InitBlock block = w.Build();
    VFXManager::LoadInit(block.data, block.size);
    VFXInit* init = VFXManager::FindInit(VFXName::FromText("bench"));
    for (int i = 0; i < kEffects; ++i) {
        mat44flt m;
        mat44flt_Identity(&m);
        m.m[12] = Spread(i, 40), m.m[13] = Spread(i / 40, 50), m.m[14] = 20.0f + static_cast<float>(i % 7);
        TFXSequencer::Spawn(init, &m, 0, {nullptr, -1});
    }
    scene.Watch();
    for (auto _ : state) {
        VFXManager::Update(kDt);
        TFXSequencer::CullAll();
    }
    state.SetItemsProcessed(state.iterations() * kEffects);
    Pyra::StopVFXManagerState();
}
BENCHMARK(BM_ManagerFrame);

struct PlainEffect {
    float time;
    float due;
    mat44flt local;
    mat44flt world;
    float radius;
};

void BM_PlainLoop(benchmark::State& state) {
    Scene scene;
    std::vector<PlainEffect> effects(kEffects);
    for (int i = 0; i < kEffects; ++i) {
        PlainEffect& e = effects[static_cast<size_t>(i)];
        e.time = 0.0f;
        e.due = 0.0f;
        e.radius = 1.0f;
        mat44flt_Identity(&e.local);
        e.local.m[12] = Spread(i, 40), e.local.m[13] = Spread(i / 40, 50), e.local.m[14] = 20.0f + static_cast<float>(i % 7);
    }
    mat44flt parent;
    mat44flt_Identity(&parent);
    std::vector<void*> queued;
    queued.reserve(kEffects);
    for (auto _ : state) {
        queued.clear();
        for (PlainEffect& e : effects) {
            e.time += kDt;
            if (e.time < e.due) continue;
            Matrix44Multiply(&e.local, &parent, &e.world);
            const vec4flt centre = {e.world.m[12], e.world.m[13], e.world.m[14], 1.0f};
            if (VFXGlue_SphereInFrustum(scene.camera, &centre, e.radius) >= 0) queued.push_back(&e);
        }
        benchmark::DoNotOptimize(queued.data());
    }
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(BM_PlainLoop);

}  // namespace
