// The tactical node searches: the shared geometry, taken nodes, the node
// score's terms, the attack position with its path and detour rules, the
// strafe node, the step away and the path-near-target test.
#include "modules/npc/combatknowledge.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <string>
#include <vector>

#include "modules/npc/combatnpc.h"
#include "tests/modules/npc/tacticalfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::TacticalTest;

TEST(TacticalGeometry, ClosestPointOnSegmentClampsAndHandlesAPoint) {
    struct Case {
        QvV3d p, a, b, expected;
    };
    const Case cases[] = {
        {{1, 5, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}},    // inside
        {{-3, 1, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}},   // before the start
        {{9, -1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 0, 0}},   // past the end
        {{4, 4, 4}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},    // a segment of no length
    };
    for (const Case& c : cases) {
        QvV3d out;
        ClosestPointOnSegment(out, c.p, c.a, c.b);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.z, c.expected.z);
    }
    for (int i = 0; i < 200; ++i) EXPECT_LE(RandomIntegerUpTo(3), 3u);
    EXPECT_EQ(RandomIntegerUpTo(0), 0u);
}

// The NPC at the origin; a team-mate at (10, 0, 0) that has claimed node 4.
TEST_F(TacticalTest, NodesNearTheTeamOrClaimedByItAreTaken) {
    NavGraph* g = Nodes({{0, 0, 0}, {2.2f, 0, 0}, {5, 0, 0}, {12, 0, 0}, {6, 0, 5}, {6, 0, -5}}, {{0, 1}}, {});
    CombatNPC* npc = MakeNPC(1);
    CombatNPC* mate = MakeNPC(2, nullptr, {10, 0, 0});
    ASSERT_TRUE(g && npc && mate);
    ASSERT_EQ(npc->GetTeam(), mate->GetTeam());
    mate->GetCombatKnowledge()->SetReservedNode(Node(g, 4));
    CombatKnowledge* k = npc->GetCombatKnowledge();
    const bool expected[] = {true, true, false, true, true, false};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(k->IsNodeTaken(Node(g, i)), expected[i]) << i;

    test::RecordingAssertHandler asserts;
    EXPECT_TRUE(k->IsNodeTaken(GraphNodeHandle()));
    EXPECT_EQ(k->ScoreNode(GraphNodeHandle()), -FLT_MAX);
    EXPECT_EQ(Messages(asserts), test::Reported({"nodeHandle", "nodeHandle"}));
}

// One enemy at (0, 0, 8) with its node 4; node 1 sees it, node 2 does not,
// node 3 lies nearer to it than the NPC.
TEST_F(TacticalTest, TheScoreSumsItsTermsWithTheHiddenAndCloserPenalties) {
    NavGraph* g = Nodes({{0, 0, 0}, {-4, 0, 0}, {4, 0, 0}, {0, 0, 6}, {0, 0, 8}}, {{0, 1}, {0, 2}, {0, 3}, {3, 4}},
                        {{0, 4}, {1, 4}, {3, 4}});
    CombatNPC* npc = ArmedNPC(1, {0, 0, 0});
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(g && npc && foe);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->AddRecord()->Note(npc, foe);
    k->EvaluateEnemies();
    ASSERT_EQ(k->GetTargetEntity(), foe);

    const GraphNodeHandle seen = Node(g, 1), hidden = Node(g, 2), closer = Node(g, 3);
    EXPECT_EQ(k->ScoreTargetHidden(seen), 0.0f);
    EXPECT_EQ(k->ScoreTargetHidden(hidden), 1.0f);
    EXPECT_EQ(k->ScoreEnemyCloser(seen), 0.0f);
    EXPECT_EQ(k->ScoreEnemyCloser(closer), 1.0f);
    EXPECT_EQ(k->ScoreEnemyBand(seen), 1.0f);     // 8.9 m
    EXPECT_EQ(k->ScoreEnemyBand(closer), 0.0f);   // 2 m
    EXPECT_EQ(k->ScoreFlankAngle(seen), 0.0f);    // the NPC itself attacks along that line
    EXPECT_EQ(k->ScoreTeamVisibility(seen), 0.0f);
    EXPECT_EQ(k->ScoreOutOfRange(seen), 0.0f);
    EXPECT_EQ(k->ScoreNode(seen) - k->ScoreNode(hidden), 10.0f);

    // The whole sum, term by term in f32: the NPC's own spot is 4 m away
    // and, with no heading on the record, all of it counts as spread.
    const float a = 16.0f / 256.0f, b = 1.0f - 16.0f / 81.0f;
    float expected = 0.8f * a;
    expected += 1.0f * b;
    expected += 3.0f * 1.0f;
    EXPECT_EQ(k->ScoreSpread(seen), a);
    EXPECT_EQ(k->ScoreTeamProximity(seen), b);
    EXPECT_EQ(k->ScoreNode(seen), expected);
    k->FindRecord(foe)->m_direction = {1, 0, 0};  // the spread across an enemy heading along x
    EXPECT_EQ(k->ScoreSpread(seen), 0.0f);

    test::RecordingAssertHandler asserts;
    npc->SetActiveItem(nullptr);
    EXPECT_EQ(k->ScoreOutOfRange(seen), 0.0f);
    EXPECT_EQ(Messages(asserts), test::Reported({"pGun"}));
}

// The NPC at node 0, its enemy at node 4 (0, 0, 8) which nodes 1-3 see.
// Node 1 is within 2.3 m of the NPC; node 3 scores best but its only way
// (through node 5) is 25.7 m long; node 2 is reached directly.
struct AttackCase {
    const char* what;
    std::vector<std::pair<uint16_t, uint16_t>> joined;
    bool currentSeesFoe, armed, poolFull;
    uint32_t expected;
};
constexpr uint32_t kNone = 0xFFFFFFFFu;

class AttackPositionTest : public TacticalTest, public ::testing::WithParamInterface<AttackCase> {};

TEST_P(AttackPositionTest, TheAttackPositionIsTheBestFreeReachableNodeOnAShortWay) {
    const AttackCase& c = GetParam();
    std::vector<std::pair<uint32_t, uint32_t>> seen = {{1, 4}, {2, 4}, {3, 4}};
    if (c.currentSeesFoe) seen.emplace_back(0, 4);
    NavGraph* g = Nodes({{0, 0, 0}, {1.5f, 0, -1.5f}, {-4, 0, -3.2f}, {4, 0, -3}, {0, 0, 8}, {0, 0, -14}}, c.joined, seen);
    CombatNPC* npc = c.armed ? ArmedNPC(1, {0, 0, 0}) : MakeNPC(1);
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(g && npc && foe);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->AddRecord()->Note(npc, foe);
    k->EvaluateEnemies();
    std::vector<PathSearch*> held;
    if (c.poolFull)
        while (PathSearch* s = searcher->FindPath(Node(g, 4), Node(g, 0), 0)) held.push_back(s);
    // Searches and paths go back every time: more calls than the pools hold.
    for (int i = 0; i < 12; ++i) {
        GraphNodeHandle out;
        k->FindAttackPositionNode(out);
        EXPECT_EQ(IndexOf(out), c.expected);
    }
    for (PathSearch* s : held) searcher->ReleaseSearch(s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttackPositionTest,
    ::testing::Values(AttackCase{"node 3's way is too long", {{0, 1}, {0, 2}, {0, 5}, {5, 3}}, false, true, false, 2},
                      AttackCase{"node 3 is reached directly", {{0, 1}, {0, 2}, {0, 3}}, false, true, false, 3},
                      // A failed search still builds the part of the way it found.
                      AttackCase{"node 3 cannot be reached", {{0, 1}, {0, 2}}, false, true, false, 2},
                      AttackCase{"no node beats the current one", {{0, 1}, {0, 2}, {0, 3}}, true, true, false, kNone},
                      AttackCase{"no gun", {{0, 1}, {0, 2}, {0, 3}}, false, false, false, kNone},
                      AttackCase{"no search can start", {{0, 1}, {0, 2}, {0, 3}}, false, true, true, kNone}),
    [](const ::testing::TestParamInfo<AttackCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// The NPC near node 0 (-0.5, 0, 0) with neighbours on both sides of its
// target at (0, 0, 8), which faces +z: only node 2 keeps to the NPC's side.
TEST_F(TacticalTest, TheStrafeNodeKeepsToTheNPCsSideOfTheTarget) {
    NavGraph* g = Nodes({{-0.5f, 0, 0}, {1.5f, 0, 0}, {-2.5f, 0, 0}, {-0.5f, 0, -2}, {0, 0, 8}},
                        {{0, 1}, {0, 2}, {0, 3}}, {{0, 4}, {1, 4}, {2, 4}});
    CombatNPC* npc = MakeNPC(1, nullptr, {-0.5f, 0, 0.6f});  // 0.6 m off its node
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(g && npc && foe);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    GraphNodeHandle out;
    k->FindStrafeNode(out);
    EXPECT_FALSE(out.IsValid());  // no target: nothing is suitable
    k->AddRecord()->Note(npc, foe);
    k->EvaluateEnemies();
    for (int i = 0; i < 12; ++i) {  // whatever the random start
        k->FindStrafeNode(out);
        EXPECT_EQ(IndexOf(out), 2u);
    }
    npc->SetPosition({-0.5f, 0, 0.62f});  // beyond 0.6096 m: back onto the node first
    k->FindStrafeNode(out);
    EXPECT_EQ(IndexOf(out), 0u);
    k->FindNodeAwayFrom(out, {5, 0, 0.62f});
    EXPECT_EQ(IndexOf(out), 2u);
}

// The NPC on node 0 at the origin; a team-mate at (3, 0, 0).
TEST_F(TacticalTest, TheStepAwayTakesTheMostOppositeNodeNobodyStandsBefore) {
    NavGraph* g = Nodes({{0, 0, 0}, {2, 0, 0}, {-2, 0, 0}, {0, 0, 2}}, {{0, 1}, {0, 2}, {0, 3}}, {});
    CombatNPC* npc = MakeNPC(1);
    ASSERT_TRUE(g && npc && MakeNPC(2, nullptr, {3, 0, 0}));
    CombatKnowledge* k = npc->GetCombatKnowledge();
    GraphNodeHandle out;
    k->FindNodeAwayFrom(out, {5, 0, 0});
    EXPECT_EQ(IndexOf(out), 2u);
    ASSERT_NE(MakeCharacter(3, {-1.2f, 0, 0.3f}), nullptr);  // on the way to node 2
    EXPECT_EQ(k->CountBlockers({-2, 0, 0}), 1u);
    k->FindNodeAwayFrom(out, {5, 0, 0});
    EXPECT_EQ(IndexOf(out), 0u);  // the NPC's own node: across the line, never blocked
}

TEST_F(TacticalTest, WithoutATargetOrAPathNothingRunsIntoTheTarget) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(npc && foe);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    EXPECT_TRUE(k->PassesNearTarget({0, 0, 1}));
    EXPECT_TRUE(k->IsAcrossTarget({0, 0, 1}));
    EXPECT_FALSE(k->IsPathNearTarget(30.48f, 4.572f));
    k->AddRecord()->Note(npc, foe);
    k->EvaluateEnemies();
    EXPECT_FALSE(k->IsPathNearTarget(30.48f, 4.572f));  // no path-following machine
    struct Case {
        QvV3d q;
        bool passes;
    };
    // Passing 1.9 m and 2.8 m from the target, and going away from it.
    const Case cases[] = {{{0, 0, 10}, true}, {{2, 0, 8}, true}, {{3, 0, 8}, false}, {{0, 0, -4}, false}};
    for (const Case& c : cases) EXPECT_EQ(k->PassesNearTarget(c.q), c.passes) << c.q.x << " " << c.q.z;
}

}  // namespace
