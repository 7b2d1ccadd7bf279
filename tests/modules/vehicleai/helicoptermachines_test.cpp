// The helicopter's flight and combat machines: a civilian helicopter flies
// the roads at the road's lowest flying height; a combat one chases a
// target once known and comes back when it is gone; the chase's speed
// bands and launcher cycling; the face attack turns at its own height,
// leaves the thrust alone and drops only when close; and a helicopter
// without a node in reach keeps its last inputs.
#include "modules/vehicleai/helicoptermachines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "tests/modules/vehicleai/helicopterfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using RoadNavMath::Length;
using RoadNavMath::Sub;

// How far a point lies from the nearest road centre line of the grid.
float OffRoad(const QvV3d& p) {
    const auto offLine = [](float v) {
        const float r = std::fmod(v + 800.0f, 80.0f);
        return std::min(r, 80.0f - r);
    };
    const float outside = std::max({-p.x, -p.z, p.x - 160.0f, p.z - 160.0f, 0.0f});
    return std::max(std::min(offLine(p.x), offLine(p.z)), outside);
}

class HelicopterMachinesTest : public test::HelicopterTest {};

TEST_F(HelicopterMachinesTest, ACivilianHelicopterFliesTheRoadsAtTheirLowestHeight) {
    ASSERT_NE(AddGrid(), nullptr);
    test::RecordingWaspcopter* wasp = Wasp(1, {0.0f, 3.0f, 20.0f});
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN);
    ASSERT_NE(brain, nullptr);
    float travelled = 0.0f, widest = 0.0f, lowest = 1e9f, highest = -1e9f;
    QvV3d last = wasp->GetPosition();
    for (int frame = 0; frame < 600; ++frame) {
        Frame();
        const QvV3d p = wasp->GetPosition();
        travelled += Length({p.x - last.x, 0.0f, p.z - last.z});
        last = p;
        if (frame < 50) continue;
        widest = std::max(widest, OffRoad(p));
        lowest = std::min(lowest, p.y);
        highest = std::max(highest, p.y);
    }
    EXPECT_STREQ(RootState(brain), "followGraph");
    EXPECT_GT(travelled, 150.0f);
    EXPECT_LT(widest, 12.0f);
    // The roads' band starts 3 m up: within the 1 m dead band of it.
    EXPECT_GT(lowest, 1.5f);
    EXPECT_LT(highest, 4.5f);
}

TEST_F(HelicopterMachinesTest, ACombatHelicopterChasesAKnownTargetAndComesBackWhenItIsGone) {
    ASSERT_NE(AddGrid(), nullptr);
    ASSERT_NE(Wasp(1, {0.0f, 3.0f, 20.0f}), nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_COMBAT, 0);
    test::HeliTarget* target = Target(1, {0.0f, 0.0f, 60.0f});
    ASSERT_NE(brain, nullptr);
    ASSERT_NE(target, nullptr);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_STREQ(RootState(brain), "followGraph");
    brain->GetVehicleKnowledge()->SetTargetEnemy(target);
    Frame();
    EXPECT_STREQ(RootState(brain), "chaseTarget");
    const StateMachine* chase = brain->GetTree().GetRoot()->GetFirstChild();
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->GetClassID(), HelicopterChaseStateMachine::kClassID);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_STREQ(chase->GetStateName(), "seek");
    // The target goes: the knowledge forgets it.
    delete target;
    Frame();
    EXPECT_STREQ(RootState(brain), "followGraph");
}

TEST_F(HelicopterMachinesTest, SeekSpeedBandsAndLauncherCycling) {
    // A target moving at 10 m/s, h the flat squared distance.
    EXPECT_NEAR(HelicopterChaseStateMachine::SeekSpeed(100.0f, 10.0f, 30.0f), 7.7642276f, 1e-4f);
    EXPECT_FLOAT_EQ(HelicopterChaseStateMachine::SeekSpeed(100.0f, 1.0f, 30.0f), 0.0f);
    EXPECT_FLOAT_EQ(HelicopterChaseStateMachine::SeekSpeed(400.0f, 10.0f, 30.0f), 10.0f);
    EXPECT_FLOAT_EQ(HelicopterChaseStateMachine::SeekSpeed(600.0f, 10.0f, 30.0f), 30.0f);

    struct Case {
        uint32_t current, mask, next;
    };
    const Case cases[] = {
        {2, 15, 4}, {4, 15, 2}, {6, 15, 2}, {2, 3, 2}, {4, 5, 4}, {2, 1, 2}, {4, 13, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextLauncherBits(c.current, c.mask, false), c.next) << c.current << " of " << c.mask;
    // The random choice takes both launchers about three times in ten.
    int both = 0;
    for (int i = 0; i < 1024; ++i) both += NextLauncherBits(2, 15, true) == 6;
    EXPECT_GT(both, 200);
    EXPECT_LT(both, 420);
}

TEST_F(HelicopterMachinesTest, TheFaceAttackTurnsAtItsOwnHeightLeavesTheThrustAndDropsOnlyWhenClose) {
    ASSERT_TRUE(BuildHelicopterFaceAttackMainTable());
    test::RecordingWaspcopter* wasp = Wasp(1, {0.0f, 10.0f, 0.0f});
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN, kAll);
    // Ahead and below (clear of the range's floor), then off to the east.
    test::HeliTarget* target = Target(1, {0.0f, 4.0f, 20.0f}, false);
    ASSERT_NE(brain, nullptr);
    ASSERT_NE(target, nullptr);
    RunAsRoot<HelicopterFaceAttackTargetStateMachine>(
        brain, HelicopterFaceAttackTargetStateMachine::kTableName,
        [&](HelicopterFaceAttackTargetStateMachine& m) { m.SetTarget(target); });
    brain->SetThrust({0.25f, 0.0f, -0.5f});
    for (int i = 0; i < 30; ++i) TickBrain(brain);
    EXPECT_FLOAT_EQ(brain->GetThrust().x, 0.25f);
    EXPECT_FLOAT_EQ(brain->GetThrust().z, -0.5f);
    EXPECT_FLOAT_EQ(brain->GetSteering(), 0.0f) << "straight ahead, whatever its height";
    EXPECT_TRUE(wasp->firedBits & HelicopterBrain::WEAPON_GUN);
    EXPECT_TRUE(wasp->firedBits & (HelicopterBrain::WEAPON_LAUNCHER_1 | HelicopterBrain::WEAPON_LAUNCHER_2));
    EXPECT_FALSE(wasp->firedBits & HelicopterBrain::WEAPON_DROP) << "20 m away";

    target->SetPosition({30.0f, 4.0f, 0.0f});
    TickBrain(brain);
    TickBrain(brain);
    EXPECT_LT(brain->GetSteering(), 0.0f) << "turning east";

    // Right under the helicopter the drop weapon goes.
    target->SetPosition({0.0f, 4.0f, 5.0f});
    for (int i = 0; i < 30; ++i) TickBrain(brain);
    EXPECT_TRUE(wasp->firedBits & HelicopterBrain::WEAPON_DROP);
}

TEST_F(HelicopterMachinesTest, WithoutANodeInReachTheHelicopterKeepsItsLastInputs) {
    // No roads at all: the civilian machine waits in findGraph.
    ASSERT_NE(Wasp(1, {0.0f, 10.0f, 0.0f}), nullptr);
    HelicopterBrain* brain = Brain(1, HelicopterBrain::BEHAVIOUR_CIVILIAN);
    ASSERT_NE(brain, nullptr);
    brain->SetThrust({0.5f, 0.25f, 0.0f});
    brain->SetSteering(0.5f);
    for (int i = 0; i < 5; ++i) TickBrain(brain);
    EXPECT_STREQ(RootState(brain), "findGraph");
    EXPECT_FLOAT_EQ(brain->GetThrust().x, 0.5f);
    EXPECT_FLOAT_EQ(brain->GetThrust().y, 0.25f);
    EXPECT_FLOAT_EQ(brain->GetSteering(), 0.5f);
}

}  // namespace
