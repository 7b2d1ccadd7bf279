// Sampling an animation into a pose by codec, the root-only sampler and the
// debug bone.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "common/byteorder.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "rt_cct/vexel/vexelcurve.h"
#include "rt_math/umatflt.h"

namespace {

// The first three values are matched against an animation's codec. An uncompressed record's 32
// bytes are eight 4-byte words; ten curves make a transform from four rotation, three translation
// and three scale values.
enum : uint32_t {
    kCodecKeyframes = 0,
    kCodecCurves = 1,
    kCodecUncompressed = 3,
    kUncompressedBytesPerBone = 32,
    kCurvesPerTransform = 10,
};

// State shared by all views: the bone to collapse (-1 for none), the one root transform
// ChrCntl_SampleRoot hands out, and the latch that limits the bone warning to a single report.
struct SampleModule {
    int32_t debugBone = -1;
    AnimTransform rootScratch{};
    bool reportedBones = false;
};
SampleModule g_sample;

// Bones a pose holds of `count`; more are dropped with one report.
int32_t PoseBonesOf(int32_t count) {
    if (count > CHRCNTL_POSE_BONES && !g_sample.reportedBones) {
        g_sample.reportedBones = true;
        ZU_WARNING(false, "ChrCntl_SampleAnim: a model of %d bones: a pose holds %d\n", count,
                   int(CHRCNTL_POSE_BONES));
    }
    return std::clamp(count, 0, int32_t(CHRCNTL_POSE_BONES));
}

// Covers from up to but not including to, and does nothing when from is not below to. A w of 2
// cannot occur in a unit quaternion, which lets it serve as a mark.
void MarkAbsent(AnimFrame* pose, int32_t from, int32_t to) {
    for (int32_t b = from; b < to; ++b) pose->bones[b].quat.w = 2.0f;
}

// The ten values come as rotation x, y, z, w, then translation, then scale. The fourth components
// are fixed at 1 for translation and 0 for scale.
void SetTransform(const float* v, AnimTransform& out) {
    out.quat = {{v[0], v[1], v[2]}, v[3]};
    out.translation = {{v[4], v[5], v[6]}, 1.0f};
    out.scale = {{v[7], v[8], v[9]}, 0.0f};
}

// A channel that cannot be skipped moves the cursor to the end, which also ends the loop.
void SkipChannels(VexelState* s, int32_t count) {
    for (int32_t i = 0; i < count && s->cursor < s->end; ++i) {
        const uint8_t* next = VexelSkipChannel(s->cursor, s->end);
        s->cursor = next ? next : s->end;
    }
}

// The channels lie one after another with no index: root, every bone of the model, then morph
// weights. They must be consumed in that order, as the cursor is the only position kept.
void SampleCurves(const AnimViewInfo* viewInfo, const ChrCntl_Anim* anim, int32_t numBones, float t, AnimFrame* pose) {
    const CctImage* image = anim->image;
    VexelState s{image->base + anim->data, image->base + image->size};
    const int32_t kept = PoseBonesOf(numBones);
    // The root's and the kept bones' channels in one run, then spread out.
    float v[(CHRCNTL_POSE_BONES + 1) * kCurvesPerTransform];
    // One more than the kept bones because the root leads: 3 bones take 40 values, and bone 0
    // starts at value 10.
    VexelDecodeChannels(&s, t, v, (kept + 1) * int32_t(kCurvesPerTransform));
    SetTransform(v, pose->root);
    for (int32_t b = 0; b < kept; ++b) SetTransform(v + (b + 1) * kCurvesPerTransform, pose->bones[b]);
    // Steps over the bones the pose had no room for; otherwise their channels would be decoded as
    // morph weights.
    SkipChannels(&s, (numBones - kept) * int32_t(kCurvesPerTransform));
    const int32_t morphs = std::max<int32_t>(viewInfo->numMorphTargets, 0);
    const int32_t keptMorphs = std::min<int32_t>(morphs, CHRCNTL_POSE_MORPH_WEIGHTS);
    VexelDecodeChannels(&s, t, pose->morphWeights, keptMorphs);
}

// One transform of an uncompressed frame record: rotation, then translation
// and a spare word.
void ReadUncompressed(const uint8_t* at, AnimTransform& out) {
    float v[7];
    // Copied bytewise, so the record needs no float alignment. Only 28 of its 32 bytes are used;
    // the format has no scale, hence the ones below.
    std::memcpy(v, at, sizeof v);
    out.quat.x = v[0], out.quat.y = v[1], out.quat.z = v[2], out.quat.w = v[3];
    out.translation.x = v[4], out.translation.y = v[5], out.translation.z = v[6];
    out.translation.w = 1.0f;
    out.scale.x = out.scale.y = out.scale.z = 1.0f;
    out.scale.w = 0.0f;
}

// The record of whole frame `t` of uncompressed data, clamped to the frames
// the bank holds; null when it holds none.
const uint8_t* UncompressedFrame(const ChrCntl_Anim* anim, int32_t numBones, float t) {
    const CctImage* image = anim->image;
    // Uses the model's full bone count plus the root, not the count a pose keeps, since the stride
    // describes the stored data. Two bones make 96 bytes.
    const uint64_t stride = uint64_t(numBones + 1) * kUncompressedBytesPerBone;
    const uint64_t room = image->size > anim->data ? image->size - anim->data : 0;
    // The smaller of what fits in the image and what the animation claims, so a claimed frame
    // outside the image is not read. With 250 bytes left and a stride of 96, two frames are held
    // and the last index is 1.
    const uint64_t held = std::min<uint64_t>(room / stride, uint64_t(std::max(anim->numFrames, 1)));
    if (held == 0) return nullptr;
    const uint64_t f = uint64_t(ChrCntl_ToIndex(t, 0, int32_t(std::min<uint64_t>(held - 1, INT32_MAX))));
    return image->base + anim->data + f * stride;
}

// Zero scale shrinks the bone to a point. An index outside the pose, such as the default -1,
// changes nothing.
void CollapseDebugBone(AnimFrame* pose, int32_t bones) {
    const int32_t b = g_sample.debugBone;
    if (b < 0 || b >= bones) return;
    QuatSetIdentity(&pose->bones[b].quat);
    pose->bones[b].translation = vec4flt{};
    pose->bones[b].translation.w = 1.0f;
    pose->bones[b].scale = vec4flt{};
    pose->bones[b].scale.w = 1.0f;
}

}  // namespace

void ChrCntl_SetDebugBone(int32_t bone) { g_sample.debugBone = bone; }

// Returns a pool frame, or null on failure. The frame is taken before the data is checked, so a
// later failure still uses up one pool entry until the next reset.
AnimFrame* ChrCntl_SampleAnim(AnimViewInfo* viewInfo, const ChrCntl_Anim* anim, float t, uint32_t flags) {
    (void)flags;
    const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(viewInfo);
    if (anim == nullptr || skeleton == nullptr) return nullptr;
    AnimFrame* pose = ChrCntl_AllocFrame();
    if (pose == nullptr) return nullptr;
    // The view records the animation before the data checks, so these two fields change even when
    // sampling then fails.
    viewInfo->lastAnim = anim;
    viewInfo->loopedAnims |= anim->looping;
    const float frames = float(std::max(anim->numFrames, 1));
    // Looping clips wrap over the frame count; others hold their last frame, so t = 45 in a
    // 30-frame clip samples frame 29.
    if (anim->looping) t = ChrCntl_WrapFrame(t, frames);
    else t = std::min(t, frames - 1.0f);
    if (anim->data == 0) {
        ZU_ASSERT_MSG(anim->data != 0, "Error: animation data not loaded.\n In state %s.\n%s\n (object %s)\n",
                      ChrCntl_GetCurrentStateNameText(viewInfo),
                      ChrCntl_IsTransitioning(viewInfo, viewInfo->historyIndex) ? "Currently transitioning."
                                                                              : "Not transitioning",
                      "UNKNOWN");
        return nullptr;
    }
    const int32_t numBones = skeleton->numBones;
    const int32_t kept = PoseBonesOf(numBones);
    switch (anim->codec) {
    case kCodecCurves: SampleCurves(viewInfo, anim, numBones, t, pose); break;
    case kCodecKeyframes: {
        // The header's entry count includes the root, hence the minus 1 below: 20 entries for a
        // 30-bone model leave bones 19 to 29 absent. The marks go in before sampling, as pool
        // frames carry old contents.
        const SkaHeader* header = SkaGetHeader(anim);
        if (header == nullptr || header->valid == 0) {
            ZU_ASSERT_MSG(false, "Error: animation data for state %s corrupt (object %s)\n",
                          ChrCntl_GetCurrentStateNameText(viewInfo), "UNKNOWN");
            return nullptr;
        }
        // Bones the data does not describe carry nothing in this pose.
        MarkAbsent(pose, std::max(header->numEntries - 1, 0), kept);
        if (!SkaSample(viewInfo->frameCache, viewInfo->maxBones, header, pose, t)) return nullptr;
        break;
    }
    case kCodecUncompressed: {
        ZU_ASSERT_MSG(false, "Uncompressed codec not currently supported in runtime.");
        const uint8_t* record = UncompressedFrame(anim, numBones, t);
        if (record == nullptr) return nullptr;
        ReadUncompressed(record, pose->root);
        // Record 0 is the root, so bone 0 starts 32 bytes in.
        for (int32_t b = 0; b < kept; ++b) ReadUncompressed(record + (b + 1) * kUncompressedBytesPerBone, pose->bones[b]);
        break;
    }
    default: ZU_ASSERT_MSG(false, "Unknown codec"); return nullptr;
    }
    // Runs after the codec has written the pose, which would otherwise overwrite the collapsed
    // bone.
    CollapseDebugBone(pose, kept);
    return pose;
}

// Never returns null, but the pointer is to one shared scratch transform that the next call for
// any view overwrites; copy the result before sampling again.
const AnimTransform* ChrCntl_SampleRoot(AnimViewInfo* viewInfo, const ChrCntl_Anim* anim, float frame,
                                        const SkaHeader** header) {
    AnimTransform& out = g_sample.rootScratch;
    out = AnimTransform{};
    QuatSetIdentity(&out.quat);
    out.translation.w = 1.0f;
    if (anim == nullptr) return &out;
    // header is optional and works both ways: a non-null header passed in is used as it is, and
    // line by line sampling of one clip can thus skip the lookup.
    const SkaHeader* h = header && *header ? *header : SkaGetHeader(anim);
    const int32_t whole = ChrCntl_ToIndex(frame, 0, INT32_MAX);
    if (anim->codec == kCodecKeyframes && h != nullptr) {
        SkaSampleRoot(h, whole, &out);
    } else if (anim->codec == kCodecUncompressed && anim->data != 0) {
        const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(viewInfo);
        if (const uint8_t* record = UncompressedFrame(anim, skeleton ? skeleton->numBones : 0, float(whole)))
            ReadUncompressed(record, out);
    } else {
        ZU_ASSERT(0);
    }
    // Hands the header back for the caller's next call. The early return for a null animation
    // leaves the caller's value untouched.
    if (header != nullptr) *header = h;
    return &out;
}
