// One frame of 50 characters of 64 bones, each blending two animations inside
// a transition node: with keyframed data, with compressed curves, and beside
// them plain loops that build the same poses with slerps and lerps. The plain
// slerp loop starts from ready quaternions and translations; the plain
// keyframe loop decodes the frame's 16-bit angles through a half-angle table
// into one of each character's four frame slots and builds the pose from it,
// as the keyframe codec must; the plain curve loop reads the same curve
// records front to back (it knows only the two record types the data holds).
// Each also blends the scales, as a pose blend does. Poses agree within 1e-4
// (checked before timing). Aim: each codec matches its plain loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/allocator.h"
#include "common/hash.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "rt_math/umatflt.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "tools/cctgen/curvewriter.h"
#include "tools/cctgen/keyframewriter.h"

namespace {

constexpr int kCharacters = 50;
constexpr int kBones = 64;
// Transform 0 is the root and transform t is bones[t - 1], so 64 bones make 65 transforms. Every
// flat array here is indexed by this numbering, and each loop that fills or compares an AnimFrame
// repeats the same split.
constexpr int kTransforms = kBones + 1;
constexpr int kFrames = 60;
// Used both as the transition node's blend length and in the plain loops' weights. The two uses
// have to agree, or the poses drift apart and the checks before timing fail.
constexpr float kBlendLength = 1000.0f;

// One animation as plain arrays: a quaternion and a translation per
// transform per frame, and the angles they came from.
struct PlainAnim {
    std::vector<std::array<uint16_t, 3>> angles;  // [frame * kTransforms + transform]
    std::vector<vec4flt> quats;
    std::vector<vec4flt> translations;
};

// Angles count 65536 units to a full turn, so 16384 is a quarter turn. The largest product sum, 2
// * 59 + 64 * 701 + 59 * 13 = 45749, fits in 16 bits, so the casts lose nothing.
PlainAnim MakeAnim(int seed) {
    PlainAnim a;
    const float k = 2.0f * 3.14159265358979f / 65536.0f;
    for (int f = 0; f < kFrames; ++f)
        for (int t = 0; t < kTransforms; ++t) {
            const std::array<uint16_t, 3> ang = {uint16_t(seed * 977 + t * 131 + f * 211),
                                                 uint16_t(seed * 311 + t * 17 + f * 97),
                                                 uint16_t(seed * 59 + t * 701 + f * 13)};
            a.angles.push_back(ang);
            vec4flt q;
            // The angles are negated and passed in the order 1, 2, 0. HalfAngles has to repeat
            // both the signs and the order, as it rebuilds these same quaternions from the stored
            // angles.
            EulerToQuat(-ang[1] * k, -ang[2] * k, -ang[0] * k, &q);
            a.quats.push_back(q);
            vec4flt p{};
            // Only y depends on the seed. The two animations share x and z, so a blend moves the
            // translation along y alone, from 0.5 towards 1.0.
            p.x = 0.01f * float(f + t), p.y = 0.5f * float(seed), p.z = -0.02f * float(t);
            p.w = 1.0f;
            a.translations.push_back(p);
        }
    return a;
}

// Turns the frame-major arrays into one track per transform. An entry, a rotation channel and a
// translation track are pushed together in each pass, so the three lists stay in step.
std::vector<uint8_t> Keyframes(const PlainAnim& a) {
    cctgen::SkaAnimDesc d;
    d.lastFrame = kFrames - 1;
    for (int t = 0; t < kTransforms; ++t) {
        d.entries.push_back({0x20 | 0x40, 1});
        cctgen::SkaRotationChannel c;
        for (int f = 0; f < kFrames; ++f) c.frames.push_back(a.angles[size_t(f * kTransforms + t)]);
        d.rotations16.push_back(c);
        std::vector<std::array<float, 3>> raw;
        for (int f = 0; f < kFrames; ++f) {
            const vec4flt& p = a.translations[size_t(f * kTransforms + t)];
            raw.push_back({p.x, p.y, p.z});
        }
        d.rawTranslations.push_back(raw);
    }
    return cctgen::WriteSkaAnim(d);
}

// Writes ten curves per transform back to back: quaternion x, y, z, w, translation x, y, z, then
// three constant ones for the scale. There is no index into the stream, so this order is the only
// thing that tells a reader which curve is which; PlainTransform relies on it.
std::vector<uint8_t> Curves(const PlainAnim& a) {
    std::vector<uint8_t> out;
    for (int t = 0; t < kTransforms; ++t) {
        auto channel = [&](auto get) {
            std::vector<float> samples;
            for (int f = 0; f < kFrames; ++f) samples.push_back(get(size_t(f * kTransforms + t)));
            const cctgen::Bytes b = cctgen::CurveSampled(samples);
            out.insert(out.end(), b.begin(), b.end());
        };
        channel([&](size_t i) { return a.quats[i].x; });
        channel([&](size_t i) { return a.quats[i].y; });
        channel([&](size_t i) { return a.quats[i].z; });
        channel([&](size_t i) { return a.quats[i].w; });
        channel([&](size_t i) { return a.translations[i].x; });
        channel([&](size_t i) { return a.translations[i].y; });
        channel([&](size_t i) { return a.translations[i].z; });
        for (int s = 0; s < 3; ++s) {
            const cctgen::Bytes one = cctgen::CurveOne();
            out.insert(out.end(), one.begin(), one.end());
        }
    }
    return out;
}

struct Scene {
    PlainAnim a = MakeAnim(1), b = MakeAnim(2);
    DefaultIAllocator allocator;
    // The curve streams are built from a and b in their initialisers, so a and b must stay
    // declared above them. The images loaded later point into characterBytes and bankBytes, which
    // must not be resized or reassigned after that.
    std::vector<uint8_t> characterBytes, bankBytes, curvesA = Curves(a), curvesB = Curves(b);
    CctImage character, bank;
    std::vector<std::unique_ptr<AnimViewInfo>> views;

    Scene() {
        ChrCntl_SetAllocator(&allocator);
        test::CctCharacterDesc c;
        c.skeletons.push_back(test::CctChainSkeleton(kBones));
        characterBytes = test::BuildCctCharacter(c);
        test::CctBankDesc d;
        // The order in d.anims fixes the indices used by the trees below: 0 and 1 are the
        // keyframed pair, 2 and 3 the curve pair, which gives 2 * codec and 2 * codec + 1.
        test::CctAnimDesc ka{"ka", 1, kFrames}, kb{"kb", 1, kFrames}, ca{"ca", 1, kFrames}, cb{"cb", 1, kFrames};
        ka.codec = kb.codec = 0;
        ka.data = Keyframes(a);
        kb.data = Keyframes(b);
        ca.data = curvesA;
        cb.data = curvesB;
        d.anims = {ka, kb, ca, cb};
        // Child 0 carried on (mode 1, wrapped), child 1 from the start.
        for (int codec = 0; codec < 2; ++codec) {
            test::CctNodeDesc transition{1, 0, {test::CctF(0), test::CctF(kBlendLength), test::CctF(1), test::CctF(0)}};
            transition.children = {test::CctNodeDesc{0, 1}, test::CctNodeDesc{0, 2}};
            transition.children[0].anim = 2 * codec;
            transition.children[1].anim = 2 * codec + 1;
            // Root picks a state by its position and ToolkitPose by the hash of its name, so
            // position 0 must stay "keys" and position 1 "curves".
            d.states.push_back(codec == 0 ? "keys" : "curves");
            d.trees.push_back(transition);
        }
        bankBytes = test::BuildCctMotionBank(d);
        Load(character, characterBytes);
        Load(bank, bankBytes);
        ChrCntl_CreateNameMaps(&character.character, &allocator);
        ChrCntl_BindMotionBank(&bank.bank, &character.character);
        for (int i = 0; i < kCharacters; ++i) {
            views.push_back(std::make_unique<AnimViewInfo>());
            *views.back() = AnimViewInfo{};
            ChrCntl_InitAnimViewInfo(views.back().get(), nullptr, &character.character, true);
        }
    }
    // The image borrows the bytes rather than copying them, so base and size have to be set before
    // the pointers are fixed up, and the vector has to outlive the image.
    static void Load(CctImage& image, const std::vector<uint8_t>& bytes) {
        image.base = bytes.data();
        image.size = uint32_t(bytes.size());
        image.name = "bench";
        ChrCntl_FixupPointers(&image);
    }
    const ChrCntl_Node* Root(int codec) const { return bank.bank.states[codec].rootNode; }
};

// Built on the first call and shared by all the benchmarks. Each of them calls this before its
// timed loop, so the set-up is never measured.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Spreads the characters over the animation: character 9 at tick 0 is on frame 63 % 60 = 3. As 7
// and 60 share no factor, the 50 characters are on 50 different frames at any one tick. The result
// is a whole number, which lets the plain loops cast it back to an index.
float FrameOf(int character, int64_t tick) { return float((character * 7 + tick) % kFrames); }

// The toolkit's pose of one character; the pool is the update's, so each
// character's update starts it again.
const AnimFrame* ToolkitPose(Scene& s, int codec, int c, int64_t tick) {
    AnimViewInfo* v = s.views[size_t(c)].get();
    // The state is switched only when the view is in another one. Agree visits every view before
    // timing, so the switch is paid there and the timed loop only makes the comparison.
    if (v->stateHash != CommonHash(codec == 0 ? "keys" : "curves"))
        ChrCntl_SwitchState(v, CommonHash(codec == 0 ? "keys" : "curves"));
    // This gives up the frames of the previous call, so a returned pose has to be read before the
    // next call to ToolkitPose.
    ChrCntl_ResetFramePool();
    const float t = FrameOf(c, tick);
    return ChrCntl_EvalNode(v, s.Root(codec), v->nodeValues, t, t, 0, 1.0f);
}

// Writes rotation and translation only; the scale in out keeps what it held. MaxDifference leaves
// scales out too, so this pose can serve as the reference for the other loops.
void PlainPose(const Scene& s, int c, int64_t tick, AnimFrame* out) {
    const int f = int(FrameOf(c, tick));
    const float w = (float(f) + 1.0f) / (kBlendLength + 1.0f);
    for (int t = 0; t < kTransforms; ++t) {
        const size_t i = size_t(f * kTransforms + t);
        AnimTransform& o = t == 0 ? out->root : out->bones[t - 1];
        QuatSlerp(w, &s.a.quats[i], &s.b.quats[i], &o.quat);
        const vec4flt& p = s.a.translations[i];
        const vec4flt& q = s.b.translations[i];
        o.translation.x = p.x + (q.x - p.x) * w;
        o.translation.y = p.y + (q.y - p.y) * w;
        o.translation.z = p.z + (q.z - p.z) * w;
    }
}

// What both plain loops end with: the blend of two transforms at weight w.
void PlainBlend(const vec4flt& qa, const vec4flt& qb, const vec4flt& pa, const vec4flt& pb,
                const vec4flt& sa, const vec4flt& sb, float w, AnimTransform& o) {
    QuatSlerp(w, &qa, &qb, &o.quat);
    // Written as start plus difference times weight, so equal ends come back exactly: scales of 1
    // and 1 give 1 + 0 * w = 1.
    o.translation.x = pa.x + (pb.x - pa.x) * w;
    o.translation.y = pa.y + (pb.y - pa.y) * w;
    o.translation.z = pa.z + (pb.z - pa.z) * w;
    o.scale.x = sa.x + (sb.x - sa.x) * w;
    o.scale.y = sa.y + (sb.y - sa.y) * w;
    o.scale.z = sa.z + (sb.z - sa.z) * w;
}

// The weight of the second animation, the same formula as in PlainPose. Frame 0 gives 1 / 1001,
// about 0.001, and frame 59 gives 60 / 1001, about 0.06, so the first animation dominates
// throughout.
float BlendWeight(int frame) { return (float(frame) + 1.0f) / (kBlendLength + 1.0f); }

// The sine and cosine of half of every 16-bit angle, negated as the data
// stores them.
struct HalfAngles {
    // One entry for each value a uint16_t can hold, so Quat can index without a bounds check.
    // Entry 16384, a quarter turn, holds the sine and cosine of -45 degrees: about -0.707 and
    // 0.707.
    std::vector<float> sine, cosine;
    HalfAngles() : sine(65536), cosine(65536) {
        const float k = 2.0f * 3.14159265358979f / 65536.0f;
        // The counter has to be wider than 16 bits: a uint16_t would wrap to 0 before reaching
        // 65536 and the loop would not end.
        for (uint32_t a = 0; a < 65536; ++a) {
            sine[a] = std::sin(-float(a) * k * 0.5f);
            cosine[a] = std::cos(-float(a) * k * 0.5f);
        }
    }
    void Quat(const std::array<uint16_t, 3>& a, vec4flt* q) const {
        EulerHalfAnglesToQuat(sine[a[1]], cosine[a[1]], sine[a[2]], cosine[a[2]], sine[a[0]], cosine[a[0]], q);
    }
};

// Each character's four frame slots, as the keyframe codec keeps them: a
// frame is decoded into the least recently used slot (rotations, then
// translations) and the pose is built from the slot.
struct PlainFrameCache {
    // 65 * 32 = 2080 bytes. A decoded frame fills 28 per transform: rotations in bytes 0 to 1039,
    // then translations in 1040 to 1819.
    static constexpr size_t kSlotBytes = size_t(kTransforms) * 32;
    std::vector<uint8_t> slots = std::vector<uint8_t>(4 * kSlotBytes);
    uint32_t next = 0;
    // Taking the slots in turn gives the least recently used one, since every request decodes
    // afresh. A slot is overwritten by the fourth Take after its own, so the two frames of one
    // pose can be held together. The counter may overflow: 2^32 is a multiple of 4, so the turn
    // order carries on.
    uint8_t* Take() { return slots.data() + (next++ % 4) * kSlotBytes; }
};

const uint8_t* PlainDecodeFrame(const PlainAnim& a, const HalfAngles& h, int f, PlainFrameCache& cache) {
    uint8_t* slot = cache.Take();
    for (int t = 0; t < kTransforms; ++t) {
        const size_t i = size_t(f * kTransforms + t);
        vec4flt q;
        h.Quat(a.angles[i], &q);
        std::memcpy(slot + 16 * t, &q, 16);
        // Copies x, y and z and leaves out w. The 12-byte stride puts most translations off a
        // 16-byte boundary, so they are moved with memcpy rather than through a vec4flt pointer.
        std::memcpy(slot + 16 * kTransforms + 12 * t, &a.translations[i], 12);
    }
    return slot;
}

void PlainKeyframePose(const Scene& s, const HalfAngles& h, PlainFrameCache& cache, int c, int64_t tick,
                       AnimFrame* out) {
    const int f = int(FrameOf(c, tick));
    const float w = BlendWeight(f);
    const vec4flt one{{1.0f, 1.0f, 1.0f}, 0.0f};
    const uint8_t* slotA = PlainDecodeFrame(s.a, h, f, cache);
    const uint8_t* slotB = PlainDecodeFrame(s.b, h, f, cache);
    for (int t = 0; t < kTransforms; ++t) {
        // The translations start zeroed because only 12 of their 16 bytes are loaded below; the
        // quaternions are overwritten whole.
        vec4flt qa, qb, pa{}, pb{};
        std::memcpy(&qa, slotA + 16 * t, 16);
        std::memcpy(&qb, slotB + 16 * t, 16);
        std::memcpy(&pa, slotA + 16 * kTransforms + 12 * t, 12);
        std::memcpy(&pb, slotB + 16 * kTransforms + 12 * t, 12);
        PlainBlend(qa, qb, pa, pb, one, one, w, t == 0 ? out->root : out->bones[t - 1]);
    }
}

// One curve record at a whole frame: a sampled curve's sample or the
// constant one; anything else, or a record past the end, stops the read.
bool PlainCurve(const uint8_t*& at, const uint8_t* end, int frame, float* value) {
    if (end - at < 2) return false;
    // The low four bits of the first byte are the type; the high four and the second byte form a
    // 12-bit count. Bytes 0xC4, 0x03 give type 4 and 12 + 3 * 16 = 60 samples.
    const uint32_t type = at[0] & 15u, count = (at[0] >> 4) + at[1] * 16u;
    at += 2;
    if (type == 13) {
        *value = 1.0f;
        return true;
    }
    // The unsigned cast makes a negative frame fail the range test as well. On failure the cursor
    // is already past the header, so the caller has to give up the stream rather than try again.
    if (type != 4 || uint64_t(end - at) < 4ull * count || uint32_t(frame) >= count) return false;
    std::memcpy(value, at + 4 * frame, 4);
    // Skips all the samples, whichever one was read, to land on the next header: a 60-sample
    // record takes 2 + 4 * 60 = 242 bytes.
    at += 4 * count;
    return true;
}

bool PlainTransform(const uint8_t*& at, const uint8_t* end, int frame, vec4flt* q, vec4flt* p, vec4flt* scale) {
    // The pointers stand in the order in which Curves writes the records. After a failed read the
    // later values are left unset, so the outputs count only when the result is true.
    float* values[] = {&q->x, &q->y, &q->z, &q->w, &p->x, &p->y, &p->z, &scale->x, &scale->y, &scale->z};
    for (float* v : values)
        if (!PlainCurve(at, end, frame, v)) return false;
    return true;
}

bool PlainCurvePose(const Scene& s, int c, int64_t tick, AnimFrame* out) {
    const int f = int(FrameOf(c, tick));
    const float w = BlendWeight(f);
    // One cursor per animation, moved on by PlainTransform. Both start from the front for each
    // pose, as a record can be found only by walking over those before it.
    const uint8_t *atA = s.curvesA.data(), *atB = s.curvesB.data();
    for (int t = 0; t < kTransforms; ++t) {
        vec4flt qa, qb, pa, pb, sa, sb;
        if (!PlainTransform(atA, s.curvesA.data() + s.curvesA.size(), f, &qa, &pa, &sa) ||
            !PlainTransform(atB, s.curvesB.data() + s.curvesB.size(), f, &qb, &pb, &sb))
            return false;
        PlainBlend(qa, qb, pa, pb, sa, sb, w, t == 0 ? out->root : out->bones[t - 1]);
    }
    return true;
}

// Compares quaternions component by component, so q and -q count as different although they are
// the same rotation. A pose has to match in sign as well to pass.
float MaxDifference(const AnimFrame* a, const AnimFrame* b) {
    float worst = 0.0f;
    for (int t = 0; t < kTransforms; ++t) {
        const AnimTransform& x = t == 0 ? a->root : a->bones[t - 1];
        const AnimTransform& y = t == 0 ? b->root : b->bones[t - 1];
        const float d[] = {x.quat.x - y.quat.x, x.quat.y - y.quat.y, x.quat.z - y.quat.z, x.quat.w - y.quat.w,
                           x.translation.x - y.translation.x, x.translation.y - y.translation.y,
                           x.translation.z - y.translation.z};
        for (float v : d) worst = std::max(worst, std::fabs(v));
    }
    return worst;
}

bool Agree(Scene& s, int codec) {
    auto plain = std::make_unique<AnimFrame>();
    // Tick 0 covers 50 of the 60 frames and tick 1 the ten others, so every frame of the animation
    // is compared at least once.
    for (int64_t tick = 0; tick < 3; ++tick)
        for (int c = 0; c < kCharacters; ++c) {
            const AnimFrame* pose = ToolkitPose(s, codec, c, tick);
            PlainPose(s, c, tick, plain.get());
            if (pose == nullptr || MaxDifference(pose, plain.get()) > 1e-4f) return false;
        }
    return true;
}

void BM_Toolkit(benchmark::State& state, int codec) {
    Scene& s = TheScene();
    if (!Agree(s, codec)) {
        state.SkipWithError("toolkit poses differ from the plain loop's");
        // SkipWithError only marks the run as failed; the function has to return by itself to keep
        // the loop from running.
        return;
    }
    int64_t tick = 0;
    for (auto _ : state) {
        for (int c = 0; c < kCharacters; ++c) benchmark::DoNotOptimize(ToolkitPose(s, codec, c, tick));
        ++tick;
    }
    // One iteration poses all 50 characters, so the items are character poses and the rates of the
    // benchmarks can be compared directly.
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

// The number is the codec index that ToolkitPose turns into a state name and Root into a state
// position.
void BM_KeyframeTransitions(benchmark::State& state) { BM_Toolkit(state, 0); }
void BM_CurveTransitions(benchmark::State& state) { BM_Toolkit(state, 1); }

void BM_PlainSlerpLoop(benchmark::State& state) {
    Scene& s = TheScene();
    auto out = std::make_unique<AnimFrame>();
    int64_t tick = 0;
    for (auto _ : state) {
        for (int c = 0; c < kCharacters; ++c) {
            PlainPose(s, c, tick, out.get());
            // Nothing reads the finished pose, so it is handed over here to keep its writes from
            // being optimised away.
            benchmark::DoNotOptimize(out.get());
        }
        ++tick;
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

// Runs one plain loop after checking its poses against the plain slerp loop's.
template <typename Pose>
void BM_Plain(benchmark::State& state, Pose pose) {
    Scene& s = TheScene();
    auto out = std::make_unique<AnimFrame>(), plain = std::make_unique<AnimFrame>();
    for (int c = 0; c < kCharacters; ++c) {
        PlainPose(s, c, 0, plain.get());
        // The pose function runs first in the test, so a failed read is rejected before its
        // half-filled frame is compared.
        if (!pose(s, c, 0, out.get()) || MaxDifference(out.get(), plain.get()) > 1e-4f) {
            state.SkipWithError("plain poses differ from the slerp loop's");
            return;
        }
    }
    int64_t tick = 0;
    for (auto _ : state) {
        for (int c = 0; c < kCharacters; ++c) {
            benchmark::DoNotOptimize(pose(s, c, tick, out.get()));
            benchmark::DoNotOptimize(out.get());
        }
        ++tick;
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}

void BM_PlainKeyframeLoop(benchmark::State& state) {
    // Static, so the tables are filled once, before any timed loop, even when the library calls
    // this function again to settle the iteration count. The lambda can name it without a capture
    // for the same reason.
    static const HalfAngles halfAngles;
    // One cache per character, so each one cycles through its own four slots, two per pose, and
    // memory is touched as with per-character caches.
    std::vector<PlainFrameCache> caches(kCharacters);
    BM_Plain(state, [&caches](const Scene& s, int c, int64_t tick, AnimFrame* out) {
        PlainKeyframePose(s, halfAngles, caches[size_t(c)], c, tick, out);
        return true;
    });
}

void BM_PlainCurveLoop(benchmark::State& state) { BM_Plain(state, PlainCurvePose); }

BENCHMARK(BM_KeyframeTransitions);
BENCHMARK(BM_CurveTransitions);
BENCHMARK(BM_PlainSlerpLoop);
BENCHMARK(BM_PlainKeyframeLoop);
BENCHMARK(BM_PlainCurveLoop);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which has to be a global function.
BENCHMARK_MAIN();
