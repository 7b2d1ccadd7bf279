// Navigation graphs: checking an image, nearest-node searches, neighbour
// graphs and node visibility.
#include "graph/navgraph.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/report.h"
#include "graph/graphmanager.h"

using namespace NavGraphImage;

namespace {

uint16_t U16(const uint8_t* base, uint32_t at) { return LoadLE16(base + at); }
uint32_t U32(const uint8_t* base, uint32_t at) { return LoadLE32(base + at); }

// An array of `count` records at `offset`: inside the image and aligned. No
// records need no array.
bool ArrayFits(uint32_t offset, uint64_t count, uint32_t recordSize, uint32_t alignment, uint32_t size) {
    if (count == 0) return true;
    if (offset % alignment != 0 || offset < kHeaderSize) return false;
    return uint64_t{offset} + count * recordSize <= size;
}

bool Refuse(const char* pName, const char* field) {
    ReportError("Problems loading graph %s: %s. Try rebuilding graph or updating buildgraph.exe.\n",
                pName != nullptr ? pName : "(unnamed)", field);
    return false;
}

float Square(float v) { return v * v; }

float PointDistanceSq(const QvV3d& point, const float position[3]) {
    return Square(position[0] - point.x) + Square(position[1] - point.y) + Square(position[2] - point.z);
}

}  // namespace

float BoxDistanceSq(const QvV3d& point, const float minimum[3], const float maximum[3]) {
    const float p[3] = {point.x, point.y, point.z};
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < minimum[axis])
            sum += Square(p[axis] - minimum[axis]);
        else if (p[axis] > maximum[axis])
            sum += Square(p[axis] - maximum[axis]);
    }
    return sum;
}

NearestQueueEntry::NearestQueueEntry(NavGraph* graph, const GraphRTreeNode* rtreeNode, const QvV3d& point)
    : distanceSq(BoxDistanceSq(point, rtreeNode->minimum, rtreeNode->maximum)), pGraph(graph),
      pRTreeNode(rtreeNode) {}

NearestQueueEntry::NearestQueueEntry(NavGraph* graph, const GraphNode* node, const QvV3d& point)
    : distanceSq(PointDistanceSq(point, node->position)), pGraph(graph), pNode(node) {}

namespace {
// Heap order: the parent is never strictly farther than its children.
bool Farther(const NearestQueueEntry& a, const NearestQueueEntry& b) { return a.distanceSq > b.distanceSq; }
}  // namespace

void NearestQueue::push(const NearestQueueEntry& entry) {
    m_heap.push_back(entry);
    std::push_heap(m_heap.begin(), m_heap.end(), Farther);
}

void NearestQueue::pop() {
    std::pop_heap(m_heap.begin(), m_heap.end(), Farther);
    m_heap.pop_back();
}

// ---------------------------------------------------------------- the image

NavGraph::NavGraph(const uint8_t* pBase, uint32_t size)
    : m_nNode(U16(pBase, 12)), m_nGuid(U16(pBase, 44)), m_nNeighbor(U16(pBase, 60)),
      m_nRTreeNode(U16(pBase, 62)), m_nVisibilityListBytes(U32(pBase, 116)), m_pBase(pBase), m_size(size),
      m_guid(U32(pBase, 16), U32(pBase, 20), U32(pBase, 24), U32(pBase, 28)), m_flags(U16(pBase, 78)),
      m_nodeOffset(U32(pBase, 32)), m_guidOffset(U32(pBase, 40)), m_neighborOffset(U32(pBase, 52)),
      m_itemOffset(U32(pBase, 68)), m_nItem(0), m_rtreeOffset(U32(pBase, 72)),
      m_visibilityOffset(U32(pBase, 112)), m_compressed(U32(pBase, 120) != 0), m_neighborCache(m_nNeighbor) {
    if (m_itemOffset >= kHeaderSize && m_itemOffset < size) m_nItem = (size - m_itemOffset) / 2;
}

NavGraph* NavGraph::Create(const char* pName, const void* pImage, uint32_t size) {
    const auto* base = static_cast<const uint8_t*>(pImage);
    const bool bAligned = reinterpret_cast<uintptr_t>(pImage) % kAlignment == 0;
    ZU_ASSERT(bAligned);
    if (base == nullptr || !bAligned) return Refuse(pName, "the image is not 16-byte aligned"), nullptr;
    if (size < kHeaderSize) return Refuse(pName, "the header is cut short"), nullptr;
    if (U32(base, 8) != kVersion) return Refuse(pName, "the version is not 11"), nullptr;
    auto* graph = new NavGraph(base, size);
    const char* bad = nullptr;
    if (!ArrayFits(graph->m_nodeOffset, graph->m_nNode, kNodeSize, 4, size))
        bad = "the node array";
    else if (!ArrayFits(graph->m_guidOffset, graph->m_nGuid, 16, 4, size))
        bad = "the GUID table";
    else if (!ArrayFits(graph->m_neighborOffset, graph->m_nNeighbor, 2, 2, size))
        bad = "the neighbour GUID indexes";
    else if (!ArrayFits(graph->m_rtreeOffset, graph->m_nRTreeNode, kRTreeNodeSize, 4, size))
        bad = "the R-tree nodes";
    else if (graph->m_nRTreeNode > 0 && (graph->m_itemOffset % 2 != 0 || graph->m_itemOffset < kHeaderSize))
        bad = "the R-tree item list";
    else if (!ArrayFits(graph->m_visibilityOffset, graph->m_nVisibilityListBytes, 1, 1, size))
        bad = "the visibility list";
    // Every R-tree node: links in range, a leaf's run inside the item list and
    // naming nodes of this graph; and the links must form a tree, reached
    // once each from the root, so that a walk ends.
    std::vector<uint8_t> reached(graph->m_nRTreeNode, 0);
    std::vector<uint16_t> pending;
    if (bad == nullptr && graph->m_nRTreeNode > 0) pending.push_back(0);
    while (bad == nullptr && !pending.empty()) {
        const uint16_t index = pending.back();
        pending.pop_back();
        if (reached[index]) {
            bad = "the R-tree links (a node is reached twice)";
            break;
        }
        reached[index] = 1;
        const GraphRTreeNode* node = graph->GetRTreeNode(index);
        const uint32_t child = node->iChild;
        const uint32_t sibling = node->iSibling;
        if ((child != kNone && child >= graph->m_nRTreeNode) ||
            (sibling != kNone && sibling >= graph->m_nRTreeNode)) {
            bad = "an R-tree child or sibling index";
        } else if (child == kNone) {
            if (uint32_t{node->firstItem} + node->itemCount > graph->m_nItem) {
                bad = "an R-tree leaf's item run";
            } else {
                for (uint32_t i = 0; i < node->itemCount; ++i)
                    if (graph->GetRTreeItem(node->firstItem + i) >= graph->m_nNode) bad = "an R-tree item's node index";
            }
        }
        // The root's siblings are not part of the tree.
        if (bad == nullptr && child != kNone) {
            for (uint32_t c = child; c != kNone;) {
                pending.push_back(static_cast<uint16_t>(c));
                const uint32_t next = graph->GetRTreeNode(c)->iSibling;
                if (next != kNone && next >= graph->m_nRTreeNode) {
                    bad = "an R-tree child or sibling index";
                    break;
                }
                if (pending.size() > graph->m_nRTreeNode) {
                    bad = "the R-tree links (a node is reached twice)";
                    break;
                }
                c = next;
            }
        }
    }
    if (bad != nullptr) {
        Refuse(pName, bad);
        delete graph;
        return nullptr;
    }
    return graph;
}

uint16_t NavGraph::GetRTreeItem(uint32_t position) const {
    return position < m_nItem ? U16(m_pBase, m_itemOffset + 2 * position) : kNone;
}

bool NavGraph::IsNodeValid(const GraphNode* pNode) const {
    const auto at = reinterpret_cast<uintptr_t>(pNode);
    const auto first = reinterpret_cast<uintptr_t>(Nodes());
    return pNode != nullptr && at >= first && (at - first) % kNodeSize == 0 && (at - first) / kNodeSize < m_nNode;
}

QvV3d NavGraph::GetNodePosition(const GraphNode* pNode) const {
    ZU_ASSERT(IsNodeValid(pNode));
    if (pNode == nullptr) return QvV3d{0.0f, 0.0f, 0.0f};
    return QvV3d{pNode->position[0], pNode->position[1], pNode->position[2]};
}

void GraphNodeHandle::Set(NavGraph* pGraph, const GraphNode* pNode) {
    ZU_ASSERT_MSG(pGraph != nullptr && pGraph->IsNodeValid(pNode), "graph.IsNodeValid( node )");
    m_graph = pGraph;
    m_pNode = pNode;
}

// ---------------------------------------------------------------- searches

namespace {

// The shared queue, present and empty; otherwise null after the assertion.
NearestQueue* TakeQueue() {
    GraphManager* manager = GraphManager::GetSingletonPtr();
    NearestQueue* pNearestQueue = manager != nullptr ? manager->GetNearestQueue() : nullptr;
    ZU_ASSERT(pNearestQueue);
    if (pNearestQueue == nullptr) return nullptr;
    ZU_ASSERT(pNearestQueue->empty());
    return pNearestQueue->empty() ? pNearestQueue : nullptr;
}

}  // namespace

void NavGraph::FindNearestNode(const QvV3d& point, GraphVisitor& visitor) {
    NearestQueue* queue = TakeQueue();
    if (queue == nullptr) return;
    for (NavGraph* pGraph : GraphManager::GetSingletonPtr()->GetGraphs()) {
        ZU_ASSERT(pGraph);
        if (pGraph != nullptr && pGraph->m_nRTreeNode != 0 && visitor.AcceptGraph(pGraph))
            queue->push(NearestQueueEntry(pGraph, pGraph->GetRTreeNode(0), point));
    }
    ProcessNearestQueue(point, visitor, *queue);
}

void NavGraph::FindNearestNodeRTree(const QvV3d& point, GraphVisitor& visitor) {
    NearestQueue* queue = TakeQueue();
    if (queue == nullptr) return;
    if (m_nRTreeNode != 0 && visitor.AcceptGraph(this)) queue->push(NearestQueueEntry(this, GetRTreeNode(0), point));
    ProcessNearestQueue(point, visitor, *queue);
}

void NavGraph::FindNearestNodeInGraph(const QvV3d& point, GraphVisitor& visitor) {
    if (m_nRTreeNode != 0)
        FindNearestNodeRTree(point, visitor);
    else
        FindNearestNodeLinear(point, visitor);
}

void NavGraph::FindNearestNodeLinear(const QvV3d& point, GraphVisitor& visitor) {
    if (!visitor.AcceptGraph(this)) return;
    std::vector<std::pair<float, uint32_t>> order(m_nNode);
    for (uint32_t i = 0; i < m_nNode; ++i) order[i] = {PointDistanceSq(point, GetNode(i)->position), i};
    std::sort(order.begin(), order.end());
    for (const auto& [distance, index] : order)
        if (visitor.Visit(this, GetNode(index), point)) return;
}

void NavGraph::ProcessNearestQueue(const QvV3d& point, GraphVisitor& visitor, NearestQueue& queue) {
    while (!queue.empty()) {
        const NearestQueueEntry entry = queue.top();
        queue.pop();
        NavGraph* pGraph = entry.pGraph;
        if (entry.pNode != nullptr) {
            if (visitor.Visit(pGraph, entry.pNode, point)) break;
            continue;
        }
        const GraphRTreeNode* pRTreeNode = entry.pRTreeNode;
        if (pRTreeNode->iChild == kNone) {
            for (uint32_t i = 0; i < pRTreeNode->itemCount; ++i)
                queue.push(NearestQueueEntry(pGraph, pGraph->GetNode(pGraph->GetRTreeItem(pRTreeNode->firstItem + i)),
                                             point));
            continue;
        }
        ZU_ASSERT(pRTreeNode->iChild < pGraph->m_nRTreeNode);
        for (uint32_t c = pRTreeNode->iChild; c != kNone; c = pGraph->GetRTreeNode(c)->iSibling)
            queue.push(NearestQueueEntry(pGraph, pGraph->GetRTreeNode(c), point));
    }
    queue.clear();
}

// ---------------------------------------------------------------- neighbours

NavGraph* NavGraph::GetNeighborGraph(uint32_t iNeighbor) {
    ZU_ASSERT(iNeighbor < m_nNeighbor);
    if (iNeighbor >= m_nNeighbor) return nullptr;
    const uint32_t iNeighborGuid = U16(m_pBase, m_neighborOffset + 2 * iNeighbor);
    // No GUID is tested first: 0xFFFF is no index at all.
    if (iNeighborGuid == kNone) return nullptr;
    ZU_ASSERT(iNeighborGuid < m_nGuid);
    if (iNeighborGuid >= m_nGuid) return nullptr;
    if (NavGraph* cached = m_neighborCache[iNeighbor].Get()) return cached;
    GraphManager* manager = GraphManager::GetSingletonPtr();
    if (manager == nullptr) return nullptr;
    const uint32_t at = m_guidOffset + 16 * iNeighborGuid;
    const Guid guid(U32(m_pBase, at), U32(m_pBase, at + 4), U32(m_pBase, at + 8), U32(m_pBase, at + 12));
    NavGraph* found = manager->FindGraph(guid);
    if (found != nullptr) m_neighborCache[iNeighbor] = found;
    return found;
}

// ---------------------------------------------------------------- visibility

uint32_t NavGraph::GetVisibilityRowStart(uint32_t nodeIndex) const {
    ZU_ASSERT(nodeIndex < m_nNode);
    const uint32_t n = m_nNode;
    return ((2u * n - nodeIndex - 1u) * nodeIndex) / 2u;
}

uint32_t NavGraph::GetVisibilityBitIndex(uint32_t nodeIndexA, uint32_t nodeIndexB) const {
    ZU_ASSERT(nodeIndexA < m_nNode);
    ZU_ASSERT(nodeIndexB < m_nNode);
    const uint32_t a = std::min(nodeIndexA, nodeIndexB);
    const uint32_t b = std::max(nodeIndexA, nodeIndexB);
    return GetVisibilityRowStart(a) + (b - a) - 1u;
}

uint8_t NavGraph::GetVisibilityByte(uint32_t byteID) const {
    const uint8_t* list = m_pBase + m_visibilityOffset;
    if (!m_compressed) {
        ZU_ASSERT(byteID < m_nVisibilityListBytes);
        return byteID < m_nVisibilityListBytes ? list[byteID] : 0;
    }
    uint64_t position = 0;
    for (uint32_t i = 0; i < m_nVisibilityListBytes; ++i) {
        if (list[i] != 0) {
            if (position == byteID) return list[i];
            ++position;
            continue;
        }
        if (++i >= m_nVisibilityListBytes) break;  // a run without its count
        position += list[i];
        if (position > byteID) return 0;
    }
    ZU_ASSERT_MSG(false, "0");
    return 0;
}

bool NavGraph::IsNodeVisible(const GraphNode* pNodeA, const GraphNode* pNodeB) const {
    ZU_ASSERT_MSG(IsNodeValid(pNodeA), "IsNodeValid( nodeA )");
    ZU_ASSERT_MSG(IsNodeValid(pNodeB), "IsNodeValid( nodeB )");
    if (!IsNodeValid(pNodeA) || !IsNodeValid(pNodeB)) return false;
    const uint32_t a = GetNodeIndex(pNodeA);
    const uint32_t b = GetNodeIndex(pNodeB);
    if (a == b) return true;
    const uint32_t k = GetVisibilityBitIndex(a, b);
    return (GetVisibilityByte(k / 8) >> (k % 8)) & 1u;
}

// ---------------------------------------------------------------- the manager

GraphManager::GraphManager(IAllocator* pAllocator, uint32_t nearestQueueCapacity)
    : m_pAllocator(pAllocator), m_nearestQueueCapacity(nearestQueueCapacity) {
    if (nearestQueueCapacity > 0) m_pNearestQueue = std::make_unique<NearestQueue>(nearestQueueCapacity);
}

GraphManager::~GraphManager() {
    for (NavGraph* pGraph : m_graphs) delete pGraph;
}

void GraphManager::AddGraph(NavGraph* pGraph) {
    ZU_ASSERT(pGraph);
    if (pGraph != nullptr) m_graphs.push_back(pGraph);
}

bool GraphManager::RemoveGraph(NavGraph* pGraph) {
    auto it = std::find(m_graphs.begin(), m_graphs.end(), pGraph);
    if (it == m_graphs.end()) return false;
    m_graphs.erase(it);
    delete pGraph;
    return true;
}

NavGraph* GraphManager::FindGraph(const Guid& guid) const {
    for (NavGraph* pGraph : m_graphs)
        if (pGraph->GetGuid() == guid) return pGraph;
    return nullptr;
}
