#include "graph/pathsearcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/report.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"

namespace {

using ::testing::HasSubstr;

class Searches : public ::testing::Test {
protected:
    void TearDown() override {
        searcher.reset();
        graphs.reset();
        EXPECT_TRUE(allocator.live.empty());
    }
    NavGraph* Load(const test::GraphImageBuilder& g) { return test::LoadGraph(*graphs, g); }
    static GraphNodeHandle At(NavGraph* graph, uint32_t node) { return GraphNodeHandle(graph, graph->GetNode(node)); }
    void Remake(uint32_t maxGraphs, uint32_t queueCapacity = 1000) {
        searcher.reset();
        searcher = std::make_unique<PathSearcher>(&allocator, 10, 10, maxGraphs, queueCapacity, 50);
    }
    // The node indexes of the path, all in one graph.
    static std::vector<uint32_t> Indexes(const NavPath* path) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; path != nullptr && i < path->GetNodeCount(); ++i) {
            NavGraph* graph = nullptr;
            const GraphNode* node = nullptr;
            path->GetNodeHandle(i).Dereference(&graph, &node);
            out.push_back(graph != nullptr ? graph->GetNodeIndex(node) : 0xFFFF);
        }
        return out;
    }

    test::EngineStreamModules streams;
    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    std::unique_ptr<GraphManager> graphs = std::make_unique<GraphManager>(&allocator, 100);
    std::unique_ptr<PathSearcher> searcher = std::make_unique<PathSearcher>(&allocator, 10, 10, 1, 1000, 50);
};

TEST_F(Searches, ASlicedSearchFinishesOverUpdatesAndItsPathSumsTheConnections) {
    NavGraph* grid = Load(test::GridGraph(Guid(1, 0, 0, 0), 12, 12));
    ASSERT_NE(grid, nullptr);
    PathSearch* search = searcher->FindPath(At(grid, 0), At(grid, 143), 0);
    ASSERT_NE(search, nullptr);
    uint32_t status = 0;
    EXPECT_FALSE(searcher->GetSearchStatus(search, &status));  // the first slice is 50 expansions
    uint32_t frames = 0;
    while (!searcher->GetSearchStatus(search, &status) && frames < 100) {
        EXPECT_LE(searcher->Update(20), 20u);
        ++frames;
    }
    EXPECT_EQ(status, PATHSTATUS_FOUND);
    EXPECT_GT(frames, 1u);
    NavPath* path = searcher->CreatePath(search);
    searcher->ReleaseSearch(search);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetNodeCount(), 23u);  // 22 one-metre steps
    EXPECT_EQ(path->GetLength(), 22.0f);
    EXPECT_EQ(Indexes(path).front(), 0u);
    EXPECT_EQ(Indexes(path).back(), 143u);
    SafePtr<NavPath> held(path);
    searcher->ReleasePath(path);
    EXPECT_EQ(held.Get(), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(Searches, TheFinishingStatuses) {
    // The square: 3 -> 0 is blocked, so the only way is round.
    test::GraphImageBuilder square = test::SquareGraph();
    square.nextHops.clear();
    test::GraphImageBuilder cut = square;
    for (auto& c : cut.connections)
        if (c.from == 0 || c.to == 0) c.flags = NavGraphImage::kBlocked;
    NavGraph* round = Load(square);
    NavGraph* island = Load(cut);
    ASSERT_NE(island, nullptr);

    uint32_t status = 0;
    PathSearch* same = searcher->FindPath(At(round, 2), At(round, 2), 0);
    EXPECT_TRUE(searcher->GetSearchStatus(same, &status));
    EXPECT_EQ(status, PATHSTATUS_FOUND | PATHSTATUS_SAME_NODE);
    NavPath* two = searcher->CreatePath(same);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->GetNodeCount(), 2u);
    EXPECT_EQ(two->GetNodeHandle(0), two->GetNodeHandle(1));
    EXPECT_EQ(two->GetLength(), 0.0f);

    PathSearch* roundabout = searcher->FindPath(At(round, 3), At(round, 0), 0);
    EXPECT_EQ(roundabout->GetStatus(), PATHSTATUS_FOUND);
    NavPath* way = searcher->CreatePath(roundabout);
    EXPECT_EQ(Indexes(way), (std::vector<uint32_t>{3, 2, 1, 0}));

    // No way in: no path after the queue empties, and a partial path to the node last taken.
    PathSearch* none = searcher->FindPath(At(island, 2), At(island, 0), 0);
    EXPECT_EQ(none->GetStatus(), PATHSTATUS_NO_PATH);
    NavPath* partial = searcher->CreatePath(none);
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(Indexes(partial).front(), 2u);
    EXPECT_NE(Indexes(partial).back(), 0u);

    // An end graph unloaded before the search starts: 0x400 and no path from no chain.
    NavGraph* gone = Load(test::GridGraph(Guid(7, 0, 0, 0), 3, 3));
    const GraphNodeHandle end = At(gone, 8);
    graphs->Unload("GRAPH", gone);
    asserts.reports.clear();
    PathSearch* lost = searcher->FindPath(At(round, 0), end, 0);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "hEnd.Dereference( pToGraph, pToNode )");
    }
    EXPECT_EQ(lost->GetStatus(), PATHSTATUS_END_UNLOADED);
    EXPECT_EQ(searcher->CreatePath(lost), nullptr);

    for (PathSearch* s : {same, roundabout, none, lost}) searcher->ReleaseSearch(s);
    for (NavPath* p : {two, way, partial}) searcher->ReleasePath(p);
}

TEST_F(Searches, PoolsRunOut) {
    NavGraph* grid = Load(test::GridGraph(Guid(1, 0, 0, 0), 30, 30));
    std::vector<PathSearch*> live;
    for (int i = 0; i < 10; ++i) live.push_back(searcher->FindPath(At(grid, 0), At(grid, 899), 0));
    EXPECT_EQ(live.back()->GetStatus(), 0u);
    EXPECT_EQ(searcher->FindPath(At(grid, 0), At(grid, 899), 0), nullptr);
    // With three running, one budget goes wholly to the oldest.
    EXPECT_EQ(searcher->Update(1000), 1000u);
    EXPECT_NE(live[0]->GetStatus(), 0u);
    EXPECT_EQ(live[1]->GetStatus(), 0u);
    for (PathSearch* s : live) searcher->ReleaseSearch(s);

    // Paths: the eleventh is not made, and its search can still go.
    std::vector<NavPath*> paths;
    for (int i = 0; i < 11; ++i) {
        PathSearch* s = searcher->FindPath(At(grid, 0), At(grid, 1), 0);
        paths.push_back(searcher->CreatePath(s));
        searcher->ReleaseSearch(s);
    }
    EXPECT_NE(paths[9], nullptr);
    EXPECT_EQ(paths[10], nullptr);
    EXPECT_EQ(searcher->GetLiveSearchCount(), 0u);
    for (NavPath* p : paths) searcher->ReleasePath(p);

    // A queue of 4 holds 3: a node with four ways out fills it.
    Remake(1, 4);
    PathSearch* full = searcher->FindPath(At(grid, 31), At(grid, 899), 0);
    EXPECT_EQ(full->GetStatus(), PATHSTATUS_ERROR | PATHSTATUS_QUEUE_FULL);
    searcher->ReleaseSearch(full);
}

TEST_F(Searches, QueueTiesKeepTheEarlierEntryOnTop) {
    GraphNodeSearchData a{}, b{}, c{}, d{};
    GraphNodePriorityQueue::Entry room[5];
    GraphNodePriorityQueue queue(room, 5);
    EXPECT_TRUE(queue.Insert(&c, 5.0f));
    EXPECT_TRUE(queue.Insert(&a, 1.0f));
    EXPECT_TRUE(queue.Insert(&b, 1.0f));  // moves up past 5, not past the equal 1
    EXPECT_TRUE(queue.Insert(&d, 3.0f));
    EXPECT_FALSE(queue.Insert(&d, 0.0f));  // capacity - 1 entries
    EXPECT_EQ(a.flags & GraphNodeSearchData::IN_QUEUE, GraphNodeSearchData::IN_QUEUE);
    queue.ChangePriority(&c, 2.0f);
    std::vector<GraphNodeSearchData*> order;
    while (GraphNodeSearchData* top = queue.TakeSmallest(nullptr)) order.push_back(top);
    EXPECT_EQ(order, (std::vector<GraphNodeSearchData*>{&a, &b, &c, &d}));
    EXPECT_EQ(a.flags & GraphNodeSearchData::IN_QUEUE, 0);
}

TEST_F(Searches, ACheaperWayReopensAnExpandedNode) {
    // S -> Y is short for its distance, so X is first reached the dear way.
    test::GraphImageBuilder g;
    g.nodes = {{0, 0, 0}, {50, 0, 0}, {60, 0, 0}, {0, 0, 50}};  // S, X, G, Y
    g.connections = {{0, 1, 55}, {0, 3, 1}, {3, 1, 1}, {1, 2, 30}};
    NavGraph* graph = Load(g);
    PathSearch* search = searcher->FindPath(At(graph, 0), At(graph, 2), 0);
    EXPECT_EQ(search->GetStatus(), PATHSTATUS_FOUND);
    NavPath* path = searcher->CreatePath(search);
    EXPECT_EQ(Indexes(path), (std::vector<uint32_t>{0, 3, 1, 2}));
    EXPECT_EQ(path->GetLength(), 32.0f);
    searcher->ReleaseSearch(search);
    searcher->ReleasePath(path);
}

TEST_F(Searches, PrecomputedRoutes) {
    test::GraphImageBuilder square = test::SquareGraph();
    NavGraph* graph = Load(square);
    ASSERT_TRUE(graph->HasPrecomputedPaths());
    // Taken in the request without an expansion: the table goes round the block.
    PathSearch* table = searcher->FindPath(At(graph, 3), At(graph, 0), 0);
    EXPECT_EQ(table->GetStatus(), PATHSTATUS_FOUND);
    EXPECT_EQ(searcher->Update(1000), 0u);
    NavPath* path = searcher->CreatePath(table);
    EXPECT_EQ(Indexes(path), (std::vector<uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(path->GetLength(), 30.0f);

    float cost = 0.0f;
    EXPECT_EQ(PathSearcher::WalkPrecomputedPath(*graph, graph->GetNode(3), graph->GetNode(0), &cost), 1u);
    EXPECT_EQ(cost, 30.0f);
    EXPECT_EQ(PathSearcher::WalkPrecomputedPath(*graph, graph->GetNode(1), graph->GetNode(1), &cost), 0u);
    EXPECT_EQ(cost, 3.4028235e38f);
    test::GraphImageBuilder blocked = square;
    blocked.SetNextHop(3, 0, 2);  // straight through the blocked 3 -> 0
    blocked.guid = Guid(6, 0, 0, 0);
    NavGraph* through = Load(blocked);
    EXPECT_EQ(PathSearcher::WalkPrecomputedPath(*through, through->GetNode(3), through->GetNode(0), &cost), 2u);
    EXPECT_EQ(cost, 3.4028235e38f);
    // The A* search then finds the way round; "precomputed only" calls it no path.
    PathSearch* around = searcher->FindPath(At(through, 3), At(through, 0), 0);
    EXPECT_EQ(around->GetStatus(), PATHSTATUS_FOUND);
    PathSearch* only = searcher->FindPath(At(through, 3), At(through, 0), PATHSEARCH_PRECOMPUTED_ONLY);
    EXPECT_EQ(only->GetStatus(), PATHSTATUS_NO_PATH);

    // With its neighbour loaded the table's route only bounds the search, and
    // maxGraphs 1 ends it at the first neighbour connection.
    NavGraph* next = Load(test::RowGraph(Guid(9, 0, 0, 0), 3, 20.0f, false));
    ASSERT_NE(next, nullptr);
    PathSearch* bounded = searcher->FindPath(At(graph, 2), At(graph, 0), 0);
    EXPECT_EQ(bounded->GetCostLimit(), 20.0f);
    EXPECT_EQ(bounded->GetStatus(), PATHSTATUS_ERROR | PATHSTATUS_TOO_MANY_GRAPHS);
    Remake(2);
    PathSearch* wider = searcher->FindPath(At(graph, 2), At(graph, 0), 0);
    EXPECT_EQ(wider->GetStatus(), PATHSTATUS_FOUND);

    searcher->ReleaseSearch(wider);

    // No queue to be had (the queue pool was never made): the table's route
    // is still taken, with 0x44.
    test::GraphImageBuilder alone = square;
    alone.guid = Guid(10, 0, 0, 0);
    alone.neighborConnections.clear();
    alone.neighbors.clear();
    NavGraph* lone = Load(alone);
    searcher.reset();
    allocator.refuseFrom = allocator.sizes.size() + 2;
    searcher = std::make_unique<PathSearcher>(&allocator, 10, 10, 1, 1000, 50);
    allocator.refuseFrom = SIZE_MAX;
    PathSearch* starved = searcher->FindPath(At(lone, 1), At(lone, 3), 0);
    ASSERT_NE(starved, nullptr);
    EXPECT_EQ(starved->GetStatus(), 0x45u);
    NavPath* still = searcher->CreatePath(starved);
    EXPECT_EQ(Indexes(still), (std::vector<uint32_t>{1, 2, 3}));
    searcher->ReleasePath(still);
    searcher->ReleaseSearch(starved);
    searcher.reset();  // releases what is still live
    searcher = std::make_unique<PathSearcher>(&allocator, 10, 10, 1, 1000, 50);
}

TEST_F(Searches, SegmentsAlongAPath) {
    NavGraph* grid = Load(test::GridGraph(Guid(1, 0, 0, 0), 4, 1));
    PathSearch* search = searcher->FindPath(At(grid, 0), At(grid, 3), 0);
    NavPath* path = searcher->CreatePath(search);
    ASSERT_EQ(path->GetNodeCount(), 4u);
    const struct {
        float distance;
        bool inside;
        float along;
        uint32_t from, to;
    } cases[] = {{0.5f, true, 0.5f, 0, 1}, {1.0f, true, 0.0f, 1, 2}, {2.25f, true, 0.25f, 2, 3},
                 {3.0f, false, 3.0f, 9, 9}, {7.0f, false, 3.0f, 9, 9}};
    for (const auto& c : cases) {
        float along = -1.0f;
        uint32_t from = 9, to = 9;
        EXPECT_EQ(path->GetSegmentAtDistance(&along, c.distance, &from, &to), c.inside) << c.distance;
        EXPECT_EQ(along, c.along) << c.distance;
        EXPECT_EQ(from, c.from) << c.distance;
        EXPECT_EQ(to, c.to) << c.distance;
    }
    searcher->ReleaseSearch(search);
    graphs->Unload("GRAPH", grid);
    float along = 0.0f;
    EXPECT_FALSE(path->GetDistanceInfo(true, &along, 0.0f, nullptr, nullptr));
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "m_ahNode[i].Dereference( pCurrentGraph, pCurrentNode )");
    }
    searcher->ReleasePath(path);
}

}  // namespace

namespace {

// A finished search and its path give their blocks back to the searcher, so
// the next searches of about the same size take nothing from the allocator;
// the searcher frees what it keeps when it goes.
TEST_F(Searches, LaterSearchesReuseTheBlocksOfEarlierOnes) {
    NavGraph* grid = Load(test::GridGraph(Guid(1, 0, 0, 0), 12, 12));
    ASSERT_NE(grid, nullptr);
    auto searchAndPath = [&](uint32_t to) {
        PathSearch* search = searcher->FindPath(At(grid, 0), At(grid, to), 0);
        uint32_t status = 0;
        while (!searcher->GetSearchStatus(search, &status)) searcher->Update(1000);
        NavPath* path = searcher->CreatePath(search);
        const uint32_t nodes = path != nullptr ? path->GetNodeCount() : 0;
        searcher->ReleasePath(path);
        searcher->ReleaseSearch(search);
        return nodes;
    };
    EXPECT_EQ(searchAndPath(143), 23u);
    const size_t taken = allocator.sizes.size();
    for (uint32_t to : {143u, 100u, 11u, 132u}) EXPECT_GT(searchAndPath(to), 0u) << to;
    EXPECT_EQ(allocator.sizes.size(), taken);
    // Two at once need a second set of blocks, which are then kept too.
    PathSearch* a = searcher->FindPath(At(grid, 0), At(grid, 143), 0);
    PathSearch* b = searcher->FindPath(At(grid, 0), At(grid, 143), 0);
    EXPECT_GT(allocator.sizes.size(), taken);
    searcher->ReleaseSearch(a);
    searcher->ReleaseSearch(b);
}

}  // namespace
