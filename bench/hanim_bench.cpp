// Hierarchy playback: 100 hierarchies of 64 nodes advanced one frame (1/60 s)
// and turned into matrix arrays, beside a plain loop of the same slerps,
// quaternion-to-matrix conversions and products, and beside Eigen
// (Quaternionf::slerp, then Matrix4f products, or Affine3f products, which
// skip the bottom row), in one run. Each side keeps its own keyframe pair per
// node. The sides' matrices are checked against each other once before
// timing and must agree within 1e-5. Reported per node.

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <type_traits>
#include <vector>

#include "tests/vandre/qzanimschemes.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/hanim/stdkey.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/slerp/qzslerpkernel.h"

namespace {

// Builds one random set of keyframes and one skeleton, and hands both to an engine side, a plain
// loop and two Eigen sides that each play the same 100 hierarchies. A side's Frame() first moves
// its clocks on, then finds each node's key pair, blends it and multiplies it by its parent's
// matrix. The sides share only the keys and flags; clocks, key positions and matrices are their
// own, so they stay comparable only while they have run equally many frames. Sides therefore steps
// all of them together for the comparison when it is built, before a benchmark function times its
// own side alone.
constexpr int32_t numHierarchies = 100;
// Must equal the length of what SkeletonFlags() returns: one root plus seven chains of nine nodes,
// 1 + 7 * 9 = 64.
constexpr int32_t numNodes = 64;
// 31 keys span 30 intervals over one second, so a key pair lasts 1/30 s, or two frames of 1/60 s.
constexpr int32_t keysPerNode = 31;
constexpr float frameTime = 1.0f / 60.0f;
constexpr float agreement = 1e-5f;

// A root with seven chains of nine nodes: the first six have later siblings.
std::vector<int32_t> SkeletonFlags() {
    // The flags come out in depth-first order. Node 0 is the root, node 1 pushes, nodes 2 to 8
    // carry 0 and node 9 pops, which makes the root the parent of node 10 again. The last chain
    // starts at node 55 without a push, as no sibling follows it, yet node 63 still pops. That
    // gives six pushes against seven pops, so a walk must accept a pop on an empty stack.
    std::vector<int32_t> flags = {0};
    for (int32_t chain = 0; chain < 7; ++chain)
        for (int32_t k = 0; k < 9; ++k)
            flags.push_back(k == 0 && chain < 6 ? qpHANIMNODEPUSH : k == 8 ? qpHANIMNODEPOP : 0);
    return flags;
}

float Uniform(std::mt19937& random, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
}

// Keys whose consecutive rotations lie on one side and are far enough apart
// that every side slerps (no stored keyframe is negated, no linear blend).
std::vector<std::vector<test::RotTransKey>> MakeKeys() {
    // The fixed seed makes repeated runs of one build play the same keys.
    std::mt19937 random(11);
    std::vector<std::vector<test::RotTransKey>> nodes(numNodes);
    for (auto& keys : nodes) {
        // Counts accepted keys only: a rejected draw goes round again without taking up a time
        // slot.
        while (static_cast<int32_t>(keys.size()) < keysPerNode) {
            Eigen::Vector3f axis(Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1));
            axis.normalize();
            const Eigen::Quaternionf e(Eigen::AngleAxisf(Uniform(random, -3.1f, 3.1f), axis));
            QzQuat q = {{e.x(), e.y(), e.z()}, e.w()};
            if (!keys.empty()) {
                const QzQuat& p = keys.back().rotation;
                float dot = p.imagPart.x * q.imagPart.x + p.imagPart.y * q.imagPart.y + p.imagPart.z * q.imagPart.z +
                            p.scalarPart * q.scalarPart;
                // q and -q are the same rotation, so flipping the sign changes only which arc a
                // blend takes. With the dot product made non-negative here, the stored pair
                // already lies on the shorter arc.
                if (dot < 0) {
                    q = {{-q.imagPart.x, -q.imagPart.y, -q.imagPart.z}, -q.scalarPart};
                    dot = -dot;
                }
                // A dot product of 0.99 is a rotation of about 16 degrees between neighbours;
                // closer pairs are drawn again.
                if (dot > 0.99f) continue;
            }
            // The size before the push is the new key's index, so times run from 0/30 = 0 to 30/30
            // = 1. Seek() relies on the last key standing at exactly 1.
            const float time = static_cast<float>(keys.size()) / (keysPerNode - 1);
            keys.push_back({time, q, {Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1)}});
        }
    }
    return nodes;
}

// Spreads the hierarchies over seven phases from 0 to about 0.317 s, so that they do not all cross
// a key in the same frame. Hierarchy 7 starts at 0 again, like hierarchy 0.
float StartTime(int32_t h) { return 0.37f * static_cast<float>(h % 7) / 7.0f; }

// Where a side stands in one node's keys.
struct Cursor {
    int32_t at = 0;
    float f = 0;
    // Leaves at on the pair that encloses time and f as the fraction between its two keys. For
    // time 0.05, keys 1 and 2 at 0.0333 and 0.0667 enclose it, so at is 1 and f is 0.5. The time
    // must lie between the first and the last key's, because the forward scan has no end test of
    // its own.
    void Seek(const std::vector<test::RotTransKey>& keys, float time) {
        // The clock has wrapped: the scan only goes forward, so it has to start over from the
        // first key.
        if (keys[at].time > time) at = 0;
        while (keys[at + 1].time < time) ++at;
        f = (time - keys[at].time) / (keys[at + 1].time - keys[at].time);
    }
};

// Keeps the time within 0 to 1, the range of the keys. 0.995 becomes about 0.0117, while exactly 1
// is kept and lands on the last key with a fraction of 1. The engine has to wrap its own clock
// alike, or the sides drift apart.
float Advance(float time) {
    time += frameTime;
    return time > 1.0f ? std::fmod(time, 1.0f) : time;
}

// The plain loop: the same arithmetic as the engine, without the toolkit.
struct PlainSide {
    // Holds references to keys and flags, so both must outlive this object.
    explicit PlainSide(const std::vector<std::vector<test::RotTransKey>>& keys, const std::vector<int32_t>& flags)
        : keys(keys), flags(flags), cursors(numHierarchies * numNodes), matrices(numHierarchies * numNodes) {
        for (int32_t h = 0; h < numHierarchies; ++h) times.push_back(StartTime(h));
    }

    void Frame() {
        for (int32_t h = 0; h < numHierarchies; ++h) {
            times[h] = Advance(times[h]);
            // Holds the parents to return to. A push increments top before storing, so entry 0
            // stays unused and top == 0 means empty; this skeleton never goes deeper than one
            // entry.
            const QvMatrix* stack[HANIMMATRIXSTACKHEIGHT];
            int32_t top = 0;
            const QvMatrix* parent = &identity;
            QvMatrix* out = &matrices[h * numNodes];
            for (int32_t n = 0; n < numNodes; ++n) {
                Cursor& c = cursors[h * numNodes + n];
                c.Seek(keys[n], times[h]);
                const test::RotTransKey& a = keys[n][c.at];
                // A copy, because the blend takes its second rotation through a non-const pointer
                // and the keys are shared by all hierarchies and by the Eigen sides.
                QzQuat b = keys[n][c.at + 1].rotation;
                QzQuat rotation;
                qzslerp::ShorterArc(&rotation, a.rotation, &b, c.f);
                const QvV3d& ta = a.translation;
                const QvV3d& tb = keys[n][c.at + 1].translation;
                QvMatrix local;
                QzQuatUnitConvertToMatrix(&rotation, &local);
                local.pos = {ta.x + (tb.x - ta.x) * c.f, ta.y + (tb.y - ta.y) * c.f, ta.z + (tb.z - ta.z) * c.f};
                // Row-vector convention: local stands on the left and the parent on the right. The
                // parent is the identity or an earlier node of the same hierarchy, so its matrix
                // is already final.
                QvMatrixMultiply(&out[n], &local, parent);
                // The flag decides the parent of the next node, not of this one. Zero goes down to
                // a child, push also remembers the current parent for a later sibling, and pop
                // ends a chain and returns to the remembered parent. The pop at the last node
                // finds the stack empty and leaves parent as it is.
                switch (flags[n]) {
                    case 0: parent = &out[n]; break;
                    case qpHANIMNODEPOP: parent = top > 0 ? stack[top--] : parent; break;
                    case qpHANIMNODEPUSH: stack[++top] = parent; parent = &out[n]; break;
                    default: break;
                }
            }
        }
    }

    const std::vector<std::vector<test::RotTransKey>>& keys;
    const std::vector<int32_t>& flags;
    std::vector<Cursor> cursors;
    std::vector<QvMatrix> matrices;
    std::vector<float> times;
    QvMatrix identity = {{1, 0, 0}, qvMATRIXTYPEORTHONORMAL, {0, 1, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};
};

// Eigen: column vectors, so a node's world matrix is parent x local; M is
// Matrix4f or Affine3f.
template <typename M>
struct EigenSide {
    explicit EigenSide(const std::vector<std::vector<test::RotTransKey>>& keys, const std::vector<int32_t>& flags)
        : flags(flags), cursors(numHierarchies * numNodes), matrices(numHierarchies * numNodes), raw(keys) {
        // Converts the keys to Eigen's types ahead of timing, so that Frame() pays for no
        // conversion.
        for (const auto& node : keys) {
            std::vector<Eigen::Quaternionf> q;
            std::vector<Eigen::Vector3f> t;
            for (const auto& key : node) {
                // Eigen's constructor takes the scalar part first, unlike QzQuat, which stores it
                // last.
                q.emplace_back(key.rotation.scalarPart, key.rotation.imagPart.x, key.rotation.imagPart.y,
                               key.rotation.imagPart.z);
                t.emplace_back(key.translation.x, key.translation.y, key.translation.z);
            }
            rotations.push_back(q);
            translations.push_back(t);
        }
        for (int32_t h = 0; h < numHierarchies; ++h) times.push_back(StartTime(h));
    }

    void Frame() {
        for (int32_t h = 0; h < numHierarchies; ++h) {
            times[h] = Advance(times[h]);
            const M* stack[HANIMMATRIXSTACKHEIGHT];
            int32_t top = 0;
            const M* parent = &identity;
            M* out = &matrices[h * numNodes];
            for (int32_t n = 0; n < numNodes; ++n) {
                Cursor& c = cursors[h * numNodes + n];
                c.Seek(raw[n], times[h]);
                // Only the upper three rows are written below, so the identity supplies the bottom
                // row 0, 0, 0, 1.
                M local = M::Identity();
                local.matrix().template topLeftCorner<3, 3>() =
                    rotations[n][c.at].slerp(c.f, rotations[n][c.at + 1]).toRotationMatrix();
                local.matrix().template topRightCorner<3, 1>() =
                    translations[n][c.at] + (translations[n][c.at + 1] - translations[n][c.at]) * c.f;
                // noalias() spares the Matrix4f product a temporary. It is valid because parent
                // points at the identity or an earlier node, never at out[n] itself.
                if constexpr (std::is_same_v<M, Eigen::Matrix4f>)
                    out[n].noalias() = *parent * local;
                else
                    out[n] = *parent * local;
                switch (flags[n]) {
                    case 0: parent = &out[n]; break;
                    case qpHANIMNODEPOP: parent = top > 0 ? stack[top--] : parent; break;
                    case qpHANIMNODEPUSH: stack[++top] = parent; parent = &out[n]; break;
                    default: break;
                }
            }
        }
    }

    const std::vector<int32_t>& flags;
    std::vector<Cursor> cursors;
    // Fixed-size Matrix4f needs stricter alignment than a default allocator guarantees before
    // C++17.
    std::vector<M, Eigen::aligned_allocator<M>> matrices;
    // Read only for the key times; the values blended come from rotations and translations.
    const std::vector<std::vector<test::RotTransKey>>& raw;
    std::vector<std::vector<Eigen::Quaternionf>> rotations;
    std::vector<std::vector<Eigen::Vector3f>> translations;
    std::vector<float> times;
    M identity = M::Identity();
};

// The engine side: a started engine with the hierarchies and their animation.
struct EngineSide {
    // Any failure returns early and leaves fewer than numHierarchies entries, which Ready()
    // reports. All the hierarchies play one shared animation.
    EngineSide(const std::vector<std::vector<test::RotTransKey>>& keys, std::vector<int32_t>& flags) {
        const QvEngineOpenArgs args = {0};
        started = QvEngineInit(nullptr, 0, 0) && QzAnimInitialize() && QpHAnimPluginAttach() &&
                  QvEngineOpen(&args) && QvEngineStart();
        if (!started) return;
        animation = test::MakeRotTransAnimation(keys, 1.0f, qpHANIMSTDKEYFRAMETYPEID);
        if (animation == nullptr) return;
        for (int32_t h = 0; h < numHierarchies; ++h) {
            QpHAnimHierarchy* hierarchy =
                QpHAnimHierarchyCreate(numNodes, flags.data(), nullptr, qpHANIMHIERARCHYLOCALSPACEMATRICES,
                                       qpHANIMSTDKEYFRAMESIZE);
            if (hierarchy == nullptr || !QpHAnimHierarchySetCurrentAnim(hierarchy, animation)) return;
            QpHAnimHierarchySetCurrentAnimTime(hierarchy, StartTime(h));
            hierarchies.push_back(hierarchy);
        }
    }
    ~EngineSide() {
        // The hierarchies go before the animation they play, and both go before the engine is shut
        // down.
        for (QpHAnimHierarchy* hierarchy : hierarchies) QpHAnimHierarchyDestroy(hierarchy);
        if (animation != nullptr) QzAnimAnimationDestroy(animation);
        if (started) {
            QvEngineStop();
            QvEngineClose();
            QvEngineTerm();
        }
    }
    // Agreement() indexes all numHierarchies entries, so it may run only when this holds.
    bool Ready() const { return static_cast<int32_t>(hierarchies.size()) == numHierarchies; }

    void Frame() {
        for (QpHAnimHierarchy* hierarchy : hierarchies) {
            QpHAnimHierarchyAddAnimTime(hierarchy, frameTime);
            QpHAnimHierarchyUpdateMatrices(hierarchy);
        }
    }

    bool started = false;
    QzAnimAnimation* animation = nullptr;
    std::vector<QpHAnimHierarchy*> hierarchies;
};

// Declared ahead because the constructor of Sides calls Agreement(), whose body in turn needs the
// complete Sides.
struct Sides;
void Agreement(Sides& sides, float* vsPlain, float* vsEigen, float* vsAffine);

// The three sides, checked against each other once before any timing.
struct Sides {
    Sides()
        : keys(MakeKeys()),
          flags(SkeletonFlags()),
          engine(keys, flags),
          plain(keys, flags),
          eigen(keys, flags),
          affine(keys, flags) {
        if (engine.Ready()) Agreement(*this, &vsPlain, &vsEigen, &vsAffine);
    }
    // keys and flags must stay declared before the sides: members are built in this order and
    // destroyed in reverse, and the sides keep references to them.
    std::vector<std::vector<test::RotTransKey>> keys;
    std::vector<int32_t> flags;
    EngineSide engine;
    PlainSide plain;
    EigenSide<Eigen::Matrix4f> eigen;
    EigenSide<Eigen::Affine3f> affine;
    // Stays infinite when the engine did not start, so a comparison that never ran cannot pass for
    // agreement.
    float vsPlain = INFINITY;
    float vsEigen = INFINITY;
    float vsAffine = INFINITY;
};

Sides& TheSides() {
    // Built on the first call, which each benchmark makes ahead of its timed loop. Later calls,
    // including the library's repeated runs of one function, reuse it, and the engine is started
    // only once.
    static Sides sides;
    return sides;
}

// Takes the largest difference so far and returns the new one, so that calls chain into a running
// maximum.
float Worst(float worst, const QvV3d& a, float x, float y, float z) {
    return std::fmax(worst, std::fmax(std::fabs(a.x - x), std::fmax(std::fabs(a.y - y), std::fabs(a.z - z))));
}

// Largest entry difference of every node's matrix over 100 frames: engine
// against the plain loop and against both Eigen sides.
void Agreement(Sides& sides, float* vsPlain, float* vsEigen, float* vsAffine) {
    *vsPlain = 0;
    *vsEigen = 0;
    *vsAffine = 0;
    // 100 frames are about 1.67 s, so every hierarchy passes the end of the one-second animation
    // once and the wrap is compared too.
    for (int32_t frame = 0; frame < 100; ++frame) {
        sides.engine.Frame();
        sides.plain.Frame();
        sides.eigen.Frame();
        sides.affine.Frame();
        for (int32_t h = 0; h < numHierarchies; ++h)
            for (int32_t n = 0; n < numNodes; ++n) {
                const QvMatrix& m = sides.engine.hierarchies[h]->matrixArray[n];
                const QvMatrix& p = sides.plain.matrices[h * numNodes + n];
                // The engine's rows are Eigen's columns, since one side multiplies row vectors and
                // the other column vectors. Row 3, pos, is thus compared with e(0, 3), e(1, 3) and
                // e(2, 3).
                const QvV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
                const QvV3d* plainRows[4] = {&p.right, &p.up, &p.at, &p.pos};
                const Eigen::Matrix4f& e = sides.eigen.matrices[h * numNodes + n];
                const Eigen::Affine3f& a = sides.affine.matrices[h * numNodes + n];
                for (int r = 0; r < 4; ++r) {
                    *vsPlain = Worst(*vsPlain, *rows[r], plainRows[r]->x, plainRows[r]->y, plainRows[r]->z);
                    *vsEigen = Worst(*vsEigen, *rows[r], e(0, r), e(1, r), e(2, r));
                    *vsAffine = Worst(*vsAffine, *rows[r], a(0, r), a(1, r), a(2, r));
                }
            }
    }
}

void PerNode(benchmark::State& state) {
    // The rate multiplies the 6400 nodes by the iterations and divides by the time; inverting it
    // gives seconds per node. A frame of 640 microseconds reads as 100 ns.
    state.counters["per_node"] =
        benchmark::Counter(static_cast<double>(numHierarchies * numNodes),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Engine(benchmark::State& state) {
    Sides& sides = TheSides();
    if (!sides.engine.Ready()) return state.SkipWithError("the hierarchies did not start");
    const float vsPlain = sides.vsPlain;
    const float vsEigen = sides.vsEigen;
    const float vsAffine = sides.vsAffine;
    state.counters["worst_vs_plain"] = vsPlain;
    state.counters["worst_vs_eigen"] = vsEigen;
    state.counters["worst_vs_affine"] = vsAffine;
    // Disagreeing sides would not be doing the same work, so no time is reported for the engine
    // then.
    if (!(vsPlain <= agreement && vsEigen <= agreement && vsAffine <= agreement)) {
        std::fprintf(stderr, "worst against the plain loop %g, against Eigen %g and %g\n", vsPlain, vsEigen,
                     vsAffine);
        return state.SkipWithError("the matrices disagree");
    }
    for (auto _ : state) {
        sides.engine.Frame();
        // Makes the compiler treat the matrices as read, so that their writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    PerNode(state);
}

void BM_Plain(benchmark::State& state) {
    Sides& sides = TheSides();
    for (auto _ : state) {
        sides.plain.Frame();
        benchmark::ClobberMemory();
    }
    PerNode(state);
}

// The member pointer picks the side at compile time, so one body serves both Eigen matrix types
// without a run-time choice in the loop.
template <typename Side, Side Sides::*side>
void BM_EigenSide(benchmark::State& state) {
    Sides& sides = TheSides();
    for (auto _ : state) {
        (sides.*side).Frame();
        benchmark::ClobberMemory();
    }
    PerNode(state);
}
void BM_Eigen(benchmark::State& state) { BM_EigenSide<EigenSide<Eigen::Matrix4f>, &Sides::eigen>(state); }
void BM_EigenAffine(benchmark::State& state) { BM_EigenSide<EigenSide<Eigen::Affine3f>, &Sides::affine>(state); }

}  // namespace

// The sizes in these names are plain text and do not follow numHierarchies and numNodes when those
// change.
BENCHMARK(BM_Engine)->Name("Hierarchies100x64/Engine");
BENCHMARK(BM_Plain)->Name("Hierarchies100x64/PlainLoop");
BENCHMARK(BM_Eigen)->Name("Hierarchies100x64/Eigen");
BENCHMARK(BM_EigenAffine)->Name("Hierarchies100x64/EigenAffine3f");
