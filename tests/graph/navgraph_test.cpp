#include "graph/navgraph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/report.h"
#include "graph/graphmanager.h"
#include "tests/support/graphwriter.h"
#include "tests/support/recording.h"

namespace {

using ::testing::HasSubstr;

// Hands every node on and records (graph, index, squared distance).
class Collector : public GraphVisitor {
public:
    explicit Collector(NavGraph* refuse = nullptr, size_t stopAfter = SIZE_MAX)
        : m_refuse(refuse), m_stopAfter(stopAfter) {}
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) override {
        const QvV3d p = pGraph->GetNodePosition(pNode);
        const float d = (p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y) +
                        (p.z - point.z) * (p.z - point.z);
        seen.push_back({pGraph, pGraph->GetNodeIndex(pNode), d});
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
    void TearDown() override {
        manager.reset();
        ReportRemoveTarget(0);
    }
    // Loads the spec's image and lists the graph.
    NavGraph* Add(const test::GraphSpec& spec, const char* name = "graph") {
        images.push_back(std::make_unique<test::AlignedImage>(test::GraphImage(spec)));
        NavGraph* graph = NavGraph::Create(name, images.back()->data(), images.back()->size());
        if (graph != nullptr) manager->AddGraph(graph);
        return graph;
    }

    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    std::unique_ptr<GraphManager> manager = std::make_unique<GraphManager>(nullptr, 100);
    std::vector<std::unique_ptr<test::AlignedImage>> images;
};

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
        manager.reset();
        manager = std::make_unique<GraphManager>(nullptr, 100);
        test::GraphSpec nearRow = test::RowGraph(Guid(1, 0, 0, 0), 8, 0.0f, false);
        test::GraphSpec farRow = test::RowGraph(Guid(2, 0, 0, 0), 6, 10.0f, true);
        nearRow.nodes[5] = {5.0f, 0.0f, 8.0f};  // squared distance 4 from the point
        farRow.nodes[2] = {2.0f, 0.0f, 13.0f};  // squared distance 9 from the point
        test::RTreeOver(nearRow, 2);
        test::RTreeOver(farRow, 2);
        NavGraph* a = farFirst ? nullptr : Add(nearRow);
        NavGraph* b = Add(farRow);
        if (farFirst) a = Add(nearRow);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        Collector all;
        NavGraph::FindNearestNode(QvV3d{5.0f, 0.0f, 10.0f}, all);
        ASSERT_EQ(all.seen.size(), 14u);
        EXPECT_EQ(all.seen[0].graph, b);  // the far row's nodes lie on the point's plane
        for (size_t i = 1; i < all.seen.size(); ++i) EXPECT_LE(all.seen[i - 1].distanceSq, all.seen[i].distanceSq);
        EXPECT_TRUE(manager->GetNearestQueue()->empty());
        Collector first(nullptr, 1);
        NavGraph::FindNearestNode(QvV3d{5.0f, 0.0f, 6.0f}, first);
        ASSERT_EQ(first.seen.size(), 1u);
        EXPECT_EQ(first.seen[0].graph, a);
        EXPECT_EQ(first.seen[0].index, 5u);
        EXPECT_EQ(first.seen[0].distanceSq, 4.0f);
        EXPECT_TRUE(manager->GetNearestQueue()->empty());
        Collector refused(a);
        NavGraph::FindNearestNode(QvV3d{5.0f, 0.0f, 6.0f}, refused);
        EXPECT_EQ(refused.seen.size(), 6u);
        Collector single;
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
    manager->GetNearestQueue()->push(NearestQueueEntry(graph, graph->GetNode(0), QvV3d{0, 0, 0}));
    NavGraph::FindNearestNode(QvV3d{0, 0, 0}, none);
    EXPECT_TRUE(none.seen.empty());
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_THAT(asserts.reports[0].expression, HasSubstr("empty()"));
    manager->GetNearestQueue()->clear();

    manager.reset();  // its graphs go with it
    manager = std::make_unique<GraphManager>(nullptr, 0);
    EXPECT_EQ(manager->GetNearestQueue(), nullptr);
    NavGraph* again = Add(test::RowGraph(Guid(1, 0, 0, 0), 4, 0.0f, false));
    again->FindNearestNodeRTree(QvV3d{0, 0, 0}, none);
    EXPECT_TRUE(none.seen.empty());
    EXPECT_EQ(asserts.reports.size(), 2u);
}

TEST_F(Graphs, AGraphWithoutATreeIsSearchedLinearlyEqualDistancesByIndex) {
    test::GraphSpec spec = test::RowGraph(Guid(1, 0, 0, 0), 5, 0.0f, false);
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
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 3, 0, 4}));
    Collector refused(graph);
    graph->FindNearestNodeInGraph(QvV3d{2, 0, 0}, refused);
    EXPECT_TRUE(refused.seen.empty());
}

TEST_F(Graphs, VisibilityReadsOneBitOfThePlainOrCompressedList) {
    NavGraph* four = Add(test::RowGraph(Guid(1, 0, 0, 0), 4, 0.0f, false));
    const std::pair<uint32_t, uint32_t> pairs[] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(four->GetVisibilityBitIndex(pairs[k].first, pairs[k].second), k);
    EXPECT_EQ(four->GetVisibilityBitIndex(3, 1), 4u);

    // Forty nodes, the neighbours along the row and (5, 30) see each other.
    for (bool compressed : {false, true}) {
        test::GraphSpec spec = test::RowGraph(Guid(3, 0, 0, compressed), 40, 0.0f, false);
        spec.visibility = test::VisibilityBytes(40, {{0, 1}, {5, 30}, {38, 39}, {12, 13}});
        if (compressed) {
            spec.visibility = test::CompressZeroRuns(spec.visibility);
            spec.compressed = true;
        }
        NavGraph* graph = Add(spec);
        ASSERT_NE(graph, nullptr);
        for (uint32_t a = 0; a < 40; ++a)
            for (uint32_t b = 0; b < 40; ++b) {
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
    test::GraphSpec spec = test::RowGraph(Guid(1, 0, 0, 0), 8, 0.0f, false);
    spec.visibility = {0, 10, 0x5, 0};  // ten zero bytes, 0x05, then a run without its count
    spec.compressed = true;
    NavGraph* graph = Add(spec);
    for (uint32_t b = 0; b < 10; ++b) EXPECT_EQ(graph->GetVisibilityByte(b), 0) << b;
    EXPECT_EQ(graph->GetVisibilityByte(10), 0x5);
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_EQ(graph->GetVisibilityByte(11), 0);
    EXPECT_EQ(asserts.reports.size(), 1u);

    test::GraphSpec shortPlain = test::RowGraph(Guid(2, 0, 0, 0), 40, 0.0f, false);
    shortPlain.visibility = {0xFF};
    NavGraph* plain = Add(shortPlain);
    EXPECT_TRUE(plain->IsNodeVisible(plain->GetNode(0), plain->GetNode(1)));
    EXPECT_FALSE(plain->IsNodeVisible(plain->GetNode(20), plain->GetNode(39)));
    EXPECT_EQ(asserts.reports.size(), 2u);
}

TEST_F(Graphs, NeighbourGraphsAreCachedAndFoundAgainAfterAReload) {
    test::GraphSpec home = test::RowGraph(Guid(1, 0, 0, 0), 4, 0.0f, false);
    home.guids = {Guid(7, 7, 7, 7), Guid(8, 8, 8, 8)};
    home.neighbors = {0xFFFF, 0, 1, 5};
    test::GraphSpec next = test::RowGraph(Guid(7, 7, 7, 7), 4, 5.0f, false);
    NavGraph* graph = Add(home);
    NavGraph* neighbour = Add(next);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->GetNeighborGraph(0), nullptr);
    EXPECT_EQ(graph->GetNeighborGraph(1), neighbour);
    EXPECT_EQ(graph->GetNeighborGraph(2), nullptr);  // not loaded
    EXPECT_TRUE(asserts.reports.empty());
    EXPECT_EQ(graph->GetNeighborGraph(3), nullptr);  // past the GUID table
    EXPECT_EQ(asserts.reports.size(), 1u);

    GraphNodeHandle handle;
    handle.Set(neighbour, neighbour->GetNode(2));
    EXPECT_TRUE(handle.IsValid());
    EXPECT_TRUE(manager->RemoveGraph(neighbour));
    EXPECT_FALSE(handle.IsValid());
    EXPECT_EQ(graph->GetNeighborGraph(1), nullptr);
    NavGraph* reloaded = Add(next);
    EXPECT_EQ(graph->GetNeighborGraph(1), reloaded);
    EXPECT_EQ(manager->FindGraph(Guid(7, 7, 7, 7)), reloaded);
}

TEST_F(Graphs, BadImagesAreRefusedNamingTheField) {
    const test::GraphSpec good = test::RowGraph(Guid(1, 0, 0, 0), 6, 0.0f, false);
    const test::GraphLayout l = test::LayoutOf(good);
    auto patched = [&](uint32_t at, uint32_t value, int width) {
        std::vector<uint8_t> b = test::GraphImage(good);
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    const uint32_t leaf = l.rtree + 36;  // the first leaf
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* field;
    } cases[] = {
        {"version", patched(8, 10, 4), "the version is not 11"},
        {"short", std::vector<uint8_t>(100, 0), "the header is cut short"},
        {"nodes", patched(12, 2000, 2), "the node array"},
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reports.writes.clear();
        test::AlignedImage image(c.bytes);
        EXPECT_EQ(NavGraph::Create("level.graph", image.data(), image.size()), nullptr);
        EXPECT_THAT(reports.Text(), HasSubstr("level.graph"));
        EXPECT_THAT(reports.Text(), HasSubstr(c.field));
    }
    test::AlignedImage image(test::GraphImage(good));
    asserts.reports.clear();
    EXPECT_EQ(NavGraph::Create("odd", image.data() + 4, image.size() - 4), nullptr);
    EXPECT_EQ(asserts.reports.size(), 1u);
    NavGraph* graph = NavGraph::Create("good", image.data(), image.size());
    ASSERT_NE(graph, nullptr);
    delete graph;
}

}  // namespace
