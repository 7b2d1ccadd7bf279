// The NPC's moves on foot: when the chase plans again, how far backing up
// goes and when the strafe stops.
#include "modules/npc/statemachines/npcgroundmovementsm.h"

#include <gtest/gtest.h>

#include <string>

#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/sentient/followpathstatemachine.h"
#include "tests/modules/npc/combatnpcfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using TOVU::StateMachineSys::BackupSM;
using TOVU::StateMachineSys::ChaseSM;
using TOVU::StateMachineSys::StrafeToPositionSM;

// Adds the walking machines' tables to the combat fixture, so that a test can start one of them as
// an NPC's root machine and tick it. The tests place the NPC or its target by hand between ticks
// and read the outcome from the root: the same pointer means the move goes on, null means it has
// ended.
class GroundMovementTest : public test::CombatNPCTest {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it is checked again
    // here before the tables are built in smHeap. The tables have to exist before a test starts a
    // machine by its table name.
    void SetUp() override {
        test::CombatNPCTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ChaseSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(BackupSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(StrafeToPositionSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(TOVU::StateMachineSys::FollowPathStateMachine::BuildStateTable(&smHeap));
    }
    // Creates the gun through an attribute packet, so the range arrives as creation data. The
    // result is a lookup by id and may be null, so callers assert on it; each gun also needs an id
    // of its own.
    Gun* GunOfRange(const Guid& id, float range) {
        test::AttributePacketBuilder b;
        b.Create("Gun").Instance(id).CreationFlags(1);
        b.Section("PickupItem").Text(0, "rifle");
        b.Section("Gun").F32(Gun::CMD_Range, range);
        Create(b);
        return Find<Gun>(id);
    }
};

TEST_F(GroundMovementTest, BackingUpGoesThreeQuartersOfTheGunsRangeUpToTheCapAndEndsBeyondIt) {
    struct Case { float range; float distance; };
    // Three quarters of 20 is 15, which the cap cuts to 9.1; three quarters of 8 is 6, which stays
    // below the cap.
    const Case cases[] = {{20.0f, 9.1f}, {8.0f, 6.0f}};
    uint32_t n = 1;
    for (const Case& c : cases) {
        const Gun* gun = GunOfRange(Guid(0x63, 0, 0, n++), c.range);
        ASSERT_NE(gun, nullptr);
        EXPECT_FLOAT_EQ(BackupSM::GetBackupDistance(gun), c.distance) << c.range;
    }
    // A null gun is valid input for both helpers and stands for an unarmed NPC.
    EXPECT_FLOAT_EQ(BackupSM::GetBackupDistance(nullptr), 2.3f);
    EXPECT_STREQ(BackupSM::GetBackupAnim(nullptr), "strafe_back_walk");

    // Unarmed, the terminating table ends after 2.3 m, the other does not.
    CombatNPC* npc = MakeNPC(1);
    ASSERT_NE(npc, nullptr);
    BackupSM* backup = RunAsRoot<BackupSM>(npc, BackupSM::kTerminateTableName);
    ASSERT_NE(backup, nullptr);
    Tick(npc);
    EXPECT_FLOAT_EQ(backup->GetDistance(), 2.3f);
    // The NPC is placed by hand to bracket the limit: 2.2 m back keeps the machine running, 2.4 m
    // ends it on the next tick.
    npc->SetPosition({0, 0, -2.2f});
    Tick(npc);
    ASSERT_EQ(npc->GetRootStateMachine(), backup);
    npc->SetPosition({0, 0, -2.4f});
    Tick(npc);
    EXPECT_EQ(npc->GetRootStateMachine(), nullptr);

    CombatNPC* other = MakeNPC(2, nullptr, {5, 0, 0});
    ASSERT_NE(other, nullptr);
    backup = RunAsRoot<BackupSM>(other, BackupSM::kTableName);
    ASSERT_NE(backup, nullptr);
    Tick(other);
    // 4 m is well past the 2.3 m at which the terminating table ended, so only the choice of table
    // keeps this one running.
    other->SetPosition({5, 0, -4.0f});
    Tick(other);
    EXPECT_EQ(other->GetRootStateMachine(), backup);
}

TEST_F(GroundMovementTest, TheChasePlansAgainOnlyWhenTheTargetLeftTheGoalBeyondReach) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* target = MakeCharacter(2, {0, 0, 6});
    ASSERT_TRUE(npc && target);
    ChaseSM* chase = RunAsRoot<ChaseSM>(npc, ChaseSM::kTableName);
    ASSERT_NE(chase, nullptr);
    // The flag is set as soon as the chase becomes root, before any tick, and must be cleared when
    // it ends: the gun fight counts chasing team-mates by it.
    EXPECT_TRUE(npc->IsStateFlagSet(9));

    {  // Without a target nothing moved, and the chase ends.
        test::RecordingAssertHandler asserts;
        EXPECT_FALSE(chase->IsTargetMoved());
        ASSERT_EQ(asserts.reports.size(), test::Reported(1));
        // The message can be read only in builds that report checks, as otherwise there is no
        // first report to index.
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(asserts.reports[0].message, "pEntity");
        }
    }
    Tick(npc);
    EXPECT_EQ(npc->GetRootStateMachine(), nullptr);
    EXPECT_FALSE(npc->IsStateFlagSet(9));

    // The target has to be known before the new chase is ticked, or it would end at once like the
    // one above.
    npc->GetCombatKnowledge()->SetTargetEntity(target);
    chase = RunAsRoot<ChaseSM>(npc, ChaseSM::kTableName);
    ASSERT_NE(chase, nullptr);
    Tick(npc);
    // A goal at the target; 0.2 m off is no move at all; 4 m is beyond reach.
    target->SetPosition({0, 0, 6});
    // Not a plain query: when it returns true it also takes the target's position as the new path
    // goal. The order of these calls therefore matters, and each answer is measured against the
    // goal an earlier call left.
    ASSERT_TRUE(chase->IsTargetMoved());
    EXPECT_FLOAT_EQ(chase->GetPathGoal().z, 6.0f);
    target->SetPosition({0.2f, 0, 6});
    EXPECT_FALSE(chase->IsTargetMoved());
    target->SetPosition({2.0f, 0, 6});  // the open floor joins goal and target
    EXPECT_FALSE(chase->IsTargetMoved());
    target->SetPosition({0, 0, 10});
    EXPECT_TRUE(chase->IsTargetMoved());
    EXPECT_FLOAT_EQ(chase->GetPathGoal().z, 10.0f);
    // The target has not moved since, but the call before took z 10 as the goal, so the same
    // question now gives false.
    EXPECT_FALSE(chase->IsTargetMoved());
}

// The moves play their animations with the root taken: the chase's run
// straight at a target in the clear and the backing away from it carry the
// NPC by the animations' root motion (here both clips move it ahead).
TEST_F(GroundMovementTest, TheChaseAndTheBackupMoveTheNPCByTheirAnimations) {
    UseToolkitCharacter(0.1f, false, {}, 2, false, {}, {"strafe_forward_run", "strafe_back_walk"});
    if (HasFatalFailure()) return;
    test::TestCharacter* target = MakeCharacter(9, {0, 0, 12});
    ASSERT_NE(target, nullptr);
    const struct {
        const char* what;
        const char* table;
    } cases[] = {{"the chase", ChaseSM::kTableName}, {"the backup", BackupSM::kTableName}};
    uint32_t n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The NPCs stand at x 4 and x 8, so the first, still present, is not in the second one's
        // way. The target is then moved to the same x.
        CombatNPC* npc = MakeNPC(n, nullptr, {4.0f * float(n), 0, 0});
        ++n;
        ASSERT_NE(npc, nullptr);
        target->SetPosition({npc->GetPosition().x, 0, 12});  // straight ahead
        npc->GetCombatKnowledge()->SetTargetEntity(target);
        const float from = npc->GetPosition().z;
        // Started through the common base class, so one loop can run both machines; the table name
        // decides which one is created.
        ASSERT_NE(RunAsRoot<TOVU::StateMachineSys::CombatNPCSM>(npc, c.table), nullptr);
        for (int i = 0; i < 15; ++i) Tick(npc);
        // Nothing sets the NPC's position after the start, so the metre gained must come from the
        // ticks themselves.
        EXPECT_GT(npc->GetPosition().z - from, 1.0f);
    }
}

TEST_F(GroundMovementTest, TheStrafeStopsWithinThirtyCentimetres) {
    CombatNPC* npc = MakeNPC(1);
    ASSERT_NE(npc, nullptr);
    StrafeToPositionSM* strafe = RunAsRoot<StrafeToPositionSM>(npc, StrafeToPositionSM::kTableName);
    ASSERT_NE(strafe, nullptr);
    // The NPC starts at the origin, so z is the distance left: 0.31 m keeps the strafe running and
    // 0.29 m ends it.
    strafe->SetDestination({0, 0, 0.31f});
    Tick(npc);
    ASSERT_EQ(npc->GetRootStateMachine(), strafe);
    EXPECT_FALSE(strafe->IsAtDestination());
    strafe->SetDestination({0, 0, 0.29f});
    Tick(npc);
    EXPECT_EQ(npc->GetRootStateMachine(), nullptr);
}

}  // namespace
