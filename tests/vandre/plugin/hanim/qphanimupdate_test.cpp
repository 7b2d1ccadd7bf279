/*
 * Poses small node hierarchies, runs the matrix update and compares the matrix array, the frames'
 * ltms or their own matrices with products worked out from the same poses. Posed builds a
 * hierarchy and keeps it for Destroy; Frame builds a frame and keeps a parentless one for
 * TearDown. The tests with frames create them, give the hierarchy to the first node's frame,
 * attach it and then update. Destroy ends a test, so its hierarchies go before the frames. The
 * playback test makes and frees its own hierarchies.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/vandre/plugin/hanim/qphanimfixture.h"
#include "tests/vandre/qzanimschemes.h"
#include "vandre/plugin/hanim/qphanim.h"

namespace {

// U saves the parent matrix that holds at a node for a later sibling; P, once the node is done,
// brings the last saved one back.
constexpr int32_t P = qpHANIMNODEPOP;
constexpr int32_t U = qpHANIMNODEPUSH;
constexpr float tolerance = 1e-5f;

class HAnimUpdateTest : public test::HAnimEngineTest {
protected:
    void TearDown() override {
        for (QvFrame* frame : m_roots) QvFrameDestroyHierarchy(frame);
        test::HAnimEngineTest::TearDown();
    }

    // The id ties a frame to a node: Posed numbers its nodes from 1, so Frame(1) goes with node 0
    // and Frame(2) with node 1.
    QvFrame* Frame(int32_t id, QvFrame* parent = nullptr) {
        QvFrame* frame = QvFrameCreate();
        QpHAnimFrameSetID(frame, id);
        if (parent != nullptr)
            QvFrameAddChild(parent, frame);
        else
            m_roots.push_back(frame);
        return frame;
    }

    // A hierarchy with the standard callbacks and one distinct pose per node.
    QpHAnimHierarchy* Posed(std::vector<int32_t> flags, uint32_t hierarchyFlags) {
        std::vector<int32_t> ids;
        for (size_t i = 0; i < flags.size(); ++i) ids.push_back(static_cast<int32_t>(i) + 1);
        // 36 matches the interpolated keyframe size of the standard scheme, whose callbacks are
        // set next.
        QpHAnimHierarchy* hierarchy = QpHAnimHierarchyCreate(static_cast<int32_t>(flags.size()),
                                                             flags.data(), ids.data(), hierarchyFlags, 36);
        EXPECT_NE(hierarchy, nullptr);
        EXPECT_TRUE(QpHAnimHierarchySetKeyFrameCallBacks(hierarchy, qpHANIMSTDKEYFRAMETYPEID));
        for (int32_t i = 0; i < hierarchy->numNodes; ++i) SetPose(hierarchy, i, PoseRotation(i), PoseTranslation(i));
        m_hierarchies.push_back(hierarchy);
        return hierarchy;
    }

    // Axis, angle and position all change with i, so a pose taken from the wrong node shows in the
    // matrix: node 0 turns 20 degrees and stands at (1, 0, 2), node 1 turns 35 and stands at (2,
    // -0.5, 2).
    static QzQuat PoseRotation(int32_t i) { return AxisAngle(1.0f + i, 2.0f, -1.0f, 20.0f + 15.0f * i); }
    static QvV3d PoseTranslation(int32_t i) { return {1.0f + i, -0.5f * i, 2.0f}; }
    static QvMatrix L(int32_t i) { return Local(PoseRotation(i), PoseTranslation(i)); }

    // Frames under a moved parent, one per node of a hierarchy owned by the first.
    QvFrame* Placed() {
        QvFrame* world = Frame(-1);
        const QvV3d shift = {10, 20, 30};
        QvFrameTranslate(world, &shift, qvCOMBINE_REPLACE);
        const QvV3d axis = {0, 1, 0};
        // Combined after the translation, the turn moves the position as well, so leaving out the
        // world matrix or multiplying in the wrong order gives a clearly different result.
        QvFrameRotate(world, &axis, 30, qvCOMBINE_POST);
        return world;
    }

    void Destroy() {
        for (auto it = m_hierarchies.rbegin(); it != m_hierarchies.rend(); ++it) QpHAnimHierarchyDestroy(*it);
        m_hierarchies.clear();
    }

    std::vector<QvFrame*> m_roots;
    std::vector<QpHAnimHierarchy*> m_hierarchies;
};

// One node: M = L x W, and its frame takes M as its ltm; the root waits for
// an object sync only.
TEST_F(HAnimUpdateTest, OneNodeUnderAWorldFrame) {
    QvFrame* world = Placed();
    QvFrame* node = Frame(1, world);
    _qvFrameSyncDirty();
    QpHAnimHierarchy* hierarchy = Posed({0}, qpHANIMHIERARCHYSETFRAMELTMS);
    QpHAnimFrameSetHierarchy(node, hierarchy);
    QpHAnimHierarchyAttach(hierarchy);
    // Empties the queue once more, so that the sync bits checked below come from the update alone.
    _qvFrameSyncDirty();

    ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(hierarchy));
    const QvMatrix expected = Product(L(0), *QvFrameGetLTM(world));
    EXPECT_LT(Distance(hierarchy->matrixArray[0], expected), tolerance);
    EXPECT_LT(Distance(node->ltm, expected), tolerance);
    EXPECT_EQ(qvObjectGetPrivateFlags(world) & qvFRAMEPRIVATEHIERARCHYSYNC, qvFRAMEPRIVATEHIERARCHYSYNCOBJ);
    // Both bits are in the mask, so this also proves the ltm bit clear. If it were set, the next
    // synchronisation would rebuild the ltm from the node's own matrix and lose M.
    EXPECT_EQ(qvObjectGetPrivateFlags(node) & (qvFRAMEPRIVATESUBTREESYNCLTM | qvFRAMEPRIVATESUBTREESYNCOBJ),
              qvFRAMEPRIVATESUBTREESYNCOBJ);
    // The synchronisation keeps the written ltm.
    _qvFrameSyncDirty();
    EXPECT_LT(Distance(node->ltm, expected), tolerance);
    Destroy();
}

// The flags of R(A(B, C), D) read node by node: U on A saves R's matrix, and A's becomes the
// parent. U | P on B saves A's and takes it straight back for C. P on C brings back R's for D, and
// P on D closes the tree.
TEST_F(HAnimUpdateTest, ShapesConcatenateThroughTheStack) {
    const QvMatrix r = Identity();
    const struct Case {
        const char* name;
        std::vector<int32_t> flags;
        std::vector<int32_t> parents;  // -1: the root's parent matrix
    } cases[] = {
        {"A(B, C)", {0, U | P, P}, {-1, 0, 0}},
        {"chain A, B, C", {0, 0, P}, {-1, 0, 1}},
        {"R(A(B, C), D)", {0, U, U | P, P, P}, {-1, 0, 1, 1, 0}},
        {"R(A(B), C(D))", {0, U, P, 0, P}, {-1, 0, 1, 0, 3}},
    };
    for (const Case& c : cases) {
        QpHAnimHierarchy* hierarchy = Posed(c.flags, qpHANIMHIERARCHYLOCALSPACEMATRICES);
        debug.reports.clear();
        ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(hierarchy)) << c.name;
        EXPECT_TRUE(debug.reports.empty()) << c.name;  // a last node's pop is valid
        for (size_t i = 0; i < c.flags.size(); ++i) {
            const QvMatrix& parent = c.parents[i] < 0 ? r : hierarchy->matrixArray[c.parents[i]];
            EXPECT_LT(Distance(hierarchy->matrixArray[i], Product(L(static_cast<int32_t>(i)), parent)), tolerance)
                << c.name << " node " << i;
        }
    }
    Destroy();
}

// Local space: the array does not depend on where the tree stands; with the
// ltm flag the frames still get world matrices.
TEST_F(HAnimUpdateTest, LocalSpaceMatrices) {
    // No synchronisation follows, so the world frame is still queued when the update needs its
    // matrix.
    QvFrame* world = Placed();
    QvFrame* a = Frame(1, world);
    QvFrame* b = Frame(2, a);
    QpHAnimHierarchy* hierarchy =
        Posed({0, P}, qpHANIMHIERARCHYLOCALSPACEMATRICES | qpHANIMHIERARCHYSETFRAMELTMS);
    QpHAnimFrameSetHierarchy(a, hierarchy);
    QpHAnimHierarchyAttach(hierarchy);
    ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(hierarchy));
    const QvMatrix ma = L(0);
    const QvMatrix mb = Product(L(1), ma);
    EXPECT_LT(Distance(hierarchy->matrixArray[0], ma), tolerance);
    EXPECT_LT(Distance(hierarchy->matrixArray[1], mb), tolerance);
    // The world frame is queued (it moved): its matrix is computed from the
    // local matrices without synchronising.
    const QvMatrix w = *QvFrameGetMatrix(world);
    // The world frame has no parent, so its own matrix serves as its ltm.
    EXPECT_LT(Distance(b->ltm, Product(mb, w)), tolerance);
    Destroy();
}

// Local matrices only: each attached frame gets L and is queued.
TEST_F(HAnimUpdateTest, FrameMatricesAlone) {
    QvFrame* a = Frame(1);
    QvFrame* b = Frame(2, a);
    _qvFrameSyncDirty();
    QpHAnimHierarchy* hierarchy = Posed({0, U | P, P}, qpHANIMHIERARCHYSETFRAMEMATRICES);
    ASSERT_NE(hierarchy, nullptr);
    QpHAnimFrameSetHierarchy(a, hierarchy);
    QpHAnimHierarchyAttach(hierarchy);
    _qvFrameSyncDirty();
    ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(hierarchy));
    // The frames get L bare, not multiplied by the parent; the synchronisation does that later,
    // which is why they have to be queued.
    EXPECT_LT(Distance(*QvFrameGetMatrix(a), L(0)), tolerance);
    EXPECT_LT(Distance(*QvFrameGetMatrix(b), L(1)), tolerance);
    EXPECT_NE(QvFrameDirty(b), 0u);
    EXPECT_NE(qvObjectGetPrivateFlags(b) & qvFRAMEPRIVATESUBTREESYNCLTM, 0);
    // Node 2 has no frame and still gets its matrix.
    EXPECT_LT(Distance(hierarchy->matrixArray[2], Product(L(2), hierarchy->matrixArray[0])), tolerance);
    Destroy();
}

// A sub-hierarchy below node 0 starts from the parent's matrix of the node
// above; the frames-only path writes the same ltms as the array path.
TEST_F(HAnimUpdateTest, SubHierarchiesAndFramesOnly) {
    QpHAnimHierarchy* parent = Posed({0, U, U | P, P, P}, 0);
    // The sub-hierarchy covers nodes 1 to 3, a node with its two children; its node i is the
    // parent's node 1 + i.
    QpHAnimHierarchy* sub = QpHAnimHierarchyCreateSubHierarchy(parent, 1, 0, -1);
    ASSERT_NE(sub, nullptr);
    QpHAnimHierarchySetKeyFrameCallBacks(sub, qpHANIMSTDKEYFRAMETYPEID);
    for (int32_t i = 0; i < 3; ++i) SetPose(sub, i, PoseRotation(7 + i), PoseTranslation(7 + i));
    // The parent goes first: the sub-hierarchy starts from its matrix of node 0 and writes into
    // the parent's array, where the checks below look for the results.
    ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(parent));
    const QvMatrix above = parent->matrixArray[0];
    ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(sub));
    EXPECT_LT(Distance(parent->matrixArray[1], Product(L(7), above)), tolerance);
    EXPECT_LT(Distance(parent->matrixArray[3], Product(L(9), parent->matrixArray[1])), tolerance);
    // It works in the parent's array and is not in m_hierarchies, so it is destroyed here, before
    // its parent.
    QpHAnimHierarchyDestroy(sub);

    QvFrame* world = Placed();
    std::vector<QvFrame*> frames;
    frames.push_back(Frame(1, world));
    frames.push_back(Frame(2, frames[0]));
    frames.push_back(Frame(3, frames[1]));
    frames.push_back(Frame(4, frames[1]));
    frames.push_back(Frame(5, frames[0]));
    QpHAnimHierarchy* full = Posed({0, U, U | P, P, P}, qpHANIMHIERARCHYSETFRAMELTMS);
    QpHAnimFrameSetHierarchy(frames[0], full);
    QpHAnimHierarchyAttach(full);
    _qvFrameSyncDirty();
    ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(full));
    std::vector<QvMatrix> viaArray;
    for (QvFrame* frame : frames) viaArray.push_back(frame->ltm);

    QpHAnimHierarchy* framesOnly = Posed({0, U, U | P, P, P},
                                         qpHANIMHIERARCHYFRAMESONLY | qpHANIMHIERARCHYSETFRAMELTMS);
    QpHAnimFrameSetHierarchy(frames[0], framesOnly);
    QpHAnimHierarchyAttach(framesOnly);
    // Wipes the ltms of the first run, so that equal values can come from the second update alone.
    for (QvFrame* frame : frames) QvMatrixSetIdentity(&frame->ltm);
    ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(framesOnly));
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_LT(Distance(frames[i]->ltm, viaArray[i]), tolerance) << i;
    Destroy();
}

// A table changed after it was checked: the walk stays inside its stack.
TEST_F(HAnimUpdateTest, ChangedFlagsNeverLeaveTheStack) {
    QpHAnimHierarchy* hierarchy = Posed(std::vector<int32_t>(40, 0), 0);
    // Edited after the creation: the first five nodes pop with nothing saved, the other 35 push
    // without a pop.
    for (int32_t i = 0; i < 40; ++i) hierarchy->nodeInfo[i].nodeFlags = i < 5 ? P : U;  // under and over
    debug.reports.clear();
    EXPECT_TRUE(QpHAnimHierarchyUpdateMatrices(hierarchy));
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Invalid hierarchy node flags."));
    Destroy();
}

// Playback forwards: an animation of the standard scheme played and blended.
TEST_F(HAnimUpdateTest, PlaybackAndBlendsForward) {
    const QzQuat id = {{0, 0, 0}, 1};
    const QzQuat turn = AxisAngle(0, 0, 1, 90);
    // Node 0 turns 90 degrees about z and moves 2 along x in one second; node 1 stands still at x
    // = 1.
    QzAnimAnimation* animation = test::MakeRotTransAnimation(
        {{{0, id, {0, 0, 0}}, {1, turn, {2, 0, 0}}}, {{0, id, {1, 0, 0}}, {1, id, {1, 0, 0}}}}, 1.0f,
        qpHANIMSTDKEYFRAMETYPEID);
    ASSERT_NE(animation, nullptr);
    int32_t flags[2] = {0, P};
    QpHAnimHierarchy* h[3];
    for (auto& hierarchy : h) {
        hierarchy = QpHAnimHierarchyCreate(2, flags, nullptr, qpHANIMHIERARCHYLOCALSPACEMATRICES, 36);
        ASSERT_TRUE(QpHAnimHierarchySetCurrentAnim(hierarchy, animation));
    }
    EXPECT_EQ(QpHAnimHierarchyGetCurrentAnim(h[0]), animation);
    ASSERT_TRUE(QpHAnimHierarchyAddAnimTime(h[0], 0.5f));
    ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(h[0]));
    EXPECT_LT(Distance(h[0]->matrixArray[0], Local(AxisAngle(0, 0, 1, 45), {1, 0, 0})), 1e-4f);

    ASSERT_TRUE(QpHAnimHierarchySetCurrentAnimTime(h[1], 1.0f));
    // h[0] is at 45 degrees and x = 1, h[1] at the end with 90 degrees and x = 2; alpha 0.5 gives
    // 67.5 degrees and x = 1.5.
    ASSERT_TRUE(QpHAnimHierarchyBlend(h[2], h[0], h[1], 0.5f));
    ASSERT_TRUE(QpHAnimHierarchyUpdateMatrices(h[2]));
    EXPECT_LT(Distance(h[2]->matrixArray[0], Local(AxisAngle(0, 0, 1, 67.5f), {1.5f, 0, 0})), 1e-4f);
    ASSERT_TRUE(QpHAnimHierarchyCopy(h[2], h[1]));
    ASSERT_TRUE(QpHAnimHierarchySubAnimTime(h[0], 0.5f));
    // The hierarchies go before the animation they play.
    for (QpHAnimHierarchy* hierarchy : h) QpHAnimHierarchyDestroy(hierarchy);
    QzAnimAnimationDestroy(animation);
}

}  // namespace
