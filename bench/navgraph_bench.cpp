// Nearest-node searches over two graphs of 5,000 nodes through their
// R-trees, beside Boost.Geometry's R-tree (bulk-loaded over the same 10,000
// nodes, quadratic split, 16 entries a node) and beside a plain loop over
// every node, all giving the same answers: a radius visitor (nearest 32
// strictly inside 3.0, in increasing distance) and a visitor that stops at
// the first node (the nearest). Boost's radius search is a box query with the
// sphere as a further test, the nearest 32 of its results then sorted (its
// nearest-32 query with the sphere as a predicate walks the whole tree when
// fewer than 32 lie inside); the loop sorts all it finds. Every search counts its heap calls.
#include <benchmark/benchmark.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include "bench/countingnew.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "graph/graphmanager.h"
#include "graph/graphvisitors.h"
#include "tests/support/graphfixtures.h"
#include "tests/vandre/qvstreamfixture.h"

namespace {

// World builds two jittered grids with a packed R-tree each, loads them through the GraphManager,
// and copies every node position into one Boost tree that points back at the same GraphNodes. All
// the searches can therefore be compared by node pointer. Each benchmark takes the shared World,
// has Check compare the answers once for the whole run, and then cycles through the same 256 query
// points. Building and checking come before the timed loop and before the heap counter is first
// read.
constexpr uint32_t kNodes = 5000;
constexpr uint32_t kFanOut = 8;
constexpr float kRadius = 3.0f;

// The cell of Z-order index i: consecutive runs of 8^k indexes are compact.
std::pair<float, float> MortonCell(uint32_t i) {
    // Even bits of i go to x and odd bits to z. For i = 6 (binary 110), bit 2 gives x = 2 and bit
    // 1 gives z = 1.
    uint32_t x = 0, z = 0;
    for (uint32_t bit = 0; bit < 16; ++bit) {
        x |= ((i >> (2 * bit)) & 1u) << bit;
        z |= ((i >> (2 * bit + 1)) & 1u) << bit;
    }
    return {static_cast<float>(x), static_cast<float>(z)};
}

// Appends the record of nodes [first, first + count) and its subtree, in
// pre-order (so the whole tree's root is record 0); answers its index.
uint16_t Build(test::GraphImageBuilder& g, uint32_t first, uint32_t count) {
    // The slot is reserved before the children are built, which puts a parent ahead of its
    // subtree. The record itself is filled in a local, because the recursive calls can reallocate
    // g.rtree and would leave a reference dangling.
    const auto index = static_cast<uint16_t>(g.rtree.size());
    g.rtree.emplace_back();
    test::GraphImageBuilder::RTreeNode r{};
    r.child = r.sibling = 0xFFFF;
    // The box starts at the first node, so count must be at least 1.
    r.minimum = r.maximum = g.nodes[first].position;
    for (uint32_t i = first; i < first + count; ++i)
        for (int a = 0; a < 3; ++a) {
            r.minimum[a] = std::min(r.minimum[a], g.nodes[i][a]);
            r.maximum[a] = std::max(r.maximum[a], g.nodes[i][a]);
        }
    if (count <= kFanOut) {
        // Grid fills items with 0, 1, 2 and so on, so a node number serves directly as an item
        // index.
        r.firstItem = static_cast<uint16_t>(first);
        r.itemCount = static_cast<uint16_t>(count);
    } else {
        // Finds the smallest power of 8, from 8 up, that splits the range into at most 8 parts.
        // For 5000 it climbs 8, 64, 512, 4096, and the root gets two children of 4096 and 904
        // nodes. Parts of such sizes keep to the runs of the Z-order, so their boxes stay small.
        uint32_t part = kFanOut;
        while (part * kFanOut < count) part *= kFanOut;
        uint16_t previous = 0xFFFF;
        for (uint32_t at = first; at < first + count; at += part) {
            // The min trims the last part to what is left. The child's whole subtree is appended
            // before the next child starts, so siblings are not adjacent and need the explicit
            // link.
            const uint16_t child = Build(g, at, std::min(part, first + count - at));
            if (previous == 0xFFFF)
                r.child = child;
            else
                g.rtree[previous].sibling = child;
            previous = child;
        }
    }
    const uint16_t sibling = g.rtree[index].sibling;
    // Stored by index now that the recursion is over. The link to the next sibling is set by the
    // caller, once that sibling has been built.
    g.rtree[index] = r;
    g.rtree[index].sibling = sibling;
    return index;
}

// Cells are 1 apart and the jitter is at most 0.3 each way, so nodes of neighbouring cells stay
// about 0.4 or more apart along the axis that separates them.
test::GraphImageBuilder Grid(const Guid& guid, float offsetX, uint32_t seed) {
    test::GraphImageBuilder g;
    g.guid = guid;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    for (uint32_t i = 0; i < kNodes; ++i) {
        const auto [x, z] = MortonCell(i);
        g.nodes.emplace_back(offsetX + x + jitter(random), jitter(random), z + jitter(random));
    }
    for (uint32_t i = 0; i < kNodes; ++i) g.items.push_back(static_cast<uint16_t>(i));
    Build(g, 0, kNodes);
    return g;
}

// Returning true from Visit ends the search, so node keeps the first one offered, which
// SameAnswers checks is the nearest. Both pointers stay null if nothing is visited.
class StopAtFirst : public GraphVisitor {
public:
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d&) override {
        graph = pGraph;
        node = pNode;
        return true;
    }
    bool AcceptGraph(NavGraph*) override { return true; }
    NavGraph* graph = nullptr;
    const GraphNode* node = nullptr;
};

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<float, 3, bg::cs::cartesian>;
using BoostEntry = std::pair<BoostPoint, const GraphNode*>;
using BoostTree = bgi::rtree<BoostEntry, bgi::quadratic<16>>;

BoostPoint ToBoost(const QvV3d& p) { return BoostPoint(p.x, p.y, p.z); }

// Member order matters: the manager is given the allocator's address, so the allocator is built
// before it and destroyed after it. The Boost tree holds pointers to graph nodes and, declared
// last, goes first.
struct World {
    World() : manager(&allocator, 100) {
        // The first graph's cells reach x = 95 and the second starts at x = 50, so the two overlap
        // and a search there has to merge nodes from both.
        for (uint32_t g = 0; g < 2; ++g)
            graphs[g] = test::LoadGraph(manager, Grid(Guid(g + 1, 0, 0, 0), g == 0 ? 0.0f : 50.0f, 7 + g), "bench");
        std::mt19937 random(3);
        // The ranges start 5 below the grids' low edges, further than the radius of 3, so some
        // points can have few or no nodes in reach.
        std::uniform_real_distribution<float> x(-5.0f, 120.0f), z(-5.0f, 70.0f);
        for (QvV3d& p : points) p = QvV3d{x(random), 0.0f, z(random)};
        std::vector<BoostEntry> entries;
        for (NavGraph* g : graphs)
            for (uint32_t i = 0; i < g->m_nNode; ++i) {
                float at[3];
                // The position is read as the first three floats of the node's bytes; memcpy does
                // this without alignment or aliasing trouble.
                std::memcpy(at, g->GetNode(i)->bytes, sizeof at);
                entries.emplace_back(BoostPoint(at[0], at[1], at[2]), g->GetNode(i));
            }
        // The range constructor packs the tree in one go, where inserting entries one by one would
        // build it by node splits.
        boost = BoostTree(entries.begin(), entries.end());  // bulk loading
    }
    test::EngineStreamModules streams;
    DefaultIAllocator allocator;
    GraphManager manager;
    std::array<NavGraph*, 2> graphs{};
    std::array<QvV3d, 256> points;
    BoostTree boost;
};

World& TheWorld() {
    static World world;
    return world;
}

// Left squared to spare a square root; callers compare it with other squares or with the radius
// squared.
float DistanceSq(const GraphNode* n, const QvV3d& p) {
    float at[3];
    std::memcpy(at, n->bytes, sizeof at);
    const float dx = at[0] - p.x, dy = at[1] - p.y, dz = at[2] - p.z;
    return dx * dx + dy * dy + dz * dz;
}

// The loop's answers: the nearest node, and the nearest 32 strictly inside
// the radius in increasing distance.
const GraphNode* LoopNearest(World& w, const QvV3d& p) {
    const GraphNode* best = nullptr;
    // The largest finite float, so the first node at an ordinary distance replaces it. The strict
    // comparison below keeps the earlier node on a tie.
    float bestD = 3.4028235e38f;
    for (NavGraph* g : w.graphs)
        for (uint32_t i = 0; i < g->m_nNode; ++i) {
            const float d = DistanceSq(g->GetNode(i), p);
            if (d < bestD) bestD = d, best = g->GetNode(i);
        }
    return best;
}

// The caller's array must hold 256 entries, as up to that many are gathered before the cut to 32.
// At one node per unit cell a circle of radius 3 covers about 28 nodes, or about 57 where the
// graphs overlap, so the cut does take effect there.
uint32_t LoopRadius(World& w, const QvV3d& p, std::pair<float, const GraphNode*>* out) {
    uint32_t count = 0;
    for (NavGraph* g : w.graphs)
        for (uint32_t i = 0; i < g->m_nNode; ++i) {
            const float d = DistanceSq(g->GetNode(i), p);
            // Strict, so a node at exactly 3.0 (9.0 squared) is left out.
            if (d < kRadius * kRadius && count < 256) out[count++] = {d, g->GetNode(i)};
        }
    std::sort(out, out + count);
    return std::min(count, 32u);
}

const GraphNode* BoostNearest(World& w, const QvV3d& p) {
    const GraphNode* best = nullptr;
    w.boost.query(bgi::nearest(ToBoost(p), 1),
                  boost::make_function_output_iterator([&](const BoostEntry& e) { best = e.second; }));
    return best;
}

uint32_t BoostRadius(World& w, const QvV3d& p, std::pair<float, const GraphNode*>* out) {
    uint32_t count = 0;
    // The box encloses the sphere but also its corners: a node off by 2.5 in both x and z is
    // inside the box, yet 12.5 exceeds 9 and the test below drops it.
    const bg::model::box<BoostPoint> box(BoostPoint(p.x - kRadius, p.y - kRadius, p.z - kRadius),
                                         BoostPoint(p.x + kRadius, p.y + kRadius, p.z + kRadius));
    w.boost.query(bgi::intersects(box), boost::make_function_output_iterator([&](const BoostEntry& e) {
                      const float d = DistanceSq(e.second, p);
                      if (d < kRadius * kRadius && count < 256) out[count++] = {d, e.second};
                  }));
    const uint32_t kept = std::min(count, 32u);
    // Only the nearest 32 need ordering. With fewer results kept equals count, and this becomes a
    // full sort.
    std::partial_sort(out, out + kept, out + count);
    return kept;
}

// Every form must agree before any is timed.
bool SameAnswers(World& w) {
    std::pair<float, const GraphNode*> loop[256], boost[256];
    for (const QvV3d& p : w.points) {
        // Comparing pointers demands the very same node, not merely one equally far away.
        if (BoostNearest(w, p) != LoopNearest(w, p)) return false;
        const uint32_t n = LoopRadius(w, p, loop);
        if (BoostRadius(w, p, boost) != n) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (boost[i].second != loop[i].second) return false;
    }
    for (const QvV3d& p : w.points) {
        StopAtFirst first;
        NavGraph::FindNearestNode(p, first);
        if (first.node != LoopNearest(w, p)) return false;
        RadiusNodeVisitor radius(kRadius);
        NavGraph::FindNearestNode(p, radius);
        const uint32_t n = LoopRadius(w, p, loop);
        // The count is compared first, so the loop below reads only entries the visitor has
        // filled.
        if (radius.m_count != n) return false;
        for (uint32_t i = 0; i < n; ++i)
            if (radius.m_nodes[i].GetNode() != loop[i].second) return false;
    }
    return true;
}

void Check(benchmark::State& state, World& w) {
    // The static runs the comparison on the first call only. Later benchmarks reuse its result,
    // and each is skipped if it was false.
    static const bool same = SameAnswers(w);
    if (!same) state.SkipWithError("the searches and the loop disagree");
}

// The caller reads `before` just ahead of its loop, so the difference covers the searches and not
// the building of the World.
void HeapCallsPerSearch(benchmark::State& state, uint64_t before) {
    state.counters["heap_calls_per_search"] =
        static_cast<double>(bench::HeapCalls() - before) / static_cast<double>(state.iterations());
}

void BM_TreeRadius(benchmark::State& state) {
    World& w = TheWorld();
    Check(state, w);
    size_t i = 0;
    uint32_t found = 0;
    const uint64_t before = bench::HeapCalls();
    for (auto _ : state) {
        // A fresh visitor for each search, since it holds the nodes found; making it is part of
        // the timed work.
        RadiusNodeVisitor radius(kRadius);
        NavGraph::FindNearestNode(w.points[i++ % w.points.size()], radius);
        found += radius.m_count;
    }
    benchmark::DoNotOptimize(found);
    HeapCallsPerSearch(state, before);
}
BENCHMARK(BM_TreeRadius);

void BM_LoopRadius(benchmark::State& state) {
    World& w = TheWorld();
    Check(state, w);
    std::pair<float, const GraphNode*> out[256];
    size_t i = 0;
    uint32_t found = 0;
    // The array is reused because LoopRadius fills it from index 0 every time. Summing the counts
    // gives the compiler a result it must keep.
    for (auto _ : state) found += LoopRadius(w, w.points[i++ % w.points.size()], out);
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_LoopRadius);

void BM_TreeStopAtFirst(benchmark::State& state) {
    World& w = TheWorld();
    Check(state, w);
    size_t i = 0;
    const GraphNode* last = nullptr;
    const uint64_t before = bench::HeapCalls();
    for (auto _ : state) {
        StopAtFirst first;
        NavGraph::FindNearestNode(w.points[i++ % w.points.size()], first);
        last = first.node;
    }
    benchmark::DoNotOptimize(last);
    HeapCallsPerSearch(state, before);
}
BENCHMARK(BM_TreeStopAtFirst);

void BM_LoopNearest(benchmark::State& state) {
    World& w = TheWorld();
    Check(state, w);
    size_t i = 0;
    const GraphNode* last = nullptr;
    for (auto _ : state) last = LoopNearest(w, w.points[i++ % w.points.size()]);
    benchmark::DoNotOptimize(last);
}
BENCHMARK(BM_LoopNearest);

void BM_BoostRadius(benchmark::State& state) {
    World& w = TheWorld();
    Check(state, w);
    std::pair<float, const GraphNode*> out[256];
    size_t i = 0;
    uint32_t found = 0;
    const uint64_t before = bench::HeapCalls();
    // The same array size and point order as in the loop benchmark, so both do their searches on
    // equal terms.
    for (auto _ : state) found += BoostRadius(w, w.points[i++ % w.points.size()], out);
    benchmark::DoNotOptimize(found);
    HeapCallsPerSearch(state, before);
}
BENCHMARK(BM_BoostRadius);

void BM_BoostNearest(benchmark::State& state) {
    World& w = TheWorld();
    Check(state, w);
    size_t i = 0;
    const GraphNode* last = nullptr;
    const uint64_t before = bench::HeapCalls();
    for (auto _ : state) last = BoostNearest(w, w.points[i++ % w.points.size()]);
    benchmark::DoNotOptimize(last);
    HeapCallsPerSearch(state, before);
}
BENCHMARK(BM_BoostNearest);

}  // namespace
