// Driving along the road graph: the driving control's rules as a table of
// cases, and the follow-graph and flee machines as a car brain's root on a
// road grid.
#include "modules/vehicleai/vehiclefollowgraph.h"

#include "modules/vehicleai/carmaintables.h"
#include "modules/vehicleai/vehiclemanoeuvres.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "tests/modules/vehicleai/drivingfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::BrainVehicle;
using test::KnownMachine;

// Each row drives the same road, with a limit of 25 and a maximum of 60. The mode picks which one
// counts: 0 the road's limit, 1 its maximum, 2 the fixed speed of the row.
TEST(DrivingControlStepTest, SpeedTurnAndSteeringRules) {
    using S = DrivingControlStep;
    struct Case {
        const char* what;
        float speed;
        uint32_t mode;
        float fixed;
        float turnYaw;
        float steering;
        uint32_t routeStatus;
        float distanceSq;
        float accelerator;
        float brake;
    };
    // Braking grows with the excess over the wanted speed: at 3 m/s with a fixed speed of 0 the
    // excess is 3, taken as a share of the brake range.
    const float brakeAt3 = 3.0f / S::kBrakeRange;
    // Near the limit the accelerator is the remaining gap over the band: 25 - 24 and 60 - 59 both
    // give 1 / band. The steering cut is a ceiling, not a factor: 0.25 at full lock and 0.625 at
    // 0.75, which fits a line reaching 1 at 0.5. At 24.6 m/s the accelerator is already under the
    // ceiling and stays 0.4 / band.
    const Case cases[] = {
        {"fixed 0 moving", 3.0f, 2, 0.0f, 0.0f, 0.0f, 1, 1e6f, 0.0f, brakeAt3},
        {"fixed 0 standing", 0.0f, 2, 0.0f, 0.0f, 0.0f, 1, 1e6f, 0.0f, 0.0f},
        {"at the limit", 25.0f, 0, 0.0f, 0.0f, 0.0f, 1, 1e6f, 0.0f, 0.0f},
        {"inside the band", 24.0f, 0, 0.0f, 0.0f, 0.0f, 1, 1e6f, 1.0f / S::kAcceleratorBand, 0.0f},
        {"road maximum", 59.0f, 1, 0.0f, 0.0f, 0.0f, 1, 1e6f, 1.0f / S::kAcceleratorBand, 0.0f},
        {"turn of exactly 8 degrees", 20.0f, 0, 0.0f, S::kTurnYaw, 0.0f, 1, 1e6f, 1.0f, 0.0f},
        {"sharp turn ahead", 20.0f, 0, 0.0f, 0.5f, 0.0f, 1, 1e6f, 0.0f, 1.0f},
        {"sharp turn to the left", 20.0f, 0, 0.0f, -0.5f, 0.0f, 1, 1e6f, 0.0f, 1.0f},
        {"full lock, full accelerator", 0.0f, 0, 0.0f, 0.0f, 1.0f, 1, 1e6f, 0.25f, 0.0f},
        {"half lock", 0.0f, 0, 0.0f, 0.0f, 0.75f, 1, 1e6f, 0.625f, 0.0f},
        {"full lock, accelerator under the cut", 24.6f, 0, 0.0f, 0.0f, -1.0f, 1, 1e6f, 0.4f / S::kAcceleratorBand, 0.0f},
        // Route ending: squared distance against the squared stopping distance.
        {"2 m at 4 m/s", 4.0f, 0, 0.0f, 0.0f, 0.0f, 0, 4.0f, 0.0f, 1.0f},
        {"3 m at 4 m/s", 4.0f, 0, 0.0f, 0.0f, 0.0f, 2, 9.0f, 0.0f, 1.0f},
        {"5 m at 4 m/s", 4.0f, 0, 0.0f, 0.0f, 0.0f, 2, 25.0f, 1.0f, 0.0f},
        {"3 m at 4 m/s on a running route", 4.0f, 0, 0.0f, 0.0f, 0.0f, 1, 9.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // A fresh step for each row, so no input or result carries over from the row before.
        S s;
        s.speed = c.speed;
        s.speedMode = c.mode;
        s.fixedSpeed = c.fixed;
        s.hasRoad = true;
        s.roadSpeedLimit = 25.0f;
        s.roadMaxSpeed = 60.0f;
        s.turnKnown = true;
        // The turn is known and 5 m away in every row, so turnYaw alone decides whether it
        // matters. Exactly 8 degrees does not brake, while 0.5 rad (about 28.6 degrees) brakes
        // fully to either side.
        s.turnDistance = 5.0f;
        s.turnYaw = c.turnYaw;
        s.steering = c.steering;
        // Statuses 0 and 2 count as a route that is ending, 1 as one still running: at 3 m and 4
        // m/s, status 2 brakes fully but status 1 keeps accelerating.
        s.routeStatus = c.routeStatus;
        s.targetDistanceSq = c.distanceSq;
        s.Apply();
        EXPECT_NEAR(s.accelerator, c.accelerator, 1e-5f) << c.what;
        EXPECT_NEAR(s.brake, c.brake, 1e-5f) << c.what;
    }
}

TEST(DrivingControlStepTest, LimitWithoutARoadAndTurnSpeedOfTheAggressiveDriver) {
    DrivingControlStep s;
    s.speedLimitFraction = 0.5f;
    EXPECT_FLOAT_EQ(s.SpeedLimit(), 0.5f * DrivingControlStep::kNoRoadSpeedLimit);
    s.speedMode = 1;  // the road's maximum needs a road
    EXPECT_FLOAT_EQ(s.SpeedLimit(), 0.5f * DrivingControlStep::kNoRoadSpeedLimit);
    // A factor of 5 takes a right angle at 2 x 13.414635 + 4.4715447 = 31.30
    // m/s, from which the car stops in 184.6 m; at 32 m/s it needs 195.8 m,
    // so it brakes only within 11.2 m of the turn.
    s.hasRoad = true;
    // The mode is still 1 and the fraction still 0.5, yet the maximum is not halved: a limit of 30
    // would make the car brake at 32 m/s in the second row below.
    s.roadMaxSpeed = 60.0f;
    s.aggressiveTurnFactor = 5.0f;
    s.turnKnown = true;
    s.turnYaw = 1.5707964f;
    const struct {
        // The rows lie on both sides of each bound: 5 m is inside the 11.2 m and 15 m outside,
        // 31.2 m/s is already slow enough for the turn, and a turn at distance 0 is not braked
        // for.
        float speed, distance, brake;
    } cases[] = {{32.0f, 5.0f, 1.0f}, {32.0f, 15.0f, 0.0f}, {31.2f, 5.0f, 0.0f}, {32.0f, 0.0f, 0.0f}};
    // One step serves all the rows, so Apply() must write the brake afresh: the second row expects
    // 0 right after the first left 1.
    for (const auto& c : cases) {
        s.speed = c.speed;
        s.turnDistance = c.distance;
        s.Apply();
        EXPECT_FLOAT_EQ(s.brake, c.brake) << c.speed << " " << c.distance;
    }
}

class FollowGraphTest : public test::DrivingTest {
protected:
    void SetUp() override {
        DrivingTest::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so without this
        // check the tables would be built on a half-made fixture.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(BuildVehicleFollowGraphTable());
        ASSERT_TRUE(BuildVehicleFleeTable());
    }
};

TEST_F(FollowGraphTest, WandersOnTheGraphAndStopsTheRouteWhenRemoved) {
    // The grid has to be there before the first frame, because without a graph the machine ends at
    // once.
    ASSERT_NE(AddGrid(), nullptr);
    BrainVehicle* car = nullptr;
    CarBrain* brain = MakeBoundBrain(1, {90, 0, 2}, &car);
    car->Place({90, 0, 2}, 1.5707964f);  // along the road +x, near a junction
    auto* m = Run<VehicleFollowGraphStateMachine>(brain, VehicleFollowGraphStateMachine::kTableName);
    ASSERT_NE(m, nullptr);
    const KnownMachine known(m);
    car->velocity = {5.0f, 0, 0};
    Frame(brain);
    Frame(brain);
    // The machine is checked to be the root still before m is read again, since a machine can end
    // within a single frame.
    ASSERT_TRUE(Runs(brain, known));
    EXPECT_STREQ(m->GetStateName(), "followGraph");
    EXPECT_NE(brain->GetVehicleProxy()->GetRoadNav().GetCurrentRoad(), nullptr);
    EXPECT_GT(brain->GetAcceleration(), 0.5f);  // well under the 25 m/s limit
    EXPECT_FLOAT_EQ(brain->GetBraking(), 0.0f);
    EXPECT_FALSE(brain->GetHandbrake());
    // The machine is taken out from outside rather than ending by itself. The graph client belongs
    // to the proxy's road navigation and is still there afterwards, so its flags can show that the
    // route was stopped.
    brain->GetTree().Remove(m);
    EXPECT_TRUE(brain->GetVehicleProxy()->GetRoadNav().GetGraphClient().GetFlags() & GraphClient::FLAG_STOPPED);
}

TEST_F(FollowGraphTest, FacingBackTurnsAroundAndStepsOnlyALiveTurningChild) {
    ASSERT_NE(AddGrid(), nullptr);
    BrainVehicle* car = nullptr;
    CarBrain* brain = MakeBoundBrain(1, {90, 0, 2}, &car);
    car->Place({90, 0, 2}, 1.5707964f);
    auto* m = Run<VehicleFollowGraphStateMachine>(brain, VehicleFollowGraphStateMachine::kTableName);
    ASSERT_NE(m, nullptr);
    const KnownMachine known(m);
    Frame(brain);
    ASSERT_STREQ(m->GetStateName(), "followGraph");
    // The yaw comes from the route, not from the car, so that adding half a turn faces the car
    // against its route whichever way the route leads.
    const float yaw = brain->GetVehicleProxy()->GetRoadNav().GetGraphClient().GetCurrentYaw();
    car->Place(car->GetPosition(), yaw + 3.1415927f);
    // The proxy holds its forward vector and front point until its caches are cleared, so the new
    // facing could otherwise go unseen.
    brain->GetVehicleProxy()->ClearFrameCaches();
    Frame(brain);
    EXPECT_STREQ(m->GetStateName(), "turnAround");
    StateMachine* turn = m->FindChildByClassID(VehicleTurnAroundStateMachine::kClassID);
    ASSERT_NE(turn, nullptr);
    // The turning child ended from outside: the next step has no child to
    // steer and asserts, then the machine turns around with a new one.
    brain->GetTree().Remove(turn);
    Mark();
    Frame(brain);
    ASSERT_TRUE(Runs(brain, known));
    // At least one report, not exactly one, so a further report of the same assertion does not
    // fail the test.
    EXPECT_GE(Asserted("m_pTurnAroundSM != 0"), test::Reported(1));
    EXPECT_STREQ(m->GetStateName(), "turnAround");
    // The first turning child was removed above, so one found here must have been made since.
    EXPECT_NE(m->FindChildByClassID(VehicleTurnAroundStateMachine::kClassID), nullptr);
}

TEST_F(FollowGraphTest, WithoutAGraphTheMachineEnds) {
    CarBrain* brain = MakeBoundBrain(1, {0, 0, 0});
    const KnownMachine graph(Run<VehicleFollowGraphStateMachine>(brain, VehicleFollowGraphStateMachine::kTableName));
    Frame(brain);
    EXPECT_FALSE(Runs(brain, graph));
    // The flee machine runs on the same brain, as its new root, once the follow-graph machine has
    // ended.
    const KnownMachine flee(Run<VehicleFleeStateMachine>(brain, kVehicleFleeTable));
    Frame(brain);
    EXPECT_FALSE(Runs(brain, flee));
}

TEST_F(FollowGraphTest, FleesAtTheRoadMaximumWhileTheThreatIsNear) {
    ASSERT_NE(AddGrid(), nullptr);
    BrainVehicle* car = nullptr;
    CarBrain* brain = MakeBoundBrain(1, {50, 0, 2}, &car);
    // Facing +x puts the front point further along x, and the threat, placed at smaller x, is
    // behind the car.
    car->Place({50, 0, 2}, 1.5707964f);
    BrainVehicle* threat = MakeVehicle(2, {0, 0, 2});
    auto* m = Run<VehicleFleeStateMachine>(brain, kVehicleFleeTable);
    ASSERT_NE(m, nullptr);
    const KnownMachine known(m);
    VehicleKnowledge& k = *brain->GetVehicleKnowledge();
    Frame(brain);  // into "flee"
    // The front point lies 2.4695122 m ahead; the range is 91.4634 m (300 ft).
    const float front = 50.0f + 2.4695122f;
    // The range counts from the front point: a gap of 91.463 m is inside it, 91.47 m is outside.
    // From the car's origin both would be about 89 m and the second row would wrongly be near. The
    // third row shows that the mode goes back to 1 after it has dropped to 0.
    const struct {
        float x;
        uint32_t mode;
    } cases[] = {{front - 91.463f, 1}, {front - 91.47f, 0}, {30.0f, 1}};
    for (const auto& c : cases) {
        // Car and threat share z = 2, so the difference in x is the whole distance.
        threat->Place({c.x, 0, 2}, 0.0f);
        k.SetTargetEnemy(threat);
        Frame(brain);
        ASSERT_TRUE(Runs(brain, known));
        EXPECT_EQ(m->GetSpeedMode(), c.mode) << c.x;
    }
}

}  // namespace
