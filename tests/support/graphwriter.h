#pragma once

// Writes navigation graph images (version 11): nodes, the GUID table and
// neighbour indexes, an R-tree, the flags and a visibility list, plain or
// zero-run compressed. RTreeOver builds a two-level tree (a root over leaves
// of consecutive nodes); VisibilityBytes lays out the triangular bit matrix.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/guid.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

struct GraphRNode {
    std::array<float, 3> minimum;
    std::array<float, 3> maximum;
    uint16_t child = 0xFFFF;
    uint16_t sibling = 0xFFFF;
    uint16_t firstItem = 0;
    uint16_t itemCount = 0;
};

struct GraphSpec {
    Guid guid{1, 0, 0, 0};
    std::vector<std::array<float, 3>> nodes;
    std::vector<Guid> guids;         // the GUID table
    std::vector<uint16_t> neighbors;  // GUID index per neighbour
    std::vector<GraphRNode> rtree;
    std::vector<uint16_t> items;
    uint16_t flags = 0;
    std::vector<uint8_t> visibility;  // as stored
    bool compressed = false;
};

// Offsets of the image's arrays, as the writer lays them out.
struct GraphLayout {
    uint32_t nodes, guids, neighbors, items, rtree, visibility, size;
};

inline GraphLayout LayoutOf(const GraphSpec& g) {
    GraphLayout l{};
    l.nodes = 144;
    l.guids = l.nodes + 28 * static_cast<uint32_t>(g.nodes.size());
    l.neighbors = l.guids + 16 * static_cast<uint32_t>(g.guids.size());
    l.rtree = (l.neighbors + 2 * static_cast<uint32_t>(g.neighbors.size()) + 3) & ~3u;
    l.items = l.rtree + 36 * static_cast<uint32_t>(g.rtree.size());
    l.visibility = l.items + 2 * static_cast<uint32_t>(g.items.size());
    l.size = l.visibility + static_cast<uint32_t>(g.visibility.size());
    return l;
}

inline std::vector<uint8_t> GraphImage(const GraphSpec& g) {
    const GraphLayout l = LayoutOf(g);
    std::vector<uint8_t> out(l.size, 0);
    auto put16 = [&](uint32_t at, uint16_t v) {
        if (uint64_t{at} + 2 > out.size()) return;
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](uint32_t at, uint32_t v) {
        if (uint64_t{at} + 4 > out.size()) return;
        for (uint32_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto putf = [&](uint32_t at, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(at, v);
    };
    auto putGuid = [&](uint32_t at, const Guid& guid) {
        for (uint32_t w = 0; w < 4; ++w) put32(at + 4 * w, guid.GetWord(w));
    };
    put32(8, 11);
    put16(12, static_cast<uint16_t>(g.nodes.size()));
    putGuid(16, g.guid);
    put32(32, l.nodes);
    put32(40, l.guids);
    put16(44, static_cast<uint16_t>(g.guids.size()));
    put32(52, l.neighbors);
    put16(60, static_cast<uint16_t>(g.neighbors.size()));
    put16(62, static_cast<uint16_t>(g.rtree.size()));
    put32(68, l.items);
    put32(72, l.rtree);
    put16(78, g.flags);
    put32(112, l.visibility);
    put32(116, static_cast<uint32_t>(g.visibility.size()));
    put32(120, g.compressed ? 1 : 0);
    for (size_t i = 0; i < g.nodes.size(); ++i)
        for (int a = 0; a < 3; ++a) putf(l.nodes + 28 * static_cast<uint32_t>(i) + 4 * a, g.nodes[i][a]);
    for (size_t i = 0; i < g.guids.size(); ++i) putGuid(l.guids + 16 * static_cast<uint32_t>(i), g.guids[i]);
    for (size_t i = 0; i < g.neighbors.size(); ++i) put16(l.neighbors + 2 * static_cast<uint32_t>(i), g.neighbors[i]);
    for (size_t i = 0; i < g.rtree.size(); ++i) {
        const uint32_t at = l.rtree + 36 * static_cast<uint32_t>(i);
        const GraphRNode& r = g.rtree[i];
        for (int a = 0; a < 3; ++a) {
            putf(at + 4 * a, r.minimum[a]);
            putf(at + 12 + 4 * a, r.maximum[a]);
        }
        put16(at + 26, r.child);
        put16(at + 28, r.sibling);
        put16(at + 32, r.firstItem);
        put16(at + 34, r.itemCount);
    }
    for (size_t i = 0; i < g.items.size(); ++i) put16(l.items + 2 * static_cast<uint32_t>(i), g.items[i]);
    std::copy(g.visibility.begin(), g.visibility.end(), out.begin() + l.visibility);
    return out;
}

// A root (record 0) over leaves of up to `leafSize` consecutive nodes, each
// leaf's box the bounds of its nodes; fills the items too.
inline void RTreeOver(GraphSpec& g, uint32_t leafSize) {
    g.rtree.clear();
    g.items.clear();
    const uint32_t n = static_cast<uint32_t>(g.nodes.size());
    auto bounds = [&](uint32_t first, uint32_t count, GraphRNode& r) {
        r.minimum = r.maximum = g.nodes[first];
        for (uint32_t i = first; i < first + count; ++i)
            for (int a = 0; a < 3; ++a) {
                r.minimum[a] = std::min(r.minimum[a], g.nodes[i][a]);
                r.maximum[a] = std::max(r.maximum[a], g.nodes[i][a]);
            }
    };
    GraphRNode root;
    if (n > 0) bounds(0, n, root);
    root.child = n > 0 ? 1 : 0xFFFF;
    g.rtree.push_back(root);
    for (uint32_t first = 0; first < n; first += leafSize) {
        GraphRNode leaf;
        const uint32_t count = std::min(leafSize, n - first);
        bounds(first, count, leaf);
        leaf.firstItem = static_cast<uint16_t>(first);
        leaf.itemCount = static_cast<uint16_t>(count);
        leaf.sibling = first + leafSize < n ? static_cast<uint16_t>(g.rtree.size() + 1) : 0xFFFF;
        g.rtree.push_back(leaf);
    }
    for (uint32_t i = 0; i < n; ++i) g.items.push_back(static_cast<uint16_t>(i));
}

// The plain bit matrix of `n` nodes in which the listed pairs see each other.
inline std::vector<uint8_t> VisibilityBytes(uint32_t n, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    std::vector<uint8_t> bytes((n * (n - 1) / 2 + 7) / 8, 0);
    for (auto [a, b] : pairs) {
        if (a > b) std::swap(a, b);
        const uint32_t k = ((2 * n - a - 1) * a) / 2 + (b - a) - 1;
        bytes[k / 8] |= static_cast<uint8_t>(1u << (k % 8));
    }
    return bytes;
}

// Runs of zero bytes become a zero and a count (at most 255 a run).
inline std::vector<uint8_t> CompressZeroRuns(const std::vector<uint8_t>& plain) {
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

// Two graphs for the searches: a row of eight nodes along x at z = 0 with a
// plain visibility list, and a row of six at z = 10 (GUID 2) with a
// compressed one; each leaf holds two nodes.
inline GraphSpec RowGraph(const Guid& guid, uint32_t count, float z, bool compressed) {
    GraphSpec g;
    g.guid = guid;
    for (uint32_t i = 0; i < count; ++i) g.nodes.push_back({static_cast<float>(i), 0.0f, z});
    RTreeOver(g, 2);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (uint32_t i = 0; i + 1 < count; ++i) seen.emplace_back(i, i + 1);
    g.visibility = VisibilityBytes(count, seen);
    if (compressed) {
        g.visibility = CompressZeroRuns(g.visibility);
        g.compressed = true;
    }
    return g;
}

}  // namespace test
