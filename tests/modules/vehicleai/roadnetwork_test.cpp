/*
 * Checks how a road network turns pairs of graph nodes into shared roads, and how a road answers
 * questions about position, lanes and junctions. Tests describe a small graph with a builder, load
 * it through the fixture and ask the network for roads by node handle, by direction or by
 * position. The network must hand back one road per node pair whatever the order of the nodes, and
 * must drop it when the last holder releases it or on the tick after its graph unloads. The
 * fixture keeps the graph manager and the network for one test at a time. The last test stands
 * apart and checks the random number sequence, whose counter is a global.
 */
#include "modules/vehicleai/roadnetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/mainloop/mainloop.h"
#include "graph/graphmanager.h"
#include "physics/collisionfilter.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/modules/vehicleai/roadproperties.h"
#include "tests/support/configuration.h"
#include "tests/support/graphfixtures.h"

namespace {

using test::FloatWord;
using test::RoadProperty;

// The index returned belongs to this builder, so it may only be stored in the propertyInstance of
// a connection of the same `g`.
uint16_t AddProperties(test::GraphImageBuilder& g, const std::vector<RoadProperty>& list) {
    return test::AddRoadProperties(g, list);
}

// The lane counts differ from each other so that a swap of left and right shows. The widths,
// heights, speeds and lane counts also differ from the defaults tested further down (width 19,
// lane 4, 2 + 2 lanes), so a property that was not read cannot pass unnoticed. Float values are
// stored as their 32-bit word, hence FloatWord.
const std::vector<RoadProperty> kFullRoad = {
    {"CMD_RoadNetworkConnectionFlags", GraphPropertyValue::ATTR_UINT32, 5},
    {"CMD_SetMaxSpeedHint", GraphPropertyValue::ATTR_FLOAT, FloatWord(60.0f)},
    {"CMD_SetSpeedLimit", GraphPropertyValue::ATTR_FLOAT, FloatWord(30.0f)},
    {"CMD_SetNumLeftLanes", GraphPropertyValue::ATTR_INT32, 1},
    {"CMD_SetNumRightLanes", GraphPropertyValue::ATTR_INT32, 3},
    {"CMD_SetRoadWidth", GraphPropertyValue::ATTR_FLOAT, FloatWord(10.0f)},
    {"CMD_SetLaneWidth", GraphPropertyValue::ATTR_FLOAT, FloatWord(3.0f)},
    {"CMD_SetMedianWidth", GraphPropertyValue::ATTR_FLOAT, FloatWord(1.0f)},
    {"CMD_SetMinHeight", GraphPropertyValue::ATTR_FLOAT, FloatWord(2.0f)},
    {"CMD_SetMaxHeight", GraphPropertyValue::ATTR_FLOAT, FloatWord(8.0f)},
};

class RoadNetworkTest : public test::SimManagerTest {
protected:
    void SetUp() override {
        test::SimManagerTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // checked for here before building on it.
        if (HasFatalFailure()) return;
        graphs = std::make_unique<GraphManager>(&allocator, 100);
        roads = std::make_unique<RoadNetwork>(&allocator);
    }
    void TearDown() override {
        // The network goes before the graph manager, the reverse of SetUp, because its roads refer
        // to nodes of the loaded graphs.
        roads.reset();
        graphs.reset();
        test::SimManagerTest::TearDown();
    }
    // Gives each graph of a test its own guid, counting from Guid(1). The test with two graphs
    // relies on this: its second graph names Guid(1) as neighbour, so the order of the Add calls
    // matters. The nodes must be in the builder before the call, as the tree is built over them
    // here.
    NavGraph* Add(test::GraphImageBuilder& g) {
        g.guid = Guid(++loaded, 0, 0, 0);
        g.RTreeOver(4);
        return test::LoadGraph(*graphs, g);
    }
    static GraphNodeHandle Node(NavGraph* pGraph, uint32_t i) { return GraphNodeHandle(pGraph, pGraph->GetNode(i)); }
    // Sends the running tick by hand. Roads of an unloaded graph are pruned in answer to it, so a
    // test decides exactly when that happens.
    static void Tick() {
        CMsg msg(iMsgRunningTick);
        CEventHandler::SendMsg(msg);
    }
    // Compares whole texts, so the caller must include the trailing newline of the message.
    int CountReports(const std::string& text) const {
        int n = 0;
        for (const test::RecordedReport& r : reports.writes) n += r.text == text ? 1 : 0;
        return n;
    }

    // Declared before its two users, so it is destroyed after them even if TearDown did not reset
    // them.
    DefaultIAllocator allocator;
    std::unique_ptr<GraphManager> graphs;
    std::unique_ptr<RoadNetwork> roads;
    uint32_t loaded = 0;
};

TEST_F(RoadNetworkTest, OnePairGivesOneRoadOrientedByPositionWithItsProperties) {
    // Node 1 lies at smaller x; the connection is authored 0 -> 1 only, so
    // the road runs 1 -> 0 against it and the lane counts swap.
    test::GraphImageBuilder g;
    g.nodes = {{10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    g.connections.push_back({0, 1, 10.0f});
    g.connections.back().propertyInstance = AddProperties(g, kFullRoad);
    NavGraph* graph = Add(g);
    ASSERT_NE(graph, nullptr);

    // Asking in both orders must give the same object, not merely an equal one; the count of 1
    // confirms that no second road was made.
    SafePtr<Road> ab = roads->GetRoad(Node(graph, 0), Node(graph, 1));
    SafePtr<Road> ba = roads->GetRoad(Node(graph, 1), Node(graph, 0));
    ASSERT_NE(ab.Get(), nullptr);
    EXPECT_EQ(ab.Get(), ba.Get());
    EXPECT_EQ(roads->GetNumRoads(), 1u);
    const Road& r = *ab;
    EXPECT_EQ(r.GetStartNode(), Node(graph, 1));
    EXPECT_EQ(r.GetDirection().x, 1.0f);
    EXPECT_EQ(r.GetRight().z, 1.0f);  // d x up
    EXPECT_EQ(r.GetNumRightLanes(), 1);
    EXPECT_EQ(r.GetNumLeftLanes(), 3);
    EXPECT_EQ(r.GetRoadFlags(), 5u);
    // Authored speeds are scaled on reading: 30 x 0.44715446 gives about 13.41.
    EXPECT_FLOAT_EQ(r.GetSpeedLimit(), 30.0f * 0.44715446f);
    EXPECT_FLOAT_EQ(r.GetMaxSpeedHint(), 60.0f * 0.44715446f);
    EXPECT_EQ(r.GetWidth(), 10.0f);
    EXPECT_EQ(r.GetLaneWidth(), 3.0f);
    EXPECT_EQ(r.GetMedianWidth(), 1.0f);
    EXPECT_EQ(r.GetMinHeight(), 2.0f);
    EXPECT_EQ(r.GetMaxHeight(), 8.0f);
    // The key holds the start node's identity in the high half and the end node's in the low half,
    // after orientation. Here node 1 is the start, so its identity is the high one although the
    // connection was authored from node 0.
    EXPECT_EQ(r.GetKey(), (uint64_t{RoadNetwork::NodeIdentity(graph, graph->GetNode(1))} << 32) |
                              RoadNetwork::NodeIdentity(graph, graph->GetNode(0)));
    PhysicsKit::Vector4 lo, hi;
    r.GetPhantom()->GetAabb(lo, hi);
    // The box reaches 15.243902 beyond each end (0 - 15.243902 and 10 + 15.243902), while sideways
    // it stops at half the width, 10 / 2 = 5.
    EXPECT_FLOAT_EQ(lo.x, -15.243902f);
    EXPECT_FLOAT_EQ(hi.x, 25.243902f);
    EXPECT_FLOAT_EQ(lo.z, -5.0f);
    EXPECT_FLOAT_EQ(hi.z, 5.0f);
    EXPECT_FLOAT_EQ(hi.y, 1.0f);
    EXPECT_EQ(r.GetPhantom()->GetCollidable()->GetCollisionFilterInfo(), CollisionFilter::MakeFilterInfo(12, 22, 0));
    // Dead ends at both nodes.
    EXPECT_EQ(r.GetStartJunctionMaxCos(), -1.0f);
    // With no other road at the node the maximum is -1 and the minimum 1. A maximum below the
    // minimum therefore means there is no way on.
    EXPECT_EQ(r.GetEndJunctionMinCos(), 1.0f);
}

TEST_F(RoadNetworkTest, NodesEqualInXAndYOrderByZThenIdentity) {
    test::GraphImageBuilder g;
    g.nodes = {{0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
    g.ConnectBothWays({{0, 1}});
    g.connections.push_back({2, 1, 0.0f});  // zero length: the two nodes coincide
    NavGraph* graph = Add(g);
    ASSERT_NE(graph, nullptr);
    SafePtr<Road> r = roads->GetRoad(Node(graph, 0), Node(graph, 1));
    ASSERT_NE(r.Get(), nullptr);
    // x and y tie, so z decides: 1 is less than 5 and node 1 is the start.
    EXPECT_EQ(r->GetStartNode(), Node(graph, 1));
    EXPECT_EQ(r.Get(), roads->GetRoad(Node(graph, 1), Node(graph, 0)).Get());

    SafePtr<Road> zero = roads->GetRoad(Node(graph, 2), Node(graph, 1));
    ASSERT_NE(zero.Get(), nullptr);
    // Nodes 1 and 2 share one position, so only their identity can order them. Without that last
    // step the two query orders could yield two roads for one pair.
    EXPECT_EQ(zero->GetStartNode(), Node(graph, 1));
    EXPECT_EQ(zero.Get(), roads->GetRoad(Node(graph, 1), Node(graph, 2)).Get());
    // A road of no length has no direction to normalise; it must be zero rather than a division by
    // zero.
    EXPECT_EQ(zero->GetDirection().x, 0.0f);
    EXPECT_EQ(zero->GetDirection().z, 0.0f);
    float t = -1.0f;
    // The outputs start with the opposite of the expected values, so an output left unwritten
    // fails the test.
    bool atStart = false, atEnd = true;
    zero->GetRoadFraction(QvV3d{3.0f, 0.0f, 9.0f}, &t, &atStart, &atEnd);
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(atStart);
    EXPECT_FALSE(atEnd);
}

TEST_F(RoadNetworkTest, AConnectionWithoutPropertiesKeepsTheDefaultsAndWarnsOncePerText) {
    test::GraphImageBuilder g;
    g.nodes = {{0.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}, {40.0f, 0.0f, 0.0f}};
    g.ConnectBothWays({{0, 1}, {1, 2}});
    NavGraph* graph = Add(g);
    ASSERT_NE(graph, nullptr);
    SafePtr<Road> a = roads->GetRoad(Node(graph, 0), Node(graph, 1));
    SafePtr<Road> b = roads->GetRoad(Node(graph, 1), Node(graph, 2));
    ASSERT_NE(a.Get(), nullptr);
    EXPECT_EQ(a->GetWidth(), 19.0f);
    EXPECT_EQ(a->GetLaneWidth(), 4.0f);
    EXPECT_EQ(a->GetMedianWidth(), 0.0f);
    EXPECT_EQ(a->GetNumLeftLanes(), 2);
    EXPECT_EQ(a->GetNumRightLanes(), 2);
    EXPECT_EQ(a->GetMinHeight(), 3.0f);
    EXPECT_EQ(a->GetMaxHeight(), 6.0f);
    // These are 25 and 999 times the same factor of 0.44715446, so the speed defaults are also in
    // scaled units.
    EXPECT_FLOAT_EQ(a->GetSpeedLimit(), 11.178862f);
    EXPECT_FLOAT_EQ(a->GetMaxSpeedHint(), 446.7073f);
    // Both roads lack the property, yet the text is reported once. Two roads are needed to tell
    // this from one report per road.
    EXPECT_EQ(CountReports("Found a road connection without a speed limit.\n"), 1);
    EXPECT_EQ(CountReports("Found a road connection without a maximum Height.\n"), 1);
    // The straight continuation at the shared node.
    EXPECT_FLOAT_EQ(a->GetEndJunctionMaxCos(), 1.0f);
    EXPECT_FLOAT_EQ(b->GetStartJunctionMaxCos(), 1.0f);
    EXPECT_EQ(a->GetStartJunctionMaxCos(), -1.0f);
}

TEST_F(RoadNetworkTest, AWrongTypeFailsItsVerificationAndKeepsTheDefault) {
    test::GraphImageBuilder g;
    g.nodes = {{0.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}};
    g.connections.push_back({0, 1, 20.0f});
    g.connections.back().propertyInstance =
        AddProperties(g, {{"CMD_SetRoadWidth", GraphPropertyValue::ATTR_INT32, 7}});
    NavGraph* graph = Add(g);
    ASSERT_NE(graph, nullptr);
    // Installed after the graph is loaded, so only what building the road reports is recorded.
    test::RecordingAssertHandler asserts;
    SafePtr<Road> r = roads->GetRoad(Node(graph, 0), Node(graph, 1));
    ASSERT_NE(r.Get(), nullptr);
    EXPECT_EQ(r->GetWidth(), 19.0f);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"property.GetReal(m_width)"}));
}

TEST_F(RoadNetworkTest, FractionContainmentLanesAndOffsets) {
    test::GraphImageBuilder g;
    g.nodes = {{0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}};
    g.ConnectBothWays({{0, 1}});
    for (auto& c : g.connections) c.propertyInstance = AddProperties(g, kFullRoad);
    NavGraph* graph = Add(g);
    ASSERT_NE(graph, nullptr);
    SafePtr<Road> r = roads->GetRoad(Node(graph, 0), Node(graph, 1));
    ASSERT_NE(r.Get(), nullptr);
    // width 10: half width 5.
    const struct {
        // The fraction is clamped, so 104 and 106 both give 1. Past an end the road still reaches
        // half its width: 104 is 4 m out and on the road, 106 is 6 m out and off it, though still
        // at the end. Near the start, (3, 0, 6) is about 6.7 m from the node, more than 5, so it
        // is neither at the start nor on the road.
        QvV3d p;
        float t;
        bool atStart, atEnd, onRoad;
    } cases[] = {
        {{0, 0, 0}, 0.0f, true, false, true},      {{100, 0, 0}, 1.0f, false, true, true},
        {{50, 0, 4}, 0.5f, false, false, true},    {{50, 0, 6}, 0.5f, false, false, false},
        {{3, 0, 0}, 0.03f, true, false, true},     {{3, 0, 6}, 0.03f, false, false, false},
        {{104, 0, 0}, 1.0f, false, true, true},    {{106, 0, 0}, 1.0f, false, true, false},
    };
    for (const auto& c : cases) {
        float t = -1.0f;
        bool atStart = false, atEnd = false;
        EXPECT_EQ(r->GetRoadFraction(c.p, &t, &atStart, &atEnd), c.onRoad) << c.p.x << "," << c.p.z;
        EXPECT_FLOAT_EQ(t, c.t) << c.p.x;
        EXPECT_EQ(atStart, c.atStart) << c.p.x << "," << c.p.z;
        EXPECT_EQ(atEnd, c.atEnd) << c.p.x << "," << c.p.z;
        EXPECT_EQ(r->Contains(c.p), c.onRoad) << c.p.x << "," << c.p.z;
    }
    // lane width 3, median 1: lane 1 at 0.5 + 1.5 on the right (+z), lane -2 at -(0.5 + 4.5).
    QvV3d q;
    r->GetLanePosition(0.25f, 1.0f, &q);
    EXPECT_FLOAT_EQ(q.x, 25.0f);
    EXPECT_FLOAT_EQ(q.z, 2.0f);
    r->GetLanePosition(0.0f, -2.0f, &q);
    EXPECT_FLOAT_EQ(q.z, -5.0f);
    r->GetLanePosition(0.0f, 0.25f, &q);
    // Below half a lane the number counts in median widths, not lane widths: 0.25 x 1 = 0.25,
    // where the lane width of 3 would give 0.75.
    EXPECT_FLOAT_EQ(q.z, 0.25f);
    EXPECT_FLOAT_EQ(r->GetLateralOffset(QvV3d{40.0f, 0.0f, -3.5f}), -3.5f);
}

TEST_F(RoadNetworkTest, FindRoadTakesTheBestScoreAndNullForBadHandles) {
    // A cross at node 0: +x, -x, +z.
    test::GraphImageBuilder g;
    g.nodes = {{0, 0, 0}, {10, 0, 0}, {-10, 0, 0}, {0, 0, 10}};
    g.ConnectBothWays({{0, 1}, {0, 2}, {0, 3}});
    NavGraph* graph = Add(g);
    ASSERT_NE(graph, nullptr);
    // Against this direction +x scores 0.2, -x scores -0.2 and +z scores 1, so the road to node 3
    // wins.
    SafePtr<Road> r = roads->FindRoad(Node(graph, 0), QvV3d{0.2f, 0.0f, 1.0f});
    ASSERT_NE(r.Get(), nullptr);
    EXPECT_EQ(r->GetEndNode(), Node(graph, 3));
    EXPECT_EQ(roads->FindRoad(GraphNodeHandle(), QvV3d{1, 0, 0}).Get(), nullptr);
    EXPECT_EQ(roads->GetRoad(GraphNodeHandle(), Node(graph, 0)).Get(), nullptr);

    // Near node 0 (inside its default radius) the direction given decides;
    // farther out the way from the node does.
    SafePtr<Road> nearest = roads->FindNearestRoad(QvV3d{1.0f, 0.0f, 0.0f}, QvV3d{-1.0f, 0.0f, 0.0f});
    ASSERT_NE(nearest.Get(), nullptr);
    EXPECT_EQ(nearest->GetEndNode(), Node(graph, 1));  // d negated: (p - node) . d < 0
    // The position lies before the start of the held road, so the junction in question is node 0,
    // and the wanted +z picks the road to node 3.
    SafePtr<Road> next = roads->FindRoadFromCurrent(nearest, QvV3d{-1.0f, 0.0f, 0.0f}, QvV3d{0.0f, 0.0f, 1.0f});
    ASSERT_NE(next.Get(), nullptr);
    EXPECT_EQ(next->GetEndNode(), Node(graph, 3));
}

TEST_F(RoadNetworkTest, ReleaseFreesOnlyForTheLastHolderAndUnloadPrunesOnTheTick) {
    test::GraphImageBuilder g;
    g.nodes = {{0, 0, 0}, {10, 0, 0}};
    g.ConnectBothWays({{0, 1}});
    NavGraph* graph = Add(g);
    ASSERT_NE(graph, nullptr);
    SafePtr<Road> first = roads->GetRoad(Node(graph, 0), Node(graph, 1));
    SafePtr<Road> second = first;
    // `second` still holds the road, so nothing is freed and `first` keeps its pointer. It has to
    // let go with Release before `second` counts as the last holder.
    roads->ReleaseRoad(first);
    EXPECT_NE(first.Get(), nullptr);
    EXPECT_EQ(roads->GetNumRoads(), 1u);
    first.Release();
    roads->ReleaseRoad(second);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_EQ(roads->GetNumRoads(), 0u);

    // The pair's earlier road was freed, so this call builds a new one.
    SafePtr<Road> held = roads->GetRoad(Node(graph, 0), Node(graph, 1));
    ASSERT_TRUE(graphs->Unload("GRAPH", graph));
    EXPECT_NE(held.Get(), nullptr);  // until the tick
    Tick();
    EXPECT_EQ(held.Get(), nullptr);
    EXPECT_EQ(roads->GetNumRoads(), 0u);
}

TEST_F(RoadNetworkTest, ARoadAcrossTwoGraphsReadsTheNeighbourConnection) {
    // Graph 2's node 0 (at x 30) leads into graph 1's node 0 (at x 0): the
    // road runs from graph 1 and is reversed against the authored link.
    test::GraphImageBuilder first;
    first.nodes = {{0.0f, 0.0f, 0.0f}, {-10.0f, 0.0f, 0.0f}};
    first.ConnectBothWays({{0, 1}});
    NavGraph* a = Add(first);  // Guid(1)
    test::GraphImageBuilder second;
    second.nodes = {{30.0f, 0.0f, 0.0f}};
    second.guids = {Guid(1, 0, 0, 0)};
    second.neighbors = {0};
    second.neighborConnections.push_back({0, 0, 0, 30.0f});
    // Authored from graph 2 towards graph 1, while the road runs the other way by position, so 1
    // left and 3 right are read back as 3 left and 1 right.
    second.neighborConnections.back().propertyInstance =
        AddProperties(second, {{"CMD_SetNumLeftLanes", GraphPropertyValue::ATTR_INT32, 1},
                               {"CMD_SetNumRightLanes", GraphPropertyValue::ATTR_INT32, 3}});
    NavGraph* b = Add(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    SafePtr<Road> r = roads->GetRoad(Node(b, 0), Node(a, 0));
    ASSERT_NE(r.Get(), nullptr);
    EXPECT_EQ(r->GetStartNode(), Node(a, 0));
    EXPECT_EQ(r->GetLength(), 30.0f);
    EXPECT_EQ(r->GetNumRightLanes(), 1);
    EXPECT_EQ(r->GetNumLeftLanes(), 3);
    EXPECT_EQ(CountReports("Found a neighbor road connection without a speed limit.\n"), 1);
    // At graph 1's node the road continues straight on to its node 1.
    EXPECT_FLOAT_EQ(r->GetStartJunctionMaxCos(), 1.0f);
    // Searching from graph 2's node must also consider neighbour connections, as that node has no
    // others.
    EXPECT_EQ(r.Get(), roads->FindRoad(Node(b, 0), QvV3d{-1.0f, 0.0f, 0.0f}).Get());
}

TEST(RandomFloat, StartsWithTheFixedEntriesAndRepeatsEvery1024Calls) {
    g_randomFloatCounter = 0;
    const float first[8] = {0.941957f, 0.946220f, 0.379023f, 0.993840f,
                            0.097407f, 0.926601f, 0.468912f, 0.183648f};
    for (float f : first) EXPECT_EQ(RandomFloat(), f);
    // Starting at 1000 makes the run pass the end of the sequence after 24 calls, so the wrap is
    // tested inside the loop as well as by the repeated first value after it.
    g_randomFloatCounter = 1000;
    std::vector<float> cycle;
    for (int i = 0; i < 1024; ++i) {
        const float v = RandomFloat();
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
        cycle.push_back(v);
    }
    EXPECT_EQ(RandomFloat(), cycle[0]);
    // Spread evenly: every tenth of the range holds about a tenth of the values.
    int tenths[10] = {};
    // A value of exactly 1 would index tenths[10], past the end, so it is counted in the last
    // tenth.
    for (float v : cycle) ++tenths[v >= 1.0f ? 9 : int(v * 10)];
    for (int t : tenths) EXPECT_NEAR(t, 102, 12);
    // The counter itself does not wrap: 1024 calls in the loop and one after it leave it at 2025.
    EXPECT_EQ(g_randomFloatCounter, 1000u + 1025u);
    // The counter outlives the test, so it is put back for tests that run later in the same
    // process.
    g_randomFloatCounter = 0;
}

}  // namespace
