#include "pyra/src/sfxemittertree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "rt_math/umatflt.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/fakeskeleton.h"
#include "tests/support/recording.h"

namespace {

// A bone list over names that stay alive for the test.
struct BoneList {
    explicit BoneList(std::vector<std::string> names_) : names(std::move(names_)) {
        for (const std::string& n : names) pointers.push_back(n.c_str());
        desc = {pointers.data(), nullptr, static_cast<int32_t>(pointers.size())};
    }
    std::vector<std::string> names;
    std::vector<const char*> pointers;
    GlueSkeletonDesc desc;
};

std::vector<int32_t> Locators(const EmitterTree* tree) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < tree->iNumNodes; ++i) out.push_back(tree->nodes[i].locator);
    return out;
}

std::vector<int32_t> Parents(const EmitterTree* tree) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < tree->iNumNodes; ++i) out.push_back(tree->nodes[i].parent);
    return out;
}

// n unnamed bones; bone i under parent(i).
template <class Parent>
std::vector<int32_t> ParentsOf(int32_t n, Parent parent) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(parent(i));
    return out;
}

class EmitterTreeTest : public ::testing::Test {
protected:
    test::RecordingAssertHandler asserts;
};

TEST_F(EmitterTreeTest, TheTreeIsBuiltDepthFirstOverTheKeptBones) {
    // root - a - b - c, root - d; b is not kept, so c hangs under a.
    test::FakeSkeleton s({"root", "a", "b", "c", "d"}, {-1, 0, 1, 2, 0});
    BoneList list({"root", "a", "c", "d", "missing"});
    EmitterTree* tree = SFXHub_CreateEmitterTreeFromSkeleton(&s.view, 0, &list.desc);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->iMaxNodes, 5);  // room for every locator
    EXPECT_EQ(tree->pAnimInfo, &s.view);
    EXPECT_EQ(Locators(tree), (std::vector<int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(Parents(tree), (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_EQ(list.desc.boneIndices, nullptr);  // the caller's list is left alone
    // Positions come with the refresh: the translation rows.
    s.matrices[3].m[13] = 7.0f;
    SFXHub_UpdateEmitterTree(tree);
    EXPECT_EQ(tree->nodes[2].x, 3.0f);
    EXPECT_EQ(tree->nodes[2].y, 7.0f);
    SFXHub_DestroyEmitterTree(tree);

    // The root not kept: its kept descendants hang under node 0.
    BoneList noRoot({"c", "d"});
    tree = SFXHub_CreateEmitterTreeFromSkeleton(&s.view, 0, &noRoot.desc);
    EXPECT_EQ(Locators(tree), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(Parents(tree), (std::vector<int32_t>{0, 0}));
    SFXHub_DestroyEmitterTree(tree);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(EmitterTreeTest, ListsChildrenAndTheDefaultBonesAreBounded) {
    // Without a list, a chain of 70 keeps its first 64 locators.
    test::FakeSkeleton chain(std::vector<std::string>(70), ParentsOf(70, [](int32_t i) { return i - 1; }));
    EmitterTree* tree = SFXHub_CreateEmitterTreeFromSkeleton(&chain.view, 0, nullptr);
    EXPECT_EQ(tree->iNumNodes, 64);
    SFXHub_DestroyEmitterTree(tree);

    // A root of 12 children: the ten lowest.
    test::FakeSkeleton bush(std::vector<std::string>(13), ParentsOf(13, [](int32_t i) { return i == 0 ? -1 : 0; }));
    tree = SFXHub_CreateEmitterTreeFromSkeleton(&bush.view, 0, nullptr);
    EXPECT_EQ(Locators(tree), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    SFXHub_DestroyEmitterTree(tree);

    // The default list over a skeleton of its 26 bones, then one lacking l_toe.
    const GlueSkeletonDesc* defaults = SFXHub_GetEmitterTreeSettings();
    ASSERT_EQ(defaults->iNumBoneEntries, 26);
    std::vector<std::string> names;
    for (int32_t i = 0; i < 26; ++i) names.push_back(defaults->boneNames[i]);
    std::vector<std::string> lacking = names;
    lacking[5] = "l_pinky";
    test::FakeSkeleton partial(lacking, ParentsOf(26, [](int32_t i) { return i - 1; }));
    test::FakeSkeleton full(names, ParentsOf(26, [](int32_t i) { return i - 1; }));
    tree = SFXHub_CreateEmitterTreeFromSkeleton(&partial.view, 0, defaults);
    EXPECT_EQ(tree->iNumNodes, 25);
    SFXHub_DestroyEmitterTree(tree);
    tree = SFXHub_CreateEmitterTreeFromSkeleton(&full.view, 0, defaults);
    EXPECT_EQ(tree->iNumNodes, 26);
    SFXHub_DestroyEmitterTree(tree);

    // 65 names: reported, the first 64 used.
    BoneList many(std::vector<std::string>(65, "x"));
    tree = SFXHub_CreateEmitterTreeFromSkeleton(&full.view, 0, &many.desc);
    EXPECT_EQ(tree->iNumNodes, 0);
    SFXHub_DestroyEmitterTree(tree);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "SFXHub_CreateEmitterTreeFromSkeleton: Too Many bones! \n");
    }
}

TEST_F(EmitterTreeTest, ACyclicParentTableEndsTheBuild) {
    // Bones 0 and 1 are each other's parent.
    test::FakeSkeleton loop({"a", "b", "c"}, {1, 0, 0});
    // Every bone kept: the tree fills up and building stops.
    EmitterTree* tree = SFXHub_CreateEmitterTreeFromSkeleton(&loop.view, 0, nullptr);
    EXPECT_EQ(tree->iNumNodes, 3);
    SFXHub_DestroyEmitterTree(tree);
    EXPECT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    // Only c kept: no node fills the tree, the depth bound ends the walk.
    BoneList onlyC({"c"});
    tree = SFXHub_CreateEmitterTreeFromSkeleton(&loop.view, 0, &onlyC.desc);
    EXPECT_GE(tree->iNumNodes, 1);
    EXPECT_LE(tree->iNumNodes, 3);
    SFXHub_DestroyEmitterTree(tree);
}

// A root at the origin with a chain of two bones along x.
TEST_F(EmitterTreeTest, ARandomPointLiesOnABoneUpToTheLimit) {
    EmitterNode nodes[3] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {3, 0, 0, 1, 2}};
    EmitterTree tree{3, 3, nullptr, nodes};
    VFXGlue_SeedRandom(1);
    vec4flt p;
    for (int i = 0; i < 50; ++i) {
        SFXHub_GetRandomEmitterPoint(&tree, &p, 0);
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, 1.0f) << "limit 0: the first bone only";
        EXPECT_FLOAT_EQ(p.w, 1.0f);
        SFXHub_GetRandomEmitterPoint(&tree, &p, 2);
        EXPECT_LE(p.x, 3.0f);
    }
    // A single node answers that node; no tree answers the origin.
    EmitterTree single{1, 1, nullptr, nodes + 1};
    nodes[1].parent = 0;
    SFXHub_GetRandomEmitterPoint(&single, &p, 5);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    SFXHub_GetRandomEmitterPoint(nullptr, &p, 5);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
}

}  // namespace
