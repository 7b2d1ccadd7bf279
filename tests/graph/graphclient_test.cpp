#include "graph/graphclient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "graph/pathsearcher.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"
#include "vandre/plugin/random/qprandom.h"

namespace {

using ::testing::HasSubstr;

class Client : public ::testing::Test {
protected:
    void SetUp() override {
        // A star: node 0 at the centre, 1 east, 2 north, 3 west, 4 south; and
        // a dead end, 5, reached only from 1 and leading only back.
        test::GraphImageBuilder g;
        g.nodes = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {-10, 0, 0}, {0, 0, -10}, {20, 0, 0}};
        g.ConnectBothWays({{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 5}});
        graph = test::LoadGraph(*graphs, g);
        ASSERT_NE(graph, nullptr);
    }
    GraphNodeHandle At(uint32_t node) const { return GraphNodeHandle(graph, graph->GetNode(node)); }
    uint32_t IndexOf(const GraphNodeHandle& h) const { return h.IsValid() ? graph->GetNodeIndex(h.GetNode()) : 99; }

    test::EngineStreamModules streams;
    test::RecordingAssertHandler asserts;
    DefaultIAllocator allocator;
    std::unique_ptr<GraphManager> graphs = std::make_unique<GraphManager>(&allocator, 100);
    NavGraph* graph = nullptr;
    GraphClient client;
};

TEST_F(Client, TheDefaultScoreFollowsOrFleesTheTarget) {
    client.SetTargetPosition(QvV3d{100, 0, 0});
    const struct {
        uint32_t flags;
        uint32_t candidate;
        int32_t score;
    } cases[] = {{0, 1, 126}, {0, 3, 0}, {0, 2, 63}, {GraphClient::FLAG_FLEE, 1, 0}, {GraphClient::FLAG_FLEE, 3, 126}};
    for (const auto& c : cases) {
        client.GetFlags() = c.flags;
        EXPECT_EQ(GraphClient::ScoreTowardsTarget(&client, At(0), At(c.candidate)), c.score) << c.candidate;
    }
    // A target on the node itself points nowhere: the middle score, never NaN.
    client.GetFlags() = 0;
    client.SetTargetPosition(QvV3d{0, 0, 0});
    EXPECT_EQ(GraphClient::ScoreTowardsTarget(&client, At(0), At(1)), 63);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(Client, ChoiceIsRandomWithoutATargetAndTiesGoEitherWay) {
    std::set<uint32_t> chosen;
    for (int trial = 0; trial < 200; ++trial) {
        GraphNodeHandle next;
        ASSERT_TRUE(client.ChooseNext(At(0), &next));
        chosen.insert(IndexOf(next));
    }
    EXPECT_EQ(chosen, (std::set<uint32_t>{1, 2, 3, 4}));
    // Equal scores: each replaces the best on an odd random number.
    client.SetScoreFunction([](GraphClient*, const GraphNodeHandle&, const GraphNodeHandle&) { return 5; });
    chosen.clear();
    for (int trial = 0; trial < 200; ++trial) {
        GraphNodeHandle next;
        client.ChooseNext(At(0), &next);
        chosen.insert(IndexOf(next));
    }
    EXPECT_EQ(chosen.size(), 4u);
}

TEST_F(Client, TurningBackAndPaths) {
    // Snapped on node 1, which becomes the previous node.
    QvV3d at{10, 0, 0};
    client.SetScoreFunction([](GraphClient*, const GraphNodeHandle&, const GraphNodeHandle&) { return 5; });
    client.SetPositionToNode(At(1), &at, nullptr, true);
    ASSERT_EQ(IndexOf(client.GetPreviousNode()), 1u);
    GraphNodeHandle next;
    // From 5 the only way is back to 1, the previous node.
    EXPECT_FALSE(client.ChooseNext(At(5), &next));
    client.GetFlags() |= GraphClient::FLAG_TURN_BACK;
    ASSERT_TRUE(client.ChooseNext(At(5), &next));
    EXPECT_EQ(IndexOf(next), 1u);

    // A path of five nodes from index 0 gives 1, 2, 3, 4 and then nothing.
    PathSearcher searcher(&allocator, 10, 10, 1, 1000, 50);
    NavGraph* row = test::LoadGraph(*graphs, test::GridGraph(Guid(2, 0, 0, 0), 5, 1));
    PathSearch* search = searcher.FindPath(GraphNodeHandle(row, row->GetNode(0)), GraphNodeHandle(row, row->GetNode(4)), 0);
    NavPath* path = searcher.CreatePath(search);
    ASSERT_EQ(path->GetNodeCount(), 5u);
    client.SetPath(path, 0);
    std::vector<uint32_t> taken;
    GraphNodeHandle from(row, row->GetNode(0));
    while (client.ChooseNext(from, &next)) {
        taken.push_back(row->GetNodeIndex(next.GetNode()));
        from = next;
    }
    EXPECT_EQ(taken, (std::vector<uint32_t>{1, 2, 3, 4}));
    searcher.ReleaseSearch(search);
    searcher.ReleasePath(path);
    EXPECT_EQ(client.GetPath(), nullptr);
}

TEST_F(Client, Placement) {
    // Not snapped, 10 from the start node: the first segment ends there.
    QvV3d at{0, 0, -20};
    client.SetPositionToNode(At(4), &at, nullptr, false);
    EXPECT_FALSE(client.GetPreviousNode().IsValid());
    EXPECT_EQ(IndexOf(client.GetNextNode()), 4u);
    EXPECT_EQ(client.GetSegmentLength(), 10.0f);
    EXPECT_FLOAT_EQ(client.GetTargetYaw(), 0.0f);  // heading +z

    // Facing west while heading north: a turn over the first half.
    QvV3d facing{-1, 0, 0};
    at = QvV3d{0, 0, -20};
    client.SetPositionToNode(At(4), &at, &facing, false);
    EXPECT_EQ(client.GetTurnState(), 2u);
    EXPECT_EQ(client.GetTurnDistance(), 5.0f);
    EXPECT_FLOAT_EQ(client.GetCurrentYaw(), std::atan2(-1.0f, 0.0f));
    EXPECT_FLOAT_EQ(client.GetStartYaw(), std::atan2(-1.0f, 0.0f) - 3.1415927f / 2.0f);

    // Snapped: the caller's point moves onto the node.
    client.SetTargetPosition(QvV3d{100, 0, 0});
    at = QvV3d{1, 0, 1};
    client.SetPositionToNode(At(0), &at, nullptr, true);
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_EQ(IndexOf(client.GetNextNode()), 1u);
    EXPECT_TRUE(asserts.reports.empty());

    // No start node: reported, and the client stops instead of reading null.
    at = QvV3d{7, 0, 7};
    client.GetFlags() = 0;
    client.SetPositionToNode(GraphNodeHandle(), &at, nullptr, true);
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_THAT(asserts.reports[0].message, HasSubstr("Cannot find starting point (7.000,0.000,7.000"));
    EXPECT_TRUE(client.GetFlags() & GraphClient::FLAG_STOPPED);

    // A start with no legal next node stops it too.
    client.GetFlags() = 0;
    client.SetScoreFunction([](GraphClient*, const GraphNodeHandle&, const GraphNodeHandle&) { return -1; });
    at = QvV3d{0, 0, 0};
    client.SetPositionToNode(At(0), &at, nullptr, true);
    ASSERT_EQ(asserts.reports.size(), 2u);
    EXPECT_EQ(asserts.reports[1].message, "There is no legal node to move to from the starting node.\n");
    EXPECT_TRUE(client.GetFlags() & GraphClient::FLAG_STOPPED);
}

}  // namespace

namespace {

// An L of three 10 m segments along +x, then +z, then +x: 0 (0,0,0), 1
// (10,0,0), 2 (10,0,10), 3 (20,0,10); joined one way only.
class Motion : public Client {
protected:
    void SetUp() override {
        test::GraphImageBuilder g;
        g.guid = Guid(3, 0, 0, 0);
        g.nodes = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {20, 0, 10}};
        g.connections = {{0, 1, 10}, {1, 2, 10}, {2, 3, 10}};
        corner = test::LoadGraph(*graphs, g);
        ASSERT_NE(corner, nullptr);
        client.SetSegmentCallback([](GraphClient*, const GraphNodeHandle&, const GraphNodeHandle&,
                                     const GraphNodeHandle&, const GraphNodeHandle&) { ++s_segments; });
        s_segments = 0;
    }
    void Place() {
        QvV3d at{0, 0, 0};
        client.SetPositionToNode(GraphNodeHandle(corner, corner->GetNode(0)), &at, nullptr, true);
        client.GetFlags() &= ~GraphClient::FLAG_STOPPED;
        s_segments = 0;
    }
    NavGraph* corner = nullptr;
    static int s_segments;
};
int Motion::s_segments = 0;

TEST_F(Motion, OneUpdatePassesEveryNodeAndEndsTheRoute) {
    Place();
    client.SetScale(0.0f);
    EXPECT_EQ(client.Update(1.0f), 0u);
    client.SetScale(1.0f);
    EXPECT_EQ(client.Update(0.0f), 0u);
    EXPECT_EQ(client.Update(100.0f), 2u);
    EXPECT_EQ(s_segments, 3);  // at nodes 1 and 2, and the end at 3
    EXPECT_TRUE(client.GetFlags() & GraphClient::FLAG_STOPPED);
    EXPECT_EQ(client.Update(1.0f), 0u);  // the route ended: no next node
}

TEST_F(Motion, ARightAngleCornerTurnsOverHalfASegmentEachSide) {
    Place();
    client.SetScale(1.0f);
    EXPECT_EQ(client.Update(4.0f), 1u);  // the look-ahead is chosen now
    EXPECT_EQ(client.GetTurnDistance(), 5.0f);
    // Old direction +x, new +z: the offset (-1, 0, 1) x 5 x 0.25, whole at the node.
    EXPECT_FLOAT_EQ(client.GetTurnCorrection().x, -1.25f);
    EXPECT_FLOAT_EQ(client.GetTurnCorrection().z, 1.25f);
    EXPECT_EQ(client.Update(5.9999f), 1u);
    EXPECT_NEAR(client.GetPosition().x, 10.0f - 1.25f, 1e-3f);
    EXPECT_NEAR(client.GetPosition().z, 1.25f, 1e-3f);
    // Yaw passes halfway at the node: from pi/2 (+x) towards 0 (+z).
    EXPECT_NEAR(client.GetCurrentYaw(), 3.1415927f / 4.0f, 1e-3f);
    EXPECT_EQ(client.Update(6.0f), 1u);  // 6 m past node 1: the turn has ended
    EXPECT_FLOAT_EQ(client.GetCurrentYaw(), 0.0f);
    EXPECT_EQ(client.GetTurnState(), 0u);
    EXPECT_FLOAT_EQ(client.GetPosition().x, 10.0f);
}

TEST_F(Motion, WithoutSmoothingTheClientStaysOnTheSegments) {
    Place();
    client.GetFlags() |= GraphClient::FLAG_NO_TURN_SMOOTHING;
    client.SetScale(1.0f);
    for (int i = 0; i < 24; ++i) {
        client.Update(1.0f);
        const QvV3d p = client.GetPosition();
        EXPECT_TRUE(p.z == 0.0f || p.x == 10.0f || p.z == 10.0f) << i << ": " << p.x << ", " << p.z;
    }
}

}  // namespace
