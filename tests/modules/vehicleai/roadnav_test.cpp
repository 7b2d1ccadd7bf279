// The road navigator and its lanes on a small road graph: a straight road
// A - B - C along x with a cross road D - B - E along z at B. The scores,
// placing on the graph, following it, the junction rules on roads, the held
// road's release, and the lanes: setting, clamping, moving, and choosing
// around parked bodies.
#include "modules/vehicleai/roadnav.h"

#include "modules/vehicleai/vehicleproxy.h"
#include "tests/modules/vehicleai/vehicleaifixture.h"
#include "tests/support/configuration.h"

namespace {

using test::RoadObstacle;

constexpr float kDegree = 3.14159265f / 180.0f;
enum : uint32_t { A = 0, B = 1, C = 2, D = 3, E = 4 };

QvV3d Direction(float degreesFromX) {
    return {std::cos(degreesFromX * kDegree), 0.0f, std::sin(degreesFromX * kDegree)};
}

class RoadNavTest : public test::VehicleAITest {
protected:
    void SetUp() override {
        VehicleAITest::SetUp();
        if (HasFatalFailure()) return;
        test::GraphImageBuilder g;
        g.nodes = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {100, 0, 100}, {100, 0, -100}};
        g.ConnectBothWays({{A, B}, {B, C}, {B, D}, {B, E}});
        const uint16_t shape = test::AddRoadProperties(g, test::RoadShape(2, 2, 16.0f, 4.0f, 0.0f));
        for (auto& c : g.connections) {
            c.propertyInstance = shape;
            c.length = 100.0f;
        }
        graph = AddGraph(g);
        ASSERT_NE(graph, nullptr);
    }
    void TearDown() override {
        proxy.reset();
        VehicleAITest::TearDown();
    }
    // A proxy (and so a navigator) for a vehicle at `at` facing `yaw`.
    RoadNav& Navigator(const QvV3d& at, float yaw) {
        car = MakeVehicle(at, yaw, false);
        proxy = std::make_unique<VehicleProxy>(car);
        proxy->GetRoadNav().SetOwners(nullptr, proxy.get());
        return proxy->GetRoadNav();
    }
    SafePtr<Road> RoadOf(uint32_t a, uint32_t b) { return roads->GetRoad(Node(graph, a), Node(graph, b)); }
    bool Is(Road* pRoad, uint32_t a, uint32_t b) { return pRoad != nullptr && pRoad == RoadOf(a, b).Get(); }

    NavGraph* graph = nullptr;
    test::KinematicVehicle* car = nullptr;
    std::unique_ptr<VehicleProxy> proxy;
};

TEST_F(RoadNavTest, WanderScoresStayWithin127AndNeverTurnBackPast135Degrees) {
    RoadNav& nav = Navigator({50, 0, 0}, 90.0f * kDegree);  // facing +x
    GraphClient* client = &nav.GetGraphClient();
    nav.GetGraphClient().ClearTarget();
    g_randomFloatCounter = 0;
    for (int i = 0; i < 1024; ++i) {
        const int32_t s = RoadNav::WanderScore(client, Node(graph, B), Node(graph, C));
        ASSERT_GE(s, 0);
        ASSERT_LE(s, 127);
    }
    EXPECT_EQ(RoadNav::WanderScore(client, Node(graph, B), Node(graph, A)), 0);  // 180 degrees
    // Toward an entity: straight at it 126, straight away 0.
    RoadObstacle* target = MakeObstacle({100, 0, 300});
    nav.GetGraphClient().SetTargetEntity(target);
    EXPECT_EQ(RoadNav::WanderScore(client, Node(graph, B), Node(graph, D)), 126);
    EXPECT_EQ(RoadNav::WanderScore(client, Node(graph, B), Node(graph, E)), 0);
}

TEST_F(RoadNavTest, ChaseAndLeadChooseOnlyNearTheConnectionsEnd) {
    RoadObstacle* target = MakeObstacle({100, 0, 300}, {0, 0, -100.0f});
    const struct {
        const char* name;
        float x;  // where the vehicle starts on A - B, heading for B
        bool lead;
        uint32_t candidate;
        int32_t score;
    } cases[] = {
        {"chase, 30 m from B", 70.0f, false, D, -127},
        {"chase, 5 m from B, toward the target", 95.0f, false, D, 126},
        {"chase, 5 m from B, away from it", 95.0f, false, E, 0},
        {"chase, 5 m from B, across", 95.0f, false, C, 63},
        // In 5 s the target stands 200 m the other side of B.
        {"lead, 5 m from B, toward where it will be", 95.0f, true, E, 126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoadNav& nav = Navigator({c.x, 0, 0}, 90.0f * kDegree);
        const QvV3d facing{1, 0, 0};
        ASSERT_TRUE(c.lead ? nav.StartLead(target, {c.x, 0, 0}, facing) : nav.StartChase(target, {c.x, 0, 0}, facing));
        GraphClient* client = &nav.GetGraphClient();
        EXPECT_EQ((c.lead ? RoadNav::LeadScore : RoadNav::ChaseScore)(client, Node(graph, B), Node(graph, c.candidate)),
                  c.score);
    }
    target->velocity = {0, 0, 0};
}

TEST_F(RoadNavTest, PlacingHeadsForTheHeldRoadsEndItFacesAndLeadKeepsUTurns) {
    RoadNav& nav = Navigator({60, 0, 0}, 90.0f * kDegree);
    ASSERT_TRUE(nav.StartWander({60, 0, 0}, {1, 0, 0}));  // nearest node B
    EXPECT_TRUE(Is(nav.GetCurrentRoad(), A, B));
    EXPECT_TRUE(nav.IsHeadingToEnd());
    EXPECT_EQ(nav.GetGraphClient().GetNextNode(), Node(graph, B));
    // On the held road facing back: heads for its start node.
    ASSERT_TRUE(nav.StartWander({60, 0, 0}, {-1, 0, 0}));
    EXPECT_EQ(nav.GetGraphClient().GetNextNode(), Node(graph, A));
    EXPECT_FALSE(nav.IsHeadingToEnd());
    EXPECT_FALSE(nav.IsFacingAlong());

    RoadObstacle* target = MakeObstacle({0, 0, 0});
    ASSERT_TRUE(nav.StartLead(target, {60, 0, 0}, {1, 0, 0}));
    ASSERT_TRUE(nav.StartWander({60, 0, 0}, {1, 0, 0}));
    EXPECT_TRUE(nav.GetGraphClient().GetFlags() & GraphClient::FLAG_TURN_BACK);
}

TEST_F(RoadNavTest, OnTheGraphTheTargetLeadsInLaneAndTheRoadFollowsTheClient) {
    RoadNav& nav = Navigator({60, 0, 0}, 90.0f * kDegree);
    nav.SetAutomaticLaneChoice(false);
    ASSERT_TRUE(nav.StartWander({60, 0, 0}, {1, 0, 0}));
    // The client runs at least the lead distance ahead (its advance also
    // covers the lane's sideways offset); the target is in lane 1, 2 m to
    // the right of travel (the right of +x is +z).
    for (float x = 60.0f; x < 140.0f; x += 2.0f) {
        const QvV3d p{x, 0, 0};
        ASSERT_TRUE(nav.UpdateOnGraph(1.0f / 30.0f, p, {1, 0, 0})) << x;
        const QvV3d t = nav.GetTargetPosition();
        if (x < 80.0f) {  // short of the curve into the next road
            EXPECT_GE(t.x, x + RoadNav::kDefaultTargetLeadDistance) << x;
            EXPECT_LE(t.x, x + 2.0f * RoadNav::kDefaultTargetLeadDistance + 2.0f) << x;
            EXPECT_NEAR(t.z, 2.0f, 1e-3f) << x;
        }
    }
    // Past B the client took a road out of B that is not the way back.
    Road* pRoad = nav.GetCurrentRoad();
    ASSERT_NE(pRoad, nullptr);
    EXPECT_FALSE(Is(pRoad, A, B));
    EXPECT_TRUE(pRoad->GetStartNode() == Node(graph, B) || pRoad->GetEndNode() == Node(graph, B));
    EXPECT_EQ(nav.GetLastUpdateResult(), 1u);
}

TEST_F(RoadNavTest, OnRoadsJunctionZonesChangeRoadsByTheWantedDirection) {
    const struct {
        const char* name;
        float x;
        float wantedDegrees;
        uint32_t a, b;  // the road held after the update
    } cases[] = {
        {"in the zone, 60 degrees off: the best road at B", 95.0f, 60.0f, B, D},
        {"in the zone, 20 degrees off: kept", 95.0f, 20.0f, A, B},
        {"past B (fraction 1), 20 degrees off: the best road at B", 103.0f, 20.0f, B, C},
        {"past B, wanting back along the road: kept", 103.0f, 180.0f, A, B},
        {"mid road, 60 degrees off: kept", 50.0f, 60.0f, A, B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoadNav& nav = Navigator({c.x, 0, 2}, 90.0f * kDegree);
        nav.SetRoad(RoadOf(A, B), {c.x, 0, 2}, true, true);
        ASSERT_TRUE(nav.UpdateOnRoads(0.0f, {c.x, 0, 2}, {1, 0, 0}, Direction(c.wantedDegrees)));
        EXPECT_TRUE(Is(nav.GetCurrentRoad(), c.a, c.b));
    }
}

TEST_F(RoadNavTest, OnRoadsTheTargetLeadsPastTheEndAndJunctionDistancesFollow) {
    RoadNav& nav = Navigator({50, 0, 2}, 90.0f * kDegree);
    EXPECT_EQ(nav.GetDistanceToJunction(), -1.0f);
    float maxCos = 0.0f, minCos = 0.0f;
    EXPECT_FALSE(nav.GetJunctionTurnCosines(&maxCos, &minCos));
    EXPECT_EQ(nav.GetDistanceToRightEdge({50, 0, 2}), 0.0f);
    // No road held: the nearest one is taken.
    ASSERT_TRUE(nav.UpdateOnRoads(0.0f, {50, 0, 2}, {1, 0, 0}, {1, 0, 0}));
    EXPECT_TRUE(Is(nav.GetCurrentRoad(), A, B));
    EXPECT_FLOAT_EQ(nav.GetDistanceToJunction(), 50.0f - 8.0f);
    EXPECT_FLOAT_EQ(nav.GetDistanceToRightEdge({50, 0, 2}), 6.0f);
    EXPECT_FLOAT_EQ(nav.GetDistanceToLeftEdge({50, 0, 2}), 10.0f);
    ASSERT_TRUE(nav.GetJunctionTurnCosines(&maxCos, &minCos));
    EXPECT_NEAR(maxCos, 1.0f, 1e-6f);   // straight on to C
    EXPECT_NEAR(minCos, 0.0f, 1e-6f);   // the cross road
    ASSERT_TRUE(nav.UpdateOnRoads(0.0f, {99, 0, 2}, {1, 0, 0}, {1, 0, 0}));
    EXPECT_TRUE(Is(nav.GetCurrentRoad(), A, B));
    EXPECT_EQ(nav.GetDistanceToJunction(), 0.0f);
    EXPECT_NEAR(nav.GetTargetPosition().x, 99.0f + RoadNav::kDefaultTargetLeadDistance, 1e-3f);
    EXPECT_NEAR(nav.GetTargetPosition().z, 2.0f, 1e-5f);
    // Heading for A: lane 1 lies on the other side, the target leads back.
    ASSERT_TRUE(nav.UpdateOnRoads(0.0f, {50, 0, -2}, {-1, 0, 0}, {-1, 0, 0}));
    EXPECT_NEAR(nav.GetTargetPosition().x, 50.0f - RoadNav::kDefaultTargetLeadDistance, 1e-3f);
    EXPECT_NEAR(nav.GetTargetPosition().z, -2.0f, 1e-5f);
}

TEST_F(RoadNavTest, TheLastNavigatorOnARoadFreesItAndItsPhantom) {
    RoadNav first;
    RoadNav second;
    first.SetRoad(RoadOf(A, B), {50, 0, 0}, true, true);
    second.SetRoad(RoadOf(A, B), {50, 0, 0}, true, true);
    ASSERT_EQ(roads->GetNumRoads(), 1u);
    const size_t phantoms = world->GetPhantoms().size();
    first.SetRoad(SafePtr<Road>(), {0, 0, 0}, true, true);
    EXPECT_EQ(roads->GetNumRoads(), 1u);
    second.SetRoad(RoadOf(B, C), {150, 0, 0}, true, true);
    EXPECT_EQ(roads->GetNumRoads(), 1u);  // A - B went, B - C came
    EXPECT_TRUE(Is(second.GetCurrentRoad(), B, C));
    EXPECT_EQ(world->GetPhantoms().size(), phantoms);
    {
        RoadNav third;
        third.SetRoad(RoadOf(B, D), {100, 0, 50}, true, true);
        EXPECT_EQ(roads->GetNumRoads(), 2u);
    }
    EXPECT_EQ(roads->GetNumRoads(), 1u);
}

TEST_F(RoadNavTest, WhenItsGraphUnloadsTheNavigatorAnswersNoRoad) {
    RoadNav& nav = Navigator({50, 0, 2}, 90.0f * kDegree);
    nav.SetLane(2.0f, 0.0f);
    nav.SetRoad(RoadOf(A, B), {50, 0, 2}, true, true);
    ASSERT_NE(nav.GetCurrentRoad(), nullptr);
    ASSERT_TRUE(graphs->Unload("GRAPH", graph));
    Tick();
    EXPECT_EQ(roads->GetNumRoads(), 0u);
    EXPECT_EQ(nav.GetCurrentRoad(), nullptr);
    EXPECT_EQ(nav.GetDistanceToJunction(), -1.0f);
    float maxCos = 0.0f, minCos = 0.0f;
    EXPECT_FALSE(nav.GetJunctionTurnCosines(&maxCos, &minCos));
    EXPECT_EQ(nav.GetDistanceToLeftEdge({50, 0, 2}), 0.0f);
    EXPECT_EQ(nav.ChooseLane(), 2.0f);
    const QvV3d before = nav.GetTargetPosition();
    EXPECT_FALSE(nav.UpdateOnRoads(0.1f, {50, 0, 2}, {1, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(nav.GetTargetPosition().x, before.x);
    EXPECT_FALSE(nav.StartWander({50, 0, 2}, {1, 0, 0}));  // no node to head for
}

// ---- lanes ----

TEST_F(RoadNavTest, SetLaneClampsAndMovesAtItsRateJumpingAMissingMedian) {
    RoadNav& nav = Navigator({50, 0, 2}, 90.0f * kDegree);
    nav.SetAutomaticLaneChoice(false);
    nav.SetLane(3.0f, 1.0f);  // no road: both at once
    EXPECT_EQ(nav.GetTargetLane(), 3.0f);
    EXPECT_EQ(nav.GetCurrentLane(), 3.0f);
    EXPECT_EQ(nav.GetLaneChangeFractionPerSecond(), 0.0f);
    nav.SetRoad(RoadOf(A, B), {50, 0, 2}, true, true);  // clamps to the 2 lanes on the right
    EXPECT_EQ(nav.GetTargetLane(), 2.0f);
    nav.SetLane(1.0f, 0.0f);
    nav.SetLane(5.0f, 2.0f);
    EXPECT_EQ(nav.GetTargetLane(), 2.0f);
    EXPECT_EQ(nav.GetCurrentLane(), 1.0f);
    EXPECT_FLOAT_EQ(nav.GetLaneChangeFractionPerSecond(), 0.5f);
    nav.SetLane(2.0f, 10.0f);  // the same target: the change goes on
    EXPECT_FLOAT_EQ(nav.GetLaneChangeFractionPerSecond(), 0.5f);
    nav.SetLane(-1.0f, 0.0f);  // at once; the rate stays
    EXPECT_EQ(nav.GetCurrentLane(), -1.0f);
    EXPECT_FLOAT_EQ(nav.GetLaneChangeFractionPerSecond(), 0.5f);

    // No median: from 1 to -1, over the middle in one jump.
    nav.SetLane(1.0f, 0.0f);
    nav.SetLane(-1.0f, 1.0f);
    const float expected[] = {0.8f, 0.6f, -0.5f, -0.7f, -0.9f, -1.0f};
    for (float e : expected) {
        nav.UpdateLane(0.1f);
        EXPECT_NEAR(nav.GetCurrentLane(), e, 1e-5f);
    }
    nav.UpdateLane(0.2f);  // arrived: stays
    EXPECT_EQ(nav.GetCurrentLane(), -1.0f);

    nav.SetRoad(SafePtr<Road>(), {0, 0, 0}, true, true);
    recorded.reports.clear();
    nav.UpdateLane(0.1f);
    EXPECT_EQ(recorded.Expressions(), test::Reported({"m_pCurRoad"}));
    EXPECT_EQ(nav.GetCurrentLane(), -1.0f) << "nothing moves without a road";
}

TEST_F(RoadNavTest, LaneFromPositionByMedianLaneWidthAndSense) {
    const struct {
        float median, lane, lateral;
        bool headingToEnd;
        float expected;
    } cases[] = {
        {4.0f, 4.0f, 6.0f, true, 1.5f},  {4.0f, 4.0f, 6.0f, false, -1.5f}, {4.0f, 4.0f, -6.0f, true, -1.5f},
        {4.0f, 4.0f, 1.0f, true, 0.25f}, {0.0f, 4.0f, 2.0f, true, 1.0f},   {0.0f, 0.0f, 3.0f, true, 0.0f},
    };
    float z = 0.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.median << " " << c.lane << " " << c.lateral << " " << c.headingToEnd);
        z += 1000.0f;
        test::GraphImageBuilder g;
        g.nodes = {{0, 0, z}, {100, 0, z}};
        g.ConnectBothWays({{0, 1}});
        const uint16_t shape = test::AddRoadProperties(g, test::RoadShape(4, 4, 40.0f, c.lane, c.median));
        for (auto& k : g.connections) k.propertyInstance = shape;
        NavGraph* straight = AddGraph(g);
        ASSERT_NE(straight, nullptr);
        RoadNav nav;
        // The road runs along +x: its right vector is +z.
        nav.SetRoad(roads->GetRoad(Node(straight, 0), Node(straight, 1)), {50, 0, z}, c.headingToEnd, true);
        nav.SetLaneFromPosition({50, 0, z + c.lateral}, 0.0f);
        EXPECT_NEAR(nav.GetTargetLane(), c.expected, 1e-5f);
    }
}

TEST_F(RoadNavTest, ChooseLaneAroundParkedBodiesNeverAcrossTheMedian) {
    // At rest the vehicle creeps at 1.1178862 m/s; two 1 m spheres meet 2 s
    // ahead when the body stands 2 + 2 x 1.1178862 m ahead in the lane.
    const float twoSeconds = 2.0f + 2.0f * RoadNav::kCreepSpeed;
    const struct {
        const char* name;
        float lane;                       // the vehicle's target lane
        std::vector<QvV3d> bodies;        // offsets from (50, 0, 0)
        std::vector<QvV3d> velocities;    // one per body, or none
        float chosen;
    } cases[] = {
        {"clear road: stays", 1.0f, {}, {}, 1.0f},
        {"parked ahead in lane 1: lane 2", 1.0f, {{twoSeconds, 0, 2}}, {}, 2.0f},
        {"lanes 1 and 2 blocked, 2 sooner: stays, never lane -1", 1.0f, {{twoSeconds, 0, 2}, {2.5f, 0, 6}}, {}, 1.0f},
        {"in lane 2, parked ahead: lane 1 (no lane 3)", 2.0f, {{twoSeconds, 0, 6}}, {}, 1.0f},
        {"coming from behind: ignored", 1.0f, {{-6.0f, 0, 2}}, {{5.0f, 0, 0}}, 1.0f},
        {"beyond 100 ft: ignored", 1.0f, {{31.0f, 0, 2}}, {{-20.0f, 0, 0}}, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoadNav& nav = Navigator({50, 0, c.lane * 4.0f - 2.0f}, 90.0f * kDegree);
        nav.SetAutomaticLaneChoice(false);
        nav.SetRoad(RoadOf(A, B), car->GetPosition(), true, true);
        nav.SetLane(c.lane, 0.0f);
        std::vector<RoadObstacle*> made;
        for (size_t i = 0; i < c.bodies.size(); ++i) {
            const QvV3d at{50.0f + c.bodies[i].x, 0.0f, c.bodies[i].z};
            made.push_back(MakeObstacle(at, i < c.velocities.size() ? c.velocities[i] : QvV3d{0, 0, 0}));
        }
        Step();
        EXPECT_FLOAT_EQ(nav.ChooseLane(), c.chosen);
        // Off the scene for the next case.
        for (RoadObstacle* o : made) {
            world->RemoveEntity(o->body);
            o->body->RemoveReference();
            o->body = nullptr;
        }
    }
    RoadNav alone;
    alone.SetLane(-2.0f, 1.0f);
    EXPECT_EQ(alone.ChooseLane(), -2.0f);  // no road: the target lane
}

}  // namespace
