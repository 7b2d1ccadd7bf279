// Triangulation of a flattened closed sub-path by ear cutting, splitting at
// an intruding vertex where the ear would contain one.
#include <cmath>

#include "vandre/tool/2d/qz2d.h"
#include "vandre/tool/2d/qz2dbrush.h"
#include "vandre/tool/2d/qz2dpath.h"
#include "vandre/tool/2d/qz2dpriv.h"

struct qz2dTriVert {
    qz2dTriVert* next;
    int32_t index;  // into the points; -1 while new
};

struct qz2dTriPoly {
    uint32_t reserved;
    qz2dTriVert* verts;  // its next is the first vertex
    qz2dTriOutput* output;
    int32_t vertCount;
    const QvV2d* points;  // shared by every polygon split from one path
    qz2dTriPoly* pending;  // the next polygon waiting on the work stack
};

namespace {

constexpr uint32_t kTriPerBlock = 32;
constexpr uint32_t kTriBlocksInAdvance = 1;

enum : int32_t {
    kLeft = 1,
    kRight = 2,
    kOnLine = 4,
};

qz2dTriVert* NewVert(int32_t index, qz2dTriVert* next) {
    auto* vert = Qz2dAlloc<qz2dTriVert>(qz2dToolkitState.triVertFreeList, qz2dHINTOPEN);
    if (vert != nullptr) *vert = qz2dTriVert{next, index};
    return vert;
}

qz2dTriPoly* NewPoly(qz2dTriOutput* output, const QvV2d* points) {
    auto* poly = Qz2dAlloc<qz2dTriPoly>(qz2dToolkitState.triPolyFreeList, qz2dHINTOPEN);
    if (poly != nullptr) *poly = qz2dTriPoly{0, nullptr, output, 0, points, nullptr};
    return poly;
}

void DestroyPoly(qz2dTriPoly* poly) {
    qz2dTriVert* vert = poly->verts;
    for (int32_t i = 0; i < poly->vertCount && vert != nullptr; ++i) {
        qz2dTriVert* next = vert->next;
        Qz2dFree(qz2dToolkitState.triVertFreeList, vert);
        vert = next;
    }
    Qz2dFree(qz2dToolkitState.triPolyFreeList, poly);
}

// (a - p) . n with n the unit normal (b.y - a.y, a.x - b.x) of a -> b.
float Distance(const QvV2d& p, const QvV2d& a, const QvV2d& b) {
    float nx = b.y - a.y, ny = a.x - b.x;
    const float length = std::sqrt(nx * nx + ny * ny);
    if (length > 0.0f) {
        nx /= length;
        ny /= length;
    }
    return (a.x - p.x) * nx + (a.y - p.y) * ny;
}

int32_t Classify(const QvV2d& p, const QvV2d& a, const QvV2d& b) {
    const float d = Distance(p, a, b);
    if (d > 0.0f) return kLeft;
    if (d < 0.0f) return kRight;
    return kOnLine;
}

// Inside the triangle (a, b, c) or on one of its edges: right of none of them.
bool InOrOnTriangle(const QvV2d& p, const QvV2d& a, const QvV2d& b, const QvV2d& c) {
    return Classify(p, a, b) != kRight && Classify(p, b, c) != kRight && Classify(p, c, a) != kRight;
}

bool SamePoint(const QvV2d& a, const QvV2d& b) { return a.x == b.x && a.y == b.y; }

void Emit(qz2dTriOutput* output, int32_t a, int32_t b, int32_t c) {
    uint32_t* out = output->indices + output->count;
    out[0] = static_cast<uint32_t>(a);
    out[1] = static_cast<uint32_t>(b);
    out[2] = static_cast<uint32_t>(c);
    output->count += 3;
}

// Splits at a and b: a .. b, then a copy of b, stay; b .. a, then a copy of
// a, form the new polygon. Null (nothing changed) when a vertex cannot be had.
qz2dTriPoly* Split(qz2dTriPoly* poly, qz2dTriVert* a, qz2dTriVert* b) {
    QZ2DCHECK(a != b, "v0 != v1", nullptr);
    qz2dTriPoly* other = NewPoly(poly->output, poly->points);
    qz2dTriVert* copyB = NewVert(b->index, nullptr);
    qz2dTriVert* copyA = NewVert(a->index, nullptr);
    if (other == nullptr || copyA == nullptr || copyB == nullptr) {
        Qz2dFree(qz2dToolkitState.triPolyFreeList, other);
        Qz2dFree(qz2dToolkitState.triVertFreeList, copyA);
        Qz2dFree(qz2dToolkitState.triVertFreeList, copyB);
        return nullptr;
    }
    int32_t kept = 1;
    qz2dTriVert* beforeB = a;
    while (beforeB->next != b) {
        beforeB = beforeB->next;
        ++kept;
    }
    qz2dTriVert* beforeA = b;
    while (beforeA->next != a) beforeA = beforeA->next;
    // The kept ring: a .. beforeB, copyB, back to a.
    beforeB->next = copyB;
    copyB->next = a;
    poly->verts = copyB;
    // The new ring: b .. beforeA, copyA, back to b.
    beforeA->next = copyA;
    copyA->next = b;
    other->verts = copyA;
    other->vertCount = poly->vertCount - kept + 1;
    poly->vertCount = kept + 1;
    return other;
}

// One step on a polygon: emits its triangle, or splits it (answering the
// split-off part, which is worked on first). Null when it is done with.
qz2dTriPoly* TriangulateStep(qz2dTriPoly* poly, bool* failed) {
    const QvV2d* p = poly->points;
    if (poly->vertCount < 3) return nullptr;
    if (poly->vertCount == 3) {
        qz2dTriVert* v = poly->verts;
        Emit(poly->output, v->index, v->next->index, v->next->next->index);
        return nullptr;
    }
    // A convex vertex: next strictly left of prev -> cur.
    qz2dTriVert* prev = poly->verts;
    bool found = false;
    for (int32_t i = 0; i < poly->vertCount; ++i, prev = prev->next) {
        const qz2dTriVert* cur = prev->next;
        if (Classify(p[cur->next->index], p[prev->index], p[cur->index]) == kLeft) {
            found = true;
            break;
        }
    }
    if (!found) return nullptr;
    poly->verts = prev;
    qz2dTriVert* a = prev;
    qz2dTriVert* convex = a->next;
    qz2dTriVert* c = convex->next;
    // The intruder farthest from the diagonal c -> a.
    qz2dTriVert* intruder = nullptr;
    float farthest = 0.0f;
    // A vertex on an edge of the ear intrudes as well: cutting the ear would
    // leave a triangle outside the polygon (the rest turns inside out).
    for (qz2dTriVert* v = c->next; v != a; v = v->next) {
        const QvV2d& q = p[v->index];
        if (!InOrOnTriangle(q, p[a->index], p[convex->index], p[c->index]) ||
            SamePoint(q, p[a->index]) || SamePoint(q, p[convex->index]) || SamePoint(q, p[c->index]))
            continue;
        const float distance = std::fabs(Distance(p[v->index], p[c->index], p[a->index]));
        if (distance > farthest) {
            farthest = distance;
            intruder = v;
        }
    }
    qz2dTriPoly* other = intruder == nullptr ? Split(poly, a, c) : Split(poly, convex, intruder);
    if (other == nullptr) *failed = true;
    return other;
}

}  // namespace

bool _qz2dTriangulateOpen() {
    Qz2dToolkitState& s = qz2dToolkitState;
    s.triVertFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(qz2dTriVert), kTriPerBlock, alignof(qz2dTriVert), kTriBlocksInAdvance, nullptr,
        qz2dHINTOPEN);
    s.triPolyFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(qz2dTriPoly), kTriPerBlock, alignof(qz2dTriPoly), kTriBlocksInAdvance, nullptr,
        qz2dHINTOPEN);
    return s.triVertFreeList != nullptr && s.triPolyFreeList != nullptr;
}

bool _qz2dTriangulateClose() {
    Qz2dToolkitState& s = qz2dToolkitState;
    if (s.triVertFreeList != nullptr) QvFreeListDestroy(s.triVertFreeList);
    if (s.triPolyFreeList != nullptr) QvFreeListDestroy(s.triPolyFreeList);
    s.triVertFreeList = nullptr;
    s.triPolyFreeList = nullptr;
    return true;
}

Qz2dPath* _qz2dPathTriangulate(Qz2dPath* path, int32_t* numTriangles, uint32_t* indices) {
    QZ2DCHECK(path != nullptr, "path", nullptr);
    QZ2DCHECK(numTriangles != nullptr && indices != nullptr, "numTriangles && indices", nullptr);
    Qz2dToolkitState& s = qz2dToolkitState;
    *numTriangles = 0;
    s.triOutput = qz2dTriOutput{0, indices};
    const Qz2dPathNode* nodes = _qz2dSubPathNodes(path);
    const int32_t points = _qz2dSubPathCount(path) - 1;
    if (points < 3) return path;

    // The points are the node positions; the last node repeats the first.
    auto* shared = static_cast<QvV2d*>(QvMalloc(sizeof(QvV2d) * points, qz2dHINTCALL));
    qz2dTriPoly* root = shared != nullptr ? NewPoly(&s.triOutput, shared) : nullptr;
    if (root == nullptr) {
        if (shared != nullptr) QvFree(shared);
        return nullptr;
    }
    bool failed = false;
    qz2dTriVert* last = nullptr;
    for (int32_t i = points - 1; i >= 0 && !failed; --i) {
        shared[i] = nodes[i].pos;
        qz2dTriVert* vert = NewVert(i, root->verts);
        if (vert == nullptr) {
            failed = true;
            break;
        }
        if (last == nullptr) last = vert;
        root->verts = vert;
        ++root->vertCount;
    }
    if (!failed) {
        last->next = root->verts;  // close the ring
        root->verts = last;        // whose next is the first vertex
    } else if (last != nullptr) {
        last->next = root->verts;
        root->verts = last;
    }

    // Polygons wait on an explicit stack: a split-off part is worked on
    // before the rest, however deep the splitting goes.
    qz2dTriPoly* stack = failed ? nullptr : root;
    if (failed) DestroyPoly(root);
    while (stack != nullptr) {
        qz2dTriPoly* poly = stack;
        qz2dTriPoly* other = failed ? nullptr : TriangulateStep(poly, &failed);
        if (other != nullptr) {
            other->pending = poly;
            stack = other;
            continue;
        }
        // Done with: emitted, nothing convex left, or a failure.
        stack = poly->pending;
        DestroyPoly(poly);
    }
    QvFree(shared);
    if (failed) return nullptr;
    *numTriangles = s.triOutput.count / 3;
    return path;
}
