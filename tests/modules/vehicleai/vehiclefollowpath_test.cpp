// Driving to a position: the corridor test, straight seeking and its
// control, the path search and following, and a search that finds nothing.
#include "modules/vehicleai/vehiclefollowpath.h"

#include "graph/navpath.h"
#include "tests/modules/vehicleai/drivingfixture.h"

namespace {

using namespace TOVU::StateMachineSys;
using test::BrainVehicle;
using test::KnownMachine;
using M = VehicleFollowPathStateMachine;

TEST(CorridorTest, BetweenTheEdgesOnly) {
    test::RecordingAssertHandler recorded;
    const QvV3d up{0, 1, 0};
    const struct {
        const char* what;
        QvV3d p, a, b;
        float wa, wb;
        bool inside;
    } cases[] = {
        {"on the centre line", {5, 0, 0}, {0, 0, 0}, {10, 0, 0}, 2, 2, true},
        {"high above the centre line", {5, 30, 0}, {0, 0, 0}, {10, 0, 0}, 2, 2, true},
        {"inside the wider end", {9, 0, 3}, {0, 0, 0}, {10, 0, 0}, 1, 4, true},
        {"outside the narrow end", {1, 0, 3}, {0, 0, 0}, {10, 0, 0}, 1, 4, false},
        {"beside it", {5, 0, 2.5f}, {0, 0, 0}, {10, 0, 0}, 2, 2, false},
        {"no width", {5, 0, 0}, {0, 0, 0}, {10, 0, 0}, 0, 2, false},
        {"along the up axis", {0, 5, 0}, {0, 0, 0}, {0, 10, 0}, 2, 2, false},
    };
    for (const auto& c : cases) EXPECT_EQ(M::IsInCorridor(c.p, c.a, c.b, c.wa, c.wb, up), c.inside) << c.what;
    EXPECT_TRUE(recorded.reports.empty());
    // Coincident ends: reported, and no answer built from a zero vector.
    EXPECT_FALSE(M::IsInCorridor({0, 0, 0}, {3, 0, 3}, {3, 0, 3}, 2, 2, up));
    EXPECT_EQ(recorded.reports.size(), test::Reported(1));
}

class FollowPathTest : public test::DrivingTest {
protected:
    void SetUp() override {
        DrivingTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(BuildVehicleFollowPathTable());
        brain = MakeBoundBrain(1, {50, 0, 2}, &car);
        car->Place({50, 0, 2}, 1.5707964f);  // facing +x
    }
    M* Drive(const QvV3d& to, bool stop = false) {
        return Run<M>(brain, M::kTableName, [&](M& m) {
            m.SetTargetPosition(to);
            m.SetStopAtTarget(stop);
        });
    }
    CarBrain* brain = nullptr;
    BrainVehicle* car = nullptr;
};

TEST_F(FollowPathTest, SeeksInClearLineWithoutASearchAndIgnoresHeight) {
    ASSERT_NE(AddGrid(), nullptr);
    car->velocity = {0, 0, 0};
    M* m = Drive({90, 0, 2});
    const KnownMachine seek(m);
    Frame(brain);
    Frame(brain);
    ASSERT_TRUE(Runs(brain, seek));
    EXPECT_STREQ(m->GetStateName(), "seekToTarget");
    EXPECT_TRUE(m->GetFlags() & M::FLAG_SEEKING);
    EXPECT_EQ(m->GetPath(), nullptr);
    EXPECT_EQ(searcher->GetLivePathCount(), 0u);
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 1.0f);
    EXPECT_FLOAT_EQ(brain->GetBraking(), 0.0f);
    EXPECT_FALSE(brain->GetHandbrake());
    EXPECT_NEAR(brain->GetSteering(), 0.0f, 1e-3f);

    // 1.9 m away across the ground but 10 m up: reached.
    const QvV3d front = brain->GetVehicleProxy()->GetPosition();
    const KnownMachine reach(Drive({front.x, 10, front.z + 1.9f}));
    Frame(brain);
    EXPECT_FALSE(Runs(brain, reach));
}

TEST_F(FollowPathTest, SeekControlBrakesOverTheLimitAndStopsAtTheTarget) {
    ASSERT_NE(AddGrid(), nullptr);
    // Seeking keeps to no road: the limit is the fraction of 45 mph.
    const float limit = DrivingControlStep::kNoRoadSpeedLimit * brain->GetDrivingAttributes()->GetSpeedLimitFraction();
    car->velocity = {limit + 3.0f, 0, 0};
    M* m = Drive({500, 0, 2});
    Frame(brain);
    ASSERT_STREQ(m->GetStateName(), "seekToTarget");
    Frame(brain);
    EXPECT_NEAR(brain->GetBraking(), 3.0f / DrivingControlStep::kBrakeRange, 1e-5f);
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 1.0f);
    // With the stop flag the car brakes fully once the target is within its
    // stopping distance (squared against squared).
    car->velocity = {4.0f, 0, 0};
    m = Drive({56.0f, 0, 2}, true);  // 3.5 m from the front point, 4.32 m to stop
    Frame(brain);
    Frame(brain);
    EXPECT_FLOAT_EQ(brain->GetBraking(), 1.0f);
    EXPECT_FLOAT_EQ(brain->GetAcceleration(), 0.0f);
}

TEST_F(FollowPathTest, SearchesAroundAWallAndFollowsThePath) {
    ASSERT_NE(AddGrid(), nullptr);
    AddWall({70, 1.5f, 0}, {0.5f, 3.0f, 20.0f, 0.0f});
    M* m = Drive({90, 0, 2});
    const KnownMachine known(m);
    Frame(brain);
    ASSERT_TRUE(Runs(brain, known));
    // The first slice of the search ends it at once: the path exists as
    // soon as "findPath" is entered.
    ASSERT_NE(m->GetPath(), nullptr);
    EXPECT_GE(m->GetPath()->GetNodeCount(), 2u);
    EXPECT_EQ(searcher->GetLiveSearchCount(), 0u);
    Frame(brain);
    EXPECT_STREQ(m->GetStateName(), "followGraphClient");
    EXPECT_TRUE(m->GetFlags() & M::FLAG_FOLLOWING);
    EXPECT_FALSE(brain->GetHandbrake());
    brain->GetTree().Remove(m);
    EXPECT_EQ(searcher->GetLivePathCount(), 0u);  // released with the machine
}

TEST_F(FollowPathTest, NoPathInterruptsTheRootAndEnds) {
    // No graph: no start node, no search.
    AddWall({70, 1.5f, 0}, {0.5f, 3.0f, 20.0f, 0.0f});
    const KnownMachine known(Drive({90, 0, 2}));
    Frame(brain);
    Frame(brain);
    EXPECT_FALSE(Runs(brain, known));
    EXPECT_EQ(searcher->GetLiveSearchCount(), 0u);
}

}  // namespace
