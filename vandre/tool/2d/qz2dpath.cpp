// 2D path records, construction with normals and lengths, standard shapes,
// flattening, bounding boxes, point in path, insets and morphing.
#include "vandre/tool/2d/qz2dpath.h"

#include <cmath>
#include <cstring>

#include "vandre/src/plcore/qvslist.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dpriv.h"

namespace {

constexpr uint32_t kPathsPerBlock = 32;
constexpr uint32_t kPathBlocksInAdvance = 1;
constexpr float kKappa = 0.5522848f;  // control distance of a quarter circle of radius 1
// m . (m + n) below this is a reversal: the miter would run to infinity.
constexpr float kReversal = 1e-6f;

// The cast holds only while the sub-path is locked; once unlocked, segments is a plain node array
// and must not come here.
QvSList* List(const Qz2dPath* path) { return static_cast<QvSList*>(path->segments); }

// A fresh locked, empty sub-path record.
Qz2dPath* NewSubPath() {
    auto* path = Qz2dAlloc<Qz2dPath>(qz2dToolkitState.pathFreeList, qz2dHINTPATHLIST);
    if (path == nullptr) return nullptr;
    *path = Qz2dPath{};
    path->segments = _qvSListCreate(sizeof(Qz2dPathNode), qz2dHINTPATHLIST);
    // The record goes back to the free list when its node list cannot be made, so a failed
    // creation keeps nothing.
    if (path->segments == nullptr) {
        Qz2dFree(qz2dToolkitState.pathFreeList, path);
        return nullptr;
    }
    // A negative count is the lock mark itself; the real count then lives in the list and is read
    // through _qz2dSubPathCount.
    path->segmentCount = -1;
    path->flat = true;
    // A new record is its own current sub-path, so the first moveto fills it instead of chaining
    // another one.
    path->curr = path;
    return path;
}

void FreeNodes(Qz2dPath* path) {
    if (path->segments != nullptr) {
        // Locked and unlocked nodes are held in different forms and need different release calls,
        // so segmentCount must still tell the old state when this runs.
        if (_qz2dPathIsLocked(path))
            _qvSListDestroy(List(path));
        else
            _qvSListDestroyArray(path->segments);
    }
    path->segments = nullptr;
}

void SubPathDestroy2d(Qz2dPath* path) {
    FreeNodes(path);
    Qz2dFree(qz2dToolkitState.pathFreeList, path);
}

// Leaves head->curr as it was, possibly pointing at a freed record; a caller that keeps the head
// has to reset it, as Qz2dPathEmpty does.
void DestroyFollowing(Qz2dPath* head) {
    Qz2dPath* sub = head->next;
    while (sub != nullptr) {
        Qz2dPath* next = sub->next;
        SubPathDestroy2d(sub);
        sub = next;
    }
    head->next = nullptr;
}

void SubPathEmpty2d(Qz2dPath* path) {
    // The lock state survives: a locked sub-path keeps its list for new nodes, an unlocked one
    // ends with no array and a count of 0. The inset and the links stay as well.
    if (_qz2dPathIsLocked(path)) {
        _qvSListEmpty(List(path));
    } else {
        FreeNodes(path);
        path->segmentCount = 0;
    }
    path->closed = false;
    path->flat = true;
}

// Appends `count` nodes to a locked sub-path: the first of them, or null
// with the sub-path unchanged.
Qz2dPathNode* AppendNodes(Qz2dPath* path, int32_t count) {
    // Growing the list may move its array, so callers fetch their node pointers after this call,
    // and they fill in the new nodes themselves.
    return static_cast<Qz2dPathNode*>(_qvSListGetNewEntries(List(path), count, qz2dHINTPATHAPPEND));
}

// Appends copies of another sub-path's nodes.
bool SubPathCopy2d(Qz2dPath* dst, const Qz2dPath* src) {
    // Nodes are added behind those dst already has, while the two flags are overwritten; callers
    // therefore pass an empty dst. An empty src skips the copy but still hands over its flags.
    const int32_t count = _qz2dSubPathCount(src);
    if (count > 0) {
        Qz2dPathNode* nodes = AppendNodes(dst, count);
        if (nodes == nullptr) return false;
        std::memcpy(nodes, _qz2dSubPathNodes(src), sizeof(Qz2dPathNode) * count);
    }
    dst->closed = src->closed;
    dst->flat = src->flat;
    return true;
}

struct Edge {
    QvV2d normal;  // right-hand unit normal, (0, 0) for a zero-length edge
    float length;
};

Edge EdgeBetween(const QvV2d& from, const QvV2d& to) {
    // From (0, 0) to (3, 4) the length is 5 and the normal (0.8, -0.6).
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Coincident points would divide by zero below; the zero normal lets Miter fall back on the
    // other edge's normal.
    if (length == 0.0f) return Edge{{0.0f, 0.0f}, 0.0f};
    const float inverse = 1.0f / length;
    return Edge{{dy * inverse, -dx * inverse}, length};
}

// The vector whose projection on both m and n is 1. At a reversal the two
// normals cancel and no such vector exists; n is kept.
QvV2d Miter(const QvV2d& m, const QvV2d& n) {
    // For m = (0, -1) and n = (1, 0) the sum is (1, -1) and the dot 1, giving (1, -1): moving the
    // corner by that vector moves both edges out by exactly 1.
    const QvV2d sum = {m.x + n.x, m.y + n.y};
    const float dot = m.x * sum.x + m.y * sum.y;
    // Written as a negated comparison so that a NaN also ends in n. A zero m gives a dot of 0 and
    // so n; a zero n with a unit m gives a dot of 1 and so m.
    if (!(std::fabs(dot) >= kReversal)) return n;
    return QvV2d{sum.x / dot, sum.y / dot};
}

// The node before a new edge: a moveto takes the edge's normal, any other the miter.
void JoinPrevious(Qz2dPathNode* nodes, int32_t previous, const QvV2d& normal) {
    Qz2dPathNode& node = nodes[previous];
    // Index 0 has no incoming edge to mix with. Any later node still holds the plain normal of the
    // edge ending at it, which is what Miter needs as m.
    node.normal = previous < 1 ? normal : Miter(node.normal, normal);
}

Qz2dPath* SubPathLineto2d(Qz2dPath* path, const QvV2d& to) {
    // The count before the append is also the index of the new node, and count - 1 that of the
    // node the edge starts from.
    const int32_t count = _qz2dSubPathCount(path);
    QZ2DCHECK(count > 0, "qvSListGetNumEntries((QvSList *)((path)->segments)) > 0", nullptr);
    if (AppendNodes(path, 1) == nullptr) return nullptr;
    // Fetched after the append, as the list may have moved its nodes while growing.
    Qz2dPathNode* nodes = _qz2dSubPathNodes(path);
    const Qz2dPathNode& previous = nodes[count - 1];
    const Edge edge = EdgeBetween(previous.pos, to);
    // Distances add up along the sub-path: (0, 0), (3, 4), (3, 10) get 0, 5 and 11. The new node
    // keeps its plain edge normal until another edge or a close joins it.
    nodes[count] = Qz2dPathNode{qz2dLINETO, to, edge.normal, previous.dist + edge.length};
    JoinPrevious(nodes, count - 1, edge.normal);
    return path;
}

Qz2dPath* SubPathCurveto2d(Qz2dPath* path, const QvV2d points[3]) {
    const int32_t count = _qz2dSubPathCount(path);
    QZ2DCHECK(count > 0, "qvSListGetNumEntries((QvSList *)((path)->segments)) > 0", nullptr);
    if (AppendNodes(path, 3) == nullptr) return nullptr;
    Qz2dPathNode* nodes = _qz2dSubPathNodes(path);
    QvV2d from = nodes[count - 1].pos;
    float dist = nodes[count - 1].dist;
    QvV2d first = {0.0f, 0.0f};
    // Lengths and normals follow the control polygon, not the curve itself; flattening computes
    // them anew for the lines it makes. The control points keep plain edge normals, without a
    // miter between them.
    for (int32_t i = 0; i < 3; ++i) {
        const Edge edge = EdgeBetween(from, points[i]);
        dist += edge.length;
        nodes[count + i] = Qz2dPathNode{qz2dCURVETO, points[i], edge.normal, dist};
        if (i == 0) first = edge.normal;
        from = points[i];
    }
    // The edge to the first control point gives the direction in which the curve leaves its start,
    // so that edge's normal is the one to join with the node before.
    JoinPrevious(nodes, count - 1, first);
    // Clearing the flag is what sends this sub-path through Bisect2d when it is flattened or
    // measured.
    path->flat = false;
    return path;
}

Qz2dPath* SubPathClose2d(Qz2dPath* path) {
    const int32_t count = _qz2dSubPathCount(path);
    QZ2DCHECK(count > 0, "qvSListGetNumEntries((QvSList *)((path)->segments)) > 0", nullptr);
    Qz2dPathNode* nodes = _qz2dSubPathNodes(path);
    const QvV2d start = nodes[0].pos, end = nodes[count - 1].pos;
    // The comparison is exact: a path that already returned to its start gets no extra edge, and
    // any other gets a closing line, so first and last node end up at the same position.
    if (start.x != end.x || start.y != end.y) {
        if (SubPathLineto2d(path, start) == nullptr) return nullptr;
        nodes = _qz2dSubPathNodes(path);
    }
    Qz2dPathNode& last = nodes[_qz2dSubPathCount(path) - 1];
    // Node 0 holds the first edge's normal and the last node the closing edge's. Both get the
    // shared miter, so the seam looks like any other corner: a rectangle starting at (0, 0) with
    // normals (0, -1) and (-1, 0) there gets (-1, -1) at both ends.
    const QvV2d joint = Miter(nodes[0].normal, last.normal);
    last.normal = joint;
    nodes[0].normal = joint;
    path->closed = true;
    return path;
}

// Flattening of one Bézier into a sub-path, by bisection against the
// squared tolerance, at most 2^depth lines.
struct Flattener {
    Qz2dPath* flat;
    float tolerance;
    // Turns false at the first line that cannot be appended, and the remaining recursion then
    // returns at once.
    bool ok;
};

bool ControlPointPasses(const QvV2d& c, const QvV2d& p0, const QvV2d& d, float dd, float tol) {
    // Tests whether the squared distance of c from the line through p0 along d is below tol,
    // multiplied through by dd to avoid a division. With d = (10, 0) and c - p0 = (5, 1) it reads
    // (26 - tol) * 100 < 2500, true for tol above 1. If the curve ends where it starts, dd is 0
    // and the strict comparison fails, so a loop is split rather than reduced to a point.
    const float vx = c.x - p0.x, vy = c.y - p0.y;
    const float vd = vx * d.x + vy * d.y;
    return (vx * vx + vy * vy - tol) * dd < vd * vd;
}

void Bisect2d(Flattener& f, const QvV2d& p0, const QvV2d& c1, const QvV2d& c2, const QvV2d& p3,
              int32_t depth) {
    if (!f.ok) return;
    // Counted down before the test, so a depth of 0 gives one line at once and a depth of 2 at
    // most four.
    --depth;
    if (depth >= 0) {
        const QvV2d d = {p3.x - p0.x, p3.y - p0.y};
        const float dd = d.x * d.x + d.y * d.y;
        if (!ControlPointPasses(c1, p0, d, dd, f.tolerance) ||
            !ControlPointPasses(c2, p0, d, dd, f.tolerance)) {
            // Halves the curve at its middle parameter by repeated midpoints. For (0, 0), (0, 4),
            // (4, 4), (4, 0): m = (2, 4), l1 = (0, 2), r2 = (4, 2), l2 = (1, 3), r1 = (3, 3), and
            // mid = (2, 3), which lies on the curve.
            const QvV2d m = {(c1.x + c2.x) * 0.5f, (c1.y + c2.y) * 0.5f};
            const QvV2d l1 = {(p0.x + c1.x) * 0.5f, (p0.y + c1.y) * 0.5f};
            const QvV2d r2 = {(c2.x + p3.x) * 0.5f, (c2.y + p3.y) * 0.5f};
            const QvV2d l2 = {(l1.x + m.x) * 0.5f, (l1.y + m.y) * 0.5f};
            const QvV2d r1 = {(r2.x + m.x) * 0.5f, (r2.y + m.y) * 0.5f};
            const QvV2d mid = {(l2.x + r1.x) * 0.5f, (l2.y + r1.y) * 0.5f};
            // The left half must come first: lines are appended as the recursion reaches them, and
            // each starts at the last node in the target.
            Bisect2d(f, p0, l1, l2, mid, depth);
            Bisect2d(f, mid, r1, r2, p3, depth);
            return;
        }
    }
    // Only the end point is added; p0 is already the target's last node.
    if (SubPathLineto2d(f.flat, p3) == nullptr) f.ok = false;
}

// The public edit checks: a locked path.
#define QZ2DEDITABLE(path)                                                                   \
    QZ2DCHECK((path) != nullptr, "NULL != path", nullptr);                                 \
    QZ2DCHECK(_qz2dPathIsLocked(path), "_qz2dPathIsLocked(path)", nullptr)

}  // namespace

// Null counts as not locked, so the edit checks turn it down too.
bool _qz2dPathIsLocked(const Qz2dPath* path) { return path != nullptr && path->segmentCount < 0; }

// While locked, the pointer leads into the list and should not be kept across an append.
Qz2dPathNode* _qz2dSubPathNodes(const Qz2dPath* path) {
    if (path == nullptr) return nullptr;
    if (_qz2dPathIsLocked(path))
        return path->segments != nullptr
                   ? static_cast<Qz2dPathNode*>(_qvSListGetArray(List(path)))
                   : nullptr;
    return static_cast<Qz2dPathNode*>(path->segments);
}

int32_t _qz2dSubPathCount(const Qz2dPath* path) {
    if (path == nullptr) return 0;
    if (_qz2dPathIsLocked(path))
        return path->segments != nullptr ? _qvSListGetNumEntries(List(path)) : 0;
    return path->segmentCount;
}

bool _qz2dPathOpen() {
    Qz2dToolkitState& s = qz2dToolkitState;
    s.pathFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(Qz2dPath), kPathsPerBlock, alignof(Qz2dPath), kPathBlocksInAdvance, nullptr,
        qz2dHINTPATHFREELIST);
    if (s.pathFreeList == nullptr) return false;
    // The scratch path takes its record from the free list, which therefore has to exist first.
    s.scratchPath = Qz2dPathCreate();
    return s.scratchPath != nullptr;
}

bool _qz2dPathClose() {
    Qz2dToolkitState& s = qz2dToolkitState;
    // The scratch record must return to the free list before that list is destroyed. Both tests
    // let this run after an opening that failed halfway.
    if (s.scratchPath != nullptr) Qz2dPathDestroy(s.scratchPath);
    s.scratchPath = nullptr;
    if (s.pathFreeList != nullptr) QvFreeListDestroy(s.pathFreeList);
    s.pathFreeList = nullptr;
    return true;
}

Qz2dPath* _qz2dScratchPath() {
    Qz2dPath* scratch = qz2dToolkitState.scratchPath;
    QZ2DCHECK(scratch != nullptr, "scratchPath", nullptr);
    // Emptying at each request means the previous result is gone; callers finish with one sub-path
    // before they ask again for the next.
    return Qz2dPathEmpty(scratch);
}

Qz2dPath* Qz2dPathCreate() { return NewSubPath(); }

bool Qz2dPathDestroy(Qz2dPath* path) {
    if (path == nullptr) return false;
    // Takes the whole chain behind path with it, so it is meant for the head; a sub-path inside a
    // chain would leave the record before it with a dangling link.
    DestroyFollowing(path);
    SubPathDestroy2d(path);
    return true;
}

Qz2dPath* Qz2dPathLock(Qz2dPath* path) {
    QZ2DCHECK(path != nullptr, "NULL != path", nullptr);
    for (Qz2dPath* sub = path; sub != nullptr; sub = sub->next) {
        // A chain may be partly locked, for example after a failure further along; calling again
        // carries on with the rest.
        if (_qz2dPathIsLocked(sub)) continue;
        QvSList* list = _qvSListCreate(sizeof(Qz2dPathNode), qz2dHINTPATHLIST);
        if (list == nullptr) return nullptr;
        const int32_t count = sub->segmentCount;
        if (count > 0) {
            void* nodes = _qvSListGetNewEntries(list, count, qz2dHINTPATHAPPEND);
            if (nodes == nullptr) {
                _qvSListDestroy(list);
                return nullptr;
            }
            // The new list is complete before the old array is released and the record changed, so
            // a failure leaves this sub-path unlocked with its nodes intact.
            std::memcpy(nodes, sub->segments, sizeof(Qz2dPathNode) * count);
            _qvSListDestroyArray(sub->segments);
        }
        sub->segments = list;
        sub->segmentCount = -1;
    }
    return path;
}

Qz2dPath* Qz2dPathUnlock(Qz2dPath* path) {
    QZ2DCHECK(path != nullptr, "NULL != path", nullptr);
    for (Qz2dPath* sub = path; sub != nullptr; sub = sub->next) {
        if (!_qz2dPathIsLocked(sub)) continue;
        // Read before the conversion, because the count comes from the list while the sub-path is
        // locked.
        const int32_t count = _qz2dSubPathCount(sub);
        sub->segments = sub->segments != nullptr ? _qvSListToArray(List(sub)) : nullptr;
        // Storing a count of 0 or more is what marks the sub-path unlocked, so it comes after the
        // last use of segments as a list.
        sub->segmentCount = count;
    }
    return path;
}

Qz2dPath* Qz2dPathEmpty(Qz2dPath* path) {
    QZ2DCHECK(path != nullptr, "NULL != path", nullptr);
    DestroyFollowing(path);
    SubPathEmpty2d(path);
    // The former current sub-path may just have been destroyed; building starts again at the head.
    path->curr = path;
    return path;
}

Qz2dPath* Qz2dPathCopy(Qz2dPath* dst, const Qz2dPath* src) {
    QZ2DEDITABLE(dst);
    QZ2DCHECK(src != nullptr, "NULL != src", nullptr);
    // dst is emptied before src is read, so the two must be different paths. A later failure
    // returns null with dst holding the sub-paths copied so far. dst->curr stays at the head.
    Qz2dPathEmpty(dst);
    if (!SubPathCopy2d(dst, src)) return nullptr;
    Qz2dPath* tail = dst;
    for (const Qz2dPath* sub = src->next; sub != nullptr; sub = sub->next) {
        Qz2dPath* copy = NewSubPath();
        if (copy == nullptr) return nullptr;
        if (!SubPathCopy2d(copy, sub)) {
            SubPathDestroy2d(copy);
            return nullptr;
        }
        // Linked once its nodes are in place, so the chain never contains a half-copied sub-path.
        tail->next = copy;
        tail = copy;
    }
    return dst;
}

Qz2dPath* Qz2dPathMoveto(Qz2dPath* path, float x, float y) {
    QZ2DEDITABLE(path);
    Qz2dPath* curr = path->curr != nullptr ? path->curr : path;
    // An empty current sub-path is used as it is. Two movetos in a row leave a sub-path of one
    // node behind, the kind _qz2dPathOptimize drops.
    if (_qz2dSubPathCount(curr) > 0) {
        // A copied or streamed path points at its head: a new sub-path goes
        // after the last one, so that none is lost.
        while (curr->next != nullptr) curr = curr->next;
        Qz2dPath* sub = NewSubPath();
        if (sub == nullptr) return nullptr;
        curr->next = sub;
        curr = sub;
        path->curr = sub;
    }
    // The check on entry covered the head; the record appended to may be another one in the chain
    // with its own lock state.
    QZ2DCHECK(_qz2dPathIsLocked(curr), "_qz2dPathIsLocked(path)", nullptr);
    Qz2dPathNode* node = AppendNodes(curr, 1);
    if (node == nullptr) return nullptr;
    *node = Qz2dPathNode{qz2dMOVETO, {x, y}, {0.0f, 0.0f}, 0.0f};
    return path;
}

Qz2dPath* Qz2dPathLineto(Qz2dPath* path, float x, float y) {
    QZ2DEDITABLE(path);
    QZ2DCHECK(path->curr != nullptr, "curr", nullptr);
    return SubPathLineto2d(path->curr, QvV2d{x, y}) != nullptr ? path : nullptr;
}

Qz2dPath* Qz2dPathRLineto(Qz2dPath* path, float dx, float dy) {
    QZ2DEDITABLE(path);
    QZ2DCHECK(path->curr != nullptr, "curr", nullptr);
    const int32_t count = _qz2dSubPathCount(path->curr);
    QZ2DCHECK(count > 0, "qvSListGetNumEntries((QvSList *)((path)->segments)) > 0", nullptr);
    // The position is copied out, since the append that follows may move the nodes.
    const QvV2d last = _qz2dSubPathNodes(path->curr)[count - 1].pos;
    return Qz2dPathLineto(path, last.x + dx, last.y + dy);
}

Qz2dPath* Qz2dPathCurveto(Qz2dPath* path, float x1, float y1, float x2, float y2, float x3,
                          float y3) {
    QZ2DEDITABLE(path);
    QZ2DCHECK(path->curr != nullptr, "curr", nullptr);
    const QvV2d points[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    return SubPathCurveto2d(path->curr, points) != nullptr ? path : nullptr;
}

Qz2dPath* Qz2dPathRCurveto(Qz2dPath* path, float dx1, float dy1, float dx2, float dy2,
                           float dx3, float dy3) {
    QZ2DEDITABLE(path);
    QZ2DCHECK(path->curr != nullptr, "curr", nullptr);
    const int32_t count = _qz2dSubPathCount(path->curr);
    QZ2DCHECK(count > 0, "qvSListGetNumEntries((QvSList *)((path)->segments)) > 0", nullptr);
    // All three offsets count from this same point, not from one another: at (10, 10) the offsets
    // (0, 5), (5, 10), (10, 10) give (10, 15), (15, 20), (20, 20).
    const QvV2d last = _qz2dSubPathNodes(path->curr)[count - 1].pos;
    return Qz2dPathCurveto(path, last.x + dx1, last.y + dy1, last.x + dx2, last.y + dy2,
                           last.x + dx3, last.y + dy3);
}

Qz2dPath* Qz2dPathClose(Qz2dPath* path) {
    QZ2DEDITABLE(path);
    QZ2DCHECK(path->curr != nullptr, "curr", nullptr);
    return SubPathClose2d(path->curr) != nullptr ? path : nullptr;
}

Qz2dPath* Qz2dPathRect(Qz2dPath* path, float x, float y, float w, float h) {
    // Three sides are drawn and the close adds the fourth. For 0, 0, 2, 1 the five nodes have
    // distances 0, 2, 3, 5, 6. With positive w and h this order makes the right-hand normals point
    // outwards. A failing step leaves the nodes already added in the path.
    if (Qz2dPathMoveto(path, x, y) == nullptr || Qz2dPathLineto(path, x + w, y) == nullptr ||
        Qz2dPathLineto(path, x + w, y + h) == nullptr || Qz2dPathLineto(path, x, y + h) == nullptr)
        return nullptr;
    return Qz2dPathClose(path);
}

Qz2dPath* Qz2dPathRoundRect(Qz2dPath* path, float x, float y, float w, float h, float radius) {
    // The negated test sends a NaN radius to the plain rectangle as well.
    if (!(radius > 0.0f)) return Qz2dPathRect(path, x, y, w, h);
    // c is how far a control point lies from the corner: with r = 10 it is about 4.48, which is
    // 5.52 from the end of the arc.
    const float r = radius, c = (1.0f - kKappa) * r;
    // A straight side is drawn only if something is left between its two arcs; with w = 20 and r =
    // 10 the arcs meet, and a line there would have zero length.
    const bool wide = 2.0f * r < w, tall = 2.0f * r < h;
    bool ok = Qz2dPathMoveto(path, x + r, y) != nullptr;
    if (ok && wide) ok = Qz2dPathLineto(path, x + w - r, y) != nullptr;
    if (ok) ok = Qz2dPathCurveto(path, x + w - c, y, x + w, y + c, x + w, y + r) != nullptr;
    if (ok && tall) ok = Qz2dPathLineto(path, x + w, y + h - r) != nullptr;
    if (ok) ok = Qz2dPathCurveto(path, x + w, y + h - c, x + w - c, y + h, x + w - r, y + h) != nullptr;
    if (ok && wide) ok = Qz2dPathLineto(path, x + r, y + h) != nullptr;
    if (ok) ok = Qz2dPathCurveto(path, x + c, y + h, x, y + h - c, x, y + h - r) != nullptr;
    if (ok && tall) ok = Qz2dPathLineto(path, x, y + r) != nullptr;
    // Ends at the same x + r, y the moveto used, so the close finds equal points and adds no line.
    if (ok) ok = Qz2dPathCurveto(path, x, y + c, x + c, y, x + r, y) != nullptr;
    return ok ? Qz2dPathClose(path) : nullptr;
}

Qz2dPath* Qz2dPathOval(Qz2dPath* path, float x, float y, float w, float h) {
    // Four quarter curves from the middle of the y edge, turning the same way as the rectangle and
    // ending exactly on the start: 13 nodes, with no closing line.
    const float a = w / 2.0f, b = h / 2.0f, cx = x + a, cy = y + b;
    const float ak = a * kKappa, bk = b * kKappa;
    if (Qz2dPathMoveto(path, cx, y) == nullptr ||
        Qz2dPathCurveto(path, cx + ak, y, x + w, cy - bk, x + w, cy) == nullptr ||
        Qz2dPathCurveto(path, x + w, cy + bk, cx + ak, y + h, cx, y + h) == nullptr ||
        Qz2dPathCurveto(path, cx - ak, y + h, x, cy + bk, x, cy) == nullptr ||
        Qz2dPathCurveto(path, x, cy - bk, cx - ak, y, cx, y) == nullptr)
        return nullptr;
    return Qz2dPathClose(path);
}

Qz2dPath* _qz2dSubPathFlatten(Qz2dPath* flat, const Qz2dPath* path) {
    QZ2DEDITABLE(flat);
    // The source is read while the target grows, so they cannot be the same record. Sub-paths
    // after path are not visited; callers loop over the chain.
    QZ2DCHECK(path != nullptr && path != flat, "path", nullptr);
    Qz2dPath* target = flat->curr != nullptr ? flat->curr : flat;
    Flattener f = {target, _qz2dGetTolerance(), true};
    const Qz2dPathNode* nodes = _qz2dSubPathNodes(path);
    const int32_t count = _qz2dSubPathCount(path);
    for (int32_t i = 0; i < count && f.ok; ++i) {
        const Qz2dPathNode& node = nodes[i];
        const int32_t have = _qz2dSubPathCount(target);
        // A first node of another type is also copied as it is, since SubPathLineto2d needs a
        // point to start from. The normal copied into node 0 is replaced as soon as a line
        // follows.
        if (node.type == qz2dMOVETO || have == 0) {
            Qz2dPathNode* copy = AppendNodes(target, 1);
            if (copy == nullptr) return nullptr;
            *copy = node;
            continue;
        }
        // Nodes that came from a stream may end in the middle of a curve;
        // what is left of it is taken as a line.
        if (node.type == qz2dCURVETO && i + 2 < count) {
            // Taken by value from the target, whose nodes may move during the bisection.
            const QvV2d start = _qz2dSubPathNodes(target)[have - 1].pos;
            Bisect2d(f, start, node.pos, nodes[i + 1].pos, nodes[i + 2].pos,
                     qz2dToolkitState.flattenDepth);
            // Together with the loop's own step this passes all three nodes of the curve.
            i += 2;
        } else if (SubPathLineto2d(target, node.pos) == nullptr) {
            return nullptr;
        }
    }
    if (!f.ok) return nullptr;
    // Closing again, rather than copying the seam, makes the joint normal from the flattened
    // edges; a line is added only if the ends differ.
    if (path->closed && _qz2dSubPathCount(target) > 0 && SubPathClose2d(target) == nullptr)
        return nullptr;
    return flat;
}

Qz2dPath* Qz2dPathFlatten(Qz2dPath* path) {
    QZ2DEDITABLE(path);
    for (Qz2dPath* sub = path; sub != nullptr; sub = sub->next) {
        if (sub->flat) continue;
        Qz2dPath* scratch = _qz2dScratchPath();
        if (scratch == nullptr || _qz2dSubPathFlatten(scratch, sub) == nullptr) return nullptr;
        // Copying back appends to this sub-path, and the check on entry covered only the head.
        QZ2DCHECK(_qz2dPathIsLocked(sub), "_qz2dPathIsLocked(path)", nullptr);
        // Emptied only after its flattening succeeded. The record itself stays, so links, curr
        // pointers and the inset remain valid, and the copy restores the closed flag.
        SubPathEmpty2d(sub);
        if (!SubPathCopy2d(sub, scratch)) return nullptr;
        sub->flat = true;
    }
    return path;
}

Qz2dPath* Qz2dPathInset(Qz2dPath* path, float inset) {
    QZ2DCHECK(path != nullptr, "NULL != path", nullptr);
    for (Qz2dPath* sub = path; sub != nullptr; sub = sub->next) sub->inset = inset;
    return path;
}

float* _qz2dFlatSubPathExtendBBox(const Qz2dPath* path, float* box) {
    QZ2DCHECK(path != nullptr && box != nullptr, "path && box", nullptr);
    const Qz2dPathNode* nodes = _qz2dSubPathNodes(path);
    const int32_t count = _qz2dSubPathCount(path);
    for (int32_t i = 0; i < count; ++i) {
        const QvV2d& p = nodes[i].pos;
        // The box must come in with min not above max, such as a single point: the maximum is
        // tested only where the minimum did not move. Control points count like any node, hence
        // the flattening before this call.
        if (p.x < box[0])
            box[0] = p.x;
        else if (p.x > box[2])
            box[2] = p.x;
        if (p.y < box[1])
            box[1] = p.y;
        else if (p.y > box[3])
            box[3] = p.y;
    }
    return box;
}

Qz2dPath* Qz2dPathGetBBox(Qz2dPath* path, Qz2dBBox* bbox) {
    QZ2DCHECK(path != nullptr, "NULL != path", nullptr);
    QZ2DCHECK(bbox != nullptr, "bbox", nullptr);
    QZ2DCHECK(_qz2dSubPathCount(path) > 0, "qvSListGetNumEntries((QvSList *)((path)->segments)) > 0",
              nullptr);
    const QvV2d first = _qz2dSubPathNodes(path)[0].pos;
    // Starting from a node rather than from zeros keeps the origin out of the box unless the path
    // reaches it.
    float box[4] = {first.x, first.y, first.x, first.y};
    for (Qz2dPath* sub = path; sub != nullptr; sub = sub->next) {
        if (sub->flat) {
            _qz2dFlatSubPathExtendBBox(sub, box);
            continue;
        }
        // Control points can lie outside the curve: (0, 0), (0, 4), (4, 4), (4, 0) has them at y =
        // 4, but the curve itself rises no higher than 3.
        Qz2dPath* scratch = _qz2dScratchPath();
        if (scratch == nullptr || _qz2dSubPathFlatten(scratch, sub) == nullptr) return nullptr;
        _qz2dFlatSubPathExtendBBox(scratch, box);
    }
    *bbox = Qz2dBBox{box[0], box[1], box[2] - box[0], box[3] - box[1]};
    return path;
}

Qz2dPath* _qz2dPathOptimize(Qz2dPath* path) {
    QZ2DEDITABLE(path);
    Qz2dPath* head = nullptr;
    Qz2dPath* tail = nullptr;
    Qz2dPath* sub = path;
    while (sub != nullptr) {
        // Read first, because the record is either freed or has its link cleared below.
        Qz2dPath* next = sub->next;
        // The head can be dropped too, so the caller must go on with the returned pointer.
        // Sub-paths without nodes are kept.
        if (_qz2dSubPathCount(sub) == 1) {
            SubPathDestroy2d(sub);
        } else {
            sub->next = nullptr;
            if (tail != nullptr)
                tail->next = sub;
            else
                head = sub;
            tail = sub;
        }
        sub = next;
    }
    // The old current sub-path may be among those freed; building goes on at the last one that
    // remains.
    for (Qz2dPath* s = head; s != nullptr; s = s->next) s->curr = tail;
    return head;
}

Qz2dPath* Qz2dPathCreateMorphResultPath(const Qz2dPath* path) {
    if (path == nullptr) return nullptr;
    Qz2dPath* result = Qz2dPathCreate();
    if (result == nullptr) return nullptr;
    // Copying needs a locked result, which a new path is; unlocking comes last and turns the nodes
    // into arrays.
    if (Qz2dPathCopy(result, path) == nullptr) {
        Qz2dPathDestroy(result);
        return nullptr;
    }
    return Qz2dPathUnlock(result);
}

Qz2dPath* Qz2dPathMorph(Qz2dPath* result, const Qz2dPath* source, const Qz2dPath* destination,
                        float alpha) {
    QZ2DCHECK(result != nullptr && source != nullptr && destination != nullptr,
              "result && source && destination", nullptr);
    Qz2dPath* r = result;
    const Qz2dPath* s = source;
    const Qz2dPath* d = destination;
    // The result's chain sets how many sub-paths are mixed, and source and destination must reach
    // as far. A mismatch further along returns null with the earlier sub-paths already written.
    while (r != nullptr) {
        QZ2DCHECK(s != nullptr && d != nullptr, "source && destination", nullptr);
        const int32_t resCount = _qz2dSubPathCount(r);
        const int32_t srcCount = _qz2dSubPathCount(s);
        const int32_t dstCount = _qz2dSubPathCount(d);
        QZ2DCHECK(resCount == dstCount, "resCount == dstCount", nullptr);
        QZ2DCHECK(srcCount == dstCount, "srcCount == dstCount", nullptr);
        Qz2dPathNode* out = _qz2dSubPathNodes(r);
        const Qz2dPathNode* from = _qz2dSubPathNodes(s);
        const Qz2dPathNode* to = _qz2dSubPathNodes(d);
        // At the two ends whole nodes are copied, types included, which gives the exact values
        // without rounding. In between, the result keeps the node types it has.
        if (alpha == 1.0f || alpha == 0.0f) {
            if (resCount > 0) std::memcpy(out, alpha == 1.0f ? to : from, sizeof(Qz2dPathNode) * resCount);
        } else {
            for (int32_t i = 0; i < resCount; ++i) {
                // From 2 to 6 at alpha 0.25 gives 3; an alpha outside 0 to 1 extrapolates.
                auto mix = [alpha](float a, float b) { return a + (b - a) * alpha; };
                out[i].pos = {mix(from[i].pos.x, to[i].pos.x), mix(from[i].pos.y, to[i].pos.y)};
                // Normals and distances are mixed like positions, not derived again from the mixed
                // points: (1, 0) and (0, 1) at one half give (0.5, 0.5).
                out[i].normal = {mix(from[i].normal.x, to[i].normal.x),
                                 mix(from[i].normal.y, to[i].normal.y)};
                out[i].dist = mix(from[i].dist, to[i].dist);
            }
        }
        r = r->next;
        s = s->next;
        d = d->next;
    }
    return result;
}

bool QvV2dIsInPath(const QvV2d* point, const Qz2dPath* path) {
    QZ2DCHECK(point != nullptr && path != nullptr, "point && path", false);
    // Closing put the last node on the first, so the pairs of neighbours below cover the whole
    // outline without a wrap-around edge.
    QZ2DCHECK(path->closed, "TRUE == path->closed", false);
    const Qz2dPathNode* nodes = _qz2dSubPathNodes(path);
    const int32_t count = _qz2dSubPathCount(path);
    const float px = point->x, py = point->y;
    int32_t crossings = 0;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const QvV2d& p1 = nodes[i].pos;
        const QvV2d& p2 = nodes[i + 1].pos;
        // Counts edges met by a ray towards larger x. The y range leaves out its lower end and
        // includes its upper one, so a ray through a corner between edges spanning 0 to 1 and 1 to
        // 2 counts once; horizontal edges never count.
        if (py > std::fmin(p1.y, p2.y) && py <= std::fmax(p1.y, p2.y) &&
            px <= std::fmax(p1.x, p2.x) && p1.y != p2.y) {
            // For a vertical edge the test above already decided. Otherwise px is compared with
            // the edge's x at height py: for (0, 0) to (4, 4) and py = 2 that is 2.
            if (p1.x == p2.x || px <= (py - p1.y) * (p2.x - p1.x) / (p2.y - p1.y) + p1.x)
                ++crossings;
        }
    }
    // An odd number of crossings means inside: in the rectangle 0, 0, 2, 1 the point (1, 0.5)
    // meets only the right side.
    return (crossings & 1) != 0;
}

QvV2d* QvV2dInvertTransform(QvV2d* pointOut, const QvV2d* pointIn) {
    QZ2DCHECK(pointOut != nullptr && pointIn != nullptr, "pointOut && pointIn", nullptr);
    const QvMatrix* top = _qz2dCTMGetDirect();
    QZ2DCHECK(top != nullptr, "ctmStack[ctmTop]", nullptr);
    QvMatrix inverse;
    QvMatrixInvert(&inverse, top);
    // The input is copied before pointOut is written, so both may be the same vector. The point is
    // taken at z = 0, and the z of the result is dropped.
    const QvV3d in = {pointIn->x, pointIn->y, 0.0f};
    QvV3d out;
    QvV3dTransformPoint(&out, &in, &inverse);
    *pointOut = QvV2d{out.x, out.y};
    return pointOut;
}
