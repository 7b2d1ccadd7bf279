// Route searches on a generated 100 x 100 grid graph with about one edge in
// eight blocked: the path searcher sliced (1,000 expansions a frame) and
// synchronous, beside a plain-loop A* over the same graph as arrays (binary
// heap from index 1, the same straight-line heuristic, ties and reopening).
// Each run reports the time per search and per expansion; the sliced run
// also counts heap calls per Update.
#include <benchmark/benchmark.h>

#include "bench/countingnew.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "graph/pathsearcher.h"
#include "tests/support/graphfixtures.h"
#include "tests/vandre/qvstreamfixture.h"

namespace {

constexpr uint32_t kSide = 100;
constexpr uint32_t kPairs = 8;

// The grid with blocked connections (each direction on its own), and the
// same graph as plain arrays.
struct Arrays {
    // Nodes are indexed by x, y, z, first and count; edges by target, length and blocked. The
    // edges leaving node i are the count[i] entries from first[i] on.
    std::vector<float> x, y, z;
    std::vector<uint32_t> first, count, target;
    std::vector<float> length;
    std::vector<uint8_t> blocked;
};

// Fills the arrays and returns the builder from the same data, so both searchers see one graph.
// The arrays must come in empty, since the coordinates and edges are appended.
test::GraphImageBuilder Grid(Arrays& a) {
    test::GraphImageBuilder g = test::GridGraph(Guid(1, 0, 0, 0), kSide, kSide);
    // The fixed seed blocks the same connections in each run, which keeps expansion counts
    // comparable.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> eighth(0, 7);
    for (auto& c : g.connections)
        if (eighth(random) == 0) c.flags = NavGraphImage::kBlocked;
    // Taken after the flags are set, so that they carry over. The arrays depend on each node's
    // connections being adjacent in this order.
    const auto ordered = g.OrderedConnections();
    const uint32_t n = static_cast<uint32_t>(g.nodes.size());
    a.first.assign(n, 0);
    a.count.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        a.x.push_back(g.nodes[i][0]);
        a.y.push_back(g.nodes[i][1]);
        a.z.push_back(g.nodes[i][2]);
    }
    for (uint32_t c = 0; c < ordered.size(); ++c) {
        // The first edge seen from a node finds a count of 0 and records the start. Edges from
        // nodes 0, 0, 1 give first 0 and 2, and counts 2 and 1. A node without edges keeps count
        // 0, so its first is not used.
        if (a.count[ordered[c].from]++ == 0) a.first[ordered[c].from] = c;
        a.target.push_back(ordered[c].to);
        a.length.push_back(ordered[c].length);
        a.blocked.push_back((ordered[c].flags & NavGraphImage::kBlocked) != 0);
    }
    return g;
}

// The plain loop: arrays reset per search, a 1-based heap whose entries
// rise only past strictly larger ones. Answers the expansions.
class PlainAStar {
public:
    // Slot 0 stays unused, so 1,000 slots hold at most 999 waiting nodes.
    explicit PlainAStar(const Arrays& a)
        : m_a(a), m_cost(a.x.size()), m_parent(a.x.size()), m_flags(a.x.size()), m_heap(1000) {}

    // Repeatedly takes the node with the lowest cost so far plus estimate and relaxes its open
    // edges. In m_flags, bit 1 means the node is in the heap and bit 2 that it has been expanded.
    // The target counts as an expansion when taken.
    uint32_t Search(uint32_t from, uint32_t to, uint32_t* pathNodes) {
        std::fill(m_cost.begin(), m_cost.end(), 0.0f);
        std::fill(m_flags.begin(), m_flags.end(), 0);
        m_count = 0;
        m_cost[from] = 0.0f;
        m_parent[from] = UINT32_MAX;
        Insert(from, H(from, to));
        uint32_t expanded = 0;
        // An empty heap ends the search when nothing more can be reached.
        while (m_count > 0) {
            ++expanded;
            const uint32_t node = Take();
            // Stops when the target is taken and not when it is first seen: until then a cheaper
            // way to it may still be waiting in the heap.
            if (node == to) break;
            for (uint32_t k = 0; k < m_a.count[node]; ++k) {
                const uint32_t c = m_a.first[node] + k;
                if (m_a.blocked[c]) continue;
                const uint32_t t = m_a.target[c];
                const float cost = m_a.length[c] + m_cost[node];
                // A node already seen is touched again for a strictly lower cost; on a tie the
                // earlier parent stays.
                if ((m_flags[t] & 3) != 0 && !(cost < m_cost[t])) continue;
                m_cost[t] = cost;
                m_parent[t] = node;
                // A cheaper way to an expanded node reopens it: the bit is cleared and the node
                // goes back into the heap below.
                m_flags[t] &= ~2;
                const float priority = cost + H(t, to);
                // A waiting node is moved instead of added again, so the heap holds one entry per
                // node.
                if (m_flags[t] & 1)
                    Change(t, priority);
                else
                    Insert(t, priority);
            }
            m_flags[node] |= 2;
        }
        uint32_t nodes = 0;
        // Follows the parents back to the start, whose parent is UINT32_MAX, counting both ends.
        // The bound on nodes ends the walk even if the parents formed a loop.
        for (uint32_t at = to; at != UINT32_MAX && nodes <= m_cost.size(); at = m_parent[at]) ++nodes;
        *pathNodes = nodes;
        return expanded;
    }

private:
    struct Entry {
        uint32_t node;
        float priority;
    };
    // The straight-line distance from node i to the target; it is 0 at the target itself.
    float H(uint32_t i, uint32_t to) const {
        const float dx = m_a.x[to] - m_a.x[i], dy = m_a.y[to] - m_a.y[i], dz = m_a.z[to] - m_a.z[i];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // A full heap drops the node and leaves bit 1 clear, so the flag still tells truly whether an
    // entry exists.
    void Insert(uint32_t node, float priority) {
        if (m_count + 1 >= m_heap.size()) return;
        m_heap[++m_count] = {node, priority};
        m_flags[node] |= 1;
        Up(m_count);
    }
    // Needs a non-empty heap. The last entry fills the root and sinks to its place; when the root
    // was the last entry, the count drops to 0 and there is nothing to sink.
    uint32_t Take() {
        const uint32_t node = m_heap[1].node;
        m_flags[node] &= ~1;
        m_heap[1] = m_heap[m_count--];
        if (m_count > 0) Down(1);
        return node;
    }
    // Finds the entry by scanning, since nodes do not store their heap position; the cost grows
    // with the number of waiting nodes. An equal priority moves nothing.
    void Change(uint32_t node, float priority) {
        for (uint32_t i = 1; i <= m_count; ++i)
            if (m_heap[i].node == node) {
                const float old = m_heap[i].priority;
                m_heap[i].priority = priority;
                if (priority < old) Up(i);
                else if (priority > old) Down(i);
                return;
            }
    }
    // Parents slide down into the gap and the entry is written once at the end. The parent of slot
    // 5 is slot 2. An entry stops below a parent of equal priority.
    void Up(uint32_t i) {
        const Entry e = m_heap[i];
        for (; i > 1 && m_heap[i / 2].priority > e.priority; i /= 2) m_heap[i] = m_heap[i / 2];
        m_heap[i] = e;
    }
    void Down(uint32_t i) {
        const Entry e = m_heap[i];
        for (;;) {
            uint32_t c = 2 * i;
            if (c > m_count) break;
            // The right child is chosen when strictly smaller, so the left one wins a tie. The
            // check against m_count covers a last parent with a single child.
            if (c + 1 <= m_count && m_heap[c + 1].priority < m_heap[c].priority) ++c;
            if (e.priority <= m_heap[c].priority) break;
            m_heap[i] = m_heap[c];
            i = c;
        }
        m_heap[i] = e;
    }

    // Held by reference, so the arrays must outlive the searcher.
    const Arrays& m_a;
    std::vector<float> m_cost;
    std::vector<uint32_t> m_parent;
    std::vector<uint8_t> m_flags;
    std::vector<Entry> m_heap;
    uint32_t m_count = 0;
};

// The stream modules and the allocator are declared first, because the graph manager and the
// searcher are built with them in place and are destroyed before them. The arrays also exist by
// the time the constructor body fills them.
struct World {
    World() : graphs(&allocator, 100), searcher(&allocator, 10, 10, 1, 1000, 50) {
        graph = test::LoadGraph(graphs, Grid(arrays), "grid");
        std::mt19937 random(5);
        std::uniform_int_distribution<uint32_t> side(0, kSide - 1);
        // Far corners to far corners, so that every search runs for frames.
        for (auto& [from, to] : pairs) {
            // A node number is column + 100 * row. The start lies in the first 20 columns and
            // rows, the target in the last 20: a column of 17 and a row of 5 give node 517, and
            // the same offsets from the far corner give 82 + 9,400 = 9,482.
            from = side(random) % 20 + kSide * (side(random) % 20);
            to = kSide - 1 - side(random) % 20 + kSide * (kSide - 1 - side(random) % 20);
        }
    }
    GraphNodeHandle At(uint32_t node) const { return GraphNodeHandle(graph, graph->GetNode(node)); }

    test::EngineStreamModules streams;
    DefaultIAllocator allocator;
    GraphManager graphs;
    PathSearcher searcher;
    Arrays arrays;
    NavGraph* graph = nullptr;
    std::array<std::pair<uint32_t, uint32_t>, kPairs> pairs{};
};

World& TheWorld() {
    // Built on first use and shared by the three benchmarks, so they search the same pairs on the
    // same graph.
    static World world;
    return world;
}

// Expects the expansions of all iterations together. Rate with invert divides the measured time by
// the count, so these counters read as seconds per expansion and per search.
void PerExpansion(benchmark::State& state, uint64_t expansions) {
    state.counters["expansions_per_search"] =
        benchmark::Counter(static_cast<double>(expansions) / static_cast<double>(state.iterations() * kPairs));
    state.counters["time_per_expansion"] = benchmark::Counter(
        static_cast<double>(expansions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["time_per_search"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kPairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PathSearchSliced(benchmark::State& state) {
    World& w = TheWorld();
    uint64_t expansions = 0, updates = 0, updateHeapCalls = 0;
    for (auto _ : state) {
        for (const auto& [from, to] : w.pairs) {
            // The 50 added below must agree with the searcher's slice size, as the expansions made
            // inside this call are not returned.
            PathSearch* search = w.searcher.FindPath(w.At(from), w.At(to), 0);
            // The first slice ran inside the request: 50 when it did not finish.
            expansions += search->GetStatus() == 0 ? 50 : 0;
            // Status 0 means still running; each Update returns the expansions it made, which are
            // summed until the status changes.
            while (search->GetStatus() == 0) {
                // The readings stand right around Update, so heap calls made by the request, the
                // path and the releases are left out.
                const uint64_t before = bench::HeapCalls();
                expansions += w.searcher.Update(1000);
                updateHeapCalls += bench::HeapCalls() - before;
                ++updates;
            }
            // The path is made while the search still exists; afterwards each is released by its
            // own call.
            NavPath* path = w.searcher.CreatePath(search);
            benchmark::DoNotOptimize(path);
            w.searcher.ReleaseSearch(search);
            w.searcher.ReleasePath(path);
        }
    }
    PerExpansion(state, expansions);
    // Without a single Update the average would divide by zero, so it reports 0.
    state.counters["heap_calls_per_update"] =
        benchmark::Counter(updates ? static_cast<double>(updateHeapCalls) / static_cast<double>(updates) : 0.0);
}
BENCHMARK(BM_PathSearchSliced)->Unit(benchmark::kMicrosecond);

// The synchronous searches make the same expansions as the sliced ones:
// counted once, with a sliced run of each pair.
uint64_t SlicedExpansions(World& w) {
    uint64_t total = 0;
    for (const auto& [from, to] : w.pairs) {
        PathSearch* search = w.searcher.FindPath(w.At(from), w.At(to), 0);
        total += search->GetStatus() == 0 ? 50 : 0;
        while (search->GetStatus() == 0) total += w.searcher.Update(1000);
        w.searcher.ReleaseSearch(search);
    }
    return total;
}

void BM_PathSearchSynchronous(benchmark::State& state) {
    World& w = TheWorld();
    // Runs before the timed loop, so the counting does not add to the measured time.
    const uint64_t perRound = SlicedExpansions(w);
    for (auto _ : state) {
        for (const auto& [from, to] : w.pairs) {
            // The unlimited flag finishes the search inside the request, so no Update loop follows
            // and the path can be made at once.
            PathSearch* search = w.searcher.FindPath(w.At(from), w.At(to), PATHSEARCH_UNLIMITED);
            NavPath* path = w.searcher.CreatePath(search);
            benchmark::DoNotOptimize(path);
            w.searcher.ReleaseSearch(search);
            w.searcher.ReleasePath(path);
        }
    }
    // Each iteration repeats the same pairs, so one round's count times the iterations gives the
    // total.
    PerExpansion(state, perRound * state.iterations());
}
BENCHMARK(BM_PathSearchSynchronous)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopAStar(benchmark::State& state) {
    World& w = TheWorld();
    // One object serves all searches, so its arrays are allocated outside the timed loop; each
    // search pays for resetting them.
    PlainAStar loop(w.arrays);
    uint64_t expansions = 0;
    for (auto _ : state) {
        for (const auto& [from, to] : w.pairs) {
            uint32_t nodes = 0;
            expansions += loop.Search(from, to, &nodes);
            // Keeps the compiler from dropping the walk back along the parents, which stands in
            // for making the path.
            benchmark::DoNotOptimize(nodes);
        }
    }
    PerExpansion(state, expansions);
}
BENCHMARK(BM_PlainLoopAStar)->Unit(benchmark::kMicrosecond);

}  // namespace

