// The NPC's death: the animation the killing blow chooses, the blow that
// plays none, the death count and the removal; the falling death's pair.
#include "modules/npc/statemachines/npcdeathsm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modules/item/itemutil.h"
#include "modules/npc/combatknowledge.h"
#include "modules/scoring/objectivemanager.h"
#include "tests/modules/npc/combatnpcfixture.h"

namespace {

using TOVU::StateMachineSys::DeathSM;
using TOVU::StateMachineSys::FallingDeathSM;

// Adds what the death machines need to the combat NPC fixture: both state tables on its heap, and
// a started objective manager from which the tests read the death metric.
class NPCDeathTest : public test::CombatNPCTest {
protected:
    void SetUp() override {
        test::CombatNPCTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DeathSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(FallingDeathSM::BuildStateTable(&smHeap));
        objectives = std::make_unique<ObjectiveManager>();
        objectives->Start();
    }
    void TearDown() override {
        // The machines go first, while the objective manager and the base fixture still exist for
        // whatever a machine does as it is removed.
        for (test::TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        objectives.reset();
        test::CombatNPCTest::TearDown();
    }

    std::unique_ptr<ObjectiveManager> objectives;
};

TEST_F(NPCDeathTest, AHeadHitChoosesByStanceAndSideAndAnyOtherHitPlaysTheDeath) {
    Model();
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* front = MakeCharacter(2, {0, 0, 3});
    test::TestCharacter* behind = MakeCharacter(3, {0, 0, -3});
    ASSERT_TRUE(npc && front && behind);
    // Hits in the cases use this same unit, the bone frame shifted right by two. The head's value
    // must not be 0, because the second case uses 0 as a hit that is not on the head.
    const uint32_t head = npc->GetBoneFrame(CombatNPC::BONE_HEAD) >> 2;
    const uint32_t chest = npc->GetBoneFrame(CombatNPC::BONE_HEAD - 1) >> 2;
    ASSERT_NE(head, 0u);
    DeathSM* death = RunAsRoot<DeathSM>(npc, DeathSM::kTableName);
    ASSERT_NE(death, nullptr);
    struct Case { uint32_t hit; bool crouched; Entity* from; const char* anim; };
    // One machine takes the rows in turn, so each RecordDeath must replace the choice before it.
    // For a standing head hit the shooter at z = 3 gives the back_head animation and the one at z
    // = -3 the front_head one; no shooter gives the same as one behind.
    const Case cases[] = {
        {chest, false, front, "death"},
        {0, true, behind, "death"},
        {head, true, front, "pistol_c_death_headshot"},  // crouched is state flag 7
        {head, false, front, "unarmed_s_death_back_head_1"},
        {head, false, behind, "unarmed_s_death_front_head_2"},
        {head, false, nullptr, "unarmed_s_death_front_head_2"},
    };
    for (const Case& c : cases) {
        c.crouched ? npc->SetStateFlag(Sentient::STATE_FLAG_CROUCHED) : npc->ResetStateFlag(Sentient::STATE_FLAG_CROUCHED);
        death->RecordDeath(DamageData(c.from, nullptr, 100.0f, 1, nullptr, nullptr, nullptr, nullptr, c.hit));
        EXPECT_STREQ(death->GetDeathAnim(), c.anim) << c.hit << " " << c.crouched;
    }
}

TEST_F(NPCDeathTest, AnAnimatedDeathCountsAndABlowOfType2GoesStraightToTheDelayThenTheNPCIsRemoved) {
    struct Case { uint32_t type; const char* state; float metric; };
    const Case cases[] = {{1, "deathAnim", 1.0f}, {2, "delay", 0.0f}};
    uint32_t n = 1;
    for (const Case& c : cases) {
        // The manager is shared by both cases, so the count is checked as a difference: the first
        // case adds 1, the second must add nothing to it.
        const float before = objectives->GetMetric(DeathSM::kDeathMetric, 0);
        CombatNPC* npc = MakeNPC(n++, nullptr, {static_cast<float>(n) * 3.0f, 0, 0});
        ASSERT_NE(npc, nullptr);
        Damage(npc, 500.0f, c.type);
        ASSERT_TRUE(npc->IsDead());
        DeathSM* death = RunAsRoot<DeathSM>(npc, DeathSM::kTableName);
        ASSERT_NE(death, nullptr);
        Tick(npc);
        EXPECT_EQ(std::string(death->GetStateName()), c.state) << c.type;
        EXPECT_FLOAT_EQ(objectives->GetMetric(DeathSM::kDeathMetric, 0) - before, c.metric) << c.type;
        if (c.type != 2) continue;
        // The delay was entered in the tick above. These 28 ticks stay just under one second; the
        // four after them make 32, about 1.07 s, so the removal has to fall in between.
        for (int i = 0; i < 28; ++i) Tick(npc);  // 0.93 s
        EXPECT_FALSE(IsMarkedForDeletion(*npc));
        for (int i = 0; i < 4; ++i) Tick(npc);
        EXPECT_TRUE(IsMarkedForDeletion(*npc));
    }
}

TEST_F(NPCDeathTest, AFallingDeathPlaysOneOfThreePairsAndFallsOnWhileNothingIsBelow) {
    CombatNPC* npc = MakeNPC(1, nullptr, {0, 20, 0});
    ASSERT_NE(npc, nullptr);
    FallingDeathSM* fall = RunAsRoot<FallingDeathSM>(npc, FallingDeathSM::kTableName);
    ASSERT_NE(fall, nullptr);
    Tick(npc);
    const std::string falling = fall->GetFallingAnim();
    const std::string landing = fall->GetLandingAnim();
    EXPECT_TRUE(falling == "unarmed_s_falling_death_1_cycle" || falling == "unarmed_s_falling_death_4_cycle" ||
                falling == "unarmed_s_falling_death_5_cycle")
        << falling;
    // The first 25 characters run up to and including the pair's digit, as in
    // "unarmed_s_falling_death_4", so the landing must belong to the same pair as the fall.
    EXPECT_EQ(falling.substr(0, 25), landing.substr(0, 25));
    EXPECT_FLOAT_EQ(fall->GetProbeDepth(), 1.0f);
    // No ground was made under the NPC at height 20, so 400 ms of game time must not bring on the
    // landing.
    for (int i = 0; i < 4; ++i) {
        g_gameTime.gameMs += 100;
        Tick(npc);
    }
    EXPECT_EQ(std::string(fall->GetStateName()), "falling");
}

}  // namespace
