// Navigation graph images: table layout, the fields of every record, and
// the helpers that derive R-trees, next hops and visibility lists.
#include "tools/streamwriter/graphimagebuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace test {

namespace {

// Turns the builder's vectors into one little-endian byte image in two passes: LayoutOf assigns
// every table an offset, then Build sorts the connections by source, fills a zeroed buffer at
// those offsets and returns it. The helper methods run before Build and only edit the public
// vectors, so their results can still be changed by hand. Nodes have to be in place first, because
// distances, R-tree boxes and the next-hop matrix are all computed from them. Connection numbers
// in the next hops count within a node's run after grouping, so PrecomputeRoutes and Build share
// the same ordering and run index.
constexpr uint32_t kHeader = 136;

// Rounds up to the next multiple of 16 and leaves a multiple unchanged: 136 gives 144, 144 stays
// 144.
uint32_t Align16(uint64_t at) { return static_cast<uint32_t>((at + 15) & ~uint64_t{15}); }

template <typename T>
std::vector<T> GroupedBySource(std::vector<T> list) {
    // The sort has to be stable: next-hop entries name a connection by its position among those of
    // its node, so records with equal sources must keep their listed order.
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.from < b.from; });
    return list;
}

// Each node's first record and record count in a list grouped by source.
struct Runs {
    // Expects a list already grouped by source, since only the first index and a count are kept.
    // Sources 0, 0, 2 over three nodes give first = 0, 0, 2 and count = 2, 0, 1; a node without
    // records keeps 0 in both.
    template <typename T>
    Runs(const std::vector<T>& ordered, size_t nodeCount) : first(nodeCount, 0), count(nodeCount, 0) {
        // The count is tested before it is incremented, so only the first record of a run sets the
        // start. Records whose source is not a node are skipped here, though Build still writes
        // them to the table.
        for (uint32_t c = 0; c < ordered.size(); ++c)
            if (ordered[c].from < nodeCount && count[ordered[c].from]++ == 0) first[ordered[c].from] = c;
    }
    std::vector<uint32_t> first, count;
};

class Image {
public:
    explicit Image(uint32_t size) : m_bytes(size, 0) {}
    // Every field lies inside the laid-out image; the guard keeps a layout
    // slip from writing past it.
    void U8(uint32_t at, uint8_t v) { Put(at, v, 1); }
    void U16(uint32_t at, uint16_t v) { Put(at, v, 2); }
    void U32(uint32_t at, uint32_t v) { Put(at, v, 4); }
    // Stores the low `width` bytes of v, lowest first, whatever the host's byte order. The end is
    // computed in 64 bits so that a large offset cannot wrap around and pass the check.
    void Put(uint32_t at, uint32_t v, uint32_t width) {
        if (uint64_t{at} + width > m_bytes.size()) return;
        for (uint32_t i = 0; i < width; ++i) m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void F32(uint32_t at, float f) {
        uint32_t v;
        // Copies the bit pattern, so NaNs and negative zero reach the image as they were given.
        std::memcpy(&v, &f, 4);
        U32(at, v);
    }
    void Id(uint32_t at, const Guid& guid) {
        for (uint32_t w = 0; w < 4; ++w) U32(at + 4 * w, guid.GetWord(w));
    }
    // Needs room for the whole vector at `at`. LayoutOf provides it by sizing the region from the
    // same vector, so the two must stay in step.
    void Bytes(uint32_t at, const std::vector<uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + at);
    }
    // An absent table keeps offset 0.
    void Offset(uint32_t field, uint32_t at, size_t count) { U32(field, count > 0 ? at : 0); }
    // Leaves the image empty, so this is the last call on it.
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

std::vector<GraphImageBuilder::Connection> GraphImageBuilder::OrderedConnections() const {
    return GroupedBySource(connections);
}

std::vector<GraphImageBuilder::NeighborConnection> GraphImageBuilder::OrderedNeighborConnections() const {
    return GroupedBySource(neighborConnections);
}

GraphImageBuilder::Layout GraphImageBuilder::LayoutOf() const {
    Layout l{};
    uint64_t at = Align16(kHeader);
    // Records the current position for a table, then moves past it to the next 16-byte boundary.
    // Three nodes take 84 bytes from 144, so the connections start at 240. An empty table doesn't
    // move the position and shares its offset with the next one, which is why Build writes header
    // offsets through Offset.
    auto place = [&](uint32_t& field, uint64_t bytes) {
        field = static_cast<uint32_t>(at);
        at = Align16(at + bytes);
    };
    // The factors are the record sizes in bytes and must match the strides and field offsets that
    // Build uses.
    place(l.nodes, 28 * nodes.size());
    place(l.connections, 12 * connections.size());
    place(l.guids, 16 * guids.size());
    place(l.neighborConnections, 16 * neighborConnections.size());
    place(l.neighbors, 2 * neighbors.size());
    // Eight bytes are reserved per neighbour. Build writes only the offset of this table, so its
    // contents stay zero.
    place(l.slots, 8 * neighbors.size());
    place(l.nextHops, nextHops.size());
    place(l.rtree, 36 * rtree.size());
    place(l.properties, 8 * properties.size());
    place(l.propertySets, 8 * propertySets.size());
    place(l.propertyInstances, 8 * propertyInstances.size());
    place(l.propertyData, propertyData.size());
    place(l.visibility, visibility.size());
    // The items run to the image's end: the header gives no count for them.
    l.items = static_cast<uint32_t>(at);
    // No padding follows the last item, because a reader that derives the item count from the
    // image's size would take padding for more items.
    l.size = static_cast<uint32_t>(at + 2 * items.size());
    return l;
}

std::vector<uint8_t> GraphImageBuilder::Build() const {
    const Layout l = LayoutOf();
    const std::vector<Connection> ordered = OrderedConnections();
    const std::vector<NeighborConnection> orderedNeighbors = OrderedNeighborConnections();
    // Runs are taken from the sorted copies, not from the members, so each start is an index into
    // the table as written below.
    const Runs runs(ordered, nodes.size());
    const Runs neighborRuns(orderedNeighbors, nodes.size());
    Image out(l.size);
    // Header fields sit at fixed offsets, and bytes not written here, such as 0 to 7 and 124 to
    // 135, stay zero. Counts are narrowed to their field's width, while the layout uses the full
    // vector sizes.
    out.U32(8, 11);
    out.U16(12, static_cast<uint16_t>(nodes.size()));
    out.U16(14, static_cast<uint16_t>(connections.size()));
    out.Id(16, guid);
    out.Offset(32, l.nodes, nodes.size());
    out.Offset(36, l.connections, connections.size());
    out.Offset(40, l.guids, guids.size());
    out.U16(44, static_cast<uint16_t>(guids.size()));
    out.U16(46, static_cast<uint16_t>(neighborConnections.size()));
    out.Offset(48, l.neighborConnections, neighborConnections.size());
    out.Offset(52, l.neighbors, neighbors.size());
    out.Offset(56, l.slots, neighbors.size());
    out.U16(60, static_cast<uint16_t>(neighbors.size()));
    out.U16(62, static_cast<uint16_t>(rtree.size()));
    out.Offset(64, l.nextHops, nextHops.size());
    out.Offset(68, l.items, items.size());
    out.Offset(72, l.rtree, rtree.size());
    out.U16(76, propertyInstance);
    out.U16(78, flags);
    out.Offset(80, l.properties, properties.size());
    out.U32(84, static_cast<uint32_t>(properties.size()));
    out.Offset(88, l.propertySets, propertySets.size());
    out.U32(92, static_cast<uint32_t>(propertySets.size()));
    out.Offset(96, l.propertyInstances, propertyInstances.size());
    out.U32(100, static_cast<uint32_t>(propertyInstances.size()));
    out.Offset(104, l.propertyData, propertyData.size());
    out.U32(108, static_cast<uint32_t>(propertyData.size()));
    out.Offset(112, l.visibility, visibility.size());
    out.U32(116, static_cast<uint32_t>(visibility.size()));
    // This only records how the visibility bytes are stored. Build doesn't compress them, so a
    // caller that sets the flag supplies bytes already passed through CompressZeroRuns.
    out.U32(120, compressed ? 1 : 0);

    for (uint32_t i = 0; i < nodes.size(); ++i) {
        const uint32_t at = l.nodes + 28 * i;
        const Node& n = nodes[i];
        for (int a = 0; a < 3; ++a) out.F32(at + 4 * a, n.position[a]);
        out.F32(at + 12, n.radius);
        out.U16(at + 16, static_cast<uint16_t>(runs.first[i]));
        out.U16(at + 18, n.propertyInstance);
        // Run counts have one byte each, which limits a node to 255 connections and 255 neighbour
        // connections.
        out.U8(at + 20, static_cast<uint8_t>(runs.count[i]));
        out.U8(at + 21, static_cast<uint8_t>(neighborRuns.count[i]));
        out.U16(at + 22, static_cast<uint16_t>(neighborRuns.first[i]));
        out.U16(at + 24, n.flags);
    }
    for (uint32_t i = 0; i < ordered.size(); ++i) {
        const uint32_t at = l.connections + 12 * i;
        out.F32(at, ordered[i].length);
        // The target comes before the source in the record, the reverse of the struct's order.
        out.U16(at + 4, ordered[i].to);
        out.U16(at + 6, ordered[i].from);
        out.U16(at + 8, ordered[i].propertyInstance);
        out.U16(at + 10, ordered[i].flags);
    }
    for (uint32_t i = 0; i < guids.size(); ++i) out.Id(l.guids + 16 * i, guids[i]);
    for (uint32_t i = 0; i < orderedNeighbors.size(); ++i) {
        const uint32_t at = l.neighborConnections + 16 * i;
        const NeighborConnection& c = orderedNeighbors[i];
        out.F32(at, c.length);
        out.U16(at + 4, c.to);
        out.U16(at + 6, c.from);
        out.U16(at + 8, c.propertyInstance);
        out.U16(at + 10, c.flags);
        out.U16(at + 12, c.neighbor);
    }
    for (uint32_t i = 0; i < neighbors.size(); ++i) out.U16(l.neighbors + 2 * i, neighbors[i]);
    out.Bytes(l.nextHops, nextHops);
    for (uint32_t i = 0; i < rtree.size(); ++i) {
        const uint32_t at = l.rtree + 36 * i;
        const RTreeNode& r = rtree[i];
        for (int a = 0; a < 3; ++a) {
            out.F32(at + 4 * a, r.minimum[a]);
            out.F32(at + 12 + 4 * a, r.maximum[a]);
        }
        // Bytes 24 and 25 after the box, and 30 and 31 after the sibling, are left zero.
        out.U16(at + 26, r.child);
        out.U16(at + 28, r.sibling);
        out.U16(at + 32, r.firstItem);
        out.U16(at + 34, r.itemCount);
    }
    for (uint32_t i = 0; i < items.size(); ++i) out.U16(l.items + 2 * i, items[i]);
    for (uint32_t i = 0; i < properties.size(); ++i) {
        const uint32_t at = l.properties + 8 * i;
        out.U32(at, properties[i].hashedName);
        out.U16(at + 4, properties[i].offset);
        out.U8(at + 6, properties[i].type);
    }
    for (uint32_t i = 0; i < propertySets.size(); ++i) {
        out.U32(l.propertySets + 8 * i, propertySets[i].first);
        out.U32(l.propertySets + 8 * i + 4, propertySets[i].count);
    }
    for (uint32_t i = 0; i < propertyInstances.size(); ++i) {
        out.U32(l.propertyInstances + 8 * i, propertyInstances[i].offset);
        out.U16(l.propertyInstances + 8 * i + 4, propertyInstances[i].set);
    }
    out.Bytes(l.propertyData, propertyData);
    out.Bytes(l.visibility, visibility);
    return out.Take();
}

// Both indices of a pair must name existing nodes. Positions (0, 0, 0) and (3, 4, 0) give two
// connections of length 5. They are appended to what is there, so a repeated pair adds parallel
// connections, and moving a node afterwards doesn't update the length.
void GraphImageBuilder::ConnectBothWays(const std::vector<std::pair<uint16_t, uint16_t>>& pairs) {
    for (auto [a, b] : pairs) {
        float sum = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const float d = nodes[a].position[axis] - nodes[b].position[axis];
            sum += d * d;
        }
        const float length = std::sqrt(sum);
        connections.push_back({a, b, length});
        connections.push_back({b, a, length});
    }
}

// Replaces any earlier tree and items. `leafSize` must be at least 1, since the loop advances by
// it. Five nodes with a leaf size of 2 give leaves at records 1, 2 and 3 that hold 2, 2 and 1
// nodes, with siblings 2, 3 and kNone.
void GraphImageBuilder::RTreeOver(uint32_t leafSize) {
    rtree.clear();
    items.clear();
    const uint32_t n = static_cast<uint32_t>(nodes.size());
    auto bounds = [&](uint32_t first, uint32_t count, RTreeNode& r) {
        // The box starts from a real node, not from zero, so it never stretches to the origin.
        // That needs `first` to be a valid node.
        r.minimum = r.maximum = nodes[first].position;
        for (uint32_t i = first; i < first + count; ++i)
            for (int a = 0; a < 3; ++a) {
                r.minimum[a] = std::min(r.minimum[a], nodes[i][a]);
                r.maximum[a] = std::max(r.maximum[a], nodes[i][a]);
            }
    };
    RTreeNode root{};
    // Without nodes the root keeps a zero box and no child, and it is the only record.
    if (n > 0) bounds(0, n, root);
    root.child = n > 0 ? 1 : kNone;
    root.sibling = kNone;
    rtree.push_back(root);
    for (uint32_t first = 0; first < n; first += leafSize) {
        RTreeNode leaf{};
        const uint32_t count = std::min(leafSize, n - first);
        bounds(first, count, leaf);
        leaf.child = kNone;
        leaf.firstItem = static_cast<uint16_t>(first);
        leaf.itemCount = static_cast<uint16_t>(count);
        // Before the push, rtree.size() is this leaf's own index, so one more is the next leaf.
        leaf.sibling = first + leafSize < n ? static_cast<uint16_t>(rtree.size() + 1) : kNone;
        rtree.push_back(leaf);
    }
    // Items list the nodes in order, which is what lets a leaf use its first node's index as its
    // first item.
    for (uint32_t i = 0; i < n; ++i) items.push_back(static_cast<uint16_t>(i));
}

// Entries are packed two to a byte, row by row, with even entries in the low half. With three
// nodes, (1, 2) is entry 5, the high half of byte 2. The position depends on the node count, so
// adding nodes later invalidates entries already set. Only the low four bits of `entry` are kept.
void GraphImageBuilder::SetNextHop(uint32_t from, uint32_t to, uint8_t entry) {
    const size_t n = nodes.size();
    nextHops.resize((n * n + 1) / 2, 0);
    const size_t e = n * from + to;
    uint8_t& byte = nextHops[e / 2];
    byte = e % 2 == 0 ? static_cast<uint8_t>((byte & 0xF0) | (entry & 0xF))
                      : static_cast<uint8_t>((byte & 0x0F) | (entry << 4));
}

// Discards earlier entries, including any set by hand. The diagonal and unreachable targets stay
// 0.
void GraphImageBuilder::PrecomputeRoutes() {
    const uint32_t n = static_cast<uint32_t>(nodes.size());
    const std::vector<Connection> ordered = OrderedConnections();
    nextHops.assign((size_t{n} * n + 1) / 2, 0);
    const Runs runs(ordered, n);
    // One relaxation sweep per source (Bellman-Ford): small graphs only.
    for (uint32_t from = 0; from < n; ++from) {
        std::vector<float> cost(n, std::numeric_limits<float>::infinity());
        std::vector<uint8_t> hop(n, 0);
        cost[from] = 0.0f;
        for (uint32_t round = 0; round < n; ++round) {
            bool changed = false;
            for (uint32_t node = 0; node < n; ++node) {
                if (!std::isfinite(cost[node])) continue;
                // An entry has four bits and stores k + 1, so only a node's first 15 connections
                // can be named.
                for (uint32_t k = 0; k < runs.count[node] && k < 15; ++k) {
                    const Connection& c = ordered[runs.first[node] + k];
                    // A connection with this flag bit is not used for routes but still takes up
                    // its number k, which keeps later numbers in line with the image.
                    if ((c.flags & 2) != 0 || c.to >= n) continue;
                    const float through = cost[node] + c.length;
                    // The strict comparison keeps the route found first when costs are equal.
                    if (through < cost[c.to]) {
                        cost[c.to] = through;
                        // Only the first step out of the source is kept, and later nodes inherit
                        // it. Given 0 to 1 and 1 to 2 of length 1 and a direct 0 to 2 of length 3,
                        // node 2 first gets hop 2, then takes hop 1 from node 1 at cost 2.
                        hop[c.to] = node == from ? static_cast<uint8_t>(k + 1) : hop[node];
                        changed = true;
                    }
                }
            }
            if (!changed) break;
        }
        for (uint32_t to = 0; to < n; ++to)
            if (to != from && hop[to] != 0) SetNextHop(from, to, hop[to]);
    }
}

// Returns the new instance's index, ready for a `propertyInstance` field. The instance's offset is
// the data size before the value is appended: after one 4-byte value, the next call makes set {1,
// 1} and instance {4, 1} and returns 1. Values follow each other without padding.
uint16_t GraphImageBuilder::AddProperty(uint32_t hashedName, uint8_t type, const std::vector<uint8_t>& value) {
    properties.push_back({hashedName, 0, type});
    propertySets.push_back({static_cast<uint32_t>(properties.size() - 1), 1});
    propertyInstances.push_back(
        {static_cast<uint32_t>(propertyData.size()), static_cast<uint16_t>(propertySets.size() - 1)});
    propertyData.insert(propertyData.end(), value.begin(), value.end());
    return static_cast<uint16_t>(propertyInstances.size() - 1);
}

// One bit per unordered pair, row by row over the upper triangle, lowest bit first. Each pair must
// name two different nodes below n. For n = 4 the order is 01, 02, 03, 12, 13, 23, so (3, 1) is
// swapped to (1, 3) and gives k = 3 + 2 - 1 = 4, the byte 0x10.
std::vector<uint8_t> GraphImageBuilder::VisibilityBytes(uint32_t n,
                                                        const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::vector<uint8_t> bytes((n * (n - 1) / 2 + 7) / 8, 0);
    for (auto [a, b] : pairs) {
        if (a > b) std::swap(a, b);
        const uint32_t k = ((2 * n - a - 1) * a) / 2 + (b - a) - 1;
        bytes[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
    }
    return bytes;
}

// Non-zero bytes are copied as they are, so 5, 0, 0, 7 becomes 5, 0, 2, 7. A single zero grows to
// two bytes, and 300 zeros become 0, 255, 0, 45.
std::vector<uint8_t> GraphImageBuilder::CompressZeroRuns(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < plain.size();) {
        if (plain[i] != 0) {
            out.push_back(plain[i++]);
            continue;
        }
        size_t run = 0;
        while (i < plain.size() && plain[i] == 0 && run < 255) ++i, ++run;
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(run));
    }
    return out;
}

}  // namespace test
