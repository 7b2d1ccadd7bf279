#pragma once

// Immediate 2D: screen-space vertices drawn at once over the current camera
// (HUD, UI, fades, debug drawing). The core checks the arguments (ASSERT
// reports) and hands each draw to the opened device; the vertex is the
// device's. The screen z that puts a vertex on the near or far plane comes
// from QvIm2DGetNearScreenZ and QvIm2DGetFarScreenZ (qvdevice.h).

#include <cstdint>

#include "vandre/driver/xbox/qvxbim2d.h"
#include "vandre/src/qvdevice.h"

enum QvPrimitiveType : int32_t {
    qvPRIMTYPELINELIST = 1,
    qvPRIMTYPEPOLYLINE = 2,
    qvPRIMTYPETRILIST = 3,
    qvPRIMTYPETRISTRIP = 4,
    qvPRIMTYPETRIFAN = 5,
    qvPRIMTYPEPOINTS = 6,  // not a 2D primitive
};

// The fewest vertices (or indices) a primitive type draws with: 2 for the
// line types, 3 for the triangle types, 0 for any other type.
constexpr int32_t QvPrimTypeMinVertices(int32_t primType) {
    return primType == qvPRIMTYPELINELIST || primType == qvPRIMTYPEPOLYLINE ? 2
           : primType >= qvPRIMTYPETRILIST && primType <= qvPRIMTYPETRIFAN  ? 3
                                                                           : 0;
}

// Each returns the device's answer. A call whose arguments would make the
// device read outside the vertices or indices (or through a null pointer) is
// reported and answers false without reaching the device.
bool QvIm2DRenderLine(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1, int32_t vert2);
bool QvIm2DRenderTriangle(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                          int32_t vert2, int32_t vert3);
bool QvIm2DRenderPrimitive(QvPrimitiveType primType, QvIm2DVertex* vertices,
                           int32_t numVertices);
// indices: numIndices 16-bit vertex numbers; each must lie below numVertices.
bool QvIm2DRenderIndexedPrimitive(QvPrimitiveType primType, QvIm2DVertex* vertices,
                                  int32_t numVertices, const uint16_t* indices,
                                  int32_t numIndices);
