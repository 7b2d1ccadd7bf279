/*
 * Builds small skeletons, selects a bone in a dynamic filter and checks which bones of a pose
 * survive when the filter is applied. Selecting needs the view of the skeleton, while applying
 * needs only the filter and a pose, so Kept can follow any selection. Block counts from the
 * fixture's allocator show whether a selection took memory, and the recorded asserts show what was
 * refused. A filter created directly is destroyed by the test; one attached to a view is detached
 * instead.
 */
#include "rt_cct/skeletonfilter.h"

#include <memory>

#include "tests/rt_cct/cctfixture.h"

namespace test {
namespace {

class SkeletonFilterTest : public CctFixture {
protected:
    // root 0; 1 and 4 under it; 2 and 3 under 1; 5 under 4.
    AnimViewInfo* Tree() {
        CctCharacterDesc desc;
        desc.skeletons.push_back({{{"r", -1}, {"a", 0}, {"b", 1}, {"c", 1}, {"d", 0}, {"e", 4}}, {}});
        return View(Character(desc));
    }

    // Gives back one letter per bone, K for kept and a dash for dropped. Every w starts at 1, so
    // another value afterwards is the filter's mark. The root must keep its 1 under any selection.
    // The count must not exceed the bones a pose holds.
    std::string Kept(DynamicSkeletonFilter* filter, int32_t bones) {
        auto pose = std::make_unique<AnimFrame>();
        for (AnimTransform& t : pose->bones) vec4flt_Set(0, 0, 0, 1, &t.quat);
        pose->root.quat.w = 1.0f;
        ChrCntl_ApplySkeletonFilter(filter, pose.get());
        EXPECT_EQ(pose->root.quat.w, 1.0f);
        std::string kept;
        for (int32_t b = 0; b < bones; ++b) kept += pose->bones[b].quat.w == 1.0f ? 'K' : '-';
        return kept;
    }
};

TEST_F(SkeletonFilterTest, SubtreesAreKeptAndCached) {
    AnimViewInfo* view = Tree();
    DynamicSkeletonFilter* filter = ChrCntl_CreateSkeletonFilter(6, &allocator);
    ASSERT_NE(filter, nullptr);
    // With no bone selected yet, the filter lets the whole pose through.
    EXPECT_EQ(Kept(filter, 6), "KKKKKK");
    // Bone 1 keeps itself and its children 2 and 3, the leaf 3 keeps only itself, and -1 turns
    // filtering off.
    const struct {
        int32_t bone;
        const char* kept;
    } cases[] = {{0, "KKKKKK"}, {1, "-KKK--"}, {4, "----KK"}, {3, "---K--"}, {-1, "KKKKKK"}};
    for (const auto& c : cases) {
        ChrCntl_SetSkeletonFilterBone(filter, view, c.bone);
        EXPECT_EQ(Kept(filter, 6), c.kept) << c.bone;
    }
    const size_t blocks = allocator.live.size();
    ChrCntl_SetSkeletonFilterBone(filter, view, 1);  // reused, nothing new
    EXPECT_EQ(allocator.live.size(), blocks);
    EXPECT_TRUE(asserts.reports.empty());
    ChrCntl_DestroySkeletonFilter(filter, &allocator);
}

// A view's filter is built whole as it is attached (a character's load), so
// selecting a bone in a running frame takes no block and keeps what the
// filter built on first selection keeps.
TEST_F(SkeletonFilterTest, AnAttachedFilterIsBuiltAheadAndASelectionTakesNoBlock) {
    AnimViewInfo* view = Tree();
    ChrCntl_AttachSkeletonFilter(view, &allocator);
    DynamicSkeletonFilter* filter = view->skeletonFilter;
    ASSERT_NE(filter, nullptr);
    // Counted before the first selection, so a subtree built late would raise it.
    const size_t blocks = allocator.live.size();
    const struct {
        int32_t bone;
        const char* kept;
    } cases[] = {{1, "-KKK--"}, {4, "----KK"}, {3, "---K--"}, {0, "KKKKKK"}, {5, "-----K"}, {-1, "KKKKKK"}};
    for (const auto& c : cases) {
        ChrCntl_SetSkeletonFilterBone(filter, view, c.bone);
        EXPECT_EQ(Kept(filter, 6), c.kept) << c.bone;
    }
    EXPECT_EQ(allocator.live.size(), blocks);
    EXPECT_TRUE(asserts.reports.empty());
    ChrCntl_DetachSkeletonFilter(view, &allocator);
}

TEST_F(SkeletonFilterTest, ABoneOutsideTheFilterReportsAndTurnsFilteringOff) {
    AnimViewInfo* view = Tree();
    DynamicSkeletonFilter* filter = ChrCntl_CreateSkeletonFilter(6, &allocator);
    ChrCntl_SetSkeletonFilterBone(filter, view, 1);
    // Six bones are numbered 0 to 5, so 6 is the first index outside.
    ChrCntl_SetSkeletonFilterBone(filter, view, 6);
    EXPECT_EQ(filter->currentBone, -1);
    ChrCntl_SetSkeletonFilterBone(filter, nullptr, 1);
    EXPECT_EQ(filter->currentBone, -1);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"bone < m_filterCount && animView != 0",
                                                     "bone < m_filterCount && animView != 0"}));
    ChrCntl_DestroySkeletonFilter(filter, &allocator);
}

TEST_F(SkeletonFilterTest, FiltersWiderThanAPoseMarkOnlyThePoseAndReportOnce) {
    CctCharacterDesc desc;
    desc.skeletons.push_back(CctChainSkeleton(200));
    AnimViewInfo* view = View(Character(desc));
    DynamicSkeletonFilter* filter = ChrCntl_CreateSkeletonFilter(200, &allocator);
    // Only bones from 130 on would be kept, and a pose ends at 127, so every bone in it is marked.
    ChrCntl_SetSkeletonFilterBone(filter, view, 130);
    EXPECT_EQ(Kept(filter, 128), std::string(128, '-'));
    // Applied a second time to show that the report is not repeated.
    Kept(filter, 128);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    ChrCntl_DestroySkeletonFilter(filter, &allocator);
}

TEST_F(SkeletonFilterTest, FailedAllocationReports) {
    allocator.refuse = true;
    EXPECT_EQ(ChrCntl_CreateSkeletonFilter(6, &allocator), nullptr);
    allocator.refuse = false;
    ASSERT_EQ(Reports(), test::Reported({"Dynamic skeleton filter allocation failed"}));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(asserts.reports[0].expression, "chunk"); }
}

}  // namespace
}  // namespace test
