// The per-update pool of poses and the operations that combine them.
#include <algorithm>

#include "rt_cct/highlevel/chrcntleval.h"
#include "rt_math/umatflt.h"

namespace {

// A bump allocator shared by the operations below. used is both the number of frames handed out
// and the index of the next one; a frame is not given back singly, and its old contents are not
// cleared when it is handed out again.
struct FramePool {
    AnimFrame frames[CHRCNTL_POSE_POOL];
    int32_t used = 0;
};
FramePool g_pool;

// Bones and morph weights an operation runs over: the model's, within a pose.
int32_t PoseBones(const AnimViewInfo* viewInfo) {
    // The clamp keeps the loops in Apply inside the fixed bones array of a frame, whatever count
    // the model reports.
    const int32_t n = ChrCntl_GetBoneCount(viewInfo);
    return std::clamp(n, 0, int32_t(CHRCNTL_POSE_BONES));
}
int32_t PoseMorphs(const AnimViewInfo* viewInfo) {
    return std::clamp(int32_t(viewInfo->numMorphTargets), 0, int32_t(CHRCNTL_POSE_MORPH_WEIGHTS));
}

inline vec4flt Lerp(const vec4flt& a, const vec4flt& b, float w) {
    vec4flt out;
    out.x = a.x + (b.x - a.x) * w;
    out.y = a.y + (b.y - a.y) * w;
    out.z = a.z + (b.z - a.z) * w;
    out.w = a.w + (b.w - a.w) * w;
    return out;
}

// One transform combined from two by `both` when both are present, else
// the one present (a when neither is).
template <typename Both>
void Combine(const AnimTransform& a, const AnimTransform& b, AnimTransform& out, Both both) {
    // When neither side has the bone, out becomes a copy of a, absent mark included, so absence
    // carries on to the next operation.
    const bool hasA = !ChrCntl_BoneAbsent(a), hasB = !ChrCntl_BoneAbsent(b);
    if (hasA && hasB) both(a, b, out);
    else out = hasB ? b : a;
}

// Runs `bone` over the root (unless skipped) and the model's bones, then
// `morph` over its morph weights; the root alone with flag 0x4.
template <typename Bone, typename Morph>
AnimFrame* Apply(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, uint32_t flags, bool root,
                 Bone bone, Morph morph) {
    // A missing input makes the whole result null, so a failed sample passes up through nested
    // operations.
    if (a == nullptr || b == nullptr) return nullptr;
    AnimFrame* out = ChrCntl_AllocFrame();
    // With the pool exhausted the caller gets the first input back uncombined. The result can
    // therefore be the same frame as a, and must be compared with it before being written to.
    if (out == nullptr) return const_cast<AnimFrame*>(a);
    if (root) bone(a->root, b->root, out->root);
    else out->root = a->root;
    // The bones and morph weights of out still hold whatever the pool frame held before; a
    // root-only result must be read for its root alone.
    if (flags & CHRCNTL_EVAL_ROOT_ONLY) return out;
    const int32_t bones = PoseBones(viewInfo);
    for (int32_t i = 0; i < bones; ++i) bone(a->bones[i], b->bones[i], out->bones[i]);
    const int32_t morphs = PoseMorphs(viewInfo);
    for (int32_t i = 0; i < morphs; ++i) out->morphWeights[i] = morph(a->morphWeights[i], b->morphWeights[i]);
    return out;
}

inline void Interpolate(const AnimTransform& a, const AnimTransform& b, AnimTransform& out, float w) {
    // The weight is the first argument here: 0 gives a, 1 gives b.
    QuatSlerp(w, &a.quat, &b.quat, &out.quat);
    out.translation = Lerp(a.translation, b.translation, w);
    out.scale = Lerp(a.scale, b.scale, w);
}

}  // namespace

// Poses handed out earlier keep their contents until later allocations overwrite them, so no pose
// pointer may be kept across a reset.
void ChrCntl_ResetFramePool() { g_pool.used = 0; }

AnimFrame* ChrCntl_AllocFrame() {
    if (g_pool.used >= int32_t(CHRCNTL_POSE_POOL)) return nullptr;
    return &g_pool.frames[g_pool.used++];
}

int32_t ChrCntl_FramesInUse() { return g_pool.used; }

// Weight 0 is a and weight 1 is b. A bone present on one side alone is taken at full strength
// whatever the weight.
AnimFrame* ChrCntl_BlendFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, float w,
                               uint32_t flags) {
    auto bone = [w](const AnimTransform& x, const AnimTransform& y, AnimTransform& out) {
        Combine(x, y, out, [w](const AnimTransform& p, const AnimTransform& q, AnimTransform& o) { Interpolate(p, q, o, w); });
    };
    AnimFrame* out = Apply(viewInfo, a, b, flags, true, bone, [w](float x, float y) { return x + (y - x) * w; });
    // The test against a keeps this from writing into the caller's input when Apply had no frame
    // left and returned a itself.
    if (out != nullptr && out != a && (flags & CHRCNTL_EVAL_ROOT_FROM_SECOND)) out->root = b->root;
    return out;
}

// Layers b on a: rotations multiply with a's first, translations add, scales multiply. The w of
// translation and scale stays a's.
AnimFrame* ChrCntl_AddFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, uint32_t flags) {
    auto both = [](const AnimTransform& p, const AnimTransform& q, AnimTransform& o) {
        QuatMultiply(&p.quat, &q.quat, &o.quat);
        o.translation = p.translation;
        o.translation.x += q.translation.x, o.translation.y += q.translation.y, o.translation.z += q.translation.z;
        o.scale = p.scale;
        o.scale.x *= q.scale.x, o.scale.y *= q.scale.y, o.scale.z *= q.scale.z;
    };
    auto bone = [both](const AnimTransform& x, const AnimTransform& y, AnimTransform& out) { Combine(x, y, out, both); };
    // The sum is capped at full weight: 0.7 and 0.5 give 1.0.
    return Apply(viewInfo, a, b, flags, true, bone, [](float x, float y) { return std::min(x + y, 1.0f); });
}

// The counterpart of ChrCntl_AddFrames: adding the result onto b gives back a's rotation,
// translation and scale, up to rounding. This depends on the inverse of b's rotation standing
// first in the product.
AnimFrame* ChrCntl_DifferenceFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, uint32_t flags) {
    auto both = [](const AnimTransform& p, const AnimTransform& q, AnimTransform& o) {
        vec4flt inverse;
        QuatInverse(&q.quat, &inverse);
        QuatMultiply(&inverse, &p.quat, &o.quat);
        o.translation = p.translation;
        o.translation.x -= q.translation.x, o.translation.y -= q.translation.y, o.translation.z -= q.translation.z;
        o.scale = p.scale;
        o.scale.x /= q.scale.x, o.scale.y /= q.scale.y, o.scale.z /= q.scale.z;
    };
    auto bone = [both](const AnimTransform& x, const AnimTransform& y, AnimTransform& out) { Combine(x, y, out, both); };
    // Negative differences are cut to 0, so morph weights do not always survive the round trip:
    // 0.2 minus 0.5 gives 0, and adding 0.5 back gives 0.5.
    return Apply(viewInfo, a, b, flags, true, bone, [](float x, float y) { return std::max(x - y, 0.0f); });
}

// A bone of b replaces a's wherever b has it; the morph weights stay a's throughout.
AnimFrame* ChrCntl_OverrideFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, uint32_t flags) {
    auto bone = [](const AnimTransform& x, const AnimTransform& y, AnimTransform& out) {
        Combine(x, y, out, [](const AnimTransform&, const AnimTransform& q, AnimTransform& o) { o = q; });
    };
    return Apply(viewInfo, a, b, flags, true, bone, [](float x, float) { return x; });
}

// Differs from ChrCntl_BlendFrames in the root: Apply is told to skip it, so the result keeps a's
// root at any weight.
AnimFrame* ChrCntl_BoneBlendFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, float w,
                                   uint32_t flags) {
    auto bone = [w](const AnimTransform& x, const AnimTransform& y, AnimTransform& out) {
        if (ChrCntl_BoneAbsent(y)) out = x;
        else if (ChrCntl_BoneAbsent(x)) out = y;
        else Interpolate(x, y, out, w);
    };
    return Apply(viewInfo, a, b, flags, false, bone, [w](float x, float y) { return x + (y - x) * w; });
}

// Fades a pose towards rest: no rotation, no translation, scale 1. The frame is passed as both
// inputs to Apply, and the second is ignored.
AnimFrame* ChrCntl_WeightFrame(AnimViewInfo* viewInfo, const AnimFrame* a, float w, uint32_t flags) {
    auto bone = [w](const AnimTransform& x, const AnimTransform&, AnimTransform& out) {
        // Copying first keeps the absent mark and the w components, which the lines below do not
        // set.
        out = x;
        if (ChrCntl_BoneAbsent(x)) return;
        vec4flt identity;
        QuatSetIdentity(&identity);
        QuatSlerp(w, &identity, &x.quat, &out.quat);
        out.translation.x *= w, out.translation.y *= w, out.translation.z *= w;
        // Scale fades towards 1 and not 0, so a light additive pose does not shrink the bone: 1.5
        // at weight 0.5 gives 1.25.
        out.scale.x = (x.scale.x - 1.0f) * w + 1.0f;
        out.scale.y = (x.scale.y - 1.0f) * w + 1.0f;
        out.scale.z = (x.scale.z - 1.0f) * w + 1.0f;
    };
    return Apply(viewInfo, a, a, flags, true, bone, [w](float x, float) { return std::min(x * w, 1.0f); });
}
