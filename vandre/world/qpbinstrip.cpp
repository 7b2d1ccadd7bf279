// The bin-based tristrippers: each material group's triangles are binned by
// their number of unused neighbours, strips are grown from the least
// connected triangle, and the group's strips are joined into one.
#include <cstring>
#include <initializer_list>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/world/qpbuildmesh.h"
#include "vandre/world/qpworld.h"

namespace {

constexpr uint32_t scratchHint = 0x10502;

// Scratch memory of one stripping call, freed as a whole at its end.
class Scratch {
public:
    // The class is plain storage with one owner: blocks come from Array and go back together, so
    // no pointer obtained from it may be kept past its scope.
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // The blocks hold plain records, so they are released without running destructors. Copying is
    // deleted because two owners would free the same blocks twice.
    ~Scratch() {
        for (uint32_t i = 0; i < m_count; ++i) QvFree(m_blocks[i]);
    }

    template <typename T>
    T* Array(uint64_t count) {
        // The product is taken in 64 bits so that a large count is refused below instead of
        // wrapping. The extra byte keeps a count of 0 from asking for an empty block.
        const uint64_t bytes = count * sizeof(T) + 1;
        void* block = nullptr;
        if (m_count < maxBlocks && bytes <= UINT32_MAX)
            block = QvMalloc(static_cast<uint32_t>(bytes), scratchHint);
        if (block == nullptr) {
            QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
            return nullptr;
        }
        // Callers rely on the zero fill: unused triangles, adjacency 0, empty vertex lists and
        // trial stamp 0 all start from it.
        std::memset(block, 0, static_cast<size_t>(bytes));
        m_blocks[m_count++] = block;
        return static_cast<T*>(block);
    }

private:
    // One group takes eight blocks, seven in Build and one in Join. A seventeenth request fails in
    // the same way as a lack of memory.
    static constexpr uint32_t maxBlocks = 16;
    void* m_blocks[maxBlocks] = {};
    uint32_t m_count = 0;
};

struct BinEntry;

// An edge is shared by at most two triangles that run along it in opposite directions. A third
// triangle, or a neighbour with reversed facing, gets an edge record of its own and so does not
// count as connected.
struct Edge {
    uint16_t vert1;  // in the direction of the triangle that made the edge
    uint16_t vert2;
    BinEntry* tri1;
    BinEntry* tri2;  // null while the edge has one triangle
    Edge* nextFromVert1;  // the edges leaving one vertex, newest first
};

struct BinEntry {
    // Points into the build mesh's own triangle, so the mesh must stay unchanged while the group
    // is being stripped.
    const uint16_t* vert;  // the triangle's three indices
    Edge* edges[3];        // vertex 0 to 1, 1 to 2, 2 to 0
    QvLink binLink;        // in the bin of its adjacency
    bool used;
    // Compared with the current pass number, so stamps of earlier trials lapse by themselves and
    // need no clearing. Passes count from 1, which keeps the initial 0 from matching.
    uint32_t tentative;  // the trial pass that took the triangle
    uint8_t adjacency;   // unused neighbours; also the entry's bin
};

// A strip being built, with room for every index a pass can add.
struct WorkStrip {
    uint16_t* indices;
    uint32_t length;
    uint32_t space;

    // The work strips hold 2n + 4 indices. A pass starts one with at most three, adds at most two
    // per further triangle and pads the backward one by at most one, so neither reaches the limit.
    void Append(uint16_t index) {
        QVCHECK(length < space, );
        indices[length++] = index;
    }
};

// The three differ in how a strip's start is picked: by open edges alone, by trying the three
// edges of one triangle, or by trying every edge of every unused triangle.
enum class Stripper { bins, binsWithTrials, exhaustive };

// Works on one material group and is used once: Strip builds the adjacency and leaves its result
// in m_nodes. The nodes and their indices lie in the caller's scratch, so Join must run before
// that is freed.
class GroupStripper {
public:
    GroupStripper(QpBuildMeshTriangle** triangles, uint32_t n) : m_triangles(triangles), m_n(n) {}

    // The group's strips, newest first; false when memory ran out.
    bool Strip(Scratch& scratch, Stripper stripper);

    struct StripNode {
        // Points into the shared pool, so a node owns nothing.
        uint16_t* indices;
        uint32_t length;
        StripNode* prevAll;  // every strip still to join, in list order
        StripNode* nextAll;
        StripNode* prevByFirst;  // those beginning with one index
        StripNode* nextByFirst;
    };
    StripNode* m_nodes = nullptr;
    uint32_t m_numNodes = 0;
    uint32_t m_maxIndex = 0;

private:
    bool Build(Scratch& scratch);
    // The given triangle must be one of the edge's two. The result is null on an open border,
    // where the edge has just one triangle.
    BinEntry* Across(const Edge* edge, const BinEntry* from) const {
        return edge->tri1 == from ? edge->tri2 : edge->tri1;
    }
    // During a trial, a triangle counts as taken if a stored strip has it or if this very pass has
    // already crossed it; without the second test a trial could run in circles.
    bool Marked(const BinEntry* entry) const {
        return entry->used || (m_trial && entry->tentative == m_pass);
    }
    // Looks at the real marks and not at trial stamps, because StartEdge asks before any trial of
    // the new strip has begun.
    bool Open(const BinEntry* entry, int e) const {
        const BinEntry* other = Across(entry->edges[e], entry);
        return other != nullptr && !other->used;
    }
    void BinInsert(BinEntry* entry);
    void BinRemove(BinEntry* entry);
    void Mark(BinEntry* entry);
    uint32_t Follow(WorkStrip& strip, Edge* edge);
    uint32_t Pass(BinEntry* t, int s, bool trial, bool forwardOnly);
    bool Store();
    int StartEdge(const BinEntry* t) const;

    QpBuildMeshTriangle** m_triangles;
    uint32_t m_n;
    BinEntry* m_entries = nullptr;
    Edge* m_edges = nullptr;
    uint32_t m_numEdges = 0;
    QvLink m_bins[4] = {};  // list heads, by adjacency 0, 1, 2 and 3
    WorkStrip m_forward = {};
    WorkStrip m_backward = {};
    uint16_t* m_pool = nullptr;  // every stored strip's indices
    uint32_t m_poolUsed = 0;
    uint64_t m_poolSpace = 0;
    uint32_t m_pass = 0;
    bool m_trial = false;
};

bool GroupStripper::Build(Scratch& scratch) {
    // The highest index sizes the tables indexed by vertex, here and in Join.
    for (uint32_t i = 0; i < m_n; ++i)
        for (uint16_t v : m_triangles[i]->vertIndex) m_maxIndex = v > m_maxIndex ? v : m_maxIndex;
    m_entries = scratch.Array<BinEntry>(m_n);
    // Three edges per triangle is the worst case, reached when no two triangles share one.
    m_edges = scratch.Array<Edge>(uint64_t{m_n} * 3);
    auto** fromVertex = scratch.Array<Edge*>(uint64_t{m_maxIndex} + 1);
    const uint64_t workSpace = uint64_t{m_n} * 2 + 4;
    m_forward = {scratch.Array<uint16_t>(workSpace), 0, static_cast<uint32_t>(workSpace)};
    m_backward = {scratch.Array<uint16_t>(workSpace), 0, static_cast<uint32_t>(workSpace)};
    // A strip holds at most two indices per triangle and a few more of its own.
    m_poolSpace = uint64_t{m_n} * 4 + 8;
    m_pool = scratch.Array<uint16_t>(m_poolSpace);
    m_nodes = scratch.Array<StripNode>(m_n);
    // The requests above are tested together, since a failed one merely returns null and the
    // scratch frees whatever was obtained.
    if (m_entries == nullptr || m_edges == nullptr || fromVertex == nullptr ||
        m_forward.indices == nullptr || m_backward.indices == nullptr || m_pool == nullptr ||
        m_nodes == nullptr)
        return false;

    for (uint32_t i = 0; i < m_n; ++i) {
        BinEntry* entry = m_entries + i;
        entry->vert = m_triangles[i]->vertIndex;
        for (int k = 0; k < 3; ++k) {
            const uint16_t a = entry->vert[k];
            const uint16_t b = entry->vert[(k + 1) % 3];
            // A neighbour uses the edge the other way round and has it alone.
            Edge* found = nullptr;
            // With triangles 0 1 2 and 2 1 3, the first makes the edge 1 to 2. The second looks
            // for 2 to 1, searches the edges leaving vertex 1, finds that one and joins it, which
            // raises both adjacencies to 1.
            for (Edge* edge = fromVertex[b]; edge != nullptr; edge = edge->nextFromVert1)
                if (edge->vert2 == a && edge->tri2 == nullptr) {
                    found = edge;
                    break;
                }
            if (found != nullptr) {
                found->tri2 = entry;
                ++found->tri1->adjacency;
                ++entry->adjacency;
            } else {
                found = m_edges + m_numEdges++;
                *found = {a, b, entry, nullptr, fromVertex[a]};
                fromVertex[a] = found;
            }
            entry->edges[k] = found;
        }
    }
    for (QvLink& head : m_bins) QvLinkInitHead(&head);
    // Binning waits until all edges are linked, because the bin is chosen from the final
    // adjacency.
    for (uint32_t i = 0; i < m_n; ++i) BinInsert(m_entries + i);
    return true;
}

void GroupStripper::BinInsert(BinEntry* entry) {
    // The cap keeps the bin number within the four lists.
    QvLinkAddHead(m_bins + (entry->adjacency < 3 ? entry->adjacency : 3), &entry->binLink);
}

void GroupStripper::BinRemove(BinEntry* entry) { QvLinkRemove(&entry->binLink); }

// A trial merely stamps the triangle and leaves bins and adjacencies alone. That lets the
// exhaustive search run trials while it walks the same bin lists.
void GroupStripper::Mark(BinEntry* entry) {
    if (m_trial) {
        entry->tentative = m_pass;
        return;
    }
    entry->used = true;
    BinRemove(entry);
    for (Edge* edge : entry->edges) {
        BinEntry* neighbour = nullptr;
        // The entry is already marked used, so neither branch can pick it as its own neighbour.
        if (edge->tri1 != nullptr && edge->tri1 != entry && !edge->tri1->used)
            neighbour = edge->tri1;
        else if (edge->tri2 != nullptr && !edge->tri2->used)
            neighbour = edge->tri2;
        if (neighbour == nullptr || neighbour->adjacency == 0) continue;
        // The entry is unlinked, lowered and then inserted, since BinInsert reads the new
        // adjacency: a triangle with 2 unused neighbours moves from bin 2 to bin 1. One that
        // shares two edges is lowered twice, just as Build counted it twice.
        BinRemove(neighbour);
        --neighbour->adjacency;
        BinInsert(neighbour);
    }
}

// Grows the strip across the given edge until no untaken triangle lies ahead and returns the
// number of triangles added. The strip must already end with the edge's two vertices.
uint32_t GroupStripper::Follow(WorkStrip& strip, Edge* edge) {
    uint32_t count = 0;
    while (edge != nullptr) {
        BinEntry* next = nullptr;
        // The triangle on the near side is already marked, so whichever is unmarked is the one
        // ahead.
        if (edge->tri1 != nullptr && !Marked(edge->tri1))
            next = edge->tri1;
        else if (edge->tri2 != nullptr && !Marked(edge->tri2))
            next = edge->tri2;
        if (next == nullptr) return count;
        Mark(next);
        ++count;

        // Edge k runs from vertex k to k + 1, so vertex k + 2 is the new one, w. The search stops
        // at 2 without a test because the edge must be one of the three.
        int k = 0;
        while (k < 2 && next->edges[k] != edge) ++k;
        const uint16_t w = next->vert[(k + 2) % 3];
        const uint16_t last = strip.indices[strip.length - 1];
        Edge* a = next->edges[(k + 1) % 3];
        Edge* b = next->edges[(k + 2) % 3];
        // After w is appended the strip ends with last and w, so a has to be the edge that touches
        // last: leaving over it costs no extra index.
        if (a->vert1 != last && a->vert2 != last) {
            Edge* swap = a;
            a = b;
            b = swap;
        }
        const BinEntry* acrossA = Across(a, next);
        const BinEntry* acrossB = Across(b, next);
        // Going straight on is preferred. If a strip ends 1 2 and w is 3, it becomes 1 2 3 and
        // leaves over the edge 2-3.
        if (acrossA != nullptr && !Marked(acrossA)) {
            strip.Append(w);
            edge = a;
        } else if (acrossB != nullptr && !Marked(acrossB) && strip.length % 2 == 0) {
            // Turning the strip: the repeated index swaps its direction.
            strip.Append(strip.indices[strip.length - 2]);
            strip.Append(w);
            edge = b;
        } else {
            strip.Append(w);
            edge = nullptr;
        }
    }
    return count;
}

// Builds one strip through t into the two work strips and returns how many triangles it covers.
// Forward growth leaves over edge s + 1 and backward growth over edge s. As a trial it changes
// nothing but stamps and the work strips.
uint32_t GroupStripper::Pass(BinEntry* t, int s, bool trial, bool forwardOnly) {
    m_trial = trial;
    // The new number must come before the first Mark, or stamps of the previous trial would still
    // count.
    ++m_pass;
    m_forward.length = 0;
    m_backward.length = 0;
    for (int k = 0; k < 3; ++k) m_forward.Append(t->vert[(s + k) % 3]);
    // The start triangle is marked first; otherwise Follow would find it unmarked on the edge and
    // take it again.
    Mark(t);
    uint32_t count = 1 + Follow(m_forward, t->edges[(s + 1) % 3]);
    if (!forwardOnly) {
        // The forward strip may have curled round and taken this neighbour already, so it is
        // tested after that growth.
        const BinEntry* back = Across(t->edges[s], t);
        if (back != nullptr && !Marked(back)) {
            m_backward.Append(t->vert[(s + 1) % 3]);
            m_backward.Append(t->vert[s]);
            count += Follow(m_backward, t->edges[s]);
            // Store puts the reversed backward part in front, and the start triangle keeps its
            // facing only behind an even number of indices. With s as 0 1 2 and neighbour vertex
            // 5, the part 1 0 5 is padded to 1 0 5 0, and the result is 0 5 0 1 2.
            if (m_backward.length % 2 == 1)
                m_backward.Append(m_backward.indices[m_backward.length - 2]);
        }
    }
    // Marks made outside a pass, as Strip does for a lone triangle, must be real ones.
    m_trial = false;
    return count;
}

// The backward strip without its first two indices, reversed, then the
// forward strip, as a new node at the head of the list.
bool GroupStripper::Store() {
    // The first two backward indices are the shared edge, which the forward strip already begins
    // with.
    const uint32_t back = m_backward.length > 2 ? m_backward.length - 2 : 0;
    const uint32_t length = back + m_forward.length;
    // A strip of c triangles takes at most 2c + 2 indices, which is no more than 4c, so the pool
    // of 4n + 8 holds them all. Each strip covers at least one triangle, so n nodes suffice.
    QVCHECK(m_poolUsed + uint64_t{length} <= m_poolSpace && m_numNodes < m_n, false);
    uint16_t* out = m_pool + m_poolUsed;
    for (uint32_t i = 0; i < back; ++i) out[i] = m_backward.indices[m_backward.length - 1 - i];
    std::memcpy(out + back, m_forward.indices, m_forward.length * sizeof(uint16_t));
    m_poolUsed += length;
    m_nodes[m_numNodes++] = {out, length, nullptr, nullptr, nullptr, nullptr};
    return true;
}

int GroupStripper::StartEdge(const BinEntry* t) const {
    // Two open edges in a row let the strip grow both ways. Any two edges of a triangle are
    // neighbours in this cycle, so the cases below have at most one open edge.
    for (int s : {1, 2, 0})
        if (Open(t, s) && Open(t, (s + 1) % 3)) return s;
    const bool open0 = Open(t, 0);
    const bool open1 = Open(t, 1);
    const bool open2 = Open(t, 2);
    // With one open edge, s is chosen so that s + 1 is that edge and the forward growth uses it;
    // the final 1 does the same for edge 2.
    if (open0 && !open1 && !open2) return 2;
    if (open1 && !open0 && !open2) return 0;
    return 1;
}

// Every turn of the loop stores one strip and uses up at least one triangle, so it ends once all n
// are covered.
bool GroupStripper::Strip(Scratch& scratch, Stripper stripper) {
    if (!Build(scratch)) return false;
    for (uint32_t done = 0; done < m_n;) {
        // A triangle without unused neighbours can only be a strip of its own. Marking others
        // keeps producing such triangles, so this is tested before each new strip.
        if (!QvLinkListEmpty(&m_bins[0])) {
            BinEntry* t = QvLinkOwner(m_bins[0].next, &BinEntry::binLink);
            // Store reads both work strips, so the backward one must be emptied too.
            m_forward.length = m_backward.length = 0;
            for (int k = 0; k < 3; ++k) m_forward.Append(t->vert[k]);
            Mark(t);
            if (!Store()) return false;
            ++done;
            continue;
        }

        BinEntry* t = nullptr;
        int s = 0;
        if (stripper == Stripper::exhaustive) {
            int64_t best = INT32_MIN;
            for (int bin = 1; bin <= 3; ++bin)
                for (QvLink* at = m_bins[bin].next; at != &m_bins[bin]; at = at->next)
                    for (int start = 0; start < 3; ++start) {
                        BinEntry* e = QvLinkOwner(at, &BinEntry::binLink);
                        const uint32_t covered = Pass(e, start, true, true);
                        // Rewards triangles and charges for indices: 4 triangles in 6 indices
                        // score 2, while one turn on the way makes it 7 indices and a score of 1.
                        // Ties keep the earlier find, from the lower bin.
                        const int64_t score = 2 * int64_t{covered} - m_forward.length;
                        if (t == nullptr || score > best) {
                            best = score;
                            t = e;
                            s = start;
                        }
                    }
        } else {
            // Bin 0 is empty here, so the first triangle found has the fewest unused neighbours.
            // Starting there keeps poorly connected triangles from being left over as single
            // strips.
            for (int bin = 1; bin <= 3 && t == nullptr; ++bin)
                if (!QvLinkListEmpty(&m_bins[bin])) t = QvLinkOwner(m_bins[bin].next, &BinEntry::binLink);
            s = StartEdge(t);
            if (stripper == Stripper::binsWithTrials) {
                uint32_t most = 0;
                int bestStart = s;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t covered = Pass(t, (s + k) % 3, true, false);
                    // The first trial uses StartEdge's choice, and the strict comparison keeps it
                    // on a tie.
                    if (covered > most) {
                        most = covered;
                        bestStart = (s + k) % 3;
                    }
                }
                s = bestStart;
            }
        }
        QVCHECK(t != nullptr, false);
        // Trial stamps have lapsed, so the same start takes the same path again, this time marking
        // triangles as used and updating the bins.
        done += Pass(t, s, false, false);
        if (!Store()) return false;
    }
    return true;
}

// Joins a group's strips (newest first) into one, repeating indices where
// strips meet; with winding kept, an extra index keeps every triangle's
// facing.
uint32_t Join(GroupStripper& group, uint16_t* out, Scratch& scratch, bool winding) {
    using Node = GroupStripper::StripNode;
    auto** byFirst = scratch.Array<Node*>(uint64_t{group.m_maxIndex} + 1);
    if (byFirst == nullptr) return 0;
    // A dummy head closes the list into a ring, so take can unlink any node without testing for
    // the ends.
    Node all = {};
    all.nextAll = all.prevAll = &all;
    // The list runs from the newest strip to the oldest.
    for (uint32_t i = group.m_numNodes; i-- > 0;) {
        Node* node = group.m_nodes + i;
        node->prevAll = all.prevAll;
        node->nextAll = &all;
        all.prevAll->nextAll = node;
        all.prevAll = node;
    }
    for (uint32_t i = 0; i < group.m_numNodes; ++i) {  // oldest first, so heads end newest
        Node* node = group.m_nodes + i;
        Node*& head = byFirst[node->indices[0]];
        node->nextByFirst = head;
        node->prevByFirst = nullptr;
        if (head != nullptr) head->prevByFirst = node;
        head = node;
    }
    // A joined strip must leave both lists, or it could be found again by its first index.
    const auto take = [&](Node* node) {
        node->prevAll->nextAll = node->nextAll;
        node->nextAll->prevAll = node->prevAll;
        if (node->prevByFirst != nullptr)
            node->prevByFirst->nextByFirst = node->nextByFirst;
        else
            byFirst[node->indices[0]] = node->nextByFirst;
        if (node->nextByFirst != nullptr) node->nextByFirst->prevByFirst = node->prevByFirst;
    };

    uint32_t length = 0;
    const auto append = [&](const Node* node) {
        std::memcpy(out + length, node->indices, node->length * sizeof(uint16_t));
        length += node->length;
    };
    // The group must have at least one strip, which holds because no group is empty.
    Node* first = all.nextAll;
    take(first);
    append(first);
    while (all.nextAll != &all) {
        const uint16_t last = out[length - 1];
        const uint16_t beforeLast = length >= 2 ? out[length - 2] : last;
        Node* next = byFirst[last];
        if (next != nullptr) {
            // With winding, each strip must start at an even place. 0 1 2 3 joined to 3 4 5 gives
            // 0 1 2 3 3 4 5, where the second starts at place 4; an odd length needs one more
            // repeat.
            if (length % 2 == 1 && winding) out[length++] = last;
        } else if ((next = byFirst[beforeLast]) != nullptr) {
            // 0 1 2 3 joined to 2 4 5 first gains a 2, which makes five indices, and with winding
            // a second 2, so the strip starts at place 6.
            out[length++] = beforeLast;
            if (length % 2 == 1 && winding) out[length++] = beforeLast;
        } else {
            // No strip starts at either end vertex, so the newest is linked by triangles without
            // area: 0 1 2 3 and 7 8 9 give 0 1 2 3 3 7 7 8 9.
            next = all.nextAll;
            const bool odd = length % 2 == 1;
            out[length++] = last;
            out[length++] = next->indices[0];
            if (odd && winding) out[length++] = next->indices[0];
        }
        take(next);
        append(next);
    }
    // Each strip has at least three indices, so 0 can stand for failure.
    return length;
}

QpMeshHeader* GenerateBinStrips(QpBuildMesh* buildMesh, Stripper stripper, bool winding) {
    QVCHECK(buildMesh != nullptr, nullptr);
    const uint32_t n = buildMesh->numTriangles;
    // An empty mesh yields the shared empty header, with nothing allocated.
    if (n == 0) return &qpMeshEmptyHeader;
    Scratch scratch;
    QpBuildMeshTriangle** sorted = _qpBuildMeshSortTriangles(buildMesh);
    if (sorted == nullptr) return nullptr;

    // Each group's joined strip: its strips plus at most three joining
    // indices per strip.
    struct Group {
        uint32_t first;
        uint32_t count;
        uint16_t* joined;
        uint32_t length;
    };
    // Sized for the worst case, in which each triangle has its own material.
    auto* groups = scratch.Array<Group>(n);
    bool ok = groups != nullptr;
    uint32_t numGroups = 0;
    uint64_t total = 0;
    for (uint32_t i = 0; ok && i < n; ++i) {
        // A group is a run of equal materials, which depends on the triangles having been sorted.
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material)
            groups[numGroups++] = {i, 0, nullptr, 0};
        ++groups[numGroups - 1].count;
    }
    for (uint32_t g = 0; ok && g < numGroups; ++g) {
        Group& group = groups[g];
        // Freed at the end of each turn, so memory use follows the largest group. The joined strip
        // must outlive it and is therefore allocated separately.
        Scratch groupScratch;
        GroupStripper groupStripper(sorted + group.first, group.count);
        ok = groupStripper.Strip(groupScratch, stripper);
        if (!ok) break;
        uint64_t room = 0;
        // Six spare indices per strip are more than the three a joint can add.
        for (uint32_t i = 0; i < groupStripper.m_numNodes; ++i) room += groupStripper.m_nodes[i].length + 6;
        group.joined = static_cast<uint16_t*>(
            room * 2 <= UINT32_MAX ? QvMalloc(static_cast<uint32_t>(room * 2), scratchHint)
                                   : nullptr);
        if (group.joined == nullptr) {
            QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(room * 2));
            ok = false;
            break;
        }
        group.length = Join(groupStripper, group.joined, groupScratch, winding);
        ok = group.length != 0;
        total += group.length;
    }

    QpMeshHeader* header = nullptr;
    // The header is allocated last, when the index total is known and no group can fail any more.
    if (ok)
        header = _qpBuildMeshHeaderAlloc(numGroups, total, qpMESHHEADERTRISTRIP,
                                         _qpMeshGetNextSerialNumber());
    if (header != nullptr) {
        QpMesh* meshes = _qpMeshHeaderMeshes(header);
        // The indices follow the mesh records directly in the header's block.
        auto* index = reinterpret_cast<uint16_t*>(meshes + numGroups);
        for (uint32_t g = 0; g < numGroups; ++g) {
            meshes[g] = {index, groups[g].length, sorted[groups[g].first]->material};
            std::memcpy(index, groups[g].joined, groups[g].length * sizeof(uint16_t));
            index += groups[g].length;
        }
    }
    // Runs after success and failure alike. Groups that were not reached still have a null strip.
    for (uint32_t g = 0; groups != nullptr && g < numGroups; ++g)
        if (groups[g].joined != nullptr) QvFree(groups[g].joined);
    QvFree(sorted);
    return header;
}

}  // namespace

// The data argument is ignored by all six generators; they differ just in the stripper and in
// whether facing is kept.
QpMeshHeader* QpBuildMeshGenerateDefaultTriStrip(QpBuildMesh* buildMesh, void* /*data*/) {
    return GenerateBinStrips(buildMesh, Stripper::bins, true);
}

QpMeshHeader* QpBuildMeshGenerateDefaultIgnoreWindingTriStrip(QpBuildMesh* buildMesh,
                                                              void* /*data*/) {
    return GenerateBinStrips(buildMesh, Stripper::bins, false);
}

QpMeshHeader* QpBuildMeshGeneratePreprocessTriStrip(QpBuildMesh* buildMesh, void* /*data*/) {
    return GenerateBinStrips(buildMesh, Stripper::binsWithTrials, true);
}

QpMeshHeader* QpBuildMeshGeneratePreprocessIgnoreWindingTriStrip(QpBuildMesh* buildMesh,
                                                                 void* /*data*/) {
    return GenerateBinStrips(buildMesh, Stripper::binsWithTrials, false);
}

// Each new strip tries three starts on every triangle still unused, so the time grows roughly with
// the square of a group's size.
QpMeshHeader* QpBuildMeshGenerateExhaustiveTriStrip(QpBuildMesh* buildMesh, void* /*data*/) {
    return GenerateBinStrips(buildMesh, Stripper::exhaustive, true);
}

QpMeshHeader* QpBuildMeshGenerateExhaustiveIgnoreWindingTriStrip(QpBuildMesh* buildMesh,
                                                                 void* /*data*/) {
    return GenerateBinStrips(buildMesh, Stripper::exhaustive, false);
}
