/*
 * Builds and queries axis-aligned boxes, treating the three axes independently. A box has to start
 * from a real point, through QvBBoxInitialize or QvBBoxCalculate, before QvBBoxAddPoint can widen
 * it. Null pointers are asserted on and then refused with a null or zero result.
 */
#include "vandre/src/qvbbox.h"

#include "vandre/src/plcore/qvdebug.h"

namespace {

// Widens the box just enough to take the point in; a point already inside changes nothing. Adding
// (5, -1, 0) to a box holding just the origin gives inf (0, -1, 0) and sup (5, 0, 0).
void Grow(QvBBox* boundBox, const QvV3d* vertex) {
    if (boundBox->inf.x > vertex->x) boundBox->inf.x = vertex->x;
    if (boundBox->inf.y > vertex->y) boundBox->inf.y = vertex->y;
    if (boundBox->inf.z > vertex->z) boundBox->inf.z = vertex->z;
    if (boundBox->sup.x < vertex->x) boundBox->sup.x = vertex->x;
    if (boundBox->sup.y < vertex->y) boundBox->sup.y = vertex->y;
    if (boundBox->sup.z < vertex->z) boundBox->sup.z = vertex->z;
}

}  // namespace

QvBBox* QvBBoxInitialize(QvBBox* boundBox, const QvV3d* vertex) {
    QVASSERT(boundBox);
    QVASSERT(vertex);
    if (boundBox == nullptr || vertex == nullptr) return nullptr;
    boundBox->inf = *vertex;
    boundBox->sup = *vertex;
    return boundBox;
}

QvBBox* QvBBoxAddPoint(QvBBox* boundBox, const QvV3d* vertex) {
    QVASSERT(boundBox);
    QVASSERT(vertex);
    if (boundBox == nullptr || vertex == nullptr) return nullptr;
    Grow(boundBox, vertex);
    return boundBox;
}

QvBBox* QvBBoxCalculate(QvBBox* boundBox, const QvV3d* verts, int32_t numVerts) {
    QVASSERT(boundBox);
    QVASSERT(verts);
    QVASSERT(numVerts > 0);
    // With no point there is no box to make; the caller's box stays as it was.
    if (boundBox == nullptr || verts == nullptr || numVerts <= 0) return nullptr;
    // Seeding both corners from the first point, not from zero, keeps the origin out of a box
    // whose points lie elsewhere.
    boundBox->inf = verts[0];
    boundBox->sup = verts[0];
    for (int32_t i = 1; i < numVerts; ++i) Grow(boundBox, &verts[i]);
    return boundBox;
}

int32_t QvBBoxContainsPoint(const QvBBox* boundBox, const QvV3d* vertex) {
    QVASSERT(boundBox);
    QVASSERT(vertex);
    if (boundBox == nullptr || vertex == nullptr) return 0;
    if (boundBox->inf.x > vertex->x) return 0;
    if (boundBox->inf.y > vertex->y) return 0;
    if (boundBox->inf.z > vertex->z) return 0;
    if (boundBox->sup.x < vertex->x) return 0;
    if (boundBox->sup.y < vertex->y) return 0;
    if (boundBox->sup.z < vertex->z) return 0;
    return 1;
}
