// Abseil hint nodes and their manager: placement, registration and the
// pool's limit, the nearest free unblocked node, box reservations and the
// debug drawing.
#include "modules/npc/abseilhintnode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/toolkits/debugtools/debugtools.h"
#include "modules/npc/abseilhintnodemanager.h"
#include "modules/npc/combatnpc.h"
#include "tests/modules/npc/tacticalfixture.h"
#include "tests/support/debugdrawrecorder.h"
#include "tests/support/configuration.h"

namespace {

using test::TacticalTest;

TEST_F(TacticalTest, ANodeStandsOnItsPlacementAndJoinsTheManager) {
    AbseilHintNode* node = AbseilNode(1, {1, 2, 3});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Base::QueryInterface<AbseilHintNode>(node, "AbseilHintNode"), node);
    const QvV3d& lo = node->GetBoxMin();
    const QvV3d& hi = node->GetBoxMax();
    EXPECT_FLOAT_EQ(hi.x - lo.x, 1.2192f);
    EXPECT_FLOAT_EQ(hi.z - lo.z, 1.8288f);
    EXPECT_EQ(lo.y, 2.0f);
    EXPECT_FLOAT_EQ(hi.y, 2.0f + 1.2192f);
    EXPECT_FLOAT_EQ(lo.x + hi.x, 2.0f);
    EXPECT_FLOAT_EQ(lo.z + hi.z, 6.0f);
    EXPECT_FLOAT_EQ(node->GetLaunchPoint().z, 3.6096f);  // ahead along +z
    EXPECT_EQ(node->GetLaunchPoint().x, 1.0f);
    EXPECT_FALSE(node->InUse());
    EXPECT_EQ(abseil->GetCount(), 1u);
    abseil->RemoveNode(node);
    EXPECT_EQ(abseil->GetCount(), 0u);

    test::RecordingAssertHandler asserts;
    abseil->AddNode(nullptr);
    abseil->RemoveNode(nullptr);
    EXPECT_EQ(Messages(asserts), test::Reported({"pNode", "pNode"}));
    EXPECT_EQ(abseil->GetCount(), 0u);
    abseil.reset();  // the node outlives its manager and unregisters nothing
}

TEST_F(TacticalTest, ANodePastThePoolIsReportedAndNotListed) {
    abseil = std::make_unique<AbseilHintNodeManager>(2);
    ASSERT_TRUE(AbseilNode(1, {0, 0, 0}) && AbseilNode(2, {5, 0, 0}));
    EXPECT_FALSE(Reported("pool of 2 cells is full"));
    ASSERT_NE(AbseilNode(3, {9, 0, 0}), nullptr);
    EXPECT_TRUE(Reported("AbseilHintNodeManager: the pool of 2 cells is full; an abseil node was not listed."));
    EXPECT_EQ(abseil->GetCount(), 2u);
}

// The armed NPC at the origin; crates are bodies of another entity.
TEST_F(TacticalTest, TheNearestFreeNodeIsOneNothingElseBlocks) {
    CombatNPC* npc = ArmedNPC(1, {0, 0, 0});
    Entity* crate = MakeNonZero();
    ASSERT_TRUE(npc && crate);
    AbseilHintNode* under = AbseilNode(1, {0, 0, 0.8f});  // within 1 m
    AbseilHintNode* right = AbseilNode(2, {3, 0, 0});
    AbseilHintNode* left = AbseilNode(3, {-3, 0, 0});  // as far, later
    AbseilHintNode* far = AbseilNode(4, {0, 0, 10});
    ASSERT_TRUE(under && right && left && far);
    Wall({0, 0.5f, 0.8f}, {0.2f, 0.2f, 0.2f}, crate);
    EXPECT_EQ(abseil->FindNearestNode(npc, 1600.0f), under);  // no blockage test this near
    under->SetInUse(true);
    EXPECT_EQ(abseil->FindNearestNode(npc, 1600.0f), right);  // in use: never; the tie keeps the earlier
    EXPECT_EQ(abseil->FindNearestNode(npc, 9.0f), nullptr);   // exactly at the maximum: strict

    // The NPC's and its gun's own bodies in the box do not block it.
    Wall({3, 0.5f, 0}, {0.2f, 0.2f, 0.2f}, npc);
    Wall({3, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f}, GunOf(npc));
    EXPECT_EQ(abseil->FindNearestNode(npc, 1600.0f), right);
    Entity* const npcOnly[] = {npc};
    EXPECT_TRUE(abseil->IsNodeBlocked(right, npcOnly, 1));
    Wall({3.4f, 1.0f, -0.7f}, {0.2f, 0.2f, 0.2f}, crate);  // a crate just inside the box's corner
    EXPECT_EQ(abseil->FindNearestNode(npc, 1600.0f), left);
    Wall({-3, 0.2f, 0}, {3, 0.2f, 3});  // level geometry never blocks
    EXPECT_EQ(abseil->FindNearestNode(npc, 1600.0f), left);
}

TEST_F(TacticalTest, BoxesReserveAndReleaseTheNodesTheyTouch) {
    AbseilHintNode* node = AbseilNode(1, {0, 0, 0});  // x within +-0.6096, y 0 to 1.2192
    ASSERT_NE(node, nullptr);
    abseil->ReserveNodesInBox({0.61f, 0, 0}, {2, 2, 2});
    EXPECT_FALSE(node->InUse());
    abseil->ReserveNodesInBox({node->GetBoxMax().x, node->GetBoxMax().y, 0}, {2, 2, 2});  // touching counts
    EXPECT_TRUE(node->InUse());
    abseil->ReleaseNodesInBox({-2, -2, -2}, {-0.61f, 0, 0});
    EXPECT_TRUE(node->InUse());
    abseil->ReleaseNodesInBox({-2, -2, -2}, {node->GetBoxMin().x, 0, 0});
    EXPECT_FALSE(node->InUse());
}

TEST_F(TacticalTest, TheDebugDrawingShowsNodesWithinThreeHundredMetres) {
    AbseilHintNode* used = AbseilNode(1, {0, 0, 299});
    AbseilHintNode* free = AbseilNode(2, {0, 0, -10});
    ASSERT_TRUE(used && free && AbseilNode(3, {0, 0, 301}));
    used->SetInUse(true);
    ClearDebugDraw();
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);
    abseil->DrawDebug({0, 0, 0});
    std::vector<std::string> drawn;
    for (const DebugDrawRecord& r : GetDebugDrawRecords()) {
        if (r.shape != DebugDrawKind::Sphere) continue;
        drawn.push_back(std::to_string(int(r.matrix.pos.z)) + (r.red != 0 ? " red" : "") + (r.blue != 0 ? " blue" : ""));
        EXPECT_NEAR(r.matrix.at.z, 1.8288f, 1e-4f);  // the box depth, rounded at 299 m
    }
    EXPECT_EQ(drawn,
              (test::kDevelopmentTools ? std::vector<std::string>{"299 red", "-10 blue"} : std::vector<std::string>{}));
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
    ClearDebugDraw();
}

}  // namespace
