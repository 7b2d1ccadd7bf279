/*
 * Checks which nodes the radius and proxy visitors keep from a nearest-node search, which graphs
 * they accept, and how the proxy's capsule casts answer. The fixture loads small rows of nodes
 * into a GraphManager, and the search hands nodes to a visitor, nearest first, until the visitor
 * has had enough. The static FindNearestNode takes no graph and covers those already loaded, so
 * graphs added earlier in a test still take part in its later searches. The queue behind these
 * searches must be empty again once one ends, even when it ends early.
 */
#include "graph/graphvisitors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graph/graphmanager.h"
#include "physics/characterproxy.h"
#include "physics/collisionfilter.h"
#include "vandre/src/qvmatrix.h"
#include "tests/physics/entityphysicsfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/graphfixtures.h"

namespace {

using test::Point;

class Visitors : public test::EntityPhysicsTest {
protected:
    void SetUp() override {
        test::EntityPhysicsTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before building on its results.
        if (HasFatalFailure()) return;
        graphs = std::make_unique<GraphManager>(&allocator, 100);
        // A standing capsule of radius 0.3 from 0.045 to 1.8 over the position,
        // on the player's layer, which the clearance casts do not meet.
        QvMatrix at;
        QvMatrixSetIdentity(&at);
        proxy = std::make_unique<CharacterProxy>(MakeNonZero(), 1.8f, 1.0f, 0.3f, 0.3f, &at,
                                                 CollisionFilter::MakeFilterInfo(2, 0, 0));
    }
    void TearDown() override {
        // The proxy was built on top of the base fixture, so it goes before that fixture is taken
        // down. Both resets also accept the null pointers left when SetUp returned early.
        proxy.reset();
        graphs.reset();
        test::EntityPhysicsTest::TearDown();
    }
    NavGraph* Add(const test::GraphImageBuilder& spec) {
        ++loaded;
        return test::LoadGraph(*graphs, spec);
    }
    // Places one node per x at the given z. The GUID comes from the number of graphs loaded so
    // far, so hand the result to Add before calling Nodes again; two specs built in a row would
    // share a GUID.
    test::GraphImageBuilder Nodes(const std::vector<float>& xs, uint16_t flags = 0, float z = 0.0f) {
        test::GraphImageBuilder spec;
        spec.guid = Guid(loaded + 1, 0, 0, 0);
        for (float x : xs) spec.nodes.push_back({x, 0.0f, z});
        spec.RTreeOver(3);
        spec.flags = flags;
        return spec;
    }

    DefaultIAllocator allocator;
    std::unique_ptr<GraphManager> graphs;
    std::unique_ptr<CharacterProxy> proxy;
    uint32_t loaded = 0;
};

TEST_F(Visitors, TheRadiusVisitorTakesNodesStrictlyInsideAndAtMost32) {
    // Node 1 at exactly 10 is refused along with node 0 at 12, and node 2 at 3 comes before node 3
    // at 9.9.
    NavGraph* graph = Add(Nodes({12.0f, 10.0f, 3.0f, 9.9f}));
    RadiusNodeVisitor within(10.0f);
    NavGraph::FindNearestNode(QvV3d{0, 0, 0}, within);
    ASSERT_EQ(within.m_count, 2u);
    EXPECT_EQ(within.m_nodes[0].GetNode(), graph->GetNode(2));
    EXPECT_EQ(within.m_nodes[1].GetNode(), graph->GetNode(3));
    EXPECT_FALSE(within.m_nodes[2].IsValid());

    std::vector<float> many;
    // Node i lies at 0.1 * (40 - i), so node 39 is nearest at 0.1 and node 0 farthest at 4. All
    // forty are within the radius; the 32 kept are nodes 39 down to 8.
    for (int i = 40; i > 0; --i) many.push_back(0.1f * static_cast<float>(i));
    NavGraph* crowd = Add(Nodes(many, 0, 50.0f));
    RadiusNodeVisitor full(10.0f);
    NavGraph::FindNearestNode(QvV3d{0, 0, 50.0f}, full);
    ASSERT_EQ(full.m_count, 32u);
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(full.m_nodes[i].GetNode(), crowd->GetNode(39 - i)) << i;
    EXPECT_TRUE(graphs->GetNearestQueue()->empty());
}

TEST_F(Visitors, GraphFlagsDecideWhichGraphsTheRadiusAndProxySearchesUse) {
    const struct {
        uint16_t flags;
        // Bit 0x2 alone shuts a graph out, while 0x1 beside it, as in 0x3, lets it in again.
        bool accepted;
    } cases[] = {{0x0, true}, {0x1, true}, {0x2, false}, {0x3, true}};
    for (const auto& c : cases) {
        NavGraph* graph = Add(Nodes({1.0f}, c.flags, 100.0f * c.flags));
        RadiusNodeVisitor radius(5.0f);
        ProxyNodeVisitor byProxy(proxy.get());
        AheadNodeVisitor ahead(nullptr);
        EXPECT_EQ(radius.AcceptGraph(graph), c.accepted) << c.flags;
        EXPECT_EQ(byProxy.AcceptGraph(graph), c.accepted) << c.flags;
        EXPECT_TRUE(ahead.AcceptGraph(graph));
    }
}

TEST_F(Visitors, TheProxyVisitorTakesTheFirstReachableOfTwoNodesNearerThan100) {
    NavGraph* graph = Add(Nodes({0, 1, 2, 3, 4, 5, 6, 7}));
    proxy->SetPosition(QvV3d{-3.0f, 0, 0});
    {
        ProxyNodeVisitor open(proxy.get());
        NavGraph::FindNearestNode(QvV3d{-3.0f, 0, 0}, open);
        ASSERT_TRUE(open.GetNode().IsValid());
        EXPECT_EQ(open.GetNode().GetNode(), graph->GetNode(0));
    }
    // A wall between the proxy and the row: both tries fail and the search
    // stops before the open node third in line.
    test::AddSphere(*world, Point(-1.5f, 0.5f, 0), 1.0f, 0, PhysicsKit::MOTION_FIXED);
    // From the query point nodes 0 and 1 are 3 and 4 away and this one 4.5, which puts it third,
    // ahead of node 2 at 5.
    NavGraph* aside = Add(Nodes({-3.0f}, 0, 4.5f));
    {
        ProxyNodeVisitor third(proxy.get());
        aside->FindNearestNodeInGraph(QvV3d{-3.0f, 0, 0}, third);
        ASSERT_TRUE(third.GetNode().IsValid());  // open when tried first
    }
    {
        ProxyNodeVisitor blocked(proxy.get());
        NavGraph::FindNearestNode(QvV3d{-3.0f, 0, 0}, blocked);
        EXPECT_FALSE(blocked.GetNode().IsValid());
        EXPECT_TRUE(graphs->GetNearestQueue()->empty());
    }
    // Away from the proxy the cast starts at the query point, past the wall.
    {
        // The proxy still stands at x = -3, 7.2 from the query point; node 4 is the nearest to
        // that point at 0.2.
        ProxyNodeVisitor fromPoint(proxy.get());
        NavGraph::FindNearestNode(QvV3d{4.2f, 0, 0}, fromPoint);
        ASSERT_TRUE(fromPoint.GetNode().IsValid());
        EXPECT_EQ(fromPoint.GetNode().GetNode(), graph->GetNode(4));
    }
    // Nodes 100 or more away are passed over without a try.
    {
        // Node 0 is 103 from this point, and the node set aside is just over the limit: the root
        // of 100 * 100 + 4.5 * 4.5 is about 100.1.
        ProxyNodeVisitor far(proxy.get());
        NavGraph::FindNearestNode(QvV3d{-103.0f, 0, 0}, far);
        EXPECT_FALSE(far.GetNode().IsValid());
    }
}

TEST_F(Visitors, TheProxyCastIsRaisedAndAnswersTrueOnlyWhenNothingIsHit) {
    test::AddSphere(*world, Point(0, -0.5f, 5.0f), 0.55f, 0, PhysicsKit::MOTION_FIXED);
    // The sphere's top is at 0.05: lifted by 0.1 the capsule passes over it.
    EXPECT_TRUE(proxy->CanMoveBetween(QvV3d{0, 0, 0}, QvV3d{0, 0, 10}));
    // Half a unit lower the lifted capsule's foot is at -0.5 + 0.045 + 0.1 = -0.355, well under
    // the sphere's top, so the cast meets it.
    EXPECT_FALSE(proxy->CanMoveBetween(QvV3d{0, -0.5f, 0}, QvV3d{0, -0.5f, 10}));
    proxy->SetPosition(QvV3d{0, -0.5f, 0});
    EXPECT_FALSE(proxy->CanMoveTo(QvV3d{0, -0.5f, 10}));
    // CanMoveTo starts at the proxy's own position. The sphere at z = 5 is on the way to z = 10
    // but not on the way to z = -10.
    EXPECT_TRUE(proxy->CanMoveTo(QvV3d{0, -0.5f, -10}));
}

}  // namespace
