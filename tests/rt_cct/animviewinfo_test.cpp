/*
 * Follows an animation view from creation through release and reacquisition of its bone matrices
 * to destruction. The fixture's Character, Bank and View build the objects, and lastInit tells
 * whether the latest creation succeeded. A queued release takes effect at the second flush after
 * it, so tests that expect one flush twice. The release queue is shared between views, and memory
 * failures are brought about by switching the fixture's allocator to refuse.
 */
#include "common/hash.h"
#include "rt_cct/cctblendstack.h"
#include "rt_cct/ska/skakeyframe.h"
#include "tests/rt_cct/cctfixture.h"

namespace test {
namespace {

using AnimViewInfoTest = CctFixture;

// Builds one chain skeleton for each count. The scale of 4 is there so that the inverse, 0.25,
// differs from the scale itself.
CctCharacterDesc Skeletons(std::vector<int32_t> counts) {
    CctCharacterDesc desc;
    for (int32_t n : counts) desc.skeletons.push_back(CctChainSkeleton(n));
    desc.scale = 4.0f;
    return desc;
}

bool IsIdentity(const mat44flt& m) {
    // In a 4x4 matrix stored as 16 floats the diagonal sits at 0, 5, 10 and 15, the multiples of
    // 5.
    for (int i = 0; i < 16; ++i)
        if (m.m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    return true;
}

TEST_F(AnimViewInfoTest, CreationEntersTheFirstStateTwiceAndSizesForTheLargestModel) {
    ChrCntl_Character* c = Character(Skeletons({3, 7}));
    // The bank is bound before the view is made, because creation enters the first state and needs
    // one to exist.
    ChrCntl_BindMotionBank(Bank({{"walk", "idle"}, {}}), c);
    asserts.reports.clear();
    AnimViewInfo* view = View(c, true);
    ASSERT_TRUE(lastInit);
    uint32_t first = 0;
    ASSERT_TRUE(ChrCntl_FirstState(c, nullptr, &first));
    EXPECT_EQ(view->stateHash, first);
    // Entering the same state twice still counts as two changes and takes two history slots, so
    // slot 1 holds the second entry.
    EXPECT_EQ(view->stateChangeNumber, 2u);
    EXPECT_EQ(view->historyIndex, 2);
    EXPECT_EQ(view->stateHistory[1].state, ChrCntl_FindStateNode(c, first));
    // Switching from no state to the first marks the state as changed.
    EXPECT_EQ(view->flags, 8u | CHRCNTL_VIEW_NO_AUTO_TRANSITIONS | CHRCNTL_VIEW_OWNS_FRAME_CACHE | 0x20u);
    // The largest skeleton decides the size: 7 and not 3 + 7. The block has room for two sets of 7
    // matrices, hence 14 identities, and boneMatrices starts on the first set.
    EXPECT_EQ(view->maxBones, 7);
    EXPECT_FLOAT_EQ(view->invScale, 0.25f);
    EXPECT_EQ(view->boneMatrices, view->boneMatrixBlock);
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(IsIdentity(view->boneMatrixBlock[i])) << i;
    EXPECT_EQ(view->boundBone, -1);
    EXPECT_EQ(view->stateHistory[5].transition[2], 1u);
    ASSERT_NE(view->frameCache, nullptr);
    EXPECT_EQ(view->frameCache->slots[3].frame, -1);
    // The frame buffers are spaced by the same largest bone count, 7 * 32 = 224 elements.
    EXPECT_EQ(view->frameCache->slots[1].buffer - view->frameCache->slots[0].buffer, 7 * 32);
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_TRUE(view->blendStack != nullptr && !view->blendStack->IsNonEmpty());
}

TEST_F(AnimViewInfoTest, BoneReports) {
    struct {
        std::vector<int32_t> counts;
        int extraRoots;
        std::vector<std::string> reports;
    } cases[] = {
        {{250}, 0, {}},
        {{251}, 0, {"ERROR: too many bones in model UNKNOWN (251), max 251\n"}},
        {{5}, 2,
         {"ERROR: more than one root bone in model UNKNOWN\n",
          "ERROR: more than one root bone in model UNKNOWN\n"}},
    };
    for (const auto& c : cases) {
        CctCharacterDesc desc = Skeletons(c.counts);
        // Bone 0 is already a root, so clearing the parents of bones 2 and 3 makes three roots and
        // gives two reports, one for each root after the first.
        for (int r = 0; r < c.extraRoots; ++r) desc.skeletons[0].bones[size_t(r) + 2].parent = -1;
        asserts.reports.clear();
        AnimViewInfo* view = View(Character(desc));
        EXPECT_TRUE(lastInit);
        EXPECT_EQ(Reports(), test::Reported(c.reports)) << c.counts[0];
        // The reports are warnings: creation succeeds and the bone count is kept as given, even at
        // 251.
        EXPECT_EQ(view->maxBones, c.counts[0]);
    }
}

TEST_F(AnimViewInfoTest, NoSkeletonsOrNoMemoryFailsCreation) {
    AnimViewInfo* view = View(Character(CctCharacterDesc{}));
    EXPECT_FALSE(lastInit);
    EXPECT_EQ(view->boneMatrices, nullptr);
    EXPECT_EQ(view->frameCache, nullptr);

    ChrCntl_Character* c = Character(Skeletons({3}));
    // Refusal starts after the character has its name maps and ends right after View, so only the
    // view's own allocations fail.
    allocator.refuse = true;
    view = View(c);
    allocator.refuse = false;
    EXPECT_FALSE(lastInit);
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) { EXPECT_EQ(asserts.reports[0].expression, "instVarsInited"); }
}

TEST_F(AnimViewInfoTest, DestroyFreesEverything) {
    // The table has to be set before the view is made for the view to get its variableSlots, one
    // more block that destruction must free.
    std::vector<ChrCntl_VariableFn> table(3, {"v", nullptr});
    ChrCntl_SetVariableFunctions(table.data(), 3);
    ChrCntl_Character* c = Character(Skeletons({9}));
    const size_t before = allocator.live.size();  // the character's name maps
    AnimViewInfo* view = View(c, true);
    ASSERT_NE(view->variableSlots, nullptr);
    ChrCntl_ReserveNodeValues(view, 5);
    ChrCntl_AttachSkeletonFilter(view, &allocator);
    ChrCntl_DetachSkeletonFilter(view, &allocator);
    ChrCntl_DestroyAnimViewInfo(view);
    EXPECT_EQ(allocator.live.size(), before);
    // The view is already destroyed, so it is dropped from the list before TearDown would destroy
    // it again.
    views.pop_back();
}

TEST_F(AnimViewInfoTest, QueuedViewKeepsItsMatricesUntilTheNextUpdatesFlush) {
    AnimViewInfo* view = View(Character(Skeletons({4})), true);
    ChrCntl_QueueReleaseBoneMatrices(view);  // during update N
    ChrCntl_QueueReleaseBoneMatrices(view);  // already queued
    ChrCntl_FlushDeferredReleases();         // the flush of update N
    EXPECT_NE(view->boneMatrices, nullptr);
    EXPECT_TRUE(view->flags & CHRCNTL_VIEW_RELEASE_QUEUED);
    ChrCntl_FlushDeferredReleases();  // the flush of update N + 1
    EXPECT_EQ(view->boneMatrices, nullptr);
    EXPECT_EQ(view->frameCache, nullptr);
    // Both bits are tested in one comparison: the queued bit must be gone in the same state in
    // which the released bit is set.
    EXPECT_EQ(view->flags & (CHRCNTL_VIEW_RELEASE_QUEUED | CHRCNTL_VIEW_MATRICES_RELEASED),
              uint32_t(CHRCNTL_VIEW_MATRICES_RELEASED));

    ChrCntl_ReacquireBoneMatrices(view);
    EXPECT_NE(view->boneMatrices, nullptr);
    EXPECT_NE(view->frameCache, nullptr);
    EXPECT_TRUE(view->flags & CHRCNTL_VIEW_MATRICES_REACQUIRED);
    EXPECT_FALSE(view->flags & CHRCNTL_VIEW_MATRICES_RELEASED);
}

TEST_F(AnimViewInfoTest, ReacquireWithoutMemoryLeavesTheViewReleased) {
    AnimViewInfo* view = View(Character(Skeletons({4})), true);
    ChrCntl_ReleaseBoneMatricesNow(view);
    allocator.refuse = true;
    ChrCntl_ReacquireBoneMatrices(view);
    allocator.refuse = false;
    EXPECT_EQ(view->boneMatrices, nullptr);
    // The released flag stays up after the failure, so the view does not claim matrices it lacks.
    EXPECT_TRUE(view->flags & CHRCNTL_VIEW_MATRICES_RELEASED);
}

TEST_F(AnimViewInfoTest, ReacquiringAQueuedViewTakesItOffTheQueue) {
    AnimViewInfo* view = View(Character(Skeletons({4})));
    mat44flt* matrices = view->boneMatrices;
    ChrCntl_QueueReleaseBoneMatrices(view);
    ChrCntl_ReacquireBoneMatrices(view);
    // Two flushes are needed, since one would leave even a view that is still queued untouched.
    // The pointer must be the one saved above, which shows that the block was kept and not freed
    // and allocated again.
    ChrCntl_FlushDeferredReleases();
    ChrCntl_FlushDeferredReleases();
    EXPECT_EQ(view->boneMatrices, matrices);
    EXPECT_FALSE(view->flags & CHRCNTL_VIEW_MATRICES_RELEASED);
}

TEST_F(AnimViewInfoTest, ViewsBeyondTheQueueAreReleasedAtOnce) {
    ChrCntl_Character* c = Character(Skeletons({2}));
    // The queue holds 128 views. Views 0 to 127 wait for the flushes, while 128 and 129 find it
    // full and lose their matrices at once.
    for (int i = 0; i < 130; ++i) ChrCntl_QueueReleaseBoneMatrices(View(c));
    for (int i = 0; i < 128; ++i) EXPECT_NE(views[size_t(i)]->boneMatrices, nullptr) << i;
    EXPECT_EQ(views[128]->boneMatrices, nullptr);
    EXPECT_EQ(views[129]->boneMatrices, nullptr);
    // A view destroyed while queued is not touched by the flush.
    ChrCntl_DestroyAnimViewInfo(views[5].get());
    ChrCntl_FlushDeferredReleases();
    ChrCntl_FlushDeferredReleases();
    EXPECT_EQ(views[0]->boneMatrices, nullptr);
    *views[5] = AnimViewInfo{};
    // TearDown destroys this view a second time, so it gets an empty record, marked as having no
    // matrices to free.
    views[5]->flags = CHRCNTL_VIEW_MATRICES_RELEASED;
}

}  // namespace
}  // namespace test
