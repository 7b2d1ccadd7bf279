// The vehicle proxy over a placed vehicle in a physics world: steering,
// the per-frame caches, the sphere test and its exclusions, the cached
// nearest node, the look-ahead phantom and the obstacles it counts.
#include "modules/vehicleai/vehicleproxy.h"

#include "framework/toolkits/time/gametime.h"
#include "tests/modules/vehicleai/vehicleaifixture.h"
#include "tests/support/configuration.h"

namespace {

using test::RoadObstacle;

constexpr float kDegree = 3.14159265f / 180.0f;

class VehicleProxyTest : public test::VehicleAITest {
protected:
    void TearDown() override {
        proxy.reset();
        VehicleAITest::TearDown();
    }
    VehicleProxy& Proxy(test::KinematicVehicle* v) {
        proxy = std::make_unique<VehicleProxy>(v);
        return *proxy;
    }
    size_t Asserted(const std::string& text) const {
        size_t n = 0;
        for (const std::string& e : recorded.Expressions()) n += e == text;
        return n;
    }
    std::unique_ptr<VehicleProxy> proxy;
};

TEST_F(VehicleProxyTest, SteeringReachesFullLockAt28Degrees) {
    VehicleProxy& p = Proxy(MakeVehicle({0, 0, 0}, 0.0f, false));
    const struct {
        float yawDegrees;
        float steering;
    } cases[] = {{20.0f, -0.7142857f}, {40.0f, -1.0f}, {-40.0f, 1.0f}, {0.0f, 0.0f}, {-14.0f, 0.5f}};
    for (const auto& c : cases) EXPECT_NEAR(p.GetSteeringToYaw(c.yawDegrees * kDegree), c.steering, 1e-5f) << c.yawDegrees;
    // A point 20 degrees to the right of the front point's forward line.
    const QvV3d front = p.GetPosition();
    const QvV3d point{front.x + 10.0f * std::sin(20.0f * kDegree), 0.0f, front.z + 10.0f * std::cos(20.0f * kDegree)};
    EXPECT_NEAR(p.GetSteeringToPoint(point), -0.7142857f, 1e-5f);
}

TEST_F(VehicleProxyTest, ForwardAndFrontPointHoldForTheFrame) {
    test::KinematicVehicle* v = MakeVehicle({3, 0, 4}, 90.0f * kDegree, false);
    VehicleProxy& p = Proxy(v);
    EXPECT_NEAR(p.GetPosition().x, 3.0f + VehicleProxy::kFrontOffset, 1e-5f);
    EXPECT_NEAR(p.GetPosition().z, 4.0f, 1e-5f);
    EXPECT_NEAR(p.GetForward().x, 1.0f, 1e-6f);
    v->Place({10, 0, 10}, 0.0f);
    EXPECT_NEAR(p.GetPosition().x, 3.0f + VehicleProxy::kFrontOffset, 1e-5f);  // same frame
    EXPECT_NEAR(p.GetForward().x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.GetHeading(), 0.0f, 1e-6f);  // not cached
    p.ClearFrameCaches();
    EXPECT_NEAR(p.GetPosition().z, 10.0f + VehicleProxy::kFrontOffset, 1e-5f);
    EXPECT_NEAR(p.GetBearingTo({10, 0, 0}), 3.14159265f, 1e-5f);
    EXPECT_NEAR(p.GetYawDifferenceTo({20, 0, 10}), -90.0f * kDegree, 1e-5f);
}

// Vehicles and bodies lie on layer 5, walls on layer 1: the test without
// excluded ids sees layer 1 only, with them layers 1 and 5 but never the
// vehicle itself.
TEST_F(VehicleProxyTest, SphereTestLayersAndExclusions) {
    test::KinematicVehicle* v = MakeVehicle({0, 0, 0}, 0.0f);
    MakeWall({0, 1.5f, 20.0f}, {5.0f, 2.0f, 0.5f, 0.0f});
    RoadObstacle* other = MakeObstacle({30, 0, 0});
    Step();
    VehicleProxy& p = Proxy(v);
    EXPECT_FALSE(p.IsClearLine({0, 0, 30.0f}, nullptr, 0));  // the wall
    EXPECT_TRUE(p.IsClearLine({0, 0, 15.0f}, nullptr, 0));
    const QvV3d behind{0, 0, -6.0f}, through{0, 0, 6.0f}, beyondOther{36, 0, 0};
    const uint32_t unrelated[3] = {4000, 4001, 4002};
    const uint32_t withOther[4] = {4000, 4001, 4002, other->GetCollisionId()};
    EXPECT_TRUE(p.IsClearLinearCast(behind, through, nullptr, 0));
    EXPECT_TRUE(p.IsClearLinearCast(behind, through, unrelated, 1));  // its own id goes first
    EXPECT_TRUE(p.IsClearLinearCast({24, 0, 0}, beyondOther, nullptr, 0));
    EXPECT_FALSE(p.IsClearLinearCast({24, 0, 0}, beyondOther, unrelated, 3));
    EXPECT_TRUE(p.IsClearLinearCast({24, 0, 0}, beyondOther, withOther + 3, 1));
    EXPECT_EQ(Asserted("numExcluded<MAX_NUM_EXCLUDE_ENTITIES"), 0u);
    // More than 3: the assertion, then the first 3 only.
    EXPECT_FALSE(p.IsClearLinearCast({24, 0, 0}, beyondOther, withOther, 4));
    EXPECT_EQ(Asserted("numExcluded<MAX_NUM_EXCLUDE_ENTITIES"), test::Reported(1));
    EXPECT_FALSE(p.IsClearLine(beyondOther, withOther, 4));
    EXPECT_EQ(Asserted("numExcludedInternal <= MAX_NUM_EXCLUDE_ENTITIES"), test::Reported(1));
}

// The first entity has the collision id 0, which is not "no entity": with
// ids to leave out, its sphere test leaves out its own body and still meets a
// wall (a body of no entity).
TEST_F(VehicleProxyTest, TheFirstVehicleLeavesOutItsBodyButNotTheWalls) {
    test::KinematicVehicle* v = MakeVehicle({0, 0, 0}, 0.0f);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->GetCollisionId(), 0u);
    MakeWall({0, 1.5f, 20.0f}, {5.0f, 2.0f, 0.5f, 0.0f});
    Step();
    VehicleProxy& p = Proxy(v);
    const uint32_t unrelated[1] = {4000};
    const struct {
        const char* what;
        QvV3d from, to;
        bool clear;
    } cases[] = {
        {"through its own body", {0, 0, -6.0f}, {0, 0, 6.0f}, true},
        {"into the wall", {0, 0, 15.0f}, {0, 0, 25.0f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(p.IsClearLinearCast(c.from, c.to, unrelated, 1), c.clear) << c.what;
}

TEST_F(VehicleProxyTest, NearestNodeSkipsWalledNodesAndIsCachedPerMillisecondAndPlace) {
    test::GraphImageBuilder g;
    g.nodes = {{0, 0, 5.0f}, {0, 0, -8.0f}, {40, 0, 0}};
    g.ConnectBothWays({{0, 1}, {1, 2}});
    NavGraph* graph = AddGraph(g);
    ASSERT_NE(graph, nullptr);
    MakeWall({0, 1.5f, 3.0f}, {3.0f, 2.0f, 0.2f, 0.0f});
    Step();
    test::KinematicVehicle* v = MakeVehicle({0, 0, 0}, 0.0f, false);
    VehicleProxy& p = Proxy(v);
    g_gameTime.gameMs = 100;
    EXPECT_EQ(p.GetNearestGraphNode(), Node(graph, 1));  // node 0 is nearer but walled off
    // Moved within the same millisecond: the cached answer.
    v->Place({39, 0, 0}, 0.0f);
    EXPECT_EQ(p.GetNearestGraphNode(), Node(graph, 1));
    // A later millisecond at the same place: still cached.
    v->Place({0, 0, 0}, 0.0f);
    g_gameTime.gameMs = 101;
    RemoveWalls();
    Step();
    EXPECT_EQ(p.GetNearestGraphNode(), Node(graph, 1));
    // A later millisecond elsewhere searches again.
    v->Place({38, 0, 0}, 0.0f);
    g_gameTime.gameMs = 102;
    EXPECT_EQ(p.GetNearestGraphNode(), Node(graph, 2));
    g_gameTime.gameMs = 0;
}

TEST_F(VehicleProxyTest, PhantomCoversTheLookAheadBoxOnLayer11) {
    test::KinematicVehicle* v = MakeVehicle({1, 0, 2}, 0.0f, false);
    VehicleProxy& p = Proxy(v);
    EXPECT_EQ(p.GetPhantom(), nullptr);
    EXPECT_FALSE(p.IsDynamicObstacleAhead());
    ASSERT_TRUE(p.CreatePhantom());
    PhysicsKit::Vector4 lo, hi;
    p.GetPhantom()->GetAabb(lo, hi);
    EXPECT_NEAR(lo.x, 1.0f - 15.243902f, 1e-4f);
    EXPECT_NEAR(hi.x, 1.0f + 15.243902f, 1e-4f);
    EXPECT_NEAR(lo.y, -1.8292683f, 1e-4f);
    EXPECT_NEAR(lo.z, 2.0f + 2.4695122f, 1e-4f);
    EXPECT_NEAR(hi.z, 2.0f + 32.957316f, 1e-4f);
    EXPECT_EQ(CollisionFilter::GetLayer(p.GetPhantom()->GetCollidable()->GetCollisionFilterInfo()), 11u);
    EXPECT_EQ(p.GetPhantom()->GetWorld(), world);
    v->Place({1, 0, 2}, 90.0f * kDegree);
    p.UpdatePhantom();
    p.GetPhantom()->GetAabb(lo, hi);
    EXPECT_NEAR(lo.x, 1.0f + 2.4695122f, 1e-4f);
    EXPECT_NEAR(lo.z, 2.0f - 15.243902f, 1e-4f);
}

TEST_F(VehicleProxyTest, ObstaclesAheadByDistanceCourseAndKind) {
    // Facing 45 degrees: the phantom's box also covers ground behind the car.
    const float yaw = 45.0f * kDegree;
    const QvV3d ahead{std::sin(yaw), 0.0f, std::cos(yaw)};
    const struct {
        const char* name;
        float distance;
        bool vehicle;
        bool moving;  // toward the car
        bool counts;
    } cases[] = {
        {"parked ahead, car at rest creeps into it", 6.0f, false, false, true},
        {"closer than the front offset", 2.0f, false, false, false},
        {"parked beyond the near zone, car at rest", 20.0f, false, false, false},
        {"character behind, coming at the car", -7.0f, false, true, true},
        {"vehicle behind, coming at the car", -7.0f, true, true, false},
        {"vehicle ahead, coming at the car", 6.0f, true, true, true},
    };
    // Each case on ground of its own, far from the others.
    float x = 0.0f;
    std::vector<std::unique_ptr<VehicleProxy>> proxies;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        x += 200.0f;
        const QvV3d where{x + ahead.x * c.distance, 0.0f, ahead.z * c.distance};
        const float sign = c.distance > 0.0f ? -3.0f : 3.0f;
        const QvV3d towardCar{ahead.x * sign, 0.0f, ahead.z * sign};
        test::KinematicVehicle* car = MakeVehicle({x, 0, 0}, yaw);
        if (c.vehicle) {
            test::KinematicVehicle* v = MakeVehicle(where, yaw + 3.14159265f);
            if (c.moving) v->velocity = towardCar;
        } else {
            MakeObstacle(where, c.moving ? towardCar : QvV3d{0, 0, 0});
        }
        proxies.push_back(std::make_unique<VehicleProxy>(car));
        ASSERT_TRUE(proxies.back()->CreatePhantom());
        Step();
        EXPECT_EQ(proxies.back()->IsDynamicObstacleAhead(), c.counts);
    }
    sim.reset();  // the entities go before the phantoms bound to the cars
    proxies.clear();
}

// A vehicle that goes takes its look-ahead phantom out of the world at once:
// another car's look-ahead, which overlapped it, no longer finds it, and the
// proxy answers as one without a vehicle until its brain deletes it.
TEST_F(VehicleProxyTest, TheLookAheadPhantomGoesWithItsVehicle) {
    test::KinematicVehicle* gone = MakeVehicle({0, 0, 0}, 0.0f, false);
    test::KinematicVehicle* stays = MakeVehicle({0, 0, 20}, 3.14159265f, false);
    VehicleProxy& p = Proxy(gone);
    VehicleProxy other(stays);
    ASSERT_TRUE(p.CreatePhantom());
    ASSERT_TRUE(other.CreatePhantom());
    Step();
    ASSERT_EQ(world->GetPhantoms().size(), 2u);
    other.IsDynamicObstacleAhead();  // the overlapping entities, worked out once
    const size_t reports = recorded.reports.size();
    delete gone;
    EXPECT_EQ(p.GetVehicle(), nullptr);
    EXPECT_EQ(p.GetPhantom(), nullptr);
    ASSERT_EQ(world->GetPhantoms().size(), 1u);
    EXPECT_EQ(world->GetPhantoms()[0], other.GetPhantom());
    EXPECT_EQ(recorded.reports.size(), reports) << "no physics object named the vehicle as it went";
    EXPECT_FALSE(other.IsDynamicObstacleAhead());
    Step();
    EXPECT_FALSE(other.IsDynamicObstacleAhead());
    EXPECT_FALSE(p.IsDynamicObstacleAhead());
    p.UpdatePhantom();
    EXPECT_EQ(p.GetPhantom(), nullptr);
}

TEST_F(VehicleProxyTest, CreatePhantomWithoutAVehicleAsserts) {
    VehicleProxy p(nullptr);
    EXPECT_FALSE(p.CreatePhantom());
    EXPECT_EQ(Asserted("GetVehicle()"), test::Reported(1));
    EXPECT_EQ(p.GetPhantom(), nullptr);
}

}  // namespace
