/*
 * Checks that a nearest-node search from an entity's position passes over nodes behind it, and
 * finds nothing when there is no entity.
 */
#include <gtest/gtest.h>

#include <memory>

#include "graph/graphmanager.h"
#include "graph/graphvisitors.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/support/graphfixtures.h"

namespace {

class AheadVisitor : public test::EntityTest {};

TEST_F(AheadVisitor, TheFirstNodeInFrontOfTheEntityIsTaken) {
    DefaultIAllocator allocator;
    GraphManager graphs(&allocator, 100);
    test::GraphImageBuilder spec;
    // Node 0 is nearest at 1 m but lies behind; node 3, 1.2 m ahead, beats node 2, about 1.8 m off
    // to the side.
    spec.nodes = {{0, 0, -1}, {0.1f, 0, -1.2f}, {1.0f, 0, 1.5f}, {0, 0, 1.2f}, {0, 0, 9}};
    spec.RTreeOver(2);
    NavGraph* graph = test::LoadGraph(graphs, spec);
    ASSERT_NE(graph, nullptr);

    Entity* entity = Make(1);
    ASSERT_NE(entity, nullptr);
    entity->SetPosition(QvV3d{0, 0, 0});
    ASSERT_GT(entity->GetAt().z, 0.99f);  // facing +z
    AheadNodeVisitor ahead(entity);
    NavGraph::FindNearestNode(QvV3d{0, 0, 0}, ahead);
    ASSERT_TRUE(ahead.m_node.IsValid());
    EXPECT_EQ(ahead.m_node.GetNode(), graph->GetNode(3));
    // The queue belongs to the manager, so entries left here would outlast this search.
    EXPECT_TRUE(graphs.GetNearestQueue()->empty());

    AheadNodeVisitor nobody(nullptr);
    NavGraph::FindNearestNode(QvV3d{0, 0, 0}, nobody);
    EXPECT_FALSE(nobody.m_node.IsValid());
}

}  // namespace
