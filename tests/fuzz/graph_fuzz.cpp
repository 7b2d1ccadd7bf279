// Navigation graph images from outside: the input is checked as a "GRAPH"
// image; one that passes is listed, searched nearest first from a few
// points, asked about its neighbours and its nodes' visibility, and removed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "graph/graphmanager.h"
#include "graph/navgraph.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

class Everything : public GraphVisitor {
public:
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d&) override {
        sum += pGraph->GetNodePosition(pNode).x;
        return false;
    }
    bool AcceptGraph(NavGraph*) override { return true; }
    float sum = 0.0f;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    new GraphManager(nullptr, 100);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GraphManager* manager = GraphManager::GetSingletonPtr();
    if (manager == nullptr || size > 0xFFFFFFu) return 0;
    auto* image = static_cast<uint8_t*>(::operator new(size + 1, std::align_val_t(16)));
    if (size > 0) std::memcpy(image, data, size);
    if (NavGraph* graph = NavGraph::Create("fuzz.graph", image, static_cast<uint32_t>(size))) {
        manager->AddGraph(graph);
        Everything visitor;
        NavGraph::FindNearestNode(QvV3d{0, 0, 0}, visitor);
        graph->FindNearestNodeLinear(QvV3d{1, 2, 3}, visitor);
        for (uint32_t i = 0; i < graph->m_nNeighbor && i < 16; ++i) graph->GetNeighborGraph(i);
        for (uint32_t a = 0; a < graph->m_nNode && a < 24; ++a)
            for (uint32_t b = 0; b < graph->m_nNode && b < 24; ++b)
                graph->IsNodeVisible(graph->GetNode(a), graph->GetNode(b));
        manager->RemoveGraph(graph);
    }
    ::operator delete(image, std::align_val_t(16));
    return 0;
}
