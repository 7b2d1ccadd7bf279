#pragma once

// The game's nearest-node visitors, made on the stack around one
// NavGraph::FindNearestNode and read afterwards:
// - RadiusNodeVisitor collects up to 32 nodes strictly inside a radius,
//   stopping at the first node outside it (all later ones are farther);
// - AheadNodeVisitor takes the nearest node in front of an entity;
// - ProxyNodeVisitor takes the nearest node that a character proxy can
//   reach in a straight line, trying at most two nodes nearer than 100;
// - NearestNodeVisitor takes the plain nearest node of any graph.
// The radius and proxy visitors take part only in graphs whose flags have
// bit 0x1 set or bit 0x2 clear.

#include <cstdint>

#include "graph/navgraph.h"

class CharacterProxy;
class Entity;

// Bit 0x1 includes the graph; otherwise bit 0x2 leaves it out.
bool AcceptGraphByFlags(const NavGraph* pGraph);

class RadiusNodeVisitor : public GraphVisitor {
public:
    enum : uint32_t { MAX_NODES = 32 };
    explicit RadiusNodeVisitor(float radius) : m_radius(radius) {}
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) override;
    bool AcceptGraph(NavGraph* pGraph) override { return AcceptGraphByFlags(pGraph); }

    float m_radius;
    GraphNodeHandle m_nodes[MAX_NODES];
    uint32_t m_count = 0;
};

class AheadNodeVisitor : public GraphVisitor {
public:
    explicit AheadNodeVisitor(Entity* pEntity) : m_pEntity(pEntity) {}
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) override;
    bool AcceptGraph(NavGraph*) override { return true; }

    GraphNodeHandle m_node;
    Entity* m_pEntity;
};

class ProxyNodeVisitor : public GraphVisitor {
public:
    explicit ProxyNodeVisitor(CharacterProxy* pProxy) : m_pProxy(pProxy) {}
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) override;
    bool AcceptGraph(NavGraph* pGraph) override { return AcceptGraphByFlags(pGraph); }
    // Invalid when no node was found.
    const GraphNodeHandle& GetNode() const { return m_node; }

private:
    GraphNodeHandle m_node;
    CharacterProxy* m_pProxy;
    uint32_t m_tried = 0;
};

class NearestNodeVisitor : public GraphVisitor {
public:
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) override;
    bool AcceptGraph(NavGraph*) override { return true; }
    // Invalid when no node was found.
    const GraphNodeHandle& GetNode() const { return m_node; }

private:
    GraphNodeHandle m_node;
};
