// Bone modifiers and bone matrices: the table, the build over a bone chain
// with each kind of modifier, bind pose and the callback runner.
#include "rt_cct/highlevel/bonematrices.h"

#include <algorithm>
#include <cmath>

#include "tests/rt_cct/chrcntltreefixture.h"

namespace test {
namespace {

class BoneMatricesTest : public TreeFixture {
protected:
    BoneMatricesTest() {
        ChrCntl_ResetBoneMatrixReports();
        Setup({RampAnim("a", 2, 0.0f)}, {AnimNode(0, 0)});
        // Every bone one unit up from its parent, scaled by 2 along x.
        pose = AnimFrame{};
        for (AnimTransform& t : pose.bones) {
            QuatSetIdentity(&t.quat);
            t.translation = {{0.0f, 1.0f, 0.0f}, 1.0f};
            t.scale = {{2.0f, 1.0f, 1.0f}, 1.0f};
        }
    }
    const mat44flt& M(int32_t bone) const { return view->boneMatrices[bone]; }
    static vec3flt Pos(const mat44flt& m) { return {m.m[12], m.m[13], m.m[14]}; }

    AnimFrame pose;
};

void ExpectPos(const vec3flt& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

TEST_F(BoneMatricesTest, NineModifiersAreKeptAndATenthIsReported) {
    ChrCntl_ModifierTransform t[10]{};
    for (int i = 0; i < 10; ++i) ChrCntl_AddBoneModifier(view, &t[i], i, 5);
    EXPECT_EQ(ChrCntl_GetNumBoneModifiers(view), 9);
    EXPECT_EQ(Reports(), test::Reported({"ERROR: Too many bone modifications registered, ignoring request"}));
    ChrCntl_RemoveBoneModifier(view, &t[0]);  // the last takes its slot
    EXPECT_EQ(ChrCntl_GetBoneModifier(view, 0)->transform, &t[8]);
    ChrCntl_RemoveBoneModifier(view, &t[9]);  // not registered
    EXPECT_EQ(ChrCntl_GetNumBoneModifiers(view), 8);
    for (int i = 1; i < 9; ++i) ChrCntl_RemoveBoneModifier(view, &t[i]);
    EXPECT_EQ(ChrCntl_GetNumBoneModifiers(view), 0);
}

TEST_F(BoneMatricesTest, TheRootCarriesTheScaleAndBonesChainTheirLocalTransforms) {
    view->scale = 2.0f;
    ChrCntl_BuildBoneMatrices(view, &pose);
    EXPECT_EQ(M(0).m[0], 2.0f);
    EXPECT_EQ(M(0).m[5], 2.0f);
    EXPECT_EQ(M(0).m[10], 2.0f);
    ExpectPos(Pos(M(0)), 0, 0, 0);
    ExpectPos(Pos(M(1)), 0, 2, 0);  // one unit up, through the root's scale
    ExpectPos(Pos(M(2)), 0, 4, 0);
    EXPECT_NEAR(M(1).m[0], 4.0f, 1e-5f);  // the pose's scale on its axis row
}

TEST_F(BoneMatricesTest, EachKindOfModifierOnOneBone) {
    const float h = std::sqrt(0.5f);
    ChrCntl_ModifierTransform turn{{{0.0f, 0.0f, h}, h}, {3.0f, 0.0f, 0.0f}};  // 90 degrees about z
    struct Case {
        uint32_t flags;
        vec3flt bone2;
    };
    // Bone 1 sits at (0, 1, 0); bone 2 one unit along bone 1's y axis.
    const Case cases[] = {
        {5, {-1.0f, 1.0f, 0.0f}},   // turned in bone space, unscaled
        {9, {3.0f, 2.0f, 0.0f}},    // moved 3 along its own x; bone 2 follows
        {13, {2.0f, 1.0f, 0.0f}},   // turned and moved in bone space
        {4, {-1.0f, 1.0f, 0.0f}},   // world rotation replaced
        {12, {2.0f, 0.0f, 0.0f}},   // exactly at the modifier's transform
    };
    for (const Case& c : cases) {
        ChrCntl_AddBoneModifier(view, &turn, 1, c.flags);
        ChrCntl_BuildBoneMatrices(view, &pose);
        const vec3flt p = Pos(M(2));
        EXPECT_NEAR(p.x, c.bone2.x, 1e-5f) << c.flags;
        EXPECT_NEAR(p.y, c.bone2.y, 1e-5f) << c.flags;
        ChrCntl_RemoveBoneModifier(view, &turn);
    }
    ChrCntl_AddBoneModifier(view, &turn, 1, 12);
    ChrCntl_BuildBoneMatrices(view, &pose);
    ExpectPos(Pos(M(1)), 3, 0, 0);
}

TEST_F(BoneMatricesTest, AnIdentityRelativeModifierOnlyDropsThePoseScaleAndTheFirstOfTwoApplies) {
    ChrCntl_ModifierTransform still{{{0.0f, 0.0f, 0.0f}, 1.0f}, {0.0f, 0.0f, 0.0f}};
    ChrCntl_ModifierTransform away{{{0.0f, 0.0f, 0.0f}, 1.0f}, {0.0f, 0.0f, 9.0f}};
    ChrCntl_AddBoneModifier(view, &still, 1, 5);
    ChrCntl_AddBoneModifier(view, &away, 1, 12);
    ChrCntl_BuildBoneMatrices(view, &pose);
    EXPECT_EQ(M(1).m[0], 1.0f);
    ExpectPos(Pos(M(1)), 0, 1, 0);
}

TEST_F(BoneMatricesTest, BindPoseAndMatrixReadsStayInsideTheModel) {
    mat44flt m;
    EXPECT_TRUE(ChrCntl_GetBindMatrix(view, 1, &m));
    EXPECT_FALSE(ChrCntl_GetBindMatrix(view, kTreeBones, &m));
    ChrCntl_ResetToBindPose(view);
    EXPECT_TRUE(ChrCntl_GetBoneMatrix(view, 2, &m));
    mat44flt bind;
    ChrCntl_GetBindMatrix(view, 2, &bind);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(m.m[k], bind.m[k]);
    EXPECT_FALSE(ChrCntl_GetBoneMatrix(view, -1, &m));
    EXPECT_FALSE(ChrCntl_GetBoneMatrix(view, kTreeBones, &m));
}

// The character file keeps each bone's bind pose: resetting to it puts the
// bones where the model was drawn, which is what brings shapes bound to
// them in model space into bone space.
TEST_F(BoneMatricesTest, TheBindPoseIsTheOneTheCharacterFileCarries) {
    CctCharacterDesc desc;
    desc.skeletons.push_back(CctChainSkeleton(kTreeBones));
    const float placed[kTreeBones][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.95f, 0.0f}, {-0.25f, 1.45f, 0.1f}};
    for (int32_t b = 0; b < kTreeBones; ++b)
        std::copy(placed[b], placed[b] + 3, desc.skeletons[0].bones[size_t(b)].bindAt);
    AnimViewInfo* placedView = View(Character(desc));
    ASSERT_NE(placedView, nullptr);
    ChrCntl_ResetToBindPose(placedView);
    for (int32_t b = 0; b < kTreeBones; ++b) {
        SCOPED_TRACE(b);
        mat44flt m;
        ASSERT_TRUE(ChrCntl_GetBoneMatrix(placedView, b, &m));
        ExpectPos(Pos(m), placed[b][0], placed[b][1], placed[b][2]);
        EXPECT_EQ(m.m[0], 1.0f);
        EXPECT_EQ(m.m[5], 1.0f);
        EXPECT_EQ(m.m[10], 1.0f);
    }
}

TEST_F(BoneMatricesTest, WithoutAMatrixBlockTheBuildDoesNothing) {
    ChrCntl_ReleaseBoneMatricesNow(view);
    ChrCntl_BuildBoneMatrices(view, &pose);
    mat44flt m;
    EXPECT_FALSE(ChrCntl_GetBoneMatrix(view, 0, &m));
}

std::vector<int> g_ran;
void Ran(ChrCntl_BoneCallback*, void* arg) { g_ran.push_back(*static_cast<int*>(arg)); }

TEST_F(BoneMatricesTest, CallbacksRunInOrderWhileTheirWordIsZero) {
    int one = 1, two = 2, three = 3;
    view->boneCallbacks[0] = {0, Ran, &one};
    view->boneCallbacks[1] = {7, Ran, &two};
    view->boneCallbacks[2] = {0, Ran, &three};
    view->numBoneCallbacks = 3;
    g_ran.clear();
    ChrCntl_RunBoneCallbacks(view);
    EXPECT_EQ(g_ran, (std::vector<int>{1, 3}));
}

TEST_F(BoneMatricesTest, ASkeletonLargerThanAPoseIsBuiltAsFarAsThePoseGoesAndReportedOnce) {
    CctCharacterDesc desc;
    desc.skeletons.push_back(CctChainSkeleton(CHRCNTL_POSE_BONES + 2));
    AnimViewInfo* big = View(Character(desc));
    ASSERT_NE(big->boneMatrices, nullptr);
    ChrCntl_BuildBoneMatrices(big, &pose);
    ChrCntl_BuildBoneMatrices(big, &pose);
    EXPECT_EQ(Reports().size(), test::Reported(1));
    EXPECT_NEAR(big->boneMatrices[CHRCNTL_POSE_BONES - 1].m[13], float(CHRCNTL_POSE_BONES - 1), 1e-3f);
    EXPECT_EQ(big->boneMatrices[CHRCNTL_POSE_BONES].m[13], 0.0f);  // as it was
}

}  // namespace
}  // namespace test
