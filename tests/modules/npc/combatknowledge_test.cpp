// The combat knowledge: the refresh by sight, the target choice with its
// situations, damage, the notices of sounds and reports, the alert and
// disturbance rules, the shooting tests, node reservations, the shared
// pools and misuse.
#include "modules/npc/combatknowledge.h"

#include <gtest/gtest.h>

#include <cmath>

#include "modules/cover/coverhintnode.h"
#include "modules/npc/abseilhintnode.h"
#include "modules/npc/combatnpc.h"
#include "tests/modules/npc/sensesfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::SensesTest;

// The NPC stands at the origin facing +z.
TEST_F(SensesTest, TheRefreshRecordsHostileCharactersInViewAndFollowsThemOutOfSight) {
    CombatNPC* npc = MakeNPC(1);
    // The team-mate stands in view as well, so its missing record comes from its team and not from
    // being unseen.
    CombatNPC* mate = MakeNPC(2, nullptr, {2, 0, 4});
    test::TestCharacter* foe = MakeCharacter(3, {0, 0, 8}, 1);
    ASSERT_TRUE(npc && mate && foe);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    // The clock and the time passed to Update are set alike, because IsRecentlySensed takes no
    // time argument and goes by the clock.
    SetSeconds(4.0f);
    k->Update(4.0f);
    EXPECT_EQ(k->GetLastUpdateTime(), 4.0f);
    ASSERT_EQ(k->GetEnemies().size(), 1u);  // the team-mate and the NPC itself get none
    KnowledgeRecord* r = k->FindRecord(foe);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_time, 4.0f);
    EXPECT_EQ(r->m_firstTime, 4.0f);
    // A sighting counts as recent for less than half a second: 4.49 - 4.0 is inside, 4.5 - 4.0 is
    // exactly 0.5 and outside.
    SetSeconds(4.49f);
    EXPECT_TRUE(k->IsRecentlySensed(foe));
    SetSeconds(4.5f);
    EXPECT_FALSE(k->IsRecentlySensed(foe));

    Wall({0, 1, 6}, {3, 3, 0.2f});  // out of sight from here on
    // The foe moves behind the wall. For less than two seconds after the last sighting the record
    // keeps following the real position, while its sighting time stays at 4.0.
    foe->SetPosition({1, 0, 9});
    k->Update(5.9f);
    EXPECT_EQ(r->m_time, 4.0f);
    EXPECT_EQ(r->m_lastKnownPosition.x, 1.0f);  // still followed, 1.9 s after
    foe->SetPosition({2, 0, 9});
    // Now 6.0 - 4.0 = 2.0, so following ends: x stays at 1 although the foe is at 2. The record
    // itself is kept.
    k->Update(6.0f);
    EXPECT_EQ(r->m_lastKnownPosition.x, 1.0f);  // lost
    EXPECT_EQ(k->GetEnemies().size(), 1u);
}

TEST_F(SensesTest, TheTargetIsTheSensedRecordThenTheNearest) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* near = MakeCharacter(2, {0, 0, 10}, 1);
    test::TestCharacter* far = MakeCharacter(3, {0, 0, 12}, 1);
    ASSERT_TRUE(npc && near && far);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    // Note stores where a character is without marking it as sensed. The farther foe is noted
    // first, so the first choice cannot come from being first in the order of noting.
    k->AddRecord()->Note(npc, far);
    k->AddRecord()->Note(npc, near);
    k->EvaluateEnemies();
    EXPECT_EQ(k->GetTargetEntity(), near);  // neither sensed: the nearer
    SetSeconds(3.0f);
    // Marks the far foe alone as sensed at 3.0.
    k->FindRecord(far)->Update(npc, far, 3.0f);
    // The qualified call runs the base class update alone. The combat update would also refresh by
    // sight and could sense the near foe, which stands in front too, and the comparison would be
    // lost.
    k->Knowledge::Update(3.0f);
    k->EvaluateEnemies();
    EXPECT_EQ(k->GetTargetEntity(), far);  // sensed beats nearer

    // A locked target stays; its death drops it while the lock stays.
    k->SetTargetEntity(near);
    EXPECT_NE(k->GetEvaluationFlags() & CombatKnowledge::TARGET_LOCKED, 0u);
    k->EvaluateEnemies();
    EXPECT_EQ(k->GetTargetEntity(), near);
    // Death removes both the target and its record. Because the lock stays, the evaluation leaves
    // the target empty and does not move on to the far foe.
    near->dead = true;
    k->EvaluateEnemies();
    EXPECT_EQ(k->GetTargetRecord(), nullptr);
    EXPECT_EQ(k->FindRecord(near), nullptr);
    EXPECT_NE(k->GetEvaluationFlags() & CombatKnowledge::TARGET_LOCKED, 0u);
    // Clearing the target gives up the lock too, and the next evaluation chooses freely again.
    k->ClearTarget();
    k->EvaluateEnemies();
    EXPECT_EQ(k->GetTargetEntity(), far);
}

// Two unsensed players, A nearer and unseen (behind a wall), B farther and
// seen: the order and an earlier target decide.
TEST_F(SensesTest, BetweenUnsensedPlayersSightCountsOnlyWithATargetAlready) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* a = MakeCharacter(2, {0, 0, -6}, 1);  // behind: not in the central cone
    test::TestCharacter* b = MakeCharacter(3, {0, 0, 9}, 1);
    ASSERT_TRUE(npc && a && b);
    a->player = b->player = true;
    Wall({0, 1, -3}, {3, 3, 0.2f});
    // With hadTarget set, the earlier target is the player noted second.
    struct Case {
        bool aFirst, hadTarget;
        Entity* expected;
    };
    // B wins in the first case alone: A is noted first and B is already the target, so B's being
    // seen outweighs A's 6 against 9. In the other three the nearer A is chosen.
    const Case cases[] = {{true, true, b}, {true, false, a}, {false, true, a}, {false, false, a}};
    for (const Case& c : cases) {
        // A new knowledge for each case keeps records and targets from carrying over. It borrows
        // the NPC's perception, so sight is still judged from the NPC's place.
        CombatKnowledge k;
        k.SetOwner(npc);
        k.SetPerception(npc->GetCombatPerception());
        Entity* order[2] = {c.aFirst ? a : b, c.aFirst ? b : a};
        for (Entity* e : order) k.AddRecord()->Note(npc, e);
        if (c.hadTarget) k.SetTargetEntity(order[1]);
        // Setting the target has locked it; without this the evaluation would keep it and compare
        // nothing.
        k.ClearEvaluationFlags(CombatKnowledge::TARGET_LOCKED);
        k.EvaluateEnemies();
        EXPECT_EQ(k.GetTargetEntity(), c.expected) << c.aFirst << c.hadTarget;
    }
}

// The target choice takes a player's sight from the refresh of the same
// update, and asks again once the clock has moved.
TEST_F(SensesTest, APlayersSightIsAskedAgainOnceTheUpdateIsPast) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* a = MakeCharacter(2, {0, 0, -6}, 1);
    test::TestCharacter* b = MakeCharacter(3, {0, 0, -9}, 1);
    ASSERT_TRUE(npc && a && b);
    a->player = b->player = true;
    // Both players start behind this wall, so the refresh finds neither.
    Wall({0, 1, -3}, {3, 3, 0.2f});
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->AddRecord()->Note(npc, a);
    k->AddRecord()->Note(npc, b);
    SetSeconds(2.0f);
    k->SetTargetEntity(a);
    // The lock goes but the target stays, since sight counts only when there is a target already.
    k->ClearEvaluationFlags(CombatKnowledge::TARGET_LOCKED);
    // The refresh at 2.0 stores the answer that b is unseen, and evaluations at the same clock
    // time reuse it.
    k->Update(Now());  // neither is seen
    b->SetPosition({0, 0, 9});  // b steps into view after the refresh
    k->EvaluateEnemies();
    EXPECT_EQ(k->GetTargetEntity(), a);  // this update's answer: b unseen, a nearer
    // Moving the clock makes the stored answer out of date.
    SetSeconds(2.1f);
    // Keeps b's known place 9 away against a's 6, so distance still favours a and only the new
    // sight can make b win.
    k->FindRecord(b)->m_lastKnownPosition = {0, 0, -9};
    k->EvaluateEnemies();
    EXPECT_EQ(k->GetTargetEntity(), b);  // asked again: b is seen
}

TEST_F(SensesTest, CrowdsOutnumberingAndThreatsRaiseTheirSituations) {
    CombatNPC* npc = MakeNPC(1);
    ASSERT_NE(npc, nullptr);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    std::vector<test::TestCharacter*> foes;
    // The foes stand 14 to about 14.3 away, all inside the range of 15, so only their number
    // matters. Three are not enough; the fourth sets the situation.
    for (uint32_t i = 0; i < 4; ++i) foes.push_back(MakeCharacter(10 + i, {float(i), 0, 14}, 1));
    for (uint32_t i = 0; i < 3; ++i) k->AddRecord()->Note(npc, foes[i]);
    k->UpdateSituations();
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_OUTNUMBERED));  // three within 15
    k->AddRecord()->Note(npc, foes[3]);
    k->UpdateSituations();
    EXPECT_TRUE(k->IsSituationSet(CombatKnowledge::SIT_OUTNUMBERED));
    foes[3]->SetPosition({30, 0, 30});
    // Moving the character is not enough for this test: the record is noted again so that it holds
    // the new place, about 42 away.
    k->FindRecord(foes[3])->Note(npc, foes[3]);
    k->UpdateSituations();  // the bits are reset first
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_OUTNUMBERED));

    // The same kind of threshold for friends: one at distance 1 does not crowd the NPC, a second
    // at about 1.4 does.
    ASSERT_NE(MakeNPC(2, nullptr, {1, 0, 0}), nullptr);
    k->UpdateSituations();
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_CROWDED));  // one friend within 3
    ASSERT_NE(MakeNPC(3, nullptr, {-1, 0, 1}), nullptr);
    k->UpdateSituations();
    EXPECT_TRUE(k->IsSituationSet(CombatKnowledge::SIT_CROWDED));

    // A hostile NPC with an active item that has this NPC as its target.
    CombatNPC* rival = MakeNPC(4, [](test::AttributePacketBuilder& b) { b.U32(CombatNPC::CMD_Team, 1); }, {0, 0, 5});
    ASSERT_NE(rival, nullptr);
    k->AddRecord()->Note(npc, rival);
    k->UpdateSituations();
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_UNDER_THREAT));
    rival->GetCombatKnowledge()->SetTargetEntity(npc);
    ASSERT_EQ(rival->GetCombatKnowledge()->GetTargetEntity(), npc);
    k->UpdateSituations();
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_UNDER_THREAT));  // no active item
    // The flag alone is enough for the situation; no gun is made for the rival.
    rival->SetStateFlag(Sentient::STATE_FLAG_ACTIVE_ITEM);
    k->UpdateSituations();
    EXPECT_TRUE(k->IsSituationSet(CombatKnowledge::SIT_UNDER_THREAT));
    // The rival still has the NPC as its target and the flag set, but without enemy evaluation the
    // bit is cleared and not worked out again.
    k->ClearEvaluationFlags(CombatKnowledge::EVALUATE_ENEMIES);
    k->UpdateSituations();
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_UNDER_THREAT));  // no evaluation: only the reset
}

TEST_F(SensesTest, AlertRisesByTheDisturbanceRuleAndTellsTheOwnerOnce) {
    struct Case {
        uint32_t start, kind, count, expected;
    };
    // count: disturbances before this one.
    const Case cases[] = {{0, 3, 0, 1}, {0, 3, 1, 2}, {1, 3, 1, 2}, {0, 10, 0, 2},
                          {4, 10, 0, 4}, {4, 3, 1, 4}, {3, 3, 0, 3}};
    uint32_t n = 1;
    for (const Case& c : cases) {
        CombatNPC* npc = MakeNPC(n++);
        ASSERT_NE(npc, nullptr);
        CombatKnowledge* k = npc->GetCombatKnowledge();
        for (uint32_t i = 0; i < c.count; ++i) k->AddDisturbance(3, {float(i), 0, 0}, 1.0f);
        // Set after the earlier disturbances, since those raise the state themselves: one of kind
        // 3 would already have moved it from 0 to 1.
        k->SetAlertState(c.start);
        k->AddDisturbance(c.kind, {0, 0, 9}, 2.0f);
        EXPECT_EQ(k->GetAlertState(), c.expected) << c.start << " " << c.kind << " " << c.count;
        ASSERT_NE(k->GetDisturbance(), nullptr);
        // The newest disturbance is the one kept, even when the alert state did not change.
        EXPECT_EQ(k->GetDisturbance()->GetKind(), c.kind);
    }
}

TEST_F(SensesTest, DamageFromAnUnseenEnemyPlacesItWithoutSensing) {
    // The node graph is needed for the last step, where an unseen foe is placed at a node.
    Graph();
    CombatNPC* npc = MakeNPC(1, nullptr, {1, 0, 2});
    test::TestCharacter* foe = MakeCharacter(2, {2.2f, 0, 0.1f}, 1);  // behind the NPC
    CombatNPC* mate = MakeNPC(3, nullptr, {-1, 0, 3});
    ASSERT_TRUE(npc && foe && mate);
    Wall({1, 1, 1.0f}, {3, 3, 0.05f});
    CombatKnowledge* k = npc->GetCombatKnowledge();
    // The foe is behind the NPC and the wall, so the refresh leaves no record and what follows
    // comes from damage alone.
    k->Update(1.0f);
    ASSERT_FALSE(k->HasEnemies());
    DamageData fromMate(mate, nullptr, 5.0f, 1, nullptr, nullptr, nullptr, nullptr, 0);
    // A team-mate's hit stores the damage time but raises no alert and makes no record.
    k->OnDamaged(1.5f, fromMate);
    EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_CALM});
    EXPECT_FALSE(k->HasEnemies());
    EXPECT_EQ(k->GetLastDamageTime(), 1.5f);

    DamageData hit(foe, nullptr, 5.0f, 1, nullptr, nullptr, nullptr, nullptr, 0);
    // A hostile instigator gets a record at the time of the hit, and the alert goes straight to
    // combat although it was not seen.
    k->OnDamaged(2.0f, hit);
    EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});
    KnowledgeRecord* r = k->FindRecord(foe);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_damageTime, 2.0f);
    EXPECT_EQ(k->GetLastDamageTime(), 2.0f);
    EXPECT_EQ(k->GetLastDamage().m_pInstigator.Get(), foe);
    EXPECT_TRUE(r->IsValid());  // made by the damage, at its time
    k->OnDamaged(3.0f, hit);    // known, not sensed now: placed at its node
    EXPECT_EQ(r->m_damageTime, 3.0f);
    // A second hit moves the damage time to 3.0 but is no sighting, so this time stays at 2.0. The
    // foe's place of 2.2, 0.1 becomes the node's 2, 0.
    EXPECT_EQ(r->m_time, 2.0f);
    EXPECT_EQ(r->m_position.x, 2.0f);
    EXPECT_EQ(r->m_position.z, 0.0f);
}

TEST_F(SensesTest, TheTargetsSoundAndTheShootingTests) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(npc && foe);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    SetSeconds(1.0f);
    k->SetTargetEntity(foe);
    ASSERT_EQ(k->GetTargetEntity(), foe);
    AISoundData sound;
    sound.m_pSource = foe;
    // The limit is measured from the NPC: 4.4 away is within 4.5. The later sound at 4.6 is nearer
    // to the foe and is still not accepted.
    sound.m_position = {0, 0, 4.4f};
    k->OnSuspiciousSoundAt(1.0f, &sound);
    EXPECT_EQ(k->GetTargetSoundTime(), 1.0f);
    // The age must be under 4 seconds: 4.9 - 1.0 = 3.9 passes, 5.0 - 1.0 = 4.0 does not.
    SetSeconds(4.9f);
    EXPECT_TRUE(k->HeardTargetRecently(4.0f, -1.0f));   // within 4.5
    // The second argument limits the distance. The sound at 4.4 is beyond 4.0, while -1 in the
    // call above leaves the usual 4.5 in force.
    EXPECT_FALSE(k->HeardTargetRecently(4.0f, 4.0f));
    SetSeconds(5.0f);
    EXPECT_FALSE(k->HeardTargetRecently(4.0f, -1.0f));  // 4.0 s old
    sound.m_position = {0, 0, 4.6f};
    k->OnSuspiciousSoundAt(6.0f, &sound);
    EXPECT_EQ(k->GetTargetSoundTime(), 1.0f);           // beyond 4.5: not the target's sound

    // The argument is the smallest cosine accepted, so 0.939 allows about 20 degrees to either
    // side. At 45 degrees the cosine is just over 0.7071; with the height of 3 left in, it would
    // be about 0.68 and the last check would fail.
    EXPECT_TRUE(k->IsFacingTarget(0.939f));
    foe->SetPosition({8, 3, 8});  // 45 degrees off, the height flattened away
    EXPECT_FALSE(k->IsFacingTarget(0.939f));
    EXPECT_TRUE(k->IsFacingTarget(0.7071f));
    EXPECT_FALSE(k->CanShootTarget());  // unarmed
    // The foe now stands about 11.3 away on the ground. No update has run since it moved, so the
    // distance comes from its present position.
    EXPECT_TRUE(k->IsTargetWithin6() == false && k->IsTargetBeyond10() == true);

    SetSeconds(7.0f);
    // The delay varies, so the test checks its bounds: 2 to 3 seconds after the clock's 7.0.
    k->DelayTargetNodeRetry();
    const float retry = k->GetTargetRecord()->m_nodeRetryTime;
    EXPECT_GE(retry, 9.0f);
    EXPECT_LE(retry, 10.0f);
    // Also varies: the next search falls 8 to 13 seconds after 7.0.
    k->ScheduleCoverSearch();
    EXPECT_GE(k->GetNextCoverSearchTime(), 15.0f);
    EXPECT_LE(k->GetNextCoverSearchTime(), 20.0f);
}

TEST_F(SensesTest, AnArmedNPCShootsOnlyAFacedAimedRecentTarget) {
    Model();
    const Guid rifle(0x60, 0, 0, 1);
    // The NPC's packet names its weapon by this id, so the gun's own packet is stored first.
    StoreGun(rifle);
    CombatNPC* npc = MakeNPC(1, [&](test::AttributePacketBuilder& b) {
        b.Command(CombatNPC::CMD_Weapon, G(rifle).data(), 16).U32(CombatNPC::CMD_Flags, CombatNPC::FLAG_INFINITE_AMMO);
    });
    ASSERT_NE(npc, nullptr);
    ASSERT_NE(npc->GetActiveGun(), nullptr);
    auto* gun = static_cast<Gun*>(npc->GetActiveGun());
    QvV3d muzzle, at, right, up;
    // The foe is placed along the gun's own line and not the NPC's, because shooting needs the
    // muzzle to point at the target as well as the body to face it.
    gun->GetMuzzleFrame(&muzzle, &at, &right, &up);
    // A foe straight down the muzzle's line.
    const QvV3d ahead = QvV3dSum(muzzle, QvV3dScaled(at, 8.0f));
    test::TestCharacter* foe = MakeCharacter(2, {ahead.x, 0, ahead.z}, 1);
    ASSERT_NE(foe, nullptr);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    SetSeconds(2.0f);
    k->SetTargetEntity(foe);
    ASSERT_NE(k->GetTargetRecord(), nullptr);
    // Records a sighting at the current time, without which the target would not be recent enough
    // to shoot.
    k->GetTargetRecord()->Update(npc, foe, 2.0f);
    while (gun->HasAmmoInClip()) gun->Fire();
    // Infinite ammunition does not keep the clip full: it can be fired empty, and then a reload is
    // needed before shooting.
    EXPECT_FALSE(k->CanShootTarget());  // an empty clip
    gun->Reload();
    ASSERT_TRUE(gun->HasAmmoInClip());
    EXPECT_TRUE(k->IsFacingTarget(0.939f));
    EXPECT_TRUE(k->CanShootTarget());
    // 2.5 to the side at about 8 ahead is roughly 17 degrees, a cosine near 0.95, so the facing
    // test still passes and only the aim can fail.
    foe->SetPosition(QvV3dSum(foe->GetPosition(), QvV3dScaled(right, 2.5f)));  // faced, but off the muzzle line
    EXPECT_TRUE(k->IsFacingTarget(0.939f));
    EXPECT_FALSE(k->CanShootTarget());
    // Puts the foe back on the muzzle line, leaving the age of the sighting as the one thing that
    // changes.
    foe->SetPosition({ahead.x, 0, ahead.z});
    SetSeconds(4.0f);  // the sighting is 2.0 s old
    EXPECT_FALSE(k->CanShootTarget());
}

TEST_F(SensesTest, ReservationsHoldOneNodeEachAndRefuseTakenNodes) {
    // Registered before the first packet, as the node is created by its class name.
    CoverHintNode::RegisterClass();
    CombatNPC* npc = MakeNPC(1);
    CombatNPC* other = MakeNPC(2, nullptr, {3, 0, 0});
    ASSERT_TRUE(npc && other);
    auto node = [&](uint32_t n) {
        test::AttributePacketBuilder b;
        b.Create("CoverHintNode").Instance(Guid(0xCC, 0, 0, n)).CreationFlags(1);
        b.Section("CoverHintNode");
        Create(b);
        return Find<CoverHintNode>(Guid(0xCC, 0, 0, n));
    };
    CoverHintNode* a = node(1);
    CoverHintNode* b = node(2);
    ASSERT_TRUE(a && b);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->SetCoverNode(a);
    EXPECT_TRUE(a->InUseBy(npc));
    EXPECT_TRUE(k->IsSituationSet(CombatKnowledge::SIT_COVER_AVAILABLE));
    // Taking a new cover node gives up the old one, so the NPC does not hold both.
    k->SetCoverNode(b);
    EXPECT_FALSE(a->InUse());
    EXPECT_TRUE(b->InUseBy(npc));
    k->SetNextCoverNode(a);
    EXPECT_EQ(k->GetNextCoverNode(), a);
    // Clearing the next node releases it and also clears the cover situation, although b is still
    // held as the current node.
    k->SetNextCoverNode(nullptr);
    EXPECT_FALSE(a->InUse());
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_COVER_AVAILABLE));

    test::RecordingAssertHandler asserts;
    // The range is no obstacle here; the refusal comes from b being reserved by another NPC. Both
    // setters report it and leave their own slot empty, and the reservation stays with its holder.
    other->GetCombatKnowledge()->SetCoverNode(b);  // b is npc's, 3 m away
    other->GetCombatKnowledge()->SetNextCoverNode(b);
    EXPECT_EQ(Messages(asserts),
              test::Reported({"!m_pCoverNode->InUse() || m_pCoverNode->InUseBy(m_pOwner)", "pNode->CanUse(m_pOwner)"}));
    EXPECT_EQ(other->GetCombatKnowledge()->GetCoverNode(), nullptr);
    EXPECT_EQ(other->GetCombatKnowledge()->GetNextCoverNode(), nullptr);
    EXPECT_TRUE(b->InUseBy(npc));

    CClassFactory::Register("AbseilHintNode", CreateFromPacket<AbseilHintNode>, sizeof(AbseilHintNode));
    auto abseil = [&](uint32_t n) {
        test::AttributePacketBuilder p;
        p.Create("AbseilHintNode").Instance(Guid(0xAB, 0, 0, n)).CreationFlags(1);
        Create(p);
        return Find<AbseilHintNode>(Guid(0xAB, 0, 0, n));
    };
    AbseilHintNode* first = abseil(1);
    AbseilHintNode* second = abseil(2);
    ASSERT_TRUE(first && second);
    k->SetAbseilNode(first);
    EXPECT_TRUE(first->InUse());
    // The check on an abseil node asks only whether it is in use, not by whom. Without the release
    // first, a knowledge would be refused the node it already holds.
    k->SetAbseilNode(first);  // the same node again: given up, then taken
    EXPECT_TRUE(first->InUse());
    other->GetCombatKnowledge()->SetAbseilNode(first);
    ASSERT_EQ(asserts.reports.size(), test::Reported(3));
    // Where checks are not reported the list is empty, and reading its last entry would be
    // undefined.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports.back().message, "!m_pAbseilNode->InUse()");
    }
    EXPECT_EQ(other->GetCombatKnowledge()->GetAbseilNode(), nullptr);
    // Moving to another node frees the first one, as with cover nodes.
    k->SetAbseilNode(second);
    EXPECT_FALSE(first->InUse());
    EXPECT_TRUE(second->InUse());
    k->SetAbseilNode(nullptr);
    EXPECT_FALSE(second->InUse());
}

TEST_F(SensesTest, TheSharedPoolsRunOutWithAReportAndComeBackWhenAKnowledgeGoes) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(npc && foe);
    {
        test::RecordingAssertHandler asserts;
        // Records come from one pool shared by all knowledges, so this one can use up what the
        // NPC's would need. It is destroyed at the end of the block, which gives the records back.
        auto k = std::make_unique<CombatKnowledge>();
        uint32_t count = 0;
        while (k->AddRecord() != nullptr) ++count;
        // At most the pool size, because other knowledges may hold some records already.
        EXPECT_LE(count, CombatKnowledge::kRecordPoolSize);
        // The one failed call reports twice, first in the pool and then in AddRecord, which still
        // returns null.
        EXPECT_EQ(Messages(asserts), test::Reported({"ERROR: out of memory in Pool::Allocate\n", "pNewEnemy"}));
        CombatKnowledge* n = npc->GetCombatKnowledge();
        EXPECT_EQ(n->AddEnemy(foe, 1.0f), nullptr);  // every caller skips the record
        // The report cannot be stored without a record, but the alert still rises to combat.
        n->OnEnemyReported(-1.0f, foe);
        EXPECT_FALSE(n->HasEnemies());
        EXPECT_EQ(n->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});
    }
    EXPECT_NE(npc->GetCombatKnowledge()->AddEnemy(foe, 1.0f), nullptr);  // the records went back
}

TEST_F(SensesTest, MisuseAssertsAndChangesNothing) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(npc && foe);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    ASSERT_NE(k->AddEnemy(foe, 1.0f), nullptr);
    // Its record comes from the same pool but belongs to another list, which the last check uses.
    CombatKnowledge stray;
    KnowledgeRecord* foreign = stray.AddRecord();
    ASSERT_NE(foreign, nullptr);
    test::RecordingAssertHandler asserts;
    // An entity has at most one record: the second add is refused and does not refresh the first,
    // whose time stays at 1.0.
    EXPECT_EQ(k->AddEnemy(foe, 2.0f), nullptr);
    EXPECT_EQ(k->RefreshEntity(nullptr, 2.0f), nullptr);
    k->DelayTargetNodeRetry();
    // 128 is outside the range of situations. Setting and asking each check it, hence the same
    // message twice below.
    k->SetSituation(128);
    EXPECT_FALSE(k->IsSituationSet(128));
    k->OnSuspiciousSound(nullptr);
    k->OnHeardEnemyFire(1.0f, nullptr, nullptr);
    k->OnHeardFriendFire(1.0f, nullptr, nullptr);
    // One message for each of the eight calls, in the order they were made.
    EXPECT_EQ(Messages(asserts),
              test::Reported({"!InEnemyList(pEntity)", "pEntity", "m_pTargetEnemy", "sit < NUM_SIT_ENTRIES",
                              "sit < NUM_SIT_ENTRIES", "pData", "pEnemyEntity", "pFriend"}));
    EXPECT_EQ(k->GetEnemies().size(), 1u);
    EXPECT_EQ(k->FindRecord(foe)->m_time, 1.0f);
    EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_CALM});
    // Membership goes by this knowledge's own list, so a live record from the shared pool is not
    // enough.
    EXPECT_FALSE(k->InEnemyList(foreign));
}

}  // namespace
