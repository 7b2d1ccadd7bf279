// The gun fight's small machines: the rocket launcher's fire position and
// its probes, the strafe that fires on the move and ends with its mover,
// the preparation for a fight and the dodge.
#include <gtest/gtest.h>

#include "common/rand.h"
#include "framework/modules/waypoint/waypoint.h"
#include "modules/npc/statemachines/npcguncombatsm.h"
#include "tests/modules/npc/gunfightfixture.h"

namespace {

using namespace TOVU::StateMachineSys;

constexpr uint32_t kProbes = CombatKnowledge::EVALUATE_SIDE_PROBE | CombatKnowledge::EVALUATE_AIM_POINT |
                             CombatKnowledge::EVALUATE_WAYPOINT_PROBE;

class CombatChildTest : public test::GunFightTest {
protected:
    void SetUp() override {
        test::GunFightTest::SetUp();
        if (HasFatalFailure()) return;
        Wall({0, -0.5f, 0}, {20, 0.5f, 20});  // the ground
        npc = MakeNPC(1, nullptr, {0, 0, 0});
        target = MakeCharacter(2, {0, 0, 12}, 9);
        ASSERT_TRUE(npc && target);
        Tick(npc);
        npc->GetStateMachineTree().RemoveRoot();
    }
    uint32_t Probes() const { return npc->GetCombatKnowledge()->GetEvaluationFlags() & kProbes; }
    CombatNPC* npc = nullptr;
    test::TestCharacter* target = nullptr;
};

TEST_F(CombatChildTest, TheFirePositionReturnsToItsWaypointAndProbesOnlyWhileIdling) {
    Gun* launcher = MakeGun(1, 1, 100.0f, true, Gun::NPCANIMTYPE_ROCKET);
    ASSERT_NE(launcher, nullptr);
    Arm(npc, launcher);
    WaypointSystem waypoints(4);
    const uint32_t set = WaypointSystem::NameToID("rockets");
    WayPoint* w = waypoints.CreatePoint(1);
    ASSERT_NE(w, nullptr);
    w->position = {0, 0, 0.29f};
    w->id = set;

    auto* fire = RootWith<ProjectileCombatSM>(npc, ProjectileCombatSM::kTableName,
                                              [set](ProjectileCombatSM* m) { m->SetWaypointSet(set); });
    ASSERT_NE(fire, nullptr);
    TickFor(npc, 0.04f);
    ASSERT_EQ(StateOf(fire), "crouchIdle");  // within 0.3 m
    EXPECT_EQ(Probes(), kProbes);
    EXPECT_EQ(npc->GetCombatKnowledge()->GetWaypointSet(), set);
    EXPECT_TRUE(npc->IsStateFlagSet(7));
    EXPECT_EQ(fire->GetInterruptMask() & 0x20u, 0x20u);  // a blocked launch is taken while crouched
    TickFor(npc, 2.1f);
    ASSERT_EQ(StateOf(fire), "standIdle");
    EXPECT_EQ(fire->GetInterruptMask() & 0x20u, 0u);
    EXPECT_EQ(Probes(), kProbes);

    // 0.31 m off, from either idle state it walks back, its probes off.
    w->position = {0, 0, 0.31f};
    TickFor(npc, 0.04f);
    EXPECT_EQ(StateOf(fire), "pathToWayPoint");
    EXPECT_EQ(Probes(), 0u);
    EXPECT_FALSE(npc->IsStateFlagSet(7));

    // Leaving while idling turns all three probes off, the aim point's too.
    w->position = {0, 0, 0};
    npc->GetStateMachineTree().RemoveRoot();
    fire = RootWith<ProjectileCombatSM>(npc, ProjectileCombatSM::kTableName,
                                        [set](ProjectileCombatSM* m) { m->SetWaypointSet(set); });
    ASSERT_NE(fire, nullptr);
    TickFor(npc, 0.04f);
    ASSERT_EQ(StateOf(fire), "crouchIdle");
    ASSERT_EQ(Probes(), kProbes);
    npc->GetStateMachineTree().RemoveRoot();
    EXPECT_EQ(Probes(), 0u);
}

TEST_F(CombatChildTest, AStrafeFiresOnTheMoveAndEndsWithItsMoverEvenMidBurst) {
    Gun* gun = MakeGun(1, 30);
    ASSERT_NE(gun, nullptr);
    Arm(npc, gun);
    npc->GetCombatKnowledge()->SetTargetEntity(target);
    npc->GetCombatKnowledge()->SetSituation(CombatKnowledge::SIT_TARGET_SENSED);
    SetSeconds(3.0f);
    auto* strafe = RootWith<StrafeAttackSM>(npc, StrafeAttackSM::kTableName,
                                            [](StrafeAttackSM* m) { m->SetDestination({4, 0, 0}); });
    ASSERT_NE(strafe, nullptr);
    auto* mover = static_cast<StrafeToPositionSM*>(strafe->FindChildByClassID(StrafeToPositionSM::kClassID));
    ASSERT_NE(mover, nullptr);
    EXPECT_FALSE(mover->IsAtDestination());
    TickFor(npc, 0.04f);
    EXPECT_FLOAT_EQ(strafe->GetLastBurstTime(), Now());  // the first update stamps the time
    TickFor(npc, 0.2f);
    EXPECT_EQ(strafe->FindChildByClassID(BurstFireSM::kClassID), nullptr);
    TickFor(npc, 0.1f);  // past 0.25 s, not firing: a burst
    ASSERT_NE(strafe->FindChildByClassID(BurstFireSM::kClassID), nullptr);
    EXPECT_TRUE(npc->IsStateFlagSet(1));
    // While it fires, the next burst stays 0.25 s behind its end.
    TickFor(npc, 0.04f);
    EXPECT_FLOAT_EQ(strafe->GetLastBurstTime(), Now());

    // The mover arrives mid-burst: the strafe ends, the burst with it.
    npc->SetPosition({4, 0, 0.1f});
    ASSERT_NE(strafe->FindChildByClassID(BurstFireSM::kClassID), nullptr);
    EXPECT_GT(TicksUntilGone(npc, strafe, 3), 0);
    EXPECT_FALSE(npc->IsStateFlagSet(1));
}

TEST_F(CombatChildTest, PreparationDrawsSignalsAndReportsOrEndsAtOnce) {
    Gun* gun = MakeGun(1, 30);
    ASSERT_NE(gun, nullptr);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->SetTargetEntity(target);

    // Nothing to draw and situation 0 clear: straight to done.
    Arm(npc, gun);
    auto* prep = RunAsRoot<PrepCombatSM>(npc, PrepCombatSM::kTableName);
    ASSERT_NE(prep, nullptr);
    Tick(npc);
    EXPECT_EQ(npc->GetRootStateMachine(), nullptr);

    // A carried gun is drawn; the whole team already fighting: no signal.
    npc->SetActiveItem(nullptr);
    k->SetSituation(CombatKnowledge::SIT_HAS_TARGET);
    k->SetAlertState(CombatKnowledge::ALERT_COMBAT);
    prep = RunAsRoot<PrepCombatSM>(npc, PrepCombatSM::kTableName);
    ASSERT_NE(prep, nullptr);
    TickFor(npc, 0.04f);
    ASSERT_EQ(StateOf(prep), "drawGun");
    EXPECT_GT(TicksUntilGone(npc, prep), 3);
    EXPECT_EQ(npc->GetActiveItem(), gun);

    // A calm team-mate: the NPC goes to alert 4 and signals until its
    // animation ends or the target comes within 3.048 m.
    CombatNPC* mate = MakeNPC(3, nullptr, {3, 0, 0});
    ASSERT_NE(mate, nullptr);
    mate->GetStateMachineTree().RemoveRoot();
    k->SetAlertState(CombatKnowledge::ALERT_SEARCHING);
    prep = RunAsRoot<PrepCombatSM>(npc, PrepCombatSM::kTableName);
    ASSERT_NE(prep, nullptr);
    TickFor(npc, 0.04f);
    ASSERT_EQ(StateOf(prep), "signalEnemy");
    EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});
    target->SetPosition({0, 0, 3.1f});
    TickFor(npc, 0.04f);
    EXPECT_EQ(npc->GetRootStateMachine(), prep);
    target->SetPosition({0, 0, 3.0f});
    EXPECT_EQ(TicksUntilGone(npc, prep, 2), 1);
}

TEST_F(CombatChildTest, HalfTheDodgesAreRollsAndOnlyARollEndsCrouched) {
    Gun* gun = MakeGun(1, 30);
    ASSERT_NE(gun, nullptr);
    Arm(npc, gun);
    bool sawDodge = false, sawRoll = false;
    for (uint32_t seed : {1u, 5000u, 10000u, 15000u, 20000u, 25000u}) {
        ConsoleSRand(seed);
        const bool roll = !(RandomFloatUpTo(1.0f) > 0.5f);
        ConsoleSRand(seed);
        npc->ResetStateFlag(7);
        auto* dodge = RunAsRoot<DodgeAndStayVisibleSM>(npc, DodgeAndStayVisibleSM::kTableName);
        ASSERT_NE(dodge, nullptr);
        ConsoleSRand(seed);
        TickFor(npc, 0.04f);
        EXPECT_EQ(StateOf(dodge), roll ? "roll" : "dodge") << seed;
        EXPECT_GT(TicksUntilGone(npc, dodge), 3);
        EXPECT_EQ(npc->IsStateFlagSet(7), roll) << seed;
        (roll ? sawRoll : sawDodge) = true;
    }
    EXPECT_TRUE(sawDodge && sawRoll);
}

}  // namespace
