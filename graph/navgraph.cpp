// Navigation graphs: checking an image, nearest-node searches, neighbour
// graphs and node visibility.
#include "graph/navgraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/debugoutput.h"
#include "common/hash.h"
#include "common/report.h"
#include "graph/graphmanager.h"

using namespace NavGraphImage;

namespace {

// Reads a navigation graph straight out of one binary image and answers node, neighbour, property
// and visibility queries on it. CreateFromImage lays the graph over the caller's buffer without
// copying it and hands it out once Check has passed the tables, so later getters can follow
// indexes. Node and connection pointers point into that buffer and die with it. R-tree searches
// share the manager's one queue: TakeQueue borrows it empty, ProcessNearestQueue feeds a visitor
// from it and clears it. Neighbour graphs are separate images, found by GUID when asked for.
uint16_t NextSerial() {
    static uint16_t s_serial = 0;
    return s_serial++;
}

// These loads give the same value on any host byte order. They test no range, so the offset must
// already be known to lie inside the image.
uint16_t U16(const uint8_t* base, uint32_t at) { return LoadLE16(base + at); }
uint32_t U32(const uint8_t* base, uint32_t at) { return LoadLE32(base + at); }
// The bits go through memcpy because reading a float through a cast pointer would break the
// aliasing rules. Any bit pattern comes through, NaN and infinity included, so callers that care
// must test for them.
float F32(const uint8_t* p) {
    const uint32_t v = LoadLE32(p);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}
Guid GuidAt(const uint8_t* p) { return Guid(LoadLE32(p), LoadLE32(p + 4), LoadLE32(p + 8), LoadLE32(p + 12)); }

// Field offsets inside the records.
namespace NodeField {
// The position takes the first 12 bytes of the record. Both counts are single bytes, so a node has
// at most 255 connections of either kind.
constexpr uint32_t kRadius = 12, kFirstConnection = 16, kPropertyInstance = 18, kConnectionCount = 20,
                   kNeighborConnectionCount = 21, kFirstNeighborConnection = 22, kFlags = 24;
}
namespace ConnectionField {
// Connections and neighbour connections share these offsets, but kNeighbor is read from neighbour
// connections alone. In those, kTo is a node index in the other graph, not in this one.
constexpr uint32_t kLength = 0, kTo = 4, kFrom = 6, kPropertyInstance = 8, kFlags = 10, kNeighbor = 12;
}

// An array of `count` records at `offset`: inside the image and aligned. No
// records need no array.
bool ArrayFits(uint32_t offset, uint64_t count, uint32_t recordSize, uint32_t alignment, uint32_t size) {
    if (count == 0) return true;
    // An offset below the header size is refused too, since the table would then overlap the
    // header fields.
    if (offset % alignment != 0 || offset < kHeaderSize) return false;
    // The sum is taken in 64 bits so that a large count cannot wrap and seem to fit: 0x20000000
    // records of 8 bytes are 4 GiB, which would be 0 in 32 bits.
    return uint64_t{offset} + count * recordSize <= size;
}

bool Refuse(const char* pName, const char* field) {
    return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Problems loading graph",
                              pName != nullptr ? pName : "(unnamed)",
                              "%s. Try rebuilding graph or updating buildgraph.exe.", field);
}

float Square(float v) { return v * v; }

QvV3d PositionOf(const GraphNode* pNode) {
    return QvV3d{F32(pNode->bytes), F32(pNode->bytes + 4), F32(pNode->bytes + 8)};
}

// Squared distances sort in the same order as true ones and save the square root.
float PointDistanceSq(const QvV3d& point, const GraphNode* pNode) {
    const QvV3d p = PositionOf(pNode);
    return Square(p.x - point.x) + Square(p.y - point.y) + Square(p.z - point.z);
}

// Bytes a value of the property type takes; other types have no value to read.
uint32_t PropertyValueSize(uint8_t type) {
    switch (type) {
        case GraphPropertyValue::ATTR_INT32:
        case GraphPropertyValue::ATTR_UINT32:
        case GraphPropertyValue::ATTR_FLOAT: return 4;
        case GraphPropertyValue::ATTR_QVSGUID: return 16;
        // With size 0, Check still requires the value's offset to lie within the property data,
        // and ReadPropertyValue loads nothing for the type.
        default: return 0;
    }
}

// The largest of a range of values, in O(log n) per range, so that sets
// that overlap cost no more than their number.
class RangeMax {
public:
    // The n values fill places n to 2n-1 of one array, and place i below them holds the larger of
    // places 2i and 2i+1. The values 4, 20, 6 sit at places 3 to 5; place 2 becomes 20 and place 1
    // becomes 20.
    explicit RangeMax(std::vector<uint32_t> values) : m_n(values.size()), m_tree(2 * values.size()) {
        std::copy(values.begin(), values.end(), m_tree.begin() + static_cast<ptrdiff_t>(m_n));
        // The test comes before the decrement, so with no value or a single one the body does not
        // run.
        for (size_t i = m_n; i-- > 1;) m_tree[i] = std::max(m_tree[2 * i], m_tree[2 * i + 1]);
    }
    // The range is half-open, and an empty one gives 0. With the values 4, 20, 6, Max(0, 2) starts
    // at l = 3 and r = 5, takes 4 from place 3 and 20 from place 4, and ends with 20.
    uint32_t Max(size_t first, size_t end) const {
        uint32_t best = 0;
        for (size_t l = first + m_n, r = end + m_n; l < r; l /= 2, r /= 2) {
            // An odd l is a right child whose parent also covers a value left of the range, so it
            // is taken by itself and l steps past it. An odd r is handled the same way from the
            // other side.
            if (l & 1) best = std::max(best, m_tree[l++]);
            if (r & 1) best = std::max(best, m_tree[--r]);
        }
        return best;
    }

private:
    size_t m_n;
    std::vector<uint32_t> m_tree;
};

}  // namespace

// The squared distance from the point to the nearest place of the box, 0 when the point is inside.
// For a box from 0 to 2 on each axis and the point (3, 1, -2), x adds 1, y adds 0 and z adds 4,
// giving 5.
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

// A box entry is queued with the distance to the box, which is no greater than that of anything
// the box encloses. It therefore comes out before its contents could be needed.
NearestQueueEntry::NearestQueueEntry(NavGraph* graph, const GraphRTreeNode* rtreeNode, const QvV3d& point)
    : distanceSq(BoxDistanceSq(point, rtreeNode->minimum, rtreeNode->maximum)), pGraph(graph),
      pRTreeNode(rtreeNode) {}

// A node entry carries its exact squared distance. ProcessNearestQueue tells the two kinds of
// entry apart by pNode.
NearestQueueEntry::NearestQueueEntry(NavGraph* graph, const GraphNode* node, const QvV3d& point)
    : distanceSq(PointDistanceSq(point, node)), pGraph(graph), pNode(node) {}

namespace {
// Heap order: the parent is never strictly farther than its children.
bool Farther(const NearestQueueEntry& a, const NearestQueueEntry& b) { return a.distanceSq > b.distanceSq; }
}  // namespace

// push_heap expects the new entry at the back and a valid heap before it. With Farther as the
// ordering, the nearest entry ends up at the front.
void NearestQueue::push(const NearestQueueEntry& entry) {
    m_heap.push_back(entry);
    std::push_heap(m_heap.begin(), m_heap.end(), Farther);
}

void NearestQueue::pop() {
    // pop_heap moves the nearest entry to the back, where pop_back removes it. The queue must not
    // be empty.
    std::pop_heap(m_heap.begin(), m_heap.end(), Farther);
    m_heap.pop_back();
}

// ---------------------------------------------------------------- the image

NavGraph::NavGraph(const uint8_t* pBase, uint32_t size)
    : m_nNode(U16(pBase, 12)), m_nConnection(U16(pBase, 14)), m_nGuid(U16(pBase, 44)),
      m_nNeighborConnection(U16(pBase, 46)), m_nNeighbor(U16(pBase, 60)), m_nRTreeNode(U16(pBase, 62)),
      m_nProperty(U32(pBase, 84)), m_nPropertySet(U32(pBase, 92)), m_nPropertyInstance(U32(pBase, 100)),
      m_nPropertyDataBytes(U32(pBase, 108)), m_nVisibilityListBytes(U32(pBase, 116)), m_pBase(pBase), m_size(size),
      m_guid(GuidAt(pBase + 16)), m_serial(NextSerial()), m_flags(U16(pBase, 78)), m_propertyInstance(U16(pBase, 76)),
      m_nodeOffset(U32(pBase, 32)), m_connectionOffset(U32(pBase, 36)), m_guidOffset(U32(pBase, 40)),
      m_neighborConnectionOffset(U32(pBase, 48)), m_neighborOffset(U32(pBase, 52)),
      m_nextHopOffset(U32(pBase, 64)), m_itemOffset(U32(pBase, 68)), m_nItem(0), m_rtreeOffset(U32(pBase, 72)),
      m_propertyOffset(U32(pBase, 80)), m_propertySetOffset(U32(pBase, 88)),
      m_propertyInstanceOffset(U32(pBase, 96)), m_propertyDataOffset(U32(pBase, 104)),
      m_visibilityOffset(U32(pBase, 112)), m_compressed(U32(pBase, 120) != 0), m_neighborCache(m_nNeighbor) {
    // No item count is read from the header, so the list is taken to run to the end of the image
    // in 16-bit items: offset 1000 in a 1400-byte image gives 200 items. An offset outside the
    // image leaves 0, and Check then refuses any leaf that has items.
    if (m_itemOffset >= kHeaderSize && m_itemOffset < size) m_nItem = (size - m_itemOffset) / 2;
}

// The graph keeps the buffer's address and does not take the block over: the caller frees it,
// after deleting the graph or right away when the answer is null.
NavGraph* NavGraph::CreateFromImage(const char* pName, const void* pBuffer, uint32_t size) {
    ZU_ASSERT(pBuffer);
    const auto* base = static_cast<const uint8_t*>(pBuffer);
    const bool bAligned = reinterpret_cast<uintptr_t>(pBuffer) % kAlignment == 0;
    if (base == nullptr) return Refuse(pName, "there is no image"), nullptr;
    ZU_ASSERT(bAligned);
    if (!bAligned) return Refuse(pName, "the image is not 16-byte aligned"), nullptr;
    // This has to come before the version test and the constructor, which both read header fields
    // at fixed offsets.
    if (size < kHeaderSize) return Refuse(pName, "the header is cut short"), nullptr;
    const bool bCorrectVersion = U32(base, 8) == kVersion;
    ZU_ASSERT(bCorrectVersion);
    if (!bCorrectVersion) return Refuse(pName, "the version is not 11"), nullptr;
    auto* graph = new NavGraph(base, size);
    // The constructor has merely copied offsets and counts so far. Nothing may follow them until
    // Check has returned null.
    if (const char* bad = graph->Check()) {
        Refuse(pName, bad);
        delete graph;
        return nullptr;
    }
    return graph;
}

// The field that makes the image unusable, or null. Every later read relies
// on what is checked here, so each index is tested against its table once.
const char* NavGraph::Check() const {
    const uint32_t size = m_size;
    // The sixteen offsets: the tables they name lie inside and aligned.
    if (!ArrayFits(m_nodeOffset, m_nNode, kNodeSize, 4, size)) return "the node table";
    if (!ArrayFits(m_connectionOffset, m_nConnection, kConnectionSize, 4, size)) return "the connection table";
    if (!ArrayFits(m_guidOffset, m_nGuid, kGuidSize, 4, size)) return "the GUID table";
    if (!ArrayFits(m_neighborConnectionOffset, m_nNeighborConnection, kNeighborConnectionSize, 4, size))
        return "the neighbour connection table";
    if (!ArrayFits(m_neighborOffset, m_nNeighbor, 2, 2, size)) return "the neighbour GUID indexes";
    // This table may be missing, shown by offset 0. Its extent is tested, but the offset is not
    // kept: resolved neighbours live in m_neighborCache.
    const uint32_t slotOffset = U32(m_pBase, 56);
    if (slotOffset != 0 && !ArrayFits(slotOffset, m_nNeighbor, kNeighborSlotSize, 4, size))
        return "the neighbour slot table";
    // One 4-bit entry for each ordered pair of nodes, rounded up to whole bytes: 3 nodes need 9
    // entries and so 5 bytes.
    const uint64_t nextHopBytes = (uint64_t{m_nNode} * m_nNode + 1) / 2;
    if (m_nextHopOffset != 0 && !ArrayFits(m_nextHopOffset, nextHopBytes, 1, 1, size)) return "the next-hop table";
    if (!ArrayFits(m_rtreeOffset, m_nRTreeNode, kRTreeNodeSize, 4, size)) return "the R-tree nodes";
    // The item count was derived from the image size, so the list cannot run past the end; its
    // alignment and its start remain to be tested.
    if (m_nRTreeNode > 0 && (m_itemOffset % 2 != 0 || m_itemOffset < kHeaderSize)) return "the R-tree item list";
    if (!ArrayFits(m_propertyOffset, m_nProperty, kPropertyRecordSize, 4, size)) return "the property table";
    if (!ArrayFits(m_propertySetOffset, m_nPropertySet, kPropertyRecordSize, 4, size))
        return "the property set table";
    if (!ArrayFits(m_propertyInstanceOffset, m_nPropertyInstance, kPropertyRecordSize, 4, size))
        return "the property instance table";
    if (!ArrayFits(m_propertyDataOffset, m_nPropertyDataBytes, 1, 1, size)) return "the property data";
    if (!ArrayFits(m_visibilityOffset, m_nVisibilityListBytes, 1, 1, size)) return "the visibility list";
    const uint16_t reservedFields[] = {124, 128};
    for (uint16_t field : reservedFields)
        if (U32(m_pBase, field) > size) return "a reserved table offset";

    // kNone stands for having no property instance and is accepted; GetProperty answers false for
    // it.
    auto instanceOk = [&](uint16_t instance) { return instance == kNone || instance < m_nPropertyInstance; };
    if (!instanceOk(m_propertyInstance)) return "the graph's property instance";

    // Nodes: their runs of connections lie inside the tables and start from them.
    for (uint32_t i = 0; i < m_nNode; ++i) {
        const uint8_t* node = Nodes()[i].bytes;
        const uint32_t first = LoadLE16(node + NodeField::kFirstConnection);
        const uint32_t count = node[NodeField::kConnectionCount];
        const uint32_t firstNeighbor = LoadLE16(node + NodeField::kFirstNeighborConnection);
        const uint32_t neighborCount = node[NodeField::kNeighborConnectionCount];
        if (!instanceOk(LoadLE16(node + NodeField::kPropertyInstance))) return "a node's property instance";
        // A 16-bit start plus a byte count cannot wrap in 32 bits. A node without connections may
        // carry any start value, because it is not followed.
        if (count > 0 && first + count > m_nConnection) return "a node's connection run";
        if (neighborCount > 0 && firstNeighbor + neighborCount > m_nNeighborConnection)
            return "a node's neighbour connection run";
        // Every record of the run must name this node as its source. Two nodes' runs therefore
        // cannot overlap, and GetConnectionSourceNode agrees with the node a connection was
        // fetched from.
        for (uint32_t c = first; c < first + count; ++c)
            if (LoadLE16(Connections()[c].bytes + ConnectionField::kFrom) != i) return "a node's connection run";
        for (uint32_t c = firstNeighbor; c < firstNeighbor + neighborCount; ++c)
            if (LoadLE16(NeighborConnections()[c].bytes + ConnectionField::kFrom) != i)
                return "a node's neighbour connection run";
    }
    for (uint32_t c = 0; c < m_nConnection; ++c) {
        const uint8_t* record = Connections()[c].bytes;
        // The run test above reaches just the records that belong to some node. This pass covers
        // the whole table, because GetConnection hands out records by plain index.
        if (LoadLE16(record + ConnectionField::kTo) >= m_nNode || LoadLE16(record + ConnectionField::kFrom) >= m_nNode)
            return "a connection's node index";
        if (!instanceOk(LoadLE16(record + ConnectionField::kPropertyInstance))) return "a connection's property instance";
        // Lengths are the searches' costs: a negative one would let a search
        // improve a route for ever.
        if (!(F32(record + ConnectionField::kLength) >= 0.0f) || std::isinf(F32(record + ConnectionField::kLength)))
            return "a connection's length";
    }
    for (uint32_t c = 0; c < m_nNeighborConnection; ++c) {
        const uint8_t* record = NeighborConnections()[c].bytes;
        if (LoadLE16(record + ConnectionField::kFrom) >= m_nNode) return "a neighbour connection's node index";
        // The target node index is not tested here, since it counts in another image.
        // GetNeighborConnectionTarget tests it once that graph is found.
        if (LoadLE16(record + ConnectionField::kNeighbor) >= m_nNeighbor) return "a neighbour connection's neighbour";
        if (!(F32(record + ConnectionField::kLength) >= 0.0f) || std::isinf(F32(record + ConnectionField::kLength)))
            return "a neighbour connection's length";
        if (!instanceOk(LoadLE16(record + ConnectionField::kPropertyInstance)))
            return "a neighbour connection's property instance";
    }
    for (uint32_t i = 0; i < m_nNeighbor; ++i) {
        const uint16_t guidIndex = U16(m_pBase, m_neighborOffset + 2 * i);
        // kNone marks a neighbour without a GUID, for which GetNeighborGraph answers null.
        if (guidIndex != kNone && guidIndex >= m_nGuid) return "a neighbour's GUID index";
    }
    // Every next hop names one of its node's connections.
    if (m_nextHopOffset != 0) {
        for (uint32_t from = 0; from < m_nNode; ++from) {
            // An entry is a connection's place in the node's run plus one, with 0 for no hop, so
            // the count itself is still valid: a node with 3 connections may have entries 0 to 3.
            const uint32_t count = Nodes()[from].bytes[NodeField::kConnectionCount];
            for (uint32_t to = 0; to < m_nNode; ++to)
                if (GetNextHopEntry(from, to) > count) return "a next-hop entry";
        }
    }
    // Properties: each set's run inside the property table; each instance's
    // set in range and every value of that set inside the property data.
    std::vector<uint32_t> valueEnds(m_nProperty);
    for (uint32_t p = 0; p < m_nProperty; ++p) {
        const uint8_t* record = m_pBase + m_propertyOffset + kPropertyRecordSize * p;
        // Where the value ends, counted from the start of an instance's values: a 16-byte GUID at
        // offset 4 ends at 20.
        valueEnds[p] = uint32_t{LoadLE16(record + 4)} + PropertyValueSize(record[6]);
    }
    const RangeMax setEnds(std::move(valueEnds));
    for (uint32_t s = 0; s < m_nPropertySet; ++s) {
        const uint8_t* record = m_pBase + m_propertySetOffset + kPropertyRecordSize * s;
        // Both numbers are full 32-bit fields, so they are added in 64 bits to keep a huge start
        // from wrapping back into range.
        if (uint64_t{LoadLE32(record)} + LoadLE32(record + 4) > m_nProperty) return "a property set's run";
    }
    for (uint32_t k = 0; k < m_nPropertyInstance; ++k) {
        const uint8_t* record = m_pBase + m_propertyInstanceOffset + kPropertyRecordSize * k;
        const uint32_t set = LoadLE16(record + 4);
        if (set >= m_nPropertySet) return "a property instance's set";
        const uint8_t* setRecord = m_pBase + m_propertySetOffset + kPropertyRecordSize * set;
        const uint32_t first = LoadLE32(setRecord);
        const uint32_t count = LoadLE32(setRecord + 4);
        // The largest end in the set decides for the whole set: with values starting at byte 8 and
        // ends of 4 and 20, the data must have at least 28 bytes. Asking setEnds keeps this quick
        // when many instances share large sets.
        if (count > 0 && uint64_t{LoadLE32(record)} + setEnds.Max(first, first + count) > m_nPropertyDataBytes)
            return "a property value";
    }

    // Every R-tree node: links in range, a leaf's run inside the item list and
    // naming nodes of this graph; and the links must form a tree, reached
    // once each from the root, so that a walk ends.
    std::vector<uint8_t> reached(m_nRTreeNode, 0);
    std::vector<uint16_t> pending;
    // The walk starts at node 0, the same root the searches push first.
    if (m_nRTreeNode > 0) pending.push_back(0);
    while (!pending.empty()) {
        const uint16_t index = pending.back();
        pending.pop_back();
        // A second arrival means that links join up or run in a circle. ProcessNearestQueue keeps
        // no record of visited nodes, so it would offer nodes twice or not end.
        if (reached[index]) return "the R-tree links (a node is reached twice)";
        reached[index] = 1;
        const GraphRTreeNode* node = GetRTreeNode(index);
        const uint32_t child = node->iChild;
        const uint32_t sibling = node->iSibling;
        if ((child != kNone && child >= m_nRTreeNode) || (sibling != kNone && sibling >= m_nRTreeNode))
            return "an R-tree child or sibling index";
        if (child == kNone) {
            // The item count bounds the run first; the node indexes read next are what
            // ProcessNearestQueue passes to GetNode without a test of its own.
            if (uint32_t{node->firstItem} + node->itemCount > m_nItem) return "an R-tree leaf's item run";
            for (uint32_t i = 0; i < node->itemCount; ++i)
                if (GetRTreeItem(node->firstItem + i) >= m_nNode) return "an R-tree item's node index";
            continue;
        }
        // The root's siblings are not part of the tree.
        for (uint32_t c = child; c != kNone;) {
            pending.push_back(static_cast<uint16_t>(c));
            const uint32_t next = GetRTreeNode(c)->iSibling;
            // Tested before the loop moves on, because the next step reads the record at this
            // index.
            if (next != kNone && next >= m_nRTreeNode) return "an R-tree child or sibling index";
            // A sibling chain that circles would keep this loop from returning to the reached
            // test. Each step adds one entry, so more entries than there are R-tree nodes prove a
            // repeat.
            if (pending.size() > m_nRTreeNode) return "the R-tree links (a node is reached twice)";
            c = next;
        }
    }
    return nullptr;
}

// GetProperty compares hashes, so a property name has to go through this function before the
// look-up.
uint32_t NavGraph::HashName(const char* pName) { return CommonHash(pName); }

uint16_t NavGraph::GetRTreeItem(uint32_t position) const {
    // A position past the list gives kNone, which is not a valid node index.
    return position < m_nItem ? U16(m_pBase, m_itemOffset + 2 * position) : kNone;
}

// ---------------------------------------------------------------- records

const GraphNode* NavGraph::GetNode(uint32_t iNode) const {
    ZU_ASSERT(iNode < m_nNode);
    // The range is tested again after the assertion, so a bad index gives null even where the
    // assertion does not stop the program. The other getters follow the same pattern.
    return iNode < m_nNode ? Nodes() + iNode : nullptr;
}

bool NavGraph::IsNodeValid(const GraphNode* pNode) const {
    const auto at = reinterpret_cast<uintptr_t>(pNode);
    const auto first = reinterpret_cast<uintptr_t>(Nodes());
    // The addresses are compared as integers, so a pointer from anywhere may be asked about. It
    // must not lie before the table, where the subtraction would wrap, and must fall on the start
    // of a record below the node count.
    return pNode != nullptr && at >= first && (at - first) % kNodeSize == 0 && (at - first) / kNodeSize < m_nNode;
}

uint32_t NavGraph::GetNodeIndex(const GraphNode* pNode) const {
    return CheckNode(pNode) ? static_cast<uint32_t>(pNode - Nodes()) : kNone;
}

// The getters below go through this test and give a neutral value, such as 0 or kNone, when it
// fails.
bool NavGraph::CheckNode(const GraphNode* node) const {
    ZU_ASSERT(IsNodeValid( node ));
    return IsNodeValid(node);
}

bool NavGraph::CheckConnection(const GraphConnection* connection) const {
    ZU_ASSERT(IsConnectionValid( connection ));
    return IsConnectionValid(connection);
}

bool NavGraph::CheckNeighborConnection(const GraphNeighborConnection* neighborConnection) const {
    ZU_ASSERT(IsNeighborConnectionValid( neighborConnection ));
    return IsNeighborConnectionValid(neighborConnection);
}

namespace {
// Works on any record with a bytes member. The pointer must have passed its validity test, as
// nothing is checked here.
template <typename Record>
uint16_t Field16(const Record* pRecord, uint32_t at) {
    return LoadLE16(pRecord->bytes + at);
}
template <typename Record>
float FieldF32(const Record* pRecord, uint32_t at) {
    return F32(pRecord->bytes + at);
}
}  // namespace

QvV3d NavGraph::GetNodePosition(const GraphNode* pNode) const {
    // The origin given for an invalid node looks like a real position. A caller that must tell
    // them apart asks IsNodeValid first.
    return CheckNode(pNode) ? PositionOf(pNode) : QvV3d{0.0f, 0.0f, 0.0f};
}

float NavGraph::GetNodeRadius(const GraphNode* pNode) const {
    return CheckNode(pNode) ? FieldF32(pNode, NodeField::kRadius) : 0.0f;
}

uint16_t NavGraph::GetNodeFlags(const GraphNode* pNode, uint16_t mask) const {
    return CheckNode(pNode) ? Field16(pNode, NodeField::kFlags) & mask : 0;
}

uint16_t NavGraph::GetNodePropertyInstance(const GraphNode* pNode) const {
    return CheckNode(pNode) ? Field16(pNode, NodeField::kPropertyInstance) : kNone;
}

uint32_t NavGraph::GetNodeConnectionCount(const GraphNode* pNode) const {
    // An invalid node has 0 connections, so a loop up to this count does nothing for it.
    return CheckNode(pNode) ? pNode->bytes[NodeField::kConnectionCount] : 0;
}

uint32_t NavGraph::GetNodeNeighborConnectionCount(const GraphNode* pNode) const {
    return CheckNode(pNode) ? pNode->bytes[NodeField::kNeighborConnectionCount] : 0;
}

const GraphConnection* NavGraph::GetNodeConnection(const GraphNode* pNode, uint32_t iNodeConnection) const {
    const struct {
        uint32_t m_nConnection;
    } node{GetNodeConnectionCount(pNode)};
    ZU_ASSERT(iNodeConnection < node.m_nConnection);
    // For an invalid node the count is 0 and any index is refused here, before pNode is read.
    if (iNodeConnection >= node.m_nConnection) return nullptr;
    const uint32_t i = iNodeConnection;
    return Connections() + LoadLE16(pNode->bytes + NodeField::kFirstConnection) + i;
}

const GraphNeighborConnection* NavGraph::GetNodeNeighborConnection(const GraphNode* pNode,
                                                                    uint32_t iNodeNeighborConnection) const {
    const struct {
        uint32_t m_nNeighborConnection;
    } node{GetNodeNeighborConnectionCount(pNode)};
    ZU_ASSERT(iNodeNeighborConnection < node.m_nNeighborConnection);
    if (iNodeNeighborConnection >= node.m_nNeighborConnection) return nullptr;
    const uint32_t i = iNodeNeighborConnection;
    // The index counts within the node's own run, so the run's start is added to reach the shared
    // table.
    return NeighborConnections() + LoadLE16(pNode->bytes + NodeField::kFirstNeighborConnection) + i;
}

const GraphConnection* NavGraph::GetConnection(int32_t iConnection) const {
    ZU_ASSERT(iConnection >= 0);
    ZU_ASSERT(iConnection < m_nConnection);
    // The index is signed, so a negative one must be ruled out before it is used as an offset into
    // the table.
    return iConnection >= 0 && iConnection < m_nConnection ? Connections() + iConnection : nullptr;
}

bool NavGraph::IsConnectionValid(const GraphConnection* pConnection) const {
    const auto at = reinterpret_cast<uintptr_t>(pConnection);
    const auto first = reinterpret_cast<uintptr_t>(Connections());
    return pConnection != nullptr && at >= first && (at - first) % kConnectionSize == 0 &&
           (at - first) / kConnectionSize < m_nConnection;
}

uint32_t NavGraph::GetConnectionIndex(const GraphConnection* pConnection) const {
    return CheckConnection(pConnection) ? static_cast<uint32_t>(pConnection - Connections()) : kNone;
}

const GraphNode* NavGraph::GetConnectionNode(const GraphConnection* pConnection) const {
    // An invalid connection gives kNone, which cannot be below a 16-bit node count, so the test
    // that follows turns it into null.
    const uint16_t iNode = CheckConnection(pConnection) ? Field16(pConnection, ConnectionField::kTo) : kNone;
    ZU_ASSERT(iNode < m_nNode);
    return iNode < m_nNode ? Nodes() + iNode : nullptr;
}

const GraphNode* NavGraph::GetConnectionSourceNode(const GraphConnection* pConnection) const {
    const uint16_t iNode = CheckConnection(pConnection) ? Field16(pConnection, ConnectionField::kFrom) : kNone;
    ZU_ASSERT(iNode < m_nNode);
    return iNode < m_nNode ? Nodes() + iNode : nullptr;
}

float NavGraph::GetConnectionLength(const GraphConnection* pConnection) const {
    // An invalid connection has length 0, which as a search cost looks free. Check the pointer
    // before using the length as a cost.
    return CheckConnection(pConnection) ? FieldF32(pConnection, ConnectionField::kLength) : 0.0f;
}

uint16_t NavGraph::GetConnectionFlags(const GraphConnection* pConnection, uint16_t mask) const {
    return CheckConnection(pConnection) ? Field16(pConnection, ConnectionField::kFlags) & mask : 0;
}

uint16_t NavGraph::GetConnectionPropertyInstance(const GraphConnection* pConnection) const {
    return CheckConnection(pConnection) ? Field16(pConnection, ConnectionField::kPropertyInstance) : kNone;
}

// Looks for a direct connection in this direction: one from the destination back to the source
// does not count. The source's run is scanned in order, so the first of several parallel
// connections is returned.
const GraphConnection* NavGraph::FindConnection(const GraphNode* pSource, const GraphNode* pDestination) const {
    const GraphNode* source = pSource;
    const GraphNode* destination = pDestination;
    ZU_ASSERT(IsNodeValid( source ));
    ZU_ASSERT(IsNodeValid( destination ));
    if (!IsNodeValid(source) || !IsNodeValid(destination)) return nullptr;
    const uint32_t target = GetNodeIndex(pDestination);
    const uint32_t count = GetNodeConnectionCount(pSource);
    for (uint32_t i = 0; i < count; ++i) {
        const GraphConnection* connection = GetNodeConnection(pSource, i);
        if (LoadLE16(connection->bytes + ConnectionField::kTo) == target) return connection;
    }
    return nullptr;
}

const GraphNeighborConnection* NavGraph::GetNeighborConnection(uint32_t iNeighborConnection) const {
    ZU_ASSERT(iNeighborConnection < m_nNeighborConnection);
    return iNeighborConnection < m_nNeighborConnection ? NeighborConnections() + iNeighborConnection : nullptr;
}

bool NavGraph::IsNeighborConnectionValid(const GraphNeighborConnection* pConnection) const {
    const auto at = reinterpret_cast<uintptr_t>(pConnection);
    const auto first = reinterpret_cast<uintptr_t>(NeighborConnections());
    return pConnection != nullptr && at >= first && (at - first) % kNeighborConnectionSize == 0 &&
           (at - first) / kNeighborConnectionSize < m_nNeighborConnection;
}

uint32_t NavGraph::GetNeighborConnectionIndex(const GraphNeighborConnection* pConnection) const {
    return CheckNeighborConnection(pConnection) ? static_cast<uint32_t>(pConnection - NeighborConnections())
                                                  : kNone;
}

float NavGraph::GetNeighborConnectionLength(const GraphNeighborConnection* pConnection) const {
    return CheckNeighborConnection(pConnection) ? FieldF32(pConnection, ConnectionField::kLength) : 0.0f;
}

uint16_t NavGraph::GetNeighborConnectionFlags(const GraphNeighborConnection* pConnection, uint16_t mask) const {
    return CheckNeighborConnection(pConnection) ? Field16(pConnection, ConnectionField::kFlags) & mask : 0;
}

uint16_t NavGraph::GetNeighborConnectionPropertyInstance(const GraphNeighborConnection* pConnection) const {
    return CheckNeighborConnection(pConnection) ? Field16(pConnection, ConnectionField::kPropertyInstance) : kNone;
}

uint16_t NavGraph::GetNeighborConnectionNeighbor(const GraphNeighborConnection* pConnection) const {
    return CheckNeighborConnection(pConnection) ? Field16(pConnection, ConnectionField::kNeighbor) : kNone;
}

uint16_t NavGraph::GetNeighborConnectionTargetIndex(const GraphNeighborConnection* pConnection) const {
    // The result is an index in the neighbour's node table. Used with this graph's GetNode it
    // would name an unrelated node.
    return CheckNeighborConnection(pConnection) ? Field16(pConnection, ConnectionField::kTo) : kNone;
}

const GraphNode* NavGraph::GetNeighborConnectionSourceNode(const GraphNeighborConnection* pConnection) const {
    const uint16_t iNode = CheckNeighborConnection(pConnection) ? Field16(pConnection, ConnectionField::kFrom) : kNone;
    ZU_ASSERT(iNode < m_nNode);
    return iNode < m_nNode ? Nodes() + iNode : nullptr;
}

GraphNodeHandle NavGraph::GetNeighborConnectionTarget(const GraphNeighborConnection* pConnection) {
    const uint16_t neighbor = GetNeighborConnectionNeighbor(pConnection);
    // Covers an invalid connection; a stored neighbour index was tested by Check and is below the
    // neighbour count.
    if (neighbor == kNone) return GraphNodeHandle();
    NavGraph* graph = GetNeighborGraph(neighbor);
    const uint16_t target = GetNeighborConnectionTargetIndex(pConnection);
    // The neighbour is another image: its node count is known only now.
    if (graph == nullptr || target >= graph->m_nNode) return GraphNodeHandle();
    // The handle holds the neighbour's graph too, because the node pointer belongs to that graph's
    // image.
    return GraphNodeHandle(graph, graph->GetNode(target));
}

const GraphNeighborConnection* NavGraph::FindNeighborConnection(const GraphNode* pSource,
                                                                 const GraphNodeHandle& target) {
    NavGraph* targetGraph = nullptr;
    const GraphNode* targetNode = nullptr;
    // Without a live target graph nothing can match. Stopping here also keeps a null graph from
    // equalling a neighbour that is not loaded.
    if (!target.Dereference(&targetGraph, &targetNode)) return nullptr;
    const uint32_t targetIndex = targetGraph->GetNodeIndex(targetNode);
    const uint32_t count = GetNodeNeighborConnectionCount(pSource);
    for (uint32_t i = 0; i < count; ++i) {
        const GraphNeighborConnection* connection = GetNodeNeighborConnection(pSource, i);
        // The index is compared first because it is a plain read, while GetNeighborGraph may have
        // to search the loaded graphs.
        if (GetNeighborConnectionTargetIndex(connection) == targetIndex &&
            GetNeighborGraph(GetNeighborConnectionNeighbor(connection)) == targetGraph)
            return connection;
    }
    return nullptr;
}

// The raw table entry for a pair of nodes, 0 when there is no table or an index is out of range.
// Check calls it while testing the table, so it must not rely on the entry being valid.
uint8_t NavGraph::GetNextHopEntry(uint32_t from, uint32_t to) const {
    if (m_nextHopOffset == 0 || from >= m_nNode || to >= m_nNode) return 0;
    const uint64_t e = uint64_t{m_nNode} * from + to;
    const uint8_t byte = m_pBase[m_nextHopOffset + e / 2];
    // Two entries share a byte, the even one in the low half. With 5 nodes, from 2 to 3 is entry
    // 13, the high half of byte 6.
    return e % 2 == 0 ? (byte & 0xF) : (byte >> 4);
}

const GraphConnection* NavGraph::GetNextHop(const GraphNode* pFrom, const GraphNode* pTo) const {
    if (!CheckNode(pFrom) || !CheckNode(pTo)) return nullptr;
    const uint8_t entry = GetNextHopEntry(GetNodeIndex(pFrom), GetNodeIndex(pTo));
    // Entry 0 means no hop is stored; otherwise it is the place in the node's run plus one, so
    // entry 3 gives connection 2. Repeating this from each reached node follows a stored route.
    return entry == 0 ? nullptr : GetNodeConnection(pFrom, entry - 1u);
}

// Follows an instance to its set, the set to its run of properties, and the matching property to a
// value. A null pOut turns the call into a test for whether the property exists.
bool NavGraph::GetProperty(uint16_t instance, uint32_t hashedName, GraphPropertyValue* pOut) const {
    if (instance == kNone) return false;
    ZU_ASSERT(instance < m_nPropertyInstance);
    if (instance >= m_nPropertyInstance) return false;
    const uint8_t* record = m_pBase + m_propertyInstanceOffset + kPropertyRecordSize * instance;
    // The instance holds where its own values start and the property holds the offset from there,
    // so many instances can share one set: values at 40 and a property at 12 give data byte 52.
    const uint32_t valuesAt = LoadLE32(record);
    const uint8_t* set = m_pBase + m_propertySetOffset + kPropertyRecordSize * LoadLE16(record + 4);
    const uint32_t first = LoadLE32(set);
    const uint32_t count = LoadLE32(set + 4);
    // Check has proved that the run lies inside the property table, so first + count cannot wrap.
    // The first property with the hash is the one used.
    for (uint32_t p = first; p < first + count; ++p) {
        const uint8_t* property = m_pBase + m_propertyOffset + kPropertyRecordSize * p;
        if (LoadLE32(property) != hashedName) continue;
        if (pOut != nullptr)
            *pOut = ReadPropertyValue(property[6], m_pBase + m_propertyDataOffset + valuesAt + LoadLE16(property + 4));
        return true;
    }
    return false;
}

// The stored type is kept in the result, and it tells the caller which member to read. For an
// unknown type no byte of the value is touched.
GraphPropertyValue NavGraph::ReadPropertyValue(uint8_t type, const uint8_t* pValue) {
    GraphPropertyValue value;
    value.type = type;
    switch (type) {
        case GraphPropertyValue::ATTR_INT32: value.i = static_cast<int32_t>(LoadLE32(pValue)); break;
        case GraphPropertyValue::ATTR_UINT32: value.u = LoadLE32(pValue); break;
        case GraphPropertyValue::ATTR_FLOAT: value.f = F32(pValue); break;
        case GraphPropertyValue::ATTR_QVSGUID: value.guid = GuidAt(pValue); break;
        default: break;
    }
    return value;
}

uint16_t NavGraph::GetNeighborGuidIndex(uint32_t iNeighbor) const {
    return iNeighbor < m_nNeighbor ? U16(m_pBase, m_neighborOffset + 2 * iNeighbor) : kNone;
}

Guid NavGraph::GetGuidEntry(uint32_t iGuid) const {
    // An index out of range gives a default Guid, not an error.
    return iGuid < m_nGuid ? GuidAt(m_pBase + m_guidOffset + kGuidSize * iGuid) : Guid();
}

// ---------------------------------------------------------------- handles

void GraphNodeHandle::Set(NavGraph* pGraph, const GraphNode* pNode) {
    // The graph must be the one that owns the node. A pair that does not match clears the handle,
    // so an earlier target is dropped as well.
    const bool valid = pGraph != nullptr && pGraph->IsNodeValid(pNode);
    ZU_ASSERT_MSG(valid, "graph.IsNodeValid( node )");
    m_graph = valid ? pGraph : nullptr;
    m_pNode = valid ? pNode : nullptr;
}

// Both outputs are written even on failure, as null. The node pointer is withheld once the graph
// is gone, because it would point into a freed image.
bool GraphNodeHandle::Dereference(NavGraph** ppGraph, const GraphNode** ppNode) const {
    NavGraph* graph = m_graph.Get();
    if (ppGraph != nullptr) *ppGraph = graph;
    if (ppNode != nullptr) *ppNode = graph != nullptr ? m_pNode : nullptr;
    return graph != nullptr;
}

bool GraphNodeHandle::operator==(const GraphNodeHandle& other) const {
    NavGraph* graph = m_graph.Get();
    if (graph != other.m_graph.Get()) return false;
    // Two handles without a graph are equal whatever node pointer they still hold, since that
    // pointer may be left over from a destroyed graph.
    return graph == nullptr || m_pNode == other.m_pNode;
}

bool GraphNodeHandle::GetPosition(QvV3d* pOut) const {
    NavGraph* graph = m_graph.Get();
    // False leaves pOut untouched.
    if (graph == nullptr || m_pNode == nullptr) return false;
    if (pOut != nullptr) *pOut = graph->GetNodePosition(m_pNode);
    return true;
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
    // A queue with entries in it belongs to a search still running. A visitor that starts another
    // queue search while entries remain gets no nodes from it, and the outer search's entries stay
    // intact.
    return pNearestQueue->empty() ? pNearestQueue : nullptr;
}

}  // namespace

// Searches the loaded graphs together: their roots go into one queue, so nodes of different graphs
// reach the visitor in a single order of distance. Without a usable queue the visitor is not
// called.
void NavGraph::FindNearestNode(const QvV3d& point, GraphVisitor& visitor) {
    NearestQueue* queue = TakeQueue();
    if (queue == nullptr) return;
    // TakeQueue has just found the queue through the manager, so the manager exists here.
    for (NavGraph* pGraph : GraphManager::GetSingletonPtr()->GetGraphs()) {
        ZU_ASSERT(pGraph);
        // A graph without an R-tree has no root to push and is left out of this search;
        // FindNearestNodeInGraph can still search it.
        if (pGraph != nullptr && pGraph->m_nRTreeNode != 0 && visitor.AcceptGraph(pGraph))
            queue->push(NearestQueueEntry(pGraph, pGraph->GetRTreeNode(0), point));
    }
    ProcessNearestQueue(point, visitor, *queue);
}

void NavGraph::FindNearestNodeRTree(const QvV3d& point, GraphVisitor& visitor) {
    NearestQueue* queue = TakeQueue();
    if (queue == nullptr) return;
    // If the visitor declines the graph, the queue stays empty and the call below ends at once.
    if (m_nRTreeNode != 0 && visitor.AcceptGraph(this)) queue->push(NearestQueueEntry(this, GetRTreeNode(0), point));
    ProcessNearestQueue(point, visitor, *queue);
}

// Both ways offer nodes nearest first, so the visitor need not know which one runs. The linear one
// needs no shared queue and so works without a graph manager.
void NavGraph::FindNearestNodeInGraph(const QvV3d& point, GraphVisitor& visitor) {
    if (m_nRTreeNode != 0)
        FindNearestNodeRTree(point, visitor);
    else
        FindNearestNodeLinear(point, visitor);
}

void NavGraph::FindNearestNodeLinear(const QvV3d& point, GraphVisitor& visitor) {
    if (!visitor.AcceptGraph(this)) return;
    // Nodes in (distance, index) order. A node whose distance is not a number
    // has no place in that order and is never offered (it would also break
    // the sort's ordering).
    std::vector<std::pair<float, uint32_t>> order;
    order.reserve(m_nNode);
    for (uint32_t i = 0; i < m_nNode; ++i) {
        const float distance = PointDistanceSq(point, GetNode(i));
        if (!std::isnan(distance)) order.emplace_back(distance, i);
    }
    // Pairs sort by distance and then by index, so nodes at equal distance are offered in table
    // order.
    std::sort(order.begin(), order.end());
    for (const auto& [distance, index] : order)
        if (visitor.Visit(this, GetNode(index), point)) return;
}

// Takes the nearest entry again and again: a node goes to the visitor, a box is replaced by what
// it holds. Nodes come out in order of distance as long as each box encloses everything below it.
// Graphs must stay loaded meanwhile, because entries point into their images.
void NavGraph::ProcessNearestQueue(const QvV3d& point, GraphVisitor& visitor, NearestQueue& queue) {
    while (!queue.empty()) {
        // The entry is copied because pop removes it from the heap before its fields are used.
        const NearestQueueEntry entry = queue.top();
        queue.pop();
        NavGraph* pGraph = entry.pGraph;
        if (entry.pNode != nullptr) {
            if (visitor.Visit(pGraph, entry.pNode, point)) break;
            continue;
        }
        const GraphRTreeNode* pRTreeNode = entry.pRTreeNode;
        if (pRTreeNode->iChild == kNone) {
            // Nodes of a leaf are queued, not visited at once: a box still waiting may hold a
            // nearer node.
            for (uint32_t i = 0; i < pRTreeNode->itemCount; ++i)
                queue.push(NearestQueueEntry(pGraph, pGraph->GetNode(pGraph->GetRTreeItem(pRTreeNode->firstItem + i)),
                                             point));
            continue;
        }
        ZU_ASSERT(pRTreeNode->iChild < pGraph->m_nRTreeNode);
        // Children form a chain: iChild names the first and iSibling leads to the next until
        // kNone. Check has proved that the chain ends.
        for (uint32_t c = pRTreeNode->iChild; c != kNone; c = pGraph->GetRTreeNode(c)->iSibling)
            queue.push(NearestQueueEntry(pGraph, pGraph->GetRTreeNode(c), point));
    }
    // A visitor that stops early leaves entries behind. They must go, or TakeQueue would refuse
    // the next search.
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
    // A slot filled earlier saves the GUID search. It reads as null again after that neighbour is
    // unloaded, and the search below is then repeated.
    if (NavGraph* cached = m_neighborCache[iNeighbor].Get()) return cached;
    GraphManager* manager = GraphManager::GetSingletonPtr();
    if (manager == nullptr) return nullptr;
    const uint32_t at = m_guidOffset + 16 * iNeighborGuid;
    const Guid guid(U32(m_pBase, at), U32(m_pBase, at + 4), U32(m_pBase, at + 8), U32(m_pBase, at + 12));
    NavGraph* found = manager->FindGraph(guid);
    // A failed look-up is not remembered, so a neighbour loaded later is found on the next call.
    if (found != nullptr) m_neighborCache[iNeighbor] = found;
    return found;
}

// ---------------------------------------------------------------- visibility

uint32_t NavGraph::GetVisibilityRowStart(uint32_t nodeIndex) const {
    ZU_ASSERT(nodeIndex < m_nNode);
    const uint32_t n = m_nNode;
    // Visibility holds one bit per unordered pair, and row i covers the pairs of node i with
    // higher nodes, n-1-i bits. For 5 nodes the rows have 4, 3, 2 and 1 bits, so row 2 starts at
    // 7*2/2 = 7. The product is always even, and for the largest 16-bit node count it still fits
    // 32 bits.
    return ((2u * n - nodeIndex - 1u) * nodeIndex) / 2u;
}

// The order of the two nodes does not matter, but they must differ: a node has no bit for itself,
// and the subtraction below would give the bit before its row.
uint32_t NavGraph::GetVisibilityBitIndex(uint32_t nodeIndexA, uint32_t nodeIndexB) const {
    ZU_ASSERT(nodeIndexA < m_nNode);
    ZU_ASSERT(nodeIndexB < m_nNode);
    const uint32_t a = std::min(nodeIndexA, nodeIndexB);
    const uint32_t b = std::max(nodeIndexA, nodeIndexB);
    // With 5 nodes, the pair 3 and 1 has a = 1 and b = 3: row 1 starts at bit 4, so the bit is 4 +
    // 2 - 1 = 5.
    return GetVisibilityRowStart(a) + (b - a) - 1u;
}

uint8_t NavGraph::GetVisibilityByte(uint32_t byteID) const {
    const uint8_t* list = m_pBase + m_visibilityOffset;
    if (!m_compressed) {
        ZU_ASSERT(byteID < m_nVisibilityListBytes);
        // A byte past the end of the list reads as 0, which IsNodeVisible takes as not visible.
        return byteID < m_nVisibilityListBytes ? list[byteID] : 0;
    }
    // In the packed form a non-zero byte stands for itself and a zero is followed by the number of
    // zero bytes it replaces: 5, 0, 3, 9 unpacks to 5, 0, 0, 0, 9. The list is walked from its
    // start on each call, so far bytes cost more.
    uint64_t position = 0;
    for (uint32_t i = 0; i < m_nVisibilityListBytes; ++i) {
        if (list[i] != 0) {
            if (position == byteID) return list[i];
            ++position;
            continue;
        }
        if (++i >= m_nVisibilityListBytes) break;  // a run without its count
        // position now names the first byte after the run. In the example, byte 2 lies before
        // position 4 and gives 0, while byte 4 goes on to the literal 9.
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
    // A node sees itself. This must be settled before the bit index is worked out, which needs two
    // different nodes.
    if (a == b) return true;
    const uint32_t k = GetVisibilityBitIndex(a, b);
    // Bits are counted from the lowest in each byte: pair bit 13 is bit 5 of byte 1.
    return (GetVisibilityByte(k / 8) >> (k % 8)) & 1u;
}
