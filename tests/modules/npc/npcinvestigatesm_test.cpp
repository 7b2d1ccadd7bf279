// The investigation: which disturbance kinds turn, look or walk first, the
// marking that keeps a second NPC from walking to the same place, and the
// ends with and without an enemy.
#include "modules/npc/statemachines/npcinvestigatesm.h"

#include <gtest/gtest.h>

#include <string>

#include "modules/npc/disturbance.h"
#include "tests/modules/npc/investigationfixture.h"
#include "tests/support/configuration.h"

namespace {

using TOVU::StateMachineSys::FollowPathStateMachine;
using TOVU::StateMachineSys::InvestigateSM;

class InvestigateTest : public test::InvestigationTest {
protected:
    InvestigateSM* Investigate(CombatNPC* who) {
        InvestigateSM* m = RunAsRoot<InvestigateSM>(who, InvestigateSM::kTableName);
        // The first tick is made here so that callers can read the state the machine has settled
        // in. A null machine is passed back for the caller to assert on.
        if (m != nullptr) Tick(who);
        return m;
    }
    // Ticks until the machine leaves the state (at most two seconds).
    static void TickWhileIn(CombatNPC* who, InvestigateSM* m, const std::string& state) {
        // Running comes first because a tick may end the machine, and the state of one that is
        // gone must not be read. The loop also stops when time runs out, so callers check
        // afterwards which end it was.
        for (int i = 0; i < 60 && Running(who, m) && StateOf(m) == state; ++i) Tick(who);
    }
};

TEST_F(InvestigateTest, TurnKindsTurnFirstKindSixLooksAroundAndOtherKindsWalkThereAtOnce) {
    Graph();
    struct Case { uint32_t kind; const char* state; };
    const Case cases[] = {{10, "turnToSound"}, {2, "turnToSound"}, {3, "turnToSound"},
                          {6, "lookAround"}, {11, "investigatePos"}, {9, "investigatePos"}};
    uint32_t n = 1;
    for (const Case& c : cases) {
        CombatNPC* npc = MakeNPC(n, nullptr, {static_cast<float>(n) * 0.1f, 0, 0});
        ASSERT_NE(npc, nullptr);
        // Each NPC hears its sound at a place of its own, from z = 3 for the first to z = 8 for
        // the sixth. A place marked by an earlier walk would otherwise change how a later case
        // begins.
        Hear(npc, c.kind, {2.0f, 0, 2.0f + static_cast<float>(n)});
        npc->GetCombatKnowledge()->SetAlertState(CombatKnowledge::ALERT_SUSPICIOUS);
        InvestigateSM* m = Investigate(npc);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(StateOf(m), c.state) << c.kind;
        const Disturbance* d = npc->GetCombatKnowledge()->GetDisturbance();
        ASSERT_NE(d, nullptr);
        // Only the walk marks the place as looked at, and it walks by path.
        const bool walking = std::string(c.state) == "investigatePos";
        // The flag is the lowest bit, so the masked value is 1 for the kinds that walk, 11 and 9,
        // and 0 for those that turn or look first.
        EXPECT_EQ(d->GetFlags() & Disturbance::DISTURBANCE_INVESTIGATED, walking ? 1u : 0u) << c.kind;
        if (walking) {
            ASSERT_NE(m->GetFirstChild(), nullptr);
            EXPECT_EQ(m->GetFirstChild()->GetClassID(), FollowPathStateMachine::kClassID);
        }
        ++n;
    }
}

TEST_F(InvestigateTest, TheFirstToWalkMarksThePlaceAndTheOtherStillTurningEndsCalm) {
    Graph();
    CombatNPC* first = MakeNPC(1, nullptr, {0, 0, 0});
    CombatNPC* second = MakeNPC(2, nullptr, {2, 0, 0});
    ASSERT_TRUE(first && second);
    for (CombatNPC* who : {first, second}) Hear(who, 3, {1, 0, 2});
    // Both NPCs must hold the same disturbance object, since the mark that the first one leaves on
    // it is all that tells the second.
    ASSERT_EQ(first->GetCombatKnowledge()->GetDisturbance(), second->GetCombatKnowledge()->GetDisturbance());
    InvestigateSM* a = Investigate(first);
    // Both machines start before either NPC walks, so the second begins its turn while the place
    // is still unmarked.
    InvestigateSM* b = Investigate(second);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(StateOf(a), "turnToSound");
    ASSERT_EQ(StateOf(b), "turnToSound");

    // Only the first NPC is ticked here. It finishes its turn and starts the walk, which marks the
    // place before the second can finish turning.
    TickWhileIn(first, a, "turnToSound");
    EXPECT_EQ(StateOf(a), "investigatePos");
    TickWhileIn(second, b, "turnToSound");
    // The second finds the place marked when its turn ends, so its machine ends instead of going
    // on to the walk.
    EXPECT_FALSE(Running(second, b));
    EXPECT_EQ(second->GetCombatKnowledge()->GetAlertState(), uint32_t{CombatKnowledge::ALERT_CALM});
    // The first is still on its way, so its alert has not been lowered.
    EXPECT_EQ(first->GetCombatKnowledge()->GetAlertState(), uint32_t{CombatKnowledge::ALERT_SUSPICIOUS});
}

TEST_F(InvestigateTest, TheLookAroundEndsCalmAndAnAlertThatMovesOnEndsItAsItIs) {
    Graph();
    struct Case { uint32_t alertDuringLook; uint32_t alertAfter; };
    const Case cases[] = {
        {CombatKnowledge::ALERT_SUSPICIOUS, CombatKnowledge::ALERT_CALM},  // nothing found
        {CombatKnowledge::ALERT_COMBAT, CombatKnowledge::ALERT_COMBAT},    // the guard takes over
    };
    uint32_t n = 1;
    for (const Case& c : cases) {
        CombatNPC* npc = MakeNPC(n, nullptr, {static_cast<float>(n), 0, 0});
        ASSERT_NE(npc, nullptr);
        Hear(npc, 6, {1, 0, 1});
        InvestigateSM* m = Investigate(npc);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(StateOf(m), "lookAround");
        // The alert is set once the look around has begun, so the machine meets the change in the
        // middle of that state. Combat must come out as combat: an end that set calm regardless
        // would wipe out the fight.
        npc->GetCombatKnowledge()->SetAlertState(c.alertDuringLook);
        TickWhileIn(npc, m, "lookAround");
        // Leaving the look around has to mean the machine is gone, not that it moved on to another
        // state.
        EXPECT_FALSE(Running(npc, m)) << c.alertDuringLook;
        EXPECT_EQ(npc->GetCombatKnowledge()->GetAlertState(), c.alertAfter) << c.alertDuringLook;
        ++n;
    }
}

TEST_F(InvestigateTest, WithoutADisturbanceTheWalkGoesNowhereAndTheLookAroundEndsCalm) {
    Graph();
    CombatNPC* npc = MakeNPC(1, nullptr, {1, 0, 1});
    ASSERT_NE(npc, nullptr);
    // The pool was full: the NPC is suspicious with nothing to look at.
    npc->GetCombatKnowledge()->SetAlertState(CombatKnowledge::ALERT_SUSPICIOUS);
    ASSERT_EQ(npc->GetCombatKnowledge()->GetDisturbance(), nullptr);
    // The recorder has to be in place before the machine starts, because the walk reports its
    // missing place during the first tick.
    test::RecordingAssertHandler asserts;
    InvestigateSM* m = Investigate(npc);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Messages(asserts), test::Reported({"nodeHandle"}));
    const QvV3d at = npc->GetPosition();
    // Ninety ticks are about three seconds, half as long again as the helper allows, since both
    // the walk and the look around must end within them.
    for (int i = 0; i < 90 && Running(npc, m); ++i) Tick(npc);
    EXPECT_FALSE(Running(npc, m));
    // The position was taken after the walk began, so this allows less than a centimetre of drift
    // over the rest of the investigation.
    EXPECT_LT(test::HorizontalDistance(npc->GetPosition(), at), 0.01f);
    EXPECT_EQ(npc->GetCombatKnowledge()->GetAlertState(), uint32_t{CombatKnowledge::ALERT_CALM});
}

}  // namespace
