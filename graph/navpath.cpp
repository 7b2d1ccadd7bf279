// Found paths: their handles and the lengths along them.
#include "graph/navpath.h"

#include "common/assert.h"

// Keeps the handles of a found route and measures along them by looking up the connection between
// each pair of neighbors. The array's memory stays with the searcher: the destructor ends the
// handles' lives but does not free the block. Lengths are not stored with the path, so measuring
// needs the graphs to be loaded; GetLength keeps its result for later calls.
NavPath::NavPath(GraphNodeHandle* ahNode, uint32_t nhNode) : m_ahNode(ahNode), m_nhNode(nhNode) { ZU_ASSERT(ahNode); }

NavPath::~NavPath() {
    for (uint32_t i = 0; i < m_nhNode; ++i) m_ahNode[i].~GraphNodeHandle();
    m_nhNode = 0;
}

const GraphNodeHandle& NavPath::GetNodeHandle(uint32_t iNode) const {
    // The result is a reference, so the empty handle must outlive the call.
    static const GraphNodeHandle s_none;
    ZU_ASSERT(iNode < m_nhNode);
    ZU_ASSERT(m_ahNode);
    return iNode < m_nhNode && m_ahNode != nullptr ? m_ahNode[iNode] : s_none;
}

float NavPath::GetLength() {
    // A negative value means not measured yet. A path of length 0 is stored as 0 and is not
    // measured again.
    if (m_length < 0.0f) {
        float length = 0.0f;
        GetDistanceInfo(true, &length, 0.0f, nullptr, nullptr);
        m_length = length;
    }
    return m_length;
}

bool NavPath::GetDistanceInfo(bool getTotalLength, float* pDistance, float distance, uint32_t* pFrom,
                              uint32_t* pTo) const {
    ZU_ASSERT(getTotalLength || distance >=0.0f);
    float sum = 0.0f;
    auto answer = [&](float value, bool result) {
        if (pDistance != nullptr) *pDistance = value;
        return result;
    };
    // A path from a node to itself is two equal handles with no connection to look up, so it is
    // answered before the loop.
    if (m_nhNode == 2 && m_ahNode[0] == m_ahNode[1]) return answer(0.0f, getTotalLength);
    NavGraph* pPreviousGraph = nullptr;
    const GraphNode* pPreviousNode = nullptr;
    for (uint32_t i = 0; i < m_nhNode; ++i) {
        NavGraph* pCurrentGraph = nullptr;
        const GraphNode* pCurrentNode = nullptr;
        const bool loaded = m_ahNode[i].Dereference(&pCurrentGraph, &pCurrentNode);
        ZU_ASSERT_MSG(loaded, "m_ahNode[i].Dereference( pCurrentGraph, pCurrentNode )");
        if (!loaded) return answer(sum, false);
        if (i > 0) {
            float segment = 0.0f;
            // Within one graph the segment is an ordinary connection. Between graphs it is a
            // neighbor connection, stored in the graph being left.
            if (pCurrentGraph == pPreviousGraph) {
                const GraphConnection* pCurrentConnection = pPreviousGraph->FindConnection(pPreviousNode, pCurrentNode);
                ZU_ASSERT(pCurrentConnection);
                if (pCurrentConnection == nullptr) return answer(sum, false);
                segment = pPreviousGraph->GetConnectionLength(pCurrentConnection);
            } else {
                const GraphNeighborConnection* pNeighborConnection =
                    pPreviousGraph->FindNeighborConnection(pPreviousNode, m_ahNode[i]);
                ZU_ASSERT(pNeighborConnection);
                if (pNeighborConnection == nullptr) return answer(sum, false);
                segment = pPreviousGraph->GetNeighborConnectionLength(pNeighborConnection);
            }
            sum += segment;
            // The comparison is strict, so a distance that ends exactly on a node belongs to the
            // next segment. With segments 3 and 4, distance 5 stops at sum 7 and gives 4 - (7 - 5)
            // = 2 along segment 1 to 2. Distance 3 gives 0 along that segment, and distance 7 runs
            // out of path.
            if (!getTotalLength && sum > distance) {
                if (pFrom != nullptr) *pFrom = i - 1;
                if (pTo != nullptr) *pTo = i;
                return answer(segment - (sum - distance), true);
            }
        }
        pPreviousGraph = pCurrentGraph;
        pPreviousNode = pCurrentNode;
    }
    return answer(sum, getTotalLength);
}
