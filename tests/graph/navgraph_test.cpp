/*
 * Checks graph loading and the queries on a loaded graph: nearest-node search, visibility,
 * neighbour graphs, connections, precomputed routes and properties. Tests describe a graph with a
 * GraphImageBuilder, turn it into a binary image and load it through the manager, or pass the
 * bytes straight to CreateFromImage when the image should be refused. Misuse of a query shows up
 * in the recorded assertions, and a refused image in the recorded reports. Assertion counts run on
 * through a test unless it clears them, so later expectations include earlier misuse.
 */
#include "graph/navgraph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/byteorder.h"
#include "common/hash.h"
#include "common/report.h"
#include "graph/graphmanager.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"

namespace {

using ::testing::HasSubstr;

// Hands every node on and records (graph, index, squared distance).
class Collector : public GraphVisitor {
public:
    // By default no graph is refused and the search is never stopped: no graph equals null, and
    // the count does not reach SIZE_MAX.
    explicit Collector(NavGraph* refuse = nullptr, size_t stopAfter = SIZE_MAX)
        : m_refuse(refuse), m_stopAfter(stopAfter) {}
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) override {
        // The distance is worked out afresh from the node's position, so the order tests do not
        // rely on the distances the search itself used.
        const QvV3d p = pGraph->GetNodePosition(pNode);
        const float d = (p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y) +
                        (p.z - point.z) * (p.z - point.z);
        seen.push_back({pGraph, pGraph->GetNodeIndex(pNode), d});
        // Returning true ends the search. With a stopAfter of 1 the first node is recorded and
        // nothing follows it.
        return seen.size() >= m_stopAfter;
    }
    bool AcceptGraph(NavGraph* pGraph) override { return pGraph != m_refuse; }
    struct Seen {
        NavGraph* graph;
        uint32_t index;
        float distanceSq;
    };
    std::vector<Seen> seen;

private:
    NavGraph* m_refuse;
    size_t m_stopAfter;
};

class Graphs : public ::testing::Test {
protected:
    void SetUp() override { ReportAddTarget(0, &reports); }
    // The manager has to go first, because the graphs and other blocks it holds count as live
    // until then. The allocator must afterwards have no live block and no reference left.
    void TearDown() override {
        manager.reset();
        EXPECT_TRUE(allocator.live.empty());
        EXPECT_EQ(allocator.refs, 0u);
        ReportRemoveTarget(0);
    }
    // Loads the spec's image and lists the graph.
    NavGraph* Add(const test::GraphImageBuilder& spec, const char* name = "graph") {
        return test::LoadGraph(*manager, spec, name);
    }

    test::EngineStreamModules streams;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    test::RecordingAllocator allocator;
    // Declared after the allocator because its initialiser takes the allocator's address, and
    // members are built in the order of declaration and destroyed in reverse.
    std::unique_ptr<GraphManager> manager = std::make_unique<GraphManager>(&allocator, 100);
};

// The result is the sum of the squared gaps per axis, with no gap inside the box or on its faces.
// For (-1, -1, 7) the gaps are 1, 1 and 1, giving 3; for (1, 6, 3) only y is outside, by 2, giving
// 4.
TEST(BoxDistance, EachAxisAddsItsGapOutsideTheBox) {
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 4, 6};
    const struct {
        QvV3d point;
        float expected;
    } cases[] = {
        {{1, 1, 1}, 0}, {{0, 4, 6}, 0}, {{-3, 2, 3}, 9}, {{5, 2, 3}, 9}, {{1, 6, 3}, 4}, {{-1, -1, 7}, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(BoxDistanceSq(c.point, lo, hi), c.expected) << c.point.x;
}

TEST_F(Graphs, NodesReachTheVisitorNearestFirstAcrossGraphsWhateverTheirLoadOrder) {
    for (bool farFirst : {false, true}) {
        SCOPED_TRACE(farFirst);
        // Assigning alone would build the new manager while the old one still lived. The static
        // search is given no manager, so only one should exist at a time.
        manager.reset();
        manager = std::make_unique<GraphManager>(&allocator, 100);
        test::GraphImageBuilder nearRow = test::RowGraph(Guid(1, 0, 0, 0), 8, 0.0f, false);
        test::GraphImageBuilder farRow = test::RowGraph(Guid(2, 0, 0, 0), 6, 10.0f, true);
        nearRow.nodes[5] = {5.0f, 0.0f, 8.0f};  // squared distance 4 from the point
        farRow.nodes[2] = {2.0f, 0.0f, 13.0f};  // squared distance 9 from the point
        nearRow.RTreeOver(2);
        farRow.RTreeOver(2);
        NavGraph* a = farFirst ? nullptr : Add(nearRow);
        NavGraph* b = Add(farRow);
        if (farFirst) a = Add(nearRow);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        Collector all;
        NavGraph::FindNearestNode(QvV3d{5.0f, 0.0f, 10.0f}, all);
        // Both graphs are visited in full, 8 nodes and 6, in one merged order rather than one
        // graph after the other.
        ASSERT_EQ(all.seen.size(), 14u);
        EXPECT_EQ(all.seen[0].graph, b);  // the far row's nodes lie on the point's plane
        for (size_t i = 1; i < all.seen.size(); ++i) EXPECT_LE(all.seen[i - 1].distanceSq, all.seen[i].distanceSq);
        EXPECT_TRUE(manager->GetNearestQueue()->empty());
        Collector first(nullptr, 1);
        // Seen from z = 6, node 5 of the near row at z = 8 is 2 away, while the rest of that row
        // at z = 0 is at least 6 away and the far row at z = 10 at least 4.
        NavGraph::FindNearestNode(QvV3d{5.0f, 0.0f, 6.0f}, first);
        ASSERT_EQ(first.seen.size(), 1u);
        EXPECT_EQ(first.seen[0].graph, a);
        EXPECT_EQ(first.seen[0].index, 5u);
        EXPECT_EQ(first.seen[0].distanceSq, 4.0f);
        EXPECT_TRUE(manager->GetNearestQueue()->empty());
        // Refusing the near row leaves the six nodes of the far one, though the nearest node
        // belongs to the refused graph.
        Collector refused(a);
        NavGraph::FindNearestNode(QvV3d{5.0f, 0.0f, 6.0f}, refused);
        EXPECT_EQ(refused.seen.size(), 6u);
        Collector single;
        // Called on a graph, the tree search stays within it: eight nodes, and none from the other
        // row.
        a->FindNearestNodeRTree(QvV3d{0, 0, 0}, single);
        EXPECT_EQ(single.seen.size(), 8u);
        EXPECT_EQ(single.seen[0].graph, a);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(Graphs, WithoutGraphsOrAQueueTheVisitorIsNeverCalled) {
    Collector none;
    NavGraph::FindNearestNode(QvV3d{0, 0, 0}, none);
    EXPECT_TRUE(none.seen.empty());
    EXPECT_TRUE(asserts.reports.empty());

    NavGraph* graph = Add(test::RowGraph(Guid(1, 0, 0, 0), 4, 0.0f, false));
    // An entry left in the queue stands for a search still under way. A second search then asserts
    // and visits nothing, so it cannot mix its entries with those already there.
    manager->GetNearestQueue()->push(NearestQueueEntry(graph, graph->GetNode(0), QvV3d{0, 0, 0}));
    NavGraph::FindNearestNode(QvV3d{0, 0, 0}, none);
    EXPECT_TRUE(none.seen.empty());
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The expression is read only where checks are reported; otherwise there may be no first
    // report to index.
    if constexpr (test::kReportsChecks) {
        EXPECT_THAT(asserts.reports[0].expression, HasSubstr("empty()"));
    }
    manager->GetNearestQueue()->clear();

    manager.reset();  // its graphs go with it
    // A size of 0 leaves the manager without a queue. The tree search then asserts and returns
    // without a visit, which brings the running count to two.
    manager = std::make_unique<GraphManager>(&allocator, 0);
    EXPECT_EQ(manager->GetNearestQueue(), nullptr);
    NavGraph* again = Add(test::RowGraph(Guid(1, 0, 0, 0), 4, 0.0f, false));
    again->FindNearestNodeRTree(QvV3d{0, 0, 0}, none);
    EXPECT_TRUE(none.seen.empty());
    EXPECT_EQ(asserts.reports.size(), test::Reported(2));
}

TEST_F(Graphs, AGraphWithoutATreeIsSearchedLinearlyEqualDistancesByIndex) {
    test::GraphImageBuilder spec = test::RowGraph(Guid(1, 0, 0, 0), 5, 0.0f, false);
    // Without tree nodes the graph is passed over by the search across all graphs, but the search
    // within the graph still reaches every node by going through the node table.
    spec.rtree.clear();
    spec.items.clear();
    NavGraph* graph = Add(spec);
    ASSERT_NE(graph, nullptr);
    Collector viaAll;
    NavGraph::FindNearestNode(QvV3d{2, 0, 0}, viaAll);
    EXPECT_TRUE(viaAll.seen.empty());
    Collector linear;
    graph->FindNearestNodeInGraph(QvV3d{2, 0, 0}, linear);
    std::vector<uint32_t> order;
    for (const auto& s : linear.seen) order.push_back(s.index);
    // From node 2, nodes 1 and 3 are equally far, as are 0 and 4; within each pair the lower index
    // comes first.
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 3, 0, 4}));
    Collector refused(graph);
    graph->FindNearestNodeInGraph(QvV3d{2, 0, 0}, refused);
    EXPECT_TRUE(refused.seen.empty());
}

TEST_F(Graphs, VisibilityReadsOneBitOfThePlainOrCompressedList) {
    NavGraph* four = Add(test::RowGraph(Guid(1, 0, 0, 0), 4, 0.0f, false));
    // Each unordered pair has one bit, numbered row by row: node 0's pairs take bits 0 to 2, node
    // 1's take 3 and 4, and (2, 3) takes 5. The order of the arguments does not matter, so (3, 1)
    // is bit 4 like (1, 3).
    const std::pair<uint32_t, uint32_t> pairs[] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(four->GetVisibilityBitIndex(pairs[k].first, pairs[k].second), k);
    EXPECT_EQ(four->GetVisibilityBitIndex(3, 1), 4u);

    // Forty nodes, the neighbours along the row and (5, 30) see each other.
    for (bool compressed : {false, true}) {
        test::GraphImageBuilder spec = test::RowGraph(Guid(3, 0, 0, compressed), 40, 0.0f, false);
        // Forty nodes make 40 * 39 / 2 = 780 pairs, which fill 98 bytes. The chosen pairs include
        // the first bit, (0, 1), and the last, (38, 39), with long runs of zeros between them for
        // the compressed form to shorten.
        spec.visibility = test::GraphImageBuilder::VisibilityBytes(40, {{0, 1}, {5, 30}, {38, 39}, {12, 13}});
        if (compressed) {
            spec.visibility = test::GraphImageBuilder::CompressZeroRuns(spec.visibility);
            spec.compressed = true;
        }
        NavGraph* graph = Add(spec);
        ASSERT_NE(graph, nullptr);
        for (uint32_t a = 0; a < 40; ++a)
            for (uint32_t b = 0; b < 40; ++b) {
                // A node sees itself although no bit is stored for it.
                const bool expected = a == b || (std::min(a, b) == 0 && std::max(a, b) == 1) ||
                                      (std::min(a, b) == 5 && std::max(a, b) == 30) ||
                                      (std::min(a, b) == 38 && std::max(a, b) == 39) ||
                                      (std::min(a, b) == 12 && std::max(a, b) == 13);
                ASSERT_EQ(graph->IsNodeVisible(graph->GetNode(a), graph->GetNode(b)), expected)
                    << compressed << " " << a << " " << b;
            }
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(Graphs, CompressedRunsAnswerZeroAndReadsPastTheListAnswerNotVisible) {
    test::GraphImageBuilder spec = test::RowGraph(Guid(1, 0, 0, 0), 8, 0.0f, false);
    // In the compressed form a zero byte is followed by the length of its run, so 0, 10 stands for
    // bytes 0 to 9 and 0x5 is byte 10. Byte 11 falls on the zero that has no length after it,
    // which asserts and reads as 0.
    spec.visibility = {0, 10, 0x5, 0};  // ten zero bytes, 0x05, then a run without its count
    spec.compressed = true;
    NavGraph* graph = Add(spec);
    for (uint32_t b = 0; b < 10; ++b) EXPECT_EQ(graph->GetVisibilityByte(b), 0) << b;
    EXPECT_EQ(graph->GetVisibilityByte(10), 0x5);
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_EQ(graph->GetVisibilityByte(11), 0);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));

    test::GraphImageBuilder shortPlain = test::RowGraph(Guid(2, 0, 0, 0), 40, 0.0f, false);
    // One byte holds bits 0 to 7, enough for (0, 1) at bit 0. The pair (20, 39) is bit 590 + 18 =
    // 608, in byte 76, so reading it asserts and answers not visible.
    shortPlain.visibility = {0xFF};
    NavGraph* plain = Add(shortPlain);
    EXPECT_TRUE(plain->IsNodeVisible(plain->GetNode(0), plain->GetNode(1)));
    EXPECT_FALSE(plain->IsNodeVisible(plain->GetNode(20), plain->GetNode(39)));
    EXPECT_EQ(asserts.reports.size(), test::Reported(2));
}

TEST_F(Graphs, NeighbourGraphsAreCachedAndFoundAgainAfterAReload) {
    test::GraphImageBuilder home = test::RowGraph(Guid(1, 0, 0, 0), 4, 0.0f, false);
    home.guids = {Guid(7, 7, 7, 7), Guid(8, 8, 8, 8)};
    // Each entry is an index into the GUID list, and 0xFFFF names no graph. Neighbour 0 is
    // therefore null without an assertion, neighbour 1 leads to the graph loaded next, and
    // neighbour 2 to a GUID that is not loaded.
    home.neighbors = {0xFFFF, 0, 1};
    test::GraphImageBuilder next = test::RowGraph(Guid(7, 7, 7, 7), 4, 5.0f, false);
    NavGraph* graph = Add(home);
    NavGraph* neighbour = Add(next);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetNeighborGraph(0), nullptr);
    EXPECT_EQ(graph->GetNeighborGraph(1), neighbour);
    EXPECT_EQ(graph->GetNeighborGraph(2), nullptr);  // not loaded
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_EQ(graph->GetNeighborGraph(3), nullptr);  // past the neighbours
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));

    GraphNodeHandle handle;
    handle.Set(neighbour, neighbour->GetNode(2));
    EXPECT_TRUE(handle.IsValid());
    // Neighbour 1 has already been looked up, so this shows that neither the remembered graph nor
    // the handle outlives the unload. The next lookup after a reload finds the new graph by its
    // GUID.
    EXPECT_TRUE(manager->Unload("GRAPH", neighbour));
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(graph->GetNeighborGraph(1), nullptr);
    NavGraph* reloaded = Add(next);
    EXPECT_EQ(graph->GetNeighborGraph(1), reloaded);
    EXPECT_EQ(manager->FindGraph(Guid(7, 7, 7, 7)), reloaded);
}

TEST_F(Graphs, RecordsReadAsBuiltAndRoutesAvoidTheBlockedConnection) {
    NavGraph* square = Add(test::SquareGraph());
    ASSERT_NE(square, nullptr);
    const GraphNode* n[4];
    for (uint32_t i = 0; i < 4; ++i) n[i] = square->GetNode(i);
    EXPECT_EQ(square->GetNumberOfNodes(), 4u);
    EXPECT_EQ(square->GetNodeRadius(n[0]), 0.5f);
    // The second argument is a mask: of the two bits asked for, only 0x10 is set on node 0.
    EXPECT_EQ(square->GetNodeFlags(n[0], 0x30), 0x10);
    EXPECT_EQ(square->GetNodeConnectionCount(n[3]), 2u);
    // Node 3's run keeps the listed order: 3 -> 2, then the blocked 3 -> 0.
    const GraphConnection* back = square->GetNodeConnection(n[3], 1);
    EXPECT_EQ(square->GetConnectionNode(back), n[0]);
    EXPECT_EQ(square->GetConnectionSourceNode(back), n[3]);
    EXPECT_EQ(square->GetConnectionFlags(back, NavGraphImage::kBlocked), NavGraphImage::kBlocked);
    EXPECT_EQ(square->GetConnectionLength(back), 10.0f);
    EXPECT_EQ(square->FindConnection(n[3], n[0]), back);
    EXPECT_EQ(square->FindConnection(n[0], n[2]), nullptr);

    ASSERT_TRUE(square->HasPrecomputedPaths());
    EXPECT_EQ(square->GetConnectionNode(square->GetNextHop(n[3], n[0])), n[2]);  // round the block
    // The route runs 3 -> 2 -> 1 -> 0, three hops, although a direct connection exists, because
    // that one is blocked.
    EXPECT_EQ(square->GetPrecomputedRouteHops(3, 0), 3u);
    EXPECT_EQ(square->GetNextHop(n[1], n[1]), nullptr);
    // Entry (0, 1) is the second of byte 0: its high nibble names connection 0.
    const uint8_t* image = static_cast<const uint8_t*>(square->GetImage());
    // The 32-bit value at byte 64 of the header is the offset of the next-hop table, which holds
    // one nibble per pair of nodes, low nibble first. An entry is a position in the source node's
    // run counted from 1, so 1 means the first connection.
    EXPECT_EQ(image[LoadLE32(image + 64)] >> 4, 1);
    EXPECT_EQ(square->GetNextHopEntry(0, 1), 1);
    EXPECT_TRUE(asserts.reports.empty());

    // The neighbour connection leads nowhere until its graph is loaded.
    const GraphNeighborConnection* out = square->GetNodeNeighborConnection(n[2], 0);
    EXPECT_FALSE(square->GetNeighborConnectionTarget(out).IsValid());
    NavGraph* next = Add(test::RowGraph(Guid(9, 0, 0, 0), 3, 20.0f, false));
    const GraphNodeHandle target = square->GetNeighborConnectionTarget(out);
    EXPECT_EQ(target, GraphNodeHandle(next, next->GetNode(1)));
    EXPECT_EQ(square->FindNeighborConnection(n[2], target), out);
    EXPECT_EQ(square->FindNeighborConnection(n[1], target), nullptr);
    EXPECT_EQ(square->GetNeighborConnectionFlags(out, 0xFFFF), 0x4);

    // The calls are made while the table is initialised, from top to bottom, so report i belongs
    // to row i. This needs the log to be empty beforehand and each row to assert exactly once.
    const struct {
        const char* what;
        bool answer;
        const GraphNode* result;
        const char* expression;
    } misuse[] = {
        {"node past the table", square->GetNode(4) == nullptr, nullptr, "iNode < m_nNode"},
        {"connection past the run", square->GetNodeConnection(n[0], 2) == nullptr, nullptr,
         "iNodeConnection < node.m_nConnection"},
        {"foreign node", square->GetNodeConnectionCount(next->GetNode(0)) == 0, nullptr, "IsNodeValid( node )"},
        {"connection -1", square->GetConnection(-1) == nullptr, nullptr, "iConnection >= 0"},
    };
    ASSERT_EQ(asserts.reports.size(), test::Reported(std::size(misuse)));
    for (size_t i = 0; i < std::size(misuse); ++i) {
        EXPECT_TRUE(misuse[i].answer) << misuse[i].what;
        if constexpr (test::kReportsChecks) {
            EXPECT_THAT(asserts.reports[i].expression, HasSubstr(misuse[i].expression)) << misuse[i].what;
        }
    }
}

TEST_F(Graphs, PropertiesOfEachTypeAndTheirMisses) {
    NavGraph* square = Add(test::SquareGraph());
    ASSERT_NE(square, nullptr);
    const uint16_t onNode = square->GetNodePropertyInstance(square->GetNode(0));
    const uint16_t onConnection = square->GetConnectionPropertyInstance(square->FindConnection(
        square->GetNode(1), square->GetNode(2)));
    GraphPropertyValue v;
    ASSERT_TRUE(square->GetProperty(onNode, 0x1111, &v));
    EXPECT_EQ(v.type, GraphPropertyValue::ATTR_FLOAT);
    EXPECT_EQ(v.f, 2.5f);
    ASSERT_TRUE(square->GetProperty(onConnection, 0x2222, &v));
    EXPECT_EQ(v.i, -7);
    ASSERT_TRUE(square->GetProperty(onConnection, 0x3333, &v));
    EXPECT_EQ(v.guid, Guid(1, 2, 3, 4));
    ASSERT_TRUE(square->GetProperty(square->GetPropertyInstance(), 0x5555, &v));
    EXPECT_EQ(v.type, GraphPropertyValue::ATTR_UINT32);
    EXPECT_EQ(v.u, 42u);
    // The hash 0x2222 exists in the graph, but a lookup sees only the properties of the set its
    // instance uses.
    EXPECT_FALSE(square->GetProperty(onNode, 0x2222, &v));  // another set's name
    EXPECT_FALSE(square->GetProperty(NavGraphImage::kNone, 0x1111, &v));
    EXPECT_EQ(square->GetNodePropertyInstance(square->GetNode(1)), NavGraphImage::kNone);
    // Names are stored only as hashes, so a lookup by name works only if both functions agree.
    EXPECT_EQ(NavGraph::HashName("speed"), CommonHash("speed"));
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(Graphs, ANextHopCycleIsNoRoute) {
    test::GraphImageBuilder square = test::SquareGraph();
    // Toward node 2, nodes 0 and 1 now name each other as the next hop. The walk must end with 0
    // hops instead of running forever, while 0 -> 1 is untouched and still takes one.
    square.SetNextHop(0, 2, 1);  // 0 -> 1
    square.SetNextHop(1, 2, 1);  // 1 -> 0: round and round
    NavGraph* graph = Add(square);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetPrecomputedRouteHops(0, 2), 0u);
    EXPECT_EQ(graph->GetPrecomputedRouteHops(0, 1), 1u);
}

TEST_F(Graphs, BadImagesAreRefusedNamingTheField) {
    const test::GraphImageBuilder good = test::RowGraph(Guid(1, 0, 0, 0), 6, 0.0f, false);
    const test::GraphImageBuilder::Layout l = good.LayoutOf();
    // Builds a fresh copy of the good image and overwrites width bytes at the given offset, lowest
    // byte first, so each case differs from a valid image only in the field it spoils.
    auto patched = [&](uint32_t at, uint32_t value, int width) {
        std::vector<uint8_t> b = good.Build();
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    // Tree nodes take 36 bytes each and the root comes first, so this is node 1. Naming itself as
    // its sibling, or the root as its child, would make a walk of the tree endless, hence the two
    // cases reached twice.
    const uint32_t leaf = l.rtree + 36;  // the first leaf
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* field;
    } cases[] = {
        {"version", patched(8, 10, 4), "the version is not 11"},
        {"short", std::vector<uint8_t>(100, 0), "the header is cut short"},
        {"nodes", patched(12, 2000, 2), "the node table"},
        {"guids", patched(44, 500, 2), "the GUID table"},
        {"neighbours", [&] { auto b = patched(60, 1, 2); b[52] |= 1; return b; }(), "the neighbour GUID indexes"},
        {"rtree", patched(62, 900, 2), "the R-tree nodes"},
        {"child", patched(l.rtree + 26, 40, 2), "an R-tree child or sibling index"},
        {"sibling", patched(leaf + 28, 40, 2), "an R-tree child or sibling index"},
        {"cycle", patched(leaf + 28, 1, 2), "reached twice"},
        {"loop to root", patched(leaf + 26, 0, 2), "reached twice"},
        {"run", patched(leaf + 34, 60000, 2), "an R-tree leaf's item run"},
        {"item", patched(l.items + 2, 6, 2), "an R-tree item's node index"},
        {"visibility", patched(116, 5000, 4), "the visibility list"},
    };
    // The square has a record of every kind to spoil.
    const test::GraphImageBuilder square = test::SquareGraph();
    const test::GraphImageBuilder::Layout s = square.LayoutOf();
    auto spoiled = [&](uint32_t at, uint32_t value, int width) {
        std::vector<uint8_t> b = square.Build();
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    // Four nodes give 16 pairs at half a byte each. Moving the table's offset to the image size
    // minus 7 leaves its last byte just past the end, the smallest overrun there can be.
    const uint32_t nextHopBytes = 8;  // 16 nibbles
    // Connection records take 12 bytes and start with the length. Read as floats, 0xBF800000 is
    // -1, 0x7FC00000 is not a number and 0x7F800000 is infinity. Several indexes are one past the
    // last valid one, such as target 4 among nodes 0 to 3 and instance 3 among 0 to 2. The
    // next-hop byte 0x3F names positions 15 and 3 in node 0's run, which has only two connections.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* field;
    } squareCases[] = {
        {"misaligned connections", spoiled(36, s.connections + 2, 4), "the connection table"},
        {"connections past the end", spoiled(14, 9000, 2), "the connection table"},
        {"connection target", spoiled(s.connections + 4, 4, 2), "a connection's node index"},
        {"negative length", spoiled(s.connections + 12 * 5, 0xBF800000u, 4), "a connection's length"},
        {"length not a number", spoiled(s.connections, 0x7FC00000u, 4), "a connection's length"},
        {"neighbour length", spoiled(s.neighborConnections, 0x7F800000u, 4), "a neighbour connection's length"},
        {"run past the table", spoiled(s.nodes + 28 * 3 + 20, 9, 1), "a node's connection run"},
        {"run from another node", spoiled(s.connections + 6, 1, 2), "a node's connection run"},
        {"neighbour index", spoiled(s.neighborConnections + 12, 1, 2), "a neighbour connection's neighbour"},
        {"neighbour GUID index", spoiled(s.neighbors, 5, 2), "a neighbour's GUID index"},
        {"next hop past a run", spoiled(s.nextHops + 1, 0x3F, 1), "a next-hop entry"},
        {"next hops past the end", spoiled(64, static_cast<uint32_t>(square.Build().size()) - nextHopBytes + 1, 4),
         "the next-hop table"},
        {"set run", spoiled(s.propertySets + 12, 9, 4), "a property set's run"},
        {"instance set", spoiled(s.propertyInstances + 4, 7, 2), "a property instance's set"},
        {"value past the data", spoiled(s.properties + 8 + 4, 60, 2), "a property value"},
        {"node instance", spoiled(s.nodes + 18, 3, 2), "a node's property instance"},
        {"graph instance", spoiled(76, 3, 2), "the graph's property instance"},
    };
    for (const auto& c : squareCases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the text of an earlier refusal cannot satisfy this one.
        // The report must name both the image and the field.
        reports.writes.clear();
        test::AlignedImage image(c.bytes);
        EXPECT_EQ(NavGraph::CreateFromImage("square.graph", image.data(), image.size()), nullptr);
        EXPECT_THAT(reports.Text(), HasSubstr("square.graph"));
        EXPECT_THAT(reports.Text(), HasSubstr(c.field));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reports.writes.clear();
        test::AlignedImage image(c.bytes);
        EXPECT_EQ(NavGraph::CreateFromImage("level.graph", image.data(), image.size()), nullptr);
        EXPECT_THAT(reports.Text(), HasSubstr("level.graph"));
        EXPECT_THAT(reports.Text(), HasSubstr(c.field));
    }
    test::AlignedImage image(good.Build());
    // Cleared so that the count covers only the next call. An image that starts 4 bytes off its
    // alignment is refused with an assertion.
    asserts.reports.clear();
    EXPECT_EQ(NavGraph::CreateFromImage("odd", image.data() + 4, image.size() - 4), nullptr);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
    // The unspoiled image loads, which shows that the row cases above fail because of their
    // patches. The graph was never handed to a manager, so it is deleted here.
    NavGraph* graph = NavGraph::CreateFromImage("good", image.data(), image.size());
    ASSERT_NE(graph, nullptr);
    delete graph;
}

}  // namespace
