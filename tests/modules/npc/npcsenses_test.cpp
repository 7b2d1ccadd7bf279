// NPC senses and memory end to end, on a small level: a player and two
// combat NPCs of one team, one of them behind a wall. A gunshot alarms both,
// the scheduler's ticks let the one that sees the player target it, and its
// report puts the other in combat.
#include <gtest/gtest.h>

#include <memory>

#include "modules/npc/combatnpc.h"
#include "modules/npc/npcscheduler.h"
#include "tests/modules/npc/sensesfixture.h"

namespace {

using test::SensesTest;

TEST_F(SensesTest, AGunshotAlarmsATeamAndAReportPutsTheUnseeingMateInCombat) {
    auto npcScheduler = std::make_unique<NPCScheduler>(2);
    test::TestCharacter* player = MakeCharacter(1, {0, 0, 10}, 9);
    CombatNPC* watcher = MakeNPC(1);
    CombatNPC* blind = MakeNPC(2, nullptr, {6, 0, 0});
    ASSERT_TRUE(player && watcher && blind);
    player->player = true;
    Wall({7, 1, 4}, {4, 3, 0.2f});  // between the second NPC and the player
    CombatKnowledge* a = watcher->GetCombatKnowledge();
    CombatKnowledge* b = blind->GetCombatKnowledge();

    SetSeconds(5.0f);
    Sound(CombatPerception::SOUND_GUNFIRE, player, player->GetPosition());
    for (CombatKnowledge* k : {a, b}) {
        EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_ALARMED});
        ASSERT_NE(k->GetDisturbance(), nullptr);
        EXPECT_EQ(k->GetDisturbance()->GetKind(), 10u);
        ASSERT_NE(k->FindRecord(player), nullptr);
        EXPECT_FALSE(k->FindRecord(player)->IsValid());  // heard, not seen
    }
    EXPECT_EQ(a->GetDisturbance(), b->GetDisturbance());  // one event, shared
    EXPECT_EQ(a->GetDisturbance()->GetRefCount(), 2u);

    // Two scheduler ticks think for both slots.
    for (int tick = 0; tick < 2; ++tick) {
        SetSeconds(5.1f + 0.1f * float(tick));
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), npcScheduler.get());
    }
    ASSERT_NE(a->GetTargetRecord(), nullptr);
    EXPECT_EQ(a->GetTargetEntity(), player);
    EXPECT_TRUE(a->IsTargetSensedNow());
    EXPECT_FALSE(b->FindRecord(player)->IsValid());  // the wall hides the player from it
    EXPECT_NE(b->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});

    a->ReportEnemy(player);
    EXPECT_EQ(b->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});
    const KnowledgeRecord* r = b->FindRecord(player);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->IsValid());  // placed where the player is, not sensed
    EXPECT_EQ(r->m_lastKnownPosition.z, 10.0f);
    EXPECT_EQ(b->GetEnemies().size(), 1u);
    EXPECT_EQ(blind->GetCombatPerception()->GetLastSound().m_info[0], CombatKnowledge::kReportSoundType);
    EXPECT_EQ(a->GetTargetEntity(), player);
}

}  // namespace
