// The NPC's gun handling: the draw animation by gun and stance, and the
// weapon changes that happen only when the animation has finished.
#include "modules/npc/statemachines/npcgunhandlingsm.h"

#include <gtest/gtest.h>

#include "tests/modules/npc/gunfightfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using TOVU::StateMachineSys::DrawGunSM;
using TOVU::StateMachineSys::HolsterGunSM;
using TOVU::StateMachineSys::ReloadGunSM;

// The frame an entity is bound to, read through a member pointer that a
// derived class may take.
struct BoundFrame : Gun {
    static FrameQuery Of(const Entity* e) {
        // Naming the member through BoundFrame is what makes the protected access legal. The
        // pointer still has Entity's type, so it reads the frame of a plain Entity without a cast,
        // and no BoundFrame is ever made.
        FrameQuery Entity::*member = &BoundFrame::m_parentFrameQuery;
        return e->*member;
    }
};

class GunHandlingTest : public test::GunFightTest {
protected:
    void SetUp() override {
        test::GunFightTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before the NPC and gun are made on top of it.
        if (HasFatalFailure()) return;
        npc = MakeNPC(1);
        gun = MakeGun(1, 10);
        ASSERT_TRUE(npc && gun);
        Tick(npc);
    }
    CombatNPC* npc = nullptr;
    Gun* gun = nullptr;
};

TEST_F(GunHandlingTest, TheDrawAnimationFollowsTheGunTypeAndTheStance) {
    struct Case { Gun::NPCAnimType type; bool crouched; const char* anim; };
    const Case cases[] = {
        {Gun::NPCANIMTYPE_PISTOL, true, "draw_hip_crouch_pistol"},
        {Gun::NPCANIMTYPE_PISTOL, false, "unarmed_s_patrol_draw_pistol"},
        {Gun::NPCANIMTYPE_RIFLE, true, "unarmed_c_patrol_draw_rifle"},
        {Gun::NPCANIMTYPE_ROCKET, true, "unarmed_c_patrol_draw_rifle"},
        {Gun::NPCANIMTYPE_NONE, false, "unarmed_s_patrol_draw_rifle"},
        {Gun::NPCANIMTYPE_ROCKET, false, "unarmed_s_patrol_draw_rifle"},
    };
    DrawGunSM* draw = RunAsRoot<DrawGunSM>(npc, DrawGunSM::kTableName);
    ASSERT_NE(draw, nullptr);
    // Without a target gun there is no type to choose by, so the name is null.
    EXPECT_EQ(draw->GetDrawAnim(), nullptr);
    draw->SetTargetGun(gun);
    for (const Case& c : cases) {
        gun->SetNPCAnimType(c.type);
        // State flag 7 is the crouched stance. The name is worked out on each call, so one machine
        // serves all the cases: a pistol with the flag set gives the hip crouch draw, while rocket
        // and none share the rifle's names.
        c.crouched ? npc->SetStateFlag(7) : npc->ResetStateFlag(7);
        EXPECT_STREQ(draw->GetDrawAnim(), c.anim) << c.type << " " << c.crouched;
    }
}

TEST_F(GunHandlingTest, TheDrawArmsTheNPCOnlyWhenItsAnimationEnds) {
    npc->SetActiveItem(nullptr);
    // The gun is handed over in the callback because a draw that is ticked without one ends at
    // once.
    DrawGunSM* draw = RootWith<DrawGunSM>(npc, DrawGunSM::kTableName, [this](DrawGunSM* m) { m->SetTargetGun(gun); });
    ASSERT_NE(draw, nullptr);
    Tick(npc);
    npc->GetStateMachineTree().RemoveRoot();  // a parent that ends it early
    EXPECT_EQ(npc->GetActiveItem(), nullptr);

    // Removing the root ended the first machine, so the full draw needs a new one.
    draw = RootWith<DrawGunSM>(npc, DrawGunSM::kTableName, [this](DrawGunSM* m) { m->SetTargetGun(gun); });
    ASSERT_NE(draw, nullptr);
    Tick(npc);
    EXPECT_EQ(npc->GetActiveItem(), nullptr);
    // More than three ticks shows that the draw waited for its animation; the empty hand after the
    // first tick shows that it did not arm early.
    EXPECT_GT(TicksUntilGone(npc, draw), 3);
    EXPECT_EQ(npc->GetActiveItem(), gun);
}

TEST_F(GunHandlingTest, ADrawWithoutAGunReportsAndEndsDrawingNothing) {
    npc->GetStateMachineTree().RemoveRoot();  // the guard would react to the empty hand
    npc->SetActiveItem(nullptr);
    test::RecordingAssertHandler asserts;
    DrawGunSM* draw = RunAsRoot<DrawGunSM>(npc, DrawGunSM::kTableName);
    ASSERT_NE(draw, nullptr);
    // One tick is enough for the machine to be gone, whether or not this build reports checks.
    EXPECT_EQ(TicksUntilGone(npc, draw, 2), 1);
    EXPECT_EQ(npc->GetActiveItem(), nullptr);
    // A fatal check, because the message below is read from the first report.
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "m_pTargetGun");
    }
}

TEST_F(GunHandlingTest, AReloadRefillsOnlyAtItsEndAndAlwaysPutsTheGunBackInTheRightHand) {
    Arm(npc, gun);
    FrameQuery right = 0, left = 0;
    npc->QueryFrame(right, "r_handTAG");
    npc->QueryFrame(left, "l_handTAG");
    // The clock moves 500 ms after each use, so the three uses do not fall on the same instant.
    for (int i = 0; i < 3; ++i) gun->Use(0), g_gameTime.gameMs += 500;
    // The reserve is what the gun carried beyond its first clip.
    AmmoStore& store = npc->GetAmmoStore();
    const uint32_t reserve = store.GetCount(gun->GetAmmoType());
    ASSERT_EQ(reserve, 90u);
    const uint32_t left_in_clip = gun->GetClipAmmo();
    // With a full clip the refill would change nothing, and the checks below could not tell a
    // finished reload from one cut short.
    ASSERT_LT(left_in_clip, 10u);

    // Cut short: no refill, the gun back in the right hand.
    ReloadGunSM* reload = RunAsRoot<ReloadGunSM>(npc, ReloadGunSM::kTableName);
    ASSERT_NE(reload, nullptr);
    Tick(npc);
    // The gun is put in the left hand first, so that the removal has something to undo.
    npc->SwitchGunHand(false);
    ASSERT_EQ(BoundFrame::Of(gun), left);
    npc->GetStateMachineTree().RemoveRoot();
    EXPECT_EQ(gun->GetClipAmmo(), left_in_clip);
    EXPECT_EQ(store.GetCount(gun->GetAmmoType()), reserve);
    EXPECT_EQ(BoundFrame::Of(gun), right);

    // The reload cut short left both counts alone, so this one starts from the same numbers.
    reload = RunAsRoot<ReloadGunSM>(npc, ReloadGunSM::kTableName);
    ASSERT_NE(reload, nullptr);
    Tick(npc);
    EXPECT_EQ(gun->GetClipAmmo(), left_in_clip);
    EXPECT_GT(TicksUntilGone(npc, reload), 3);
    EXPECT_EQ(gun->GetClipAmmo(), 10u);
    // Rounds are moved, not made: with 7 left in the clip, 3 come out of the reserve, which falls
    // from 90 to 87.
    EXPECT_EQ(store.GetCount(gun->GetAmmoType()), reserve - (10u - left_in_clip));
}

TEST_F(GunHandlingTest, AHolsterEmptiesTheHandOnlyWhenItsAnimationEnds) {
    Arm(npc, gun);
    HolsterGunSM* holster = RunAsRoot<HolsterGunSM>(npc, HolsterGunSM::kTableName);
    ASSERT_NE(holster, nullptr);
    Tick(npc);
    EXPECT_EQ(npc->GetActiveItem(), gun);
    // The gun is still in the hand after the first tick, and the holster lasts more than three
    // more, so the hand empties at the end and not at the start.
    EXPECT_GT(TicksUntilGone(npc, holster), 3);
    EXPECT_EQ(npc->GetActiveItem(), nullptr);
}

}  // namespace
