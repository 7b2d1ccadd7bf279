#pragma once

// Axis-aligned bounding boxes of 3D points. Cameras keep the box of their
// view frustum with these; world and geometry code use them for sectors and
// morph targets.

#include <cstdint>

#include "vandre/src/qvvector.h"

// sup is the maximum corner, inf the minimum corner; a box made by the
// operations below has sup >= inf in every component.
struct QvBBox {
    QvV3d sup;
    QvV3d inf;
};

// Every comparison is a strict single-precision test, so a component that is
// not a number never changes a box.
QvBBox* QvBBoxInitialize(QvBBox* boundBox, const QvV3d* vertex);
QvBBox* QvBBoxAddPoint(QvBBox* boundBox, const QvV3d* vertex);
// verts is a packed array of numVerts points, at least one; for fewer the box
// is left alone and the result is null.
QvBBox* QvBBoxCalculate(QvBBox* boundBox, const QvV3d* verts, int32_t numVerts);
// Points on a face, edge or corner are inside.
int32_t QvBBoxContainsPoint(const QvBBox* boundBox, const QvV3d* vertex);
