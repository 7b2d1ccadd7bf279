#include "vandre/driver/xbox/qvxbim2d.h"

#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvrenderstate.h"

namespace {

uint32_t drawCount = 0;
QvXbIm2DDraw lastDraw = {};

// The fewest vertices a primitive type draws with: 2 for the line types, 3
// for the triangle types, 0 for a type that is not a 2D primitive.
int32_t MinVerticesOf(int32_t primType) {
    switch (primType) {
        case qvPRIMTYPELINELIST:
        case qvPRIMTYPEPOLYLINE:
            return 2;
        case qvPRIMTYPETRILIST:
        case qvPRIMTYPETRISTRIP:
        case qvPRIMTYPETRIFAN:
            return 3;
        default:
            return 0;
    }
}

// Starts the record of a draw; its vertices follow through Keep.
void BeginRecord(int32_t primType, int32_t numVertices, int32_t numIndices) {
    ++drawCount;
    lastDraw.primType = primType;
    lastDraw.numVertices = numVertices;
    lastDraw.numIndices = numIndices;
    lastDraw.textureRaster = nullptr;
    _qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &lastDraw.textureRaster);
    lastDraw.numRecorded = 0;
}

void Keep(const QvIm2DVertex& vertex) {
    if (lastDraw.numRecorded < qvXBIM2DRECORDEDVERTICES)
        lastDraw.recorded[lastDraw.numRecorded++] = vertex;
}

// The checks every primitive draw makes: a known type, vertices to read and
// enough of them (`count`: vertices, or indices for an indexed draw).
bool CheckPrimitive(int32_t primType, const QvIm2DVertex* vertices, int32_t count) {
    const int32_t minVertices = MinVerticesOf(primType);
    if (minVertices == 0) {
        QVERROR(qvDEVICEPLUGINID, E_QX_INVALIDPRIMTYPE, primType);
        return false;
    }
    QVASSERT(vertices);
    QVASSERT(count >= minVertices);
    return vertices != nullptr && count >= minVertices;
}

}  // namespace

bool _qvXbIm2DRenderLine(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                         int32_t vert2) {
    QVASSERT(vertices);
    QVASSERT(vert1 >= 0 && vert1 < numVertices);
    QVASSERT(vert2 >= 0 && vert2 < numVertices);
    if (vertices == nullptr || vert1 < 0 || vert1 >= numVertices || vert2 < 0 ||
        vert2 >= numVertices)
        return false;
    BeginRecord(qvPRIMTYPELINELIST, 2, 0);
    Keep(vertices[vert1]);
    Keep(vertices[vert2]);
    return true;
}

bool _qvXbIm2DRenderTriangle(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                             int32_t vert2, int32_t vert3) {
    QVASSERT(vertices);
    QVASSERT(vert1 >= 0 && vert1 < numVertices);
    QVASSERT(vert2 >= 0 && vert2 < numVertices);
    QVASSERT(vert3 >= 0 && vert3 < numVertices);
    if (vertices == nullptr || vert1 < 0 || vert1 >= numVertices || vert2 < 0 ||
        vert2 >= numVertices || vert3 < 0 || vert3 >= numVertices)
        return false;
    BeginRecord(qvPRIMTYPETRILIST, 3, 0);
    Keep(vertices[vert1]);
    Keep(vertices[vert2]);
    Keep(vertices[vert3]);
    return true;
}

bool _qvXbIm2DRenderPrimitive(int32_t primType, QvIm2DVertex* vertices, int32_t numVertices) {
    if (!CheckPrimitive(primType, vertices, numVertices)) return false;
    BeginRecord(primType, numVertices, 0);
    for (int32_t i = 0; i < numVertices && i < qvXBIM2DRECORDEDVERTICES; ++i) Keep(vertices[i]);
    return true;
}

bool _qvXbIm2DRenderIndexedPrimitive(int32_t primType, QvIm2DVertex* vertices,
                                     int32_t numVertices, const uint16_t* indices,
                                     int32_t numIndices) {
    if (!CheckPrimitive(primType, vertices, numIndices)) return false;
    QVASSERT(indices);
    if (indices == nullptr) return false;
    // Every index must name one of the vertices, or the draw would read
    // beyond them.
    for (int32_t i = 0; i < numIndices; ++i) {
        const int32_t index = indices[i];
        QVASSERT(index < numVertices);
        if (index >= numVertices) return false;
    }
    BeginRecord(primType, numVertices, numIndices);
    for (int32_t i = 0; i < numIndices && i < qvXBIM2DRECORDEDVERTICES; ++i)
        Keep(vertices[indices[i]]);
    return true;
}

bool _qvXbIm2DRenderOpen() {
    drawCount = 0;
    lastDraw = QvXbIm2DDraw{};
    return true;
}

void _qvXbIm2DRenderClose() {}

uint32_t _qvXbIm2DGetDrawCount() { return drawCount; }

const QvXbIm2DDraw* _qvXbIm2DGetLastDraw() { return &lastDraw; }
