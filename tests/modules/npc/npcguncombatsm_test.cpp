// The NPC's gun fight loop: the end without a gun, the draw and reload
// choices, the chase decision against chasing team-mates, the step aside
// from a team-mate behind with its reserved node, hand-to-hand reach and
// the attack pause a blocked burst keeps.
#include "modules/npc/statemachines/npcguncombatsm.h"

#include <gtest/gtest.h>

#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/npc/knowledgerecord.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "tests/modules/npc/gunfightfixture.h"

namespace {

using namespace TOVU::StateMachineSys;

// Sets up one NPC at z 1 and a target straight ahead at z 12, 11 m away, with a loaded gun that
// nobody holds yet. Each test arms the NPC as it needs, sets the target and situations in its
// combat knowledge, and then either ticks the fight and reads its state name or asks the machine's
// decision methods directly.
class GunCombatTest : public test::GunFightTest {
protected:
    // The first tick brings up the NPC's own root machine, which is then removed. Without both
    // steps, in this order, that machine could run in place of the fight a test starts.
    void SetUp() override {
        test::GunFightTest::SetUp();
        if (HasFatalFailure()) return;
        npc = MakeNPC(1, nullptr, {1, 0, 1});
        target = MakeCharacter(2, {1, 0, 12}, 9);
        gun = MakeGun(1, 30);
        ASSERT_TRUE(npc && target && gun);
        Tick(npc);
        npc->GetStateMachineTree().RemoveRoot();
    }
    // Starts the fight as root and adds the blocked-shot interrupt to its mask by hand. Without
    // that bit a blocked burst is booked as a finished attack, as the last test shows. Returns
    // null if the machine could not be started, so callers assert on it.
    GunCombatSM* Fight() {
        GunCombatSM* fight = RunAsRoot<GunCombatSM>(npc, GunCombatSM::kTableName);
        if (fight != nullptr) fight->AddInterruptMask(GunCombatSM::kInterruptShotBlocked);
        return fight;
    }
    void Target(CombatNPC* who) { who->GetCombatKnowledge()->SetTargetEntity(target); }
    static void Situation(CombatNPC* who, uint32_t sit, bool on) {
        on ? who->GetCombatKnowledge()->SetSituation(sit) : who->GetCombatKnowledge()->ResetSituation(sit);
    }
    CombatNPC* npc = nullptr;
    test::TestCharacter* target = nullptr;
    Gun* gun = nullptr;
};

TEST_F(GunCombatTest, WithoutAnyGunTheFightEndsOnItsFirstEvaluation) {
    // The gun from SetUp was never picked up, so the NPC has none. Both stances are tried, as the
    // fight has to end from either.
    for (bool crouched : {false, true}) {
        crouched ? npc->SetStateFlag(7) : npc->ResetStateFlag(7);
        GunCombatSM* fight = Fight();
        ASSERT_NE(fight, nullptr);
        Tick(npc);
        EXPECT_EQ(npc->GetRootStateMachine(), nullptr) << crouched;
    }
    // The side-step evaluation is on while a fight runs, so one that ends at once must not leave
    // it on.
    EXPECT_EQ(npc->GetCombatKnowledge()->GetEvaluationFlags() & CombatKnowledge::EVALUATE_SIDE_STEP, 0u);
}

TEST_F(GunCombatTest, ACarriedGunIsDrawnAndAnEmptyClipReloadedOnlyWithReserve) {
    // Picked up but not active: the gun is in the inventory and not in the hand, which is what
    // calls for a draw.
    gun->PickUp(npc, false);
    npc->SetActiveItem(nullptr);
    Target(npc);
    Situation(npc, CombatKnowledge::SIT_TARGET_ENGAGED, true);  // no chase
    GunCombatSM* fight = Fight();
    ASSERT_NE(fight, nullptr);
    TickFor(npc, 0.1f);
    ASSERT_EQ(StateOf(fight), "drawGun");
    // Waits at most 30 steps of 0.04 s, or 1.2 s, so a draw that never ends fails the next check
    // instead of hanging the test.
    for (int i = 0; i < 30 && StateOf(fight) == "drawGun"; ++i) TickFor(npc, 0.04f);
    EXPECT_EQ(StateOf(fight), "standIdle");
    EXPECT_EQ(npc->GetActiveItem(), gun);
    EXPECT_NE(npc->GetCombatKnowledge()->GetEvaluationFlags() & CombatKnowledge::EVALUATE_SIDE_STEP, 0u);

    // An empty clip without reserve is no reason to reload; with it, it is.
    AmmoStore& store = npc->GetAmmoStore();
    // The store is emptied along with the clip, so that nothing is left to reload from.
    store.Remove(gun->GetAmmoType(), store.GetCount(gun->GetAmmoType()));
    while (gun->HasAmmoInClip()) gun->Fire();
    ASSERT_FALSE(gun->CanReload());
    TickFor(npc, 0.2f);
    EXPECT_EQ(StateOf(fight), "standIdle");
    // Infinite ammo counts as reserve though the store is still empty, so the same empty clip now
    // leads to a reload.
    gun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
    TickFor(npc, 0.1f);
    EXPECT_EQ(StateOf(fight), "reload");
}

TEST_F(GunCombatTest, ChasingTeamMatesOnTheSameTargetHoldTheChaseBack) {
    Arm(npc, gun);
    Target(npc);
    CombatNPC* mates[2] = {MakeNPC(3, nullptr, {5, 0, 0}), MakeNPC(4, nullptr, {6, 0, 0})};
    // The rival chases the same target with flag 9 set throughout, but belongs to another team.
    // The counts below hold only if it is left out.
    CombatNPC* rival = MakeNPC(5, [](test::AttributePacketBuilder& b) { b.U32(CombatNPC::CMD_Team, 1); }, {7, 0, 0});
    ASSERT_TRUE(mates[0] && mates[1] && rival);
    for (CombatNPC* m : {mates[0], mates[1], rival}) {
        m->GetStateMachineTree().RemoveRoot();
        Target(m);
        m->SetStateFlag(9);
    }
    GunCombatSM* fight = Fight();
    ASSERT_NE(fight, nullptr);
    npc->GetStateMachineTree().RemoveRoot();
    fight = RootWith<GunCombatSM>(npc, GunCombatSM::kTableName, [](GunCombatSM*) {});
    ASSERT_NE(fight, nullptr);
    // The clock is set once and not ticked during the cases, so `now` stays valid and a target
    // sensed 6 s ago gets the time 14 s.
    SetSeconds(20.0f);
    const uint32_t now = GetGameTimeMs();
    struct Case { uint32_t chasing; bool hiding; float sensedAgo; bool chase; };
    // With the target in the open, one chasing team-mate is allowed and two hold the chase back.
    // With it hiding, a single one is enough, and the target must also have gone unsensed for a
    // while: 6 s will do, 1 s will not.
    const Case cases[] = {
        {0, false, 1.0f, true}, {1, false, 1.0f, true}, {2, false, 1.0f, false},
        {0, true, 6.0f, true}, {1, true, 6.0f, false}, {0, true, 1.0f, false},
    };
    KnowledgeRecord* record = npc->GetCombatKnowledge()->GetTargetRecord();
    ASSERT_NE(record, nullptr);
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < 2; ++i) i < c.chasing ? mates[i]->SetStateFlag(9) : mates[i]->ResetStateFlag(9);
        Situation(npc, CombatKnowledge::SIT_TARGET_HIDING, c.hiding);
        // Writes the time of the last sensing straight into the target's record, which the chase
        // decision reads.
        record->m_time = Now() - c.sensedAgo;
        EXPECT_EQ(fight->CountChasingTeamMates(), c.chasing);
        EXPECT_EQ(fight->ShouldChase(now), c.chase) << c.chasing << " " << c.hiding << " " << c.sensedAgo;
    }
    // The walk follows the team's group as it changes.
    for (CombatNPC* m : mates) m->SetStateFlag(9);
    GroupManager& groups = GroupManager::GetSingleton();
    // Membership of the group decides, not the flag alone: the removed mate still has flag 9 but
    // drops out, and the rival counts once it is added.
    groups.RemoveFromGroup(mates[1], npc->GetTeam());
    EXPECT_EQ(fight->CountChasingTeamMates(), 1u);
    groups.AddToGroup(rival, npc->GetTeam());
    EXPECT_EQ(fight->CountChasingTeamMates(), 2u);
    // The group manager is a singleton, so the membership is put back before the test goes on.
    groups.RemoveFromGroup(rival, npc->GetTeam());
    groups.AddToGroup(mates[1], npc->GetTeam());
    // Out of range the chase goes on whatever the team does; sight stops it.
    target->SetPosition({1, 0, 200});
    // The last case still applies, hiding and sensed 1 s ago, and both mates are chasing. At 12 m
    // each of these would forbid the chase; at 199 m from the NPC neither does.
    EXPECT_TRUE(fight->ShouldChase(now));
    target->SetPosition({1, 0, 12});
    Situation(npc, CombatKnowledge::SIT_TARGET_SENSED, true);
    EXPECT_FALSE(fight->ShouldChase(now));
    // No target: no team-mate chases it.
    npc->GetCombatKnowledge()->ClearTarget();
    // Both mates still have flag 9 and their target, but without a target of its own the NPC has
    // nothing to compare theirs with.
    EXPECT_EQ(fight->CountChasingTeamMates(), 0u);
    EXPECT_FALSE(fight->IsTargetInWeaponRange(false));
}

TEST_F(GunCombatTest, ATeamMateJustBehindSendsTheNPCAsideOnANodeItReservesUntilTheMoveEnds) {
    Graph();
    Arm(npc, gun);
    Target(npc);
    Situation(npc, CombatKnowledge::SIT_TARGET_ENGAGED, true);
    CombatNPC* mate = MakeNPC(3, nullptr, {5, 0, 5});
    ASSERT_NE(mate, nullptr);
    mate->GetStateMachineTree().RemoveRoot();
    GunCombatSM* fight = Fight();
    ASSERT_NE(fight, nullptr);
    struct Case { QvV3d at; bool onTarget; bool aside; };
    // The NPC is at z 1 and faces the target along positive z, so a smaller z is behind it. The
    // limit lies between 0.8 m and 1.1 m, and the last case repeats the first position to show
    // that the shared target matters too.
    const Case cases[] = {
        {{1, 0, 0.2f}, true, true},    // 0.8 m behind
        {{1, 0, 1.8f}, true, false},   // in front
        {{1, 0, -0.1f}, true, false},  // 1.1 m behind
        {{1, 0, 0.2f}, false, false},  // on another target
    };
    for (const Case& c : cases) {
        mate->SetPosition(c.at);
        c.onTarget ? Target(mate) : mate->GetCombatKnowledge()->ClearTarget();
        // Called directly, without a tick, so the fight does not change state between the cases.
        EXPECT_EQ(fight->FindStepAsideNode(), c.aside) << c.at.z << " " << c.onTarget;
    }

    mate->SetPosition({1, 0, 0.2f});
    // The last case cleared the mate's target, so it is set again before the fight makes the
    // decision itself.
    Target(mate);
    TickFor(npc, 0.1f);
    ASSERT_EQ(StateOf(fight), "strafeAttack");
    GraphNodeHandle reserved;
    npc->GetCombatKnowledge()->GetReservedNode(reserved);
    EXPECT_TRUE(reserved.IsValid());
    // The reservation is kept in the combat knowledge and the strafe's goal in the fight. Both
    // must name the same node, and both must be cleared when the move is left, or the node would
    // stay taken.
    EXPECT_EQ(reserved.GetNode(), fight->GetStrafeNode().GetNode());
    // Cut short by a reload: the node is free again.
    while (gun->HasAmmoInClip()) gun->Use(0), g_gameTime.gameMs += 1000;
    gun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
    TickFor(npc, 0.04f);
    EXPECT_EQ(StateOf(fight), "reload");
    npc->GetCombatKnowledge()->GetReservedNode(reserved);
    EXPECT_FALSE(reserved.IsValid());
    EXPECT_FALSE(fight->GetStrafeNode().IsValid());
}

TEST_F(GunCombatTest, HandToHandReachIsTwoMetresToATargetThatFightsSo) {
    Arm(npc, gun);
    GunCombatSM* fight = Fight();
    ASSERT_NE(fight, nullptr);
    EXPECT_FALSE(fight->IsTargetInHandToHandReach());  // no target
    Target(npc);
    // Puts the target 1.9 m from the NPC, within reach, so the next two refusals can only come
    // from a missing hand-to-hand unit. The 3.1 at the end makes it 2.1 m, just out of reach.
    target->SetPosition({1, 0, 2.9f});
    EXPECT_FALSE(fight->IsTargetInHandToHandReach());  // no units
    npc->AttachHandToHand(new HandToHand());
    EXPECT_FALSE(fight->IsTargetInHandToHandReach());  // the target has none
    target->AttachHandToHand(new HandToHand());
    EXPECT_TRUE(fight->IsTargetInHandToHandReach());
    target->SetPosition({1, 0, 3.1f});
    EXPECT_FALSE(fight->IsTargetInHandToHandReach());
}

TEST_F(GunCombatTest, ABurstATeamMateBlocksKeepsTheAttackPause) {
    Arm(npc, gun);
    Target(npc);
    Situation(npc, CombatKnowledge::SIT_TARGET_SENSED, true);
    Situation(npc, CombatKnowledge::SIT_TARGET_ENGAGED, true);
    // The mate stands at z 6 on the same x, between the NPC at z 1 and the target at z 12, and so
    // in the line of fire.
    CombatNPC* mate = MakeNPC(3, nullptr, {1, 0, 6});
    ASSERT_NE(mate, nullptr);
    mate->GetStateMachineTree().RemoveRoot();
    SetSeconds(5.0f);
    GunCombatSM* fight = Fight();
    ASSERT_NE(fight, nullptr);
    TickFor(npc, 0.04f);
    ASSERT_EQ(StateOf(fight), "stationaryAttack");
    // Each blocked burst ends the attack at once and, the pause kept, the
    // next one starts in the same evaluation: no shot, no pause.
    TickFor(npc, 0.5f);
    // Zero means that no attack has been booked as ended, so no pause has begun; the full clip
    // shows that no round was fired.
    EXPECT_EQ(fight->GetAttackEndTime(), 0u);
    EXPECT_EQ(gun->GetClipAmmo(), 30u);
    // Where nothing takes the interrupt, the exit counts as an attack.
    fight->RemoveInterruptMask(GunCombatSM::kInterruptShotBlocked);
    TickFor(npc, 0.1f);
    EXPECT_NE(fight->GetAttackEndTime(), 0u);
    fight->AddInterruptMask(GunCombatSM::kInterruptShotBlocked);
    // Jumps from about 5.6 s to 10 s, well past the attack end just stamped.
    SetSeconds(10.0f);

    // With the line clear the burst fires and its end starts the pause.
    mate->SetPosition({6, 0, 6});
    // The stamp is no longer zero, so the end of the real burst shows only as a change from this
    // value. The loop allows it 200 steps of 0.04 s, or 8 s.
    const uint32_t blockedEnd = fight->GetAttackEndTime();
    for (int i = 0; i < 200 && fight->GetAttackEndTime() == blockedEnd; ++i) TickFor(npc, 0.04f);
    EXPECT_GT(fight->GetAttackEndTime(), blockedEnd);
    EXPECT_LT(gun->GetClipAmmo(), 30u);
}

}  // namespace
