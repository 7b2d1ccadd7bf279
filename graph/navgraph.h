#pragma once

// A navigation graph: the AI's network of walkable nodes for one piece of a
// level, loaded as one "GRAPH" image (version 11) and used as it lies. The
// graph is a view over the image: its u32 offset fields are resolved against
// the image's base on every read and were all checked when the view was
// made, so a query never leaves the image. Nodes are addressed inside the
// image. Neighbour graphs are cached in safe pointers beside the image.
//
// Image header (136 bytes; little-endian; offsets from the image's start):
//   8 u32 version 11      12 u16 node count     16 graph GUID (16 bytes)
//  32 u32 node array (28-byte nodes, x y z first)
//  40 u32 GUID table (16 bytes each)              44 u16 GUID count
//  52 u32 neighbour GUID indexes (u16; 0xFFFF none)
//  60 u16 neighbour count  62 u16 R-tree node count (0: no R-tree)
//  68 u32 R-tree item list (u16 node indexes)     72 u32 R-tree nodes
//  78 u16 graph flags
// 112 u32 visibility list  116 u32 its byte count 120 u32 compressed flag
// R-tree node (36 bytes): box minimum and maximum (3 f32 each), u16 first
// child at 26 (0xFFFF: a leaf), u16 next sibling at 28 (0xFFFF: the last),
// u16 first item at 32 and u16 item count at 34 (a leaf's run of the list).
//
// Main thread only. The nearest-node searches share the graph manager's one
// queue and are not re-entrant.

#include <cstdint>
#include <vector>

#include "common/guid.h"
#include "common/safeptr.h"
#include "vandre/src/qvvector.h"

class GraphVisitor;
class NearestQueue;

namespace NavGraphImage {
constexpr uint32_t kVersion = 11;
constexpr uint32_t kHeaderSize = 136;
constexpr uint32_t kAlignment = 16;
constexpr uint32_t kNodeSize = 28;
constexpr uint32_t kRTreeNodeSize = 36;
constexpr uint16_t kNone = 0xFFFF;
}  // namespace NavGraphImage

// A node as it lies in the image.
struct GraphNode {
    float position[3];
    uint8_t rest[16];
};
static_assert(sizeof(GraphNode) == NavGraphImage::kNodeSize);

struct GraphRTreeNode {
    float minimum[3];
    float maximum[3];
    uint16_t reserved;
    uint16_t iChild;
    uint16_t iSibling;
    uint16_t reserved2;
    uint16_t firstItem;
    uint16_t itemCount;
};
static_assert(sizeof(GraphRTreeNode) == NavGraphImage::kRTreeNodeSize);

class NavGraph : public SafePtrTarget {
public:
    enum : uint16_t { FLAG_INCLUDE = 0x1, FLAG_EXCLUDE = 0x2 };

    // The view over a checked image (16-aligned, `size` bytes, kept alive
    // by the caller while the graph lives); null, with a report naming the
    // image and the field, when the image is refused.
    static NavGraph* Create(const char* pName, const void* pImage, uint32_t size);
    ~NavGraph() override = default;
    NavGraph(const NavGraph&) = delete;
    NavGraph& operator=(const NavGraph&) = delete;

    const Guid& GetGuid() const { return m_guid; }
    uint16_t GetFlags() const { return m_flags; }
    const void* GetImage() const { return m_pBase; }

    uint16_t m_nNode;
    uint16_t m_nGuid;
    uint16_t m_nNeighbor;
    uint16_t m_nRTreeNode;
    uint32_t m_nVisibilityListBytes;

    // Node access.
    const GraphNode* GetNode(uint32_t index) const { return Nodes() + index; }
    bool IsNodeValid(const GraphNode* pNode) const;
    uint32_t GetNodeIndex(const GraphNode* pNode) const {
        return static_cast<uint32_t>(pNode - Nodes());
    }
    // The node's position; asserts that the node is this graph's.
    QvV3d GetNodePosition(const GraphNode* pNode) const;
    const GraphRTreeNode* GetRTreeNode(uint32_t index) const { return RTree() + index; }
    uint16_t GetRTreeItem(uint32_t position) const;

    // Nearest first over every loaded graph the visitor accepts, through
    // their R-trees; the visitor keeps what it found.
    static void FindNearestNode(const QvV3d& point, GraphVisitor& visitor);
    // The same within this graph alone.
    void FindNearestNodeRTree(const QvV3d& point, GraphVisitor& visitor);
    // Within this graph: through its R-tree when it has one, else linearly.
    void FindNearestNodeInGraph(const QvV3d& point, GraphVisitor& visitor);
    // This graph's nodes nearest first (equal distances by index), when the
    // visitor accepts the graph, until it stops.
    void FindNearestNodeLinear(const QvV3d& point, GraphVisitor& visitor);
    // The nearest-first walk of the queue; leaves it empty.
    static void ProcessNearestQueue(const QvV3d& point, GraphVisitor& visitor, NearestQueue& queue);

    // The loaded graph that neighbour `iNeighbor` leads into, or null.
    NavGraph* GetNeighborGraph(uint32_t iNeighbor);

    // Whether the two nodes see each other; a node always sees itself.
    bool IsNodeVisible(const GraphNode* pNodeA, const GraphNode* pNodeB) const;
    uint32_t GetVisibilityBitIndex(uint32_t nodeIndexA, uint32_t nodeIndexB) const;
    uint32_t GetVisibilityRowStart(uint32_t nodeIndex) const;
    uint8_t GetVisibilityByte(uint32_t byteID) const;

private:
    NavGraph(const uint8_t* pBase, uint32_t size);
    const GraphNode* Nodes() const { return reinterpret_cast<const GraphNode*>(m_pBase + m_nodeOffset); }
    const GraphRTreeNode* RTree() const {
        return reinterpret_cast<const GraphRTreeNode*>(m_pBase + m_rtreeOffset);
    }

    const uint8_t* m_pBase;
    uint32_t m_size;
    Guid m_guid;
    uint16_t m_flags;
    uint32_t m_nodeOffset;
    uint32_t m_guidOffset;
    uint32_t m_neighborOffset;
    uint32_t m_itemOffset;
    uint32_t m_nItem;  // items the list can hold: up to the image's end
    uint32_t m_rtreeOffset;
    uint32_t m_visibilityOffset;
    bool m_compressed;
    std::vector<SafePtr<NavGraph>> m_neighborCache;
};

// The caller's side of a nearest-node search.
class GraphVisitor {
public:
    // True stops the search.
    virtual bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) = 0;
    // True when the graph takes part.
    virtual bool AcceptGraph(NavGraph* pGraph) = 0;
    virtual ~GraphVisitor() = default;
};

// One node of one graph; reads as having no graph once the graph unloads.
class GraphNodeHandle {
public:
    GraphNodeHandle() = default;
    void Reset() {
        m_graph = nullptr;
        m_pNode = nullptr;
    }
    // Asserts "graph.IsNodeValid( node )".
    void Set(NavGraph* pGraph, const GraphNode* pNode);
    bool IsValid() const { return m_graph.Get() != nullptr && m_pNode != nullptr; }
    NavGraph* GetGraph() const { return m_graph.Get(); }
    const GraphNode* GetNode() const { return m_pNode; }

private:
    SafePtr<NavGraph> m_graph;
    const GraphNode* m_pNode = nullptr;
};

struct NearestQueueEntry {
    NearestQueueEntry() = default;
    // A box entry: the squared distance from the point to the node's box.
    NearestQueueEntry(NavGraph* pGraph, const GraphRTreeNode* pRTreeNode, const QvV3d& point);
    // A node entry.
    NearestQueueEntry(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point);

    float distanceSq = 0.0f;
    NavGraph* pGraph = nullptr;
    const GraphNode* pNode = nullptr;
    const GraphRTreeNode* pRTreeNode = nullptr;
};

// The squared distance from a point to a box; 0 inside.
float BoxDistanceSq(const QvV3d& point, const float minimum[3], const float maximum[3]);

// The nearest entry on top; an entry rises only above a strictly farther one.
class NearestQueue {
public:
    explicit NearestQueue(uint32_t capacity) { m_heap.reserve(capacity); }
    bool empty() const { return m_heap.empty(); }
    size_t size() const { return m_heap.size(); }
    size_t capacity() const { return m_heap.capacity(); }
    void push(const NearestQueueEntry& entry);
    const NearestQueueEntry& top() const { return m_heap.front(); }
    void pop();
    void clear() { m_heap.clear(); }

private:
    std::vector<NearestQueueEntry> m_heap;
};
