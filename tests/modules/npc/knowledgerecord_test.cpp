// Knowledge records: sensing, placing and tracking, and the questions asked
// of a record, with the misuse that changes nothing.
#include "modules/npc/knowledgerecord.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "modules/npc/combatnpc.h"
#include "tests/modules/npc/sensesfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::SensesTest;

TEST_F(SensesTest, ARecordIsPlacedBySoundSensedBySightAndTrackedForTwoSeconds) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 5}, 1);
    ASSERT_TRUE(npc && foe);
    KnowledgeRecord r;
    r.Note(npc, foe);  // no graph: the character's own position
    EXPECT_FALSE(r.IsValid());
    EXPECT_FALSE(r.SensedAt(-1.0f));  // not by a knowledge that has never run
    EXPECT_EQ(r.m_time, -1.0f);
    EXPECT_EQ(r.m_lastKnownPosition.z, 5.0f);
    foe->SetPosition({0, 0, 7});
    EXPECT_FALSE(r.Track(npc, 1.0f));  // never sensed: nothing follows
    EXPECT_EQ(r.m_lastKnownPosition.z, 5.0f);

    r.Update(npc, foe, 10.0f);
    EXPECT_TRUE(r.IsValid());
    EXPECT_EQ(r.m_firstTime, 10.0f);
    EXPECT_EQ(r.m_sensedPosition.z, 7.0f);
    EXPECT_EQ(r.m_direction.x, 0.0f);  // standing still: the zero vector stays
    EXPECT_EQ(r.m_direction.z, 0.0f);
    r.Update(npc, foe, 10.5f);
    EXPECT_EQ(r.m_firstTime, 10.0f);
    EXPECT_EQ(r.m_time, 10.5f);
    r.Note(npc, foe);  // a note moves the positions only
    EXPECT_EQ(r.m_time, 10.5f);
    EXPECT_TRUE(r.IsValid());

    foe->SetPosition({0, 0, 9});
    EXPECT_TRUE(r.Track(npc, 12.4f));  // 1.9 s after the last sensing
    EXPECT_EQ(r.m_lastKnownPosition.z, 9.0f);
    foe->SetPosition({0, 0, 11});
    EXPECT_FALSE(r.Track(npc, 12.5f));  // 2.0 s: lost where it was
    EXPECT_EQ(r.m_lastKnownPosition.z, 9.0f);
    EXPECT_EQ(r.m_sensedPosition.z, 7.0f);

    KnowledgeRecord atZero;
    atZero.Update(npc, foe, 0.0f);
    EXPECT_TRUE(atZero.IsValid());
    foe->SetPosition({0, 0, 12});
    EXPECT_FALSE(atZero.Track(npc, 0.5f));  // sensed at 0.0 is never tracked
    EXPECT_EQ(atZero.m_lastKnownPosition.z, 11.0f);
}

TEST_F(SensesTest, RecordQuestionsAtTheirLimits) {
    Graph();
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* foe = MakeCharacter(2, {2, 0, 2}, 1);
    ASSERT_TRUE(npc && foe);
    KnowledgeRecord r;
    foe->SetPosition({2.2f, 0, 2.1f});
    r.Note(npc, foe);  // placed at its node, not its spot
    ASSERT_TRUE(r.m_enemyNode.IsValid());
    EXPECT_EQ(r.m_position.x, 2.0f);
    EXPECT_EQ(r.m_position.z, 2.0f);
    EXPECT_TRUE(r.IsNearRecordedPosition(0.3f, true));  // not valid: the placed position counts
    EXPECT_FALSE(r.IsNearRecordedPosition(0.2f, true));

    SetSeconds(5.0f);
    EXPECT_TRUE(r.IsNodeUsable());  // no retry time
    r.m_nodeRetryTime = 5.0f;
    EXPECT_FALSE(r.IsNodeUsable());  // exactly at the retry time
    SetSeconds(5.001f);
    EXPECT_TRUE(r.IsNodeUsable());
    r.m_enemyNode.Reset();
    EXPECT_FALSE(r.IsNodeUsable());

    r.Update(npc, foe, 3.0f);
    EXPECT_TRUE(r.SensedAt(3.0f));
    EXPECT_FALSE(r.SensedAt(3.001f));
    foe->SetStateFlag(Sentient::STATE_FLAG_CROUCHED);
    EXPECT_FALSE(r.IsHidingCrouched(npc, 3.0f));
    EXPECT_TRUE(r.IsHidingCrouched(npc, 4.0f));
}

TEST_F(SensesTest, TeamSensingAndCoveredThreatsReadTheLatestUpdates) {
    CombatNPC* a = MakeNPC(1);
    CombatNPC* b = MakeNPC(2, nullptr, {3, 0, 0});
    CombatNPC* other = MakeNPC(3, [](test::AttributePacketBuilder& p) { p.U32(CombatNPC::CMD_Team, 1); }, {6, 0, 0});
    test::TestCharacter* foe = MakeCharacter(4, {0, 0, 8}, 1);
    ASSERT_TRUE(a && b && other && foe);
    SetSeconds(2.0f);
    for (CombatNPC* n : {a, b, other}) n->GetCombatKnowledge()->Update(2.0f);
    KnowledgeRecord* r = a->GetCombatKnowledge()->FindRecord(foe);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->CountTeamSensing(a), 2u);  // a and b; the other team does not count
    b->GetCombatKnowledge()->RevealAllEnemies(1.0f);  // b's record now from another time
    EXPECT_EQ(r->CountTeamSensing(a), 1u);

    EXPECT_FALSE(r->IsCoveredThreat(a));  // not in cover
    foe->SetStateFlag(CombatKnowledge::STATE_FLAG_IN_WALL_COVER);
    EXPECT_FALSE(r->IsCoveredThreat(a));  // sensed and not aiming
    foe->SetStateFlag(CombatKnowledge::STATE_FLAG_FIRING);
    EXPECT_TRUE(r->IsCoveredThreat(a));  // aiming in direct sight
    SetSeconds(3.0f);
    a->GetCombatKnowledge()->Update(3.0f);
    Wall({0, 1, 4}, {3, 3, 0.2f});
    a->GetCombatKnowledge()->Update(3.5f);
    EXPECT_TRUE(r->IsCoveredThreat(a));  // hiding out of sight

    // A destroyed character reads as null: every question answers false.
    made.erase(std::find(made.begin(), made.end(), foe));
    sim->DeleteAttributeHandlers(Guid(0xE, 0, 0, 4));
    EXPECT_EQ(r->GetEnemy(), nullptr);
    const QvV3d kept = r->m_lastKnownPosition;
    EXPECT_FALSE(r->Track(a, 3.6f));
    EXPECT_FALSE(r->IsNearRecordedPosition(100.0f, false));
    EXPECT_FALSE(r->IsHidingCrouched(a, 9.0f));
    EXPECT_FALSE(r->IsCoveredThreat(a));
    EXPECT_EQ(r->CountTeamSensing(a), 0u);
    EXPECT_EQ(r->m_lastKnownPosition.z, kept.z);
}

TEST_F(SensesTest, MisusedRecordsAssertAndStayAsTheyWere) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 5}, 1);
    test::TestCharacter* stranger = MakeCharacter(3, {0, 0, 9}, 1);
    ASSERT_TRUE(npc && foe && stranger);
    KnowledgeRecord r;
    r.Update(npc, foe, 1.0f);
    test::RecordingAssertHandler asserts;
    r.Update(nullptr, foe, 2.0f);
    r.Update(npc, stranger, 2.0f);
    r.Note(npc, nullptr);
    r.Set(npc, stranger, 2.0f, {1, 1, 1}, {0, 0, 0}, GraphNodeHandle());
    EXPECT_FALSE(r.Track(nullptr, 1.5f));
    EXPECT_EQ(Messages(asserts),
              test::Reported({"pOwner && pEnemy", "!m_pEnemy.GetPtr () || (m_pEnemy.GetPtr () == pEnemy)",
                              "pOwner && pEntity", "!m_pEnemy.GetPtr () || (m_pEnemy.GetPtr () == pEnemy)", "pOwner"}));
    EXPECT_EQ(r.GetEnemy(), foe);
    EXPECT_EQ(r.m_time, 1.0f);
    EXPECT_EQ(r.m_position.z, 5.0f);
}

}  // namespace
