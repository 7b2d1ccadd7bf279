// Sampling by codec, the pose pool and the pose operations.
#include <cmath>
#include <cstring>

#include "rt_math/umatflt.h"
#include "tests/rt_cct/chrcntltreefixture.h"
#include "tools/cctgen/keyframewriter.h"

namespace test {
namespace {

// A missing pose gives NAN, which compares equal to nothing, so the check fails cleanly instead of
// dereferencing null.
float Bone0X(const AnimFrame* pose) { return pose ? pose->bones[0].translation.x : NAN; }

// Builds the raw data frame by frame, with one record more per frame than there are bones.
std::vector<uint8_t> Uncompressed(int32_t frames) {
    std::vector<uint8_t> out;
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t t = 0; t < kTreeBones + 1; ++t) {
            // An identity rotation (x, y, z, w), then a translation whose x is the frame number,
            // so a sampled x names the frame it came from. The record holds no scale.
            const float record[8] = {0, 0, 0, 1, float(f), 0, 0, 0};
            const auto* bytes = reinterpret_cast<const uint8_t*>(record);
            out.insert(out.end(), bytes, bytes + sizeof record);
        }
    return out;
}

class SampleTest : public TreeFixture {};

TEST_F(SampleTest, LoopingWrapsAndOthersClamp) {
    Setup({RampAnim("loop", 20, 0.0f, 1), RampAnim("once", 20, 0.0f, 0)}, {AnimNode(0, 1)});
    // Both clips have 20 frames and are asked for frame 25: the looping one wraps to 25 - 20 = 5,
    // the other stops at its last frame, 19.
    EXPECT_FLOAT_EQ(Bone0X(ChrCntl_SampleAnim(view, &motionBank->anims[0], 25.0f, 0)), 5.0f);
    EXPECT_FLOAT_EQ(Bone0X(ChrCntl_SampleAnim(view, &motionBank->anims[1], 25.0f, 0)), 19.0f);
    EXPECT_EQ(view->lastAnim, &motionBank->anims[1]);
    // Still 1 after the second sample, whose clip does not loop.
    EXPECT_EQ(view->loopedAnims, 1u);
}

TEST_F(SampleTest, CodecsAndTheirReports) {
    CctAnimDesc uncompressed{"raw", 0, 2};
    uncompressed.codec = 3;
    uncompressed.data = Uncompressed(2);
    CctAnimDesc unknown{"odd", 1, 4};
    unknown.codec = 7;
    cctgen::SkaAnimDesc corrupt;
    // Marks the key-frame data as invalid, so the sampler has to refuse it although the codec is a
    // known one.
    corrupt.valid = 0;
    CctAnimDesc keyframes{"corrupt", 1, 4};
    keyframes.codec = 0;
    keyframes.data = cctgen::WriteSkaAnim(corrupt);
    Setup({uncompressed, unknown, keyframes}, {AnimNode(0, 1)});
    // Drops whatever the setup reported, so that the list holds one report for each of the four
    // samples below, in their order.
    asserts.reports.clear();
    AnimFrame* pose = ChrCntl_SampleAnim(view, &motionBank->anims[0], 3.0f, 0);
    EXPECT_FLOAT_EQ(Bone0X(pose), 1.0f);  // frames past the end clamp
    // The raw records carry no scale; the sampler supplies 1.
    EXPECT_FLOAT_EQ(pose->bones[1].scale.y, 1.0f);
    EXPECT_EQ(ChrCntl_SampleAnim(view, &motionBank->anims[1], 0.0f, 0), nullptr);
    EXPECT_EQ(ChrCntl_SampleAnim(view, &motionBank->anims[2], 0.0f, 0), nullptr);
    // Works on a copy, so the bank's own animation keeps its data.
    ChrCntl_Anim unloaded = motionBank->anims[0];
    unloaded.data = 0;
    EXPECT_EQ(ChrCntl_SampleAnim(view, &unloaded, 0.0f, 0), nullptr);
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), test::Reported(4));
    // The uncompressed clip is reported too, although it did give a pose. The last two messages go
    // on with varying text, so rfind at position 0 tests only how they begin.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(reports[0], "Uncompressed codec not currently supported in runtime.");
        EXPECT_EQ(reports[1], "Unknown codec");
        EXPECT_EQ(reports[2].rfind("Error: animation data for state ", 0), 0u) << reports[2];
        EXPECT_EQ(reports[3].rfind("Error: animation data not loaded.\n In state ", 0), 0u)
            << reports[3];
        EXPECT_NE(reports[3].find("Not transitioning"), std::string::npos);
    }
}

TEST_F(SampleTest, PoolOfThirtyTwoAndTheDebugBone) {
    Setup({RampAnim("a", 20, 0.0f)}, {AnimNode(0, 1)});
    // The debug bone is not tied to a view and would carry over into later tests, so it is reset
    // right after the one sample. That sample has bone 1 zeroed and bone 0 as usual.
    ChrCntl_SetDebugBone(1);
    AnimFrame* pose = ChrCntl_SampleAnim(view, &motionBank->anims[0], 3.0f, 0);
    ChrCntl_SetDebugBone(-1);
    EXPECT_FLOAT_EQ(pose->bones[1].translation.x, 0.0f);
    EXPECT_FLOAT_EQ(pose->bones[1].scale.w, 1.0f);
    EXPECT_FLOAT_EQ(pose->bones[0].translation.x, 3.0f);
    // Takes the frames that are left. The pose sampled above still holds one of the 32, since
    // nothing hands frames back singly here.
    while (ChrCntl_AllocFrame() != nullptr) {
    }
    EXPECT_EQ(ChrCntl_FramesInUse(), 32);
    EXPECT_EQ(ChrCntl_SampleAnim(view, &motionBank->anims[0], 3.0f, 0), nullptr);
    // An exhausted pool makes every operation answer its first input.
    EXPECT_EQ(ChrCntl_BlendFrames(view, pose, pose, 0.5f, 0), pose);
    // A null input gives null, and this takes precedence over answering the first input.
    EXPECT_EQ(ChrCntl_BlendFrames(view, pose, nullptr, 0.5f, 0), nullptr);
    // Frees all 32 at once. Poses taken earlier, such as the one above, may be handed out again
    // and must not be used after this.
    ChrCntl_ResetFramePool();
    EXPECT_NE(ChrCntl_SampleAnim(view, &motionBank->anims[0], 3.0f, 0), nullptr);
}

TEST_F(SampleTest, RootSamplesByCodec) {
    cctgen::SkaAnimDesc d;
    // The last frame's index, so four frames: one for each translation below and for the count of
    // 4 given to the descriptor.
    d.lastFrame = 3;
    d.entries = {{0x40, 0}};
    d.rawTranslations = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}};
    CctAnimDesc keyframes{"k", 1, 4};
    keyframes.codec = 0;
    keyframes.data = cctgen::WriteSkaAnim(d);
    Setup({keyframes, RampAnim("c", 4, 0.0f)}, {AnimNode(0, 1)});
    const SkaHeader* header = nullptr;
    // The root is read at the whole frame below: 2.7 gives frame 2's translation, with no blend
    // towards frame 3. The header comes back through the last argument.
    EXPECT_FLOAT_EQ(ChrCntl_SampleRoot(view, &motionBank->anims[0], 2.7f, &header)->translation.x, 2.0f);
    EXPECT_EQ(header, SkaGetHeader(&motionBank->anims[0]));
    asserts.reports.clear();
    // The curve clip has no root sample to give: the call reports it and answers an identity
    // rotation with a scale of 0, not null. A null header argument is accepted.
    const AnimTransform* curves = ChrCntl_SampleRoot(view, &motionBank->anims[1], 2.0f, nullptr);
    EXPECT_FLOAT_EQ(curves->quat.w, 1.0f);
    EXPECT_FLOAT_EQ(curves->scale.x, 0.0f);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"0"}));
}

// Two poses of two bones: bone 0 in both, bone 1 only in b.
struct PosePair {
    AnimFrame a{}, b{};
    PosePair() {
        // The poses start out zeroed, and a zero quaternion is no rotation, so the root and the
        // three bones used get an identity rotation and a scale of 1.
        for (AnimFrame* p : {&a, &b})
            for (AnimTransform* t : {&p->root, &p->bones[0], &p->bones[1], &p->bones[2]}) {
                QuatSetIdentity(&t->quat);
                t->scale.x = t->scale.y = t->scale.z = 1.0f;
            }
        // Marks the bone as absent. A unit quaternion cannot have a w of 2, so the mark cannot be
        // mistaken for a rotation.
        a.bones[1].quat.w = 2.0f;
        a.bones[0].translation.x = 1.0f;
        b.bones[0].translation.x = 3.0f;
        b.bones[1].translation.x = 5.0f;
        a.root.translation.x = 10.0f;
        b.root.translation.x = 20.0f;
        a.bones[0].scale.x = 2.0f;
        b.bones[0].scale.x = 4.0f;
        // One radian about y, which is stored as half the angle: y is sin(0.5).
        QuatFromAngleY(1.0f, &b.bones[0].quat);
        a.morphWeights[0] = 0.75f, b.morphWeights[0] = 0.5f;
    }
};

TEST_F(SampleTest, PoseOperations) {
    Setup({RampAnim("a", 4, 0.0f)}, {AnimNode(0, 1)});
    // One morph target, so morphWeights[0] is the weight the operations below work on.
    view->numMorphTargets = 1;
    PosePair p;
    AnimFrame* blend = ChrCntl_BlendFrames(view, &p.a, &p.b, 0.25f, 0);
    // Each part goes a quarter of the way from a to b: 1 + 0.25 × 2 = 1.5 for the bone, 10 + 0.25
    // × 10 = 12.5 for the root and 0.75 - 0.25 × 0.25 = 0.6875 for the morph weight.
    EXPECT_FLOAT_EQ(blend->bones[0].translation.x, 1.5f);
    EXPECT_FLOAT_EQ(blend->bones[1].translation.x, 5.0f);  // present in one: that one
    EXPECT_FLOAT_EQ(blend->root.translation.x, 12.5f);
    EXPECT_FLOAT_EQ(blend->morphWeights[0], 0.6875f);
    // With 0x80 the root is taken whole from the second pose instead of blended; with 0x4, below,
    // it is still blended, to 15.
    EXPECT_FLOAT_EQ(ChrCntl_BlendFrames(view, &p.a, &p.b, 0.25f, 0x80)->root.translation.x, 20.0f);
    AnimFrame* rootOnly = ChrCntl_BlendFrames(view, &p.a, &p.b, 0.5f, 0x4);
    EXPECT_FLOAT_EQ(rootOnly->root.translation.x, 15.0f);

    AnimFrame* add = ChrCntl_AddFrames(view, &p.a, &p.b, 0);
    // Translations add (1 + 3) but scales multiply (2 × 4). The morph sum of 1.25 is held at 1.
    EXPECT_FLOAT_EQ(add->bones[0].translation.x, 4.0f);
    EXPECT_FLOAT_EQ(add->bones[0].scale.x, 8.0f);
    EXPECT_FLOAT_EQ(add->morphWeights[0], 1.0f);  // capped
    AnimFrame* diff = ChrCntl_DifferenceFrames(view, &p.a, &p.b, 0);
    // Undoes an addition part by part: translations subtract (1 - 3), scales divide (2 / 4) and
    // morph weights subtract (0.75 - 0.5).
    EXPECT_FLOAT_EQ(diff->bones[0].translation.x, -2.0f);
    EXPECT_FLOAT_EQ(diff->bones[0].scale.x, 0.5f);
    EXPECT_FLOAT_EQ(diff->morphWeights[0], 0.25f);
    vec4flt expected;
    vec4flt inverse;
    // The rotation difference is the inverse of b's rotation times a's, in that order.
    QuatInverse(&p.b.bones[0].quat, &inverse);
    QuatMultiply(&inverse, &p.a.bones[0].quat, &expected);
    EXPECT_FLOAT_EQ(diff->bones[0].quat.y, expected.y);
    AnimFrame* over = ChrCntl_OverrideFrames(view, &p.a, &p.b, 0);
    // The bone comes from b, while the morph weight stays at a's 0.75.
    EXPECT_FLOAT_EQ(over->bones[0].translation.x, 3.0f);
    EXPECT_FLOAT_EQ(over->morphWeights[0], 0.75f);
    AnimFrame* boneBlend = ChrCntl_BoneBlendFrames(view, &p.a, &p.b, 0.5f, 0);
    EXPECT_FLOAT_EQ(boneBlend->root.translation.x, 10.0f);  // the root stays
    EXPECT_FLOAT_EQ(boneBlend->bones[0].translation.x, 2.0f);
    AnimFrame* weight = ChrCntl_WeightFrame(view, &p.b, 0.5f, 0);
    // Weighting goes from the neutral pose towards b, and neutral differs by part: translation
    // from 0 (3 × 0.5), scale from 1 (1 + 0.5 × 3 = 2.5), rotation from identity (1 radian becomes
    // 0.5, so y is sin(0.25)).
    EXPECT_FLOAT_EQ(weight->bones[0].translation.x, 1.5f);
    EXPECT_FLOAT_EQ(weight->bones[0].scale.x, 2.5f);
    EXPECT_NEAR(weight->bones[0].quat.y, std::sin(0.25f), 1e-5f);
    // An absent bone stays absent when weighted; scaling its mark like a rotation would turn it
    // into a present bone.
    EXPECT_TRUE(ChrCntl_BoneAbsent(ChrCntl_WeightFrame(view, &p.a, 0.5f, 0)->bones[1]));
}

}  // namespace
}  // namespace test
