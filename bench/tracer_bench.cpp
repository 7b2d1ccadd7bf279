// 1,000 live tracers updated and drawn each frame through the engine's
// immediate mode on the software device, beside a plain loop that fills the
// same four vertices per tracer and makes the same render-state sets around
// the same draw. The device hands its primitives to a back end that only
// counts them, so both sides pay the device alike and the difference is the
// tracer's own work.
//
// The tracers' side also reports the allocations of a steady frame: the
// global heap's, the effect allocator's and the engine's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/countedenginememory.h"
#include "bench/countingdevice.h"
#include "bench/countingnew.h"
#include "effects/effect_tracer/effect_tracer.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxinit.h"
#include "pyra/src/vfxrcbase.h"
#include "tests/support/pyra/typedata.h"
#include "tools/vfxwriter/initwriter.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

// Drives real tracer effects and a handwritten ribbon loop over the same thousand paths. Scene
// spawns one sequencer per path, lets a single update create the effects, and then calls the
// tracers directly each frame. The plain benchmark needs only Engine and its camera, and computes
// each ribbon from its age. Path feeds both sides, and the plain loop repeats the effect's colour,
// width and fade as constants, so a change to Params must be made there too.
constexpr int kTracers = 1000;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kWarmFrames = 120;
constexpr int kCountedFrames = 60;
// Slow enough that no tracer arrives while the benchmark runs.
constexpr float kSpeed = 0.05f;

// A path of 100 units away from the camera, on a 40 x 25 grid.
void Path(int i, vec4flt* start, vec4flt* end) {
    // x runs from -20 to 19 and y from -12 to 12; tracer 999 lands at (19, 12). Each path is about
    // 100.6 long, so at kSpeed it takes some 2,000 seconds, or about 120,000 frames of kDt, to
    // cross.
    const float x = static_cast<float>(i % 40) - 20.0f, y = static_cast<float>(i / 40) - 12.0f;
    *start = {{x, y, 30.0f}, 1.0f};
    *end = {{x + 10.0f, y + 5.0f, 130.0f}, 1.0f};
}

// Supplies a tracer with its two ends. They are computed once and stay fixed, so the virtual calls
// only copy them out.
class PathLink : public VFXRCBase {
public:
    explicit PathLink(int i) { Path(i, &m_start, &m_end); }
    void GetStart(vec4flt* out) override { *out = m_start; }
    void GetEnd(vec4flt* out) override { *out = m_end; }

private:
    vec4flt m_start{}, m_end{};
};

test::TypeData<TracerEffectType::kInitSize> Params() {
    test::TypeData<TracerEffectType::kInitSize> d;
    // The plain loop mirrors these values: colour 1, 0.9, 0.5, alpha falling from 1 by 0.5 over
    // the path, and width going from 0.05 to 0.1.
    d.Floats(16, {kSpeed, 1.0f, 0.9f, 0.5f, 0.0f, 1.0f, -0.5f, 0.0f, 1.0f, 0.05f, 0.1f});
    return d;
}

struct Engine {
    bench::CountingDevice device;
    bool started = false;
    std::unique_ptr<bench::UpdatingCamera> view;

    Engine() {
        const QvEngineOpenArgs args = {0};
        // Each step runs only if the one before succeeded. The counting memory functions go in at
        // init, so EngineAllocations covers the engine's whole life.
        started = QvEngineInit(bench::CountedEngineMemory(), 0, 0) && QvEngineOpen(&args) && QvEngineStart();
        if (!started) return;
        view = std::make_unique<bench::UpdatingCamera>();
        Glue_SetCamera(view->camera);
    }
    ~Engine() {
        // The effects' camera pointer is cleared before the camera it refers to is destroyed, and
        // the camera goes while the engine is still running.
        Glue_SetCamera(nullptr);
        view.reset();
        // Undoes only the stages that were reached. The second test reads the status again after
        // the stop, so a started engine is both stopped and closed, while one that was merely
        // opened is just closed.
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
    }
};

struct Scene : Engine {
    // init is built over this block's data, so the block is declared first and thus destroyed
    // last.
    test::InitBlock block;
    std::unique_ptr<VFXInit> init;
    std::vector<TracerEffect*> tracers;

    Scene() {
        if (!started) return;
        RegisterTracerEffect();
        const auto d = Params();
        test::InitWriter w;
        w.Name("tracer").Event(w.Effect(TracerEffectType::kId, 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        block = w.Flags(kVFXInitFlag_AlwaysUpdate).Build();
        // The init is patched before any sequencer is spawned from it; if patching fails, tracers
        // stays empty and the benchmark skips.
        init = std::make_unique<VFXInit>(block.data, block.size);
        if (!TFXSequencer::PatchInit(init.get())) return;
        mat44flt m;
        mat44flt_Identity(&m);
        for (int i = 0; i < kTracers; ++i) {
            TFXSequencer* seq = TFXSequencer::Spawn(init.get(), &m, 0, {nullptr, -1});
            // The path is attached before the first UpdateAll, because the effect's event is due
            // at time 0. A failed spawn is passed over here and shows up later as a short tracers
            // list.
            if (seq != nullptr) seq->pcontext = new PathLink(i);
        }
        TFXSequencer::UpdateAll(kDt);
        // The init has a single event and it is a tracer, which is what makes index 0 and the cast
        // valid.
        for (TFXSequencer* seq = TFXSequencer::First(); seq != nullptr; seq = seq->next)
            if (TEffect* e = seq->Events()[0].pEffectInstance) tracers.push_back(static_cast<TracerEffect*>(e));
    }
    ~Scene() {
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
        UnregisterTracerEffect();
    }

    // Sequencers are not updated here, so the time is that of the tracers alone. All of them
    // advance before the first is drawn.
    void Frame() {
        for (TracerEffect* t : tracers) t->Advance(kDt);
        for (TracerEffect* t : tracers) t->Render();
    }
};

void BM_TracersFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.started || scene.tracers.size() != kTracers) {
        state.SkipWithError("the tracers did not start");
        return;
    }
    // The warm frames let buffers reach their steady size, so the allocation counts that follow
    // exclude first-use growth. Those counts are taken over 60 untimed frames, which keeps reading
    // them out of the measured loop.
    for (int f = 0; f < kWarmFrames; ++f) scene.Frame();
    const uint64_t heap = bench::HeapCalls();
    const uint64_t blocks = VFXAllocCount();
    const uint64_t engine = bench::EngineAllocations();
    for (int f = 0; f < kCountedFrames; ++f) scene.Frame();
    const uint64_t allocations =
        (bench::HeapCalls() - heap) + (VFXAllocCount() - blocks) + (bench::EngineAllocations() - engine);
    // Taken after the warm and counted frames, so draws_per_frame covers the timed ones only.
    const uint64_t draws = scene.device.backEnd.draws;
    uint64_t frames = 0;
    for (auto _ : state) {
        scene.Frame();
        ++frames;
    }
    // Anything below 1,000 means tracers ended during the run and the later frames measured less
    // work than the plain loop does.
    int live = 0;
    for (TracerEffect* t : scene.tracers) live += t->IsDead() ? 0 : 1;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / kCountedFrames;
    state.counters["live"] = live;
    state.counters["draws_per_frame"] =
        frames > 0 ? static_cast<double>(scene.device.backEnd.draws - draws) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_TracersFrame)->Unit(benchmark::kMicrosecond);

// The same ribbons from arrays: each frame every ribbon's two ends move
// along its path, its four corners are filled and drawn between the same
// seven render-state sets and their restores.
struct PlainRibbon {
    // The ends stay fixed; only age changes from frame to frame.
    vec4flt start, end;
    float age;
};

void BM_PlainTracerLoop(benchmark::State& state) {
    Engine engine;
    if (!engine.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    // Value-initialised, so each age starts at 0 and the first frame's tail sits exactly at the
    // start of its path.
    std::vector<PlainRibbon> ribbons(kTracers);
    for (int i = 0; i < kTracers; ++i) Path(i, &ribbons[i].start, &ribbons[i].end);
    struct StateSet {
        QvRenderState state;
        uintptr_t value;
    };
    const StateSet sets[] = {{qvRENDERSTATETEXTURERASTER, 0},  {qvRENDERSTATEVERTEXALPHAENABLE, 1},
                             {qvRENDERSTATEDESTBLEND, 2},       {qvRENDERSTATESRCBLEND, 5},
                             {qvRENDERSTATECULLMODE, 1},        {qvRENDERSTATEALPHATESTREFERENCE, 0},
                             {qvRENDERSTATEZWRITEENABLE, 0}};
    // Taken from the table, so saved always has one slot for each state set.
    constexpr int kSets = static_cast<int>(std::size(sets));
    vec4flt eye;
    // Read once, as the camera does not move during the run.
    VFXGlue_GetCameraPosition(engine.view->camera, &eye);
    for (auto _ : state) {
        for (PlainRibbon& r : ribbons) {
            r.age += kDt;
            const float length = Vec3DistanceAligned(&r.start, &r.end);
            // Fractions of the path. The tail is where the head was one frame earlier, so a ribbon
            // is kSpeed * kDt long, under a thousandth of a unit.
            const float tHead = r.age * kSpeed / length, tTail = (r.age - kDt) * kSpeed / length;
            vec4flt tail, head;
            Vec3Lerp(&r.start, &r.end, tTail, &tail);
            Vec3Lerp(&r.start, &r.end, tHead, &head);
            // Halfway along, at t = 0.5, the width is 0.075 and the alpha 0.75 * 255 = 191 after
            // truncation.
            const float tailWidth = 0.05f + 0.05f * tTail, headWidth = 0.05f + 0.05f * tHead;
            const uint32_t tailAlpha = static_cast<uint32_t>((1.0f - 0.5f * tTail) * 255.0f);
            const uint32_t headAlpha = static_cast<uint32_t>((1.0f - 0.5f * tHead) * 255.0f);
            vec4flt a, b, n, side;
            Vec3Sub(&tail, &eye, &a);
            Vec3Sub(&head, &eye, &b);
            // The cross product of the two eye-to-end vectors is perpendicular to both the ribbon
            // and the line of sight, so widening along it turns the flat side to the camera.
            Vec3Cross(&a, &b, &n);
            Vec3Normalize(&n, &side);
            // 1, 0.9 and 0.5 times 255, truncated: 255, 229 and 127.
            const uint32_t rgb = 0xFFE57Fu;
            QvIm3DVertex v[4] = {};
            const float widths[2] = {tailWidth, headWidth};
            const vec4flt* ends[2] = {&tail, &head};
            const uint32_t alphas[2] = {tailAlpha, headAlpha};
            // The high bit of k picks the end and the low bit the side, giving tail +, tail -,
            // head +, head -, the zigzag order a strip needs for its two triangles. Corner 3 is
            // the head moved by -headWidth, with u = 1 and v = 1. The width is applied to each
            // side, so the ribbon is twice as wide as its value.
            for (int k = 0; k < 4; ++k) {
                const float s = (k & 1) != 0 ? -widths[k / 2] : widths[k / 2];
                v[k].objVertex = {ends[k / 2]->x + side.x * s, ends[k / 2]->y + side.y * s, ends[k / 2]->z + side.z * s};
                v[k].color = alphas[k / 2] << 24 | rgb;
                v[k].u = static_cast<float>(k & 1);
                v[k].v = static_cast<float>(k / 2);
            }
            void* saved[kSets];
            for (int i = 0; i < kSets; ++i) {
                // Each old value is read before it is overwritten; the loop after the draw puts
                // them back in reverse order, whether or not the transform succeeded.
                QvRenderStateGet(sets[i].state, &saved[i]);
                QvRenderStateSet(sets[i].state, reinterpret_cast<void*>(sets[i].value));
            }
            // The End call belongs to a successful transform, so both it and the draw are skipped
            // when the transform returns null.
            if (QvIm3DTransform(v, 4, nullptr, qvIM3D_VERTEXUV | qvIM3DTRANSFORMADDEDFLAGS) != nullptr) {
                QvIm3DRenderPrimitive(qvPRIMTYPETRISTRIP);
                QvIm3DEnd();
            }
            for (int i = kSets - 1; i >= 0; --i) QvRenderStateSet(sets[i].state, saved[i]);
        }
    }
}
BENCHMARK(BM_PlainTracerLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
