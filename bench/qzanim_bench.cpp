// Rotation interpolation and keyframe playback, beside Eigen and a plain loop
// on the same inputs in one run:
// - 4,096 pairs of unit quaternions, each interpolated at its own parameter:
//   the slerp cache (setup and evaluation per pair), the Argand form (setup
//   and evaluation) and Eigen's Quaternionf::slerp; reported per pair;
// - an interpolator advancing one frame (1/60 s) over 1,800 nodes of a
//   rotation-and-translation scheme built on the slerp kernel, beside a plain
//   loop that keeps each node's keyframe pair itself and calls the same
//   interpolation; reported per node.
// The slerp cache is checked against Eigen, the Argand form against the same
// log-lerp worked in double (it is another curve than slerp unless both ends
// turn about one axis), and the interpolator against the plain loop, once
// before timing; all must agree within 1e-5.

#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/vandre/qvmathfixture.h"
#include "tests/vandre/qzanimschemes.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/slerp/qzslerp.h"

namespace {

constexpr int32_t numPairs = 4096;
constexpr int32_t numNodes = 1800;
constexpr int32_t keysPerNode = 31;
constexpr float frameTime = 1.0f / 60.0f;
constexpr float agreement = 1e-5f;

float Uniform(std::mt19937& random, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(random);
}

QzQuat RandomRotation(std::mt19937& random) {
    Eigen::Vector3f axis(Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1));
    axis.normalize();
    const Eigen::Quaternionf q(Eigen::AngleAxisf(Uniform(random, -3.1f, 3.1f), axis));
    return {{q.x(), q.y(), q.z()}, q.w()};
}

Eigen::Quaternionf ToEigen(const QzQuat& q) {
    return Eigen::Quaternionf(q.scalarPart, q.imagPart.x, q.imagPart.y, q.imagPart.z);
}

float Distance(const QzQuat& a, const Eigen::Quaternionf& b) {
    return std::fmax(std::fmax(std::fabs(a.imagPart.x - b.x()), std::fabs(a.imagPart.y - b.y())),
                     std::fmax(std::fabs(a.imagPart.z - b.z()), std::fabs(a.scalarPart - b.w())));
}

struct Pairs {
    Pairs() {
        std::mt19937 random(5);
        for (int32_t i = 0; i < numPairs; ++i) {
            from.push_back(RandomRotation(random));
            to.push_back(RandomRotation(random));
            t.push_back(Uniform(random, 0.01f, 0.99f));
        }
        out.resize(numPairs);
    }
    std::vector<QzQuat> from, to, out;
    std::vector<float> t;
};

const Pairs& SamePairs() {
    static const Pairs pairs;
    return pairs;
}

// The engine's memory and vector modules, open for the whole run as in the
// program (the quaternion functions use the engine's vector operations).
bool EngineOpen() {
    static test::EngineMathModules modules;
    return modules.Opened();
}

// The Argand form in double: exp of the lerp of the unit logarithms.
Eigen::Quaternionf ArgandInDouble(const QzQuat& a, const QzQuat& b, float t) {
    const Eigen::Quaterniond qa = ToEigen(a).cast<double>();
    Eigen::Quaterniond qb = ToEigen(b).cast<double>();
    if (qa.coeffs().dot(qb.coeffs()) < 0) qb.coeffs() = -qb.coeffs();
    auto log = [](const Eigen::Quaterniond& q) {
        const double r = q.vec().norm();
        return r > 0 ? Eigen::Vector3d(q.vec() * (std::atan2(r, q.w()) / r)) : Eigen::Vector3d::Zero();
    };
    const Eigen::Vector3d v = log(qa) + (log(qb) - log(qa)) * static_cast<double>(t);
    const double r = v.norm();
    const Eigen::Vector3d imag = r > 0 ? Eigen::Vector3d(v * (std::sin(r) / r)) : Eigen::Vector3d::Zero();
    return Eigen::Quaternionf(static_cast<float>(std::cos(r)), static_cast<float>(imag.x()),
                              static_cast<float>(imag.y()), static_cast<float>(imag.z()));
}

void PerElement(benchmark::State& state, const char* name, int64_t count) {
    state.counters[name] = benchmark::Counter(static_cast<double>(count),
                                              benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

void BM_SlerpCache(benchmark::State& state) {
    if (!EngineOpen()) return state.SkipWithError("the engine's modules did not open");
    Pairs pairs = SamePairs();
    float worst = 0;
    for (int32_t i = 0; i < numPairs; ++i) {
        QzQuatSlerpCache cache;
        QzQuatSetupSlerpCache(&pairs.from[i], &pairs.to[i], &cache);
        QzQuatSlerp(&pairs.out[i], &pairs.from[i], &pairs.to[i], pairs.t[i], &cache);
        const Eigen::Quaternionf e = ToEigen(pairs.from[i]).slerp(pairs.t[i], ToEigen(pairs.to[i]));
        worst = std::fmax(worst, Distance(pairs.out[i], e));
    }
    state.counters["worst_vs_eigen"] = worst;
    if (!(worst <= agreement)) state.SkipWithError("the slerp cache differs from Eigen");
    for (auto _ : state) {
        for (int32_t i = 0; i < numPairs; ++i) {
            QzQuatSlerpCache cache;
            QzQuatSetupSlerpCache(&pairs.from[i], &pairs.to[i], &cache);
            QzQuatSlerp(&pairs.out[i], &pairs.from[i], &pairs.to[i], pairs.t[i], &cache);
        }
        benchmark::DoNotOptimize(pairs.out.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, "per_pair", numPairs);
}

void BM_SlerpArgand(benchmark::State& state) {
    if (!EngineOpen()) return state.SkipWithError("the engine's modules did not open");
    Pairs pairs = SamePairs();
    float worst = 0;
    for (int32_t i = 0; i < numPairs; ++i) {
        QzQuatSlerpArgandCache cache;
        QzQuatSetupSlerpArgandCache(&pairs.from[i], &pairs.to[i], &cache);
        QzQuatSlerpArgand(&pairs.out[i], &pairs.from[i], &pairs.to[i], pairs.t[i], &cache);
        worst = std::fmax(worst, Distance(pairs.out[i], ArgandInDouble(pairs.from[i], pairs.to[i], pairs.t[i])));
    }
    state.counters["worst_vs_double"] = worst;
    if (!(worst <= agreement)) state.SkipWithError("the Argand form differs from its double form");
    for (auto _ : state) {
        for (int32_t i = 0; i < numPairs; ++i) {
            QzQuatSlerpArgandCache cache;
            QzQuatSetupSlerpArgandCache(&pairs.from[i], &pairs.to[i], &cache);
            QzQuatSlerpArgand(&pairs.out[i], &pairs.from[i], &pairs.to[i], pairs.t[i], &cache);
        }
        benchmark::DoNotOptimize(pairs.out.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, "per_pair", numPairs);
}

void BM_EigenSlerp(benchmark::State& state) {
    const Pairs& pairs = SamePairs();
    std::vector<Eigen::Quaternionf> from, to, out(numPairs);
    for (int32_t i = 0; i < numPairs; ++i) {
        from.push_back(ToEigen(pairs.from[i]));
        to.push_back(ToEigen(pairs.to[i]));
    }
    for (auto _ : state) {
        for (int32_t i = 0; i < numPairs; ++i) out[i] = from[i].slerp(pairs.t[i], to[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    PerElement(state, "per_pair", numPairs);
}

// One node's keyframes at k / (keysPerNode - 1) seconds, each rotation on the
// previous one's side, so that no interpolation negates a stored keyframe.
std::vector<std::vector<test::RotTransKey>> MakeNodes() {
    std::mt19937 random(9);
    std::vector<std::vector<test::RotTransKey>> nodes(numNodes);
    for (auto& keys : nodes) {
        for (int32_t k = 0; k < keysPerNode; ++k) {
            QzQuat q = RandomRotation(random);
            if (k > 0) {
                const QzQuat& p = keys.back().rotation;
                const float dot = p.imagPart.x * q.imagPart.x + p.imagPart.y * q.imagPart.y +
                                  p.imagPart.z * q.imagPart.z + p.scalarPart * q.scalarPart;
                if (dot < 0) QzQuatNegate(&q, &q);
            }
            keys.push_back({static_cast<float>(k) / (keysPerNode - 1), q,
                            {Uniform(random, -1, 1), Uniform(random, -1, 1), Uniform(random, -1, 1)}});
        }
    }
    return nodes;
}

// The same playback without the toolkit: node-major keyframes, one pair index per node.
struct PlainLoop {
    explicit PlainLoop(const std::vector<std::vector<test::RotTransKey>>& nodes)
        : keys(numNodes * keysPerNode), at(numNodes, 0), out(numNodes) {
        for (int32_t n = 0; n < numNodes; ++n)
            for (int32_t k = 0; k < keysPerNode; ++k) {
                const test::RotTransKey& key = nodes[n][k];
                keys[n * keysPerNode + k] = {{nullptr, key.time}, key.rotation, key.translation};
            }
    }

    void Advance(float step) {
        time += step;
        if (time > 1.0f) {
            time = std::fmod(time, 1.0f);
            std::fill(at.begin(), at.end(), 0);
        }
        for (int32_t n = 0; n < numNodes; ++n) {
            test::RotTransKeyFrame* node = &keys[n * keysPerNode];
            int32_t k = at[n];
            while (node[k + 1].header.time < time) ++k;
            at[n] = k;
            test::RotTransInterpolate(&out[n], &node[k], &node[k + 1], time);
        }
    }

    std::vector<test::RotTransKeyFrame> keys;
    std::vector<int32_t> at;
    std::vector<test::RotTransInterpFrame> out;
    float time = 0;
};

struct Playback {
    Playback() : nodes(MakeNodes()), plain(nodes) {
        if (!EngineOpen()) return;
        const QzAnimInterpInfo scheme = test::RotTransScheme();
        if (QzAnimGetInterpolatorInfo(test::rotTransSchemeId) == nullptr)
            QzAnimRegisterInterpolationScheme(&scheme);
        animation = test::MakeRotTransAnimation(nodes, 1.0f);
        interpolator = QzAnimInterpolatorCreate(numNodes, scheme.interpKeyFrameSize);
        if (animation != nullptr && interpolator != nullptr)
            QzAnimInterpolatorSetCurrentAnim(interpolator, animation);
    }
    ~Playback() {
        if (interpolator != nullptr) QzAnimInterpolatorDestroy(interpolator);
        if (animation != nullptr) QzAnimAnimationDestroy(animation);
    }

    bool Ready() const { return interpolator != nullptr && interpolator->pCurrentAnim != nullptr; }

    std::vector<std::vector<test::RotTransKey>> nodes;
    PlainLoop plain;
    QzAnimAnimation* animation = nullptr;
    QzAnimInterpolator* interpolator = nullptr;
};

// Both advanced over three and a half seconds; the largest difference of any slot.
float PlaybackDifference(Playback& playback) {
    float worst = 0;
    for (int32_t frame = 0; frame < 210; ++frame) {
        QzAnimInterpolatorAddAnimTime(playback.interpolator, frameTime);
        playback.plain.Advance(frameTime);
    }
    for (int32_t n = 0; n < numNodes; ++n) {
        const auto* slot = static_cast<const test::RotTransInterpFrame*>(
            QzAnimInterpolatorGetInterpFrame(playback.interpolator, n));
        const test::RotTransInterpFrame& want = playback.plain.out[n];
        worst = std::fmax(worst, Distance(slot->rotation, ToEigen(want.rotation)));
        worst = std::fmax(worst, std::fabs(slot->translation.x - want.translation.x));
    }
    return worst;
}

void BM_InterpolatorAdvance(benchmark::State& state) {
    Playback playback;
    if (!playback.Ready()) return state.SkipWithError("the interpolator did not start");
    const float worst = PlaybackDifference(playback);
    state.counters["worst_vs_plain"] = worst;
    if (!(worst <= agreement)) state.SkipWithError("the interpolator differs from the plain loop");
    for (auto _ : state) {
        QzAnimInterpolatorAddAnimTime(playback.interpolator, frameTime);
        benchmark::ClobberMemory();
    }
    PerElement(state, "per_node", numNodes);
}

void BM_PlainLoopAdvance(benchmark::State& state) {
    Playback playback;
    for (auto _ : state) {
        playback.plain.Advance(frameTime);
        benchmark::ClobberMemory();
    }
    PerElement(state, "per_node", numNodes);
}

}  // namespace

BENCHMARK(BM_SlerpCache)->Name("QuatSlerp/Cache");
BENCHMARK(BM_SlerpArgand)->Name("QuatSlerp/Argand");
BENCHMARK(BM_EigenSlerp)->Name("QuatSlerp/Eigen");
BENCHMARK(BM_InterpolatorAdvance)->Name("Advance1800Nodes/Interpolator");
BENCHMARK(BM_PlainLoopAdvance)->Name("Advance1800Nodes/PlainLoop");
