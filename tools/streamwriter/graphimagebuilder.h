#pragma once

// Writes whole navigation graph images (version 11) for tests, fuzz seeds
// and sample data: nodes, connections grouped into per-node runs, neighbour
// connections with the GUID table and neighbour indexes, an R-tree,
// precomputed next hops, typed properties and a visibility list, plain or
// zero-run compressed. Fields are written as given, so a test can build a
// broken image on purpose; Build lays every table out 16-aligned.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/guid.h"

namespace test {

class GraphImageBuilder {
public:
    static constexpr uint16_t kNone = 0xFFFF;

    struct Node {
        Node(float x, float y, float z) : position{x, y, z} {}
        float operator[](int axis) const { return position[axis]; }
        std::array<float, 3> position;
        float radius = 0.0f;
        uint16_t propertyInstance = kNone;
        uint16_t flags = 0;
    };
    // Connections are grouped by source node in Build, keeping their order
    // within a node: a node's connection k is the k-th listed from it.
    struct Connection {
        uint16_t from;
        uint16_t to;
        float length;
        uint16_t flags = 0;
        uint16_t propertyInstance = kNone;
    };
    struct NeighborConnection {
        uint16_t from;
        uint16_t neighbor;
        uint16_t to;  // a node index in the neighbour graph
        float length;
        uint16_t flags = 0;
        uint16_t propertyInstance = kNone;
    };
    struct RTreeNode {
        std::array<float, 3> minimum;
        std::array<float, 3> maximum;
        uint16_t child = kNone;
        uint16_t sibling = kNone;
        uint16_t firstItem = 0;
        uint16_t itemCount = 0;
    };
    struct Property {
        uint32_t hashedName;
        uint16_t offset;
        uint8_t type;
    };
    struct PropertySet {
        uint32_t first;
        uint32_t count;
    };
    struct PropertyInstance {
        uint32_t offset;
        uint16_t set;
    };
    // Where Build put each table.
    struct Layout {
        uint32_t nodes, connections, guids, neighborConnections, neighbors, slots, nextHops, items, rtree,
            properties, propertySets, propertyInstances, propertyData, visibility, size;
    };

    Guid guid{1, 0, 0, 0};
    std::vector<Node> nodes;
    std::vector<Connection> connections;
    std::vector<Guid> guids;          // the GUID table
    std::vector<uint16_t> neighbors;  // GUID index per neighbour
    std::vector<NeighborConnection> neighborConnections;
    std::vector<RTreeNode> rtree;
    std::vector<uint16_t> items;
    std::vector<uint8_t> nextHops;  // n x n nibbles; empty: no precomputed paths
    std::vector<Property> properties;
    std::vector<PropertySet> propertySets;
    std::vector<PropertyInstance> propertyInstances;
    std::vector<uint8_t> propertyData;
    uint16_t propertyInstance = kNone;
    uint16_t flags = 0;
    std::vector<uint8_t> visibility;  // as stored
    bool compressed = false;

    Layout LayoutOf() const;
    std::vector<uint8_t> Build() const;

    // Two-way connections between each listed pair, as long as the nodes are apart.
    void ConnectBothWays(const std::vector<std::pair<uint16_t, uint16_t>>& pairs);
    // A root (record 0) over leaves of up to `leafSize` consecutive nodes,
    // each leaf's box the bounds of its nodes; fills the items too.
    void RTreeOver(uint32_t leafSize);
    // The next hops of the cheapest routes over the unblocked connections,
    // ties to the lower connection, as the graph build tool precomputes them.
    void PrecomputeRoutes();
    // Sets the raw entry for (from, to): 0 no route, k the node's connection k - 1.
    void SetNextHop(uint32_t from, uint32_t to, uint8_t entry);
    // A property of the given type on a new instance of a new set, with its value.
    uint16_t AddProperty(uint32_t hashedName, uint8_t type, const std::vector<uint8_t>& value);

    // The plain bit matrix of `n` nodes in which the listed pairs see each other.
    static std::vector<uint8_t> VisibilityBytes(uint32_t n, const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
    // Runs of zero bytes become a zero and a count (at most 255 a run).
    static std::vector<uint8_t> CompressZeroRuns(const std::vector<uint8_t>& plain);

    // Connections in image order (grouped by source) and each node's first index.
    std::vector<Connection> OrderedConnections() const;
    std::vector<NeighborConnection> OrderedNeighborConnections() const;
};

}  // namespace test
