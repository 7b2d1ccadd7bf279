// The defend-waypoints order: holding the nearest waypoint of the set, the
// burst spacing that a blocked burst does not reset, and a fresh combat
// machine after pain.
#include <gtest/gtest.h>

#include "framework/modules/waypoint/waypoint.h"
#include "modules/npc/aiscriptedsequence.h"
#include "modules/npc/statemachines/aiscriptedsequencesm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "tests/modules/npc/gunfightfixture.h"
#include "tests/support/configuration.h"

namespace {

using namespace TOVU::StateMachineSys;

// Gives each test an armed NPC at the origin with an empty state machine tree, and a waypoint
// system with a single point that the test places itself.
class DefendTest : public test::GunFightTest {
protected:
    void SetUp() override {
        test::GunFightTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DefendWayPointsSM::BuildStateTable(&smHeap));
        // The class runs both as the order's top machine and as the combat machine nested in it,
        // and each role has its own state table.
        ASSERT_TRUE(DefendWayPointsSM::BuildCombatStateTable(&smHeap));
        ASSERT_TRUE(NPCShotPainSM::BuildStateTable(&smHeap));
        Wall({0, -0.5f, 0}, {20, 0.5f, 20});  // the ground
        npc = MakeNPC(1, nullptr, {0, 0, 0});
        ASSERT_NE(npc, nullptr);
        Tick(npc);
        // Whatever root the NPC has after its first tick is taken off, so that the machine a test
        // installs is the only one in the tree.
        npc->GetStateMachineTree().RemoveRoot();
        Gun* gun = MakeGun(1, 30);
        ASSERT_NE(gun, nullptr);
        Arm(npc, gun);
        waypoints = std::make_unique<WaypointSystem>(4);
        WayPoint* w = waypoints->CreatePoint(1);
        ASSERT_NE(w, nullptr);
        // Must equal the id that Defend() gives the machine, or the machine would find no waypoint
        // in its set.
        w->id = kSet;
        point = w;
    }
    // SetUp can stop early, so the NPC may be null. The machine is removed before the waypoints it
    // refers to, and point dangles from the reset on.
    void TearDown() override {
        if (npc != nullptr) npc->GetStateMachineTree().RemoveRoot();
        waypoints.reset();
        test::GunFightTest::TearDown();
    }
    // The callback hands the set's id to the top machine; the tests then check that the nested
    // machine carries the same id.
    DefendWayPointsSM* Defend() {
        return RootWith<DefendWayPointsSM>(npc, DefendWayPointsSM::kTableName,
                                           [](DefendWayPointsSM* m) { m->SetWayPointId(kSet); });
    }
    // Finds the nested machine by the class id it shares with the top one. The result is null when
    // there is none, and it has to be fetched again once the top machine changes state.
    DefendWayPointsSM* Combat(DefendWayPointsSM* top) {
        return static_cast<DefendWayPointsSM*>(top->FindChildByClassID(DefendWayPointsSM::kClassID));
    }

    static constexpr uint32_t kSet = 0x5E7;
    CombatNPC* npc = nullptr;
    std::unique_ptr<WaypointSystem> waypoints;
    WayPoint* point = nullptr;
};

TEST_F(DefendTest, TheNPCHoldsAWaypointWithinThirtyCentimetresAndMovesForOneFartherOrAProbedView) {
    // The NPC stands at the origin, so the point's z is the distance: 0.29 is within the 0.3 m
    // limit and holds, 0.31 below is past it and moves. Shifting the point saves walking the NPC.
    point->position = {0, 0, 0.29f};
    DefendWayPointsSM* top = Defend();
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->MustMove());
    TickFor(npc, 0.04f);
    DefendWayPointsSM* combat = Combat(top);
    ASSERT_NE(combat, nullptr);
    EXPECT_EQ(combat->GetWayPointId(), kSet);
    EXPECT_NE(StateOf(combat), "pathToWayPoint");
    point->position = {0, 0, 0.31f};
    EXPECT_TRUE(top->MustMove());
    // A waypoint the knowledge's probe found with a view of the target
    // moves the NPC even at its waypoint, unless it senses the target.
    point->position = {0, 0, 0};
    // The situation is set by hand in place of a real probe, with the distance at zero so that
    // only the situation can call for a move.
    npc->GetCombatKnowledge()->SetSituation(CombatKnowledge::SIT_WAYPOINT_VIEW);
    EXPECT_TRUE(top->MustMove());
    npc->GetCombatKnowledge()->SetSituation(CombatKnowledge::SIT_TARGET_SENSED);
    EXPECT_FALSE(top->MustMove());
}

TEST_F(DefendTest, ABlockedBurstLeavesTheLastBurstTimeAndPainStartsAFreshCombatMachine) {
    point->position = {0, 0, 0};
    DefendWayPointsSM* top = Defend();
    ASSERT_NE(top, nullptr);
    TickFor(npc, 0.04f);
    DefendWayPointsSM* combat = Combat(top);
    ASSERT_NE(combat, nullptr);
    // More than a second since the (unset) last burst: from the crouched
    // idle a burst starts.
    EXPECT_TRUE(npc->IsStateFlagSet(7));
    ASSERT_EQ(StateOf(combat), "stationaryAttack");
    // The interrupt comes while the burst's machine is still in the tree; removing that machine
    // then ends the burst, so the attack state has heard of the block before it sees the end.
    combat->Interrupt(BurstFireSM::kInterruptShotBlocked);
    combat->GetFirstChild()->RemoveFromTree();
    TickFor(npc, 0.04f);
    // Still the unset value. Had the blocked burst counted, the time would have moved on and the
    // next burst would have to wait.
    EXPECT_EQ(combat->GetLastBurstTime(), 0u);

    // Sent to the top machine, which leaves "defend" for "pain"; the nested combat machine is not
    // asked.
    top->Interrupt(CombatNPC::INTERRUPT_PAIN);
    TickFor(npc, 0.04f);
    EXPECT_EQ(StateOf(top), "pain");
    while (StateOf(top) == "pain" && Now() < 30.0f) TickFor(npc, 0.033f);
    // The loop above gives up at 30 s, so a pain state that never ends fails here instead of
    // hanging the test.
    EXPECT_EQ(StateOf(top), "defend");
    // Looked up anew, since the earlier pointer may no longer be valid after the pain. The new
    // machine must have been given the set again.
    DefendWayPointsSM* fresh = Combat(top);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetWayPointId(), kSet);
}

TEST_F(DefendTest, ASequenceWithoutAReferenceGuidOrWaypointNameKeepsItsDefaults) {
    auto make = [&](uint32_t n, bool withGuid, const char* wayPoint) {
        test::AttributePacketBuilder b;
        b.Create("AIScriptedSequence").Instance(Guid(0x5E, 0, 0, n)).CreationFlags(1);
        b.Section("AIScriptedSequence").U32(AIScriptedSequence::CMD_Mode, 1).Text(AIScriptedSequence::CMD_WayPoint, wayPoint);
        if (withGuid) {
            const std::vector<uint8_t> g = test::GuidBytes(Guid(0x77, 0, 0, n));
            b.Command(AIScriptedSequence::CMD_RefObj, g.data(), uint32_t(g.size()));
        } else {
            // The command is still sent, but with no data, so the sequence has to cope with a null
            // pointer and not with a command left out.
            b.Command(AIScriptedSequence::CMD_RefObj, nullptr, 0);
        }
        Create(b);
        return Find<AIScriptedSequence>(Guid(0x5E, 0, 0, n));
    };
    AIScriptedSequence* full = make(1, true, "wp");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetRefObj(), Guid(0x77, 0, 0, 1));
    EXPECT_EQ(full->GetWayPointId(), WaypointSystem::NameToID("wp"));
    // Installed only after the complete sequence was made, so the messages checked at the end come
    // from the second one alone.
    test::RecordingAssertHandler asserts;
    AIScriptedSequence* bare = make(2, false, "");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetRefObj(), Guid());
    EXPECT_EQ(bare->GetWayPointId(), 0u);
    // The mode arrives in the same section as the bad command and must still be read: one unusable
    // value does not stop the others.
    EXPECT_EQ(bare->GetMode(), 1u);
    EXPECT_EQ(Messages(asserts), test::Reported({"pGUID"}));
}

}  // namespace
