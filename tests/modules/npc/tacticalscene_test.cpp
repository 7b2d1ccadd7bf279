// Two NPCs of one team and the player on a grid graph: the NPC leaves for
// a better node its team-mate has not claimed, side-steps on its own side
// of the player, and is not offered an abseil node a crate stands in.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatnpc.h"
#include "tests/modules/npc/tacticalfixture.h"

namespace {

using test::GraphImageBuilder;
using test::TacticalTest;

constexpr uint32_t kSide = 7;
constexpr float kSpacing = 3.0f;

// Node (i, j) of the grid stands at (3 i, 0, 3 j).
uint32_t At(uint32_t i, uint32_t j) { return i + kSide * j; }

class TacticalScene : public TacticalTest {
protected:
    // The support grid 3 m apart, every node seeing every other but
    // `blind` not seeing the player's node (3, 6).
    NavGraph* Grid(uint32_t blind) {
        GraphImageBuilder g = test::GridGraph(Guid(0x8, 0, 0, 1), kSide, kSide, kSpacing);
        g.RTreeOver(4);
        std::vector<std::pair<uint32_t, uint32_t>> seen;
        const uint32_t count = kSide * kSide;
        for (uint32_t a = 0; a < count; ++a)
            for (uint32_t b = a + 1; b < count; ++b)
                if (!(a == blind && b == At(3, 6)) && !(b == blind && a == At(3, 6))) seen.emplace_back(a, b);
        g.visibility = GraphImageBuilder::VisibilityBytes(count, seen);
        return Load(g);
    }
};

TEST_F(TacticalScene, TheNPCMovesSideStepsAndAbseilsAroundItsTeamAndThePlayer) {
    NavGraph* g = Grid(At(3, 3));  // the NPC's node does not see the player's
    CombatNPC* npc = ArmedNPC(1, {9, 0, 9});
    CombatNPC* mate = ArmedNPC(2, {18, 0, 9});
    test::TestCharacter* player = MakeCharacter(3, {9, 0, 18}, 1);
    ASSERT_TRUE(g && npc && mate && player);
    player->player = true;
    ASSERT_EQ(npc->GetTeam(), mate->GetTeam());
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->AddRecord()->Note(npc, player);
    k->EvaluateEnemies();
    ASSERT_EQ(k->GetTargetEntity(), player);

    GraphNodeHandle current;
    npc->GetCurrentNavNode(current);
    ASSERT_EQ(IndexOf(current), At(3, 3));
    GraphNodeHandle first;
    k->FindAttackPositionNode(first);
    ASSERT_TRUE(first.IsValid());
    EXPECT_NE(first, current);
    EXPECT_GT(k->ScoreNode(first), k->ScoreNode(current));
    // Once the team-mate has claimed that node, the NPC goes elsewhere.
    mate->GetCombatKnowledge()->SetReservedNode(first);
    GraphNodeHandle second;
    k->FindAttackPositionNode(second);
    ASSERT_TRUE(second.IsValid());
    EXPECT_NE(second, first);
    EXPECT_NE(second, current);
    EXPECT_GT(k->ScoreNode(second), k->ScoreNode(current));
    k->SetReservedNode(second);

    // On a node the player sees, a little left of it: the side-step keeps
    // to the left (x <= 9) of the player, who faces +z.
    npc->SetPosition({8.5f, 0, 6});
    SetSeconds(Now() + 1.0f);  // its node is looked up again
    for (int i = 0; i < 12; ++i) {
        GraphNodeHandle strafe;
        k->FindStrafeNode(strafe);
        ASSERT_TRUE(strafe.IsValid());
        QvV3d q;
        ASSERT_TRUE(strafe.GetPosition(&q));
        EXPECT_LE(q.x, 9.0f);
        EXPECT_NE(IndexOf(strafe), At(3, 3));  // hidden from the player
    }

    // The nearer abseil node holds a crate; the farther one is offered.
    AbseilHintNode* crated = AbseilNode(1, {3, 0, 0});
    AbseilHintNode* clear = AbseilNode(2, {15, 0, 0});
    Entity* crate = MakeNonZero();
    ASSERT_TRUE(crated && clear && crate);
    Wall({3, 0.5f, 0}, {0.4f, 0.4f, 0.4f}, crate);
    k->SetEvaluationFlags(CombatKnowledge::EVALUATE_ABSEIL);
    k->UpdateSituations();
    EXPECT_EQ(k->GetCandidateAbseilNode(), clear);
    EXPECT_TRUE(k->IsSituationSet(CombatKnowledge::SIT_ABSEIL_AVAILABLE));
}

}  // namespace
