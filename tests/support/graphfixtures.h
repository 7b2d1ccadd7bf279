#pragma once

// Navigation graph fixtures over the image builder: an aligned copy of an
// image as the loader keeps it, loading through the manager, and rows of nodes with an R-tree and a
// visibility list.

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "common/guid.h"
#include "graph/graphmanager.h"
#include "tests/support/resourceload.h"
#include "tools/streamwriter/graphimagebuilder.h"

namespace test {

// A copy of an image on a 16-byte boundary, as the loader keeps it.
class AlignedImage {
public:
    explicit AlignedImage(const std::vector<uint8_t>& bytes)
        : m_size(static_cast<uint32_t>(bytes.size())),
          m_data(static_cast<uint8_t*>(::operator new(bytes.size() + 16, std::align_val_t(16)))) {
        std::copy(bytes.begin(), bytes.end(), m_data);
    }
    ~AlignedImage() { ::operator delete(m_data, std::align_val_t(16)); }
    AlignedImage(const AlignedImage&) = delete;
    AlignedImage& operator=(const AlignedImage&) = delete;
    uint8_t* data() const { return m_data; }
    uint32_t size() const { return m_size; }

private:
    uint32_t m_size;
    uint8_t* m_data;
};

// The image loaded as a "GRAPH" resource through the manager, or null.
inline NavGraph* LoadGraph(GraphManager& manager, const GraphImageBuilder& graph, const char* name = "graph") {
    return static_cast<NavGraph*>(LoadResource(manager, graph.Build(), name, "GRAPH"));
}

// A row of `count` nodes along x at height 0 and depth z, each leaf of its
// R-tree holding two; neighbours along the row see each other, in a plain
// or a compressed list.
inline GraphImageBuilder RowGraph(const Guid& guid, uint32_t count, float z, bool compressed) {
    GraphImageBuilder g;
    g.guid = guid;
    for (uint32_t i = 0; i < count; ++i) g.nodes.emplace_back(static_cast<float>(i), 0.0f, z);
    g.RTreeOver(2);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (uint32_t i = 0; i + 1 < count; ++i) seen.emplace_back(i, i + 1);
    g.visibility = GraphImageBuilder::VisibilityBytes(count, seen);
    if (compressed) {
        g.visibility = GraphImageBuilder::CompressZeroRuns(g.visibility);
        g.compressed = true;
    }
    return g;
}

// A `width` x `depth` grid of nodes `spacing` apart (index x + width * z),
// joined both ways to the next along each axis.
inline GraphImageBuilder GridGraph(const Guid& guid, uint32_t width, uint32_t depth, float spacing = 1.0f) {
    GraphImageBuilder g;
    g.guid = guid;
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t x = 0; x < width; ++x)
            g.nodes.emplace_back(static_cast<float>(x) * spacing, 0.0f, static_cast<float>(z) * spacing);
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t x = 0; x < width; ++x) {
            const auto at = static_cast<uint16_t>(x + width * z);
            if (x + 1 < width) pairs.emplace_back(at, static_cast<uint16_t>(at + 1));
            if (z + 1 < depth) pairs.emplace_back(at, static_cast<uint16_t>(at + width));
        }
    g.ConnectBothWays(pairs);
    return g;
}

// Four nodes on a 10 m square, joined both ways round it, with every kind of
// record: radius and flags on node 0, a blocked connection (3 -> 0), a
// neighbour connection from node 2, precomputed routes, and properties of
// each type on node 0, connection 1 -> 2 and the graph.
inline GraphImageBuilder SquareGraph() {
    GraphImageBuilder g;
    g.guid = Guid(5, 0, 0, 0);
    g.nodes = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
    g.nodes[0].radius = 0.5f;
    g.nodes[0].flags = 0x10;
    g.ConnectBothWays({{0, 1}, {1, 2}, {2, 3}, {3, 0}});
    for (auto& c : g.connections) {
        if (c.from == 3 && c.to == 0) c.flags = 0x2;
        if (c.from == 1 && c.to == 2) c.propertyInstance = 1;
    }
    g.guids = {Guid(9, 0, 0, 0)};
    g.neighbors = {0};
    g.neighborConnections = {{2, 0, 1, 5.0f, 0x4, GraphImageBuilder::kNone}};
    g.RTreeOver(2);
    g.PrecomputeRoutes();
    auto word = [](uint32_t v) {
        return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    };
    g.nodes[0].propertyInstance = g.AddProperty(0x1111, 3, word(0x40200000));  // 2.5f
    // Instance 1: a set of three, an int, a GUID and a type nobody reads.
    g.properties.push_back({0x2222, 0, 1});
    g.properties.push_back({0x3333, 4, 4});
    g.properties.push_back({0x4444, 20, 9});
    g.propertySets.push_back({1, 3});
    g.propertyInstances.push_back({static_cast<uint32_t>(g.propertyData.size()), 1});
    for (uint32_t v : {0xFFFFFFF9u, 1u, 2u, 3u, 4u}) {
        const std::vector<uint8_t> bytes = word(v);
        g.propertyData.insert(g.propertyData.end(), bytes.begin(), bytes.end());
    }
    g.propertyInstance = g.AddProperty(0x5555, 2, word(42));
    g.flags = 0x1;
    return g;
}

}  // namespace test
