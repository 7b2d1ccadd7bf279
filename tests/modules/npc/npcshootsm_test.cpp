// The NPC's shooting machines: the burst length a clip gives, the shots of
// a burst, the firing flag it holds, a team-mate in the line of fire, the
// choice by fire kind and the muzzle aim test.
#include "modules/npc/statemachines/npcshootsm.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/modules/npc/gunfightfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using namespace TOVU::StateMachineSys;

// Each test begins with NPC 1 holding a gun with 30 rounds in its clip and character 2 as its
// target entity, 10 m away along +z. Tests that need no gun take it away again with
// SetActiveItem(nullptr).
class ShootTest : public test::GunFightTest {
protected:
    void SetUp() override {
        test::GunFightTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so without this
        // check the lines below would go on with a half-built level.
        if (HasFatalFailure()) return;
        npc = MakeNPC(1);
        target = MakeCharacter(2, {0, 0, 10}, 9);
        gun = MakeGun(1, 30);
        ASSERT_TRUE(npc && target && gun);
        Arm(npc, gun);
        npc->GetCombatKnowledge()->SetTargetEntity(target);
        // A parent that notes a blocked shot: "shoot" runs the table, and
        // interrupt 0x20 moves it to "blocked".
        StateMachineBuilder b("TestShooterST", &smHeap);
        StateBuilder* pShoot = b.AddState("shoot");
        StateBuilder* pBlocked = b.AddState("blocked");
        ASSERT_TRUE(pShoot && pBlocked);
        // The mask goes in on entry and the transition below tests the same bit. The two values
        // have to stay equal, or a blocked shot would no longer move the parent to "blocked".
        pShoot->AddEnterMessage(SM_MSG_ADD_INTERRUPT_MASK, int32_t{0x20});
        pShoot->AddChildStateMachine(ShootSM::kTableName, true);
        pShoot->AddIntTransition("blocked", SM_COND_INTERRUPT_PENDING, 0x20);
        ASSERT_TRUE(b.RegisterStateMachine(CombatNPCSM::kClassID, &CreateBoundMachine<CombatNPCSM>, "TestShooterSM"));
    }
    CombatNPC* npc = nullptr;
    test::TestCharacter* target = nullptr;
    Gun* gun = nullptr;
};

// The cases pin both shares. A clip of 20 must give at least 3 and a clip of 30 less than 5, so
// the lower share lies between 0.15 and 1/6. The upper one has to reach 10 for a clip of 30, so it
// can't fall below a third.
TEST(BurstLength, BoundsAreTheSinglePrecisionSharesTruncated) {
    struct Case { int32_t clip, lo, hi; };
    const Case cases[] = {{1, 0, 0}, {10, 1, 3}, {20, 3, 6}, {30, 4, 10}, {7, 1, 2}};
    for (const Case& c : cases) {
        // No bound is ever -1, so an output left unwritten shows even for a clip of 1, where both
        // bounds are 0.
        int32_t lo = -1, hi = -1;
        BurstFireSM::GetBurstBounds(c.clip, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.clip;
        EXPECT_EQ(hi, c.hi) << c.clip;
    }
    // The handler is installed after the loop, so the one report counted here comes from the empty
    // clip. That call answers 0 although 5 rounds are said to be available.
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(BurstFireSM::ChooseBurstLength(0, 5, 0.5f), 0);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // A build that doesn't report checks leaves the list empty, so the first entry may be read
    // only when reports are on.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "nClipSize > 0");
    }
}

// A clip of 30 has the bounds 4 and 10, so a draw of 0.99 gives 4 + 0.99 * 6 = 9.94, cut to 9, and
// only a draw of 1 reaches 10. A clip of 1 has the bounds 0 and 0, so its burst is 0 shots long
// even with a round left.
TEST(BurstLength, TheDrawSpansTheBoundsAndNoSmallRemainderIsLeft) {
    struct Case { int32_t clip, available; float draw; int32_t length; };
    const Case cases[] = {
        {30, 30, 0.0f, 4}, {30, 30, 0.99f, 9}, {30, 30, 1.0f, 10},
        {30, 12, 0.9f, 12},  // 9 would leave 3, below 4: all 12
        {30, 3, 0.0f, 3},    // more than is left: what is left
        {10, 10, 0.5f, 2}, {10, 10, 1.0f, 3}, {1, 1, 1.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BurstFireSM::ChooseBurstLength(c.clip, c.available, c.draw), c.length)
            << c.clip << " " << c.available << " " << c.draw;
}

// The delay of 90 ms is no multiple of the 33 ms tick. Two ticks make 66 ms, which is too early,
// and three make 99 ms, so a shot falls on every third tick: 3, 6, 9 and so on.
TEST_F(ShootTest, AMovingBurstShootsOnEntryThenEachIntervalAndHoldsTheFiringFlag) {
    gun->SetUseDelay(0.09f);
    auto* burst = RunAsRoot<BurstFireSM>(npc, BurstFireSM::kNoAnimTableName);
    ASSERT_NE(burst, nullptr);
    EXPECT_TRUE(npc->IsStateFlagSet(1));  // from the first state
    EXPECT_EQ(burst->GetShotsFired(), 0);
    const int32_t length = burst->GetBurstLength();
    ASSERT_GE(length, 4);
    ASSERT_LE(length, 10);
    Tick(npc);
    EXPECT_EQ(burst->GetShotsFired(), 1);  // on entering "useGunNoAnim"
    EXPECT_EQ(gun->GetClipAmmo(), 29u);
    std::vector<int> shotTicks;
    // The loop ends when the burst is no longer the root. The longest burst, 10 shots, fires its
    // last one on tick 27, so 60 ticks only guard against a burst that never ends.
    for (int tick = 1; tick <= 60 && npc->GetRootStateMachine() == burst; ++tick) {
        const int32_t before = burst->GetShotsFired();
        g_gameTime.gameMs += 33;
        Tick(npc);
        // The shot is read from the clip and not from the burst, which may have left the tree
        // during this tick. With 4 shots before it, a clip below 26 means that this tick fired.
        if (gun->GetClipAmmo() < 30u - uint32_t(before)) shotTicks.push_back(tick);
    }
    EXPECT_EQ(npc->GetRootStateMachine(), nullptr);
    EXPECT_EQ(gun->GetClipAmmo(), 30u - uint32_t(length));
    // The shot on entry came before the loop, so the list is one shorter than the burst.
    ASSERT_EQ(shotTicks.size(), size_t(length - 1));
    for (size_t i = 0; i < shotTicks.size(); ++i) EXPECT_EQ(shotTicks[i], int(3 * (i + 1))) << i;
    EXPECT_FALSE(npc->IsStateFlagSet(1));
}

// The mate stands at z = 5, halfway to the target. Both the animated and the unanimated table have
// to give up before a round leaves the clip, and both must drop the firing flag.
TEST_F(ShootTest, ATeamMateInTheLineEndsTheBurstBeforeAnyShotWithInterrupt0x20) {
    CombatNPC* mate = MakeNPC(3, nullptr, {0, 0, 5});
    ASSERT_NE(mate, nullptr);
    for (const char* table : {BurstFireSM::kTableName, BurstFireSM::kNoAnimTableName}) {
        gun->Reload();
        auto* burst = RunAsRoot<BurstFireSM>(npc, table);
        ASSERT_NE(burst, nullptr);
        Tick(npc);
        EXPECT_EQ(npc->GetRootStateMachine(), nullptr) << table;
        EXPECT_EQ(gun->GetClipAmmo(), 30u) << table;
        EXPECT_FALSE(npc->IsStateFlagSet(1));
    }
    // Under a parent, the interrupt reaches the root.
    StateMachine* shooter = RunAsRoot<StateMachine>(npc, "TestShooterST");
    ASSERT_NE(shooter, nullptr);
    // The comma keeps the clock and the tick in one loop body, so each of the three ticks sees a
    // time 33 ms later.
    for (int i = 0; i < 3; ++i) g_gameTime.gameMs += 33, Tick(npc);
    EXPECT_EQ(StateOf(shooter), "blocked");
    EXPECT_EQ(gun->GetClipAmmo(), 30u);

    // With the mate out of the way the animated burst fires.
    mate->SetPosition({4, 0, 5});
    // The first shooter has ended up in "blocked", so a new one is started to get back to "shoot"
    // and its child.
    shooter = RunAsRoot<StateMachine>(npc, "TestShooterST");
    ASSERT_NE(shooter, nullptr);
    auto* shoot = static_cast<ShootSM*>(shooter->GetFirstChild());
    ASSERT_NE(shoot, nullptr);
    EXPECT_EQ(shoot->GetClassID(), ShootSM::kClassID);
}

// The machine returned is only compared with null, since the burst has already left the tree by
// then. The search by class ID proves that.
TEST_F(ShootTest, ABurstStartedWithoutAGunReportsAndEndsWithoutFiring) {
    npc->SetActiveItem(nullptr);
    test::RecordingAssertHandler asserts;
    for (const char* table : {BurstFireSM::kTableName, BurstFireSM::kNoAnimTableName}) {
        ASSERT_NE(RootWith<BurstFireSM>(npc, table, [](BurstFireSM*) {}), nullptr);
        EXPECT_EQ(npc->GetStateMachineTree().FindByClassID(BurstFireSM::kClassID), nullptr) << table;
        EXPECT_FALSE(npc->IsStateFlagSet(1));
    }
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "pGun");
    }
}

TEST_F(ShootTest, ShootChoosesByFireKindAndWaitsWithoutAGun) {
    npc->SetActiveItem(nullptr);
    auto* shoot = RunAsRoot<ShootSM>(npc, ShootSM::kTableName);
    ASSERT_NE(shoot, nullptr);
    shoot->Setup("rifle_s_aim_shoot", true);
    // Passing false after true must leave the flag set, so a later Setup can't take the side-probe
    // aim away.
    shoot->Setup("rifle_s_aim_shoot", false);  // never resets the side-probe aim
    EXPECT_EQ(shoot->GetFlags(), uint32_t{ShootSM::FLAG_SIDE_PROBE_AIM});
    // Without a gun the machine neither fails nor ends. It stays in "init" and picks its state
    // within 40 ms of the gun arriving.
    TickFor(npc, 0.2f);
    EXPECT_EQ(StateOf(shoot), "init");

    Arm(npc, gun);
    TickFor(npc, 0.04f);
    EXPECT_EQ(StateOf(shoot), "burst");
    auto* burst = static_cast<BurstFireSM*>(shoot->GetFirstChild());
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->GetClassID(), BurstFireSM::kClassID);

    Gun* launcher = MakeGun(2, 1, 100.0f, true, Gun::NPCANIMTYPE_ROCKET);
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(launcher->GetFireKind(), uint32_t{Gun::FIREKIND_PROJECTILE});
    Arm(npc, launcher);
    shoot = RootWith<ShootSM>(npc, ShootSM::kTableName, [](ShootSM* m) { m->Setup("rocket_s_aim_shoot", true); });
    ASSERT_NE(shoot, nullptr);
    TickFor(npc, 0.04f);
    EXPECT_EQ(StateOf(shoot), "projectile");
    auto* launch = static_cast<ProjectileFireSM*>(shoot->GetFirstChild());
    ASSERT_NE(launch, nullptr);
    // The side-probe choice made in Setup has to travel down to the child, where it appears as a
    // flag of the child's own.
    EXPECT_EQ(launch->GetFlags(), uint32_t{ProjectileFireSM::FLAG_USE_SIDE_PROBE_POINT});
}

TEST_F(ShootTest, TheMuzzleAimsAtTheTargetWithinAbout15Degrees) {
    // The gun's frame follows the NPC, facing +z.
    npc->SetPosition({0, 0, 0});
    gun->SetPosition({0, 0, 0});
    EXPECT_TRUE(IsGunAimedAtTarget(gun, target));
    target->SetPosition({2.5f, 0, 10});  // about 14 degrees off
    EXPECT_TRUE(IsGunAimedAtTarget(gun, target));
    target->SetPosition({3.0f, 0, 10});  // about 16.7 degrees off
    EXPECT_FALSE(IsGunAimedAtTarget(gun, target));
    // Either pointer being null is reported and answered with false, so the two calls give two
    // reports.
    test::RecordingAssertHandler asserts;
    EXPECT_FALSE(IsGunAimedAtTarget(gun, nullptr));
    EXPECT_FALSE(IsGunAimedAtTarget(nullptr, target));
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "pGun && pTargetEnt");
    }
}

}  // namespace
