// The guard's table: how the alert state, pain, defence and death move it
// between its behaviours, its cover test and the cover evaluation it keeps.
#include "modules/npc/statemachines/npcguardsm.h"

#include <gtest/gtest.h>

#include <string>

#include "modules/npc/combatknowledge.h"
#include "modules/npc/statemachines/npcdeathsm.h"
#include "modules/npc/statemachines/npcpatrolsm.h"
#include "tests/modules/npc/combatnpcfixture.h"

namespace {

using TOVU::StateMachineSys::InterruptableSM;
using TOVU::StateMachineSys::NPCGuardSM;
using TOVU::StateMachineSys::StateMachine;

const Guid kGun(0x62, 0, 0, 1);

class NPCGuardTest : public test::CombatNPCTest {
protected:
    void SetUp() override {
        test::CombatNPCTest::SetUp();
        if (HasFatalFailure()) return;
        // The behaviours the guard starts run as one-state stand-ins, which
        // end only when a test removes them.
        ASSERT_TRUE(TOVU::StateMachineSys::NPCPatrolSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(TOVU::StateMachineSys::DeathSM::BuildStateTable(&smHeap));
        OneStateTable("HandToHandDefendST", InterruptableSM::kClassID, &StateMachine::Create<InterruptableSM>, 0);
        for (const char* table : {"ShotPainST", "InvestigateST", "SearchST", "PrepCombatST", "GunCombatST", "UnarmedCombatST"})
            OneStateTable(table, InterruptableSM::kClassID, &StateMachine::Create<InterruptableSM>, 0);
        StoreGun(kGun);
        npc = MakeNPC(1, [](test::AttributePacketBuilder& b) { b.Command(CombatNPC::CMD_Weapon, G(kGun).data(), 16); });
        ASSERT_NE(npc, nullptr);
        k = npc->GetCombatKnowledge();
        Tick(npc);
        guard = static_cast<NPCGuardSM*>(npc->GetRootStateMachine());
        ASSERT_NE(guard, nullptr);
        ASSERT_EQ(guard->GetClassID(), NPCGuardSM::kClassID);
        EXPECT_EQ(State(), "init");
        Tick(npc);
    }
    std::string State() const { return guard->GetStateName(); }
    // The running behaviour ends, as its own table would end it.
    void EndChild() {
        ASSERT_NE(guard->GetFirstChild(), nullptr) << State();
        guard->GetFirstChild()->RemoveFromTree();
    }
    void Combat() {
        k->SetSituation(CombatKnowledge::SIT_HAS_TARGET);
        k->SetAlertState(CombatKnowledge::ALERT_COMBAT);
    }

    CombatNPC* npc = nullptr;
    CombatKnowledge* k = nullptr;
    NPCGuardSM* guard = nullptr;
};

TEST_F(NPCGuardTest, TheAlertStateLeadsFromPatrolThroughInvestigationAndSearchToCombatAndBack) {
    EXPECT_EQ(State(), "patrol");
    EXPECT_EQ(guard->GetInterruptMask() & 0x81u, 0x81u);
    ASSERT_NE(guard->GetFirstChild(), nullptr);
    EXPECT_EQ(std::string(guard->GetFirstChild()->GetMachineName()), "NPCPatrolSM");

    k->SetAlertState(CombatKnowledge::ALERT_SUSPICIOUS);
    Tick(npc);
    EXPECT_EQ(State(), "investigate");
    Tick(npc);  // investigation goes on while its child runs, whatever the alert
    k->SetAlertState(CombatKnowledge::ALERT_CALM);
    Tick(npc);
    EXPECT_EQ(State(), "investigate");
    EndChild();
    Tick(npc);
    EXPECT_EQ(State(), "patrol");

    k->SetEvaluationFlags(NPCGuardSM::kCoverEvaluationFlags);
    k->SetAlertState(CombatKnowledge::ALERT_ALARMED);
    Tick(npc);
    EXPECT_EQ(State(), "search");
    EXPECT_EQ(k->GetEvaluationFlags() & NPCGuardSM::kCoverEvaluationFlags, 0u);

    Combat();  // the search ends first
    Tick(npc);
    EXPECT_EQ(State(), "search");
    EndChild();
    Tick(npc);
    EXPECT_EQ(State(), "prepCombat");
    EXPECT_EQ(k->GetEvaluationFlags() & NPCGuardSM::kCoverEvaluationFlags, NPCGuardSM::kCoverEvaluationFlags);

    // Armed without cover: gun combat once the preparation ends, held
    // while a hand-to-hand fight goes on though no enemy is known.
    npc->SetStateFlag(Sentient::STATE_FLAG_HTH_ATTACK);
    EndChild();
    Tick(npc);
    EXPECT_EQ(State(), "gunCombat");

    // No enemies known: the guard searches where they were, idling.
    ASSERT_FALSE(k->HasEnemies());
    npc->ResetStateFlag(Sentient::STATE_FLAG_HTH_ATTACK);
    Tick(npc);
    EXPECT_EQ(State(), "enemiesDefeated");
    EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_SEARCHING});
    EXPECT_EQ(guard->GetFirstChild(), nullptr);

    // A flinch, and then back on patrol as the alert is neither combat nor alarm.
    guard->Interrupt(CombatNPC::INTERRUPT_PAIN);
    Tick(npc);
    EXPECT_EQ(State(), "pain");
    EndChild();
    Tick(npc);
    EXPECT_EQ(State(), "patrol");
}

TEST_F(NPCGuardTest, AnUnarmedGuardFightsUnarmedAndAnUnusableCoverNodeClearsTheCoverSituations) {
    Combat();
    k->SetSituation(CombatKnowledge::SIT_COVER_AVAILABLE);
    k->SetSituation(CombatKnowledge::SIT_COVER_NEAR);
    ASSERT_EQ(k->GetCandidateCoverNode(), nullptr);
    EXPECT_FALSE(guard->CanTakeCover());
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_COVER_AVAILABLE));
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_COVER_NEAR));
    EXPECT_TRUE(guard->CanGunFight());

    CombatNPC* bare = MakeNPC(2, nullptr, {5, 0, 0});
    ASSERT_NE(bare, nullptr);
    Tick(bare);
    Tick(bare);
    auto* bareGuard = static_cast<NPCGuardSM*>(bare->GetRootStateMachine());
    ASSERT_NE(bareGuard, nullptr);
    bare->GetCombatKnowledge()->SetSituation(CombatKnowledge::SIT_HAS_TARGET);
    bare->GetCombatKnowledge()->SetAlertState(CombatKnowledge::ALERT_COMBAT);
    EXPECT_TRUE(bareGuard->MustFightUnarmed());
    EXPECT_FALSE(bareGuard->CanGunFight() || bareGuard->CanTakeCover());
    Tick(bare);
    ASSERT_EQ(std::string(bareGuard->GetStateName()), "prepCombat");
    // The unarmed fight ends without a target even in hand-to-hand, which
    // holds a gun fight: only the unarmed state reaches "enemiesDefeated".
    bare->SetStateFlag(Sentient::STATE_FLAG_HTH_ATTACK);
    bareGuard->GetFirstChild()->RemoveFromTree();
    Tick(bare);
    EXPECT_EQ(std::string(bareGuard->GetStateName()), "enemiesDefeated");
    // Out of combat none of the fights applies.
    k->SetAlertState(CombatKnowledge::ALERT_ALARMED);
    EXPECT_FALSE(guard->IsInCombat() || guard->CanGunFight() || guard->MustFightUnarmed() || guard->CanTakeCover());
}

TEST_F(NPCGuardTest, DefenceAndDeathInterruptEveryBehaviourButDeathIgnoresItsParent) {
    guard->Interrupt(CombatNPC::INTERRUPT_HTH_DEFEND);
    Tick(npc);
    EXPECT_EQ(State(), "hthdefend");
    EndChild();
    Tick(npc);
    EXPECT_EQ(State(), "patrol");

    Combat();
    Tick(npc);
    EXPECT_EQ(State(), "prepCombat");
    Damage(npc, 500.0f);
    ASSERT_TRUE(npc->IsDead());
    Tick(npc);
    EXPECT_EQ(State(), "death");
    StateMachine* child = guard->GetFirstChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetClassID(), TOVU::StateMachineSys::DeathSM::kClassID);
    guard->Interrupt(CombatNPC::INTERRUPT_HTH_DEFEND | CombatNPC::INTERRUPT_PAIN);
    Tick(npc);
    EXPECT_EQ(State(), "death");
}

TEST_F(NPCGuardTest, TheGuardGoingTurnsTheCoverEvaluationOff) {
    Combat();
    Tick(npc);
    ASSERT_EQ(State(), "prepCombat");
    npc->GetStateMachineTree().RemoveRoot();
    EXPECT_EQ(k->GetEvaluationFlags() & NPCGuardSM::kCoverEvaluationFlags, 0u);
}

}  // namespace
