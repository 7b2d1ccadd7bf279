// UV animation of materials: 1,000 materials, each with two slots (a
// two-node linear and a two-node parametric animation, node 0 on set 0 and
// node 1 on set 1), advanced one frame (1/60 s) and applied, beside a plain
// loop that keeps its own clocks, interpolates the same keyframes, builds the
// same transforms and multiplies the same matrices, in one run. The sides'
// matrices are checked against each other before timing (1e-5). The
// engine side counts its allocations during the timed frames.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/uvanim/qpuvanim.h"
#include "vandre/plugin/uvanim/qpuvanimkey.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"

namespace {

// Drives one shared pair of simulations through the same animation frames, one by the engine's
// materials and one by arithmetic written out by hand. Building the pair starts the engine, gives
// both sides the same clocks, steps them together for 200 frames and keeps the largest difference
// found. Both benchmarks then time further frames on that same pair, so the clocks run on from
// where the comparison, or the previous benchmark run, left them. The engine benchmark refuses to
// time anything if setup fell short or the comparison was too far off.
constexpr int32_t numMaterials = 1000;
constexpr float frameTime = 1.0f / 60.0f;
constexpr float duration = 2.0f;
constexpr float agreement = 1e-5f;

// Per scheme, per node, the data at time 0 and at the duration.
const float kLinear[2][2][6] = {{{1, 0, 0, 1, 0, 0}, {0.5f, 0.1f, -0.1f, 0.8f, 0.75f, 0.25f}},
                                {{1, 0.2f, 0, 1, 0.1f, 0}, {1.2f, 0, 0.3f, 0.9f, -0.5f, 1.0f}}};
// Param below reads the six values as angle, two scales, skew and a translation pair. Node 0 turns
// from 3 to -3 radians, so this data also exercises the angle wrap.
const float kParam[2][2][6] = {{{3.0f, 1, 1, 0, 0, 0}, {-3.0f, 2, 0.5f, 0.1f, 0.3f, 0.2f}},
                               {{0.2f, 1, 1, 0, 0, 0}, {1.4f, 1.5f, 1.5f, 0, -0.2f, 0.4f}}};

// Spreads the materials over the whole animation, and both sides must start from it to stay
// comparable. Material 153 starts at 1.989 s, while material 154 comes to 2.002 s and wraps to
// about 0.002 s.
float StartTime(int32_t material) { return std::fmod(0.013f * float(material), duration); }

// Counts calls that ask for memory, resizes included; frees are not counted. It only grows, so
// readers take differences.
uint64_t g_allocations = 0;
void* CountingMalloc(uint32_t size, uint32_t) {
    ++g_allocations;
    return std::malloc(size);
}
void CountingFree(void* block) { std::free(block); }
void* CountingResize(void* block, uint32_t size, uint32_t) {
    ++g_allocations;
    return std::realloc(block, size);
}
void* CountingCalloc(uint32_t count, uint32_t size, uint32_t) {
    ++g_allocations;
    return std::calloc(count, size);
}
const QvMemoryFuncTable kCounting = {CountingMalloc, CountingFree, CountingResize, CountingCalloc};

struct EngineSide {
    EngineSide() {
        const QvEngineOpenArgs args = {0};
        // The chain stops at the first step that fails and leaves started false, in which case the
        // destructor does not shut the engine down.
        started = QvEngineInit(&kCounting, 0, 0) && QzAnimInitialize() && QpWorldPluginAttach() &&
                  QpMatFXPluginAttach() && QpUVAnimPluginAttach() && QvEngineOpen(&args) && QvEngineStart();
        if (!started) return;
        linear = Make("linear", qpUVANIMLINEARKEYFRAMES, kLinear);
        param = Make("param", qpUVANIMPARAMKEYFRAMES, kParam);
        if (linear == nullptr || param == nullptr) return;
        for (int32_t m = 0; m < numMaterials; ++m) {
            QpMaterial* material = QpMaterialCreate();
            // Slot 0 takes the linear animation and slot 1 the parametric one. An early return
            // leaves the list short, which Ready reports.
            if (material == nullptr || QpMatFXMaterialSetEffects(material, qpMATFXEFFECTUVXFORM) == nullptr ||
                QpMaterialSetUVAnim(material, linear, 0) == nullptr || QpMaterialSetUVAnim(material, param, 1) == nullptr)
                return;
            QpMaterialUVAnimSetCurrentTime(material, StartTime(m));
            materials.push_back(material);
        }
    }
    // Materials go before the animations they were given, and both go while the engine is still
    // running.
    ~EngineSide() {
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        if (linear != nullptr) QpUVAnimDestroy(linear);
        if (param != nullptr) QpUVAnimDestroy(param);
        if (started) {
            QvEngineStop();
            QvEngineClose();
            QvEngineTerm();
        }
    }
    static QpUVAnim* Make(const char* name, QpUVAnimKeyFrameType type, const float (&keys)[2][2][6]) {
        const uint32_t map[8] = {0, 1};
        QpUVAnim* anim = QpUVAnimCreate(name, 2, 4, duration, map, type);
        if (anim == nullptr) return nullptr;
        auto* frames = static_cast<QpUVAnimKeyFrame*>(anim->pFrames);
        for (int32_t node = 0; node < 2; ++node)
            for (int32_t k = 0; k < 2; ++k) {
                // Keys are stored by time first and node second: frames 0 and 1 are nodes 0 and 1
                // at time 0, frames 2 and 3 the same nodes at the duration. Each later key points
                // back to its own node's first key, so frame 3 links to frame 1.
                QpUVAnimKeyFrame& frame = frames[k * 2 + node];
                frame.prevFrame = k == 0 ? nullptr : &frames[node];
                frame.time = k == 0 ? 0.0f : duration;
                for (int32_t i = 0; i < 6; ++i) frame.data.values[i] = keys[node][k][i];
            }
        return anim;
    }
    bool Ready() const { return int32_t(materials.size()) == numMaterials; }
    void Frame() {
        for (QpMaterial* material : materials) {
            QpMaterialUVAnimAddAnimTime(material, frameTime);
            QpMaterialUVAnimApplyUpdate(material);
        }
    }
    // Set 0 or 1 picks the matrix. The result is null if the engine fills in no pointer for that
    // set, and callers must check it.
    const QvMatrix* Matrix(int32_t material, int32_t set) const {
        QvMatrix* matrices[2] = {};
        QpMatFXMaterialGetUVTransformMatrices(materials[size_t(material)], &matrices[0], &matrices[1]);
        return matrices[set];
    }

    bool started = false;
    QpUVAnim* linear = nullptr;
    QpUVAnim* param = nullptr;
    std::vector<QpMaterial*> materials;
};

// The plain loop: clocks, interpolation, transforms and 3 x 4 products
// written out, one pair of matrices per material.
struct PlainSide {
    // The rows of a 2D transform: right, up and translation.
    struct Affine {
        float r[2], u[2], p[2];
    };
    PlainSide() : times(numMaterials), matrices(2 * numMaterials) {
        for (int32_t m = 0; m < numMaterials; ++m) times[size_t(m)] = StartTime(m);
    }
    static float Lerp(float a, float b, float f) { return a + (b - a) * f; }
    static Affine Linear(const float (&a)[6], const float (&b)[6], float f) {
        float d[6];
        for (int i = 0; i < 6; ++i) d[i] = Lerp(a[i], b[i], f);
        return Affine{{d[0], d[1]}, {d[2], d[3]}, {d[4], d[5]}};
    }
    static Affine Param(const float (&a)[6], const float (&b)[6], float f) {
        float dt = b[0] - a[0];
        // Takes the short way round. From 3 to -3 the difference is -6, which becomes about 0.283,
        // so halfway the angle is about 3.14 and not 0.
        if (dt < -3.1415927f)
            dt += 6.2831855f;
        else if (dt > 3.1415927f)
            dt -= 6.2831855f;
        const float theta = a[0] + f * dt;
        const float s0 = Lerp(a[1], b[1], f), s1 = Lerp(a[2], b[2], f), skew = Lerp(a[3], b[3], f);
        // The translation is rotated about the centre of the texture square: 0.5 is taken off here
        // and added back after the rotation.
        const float x = Lerp(a[4], b[4], f) - 0.5f, y = Lerp(a[5], b[5], f) - 0.5f;
        // The angle passes through degrees and back in float, and only the result is widened to
        // double, so its rounding is part of what is compared.
        const double radians = double(theta / 3.1415927f * 180.0f * 0.017453292f);
        const float c = float(std::cos(radians)), s = float(std::sin(radians));
        return Affine{{s0 * c - skew * s, s0 * s + skew * c}, {-s1 * s, s1 * c}, {x * c - y * s + 0.5f, x * s + y * c + 0.5f}};
    }
    // m = t x m: t acts first.
    static void Pre(QvMatrix& m, const Affine& t) {
        // The old rows are copied first because every new row is built from them while m is being
        // overwritten.
        const QvV3d right = m.right, up = m.up, pos = m.pos;
        m.right = QvV3d{t.r[0] * right.x + t.r[1] * up.x, t.r[0] * right.y + t.r[1] * up.y, t.r[0] * right.z + t.r[1] * up.z};
        m.up = QvV3d{t.u[0] * right.x + t.u[1] * up.x, t.u[0] * right.y + t.u[1] * up.y, t.u[0] * right.z + t.u[1] * up.z};
        m.at = QvV3d{0, 0, 0};
        m.pos = QvV3d{t.p[0] * right.x + t.p[1] * up.x + pos.x, t.p[0] * right.y + t.p[1] * up.y + pos.y,
                      t.p[0] * right.z + t.p[1] * up.z + pos.z};
    }
    void Frame() {
        for (int32_t m = 0; m < numMaterials; ++m) {
            float& t = times[size_t(m)];
            t += frameTime;
            // A clock exactly at the duration is kept, giving f = 1 and the last key; only a later
            // one wraps, so 2.01 becomes 0.01.
            if (t > duration) t = std::fmod(t, duration);
            const float f = t / duration;
            // Material m owns entries 2m and 2m + 1, for sets 0 and 1.
            QvMatrix* pair = &matrices[size_t(2 * m)];
            for (int32_t c = 0; c < 2; ++c) {
                pair[c] = QvMatrix{{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
                // Each step goes in front of what is there, so the parametric transform, applied
                // last, acts first on a coordinate. Swapping the two calls changes the result.
                Pre(pair[c], Linear(kLinear[c][0], kLinear[c][1], f));
                Pre(pair[c], Param(kParam[c][0], kParam[c][1], f));
            }
        }
    }
    std::vector<float> times;
    std::vector<QvMatrix> matrices;
};

struct Sides {
    Sides() {
        // Leaves worst at infinity, so an engine that did not start can never pass as agreeing.
        if (!engine.Ready()) return;
        worst = 0;
        // 200 frames are about 3.33 s against a duration of 2 s, so every material's clock wraps
        // at least once during the comparison.
        for (int32_t frame = 0; frame < 200; ++frame) {
            engine.Frame();
            plain.Frame();
            for (int32_t m = 0; m < numMaterials; ++m)
                for (int32_t c = 0; c < 2; ++c) {
                    const QvMatrix* e = engine.Matrix(m, c);
                    const QvMatrix& p = plain.matrices[size_t(2 * m + c)];
                    if (e == nullptr) {
                        worst = INFINITY;
                        return;
                    }
                    // Only x and y are compared, the components that move texture coordinates.
                    const float pairs[][2] = {{e->right.x, p.right.x}, {e->right.y, p.right.y}, {e->up.x, p.up.x},
                                              {e->up.y, p.up.y},       {e->pos.x, p.pos.x},     {e->pos.y, p.pos.y}};
                    for (const auto& pair : pairs) worst = std::fmax(worst, std::fabs(pair[0] - pair[1]));
                }
        }
    }
    EngineSide engine;
    PlainSide plain;
    float worst = INFINITY;
};

// Built on the first call, comparison included, and then shared by later calls. The benchmarks
// fetch it before their timed loops so that this work is not measured.
Sides& TheSides() {
    static Sides sides;
    return sides;
}

void PerMaterial(benchmark::State& state) {
    // The inverted rate gives time per material: a frame of 50 microseconds shows as 50 ns. A
    // material counts once although it has two matrices.
    state.counters["per_material"] = benchmark::Counter(
        double(numMaterials), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Engine(benchmark::State& state) {
    Sides& sides = TheSides();
    if (!sides.engine.Ready()) return state.SkipWithError("the materials did not start");
    state.counters["worst_vs_plain"] = sides.worst;
    // Also stops the run when a missing matrix left worst at infinity.
    if (!(sides.worst <= agreement)) {
        std::fprintf(stderr, "worst against the plain loop %g\n", sides.worst);
        return state.SkipWithError("the matrices disagree");
    }
    // Taken after setup, so the allocations made while creating the materials do not count towards
    // the frames.
    const uint64_t before = g_allocations;
    uint64_t frames = 0;
    for (auto _ : state) {
        sides.engine.Frame();
        benchmark::ClobberMemory();
        ++frames;
    }
    state.counters["allocations_per_frame"] = frames > 0 ? double(g_allocations - before) / double(frames) : 0;
    PerMaterial(state);
}

// Needs no check of the engine, since the plain side is complete even when the engine's setup
// failed.
void BM_Plain(benchmark::State& state) {
    Sides& sides = TheSides();
    for (auto _ : state) {
        sides.plain.Frame();
        benchmark::ClobberMemory();
    }
    PerMaterial(state);
}

BENCHMARK(BM_Engine)->Name("Materials1000x2/Engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Plain)->Name("Materials1000x2/PlainLoop")->Unit(benchmark::kMicrosecond);

}  // namespace
