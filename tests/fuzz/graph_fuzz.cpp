// Navigation graph images from outside: the input is loaded as a "GRAPH"
// resource; a graph that loads is searched nearest first from a few
// points, walked record by record (connections, neighbour connections,
// next hops, properties), asked about its neighbours and its nodes'
// visibility, searched for routes that become paths, dumped as text, and
// unloaded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graph/graphmanager.h"
#include "graph/navgraph.h"
#include "graph/pathsearcher.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

Zu::Allocator::DefaultIAllocator g_allocator;

class Everything : public GraphVisitor {
public:
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d&) override {
        sum += pGraph->GetNodePosition(pNode).x;
        return false;
    }
    bool AcceptGraph(NavGraph*) override { return true; }
    float sum = 0.0f;
};

// Every record the graph's accessors reach, for the first nodes.
float WalkRecords(NavGraph* graph) {
    float sum = 0.0f;
    GraphPropertyValue value;
    const uint32_t nodes = graph->m_nNode < 64 ? graph->m_nNode : 64;
    graph->GetProperty(graph->GetPropertyInstance(), 0, &value);
    for (uint32_t i = 0; i < nodes; ++i) {
        const GraphNode* node = graph->GetNode(i);
        sum += graph->GetNodeRadius(node);
        graph->GetProperty(graph->GetNodePropertyInstance(node), 1, &value);
        for (uint32_t c = 0; c < graph->GetNodeConnectionCount(node); ++c) {
            const GraphConnection* connection = graph->GetNodeConnection(node, c);
            sum += graph->GetConnectionLength(connection);
            graph->FindConnection(node, graph->GetConnectionNode(connection));
            graph->GetProperty(graph->GetConnectionPropertyInstance(connection), 2, &value);
        }
        for (uint32_t c = 0; c < graph->GetNodeNeighborConnectionCount(node); ++c) {
            const GraphNeighborConnection* connection = graph->GetNodeNeighborConnection(node, c);
            const GraphNodeHandle target = graph->GetNeighborConnectionTarget(connection);
            graph->FindNeighborConnection(node, target);
            QvV3d at;
            if (target.GetPosition(&at)) sum += at.y;
        }
        // A route walk is up to m_nNode hops: only small graphs walk every pair.
        for (uint32_t to = 0; to < nodes; ++to) {
            graph->GetNextHop(node, graph->GetNode(to));
            if (graph->m_nNode <= 64) sum += static_cast<float>(graph->GetPrecomputedRouteHops(i, to));
        }
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (fuzz::OpenStreamModules()) {
        new GraphManager(&g_allocator, 100);
        new PathSearcher(&g_allocator, 10, 10, 1, 1000, 50);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GraphManager* manager = GraphManager::GetSingletonPtr();
    if (manager == nullptr || size > 0xFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    auto* graph = static_cast<NavGraph*>(
        manager->Load("fuzz.graph", "GRAPH", "", stream, static_cast<uint32_t>(size), &handlerData));
    QvStreamClose(stream, nullptr);
    if (graph == nullptr) return 0;
    Everything visitor;
    NavGraph::FindNearestNode(QvV3d{0, 0, 0}, visitor);
    graph->FindNearestNodeLinear(QvV3d{1, 2, 3}, visitor);
    for (uint32_t i = 0; i < graph->m_nNeighbor && i < 16; ++i) graph->GetNeighborGraph(i);
    for (uint32_t a = 0; a < graph->m_nNode && a < 24; ++a)
        for (uint32_t b = 0; b < graph->m_nNode && b < 24; ++b)
            graph->IsNodeVisible(graph->GetNode(a), graph->GetNode(b));
    visitor.sum += WalkRecords(graph);
    // A search from the first node to the last, sliced, then one to the
    // middle to its end; each becomes a path that is measured.
    if (PathSearcher* searcher = PathSearcher::GetSingletonPtr(); searcher != nullptr && graph->m_nNode > 0) {
        const GraphNodeHandle first(graph, graph->GetNode(0));
        const GraphNodeHandle last(graph, graph->GetNode(graph->m_nNode - 1u));
        const GraphNodeHandle middle(graph, graph->GetNode(graph->m_nNode / 2u));
        PathSearch* sliced = searcher->FindPath(first, last, 0);
        PathSearch* whole = searcher->FindPath(middle, last, PATHSEARCH_UNLIMITED);
        for (int frame = 0; frame < 8; ++frame) searcher->Update(1000);
        for (PathSearch* search : {sliced, whole}) {
            NavPath* path = searcher->CreatePath(search);
            if (path != nullptr) {
                float along = 0.0f;
                uint32_t from = 0, to = 0;
                visitor.sum += path->GetLength();
                path->GetSegmentAtDistance(&along, path->GetLength() * 0.5f, &from, &to);
            }
            searcher->ReleasePath(path);
            searcher->ReleaseSearch(search);
        }
    }
    // The dump lists every route hop by hop: its text grows as n cubed.
    if (graph->m_nNode <= 64) graph->Dump();
    manager->Unload("GRAPH", graph);
    return 0;
}
