// The polygon-mesh tristripper: polygon meshes, the quick and tunnel strip
// callbacks with the default strip cost, and the output of each group's
// strips as one index sequence.
#include "vandre/world/qptristrip.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/world/qpworld.h"

namespace {

constexpr uint32_t meshHint = 0x30502;     // the polygon mesh and the header
constexpr uint32_t scratchHint = 0x10502;  // within one call
// Worst case for one triangle: a strip's first triangle can take two joining indices, one turning
// index and its own three, 2 + 1 + 3 = 6. A later triangle in WalkStrip takes at most five. The
// index area is sized from this, so a change to the output cases must keep within it.
constexpr uint32_t maxIndicesPerTriangle = 6;
constexpr uint32_t baseStripCost = 40000;
// Four swaps weigh as much as one more strip, so the default cost accepts a few swaps to save a
// strip.
constexpr uint32_t swapCost = 10000;

// Test frames of every walk, never 0 (the mark of a polygon taken into a
// strip by the quick stripper) and never reused while a mesh lives, so a
// stale stamp is never mistaken for the current walk's.
uint32_t testFrameCounter = 0;

uint32_t NextTestFrame() {
    if (++testFrameCounter == 0) ++testFrameCounter;
    return testFrameCounter;
}

// Sizes are computed in 64 bits and refused when they don't fit in 32, so a huge request gives
// null and an error instead of a short block. Callers must test for null.
void* Alloc(uint64_t bytes, uint32_t hint) {
    void* block = bytes <= UINT32_MAX ? QvMalloc(static_cast<uint32_t>(bytes), hint) : nullptr;
    if (block == nullptr) QVERROR(qpWORLDERRORID, E_QV_NOMEM, static_cast<int>(bytes));
    return block;
}

// Steps back from the embedded link to the polygon that holds it. The link must sit in a polygon:
// a walk has to stop at the list head, which has no polygon around it.
QpTriStripPolygon* FromEndLink(QvLink* link) {
    return reinterpret_cast<QpTriStripPolygon*>(reinterpret_cast<char*>(link) -
                                                offsetof(QpTriStripPolygon, inEndLink));
}
QpTriStripPolygon* FromPolygonLink(QvLink* link) {
    return reinterpret_cast<QpTriStripPolygon*>(reinterpret_cast<char*>(link) -
                                                offsetof(QpTriStripPolygon, inPolygonList));
}
QpTriStripPolygon* FromBinLink(QvLink* link) {
    return reinterpret_cast<QpTriStripPolygon*>(reinterpret_cast<char*>(link) -
                                                offsetof(QpTriStripPolygon, inBinLink));
}

// Null for a border edge, whose poly2 is null. The polygon passed in must be one of the edge's
// two, since a stranger would simply get poly1 back.
QpTriStripPolygon* Across(const QpTriStripEdge* edge, const QpTriStripPolygon* from) {
    return edge->poly1 == from ? edge->poly2 : edge->poly1;
}

bool Holds(const QpTriStripPolygon* polygon, uint16_t v) {
    return polygon->vertIndex[0] == v || polygon->vertIndex[1] == v || polygon->vertIndex[2] == v;
}

bool EdgeHolds(const QpTriStripEdge* edge, uint16_t v) { return edge->vert1 == v || edge->vert2 == v; }

// For triangles with three different corners, 2 means they share exactly one edge and 3 means they
// have the same corners.
int SharedVertices(const QpTriStripPolygon* a, const QpTriStripPolygon* b) {
    int shared = 0;
    for (uint16_t v : a->vertIndex) shared += Holds(b, v) ? 1 : 0;
    return shared;
}

// Zero is a strip of one polygon, one is an end of a longer strip and two is an inner polygon.
// Three would be a branch, which no strip may have.
int NumStripEdges(const QpTriStripPolygon* polygon) {
    int count = 0;
    for (const QpTriStripEdge* edge : polygon->edges) count += edge->strip != 0 ? 1 : 0;
    QVASSERT(count < 3);
    return count;
}

// At most this many steps along one strip (the polygons of the mesh being
// stripped, set when it is made): a longer walk has met a loop.
uint32_t walkLimit = 0;

// The polygon at the end of the strip reached from polygon, going away from
// previous.
QpTriStripPolygon* StripEnd(QpTriStripPolygon* polygon, QpTriStripPolygon* previous) {
    // A polygon without strip edges is its own end. With a null previous the walk leaves through
    // the first strip edge in the polygon's edge order, so from an inner polygon it reaches one of
    // the two ends.
    for (uint32_t steps = 0; steps <= walkLimit; ++steps) {
        QpTriStripPolygon* next = QpTriStripPolygonFollowStrip(polygon, previous);
        if (next == nullptr) break;
        previous = polygon;
        polygon = next;
    }
    return polygon;
}

// ------------------------------------------------------------ polygon mesh

QpTriStripMesh* MeshCreate(QpBuildMeshTriangle* const* triangles, uint32_t n) {
    // The highest index sizes the table of edge chains below, which has one entry for each
    // possible lower vertex.
    uint16_t maxIndex = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (uint16_t v : triangles[i]->vertIndex) maxIndex = v > maxIndex ? v : maxIndex;

    // Mesh, polygons and edges share one block, so a single QvFree releases them. Polygons start
    // at the next multiple of 16, and edges get room for three per triangle, the case where no
    // triangle shares any.
    const uint64_t polygonsAt = (sizeof(QpTriStripMesh) + 15) & ~uint64_t{15};
    const uint64_t edgesAt = polygonsAt + uint64_t{n} * sizeof(QpTriStripPolygon);
    const uint64_t bytes = edgesAt + uint64_t{n} * 3 * sizeof(QpTriStripEdge);
    auto* block = static_cast<uint8_t*>(Alloc(bytes, meshHint));
    // Each vertex's edges from it to higher vertices, newest first.
    auto** fromVertex = static_cast<QpTriStripEdge**>(
        Alloc((uint64_t{maxIndex} + 1) * sizeof(QpTriStripEdge*), scratchHint));
    // Holds the chain links, indexed by edge number. It needs no clearing, because an entry is
    // written when its edge is created, before the chain can lead to it.
    auto** nextFromVertex =
        static_cast<QpTriStripEdge**>(Alloc(uint64_t{n} * 3 * sizeof(QpTriStripEdge*), scratchHint));
    // The three allocations are tried before any is tested, so on failure whichever succeeded are
    // freed here.
    if (block == nullptr || fromVertex == nullptr || nextFromVertex == nullptr) {
        for (void* p : {static_cast<void*>(block), static_cast<void*>(fromVertex),
                        static_cast<void*>(nextFromVertex)})
            if (p != nullptr) QvFree(p);
        return nullptr;
    }
    std::memset(block, 0, static_cast<size_t>(bytes));
    std::memset(fromVertex, 0, (size_t{maxIndex} + 1) * sizeof(QpTriStripEdge*));

    auto* mesh = reinterpret_cast<QpTriStripMesh*>(block);
    mesh->numPolygons = n;
    // The walks below stop by this count, so it must match the mesh being worked on. Both strip
    // callbacks set it again from their mesh.
    walkLimit = n;
    for (QvLink* head : {&mesh->polygonEndList, &mesh->polygonList, &mesh->unusedList1,
                         &mesh->edgeList, &mesh->unusedList2})
        QvLinkInitHead(head);
    mesh->polygons = reinterpret_cast<QpTriStripPolygon*>(block + polygonsAt);
    mesh->edges = reinterpret_cast<QpTriStripEdge*>(block + edgesAt);

    uint32_t numEdges = 0;
    for (uint32_t i = 0; i < n; ++i) {
        QpTriStripPolygon* polygon = mesh->polygons + i;
        polygon->numEdges = 3;
        std::memcpy(polygon->vertIndex, triangles[i]->vertIndex, sizeof polygon->vertIndex);
        polygon->testFrame = 0;
        QvLinkAddHead(&mesh->polygonList, &polygon->inPolygonList);
        // Without strip edges yet, every polygon is a strip of its own, and so an end.
        QvLinkAddHead(&mesh->polygonEndList, &polygon->inEndLink);
        for (int k = 0; k < 3; ++k) {
            const uint16_t a = polygon->vertIndex[k];
            const uint16_t b = polygon->vertIndex[(k + 1) % 3];
            // Neighbours usually run along a shared edge in opposite directions. Ordering the two
            // vertices lets both find the same record: the triangle 5, 2, 7 looks up 2-5, 2-7 and
            // 5-7.
            const uint16_t lo = a < b ? a : b;
            const uint16_t hi = a < b ? b : a;
            // An edge joins at most two polygons, so a third triangle on the same vertices gets a
            // new record. Requiring exactly two shared corners keeps triangles with the same three
            // corners apart. Two polygons thus share at most one edge, which lets
            // QpTriStripPolygonFollowStrip tell the way back by the previous polygon alone.
            QpTriStripEdge* found = nullptr;
            for (QpTriStripEdge* edge = fromVertex[lo]; edge != nullptr;
                 edge = nextFromVertex[edge - mesh->edges])
                if (edge->vert2 == hi && edge->poly2 == nullptr &&
                    SharedVertices(edge->poly1, polygon) == 2) {
                    found = edge;
                    break;
                }
            if (found != nullptr) {
                found->poly2 = polygon;
            } else {
                found = mesh->edges + numEdges++;
                found->poly1 = polygon;
                found->poly2 = nullptr;
                found->vert1 = lo;
                found->vert2 = hi;
                found->strip = 0;
                QvLinkAddHead(&mesh->edgeList, &found->inEdgeList);
                nextFromVertex[found - mesh->edges] = fromVertex[lo];
                fromVertex[lo] = found;
            }
            polygon->edges[k] = found;
        }
    }
    QvFree(fromVertex);
    QvFree(nextFromVertex);
    return mesh;
}

// ------------------------------------------------------------ quick stripper

bool InBin(const QpTriStripPolygon* polygon) { return QvLinkInList(&polygon->inBinLink); }

// Counts the neighbours still free to join a strip, 0 to 3, which is also the number of the bin
// the polygon belongs in.
int NeighboursInBins(const QpTriStripPolygon* polygon) {
    int count = 0;
    for (const QpTriStripEdge* edge : polygon->edges) {
        const QpTriStripPolygon* other = Across(edge, polygon);
        count += other != nullptr && InBin(other) ? 1 : 0;
    }
    return count;
}

// The next edge out of polygon, entered through `entered` with pivot v: one
// that leaves the pivot behind first, else any, to a binned polygon not
// stamped with frame.
QpTriStripEdge* _qpTriStripEdgeFindNext(QpTriStripPolygon* polygon, const QpTriStripEdge* entered,
                                       uint16_t v, uint32_t frame) {
    // Entering triangle 1, 2, 3 through edge 1-2 with pivot 1, the first pass tries 2-3, which
    // continues the zigzag. The second pass also allows 1-3, which keeps turning about vertex 1
    // and may cost a swap.
    for (int pass = 0; pass < 2; ++pass)
        for (QpTriStripEdge* edge : polygon->edges) {
            if (edge == entered || (pass == 0 && EdgeHolds(edge, v))) continue;
            const QpTriStripPolygon* other = Across(edge, polygon);
            if (other != nullptr && InBin(other) && other->testFrame != frame) return edge;
        }
    return nullptr;
}

// The new pivot is the vertex that the entered edge and the next edge have in common. From 1-2 to
// 2-3 it moves to 2; from 1-2 to 1-3 it stays at 1.
uint16_t NewPivot(const QpTriStripEdge* edge, const QpTriStripEdge* next) {
    return EdgeHolds(next, edge->vert1) ? edge->vert1 : edge->vert2;
}

// ------------------------------------------------------------ tunnels

struct TunnelStep {
    // A candidate step of the search: the edge crossed, the polygon reached and the number of
    // tunnel edges up to and including this one. The length tells where to cut the current path
    // back before the step is put on it.
    QpTriStripEdge* edge;
    QpTriStripPolygon* polygon;
    uint32_t length;
};

// A path through neighbouring polygons that starts at a strip end and whose edges are in turn
// outside and inside strips. Toggling its edges regroups the strips. polygons[i] and polygons[i +
// 1] lie on either side of edges[i].
struct Tunnel {
    uint32_t length;
    uint32_t maxLength;
    QpTriStripEdge** edges;         // lengthLimit
    QpTriStripPolygon** polygons;   // lengthLimit + 1
    TunnelStep* stack;              // 3 x lengthLimit
    uint32_t stackSpace;
    const QpTriStripTunnelData* data;
    QpTriStripMesh* mesh;
};

// Toggling twice restores the old state, which the validity test relies on. Edges 0, 1, 0 become
// 1, 0, 1: one more strip edge, and so one strip fewer.
void _qpTriStripTunnelEdges(Tunnel& tunnel) {
    for (uint32_t i = 0; i < tunnel.length; ++i) tunnel.edges[i]->strip ^= 1;
}

// With the edges toggled: no strip the tunnel makes closes into a loop.
bool _qpTriStripTunnelCheckStrips(const Tunnel& tunnel) {
    // Edges with even positions have just become strip edges, and only a new strip edge can close
    // a loop. From the far side of each, the walk goes on away from it. Coming back to the near
    // side means a loop, and so does running past walkLimit.
    for (uint32_t i = 0; i + 1 <= tunnel.length; i += 2) {
        QpTriStripPolygon* from = tunnel.polygons[i];
        QpTriStripPolygon* previous = from;
        QpTriStripPolygon* polygon = tunnel.polygons[i + 1];
        for (uint32_t steps = 0;; ++steps) {
            if (steps > walkLimit) return false;
            QpTriStripPolygon* next = QpTriStripPolygonFollowStrip(polygon, previous);
            if (next == nullptr) break;
            if (next == from) return false;
            previous = polygon;
            polygon = next;
        }
    }
    return true;
}

// Sums the cost of each strip that the tunnel touches, as the edges stand now. The cost callback
// must stamp the polygons it walks with the frame it is given: the stamp is what keeps a strip
// with several tunnel polygons from being counted again.
uint64_t _qpTriStripTunnelCost(const Tunnel& tunnel) {
    const QpTriStripCostCallBack cost =
        tunnel.data->polyCost != nullptr ? tunnel.data->polyCost : QpTriStripDefaultCost;
    const uint32_t frame = NextTestFrame();
    uint64_t total = 0;
    for (uint32_t i = 0; i <= tunnel.length; ++i) {
        QpTriStripPolygon* polygon = tunnel.polygons[i];
        if (polygon->testFrame == frame) continue;
        // The callback is handed an end of the strip, so that one walk covers the whole of it.
        total += cost(StripEnd(polygon, nullptr), frame, tunnel.data->polyCostData);
    }
    return total;
}

bool _qpTriStripTunnelValid(Tunnel& tunnel) {
    const uint32_t length = tunnel.length;
    // A tunnel of odd length ends by adding a strip edge to its last polygon, so that polygon must
    // be a strip end or it would get a third one. With even length the last polygon loses a strip
    // edge and needs no such test.
    if (length % 2 != 0 && !QvLinkInList(&tunnel.polygons[length]->inEndLink)) return false;
    _qpTriStripTunnelEdges(tunnel);
    bool valid = _qpTriStripTunnelCheckStrips(tunnel);
    // A tunnel of one edge joins two strips and is taken whatever the cost. Longer ones must make
    // the total strictly smaller. The cost is taken first with the edges toggled, then again after
    // restoring them.
    if (valid && length >= 2) {
        const uint64_t with = _qpTriStripTunnelCost(tunnel);
        _qpTriStripTunnelEdges(tunnel);
        return with < _qpTriStripTunnelCost(tunnel);
    }
    // Every return past the first toggle leaves the edges as they were found; the real change is
    // made by _qpTriStripMeshComplementTunnel.
    _qpTriStripTunnelEdges(tunnel);
    return valid;
}

// Keeps a tunnel from crossing itself, so that no polygon gains or loses strip edges at two places
// on the path.
bool OnTunnel(const Tunnel& tunnel, const QpTriStripPolygon* polygon, uint32_t length) {
    for (uint32_t i = 0; i <= length; ++i)
        if (tunnel.polygons[i] == polygon) return true;
    return false;
}

// Depth first from polygons[0] for a valid tunnel of at most maxLength edges.
bool _qpTriStripTunnelFind(Tunnel& tunnel) {
    uint32_t top = 0;
    const auto push = [&](QpTriStripEdge* edge, QpTriStripPolygon* polygon, uint32_t length) {
        if (top < tunnel.stackSpace) tunnel.stack[top++] = {edge, polygon, length};
    };
    // The start must be a strip end. It gains a strip edge from the first step, and an inner
    // polygon has no room for one.
    QpTriStripPolygon* start = tunnel.polygons[0];
    for (QpTriStripEdge* edge : start->edges)
        if (edge->strip == 0 && Across(edge, start) != nullptr) push(edge, Across(edge, start), 1);
    while (top > 0) {
        const TunnelStep step = tunnel.stack[--top];
        tunnel.length = step.length;
        // Writing at the step's own length drops what a deeper branch left behind. The entries
        // before it still belong to this step's parent, because later branches only write at this
        // depth or beyond.
        tunnel.edges[step.length - 1] = step.edge;
        tunnel.polygons[step.length] = step.polygon;
        if (_qpTriStripTunnelValid(tunnel)) return true;
        if (step.length >= tunnel.maxLength) continue;
        for (QpTriStripEdge* edge : step.polygon->edges) {
            // The next edge must alternate with the last: after one edge a strip edge is wanted (1
            // & 1 = 1), after two an edge outside strips (2 & 1 = 0).
            if (edge->strip != (step.length & 1) || edge == step.edge) continue;
            QpTriStripPolygon* other = Across(edge, step.polygon);
            if (other != nullptr && !OnTunnel(tunnel, other, step.length))
                push(edge, other, step.length + 1);
        }
    }
    return false;
}

// Applies a tunnel that the search found and brings the end list up to date. The polygons on the
// tunnel are the only ones whose strip edges changed, so checking them is enough.
void _qpTriStripMeshComplementTunnel(QpTriStripMesh* mesh, Tunnel& tunnel) {
    _qpTriStripTunnelEdges(tunnel);
    for (uint32_t i = 0; i <= tunnel.length; ++i) {
        QpTriStripPolygon* polygon = tunnel.polygons[i];
        // Fewer than two strip edges makes a polygon an end. After a tunnel of one edge, a former
        // end with one strip edge has two and leaves the list, while a lone polygon has one and
        // stays.
        const int stripEdges = NumStripEdges(polygon);
        if (!QvLinkInList(&polygon->inEndLink) && stripEdges < 2)
            QvLinkAddHead(&mesh->polygonEndList, &polygon->inEndLink);
        else if (QvLinkInList(&polygon->inEndLink) && stripEdges == 2)
            QvLinkRemove(&polygon->inEndLink);
    }
}

// ------------------------------------------------------------ output

struct Start {
    uint16_t i1;
    uint16_t i2;
    uint16_t i3;
};

// The first triangle of the strip that starts at polygon, its indices
// ordered to lead into the strip's second and third polygons.
Start _qpTriStripGetStrip(QpTriStripPolygon* p1) {
    // The corner shared with the second and third polygons goes last, the other corner shared with
    // the second goes in the middle, and the remaining one first. For {3, 1, 2}, {2, 3, 4}, {3, 4,
    // 5} the last is 3, the middle 2 and the first 1, so the strip runs 1, 2, 3 and then 4, 5.
    const uint16_t* v = p1->vertIndex;
    QpTriStripPolygon* p2 = QpTriStripPolygonFollowStrip(p1, nullptr);
    if (p2 == nullptr) return {v[0], v[1], v[2]};
    QpTriStripPolygon* p3 = QpTriStripPolygonFollowStrip(p2, p1);
    int k3 = -1;
    for (int k = 0; k < 3 && k3 < 0; ++k)
        if (Holds(p2, v[k]) && (p3 == nullptr || Holds(p3, v[k]))) k3 = k;
    for (int k = 0; k < 3 && k3 < 0; ++k)
        if (Holds(p2, v[k])) k3 = k;
    if (k3 < 0) return {v[0], v[1], v[2]};
    int k2 = -1;
    for (int k = 0; k < 3 && k2 < 0; ++k)
        if (k != k3 && Holds(p2, v[k])) k2 = k;
    if (k2 < 0) k2 = (k3 + 1) % 3;
    // The three positions add up to 0 + 1 + 2 = 3, so the one left over is found by subtraction.
    const int k1 = 3 - k2 - k3;
    return {v[k1], v[k2], v[k3]};
}

// True when a then b run the polygon's way round (winding 1) or against it
// (winding 2); always with winding 0.
bool _qpTriStripPolygonWindingCorrect(const QpTriStripPolygon* polygon, uint16_t a, uint16_t b,
                                      uint32_t winding) {
    // For the polygon {4, 7, 9}, 7 then 9 runs its way round and suits winding 1. 9 then 7
    // doesn't, as 4 follows 9, and suits winding 2. The caller must pass a corner of the polygon
    // as the first index.
    if (winding == 0) return true;
    int i = 0;
    while (i < 2 && polygon->vertIndex[i] != a) ++i;
    return (polygon->vertIndex[(i + 1) % 3] == b) == (winding == 1);
}

// Writes the strips of one mesh as a single sequence and empties its end list on the way.
// m_winding is the direction due for the next triangle: 1 or 2, as the direction alternates with
// every index in a triangle strip, or 0 when winding is ignored. Code that appends indices must
// keep it in step.
class Output {
public:
    Output(uint16_t* indices, uint32_t space, bool ignoreWinding)
        : m_indices(indices), m_space(space), m_winding(ignoreWinding ? 0 : 1) {}

    uint32_t Write(QpTriStripMesh* mesh);

private:
    void Append(uint16_t index) {
        QVCHECK(m_length < m_space, );
        m_indices[m_length++] = index;
    }
    uint16_t Back(uint32_t n) const { return m_indices[m_length - 1 - n]; }
    // Exclusive or with 3 swaps 1 and 2. Zero has to be left alone, since it would become 3 and
    // winding would no longer be ignored.
    void Flip() {
        if (m_winding != 0) m_winding ^= 3;
    }
    uint32_t Against() const { return m_winding != 0 ? m_winding ^ 3 : 0; }
    bool Correct(const QpTriStripPolygon* p, uint16_t a, uint16_t b, uint32_t w) const {
        return _qpTriStripPolygonWindingCorrect(p, a, b, w);
    }
    // Repeats the last index and adds the first of the next strip, which that strip then repeats
    // itself. After 9, a strip 4, 5, 6 gives 9 9 4 4 5 6. The four triangles between have equal
    // corners and draw nothing, and being even in number they leave the direction due unchanged.
    void Join(uint16_t first) {
        if (m_length == 0) return;
        Append(Back(0));
        Append(first);
    }
    void WalkStrip(QpTriStripMesh* mesh, QpTriStripPolygon* p1);
    QpTriStripPolygon* NextStrip(QpTriStripMesh* mesh, Start* start);

    uint16_t* m_indices;
    uint32_t m_space;
    uint32_t m_length = 0;
    uint32_t m_winding;
};

// Expects the three indices of p1 to be the last ones written, and adds the rest of its strip. It
// looks up to two polygons past the one being written, because the order of the indices depends on
// where the strip goes next.
void Output::WalkStrip(QpTriStripMesh* /*mesh*/, QpTriStripPolygon* p1) {
    QpTriStripPolygon* q = QpTriStripPolygonFollowStrip(p1, nullptr);
    QpTriStripPolygon* n = q != nullptr ? QpTriStripPolygonFollowStrip(q, p1) : nullptr;
    QpTriStripPolygon* n2 = n != nullptr ? QpTriStripPolygonFollowStrip(n, q) : nullptr;
    for (uint32_t steps = 0; q != nullptr && steps <= walkLimit; ++steps) {
        // The far end must leave the end list too, or the same strip would be written again from
        // that side.
        QvLinkRemove(&q->inEndLink);
        const uint16_t a = Back(2);
        const uint16_t b = Back(1);
        const uint16_t c = Back(0);
        // The corner of q that isn't among the last three indices is the new one to add.
        uint16_t x = q->vertIndex[0];
        for (uint16_t v : q->vertIndex)
            if (v != a && v != b && v != c) x = v;

        // The plain case: q shares the last two indices, so one more index draws it. If the
        // direction is wrong, b b c goes first. That makes three empty triangles, an odd number,
        // which turns the direction, and so m_winding is then left unflipped.
        if (Holds(q, b)) {
            if (m_winding != 0 && !Correct(q, b, c, m_winding)) {
                Append(b);
                Append(b);
                Append(c);
            } else {
                Flip();
            }
            Append(x);
        } else if (n == nullptr || Holds(n, c)) {
            // Here q lies on a and c, and the strip goes on around c, so a swap is needed. With
            // the wrong direction, c c a c leads in through four empty triangles, and the
            // direction stays as it was due.
            if (m_winding != 0 && !Correct(q, a, c, Against())) {
                Append(c);
                Append(c);
                Append(a);
                Append(c);
                Flip();
            } else {
                // Changes the last index in place, which touches no triangle but the latest. After
                // 1 2 3, the polygon 1, 3, 4 gives 1 2 1 3 4: 1 2 1 draws nothing, 2 1 3 draws the
                // former triangle again with the same facing, and 1 3 4 is the new one. The added
                // index turns the direction, so Flip isn't called.
                m_indices[m_length - 1] = a;
                Append(c);
            }
            Append(x);
        } else {
            // The strip turns: the repeated index swaps its direction.
            const bool xNext = n2 != nullptr && !Holds(n2, x);
            // The next polygon holds a and x but not c, so those two must come last. After 1 2 3,
            // with polygons 1, 3, 4 and 1, 4, 5, the output goes on 3 1 4 and then 5. The order
            // ends on the index that the polygon after next also holds, where it can.
            Append(c);
            if (m_winding != 0) {
                if (!Correct(q, c, xNext ? x : a, m_winding))
                    Append(c);
                else
                    Flip();
            }
            Append(xNext ? x : a);
            Append(xNext ? a : x);
        }
        // The next round reads the last three indices as a real triangle, so every case must end
        // on three different ones.
        QVASSERT(Back(0) != Back(1) && Back(1) != Back(2) && Back(0) != Back(2));

        q = n;
        n = n2;
        n2 = n != nullptr ? QpTriStripPolygonFollowStrip(n, q) : nullptr;
    }
}

// The strip to continue with behind the last index, its start indices and
// the indices that lead into it appended; null when none fits.
QpTriStripPolygon* Output::NextStrip(QpTriStripMesh* mesh, Start* start) {
    // The passes go from cheap to dear: they add no index, one, one and then two before the new
    // strip's own three. A strip of the first pass starts on the last index and so replaces the
    // joining pair.
    const uint16_t l = Back(0);
    const uint16_t k = Back(1);
    QvLink* head = &mesh->polygonEndList;
    for (QvLink* link = head->next; link != head; link = link->next) {
        QpTriStripPolygon* p = FromEndLink(link);
        *start = _qpTriStripGetStrip(p);
        if (start->i1 == l && Correct(p, start->i1, start->i2, m_winding)) {
            Flip();
            return p;
        }
    }
    // Without winding this pass could find nothing, as the first accepts any strip that starts on
    // the last index.
    if (m_winding != 0)
        for (QvLink* link = head->next; link != head; link = link->next) {
            QpTriStripPolygon* p = FromEndLink(link);
            *start = _qpTriStripGetStrip(p);
            if (start->i1 == l) {
                Append(start->i1);
                return p;
            }
        }
    for (QvLink* link = head->next; link != head; link = link->next) {
        QpTriStripPolygon* p = FromEndLink(link);
        *start = _qpTriStripGetStrip(p);
        // The single index added below shifts the direction by one, so the strip must run against
        // the one due. That is also why m_winding isn't flipped here.
        if (!Correct(p, start->i1, start->i2, Against())) continue;
        if (start->i1 == k) {
            Append(start->i1);
            return p;
        }
        if (start->i2 == l) {
            Append(start->i2);
            return p;
        }
    }
    if (m_winding == 0) return nullptr;
    for (QvLink* link = head->next; link != head; link = link->next) {
        QpTriStripPolygon* p = FromEndLink(link);
        *start = _qpTriStripGetStrip(p);
        if (start->i1 == k || start->i2 == l) {
            // A strip that matches here failed the direction test of the pass before, so it runs
            // the way that is due. Adding the lead twice keeps that direction.
            Flip();
            const uint16_t lead = start->i1 == k ? start->i1 : start->i2;
            Append(lead);
            Append(lead);
            return p;
        }
    }
    return nullptr;
}

uint32_t Output::Write(QpTriStripMesh* mesh) {
    QvLink* head = &mesh->polygonEndList;
    // The mesh must hold no closed loops of strip edges: a loop has no end, would not be in this
    // list and would not be written.
    while (!QvLinkListEmpty(head)) {
        QpTriStripPolygon* p = nullptr;
        Start start = {};
        // Prefers a strip that can start in the direction due, which saves the turning index.
        for (QvLink* link = head->next; link != head && p == nullptr; link = link->next) {
            QpTriStripPolygon* candidate = FromEndLink(link);
            start = _qpTriStripGetStrip(candidate);
            if (Correct(candidate, start.i1, start.i2, m_winding)) p = candidate;
        }
        if (p != nullptr) {
            Flip();
            Join(start.i1);
        } else {
            p = FromEndLink(head->next);
            start = _qpTriStripGetStrip(p);
            Join(start.i1);
            Append(start.i1);  // the extra index turns the triangle over
        }
        while (p != nullptr) {
            Append(start.i1);
            Append(start.i2);
            Append(start.i3);
            WalkStrip(mesh, p);
            // p has to leave the list before NextStrip looks for a strip, or it could be chosen
            // again. For a strip of one polygon this is its sole removal.
            QvLinkRemove(&p->inEndLink);
            p = NextStrip(mesh, &start);
        }
    }
    QVASSERT(m_length);
    return m_length;
}

}  // namespace

QpTriStripPolygon* QpTriStripPolygonFollowStrip(QpTriStripPolygon* polygon,
                                                QpTriStripPolygon* previous) {
    QVCHECK(polygon != nullptr, nullptr);
    // Strip edges have a polygon on both sides, so null means the end of the strip. With a null
    // previous, the first strip edge in the polygon's order is followed.
    for (QpTriStripEdge* edge : polygon->edges)
        if (edge->strip != 0 && (previous == nullptr ||
                                 (edge->poly1 != previous && edge->poly2 != previous)))
            return Across(edge, polygon);
    return nullptr;
}

uint32_t QpTriStripDefaultCost(QpTriStripPolygon* polygon, uint32_t testFrame, void* /*data*/) {
    QVCHECK(polygon != nullptr, 0);
    // The last four polygons walked, newest last.
    QpTriStripPolygon* window[4] = {};
    uint32_t walked = 0;
    uint32_t swaps = 0;
    uint32_t firstSwap = 0;
    uint32_t lastSwap = 0;
    QpTriStripPolygon* previous = nullptr;
    for (uint32_t steps = 0; polygon != nullptr && steps <= walkLimit + 1; ++steps) {
        polygon->testFrame = testFrame;
        window[0] = window[1];
        window[1] = window[2];
        window[2] = window[3];
        window[3] = polygon;
        // In a plain zigzag a vertex belongs to three polygons in a row at most. One that is
        // common to four marks a swap, counted once for each window of four.
        if (++walked >= 4) {
            for (uint16_t v : window[0]->vertIndex)
                if (Holds(window[1], v) && Holds(window[2], v) && Holds(window[3], v)) {
                    if (swaps++ == 0) firstSwap = walked - 4;
                    lastSwap = walked - 4;
                    break;
                }
        }
        QpTriStripPolygon* next = QpTriStripPolygonFollowStrip(polygon, previous);
        previous = polygon;
        polygon = next;
    }
    if (swaps == 0) return baseStripCost;
    // A swap was found, so at least four polygons were walked and this can't go below one.
    const uint32_t windows = walked - 3;
    const uint32_t firstRun = 1 + firstSwap;
    const uint32_t lastRun = 1 + (windows - 1 - lastSwap);
    // The last term is small and favours swaps near an end. Six polygons have three windows; a
    // swap in the first alone gives runs of 1 and 3, and a cost of 40000 + 10000 + 1 = 50001.
    return baseStripCost + swapCost * swaps + (firstRun < lastRun ? firstRun : lastRun);
}

QpTriStripMesh* QpTriStripMeshQuick(QpTriStripMesh* mesh, void* /*data*/) {
    QVCHECK(mesh != nullptr, nullptr);
    walkLimit = mesh->numPolygons;
    // The list heads live on the stack. The main loop ends when all four bins are empty, so no
    // polygon stays linked to them after the return.
    QvLink bins[4];
    for (QvLink& bin : bins) QvLinkInitHead(&bin);
    for (QvLink* link = mesh->polygonList.next; link != &mesh->polygonList; link = link->next) {
        QpTriStripPolygon* polygon = FromPolygonLink(link);
        int neighbours = 0;
        for (const QpTriStripEdge* edge : polygon->edges)
            neighbours += Across(edge, polygon) != nullptr ? 1 : 0;
        QvLinkAddHead(&bins[neighbours], &polygon->inBinLink);
    }

    // Each round starts from a polygon with the fewest free neighbours, as those are the easiest
    // to leave stranded. It takes at least that polygon out of its bin, so the loop ends.
    for (;;) {
        QpTriStripPolygon* p = nullptr;
        for (QvLink& bin : bins)
            if (!QvLinkListEmpty(&bin)) {
                p = FromBinLink(bin.next);
                break;
            }
        if (p == nullptr) break;

        // Six start directions: each edge, pivoting on either of its ends.
        uint32_t bestLength = 0;
        int best = 0;
        // The trials only stamp polygons and measure lengths. Direction 4, for example, is edge 1
        // pivoting on vert2. Ties go to the earlier direction.
        for (int d = 0; d < 6; ++d) {
            QpTriStripEdge* edge = p->edges[d % 3];
            uint16_t pivot = d < 3 ? edge->vert1 : edge->vert2;
            QpTriStripPolygon* n = Across(edge, p);
            uint32_t length = 1;
            if (n != nullptr && InBin(n)) {
                const uint32_t frame = NextTestFrame();
                p->testFrame = frame;
                while (n != nullptr && n->testFrame != frame) {
                    n->testFrame = frame;
                    ++length;
                    QpTriStripEdge* next = _qpTriStripEdgeFindNext(n, edge, pivot, frame);
                    if (next == nullptr) break;
                    pivot = NewPivot(edge, next);
                    n = Across(next, n);
                    edge = next;
                }
            }
            if (length > bestLength) {
                bestLength = length;
                best = d;
            }
        }

        QvLinkRemove(&p->inBinLink);
        QpTriStripEdge* edge = p->edges[best % 3];
        uint16_t pivot = best < 3 ? edge->vert1 : edge->vert2;
        QpTriStripPolygon* n = Across(edge, p);
        // Repeats the best trial's path. Its polygons carry a stamp that isn't 0, and the ones
        // taken are set to 0 and leave their bins, so the search with frame 0 makes the same
        // choices as the trial did.
        while (n != nullptr && InBin(n) && n->testFrame != 0) {
            edge->strip = 1;
            n->testFrame = 0;
            QvLinkRemove(&n->inBinLink);
            QpTriStripEdge* next = _qpTriStripEdgeFindNext(n, edge, pivot, 0);
            if (next == nullptr) break;
            // With an edge onward n becomes an inner polygon. The starting polygon and the last
            // one stay in the end list.
            QvLinkRemove(&n->inEndLink);
            pivot = NewPivot(edge, next);
            n = Across(next, n);
            edge = next;
        }

        // The new strip's neighbours have fewer free neighbours now.
        QpTriStripPolygon* polygon = StripEnd(p, nullptr);
        QpTriStripPolygon* previous = nullptr;
        for (uint32_t steps = 0; polygon != nullptr && steps <= walkLimit; ++steps) {
            for (const QpTriStripEdge* side : polygon->edges) {
                QpTriStripPolygon* other = Across(side, polygon);
                if (other == nullptr || !InBin(other)) continue;
                // Moves a neighbour that is still free to the bin that fits its new count, so the
                // next round again picks by the current state.
                QvLinkRemove(&other->inBinLink);
                QvLinkAddHead(&bins[NeighboursInBins(other)], &other->inBinLink);
            }
            QpTriStripPolygon* next = QpTriStripPolygonFollowStrip(polygon, previous);
            previous = polygon;
            polygon = next;
        }
    }
    return mesh;
}

QpTriStripMesh* QpTriStripMeshTunnel(QpTriStripMesh* mesh, void* data) {
    QVCHECK(mesh != nullptr && data != nullptr, nullptr);
    const auto* tunnelData = static_cast<const QpTriStripTunnelData*>(data);
    const uint32_t limit = tunnelData->lengthLimit;
    if (limit == 0) return mesh;
    walkLimit = mesh->numPolygons;

    Tunnel tunnel = {};
    tunnel.maxLength = 1;
    tunnel.data = tunnelData;
    tunnel.mesh = mesh;
    tunnel.stackSpace = 3 * limit;
    tunnel.edges = static_cast<QpTriStripEdge**>(Alloc(uint64_t{limit} * sizeof(void*), scratchHint));
    tunnel.polygons = static_cast<QpTriStripPolygon**>(
        Alloc((uint64_t{limit} + 1) * sizeof(void*), scratchHint));
    tunnel.stack = static_cast<TunnelStep*>(Alloc(uint64_t{limit} * 3 * sizeof(TunnelStep), scratchHint));
    QpTriStripMesh* result = mesh;
    if (tunnel.edges == nullptr || tunnel.polygons == nullptr || tunnel.stack == nullptr) {
        result = nullptr;
    } else {
        // Quality sets how soon the search gives up: 0 gives a threshold of 1, 0.5 about 0.03 and
        // 1 gives 0.001.
        const float threshold = std::pow(0.001f, tunnelData->quality);
        float rate = 0.0f;
        uint32_t found = 0;
        // Joining strips need not lower a caller's cost, so flips are capped
        // rather than trusted to run out.
        uint64_t flipsLeft = (uint64_t{mesh->numPolygons} + 1) * (uint64_t{limit} + 1);
        for (;;) {
            bool applied = false;
            QvLink* head = &mesh->polygonEndList;
            // Applying a tunnel changes the end list being walked, so the walk stops there and
            // starts again from the head with the same maximum length.
            for (QvLink* link = head->next; link != head && flipsLeft > 0; link = link->next) {
                tunnel.polygons[0] = FromEndLink(link);
                tunnel.length = 0;
                if (_qpTriStripTunnelFind(tunnel)) {
                    _qpTriStripMeshComplementTunnel(mesh, tunnel);
                    tunnel.length = 0;
                    ++found;
                    --flipsLeft;
                    applied = true;
                    break;
                }
            }
            if (applied) continue;
            // A fading average of tunnels found per polygon. With 100 polygons, 20 found and then
            // 5 give 0.2 and then 0.5 x 0.2 + 0.05 = 0.15.
            rate = 0.5f * rate + static_cast<float>(found) / static_cast<float>(mesh->numPolygons);
            ++tunnel.maxLength;
            found = 0;
            // The length is raised before this test, so a limit of 8 searches lengths 1 to 7 at
            // most.
            if (rate < threshold || tunnel.maxLength >= limit || flipsLeft == 0) break;
        }
    }
    for (void* block : {static_cast<void*>(tunnel.edges), static_cast<void*>(tunnel.polygons),
                        static_cast<void*>(tunnel.stack)})
        if (block != nullptr) QvFree(block);
    return result;
}

// Returns null on failure and the shared empty header when nothing is left to draw. That header
// isn't allocated here, unlike the one returned otherwise.
QpMeshHeader* QpBuildMeshGenerateTriStrip(QpBuildMesh* buildMesh, void* data) {
    QVCHECK(buildMesh != nullptr && data != nullptr, nullptr);
    const auto* stripData = static_cast<const QpTriStripData*>(data);
    QVCHECK(stripData->stripCB, nullptr);

    QpBuildMeshTriangle** sorted =
        buildMesh->numTriangles > 0 ? _qpBuildMeshSortTriangles(buildMesh) : nullptr;
    if (buildMesh->numTriangles > 0 && sorted == nullptr) return nullptr;
    // Degenerate triangles draw nothing and are dropped.
    uint32_t n = 0;
    // Packs the kept triangles towards the front of the same array. The write position never
    // passes the read position, and the sorted order is kept.
    for (uint32_t i = 0; i < buildMesh->numTriangles; ++i) {
        const uint16_t* v = sorted[i]->vertIndex;
        if (v[0] != v[1] && v[1] != v[2] && v[0] != v[2]) sorted[n++] = sorted[i];
    }
    if (n == 0) {
        if (sorted != nullptr) QvFree(sorted);
        return &qpMeshEmptyHeader;
    }

    // Counts runs of equal material, which relies on the sort having put triangles of one material
    // next to each other.
    uint32_t numGroups = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material) ++numGroups;
    QpMeshHeader* header = _qpBuildMeshHeaderAlloc(
        numGroups, uint64_t{n} * maxIndicesPerTriangle, qpMESHHEADERTRISTRIP, 0);
    if (header == nullptr) {
        QvFree(sorted);
        return nullptr;
    }

    QpMesh* meshes = _qpMeshHeaderMeshes(header);
    // The indices lie in the header's block, right behind the mesh records, and the groups follow
    // one another without gaps.
    auto* indexArea = reinterpret_cast<uint16_t*>(meshes + numGroups);
    uint32_t total = 0;
    uint32_t group = 0;
    bool ok = true;
    for (uint32_t first = 0; ok && first < n; ++group) {
        uint32_t count = 1;
        while (first + count < n && sorted[first + count]->material == sorted[first]->material)
            ++count;
        QpTriStripMesh* polygonMesh = MeshCreate(sorted + first, count);
        // The callback's result is tested for null and not used further. The strips are read from
        // polygonMesh itself, so a callback has to work on it in place.
        ok = polygonMesh != nullptr && stripData->stripCB(polygonMesh, stripData->data) != nullptr;
        if (ok) {
            Output output(indexArea + total, maxIndicesPerTriangle * n - total,
                          stripData->ignoreWinding != 0);
            const uint32_t written = output.Write(polygonMesh);
            meshes[group] = {indexArea + total, written, sorted[first]->material};
            total += written;
        }
        // Freed whether or not the callback succeeded, and before the loop ends on a failure.
        if (polygonMesh != nullptr) QvFree(polygonMesh);
        first += count;
    }
    QvFree(sorted);
    if (!ok) {
        _qpMeshHeaderDestroy(header);
        return nullptr;
    }

    header->totalIndicesInMesh = total;
    // Give back the room the strips did not need; the block may move.
    const uint64_t used = _qpMeshHeaderBlockSize(numGroups, total);
    // If the resize gives null, the old block is kept with its spare room and its pointers still
    // hold. Otherwise the index pointers are set again from the new block, by adding up the index
    // counts in group order.
    if (auto* shrunk = static_cast<QpMeshHeader*>(
            QvResize(header, static_cast<uint32_t>(used), meshHint))) {
        header = shrunk;
        meshes = _qpMeshHeaderMeshes(header);
        uint16_t* index = reinterpret_cast<uint16_t*>(meshes + numGroups);
        for (uint32_t g = 0; g < numGroups; ++g) {
            meshes[g].indices = index;
            index += meshes[g].numIndices;
        }
    }
    return header;
}
