// The chase: speed matching behind a car as a table of cases, the junction
// slow-down, the sight test's timing and last position, and the civilian
// and combat machines choosing between driving and chasing.
#include "modules/vehicleai/vehiclechase.h"

#include "modules/vehicleai/carmaintables.h"
#include "modules/vehicleai/vehiclefollowgraph.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "tests/modules/vehicleai/drivingfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::BrainVehicle;

TEST(ChaseSeekStepTest, MatchesSpeedBehindACarAndRunsAtAnythingElse) {
    using S = ChaseSeekStep;
    struct Case {
        const char* what;
        bool car;
        float distance, dot, speed, targetSpeed, targetAccelerator, targetBrake;
        bool handbrake;
        float currentBrake, accelerator, brake;
    };
    const Case cases[] = {
        {"a character", false, 5, 1, 30, 0, 0, 0, false, 0, 1, 0},
        {"braking car ahead, chaser faster", true, 10, 1, 12, 8, 0.2f, 0.5f, false, 0, 0.2f, 0.5f},
        {"braking car ahead, brake grows", true, 10, 1, 12, 8, 0.2f, 0.5f, false, 0.6f, 0.2f, 0.72f},
        {"braking car ahead, grows to 1", true, 10, 1, 12, 8, 0.2f, 0.5f, false, 0.9f, 0.2f, 1.0f},
        {"handbrake without brake", true, 10, 1, 12, 8, 0, 0, true, 0, 0, 1.0f},
        {"braking car ahead, chaser slower", true, 10, 1, 6, 8, 0.3f, 0.5f, false, 0, 0.3f, 0.05f},
        {"much faster behind", true, 10, 1, 20, 10, 0.5f, 0, false, 0, 0, 0.1f},
        {"a little faster behind", true, 10, 1, 12, 10, 0.5f, 0, false, 0, 0.5f, 0},
        {"slower behind", true, 10, 1, 8, 10, 0.5f, 0, false, 0, 1, 0},
        {"close, crossing, fast", true, 10, 0, 12, 10, 0.5f, 0, false, 0.5f, 0, 0.6f},
        {"close, crossing, slow", true, 10, 0, 11, 10, 0.5f, 0, false, 0.5f, 1, 0},
        {"20 m ahead, 11.2 slower", true, 20, 0, 21.2f, 10, 0, 0, false, 0, 0, 0.1f},
        {"20 m ahead, 11 slower", true, 20, 0, 21.0f, 10, 0, 0, false, 0, 1, 0},
        {"30 m ahead, much slower", true, 30, 1, 40, 10, 0, 0, false, 0, 1, 0},
    };
    for (const Case& c : cases) {
        S s;
        s.targetIsCar = c.car;
        s.distanceSq = c.distance * c.distance;
        s.forwardDot = c.dot;
        s.speed = c.speed;
        s.targetSpeed = c.targetSpeed;
        s.targetAccelerator = c.targetAccelerator;
        s.targetBrake = c.targetBrake;
        s.targetHandbrake = c.handbrake;
        s.currentBrake = c.currentBrake;
        s.Apply();
        EXPECT_NEAR(s.accelerator, c.accelerator, 1e-5f) << c.what;
        EXPECT_NEAR(s.brake, c.brake, 1e-5f) << c.what;
    }
}

TEST(ChaseSeekStepTest, JunctionSlowDown) {
    // A right angle (cosine 0) taken by the middle driver at (1.0 x 13.41 +
    // 11.18) = 24.59 m/s, from which the car stops in 98.9 m; at 30 m/s it
    // needs 165 m, so it brakes within 66 m of the junction.
    const struct {
        float speed, distance, turnCos;
        bool brakes;
    } cases[] = {{30, 50, 0, true}, {30, 70, 0, false}, {24, 5, 0, false}, {30, 50, 0.866f, false}};
    for (const auto& c : cases) {
        float accelerator = 1.0f;
        float brake = 0.0f;
        ApplyJunctionSlowDown(c.speed, 2.5f, c.distance, c.turnCos, &accelerator, &brake);
        EXPECT_EQ(brake == 1.0f && accelerator == 0.0f, c.brakes) << c.speed << " " << c.distance << " " << c.turnCos;
    }
}

class ChaseTest : public test::DrivingTest {
protected:
    void SetUp() override {
        DrivingTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(BuildCombatVehicleMainTable());
        // The sim's first entity has collision id 0, which a query's ignore
        // list would take for every body without an entity: not the car.
        MakeVehicle(9, {-500, 0, -500});
        brain = MakeBoundBrain(1, {50, 0, 2}, &car);
        car->Place({50, 0, 2}, 1.5707964f);  // facing +x
    }
    CarBrain* brain = nullptr;
    BrainVehicle* car = nullptr;
};

TEST_F(ChaseTest, SightIsTestedEveryTenthOfASecondAndTheLastPositionMustLieAhead) {
    ASSERT_NE(AddGrid(), nullptr);
    BrainVehicle* target = MakeVehicle(2, {80, 0, 2});
    brain->GetVehicleKnowledge()->SetTargetEnemy(target);
    auto* m = Run<VehicleChaseStateMachine>(brain, VehicleChaseStateMachine::kTableName);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->IsInSight(10.0f));
    EXPECT_NEAR(m->GetLastTargetPosition().x, 80.0f, 1e-5f);
    // Behind a wall: within 0.1 s the answer stands; then the last
    // position, ahead and in clear line, is used.
    AddWall({70, 1.5f, 10}, {0.5f, 3.0f, 4.0f, 0.0f});
    target->Place({80, 0, 14}, 0.0f);
    EXPECT_TRUE(m->IsInSight(10.05f));
    EXPECT_FALSE(m->IsInSight(10.2f));
    EXPECT_TRUE(m->IsLastTargetPositionValid());
    // Past the last position it lies behind: nothing is known any more.
    car->Place({90, 0, 2}, 1.5707964f);
    target->Place({60, 0, 14}, 0.0f);  // behind the wall again
    brain->GetVehicleProxy()->ClearFrameCaches();
    EXPECT_FALSE(m->IsInSight(10.4f));
    EXPECT_FALSE(m->IsLastTargetPositionValid());
    // Seen again only by a query: none within 0.1 s of the last.
    target->Place({120, 0, 2}, 0.0f);
    EXPECT_FALSE(m->IsInSight(10.45f));
    EXPECT_TRUE(m->IsInSight(10.6f));
}

TEST_F(ChaseTest, CivilianHoldsWithoutAGraphAndCombatChasesWhileATargetIsKnown) {
    // No graph: the civilian child stands on the handbrake.
    auto* combat = Run<CombatVehicleStateMachine>(brain, kCombatVehicleMainTable);
    ASSERT_NE(combat, nullptr);
    for (int i = 0; i < 3; ++i) {
        brain->SetHandbrake(false);
        Frame(brain);
        EXPECT_TRUE(brain->GetHandbrake()) << i;
        EXPECT_FLOAT_EQ(brain->GetAcceleration(), 0.0f);
        EXPECT_FLOAT_EQ(brain->GetBraking(), 0.0f);
    }
    ASSERT_NE(combat->GetFirstChild(), nullptr);
    EXPECT_EQ(combat->GetFirstChild()->GetClassID(), CivilianVehicleStateMachine::kClassID);
    EXPECT_STREQ(combat->GetFirstChild()->GetStateName(), "findGraph");

    // With a graph it drives; a known target turns it to the chase and a
    // lost one back to a fresh civilian child.
    ASSERT_NE(AddGrid(), nullptr);
    Frame(brain);
    Frame(brain);
    EXPECT_STREQ(combat->GetFirstChild()->GetStateName(), "followGraph");
    BrainVehicle* target = MakeVehicle(2, {80, 0, 2});
    brain->GetVehicleKnowledge()->SetTargetEnemy(target);
    Frame(brain);
    EXPECT_STREQ(combat->GetStateName(), "chaseTarget");
    ASSERT_NE(combat->GetFirstChild(), nullptr);
    EXPECT_EQ(combat->GetFirstChild()->GetClassID(), VehicleChaseStateMachine::kClassID);
    Frame(brain);
    EXPECT_STREQ(combat->GetFirstChild()->GetStateName(), "seek");
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 1.0f);  // a kinematic target is no car: full accelerator
    brain->GetVehicleKnowledge()->ClearTargetEnemy();
    brain->GetVehicleKnowledge()->SetTargetEnemy(nullptr);
    Frame(brain);
    EXPECT_STREQ(combat->GetStateName(), "followGraph");
    ASSERT_NE(combat->GetFirstChild(), nullptr);
    EXPECT_EQ(combat->GetFirstChild()->GetClassID(), CivilianVehicleStateMachine::kClassID);
    // Building again changes nothing.
    EXPECT_TRUE(BuildCombatVehicleMainTable());
    EXPECT_TRUE(BuildCivilianVehicleMainTable());
}

}  // namespace
