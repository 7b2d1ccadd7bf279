/*
 * Checks that a hierarchy takes its default pose from a skin: node matrices become the inverses of
 * the skin-to-bone matrices, written to frames relative to the parent or to the matrix array when
 * there are no frames. Make builds a matching hierarchy, skin and optional frame tree, and the
 * tests compare the pose with products computed independently from the same skin. The remaining
 * tests cover what must be refused: a broken node structure, another bone count, frames that do
 * not mirror the nodes, and an animation without a start key per node.
 */
#include "framework/toolkits/animation/skinpose.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstartedengine.h"
#include "tests/support/skinnedcube.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/hanim/stdkey.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpworld.h"

namespace {

// A translation by (x, y, z) that also scales by s: invertible, not orthogonal.
QvMatrix Skin(float x, float y, float z, float s) {
    // The scale makes a plain transpose wrong as an inverse. Skin(2, 2, -1, 2), for example,
    // inverts to a scale of 0.5 and a position of (-1, -1, 0.5).
    QvMatrix m;
    QvMatrixSetIdentity(&m);
    m.right.x = s;
    m.up.y = s;
    m.at.z = s;
    m.pos = {x, y, z};
    // The flags set for the identity no longer describe this matrix and could let a multiply or
    // invert take a shortcut.
    m.flags = 0;
    return m;
}

QvMatrix Inverse(const QvMatrix& m) {
    QvMatrix out;
    QvMatrixInvert(&out, &m);
    return out;
}

// The order matters: `a` is applied first, then `b`.
QvMatrix Times(const QvMatrix& a, const QvMatrix& b) {
    QvMatrix out;
    QvMatrixMultiply(&out, &a, &b);
    return out;
}

// Compares the four rows and leaves the flags out.
void ExpectNear(const QvMatrix& got, const QvMatrix& want, const char* what) {
    const QvV3d g[4] = {got.right, got.up, got.at, got.pos};
    const QvV3d w[4] = {want.right, want.up, want.at, want.pos};
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(g[r].x, w[r].x, 1e-5f) << what << " row " << r;
        EXPECT_NEAR(g[r].y, w[r].y, 1e-5f) << what << " row " << r;
        EXPECT_NEAR(g[r].z, w[r].z, 1e-5f) << what << " row " << r;
    }
}

class SkinPoseTest : public test::StartedEngineTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
    }
    // Frees one root and one skin, so a test may ask Make for frames once. Both stay null if Make
    // was not called or made no frames, and the engine objects go before the base class's
    // teardown.
    void TearDown() override {
        for (QpHAnimHierarchy* h : hierarchies) QpHAnimHierarchyDestroy(h);
        if (root != nullptr) QvFrameDestroyHierarchy(root);
        if (skin != nullptr) QpSkinDestroy(skin);
        test::StartedEngineTest::TearDown();
    }

    // Nodes with ids 10, 11, ...; with frames, a frame tree that mirrors
    // them (node i under frame parents[i]) below `root`, the hierarchy on the
    // first.
    QpHAnimHierarchy* Make(const std::vector<int32_t>& nodeFlags, const std::vector<int32_t>& parents, uint32_t flags,
                           bool frames) {
        const int32_t n = static_cast<int32_t>(nodeFlags.size());
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < n; ++i) ids.push_back(10 + i);
        QpHAnimHierarchy* h = QpHAnimHierarchyCreate(n, nodeFlags.data(), ids.data(), flags, 36);
        hierarchies.push_back(h);
        std::vector<QvMatrix> skins;
        // Gives the bones different matrices, so using the wrong bone shows up: bone 0 has
        // position (1, 0, -1) and scale 1, bone 2 has (3, 4, -1) and scale 3.
        for (int32_t i = 0; i < n; ++i) skins.push_back(Skin(float(i + 1), float(2 * i), -1.0f, 1.0f + float(i)));
        // A further Make replaces the skin, so hierarchies made earlier are then checked against
        // the new one.
        if (skin != nullptr) QpSkinDestroy(skin);
        skin = test::MakeSkin(1, skins);
        if (frames) {
            root = QvFrameCreate();
            std::vector<QvFrame*> made;
            for (int32_t i = 0; i < n; ++i) {
                QvFrame* frame = QvFrameCreate();
                QpHAnimFrameSetID(frame, ids[size_t(i)]);
                // A parent must come before its child, since `made` holds just the frames created
                // so far; -1 hangs the node under `root`. Without frames `parents` is not read and
                // may be empty.
                QvFrameAddChild(parents[size_t(i)] < 0 ? root : made[size_t(parents[size_t(i)])], frame);
                made.push_back(frame);
            }
            QpHAnimFrameSetHierarchy(made[0], h);
        }
        return h;
    }
    // The reference points into the current skin and ends with it, at the latest with the next
    // Make.
    const QvMatrix& S(int i) const { return QpSkinGetSkinToBoneMatrices(skin)[i]; }

    std::vector<QpHAnimHierarchy*> hierarchies;
    QvFrame* root = nullptr;
    QpSkin* skin = nullptr;
    test::RecordingAssertHandler asserts;
};

TEST_F(SkinPoseTest, FramesTakeTheInverseOfTheirSkinTimesTheParents) {
    // Root; A with a following sibling; B, the last.
    QpHAnimHierarchy* h = Make({0, qpHANIMNODEPUSH | qpHANIMNODEPOP, qpHANIMNODEPOP}, {-1, 0, 0}, qpHANIMHIERARCHYFRAMESONLY, true);
    ASSERT_TRUE(HierarchyCanAcceptDefaultPose(h, skin));
    // A frame's matrix is relative to its parent, whose full matrix is the inverse of S(parent).
    // Multiplying by S(parent) cancels that, which leaves the inverse of the node's own skin
    // matrix. For A: scale 0.5, position (-1, -1, 0.5) times S(0) gives (0, -1, -0.5).
    SkinSafeSetDefaultPose(h, skin);
    ExpectNear(*QvFrameGetMatrix(h->nodeInfo[0].frame), Inverse(S(0)), "root");
    ExpectNear(*QvFrameGetMatrix(h->nodeInfo[1].frame), Times(Inverse(S(1)), S(0)), "A");
    ExpectNear(*QvFrameGetMatrix(h->nodeInfo[2].frame), Times(Inverse(S(2)), S(0)), "B");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(SkinPoseTest, AChainComposesWithTheDirectParent) {
    // The middle node has neither push nor pop, so the last node is its child and must be combined
    // with S(1) instead of the root's S(0).
    QpHAnimHierarchy* h = Make({0, 0, qpHANIMNODEPOP}, {-1, 0, 1}, qpHANIMHIERARCHYFRAMESONLY, true);
    SkinSafeSetDefaultPose(h, skin);
    ExpectNear(*QvFrameGetMatrix(h->nodeInfo[2].frame), Times(Inverse(S(2)), S(1)), "B");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(SkinPoseTest, WithoutFramesTheMatrixArrayHoldsTheInverses) {
    QpHAnimHierarchy* h = Make({0, qpHANIMNODEPUSH | qpHANIMNODEPOP, qpHANIMNODEPOP}, {}, 0, false);
    SkinSafeSetDefaultPose(h, skin);
    // The array takes the inverses as they are, with no parent factor, and the flag checked next
    // is set along with them.
    for (int i = 0; i < 3; ++i) ExpectNear(h->matrixArray[i], Inverse(S(i)), "array");
    EXPECT_TRUE(h->flags & qpHANIMHIERARCHYLOCALSPACEMATRICES);
}

TEST_F(SkinPoseTest, WhatCannotTakeThePoseIsRefusedAndUntouched) {
    QpHAnimHierarchy* h = Make({0, qpHANIMNODEPUSH | qpHANIMNODEPOP, qpHANIMNODEPOP}, {}, 0, false);
    h->nodeInfo[2].nodeFlags = 0;  // the last node claims children
    EXPECT_FALSE(HierarchyStructureIsValid(h));
    // A copy, not a reference, so it keeps the old values for the comparison after the call.
    const QvMatrix before = h->matrixArray[0];
    SkinSafeSetDefaultPose(h, skin);
    EXPECT_EQ(h->flags & qpHANIMHIERARCHYLOCALSPACEMATRICES, 0u);
    ExpectNear(h->matrixArray[0], before, "untouched");
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "HierarchyCanAcceptDefaultPose( hierarchy, skin )");
    }

    // A skin of another bone count.
    h->nodeInfo[2].nodeFlags = qpHANIMNODEPOP;
    // Make also replaces the skin with a two-bone one. The structure of `h` is valid again, so its
    // three nodes are the reason it is refused now.
    QpHAnimHierarchy* two = Make({0, qpHANIMNODEPOP}, {}, 0, false);
    EXPECT_TRUE(HierarchyIsCompatibleWithSkin(two, skin));
    EXPECT_FALSE(HierarchyIsCompatibleWithSkin(h, skin));
    EXPECT_FALSE(HierarchyCanAcceptDefaultPose(h, skin));
}

TEST_F(SkinPoseTest, FramesMustMirrorTheNodes) {
    QpHAnimHierarchy* h = Make({0, qpHANIMNODEPUSH | qpHANIMNODEPOP, qpHANIMNODEPOP}, {-1, 0, 0}, qpHANIMHIERARCHYFRAMESONLY, true);
    EXPECT_TRUE(HierarchyMatchesFrames(h, root));
    ASSERT_NE(FindDescendantFrameById(root, 12), nullptr);
    // The id 12 belongs to the third node, a child of the first node's frame. The child search
    // looks one level down, so it succeeds from root->child and fails from `root`.
    EXPECT_EQ(FindDescendantFrameById(root, 12), FindChildFrameById(root->child, 12));
    EXPECT_EQ(FindChildFrameById(root, 12), nullptr);
    // One changed id is enough to break the match, although the tree keeps its shape.
    QpHAnimFrameSetID(FindDescendantFrameById(root, 12), 99);
    EXPECT_FALSE(HierarchyMatchesFrames(h, root));
    EXPECT_FALSE(HierarchyCanAcceptDefaultPose(h, skin));
}

TEST_F(SkinPoseTest, AnAnimationMatchesWhenItStartsWithOneKeyPerNode) {
    // A root with 19 leaves.
    std::vector<int32_t> flags(20, qpHANIMNODEPUSH | qpHANIMNODEPOP);
    // The root has children, so it neither pushes nor pops; the last leaf pops without a push, as
    // no sibling follows it.
    flags[0] = 0;
    flags[19] = qpHANIMNODEPOP;
    QpHAnimHierarchy* h = Make(flags, {}, 0, false);
    ASSERT_TRUE(HierarchyStructureIsValid(h));
    // 40 keys make two per node. With 19 start keys the twentieth already has time 1, so the last
    // node has no key at the start and the animation must be refused.
    for (int32_t startKeys : {20, 19}) {
        QzAnimAnimation* anim = QzAnimAnimationCreate(qpHANIMSTDKEYFRAMETYPEID, 40, 0, 1.0f);
        ASSERT_NE(anim, nullptr);
        // The keys are reached through their common header, so the step between them has to come
        // from the registered key frame size.
        const int32_t stride = QzAnimKeyFrameNativeSize(anim->interpInfo->animKeyFrameSize);
        for (int32_t i = 0; i < 40; ++i)
            reinterpret_cast<QzAnimKeyFrameHeader*>(static_cast<uint8_t*>(anim->pFrames) + i * stride)->time =
                i < startKeys ? 0.0f : 1.0f;
        EXPECT_EQ(AnimationIsCompatibleWithHierarchy(anim, h), startKeys == 20);
        QzAnimAnimationDestroy(anim);
    }
}

}  // namespace
