#include "graph/graphclient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/pathsearcher.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/configuration.h"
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
        // The engine is not open here, so the client's draws come through the
        // generator's test seam, from a fixed stream of its own.
        std::vector<uint32_t> draws(20000);
        uint32_t x = 0x2545F491u;
        for (uint32_t& draw : draws) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            draw = x;
        }
        QpRandomTest::SupplyNext(draws.data(), static_cast<uint32_t>(draws.size()));
    }
    void TearDown() override { QpRandomTest::SupplyNext(nullptr, 0); }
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
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_THAT(asserts.reports[0].message, HasSubstr("Cannot find starting point (7.000,0.000,7.000"));
    }
    EXPECT_TRUE(client.GetFlags() & GraphClient::FLAG_STOPPED);

    // A start with no legal next node stops it too.
    client.GetFlags() = 0;
    client.SetScoreFunction([](GraphClient*, const GraphNodeHandle&, const GraphNodeHandle&) { return -1; });
    at = QvV3d{0, 0, 0};
    client.SetPositionToNode(At(0), &at, nullptr, true);
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[1].message, "There is no legal node to move to from the starting node.\n");
    }
    EXPECT_TRUE(client.GetFlags() & GraphClient::FLAG_STOPPED);
}

}  // namespace

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = kPi / 2.0f;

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

// Loads a small route under its own guid, placed snapped on its node 0 and
// driven one metre an update.
class Route : public Motion {
protected:
    NavGraph* Load(uint32_t id, std::vector<test::GraphImageBuilder::Node> nodes,
                   std::vector<std::pair<uint16_t, uint16_t>> links, bool bothWays) {
        test::GraphImageBuilder g;
        g.guid = Guid(10 + id, 0, 0, 0);
        g.nodes = std::move(nodes);
        if (bothWays) {
            g.ConnectBothWays(links);
        } else {
            for (const auto& [from, to] : links) {
                const auto& a = g.nodes[from].position;
                const auto& b = g.nodes[to].position;
                const float length = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
                g.connections.push_back({from, to, length});
            }
        }
        return test::LoadGraph(*graphs, g, "route");
    }
    void PlaceOn(NavGraph* route, uint32_t flags) {
        QvV3d at{0, 0, 0};
        client.SetPositionToNode(GraphNodeHandle(route, route->GetNode(0)), &at, nullptr, true);
        client.GetFlags() = flags;
        client.SetScale(1.0f);
        s_segments = 0;
    }
    // One metre at a time: a single long update would start the turn late,
    // capped at what is left of the segment.
    void Walk(int metres) {
        for (int i = 0; i < metres; ++i) client.Update(1.0f);
    }
};

TEST_F(Route, RemainingDistanceAndTurnAhead) {
    Place();
    float distance = -1, yaw = -1, pitch = -1;
    EXPECT_FALSE(client.GetRemaining(&distance, &yaw, &pitch));  // no look-ahead chosen yet
    client.SetScale(1.0f);
    client.Update(4.0f);
    ASSERT_TRUE(client.GetRemaining(&distance, &yaw, &pitch));
    EXPECT_FLOAT_EQ(distance, 6.0f);
    EXPECT_FLOAT_EQ(yaw, -kHalfPi);  // from +x (pi/2) to +z (0)
    EXPECT_EQ(pitch, 0.0f);

    // A turn first seen 1 m before the node gets no more than that metre.
    Place();
    client.SetScale(1.0f);
    client.Update(9.0f);
    EXPECT_FLOAT_EQ(client.GetTurnDistance(), 1.0f);
    ASSERT_TRUE(client.GetRemaining(&distance, nullptr, nullptr));
    EXPECT_FLOAT_EQ(distance, 1.0f);
}

TEST_F(Route, TurnLimitsCapTheTurnDistanceBySignOfTheYawChange) {
    // Node 1 turns from +x to +z (start - target > 0), node 2 back to +x.
    const struct {
        float positive, negative;
        float atNode1, atNode2;
    } cases[] = {
        {0, 0, 5, 5},
        {2, 3, 2, 3},
        {3, 2, 3, 2},
        {0, 2, 5, 5},  // no positive-turn limit: neither applies
    };
    for (const auto& c : cases) {
        PlaceOn(corner, 0);
        client.SetTurnLimits(c.positive, c.negative);
        Walk(9);
        EXPECT_EQ(client.GetTurnState(), 1u);
        EXPECT_FLOAT_EQ(client.GetTurnDistance(), c.atNode1) << c.positive << ", " << c.negative;
        Walk(10);
        EXPECT_EQ(client.GetTurnState(), 1u);
        EXPECT_FLOAT_EQ(client.GetTurnDistance(), c.atNode2) << c.positive << ", " << c.negative;
    }
}

TEST_F(Route, TurnBlendsYawOffsetsTheCornerAndBanks) {
    // Turn distance 5 each side of node 1, corner offset (-1.25, 0, 1.25)
    // scaled by f^2, f falling linearly from 1 at the node to 0 at either
    // end; bank 2 f x a quarter of the yaw change (pi/2).
    const struct {
        int metres;
        uint32_t state;
        float x, z, yaw, bank;
    } cases[] = {
        {4, 0, 4, 0, kHalfPi, 0},                            // before the turn
        {7, 1, 7 - 1.25f * 0.16f, 1.25f * 0.16f, 0.4f * kPi, 0.1f * kPi},  // f 0.4
        {12, 2, 10 - 1.25f * 0.36f, 2 + 1.25f * 0.36f, 0.15f * kPi, 0.15f * kPi},  // past the node, f 0.6
        {15, 0, 10, 5, 0, 0},                                 // the turn has ended
        {17, 1, 10 + 1.25f * 0.16f, 7 - 1.25f * 0.16f, 0.1f * kPi, -0.1f * kPi},  // node 2 turns the other way
    };
    PlaceOn(corner, GraphClient::FLAG_BANK);
    int walked = 0;
    for (const auto& c : cases) {
        Walk(c.metres - walked);
        walked = c.metres;
        EXPECT_EQ(client.GetTurnState(), c.state) << c.metres;
        EXPECT_NEAR(client.GetPosition().x, c.x, 1e-4f) << c.metres;
        EXPECT_NEAR(client.GetPosition().z, c.z, 1e-4f) << c.metres;
        EXPECT_NEAR(client.GetCurrentYaw(), c.yaw, 1e-5f) << c.metres;
        EXPECT_NEAR(client.GetBank(), c.bank, 1e-5f) << c.metres;
    }
}

TEST_F(Route, AFacingTurnAtPlacementBlendsOnceOverTheFirstHalf) {
    // Facing west, heading north over 10 m: yaw from -pi/2 to 0 by 5 m.
    QvV3d at{0, 0, -10};
    QvV3d facing{-1, 0, 0};
    client.SetPositionToNode(GraphNodeHandle(corner, corner->GetNode(0)), &at, &facing, false);
    client.SetScale(1.0f);
    client.Update(2.5f);
    EXPECT_EQ(client.GetTurnState(), 2u);
    EXPECT_NEAR(client.GetCurrentYaw(), -kPi / 4.0f, 1e-5f);
    EXPECT_NEAR(client.GetPosition().z, -7.5f, 1e-5f);
    client.Update(2.5f);
    EXPECT_EQ(client.GetCurrentYaw(), 0.0f);
}

TEST_F(Route, UndrivenYawOrPitchStaysWhileTheTurnGoesOn) {
    // Level along +x, then up 45 degrees: a pitch change without a yaw change.
    NavGraph* ramp = Load(1, {{0, 0, 0}, {10, 0, 0}, {20, 10, 0}}, {{0, 1}, {1, 2}}, false);
    ASSERT_NE(ramp, nullptr);
    const float quarterPi = kPi / 4.0f;
    // 1 m before the node, f 0.8: pitch 4 m of the turn's 10, the rise
    // 5 x 0.25 x pi/4 x f^2; 2 m past it, 7 m of the 10.
    const struct {
        uint32_t flags;
        float pitchBefore, riseBefore, pitchAfter;
    } cases[] = {
        {0, -0.4f * quarterPi, 1.25f * quarterPi * 0.64f, -0.7f * quarterPi},
        {GraphClient::FLAG_NO_PITCH, 0, 0, 0},
    };
    for (const auto& c : cases) {
        PlaceOn(ramp, c.flags);
        Walk(9);
        EXPECT_NEAR(client.GetCurrentPitch(), c.pitchBefore, 1e-5f) << c.flags;
        EXPECT_NEAR(client.GetPosition().y, c.riseBefore, 1e-5f) << c.flags;
        Walk(3);
        EXPECT_NEAR(client.GetCurrentPitch(), c.pitchAfter, 1e-5f) << c.flags;
        EXPECT_EQ(client.GetCurrentYaw(), kHalfPi);
    }

    // Yaw not driven: it keeps its placement heading over the whole L, while
    // the corner is still rounded.
    PlaceOn(corner, GraphClient::FLAG_NO_YAW);
    for (int i = 1; i <= 29; ++i) {
        client.Update(1.0f);
        EXPECT_EQ(client.GetCurrentYaw(), kHalfPi) << i;
        if (i == 7) {
            EXPECT_NEAR(client.GetPosition().z, 1.25f * 0.16f, 1e-5f);
        }
    }
}

TEST_F(Route, DoublingBackTurnsOnTheSpotOnlyWithItsFlag) {
    // Two nodes joined both ways: with turning back allowed the client
    // shuttles between them.
    NavGraph* line = Load(2, {{0, 0, 0}, {10, 0, 0}}, {{0, 1}}, true);
    ASSERT_NE(line, nullptr);
    const float smoothX = 9.0f - 2.5f * 0.64f;  // a U-turn rounded by 2.5 m at the node
    const struct {
        uint32_t flags;
        float xBefore, xAfter, yawAfter;
    } cases[] = {
        {GraphClient::FLAG_TURN_BACK, smoothX, smoothX, -0.1f * kPi},
        {GraphClient::FLAG_TURN_BACK | GraphClient::FLAG_TURN_ON_SPOT, 9, 9, -kHalfPi},
    };
    for (const auto& c : cases) {
        PlaceOn(line, c.flags);
        Walk(9);
        EXPECT_NEAR(client.GetPosition().x, c.xBefore, 1e-4f) << c.flags;
        Walk(2);
        EXPECT_EQ(line->GetNodeIndex(client.GetNextNode().GetNode()), 0u);
        EXPECT_NEAR(client.GetPosition().x, c.xAfter, 1e-4f) << c.flags;
        EXPECT_NEAR(client.GetCurrentYaw(), c.yawAfter, 1e-5f) << c.flags;
        EXPECT_EQ(client.GetPosition().z, 0.0f);
    }
}

TEST_F(Route, AYawChangeAcrossPiBlendsTheShortWay) {
    // Heading almost -z, bending 0.2 rad across the +-pi seam.
    NavGraph* seam = Load(3, {{0, 0, 0}, {1, 0, -10}, {0, 0, -20}}, {{0, 1}, {1, 2}}, false);
    ASSERT_NE(seam, nullptr);
    const float before = std::atan2(1.0f, -10.0f);  // just under pi
    const float after = std::atan2(-1.0f, -10.0f);  // just over -pi
    PlaceOn(seam, GraphClient::FLAG_BANK);
    client.Update(1.0f);
    float yawChange = 0;
    ASSERT_TRUE(client.GetRemaining(nullptr, &yawChange, nullptr));
    EXPECT_NEAR(yawChange, 2.0f * kPi + after - before, 1e-5f);
    bool banked = false;
    for (int i = 2; i <= 20; ++i) {
        client.Update(1.0f);
        // Never swinging round through 0, and banking only by the small turn.
        EXPECT_GE(std::fabs(client.GetCurrentYaw()), before - 1e-5f) << i;
        EXPECT_LE(std::fabs(client.GetBank()), 2.0f * 0.25f * std::fabs(yawChange) + 1e-5f) << i;
        banked = banked || client.GetBank() != 0.0f;
    }
    EXPECT_TRUE(banked);
    EXPECT_FLOAT_EQ(client.GetCurrentYaw(), after);
}

std::vector<std::string> g_segments;

TEST_F(Route, EachNodePassedInOneUpdateReportsItsSegments) {
    static NavGraph* s_corner;
    s_corner = corner;
    client.SetSegmentCallback([](GraphClient*, const GraphNodeHandle& oldFrom, const GraphNodeHandle& oldTo,
                                 const GraphNodeHandle& newFrom, const GraphNodeHandle& newTo) {
        auto name = [](const GraphNodeHandle& h) {
            return h.IsValid() ? std::to_string(s_corner->GetNodeIndex(h.GetNode())) : std::string("-");
        };
        g_segments.push_back(name(oldFrom) + name(oldTo) + ">" + name(newFrom) + name(newTo));
    });
    PlaceOn(corner, 0);
    g_segments.clear();
    // Exactly to node 1: the arrival is the whole update.
    EXPECT_EQ(client.Update(10.0f), 1u);
    EXPECT_EQ(g_segments, (std::vector<std::string>{"01>12"}));
    EXPECT_EQ(client.GetDistance(), 0.0f);
    EXPECT_FALSE(client.GetFlags() & GraphClient::FLAG_STOPPED);
    // Past nodes 2 and 3 in one update, stopping at the route's end.
    EXPECT_EQ(client.Update(25.0f), 2u);
    EXPECT_EQ(g_segments, (std::vector<std::string>{"01>12", "12>23", "23>3-"}));
    EXPECT_EQ(client.GetDistance(), 0.0f);
    client.SetSegmentCallback(nullptr);
}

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
        // The angles snap at each node: the heading of the segment being walked.
        const uint32_t from = corner->GetNodeIndex(client.GetPreviousNode().GetNode());
        EXPECT_EQ(client.GetCurrentYaw(), from == 1 ? 0.0f : kHalfPi) << i;
    }
}

}  // namespace
