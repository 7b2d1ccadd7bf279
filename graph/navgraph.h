#pragma once

// A navigation graph: the AI's network of walkable nodes for one piece of a
// level, loaded as one "GRAPH" image (version 11) and used as it lies. The
// graph is a view over the image: its u32 offset fields are resolved against
// the image's base on every read and were all checked when the view was
// made, so a query never leaves the image. Nodes are addressed inside the
// image. Neighbour graphs are cached in safe pointers beside the image.
//
// Image header (136 bytes; little-endian; offsets from the image's start,
// 0 for an absent table):
//   8 u32 version 11      12 u16 node count     14 u16 connection count
//  16 graph GUID (16 bytes)
//  32 u32 nodes (28 bytes)   36 u32 connections (12 bytes)
//  40 u32 GUID table (16 bytes each)              44 u16 GUID count
//  46 u16 neighbour connection count  48 u32 neighbour connections (16 bytes)
//  52 u32 neighbour GUID indexes (u16; 0xFFFF none)  56 u32 neighbour slots
//  60 u16 neighbour count  62 u16 R-tree node count (0: no R-tree)
//  64 u32 next hops (n x n nibbles)  68 u32 R-tree item list (u16 node indexes)
//  72 u32 R-tree nodes      76 u16 the graph's property instance  78 u16 flags
//  80/84 properties and their count  88/92 property sets  96/100 instances
// 104/108 property data and its size
// 112 u32 visibility list  116 u32 its byte count 120 u32 compressed flag
// Node: x y z, radius, u16 first connection, u16 property instance, u8
// connection count, u8 neighbour connection count, u16 first neighbour
// connection, u16 flags. Connection: f32 length, u16 to, u16 from, u16
// property instance, u16 flags. Neighbour connection: the same and u16
// neighbour index. Property instance: u32 data offset, u16 set. Set: u32
// first property, u32 count. Property: u32 hashed name, u16 value offset, u8
// type. R-tree node (36 bytes): box minimum and maximum (3 f32 each), u16
// first child at 26 (0xFFFF: a leaf), u16 next sibling at 28 (0xFFFF: the
// last), u16 first item at 32 and u16 item count at 34.
//
// The whole image is checked when the view is made, in every build: each
// table inside the image and aligned, every index a record holds in range,
// each node's runs starting from that node, every next hop naming one of its
// node's connections. The record accessors assert their arguments and answer
// a failure value rather than read outside a table.
//
// Main thread only. The nearest-node searches share the graph manager's one
// queue and are not re-entrant.

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/assert.h"
#include "common/byteorder.h"

#include "common/guid.h"
#include "common/safeptr.h"
#include "vandre/src/qvvector.h"

class GraphVisitor;
class NearestQueue;
class NavGraph;
class GraphNodeHandle;

namespace NavGraphImage {
constexpr uint32_t kVersion = 11;
constexpr uint32_t kHeaderSize = 136;
constexpr uint32_t kAlignment = 16;
constexpr uint32_t kNodeSize = 28;
constexpr uint32_t kConnectionSize = 12;
constexpr uint32_t kGuidSize = 16;
constexpr uint32_t kNeighborConnectionSize = 16;
constexpr uint32_t kNeighborSlotSize = 8;
constexpr uint32_t kRTreeNodeSize = 36;
constexpr uint32_t kPropertyRecordSize = 8;
constexpr uint16_t kNone = 0xFFFF;
// Connection and neighbour-connection flag: closed to path finding.
constexpr uint16_t kBlocked = 0x2;
// The next-hop table can name only a node's first 15 connections.
constexpr uint32_t kMaxNextHop = 15;
}  // namespace NavGraphImage

// Records as they lie in the image, read only through the graph's accessors.
struct GraphNode {
    uint8_t bytes[NavGraphImage::kNodeSize];
};
struct GraphConnection {
    uint8_t bytes[NavGraphImage::kConnectionSize];
};
struct GraphNeighborConnection {
    uint8_t bytes[NavGraphImage::kNeighborConnectionSize];
};
static_assert(sizeof(GraphNode) == NavGraphImage::kNodeSize);
static_assert(sizeof(GraphConnection) == NavGraphImage::kConnectionSize);
static_assert(sizeof(GraphNeighborConnection) == NavGraphImage::kNeighborConnectionSize);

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

// A typed property value; `type` says which member holds it.
struct GraphPropertyValue {
    enum : uint8_t { ATTR_INT32 = 1, ATTR_UINT32 = 2, ATTR_FLOAT = 3, ATTR_QVSGUID = 4 };
    uint8_t type = 0;
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0.0f;
    Guid guid;
};

class NavGraph : public SafePtrTarget {
public:
    enum : uint16_t { FLAG_INCLUDE = 0x1, FLAG_EXCLUDE = 0x2 };

    // The view over a checked image (16-aligned, `size` bytes, kept alive
    // by the caller while the graph lives); null, with a report naming the
    // image and the field, when the image is refused.
    static NavGraph* CreateFromImage(const char* pName, const void* pBuffer, uint32_t size);
    ~NavGraph() override = default;
    NavGraph(const NavGraph&) = delete;
    NavGraph& operator=(const NavGraph&) = delete;

    // The name's common hash, as property names are stored.
    static uint32_t HashName(const char* pName);

    const Guid& GetGuid() const { return m_guid; }
    uint16_t GetFlags() const { return m_flags; }
    const void* GetImage() const { return m_pBase; }
    uint32_t GetImageSize() const { return m_size; }
    uint32_t GetNumberOfNodes() const { return m_nNode; }
    bool HasPrecomputedPaths() const { return m_nextHopOffset != 0; }
    uint16_t GetPropertyInstance() const { return m_propertyInstance; }
    // Counts up by one per graph made (wrapping at 16 bits), so that records
    // keyed by graph and node do not mistake a later graph for an unloaded one.
    uint16_t GetSerial() const { return m_serial; }

    uint16_t m_nNode;
    uint16_t m_nConnection;
    uint16_t m_nGuid;
    uint16_t m_nNeighborConnection;
    uint16_t m_nNeighbor;
    uint16_t m_nRTreeNode;
    uint32_t m_nProperty;
    uint32_t m_nPropertySet;
    uint32_t m_nPropertyInstance;
    uint32_t m_nPropertyDataBytes;
    uint32_t m_nVisibilityListBytes;

    // Nodes. Index accessors assert "iNode < m_nNode" and answer null past it.
    const GraphNode* GetNode(uint32_t iNode) const;
    bool IsNodeValid(const GraphNode* pNode) const;
    uint32_t GetNodeIndex(const GraphNode* pNode) const;
    // Node record fields; each asserts "IsNodeValid( node )" and answers 0.
    QvV3d GetNodePosition(const GraphNode* pNode) const;
    float GetNodeRadius(const GraphNode* pNode) const;
    uint16_t GetNodeFlags(const GraphNode* pNode, uint16_t mask) const;
    uint16_t GetNodePropertyInstance(const GraphNode* pNode) const;
    uint32_t GetNodeConnectionCount(const GraphNode* pNode) const;
    uint32_t GetNodeNeighborConnectionCount(const GraphNode* pNode) const;
    // The node's connection i (asserts i below its count), or null.
    const GraphConnection* GetNodeConnection(const GraphNode* pNode, uint32_t i) const;
    const GraphNeighborConnection* GetNodeNeighborConnection(const GraphNode* pNode, uint32_t i) const;

    // The searches' inner loop: a node's run of connections by node index
    // (asserts "iNode < m_nNode"; none past it) and the fields of a record
    // of that run, read without a check per call: the image was checked
    // whole when it was made, so every index a record holds is in range.
    // Inline, since a search calls them for every connection it relaxes.
    const GraphConnection* GetNodeConnections(uint32_t iNode, uint32_t* pCount) const {
        ZU_ASSERT(iNode < m_nNode);
        if (iNode >= m_nNode) {
            *pCount = 0;
            return nullptr;
        }
        const uint8_t* node = Nodes()[iNode].bytes;
        *pCount = node[20];
        return Connections() + LoadLE16(node + 16);
    }
    uint32_t GetNodeNeighborConnectionCountAt(uint32_t iNode) const {
        ZU_ASSERT(iNode < m_nNode);
        return iNode < m_nNode ? Nodes()[iNode].bytes[21] : 0;
    }
    static uint32_t ConnectionTarget(const GraphConnection* pConnection) { return LoadLE16(pConnection->bytes + 4); }
    static float ConnectionLength(const GraphConnection* pConnection) { return FloatAt(pConnection->bytes); }
    static uint16_t ConnectionFlags(const GraphConnection* pConnection) { return LoadLE16(pConnection->bytes + 10); }
    QvV3d GetNodePositionAt(uint32_t iNode) const {
        ZU_ASSERT(iNode < m_nNode);
        if (iNode >= m_nNode) return QvV3d{0.0f, 0.0f, 0.0f};
        const uint8_t* at = Nodes()[iNode].bytes;
        return QvV3d{FloatAt(at), FloatAt(at + 4), FloatAt(at + 8)};
    }

    // Connections inside the graph.
    const GraphConnection* GetConnection(int32_t iConnection) const;
    bool IsConnectionValid(const GraphConnection* pConnection) const;
    uint32_t GetConnectionIndex(const GraphConnection* pConnection) const;
    const GraphNode* GetConnectionNode(const GraphConnection* pConnection) const;  // where it leads
    const GraphNode* GetConnectionSourceNode(const GraphConnection* pConnection) const;
    float GetConnectionLength(const GraphConnection* pConnection) const;
    uint16_t GetConnectionFlags(const GraphConnection* pConnection, uint16_t mask) const;
    uint16_t GetConnectionPropertyInstance(const GraphConnection* pConnection) const;
    // The source's first connection to the destination, or null.
    const GraphConnection* FindConnection(const GraphNode* pSource, const GraphNode* pDestination) const;

    // Connections into neighbour graphs.
    const GraphNeighborConnection* GetNeighborConnection(uint32_t iNeighborConnection) const;
    bool IsNeighborConnectionValid(const GraphNeighborConnection* pConnection) const;
    uint32_t GetNeighborConnectionIndex(const GraphNeighborConnection* pConnection) const;
    float GetNeighborConnectionLength(const GraphNeighborConnection* pConnection) const;
    uint16_t GetNeighborConnectionFlags(const GraphNeighborConnection* pConnection, uint16_t mask) const;
    uint16_t GetNeighborConnectionPropertyInstance(const GraphNeighborConnection* pConnection) const;
    uint16_t GetNeighborConnectionNeighbor(const GraphNeighborConnection* pConnection) const;
    uint16_t GetNeighborConnectionTargetIndex(const GraphNeighborConnection* pConnection) const;
    const GraphNode* GetNeighborConnectionSourceNode(const GraphNeighborConnection* pConnection) const;
    // The target in the loaded neighbour graph; empty when that graph is not
    // loaded or has no such node.
    GraphNodeHandle GetNeighborConnectionTarget(const GraphNeighborConnection* pConnection);
    // The source's neighbour connection to the handle's node, or null.
    const GraphNeighborConnection* FindNeighborConnection(const GraphNode* pSource, const GraphNodeHandle& target);

    // The connection to leave `from` by towards `to` by the precomputed
    // table; null without a table or a route.
    const GraphConnection* GetNextHop(const GraphNode* pFrom, const GraphNode* pTo) const;
    uint8_t GetNextHopEntry(uint32_t from, uint32_t to) const;
    // Hops of the precomputed route between two node indexes; 0 for none
    // (a walk that is not there after m_nNode hops goes round a cycle).
    uint32_t GetPrecomputedRouteHops(uint32_t from, uint32_t to) const;

    // The property of that hashed name in the instance, or false for
    // instance 0xFFFF or a name not in the instance's set.
    bool GetProperty(uint16_t instance, uint32_t hashedName, GraphPropertyValue* pOut) const;

    // The whole graph as text to the debug output.
    void Dump() const;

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
    uint16_t GetNeighborGuidIndex(uint32_t iNeighbor) const;
    Guid GetGuidEntry(uint32_t iGuid) const;

    // Whether the two nodes see each other; a node always sees itself.
    bool IsNodeVisible(const GraphNode* pNodeA, const GraphNode* pNodeB) const;
    uint32_t GetVisibilityBitIndex(uint32_t nodeIndexA, uint32_t nodeIndexB) const;
    uint32_t GetVisibilityRowStart(uint32_t nodeIndex) const;
    uint8_t GetVisibilityByte(uint32_t byteID) const;

private:
    static float FloatAt(const uint8_t* p) {
        const uint32_t bits = LoadLE32(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    NavGraph(const uint8_t* pBase, uint32_t size);
    const char* Check() const;
    // Assert that the record is this graph's and answer whether it is.
    bool CheckNode(const GraphNode* node) const;
    bool CheckConnection(const GraphConnection* connection) const;
    bool CheckNeighborConnection(const GraphNeighborConnection* neighborConnection) const;
    // A value of the property type (checked to lie inside the data).
    static GraphPropertyValue ReadPropertyValue(uint8_t type, const uint8_t* pValue);
    const GraphNode* Nodes() const { return reinterpret_cast<const GraphNode*>(m_pBase + m_nodeOffset); }
    const GraphConnection* Connections() const {
        return reinterpret_cast<const GraphConnection*>(m_pBase + m_connectionOffset);
    }
    const GraphNeighborConnection* NeighborConnections() const {
        return reinterpret_cast<const GraphNeighborConnection*>(m_pBase + m_neighborConnectionOffset);
    }
    const GraphRTreeNode* RTree() const {
        return reinterpret_cast<const GraphRTreeNode*>(m_pBase + m_rtreeOffset);
    }

    const uint8_t* m_pBase;
    uint32_t m_size;
    Guid m_guid;
    uint16_t m_serial;
    uint16_t m_flags;
    uint16_t m_propertyInstance;
    uint32_t m_nodeOffset;
    uint32_t m_connectionOffset;
    uint32_t m_guidOffset;
    uint32_t m_neighborConnectionOffset;
    uint32_t m_neighborOffset;
    uint32_t m_nextHopOffset;
    uint32_t m_itemOffset;
    uint32_t m_nItem;  // items the list can hold: up to the image's end
    uint32_t m_rtreeOffset;
    uint32_t m_propertyOffset;
    uint32_t m_propertySetOffset;
    uint32_t m_propertyInstanceOffset;
    uint32_t m_propertyDataOffset;
    uint32_t m_visibilityOffset;
    bool m_compressed;
    std::vector<SafePtr<NavGraph>> m_neighborCache;
};

// One node of one graph; reads as having no graph once the graph unloads.
class GraphNodeHandle {
public:
    GraphNodeHandle() = default;
    // Asserts "graph.IsNodeValid( node )"; an invalid node makes an empty handle.
    GraphNodeHandle(NavGraph* pGraph, const GraphNode* pNode) { Set(pGraph, pNode); }
    void Reset() {
        m_graph = nullptr;
        m_pNode = nullptr;
    }
    void Set(NavGraph* pGraph, const GraphNode* pNode);
    bool IsValid() const { return m_graph.Get() != nullptr && m_pNode != nullptr; }
    NavGraph* GetGraph() const { return m_graph.Get(); }
    const GraphNode* GetNode() const { return m_pNode; }
    // True, with the graph and node, while the graph is loaded.
    bool Dereference(NavGraph** ppGraph, const GraphNode** ppNode) const;
    // The same graph and, with a graph, the same node.
    bool operator==(const GraphNodeHandle& other) const;
    bool operator!=(const GraphNodeHandle& other) const { return !(*this == other); }
    // False, leaving `out` alone, when the graph is gone.
    bool GetPosition(QvV3d* pOut) const;

private:
    SafePtr<NavGraph> m_graph;
    const GraphNode* m_pNode = nullptr;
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
