/*
 * Builds graph images in memory, loads them through a GraphManager and checks what the manager
 * then lists, finds and frees. The fixture's recorders supply the evidence: the allocator shows
 * block sizes, alignment and leftovers, while the assert handler and report target show how a bad
 * image is announced. A visitor that writes down node indices exposes the order of the
 * nearest-node search. After each test the manager is destroyed first, and the allocator must then
 * hold no block and no reference.
 */
#include "graph/graphmanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "common/report.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tests/vandre/qvstreamfixture.h"

namespace {

using ::testing::HasSubstr;

class IndexCollector : public GraphVisitor {
public:
    // Returning false lets the search go on to the next node, so the list ends up holding the
    // whole visiting order.
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d&) override {
        seen.push_back(pGraph->GetNodeIndex(pNode));
        return false;
    }
    bool AcceptGraph(NavGraph*) override { return true; }
    std::vector<uint32_t> seen;
};

class Manager : public ::testing::Test {
protected:
    void SetUp() override { ReportAddTarget(0, &reports); }
    void TearDown() override {
        // The manager has to go before the checks, since its graphs and its own reference to the
        // allocator are released only then.
        manager.reset();
        EXPECT_TRUE(allocator.live.empty());
        EXPECT_EQ(allocator.refs, 0u);
        // The target is a member of this fixture and must be unregistered before it is destroyed.
        ReportRemoveTarget(0);
    }

    test::EngineStreamModules streams;
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
    test::RecordingAllocator allocator;
    // Declared last, so it is built after the allocator it uses and destroyed before it.
    std::unique_ptr<GraphManager> manager = std::make_unique<GraphManager>(&allocator, 100);
};

TEST_F(Manager, LoadReadsIntoASixteenAlignedBlockAndUnloadFreesIt) {
    const std::vector<uint8_t> bytes = test::SquareGraph().Build();
    EXPECT_EQ(CResourceHandler::FindHandler("graph"), manager.get());
    // The one reference is the manager's own, taken before any graph is loaded.
    EXPECT_EQ(allocator.refs, 1u);
    uint32_t handlerData = 0;
    // With -1 as the size the whole image is read, as the two size checks below confirm.
    auto* graph = static_cast<NavGraph*>(test::LoadResource(*manager, bytes, "square", "GRAPH", -1, &handlerData));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(handlerData, bytes.size());
    ASSERT_EQ(allocator.sizes.size(), 1u);
    EXPECT_EQ(allocator.sizes[0], bytes.size());
    EXPECT_THAT(allocator.chains[0],
                ::testing::Contains(std::pair<uint32_t, uintptr_t>(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 16)));
    EXPECT_EQ(manager->GetGraphs(), std::vector<NavGraph*>{graph});

    // Taken while the graph is loaded, so that the checks after Unload show the handle failing
    // cleanly instead of reaching into the freed block.
    const GraphNodeHandle handle(graph, graph->GetNode(2));
    EXPECT_FALSE(manager->Unload("GRAPH", &handlerData));  // not a graph of this manager
    EXPECT_TRUE(manager->Unload("GRAPH", graph));
    EXPECT_FALSE(handle.Dereference(nullptr, nullptr));
    QvV3d at;
    EXPECT_FALSE(handle.GetPosition(&at));
    EXPECT_TRUE(manager->GetGraphs().empty());
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(Manager, ARefusedImageIsReportedFreedAndNotListed) {
    // A graph loaded beforehand shows that refusing the next image leaves the list and the blocks
    // already held as they were.
    NavGraph* good = test::LoadGraph(*manager, test::RowGraph(Guid(1, 0, 0, 0), 3, 0.0f, false));
    std::vector<uint8_t> bytes = test::SquareGraph().Build();
    bytes[14] = 200;  // more connections than the table holds
    EXPECT_EQ(test::LoadResource(*manager, bytes, "level.graph", "GRAPH"), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "Warning");
        EXPECT_EQ(asserts.reports[0].message, "Problems loading graph. Try rebuilding graph or updating buildgraph.exe.");
    }
    EXPECT_THAT(reports.Text(), HasSubstr("level.graph"));
    EXPECT_THAT(reports.Text(), HasSubstr("the connection table"));
    EXPECT_EQ(manager->GetGraphs(), std::vector<NavGraph*>{good});
    EXPECT_EQ(allocator.live.size(), 1u);  // the good graph's block alone

    // A size of 0 loads nothing; a size the stream cannot give is never allocated.
    const size_t requests = allocator.sizes.size();
    EXPECT_EQ(test::LoadResource(*manager, bytes, "empty", "GRAPH", 0), nullptr);
    // 1 << 30 asks for 1,073,741,824 bytes, far more than the image in the stream holds. The
    // unchanged request count shows that the size is checked before memory is asked for.
    EXPECT_EQ(test::LoadResource(*manager, bytes, "long", "GRAPH", 1 << 30), nullptr);
    EXPECT_EQ(allocator.sizes.size(), requests);
    EXPECT_THAT(reports.Text(), HasSubstr("long: the resource is larger than its stream"));
}

TEST_F(Manager, FindGraphAnswersTheFirstLoadedOfAGuid) {
    NavGraph* first = test::LoadGraph(*manager, test::RowGraph(Guid(4, 0, 0, 0), 3, 0.0f, false));
    // A repeated guid is not refused: both graphs stay loaded, and their different node counts, 3
    // and 5, keep them distinct.
    NavGraph* second = test::LoadGraph(*manager, test::RowGraph(Guid(4, 0, 0, 0), 5, 0.0f, false));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager->FindGraph(Guid(4, 0, 0, 0)), first);
    EXPECT_EQ(manager->FindGraph(Guid(5, 0, 0, 0)), nullptr);
    // Unloading the first uncovers the second, so the lookup must follow the current list and not
    // remember an earlier answer.
    manager->Unload("GRAPH", first);
    EXPECT_EQ(manager->FindGraph(Guid(4, 0, 0, 0)), second);
}

TEST_F(Manager, WithoutATreeNodesComeByDistanceThenIndexAndNeverNaN) {
    test::GraphImageBuilder ring;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Nodes 1, 3 and 4 lie 2 m from the point, node 2 on it, node 5 is not a place.
    ring.nodes = {{5, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 0, 2}, {-2, 0, 0}, {nan, 0, 0}, {0, 0, -1}};
    // Comparisons with NaN are false both ways, which would upset a sort by distance. These copies
    // bring the graph to 27 nodes, 21 of them without a usable position.
    for (int copy = 0; copy < 20; ++copy) ring.nodes.push_back({nan, nan, nan});
    NavGraph* graph = test::LoadGraph(*manager, ring);
    ASSERT_NE(graph, nullptr);
    IndexCollector order;
    graph->FindNearestNodeInGraph(QvV3d{0, 0, 0}, order);
    // The distances are 0 for node 2, 1 for node 6, 2 for nodes 1, 3 and 4, and 5 for node 0. The
    // three equal ones come in index order, and the NaN nodes are not visited.
    EXPECT_EQ(order.seen, (std::vector<uint32_t>{2, 6, 1, 3, 4, 0}));
}

}  // namespace
