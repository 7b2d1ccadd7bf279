// The effect manager's frame with 2,000 live sequencers, a quarter each of
// template, distortion, beam and trail effects: its update pass, then the
// render pass's culling and submission to one camera's display list (what
// VFXManager::Render runs once the viewport cameras are collected), the list
// reset after each frame. Beside it a plain loop does the same per-effect
// work on arrays: time step, due test, world-matrix product, sphere test
// against the camera's planes and one queued element.
//
// Each side also reports its host allocations per steady frame (after the
// instances exist), counted by hooks this program installs: C++ new, the
// engine's memory table and the effect library's allocator.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench/startedengine.h"
#include "framework/core/graphics/displaylist.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/teffect.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxinit.h"
#include "pyra/src/vfxmanager.h"
#include "rt_math/umatflt.h"
#include "tests/support/pyra/effectcamera.h"
#include "tests/support/pyra/effectmix.h"
#include "tools/vfxwriter/initwriter.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"

namespace {

std::atomic<uint64_t> g_hostAllocations{0};

void* CountedMalloc(std::size_t size, std::size_t alignment) {
    g_hostAllocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// Out of line, so that the compiler does not pair a free with a new it can see.
__attribute__((noinline)) void CountedFree(void* block) { std::free(block); }

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = CountedMalloc(size, 0)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* block = CountedMalloc(size, static_cast<std::size_t>(alignment))) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept { CountedFree(block); }
void operator delete(void* block, std::align_val_t) noexcept { CountedFree(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { CountedFree(block); }

namespace {

constexpr int kEffects = 2000;
constexpr int kKinds = test::kEffectMixKinds;
constexpr float kDt = 1.0f / 60.0f;
// Large enough that every effect keeps its detail at the grid's distance.
constexpr float kRadius = 4.0f;
constexpr uint32_t kDisplayLayers = 15;
constexpr int kCountedFrames = 100;

void* CountedEngineMalloc(uint32_t size, uint32_t) {
    g_hostAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}
void* CountedEngineResize(void* block, uint32_t size, uint32_t) {
    g_hostAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(block, size);
}
void* CountedEngineCalloc(uint32_t count, uint32_t size, uint32_t) {
    g_hostAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::calloc(count, size);
}
const QvMemoryFuncTable kCountedTable = {CountedEngineMalloc, bench::Free, CountedEngineResize, CountedEngineCalloc};

uint64_t Allocations() { return g_hostAllocations.load(std::memory_order_relaxed) + VFXAllocCount(); }

// A started engine with the display list attached, and a camera at the origin
// looking along +z with a 15-layer list, watched by the effect library.
struct Scene {
    // Made first and destroyed last: the engine outlives the scene.
    bench::StartedEngine engine{&kCountedTable, TOVU::QpDisplayListPluginAttach, 0};
    bool started = false;
    QvCamera* camera = nullptr;
    QvFrame* frame = nullptr;
    TOVU::QpDisplayList* list = nullptr;
    Scene() {
        started = engine.started;
        const test::EffectCamera made = test::MakeEffectCamera(1.0f, 500.0f);
        camera = made.camera;
        frame = made.frame;
        list = TOVU::QpDisplayListCreate(kDisplayLayers, 0, kEffects);
        QpDisplayListSetOnCamera(camera, list);
    }
    ~Scene() {
        TOVU::QpDisplayListReset(list);
        QpDisplayListSetOnCamera(camera, nullptr);
        TOVU::QpDisplayListDestroy(list);
        QvCameraDestroy(camera);
        QvFrameDestroy(frame);
    }
    // What the render pass's camera collection gives for one viewport.
    void Watch() {
        VFXCameraList& cameras = VFXGlue_GetCameraList();
        cameras.n = 1;
        cameras.cameras[0] = camera;
        cameras.displayLists[0] = list;
    }
};

float Spread(int i, int n) { return static_cast<float>(i % n) - static_cast<float>(n) * 0.5f; }

// Effect i's place: a 40 x 50 grid from 20 to 26 units in front of the camera
// (some of it outside the frustum).
void Place(int i, mat44flt* m) {
    mat44flt_Identity(m);
    m->m[12] = Spread(i, 40), m->m[13] = Spread(i / 40, 50), m->m[14] = 20.0f + static_cast<float>(i % 7);
}

// One frame; answers the elements it queued.
size_t ManagerFrame(Scene& scene) {
    VFXManager::Update(kDt);
    TFXSequencer::CullAll();
    // The mix's inits leave the layer selector at 0.
    const size_t queued = scene.list->pLayers[VFXInitDisplayLayer(0)].elements.size();
    TOVU::QpDisplayListReset(scene.list);
    return queued;
}

void BM_ManagerFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.started) {
        state.SkipWithError("engine did not start");
        return;
    }
    Pyra::StartVFXManagerState();
    // The manager reads the blocks where they lie: they must not move.
    std::vector<test::InitBlock> blocks;
    blocks.reserve(kKinds);
    VFXInit* inits[kKinds] = {};
    for (int k = 0; k < kKinds; ++k) {
        blocks.push_back(test::EffectMixInit(k, kRadius));
        VFXManager::LoadInit(blocks.back().data, blocks.back().size);
        inits[k] = VFXManager::FindInit(VFXGuidFromBytes(blocks.back().data));
    }
    for (int i = 0; i < kEffects; ++i) {
        mat44flt m;
        Place(i, &m);
        TFXSequencer::Spawn(inits[i % kKinds], &m, 0, {nullptr, -1});
    }
    scene.Watch();
    // The first frames make the instances; later ones are steady.
    for (int f = 0; f < 3; ++f) ManagerFrame(scene);
    const uint64_t before = Allocations();
    for (int f = 0; f < kCountedFrames; ++f) ManagerFrame(scene);
    const uint64_t allocations = Allocations() - before;
    size_t queued = 0;
    for (auto _ : state) queued = ManagerFrame(scene);
    state.counters["allocs/frame"] = static_cast<double>(allocations) / kCountedFrames;
    state.counters["queued"] = static_cast<double>(queued);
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

struct QueuedElement {
    void* data;
    uint32_t priority;
};

void BM_PlainLoop(benchmark::State& state) {
    Scene scene;
    std::vector<PlainEffect> effects(kEffects);
    for (int i = 0; i < kEffects; ++i) {
        PlainEffect& e = effects[static_cast<size_t>(i)];
        e.time = 0.0f;
        e.due = 0.0f;
        e.radius = kRadius;
        Place(i, &e.local);
    }
    mat44flt parent;
    mat44flt_Identity(&parent);
    std::vector<QueuedElement> queued;
    queued.reserve(kEffects);
    auto frame = [&] {
        queued.clear();
        for (PlainEffect& e : effects) {
            e.time += kDt;
            if (e.time < e.due) continue;
            Matrix44Multiply(&e.local, &parent, &e.world);
            const vec4flt centre = {{e.world.m[12], e.world.m[13], e.world.m[14]}, 1.0f};
            if (VFXGlue_SphereInFrustum(scene.camera, &centre, e.radius) >= 0) {
                const float key = e.world.m[14];
                uint32_t priority;
                std::memcpy(&priority, &key, sizeof priority);
                queued.push_back({&e, priority});
            }
        }
        benchmark::DoNotOptimize(queued.data());
    };
    const uint64_t before = Allocations();
    for (int f = 0; f < kCountedFrames; ++f) frame();
    const uint64_t allocations = Allocations() - before;
    for (auto _ : state) frame();
    state.counters["allocs/frame"] = static_cast<double>(allocations) / kCountedFrames;
    state.counters["queued"] = static_cast<double>(queued.size());
    state.SetItemsProcessed(state.iterations() * kEffects);
}
BENCHMARK(BM_PlainLoop);

}  // namespace
