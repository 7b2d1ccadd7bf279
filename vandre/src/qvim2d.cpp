#include "vandre/src/qvim2d.h"

#include <cstddef>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvengine.h"

namespace {

// Reports every index that does not name one of the vertices; true when
// all do. The count is compared as a 16-bit value, like the indices: for a
// count that is not negative that is never more than the vertices given.
bool validate_vertices(int32_t numVertices, const uint16_t* indices, int32_t numIndices) {
    const uint16_t limit = static_cast<uint16_t>(numVertices);
    bool allValid = true;
    for (int32_t i = 0; i < numIndices; ++i) {
        const bool validIndex = indices[i] < limit;
        QVASSERT(validIndex);
        allValid = allValid && validIndex;
    }
    return allValid;
}

}  // namespace

bool QvIm2DRenderLine(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1, int32_t vert2) {
    QVASSERT(vertices);
    QVASSERT(numVertices > 0);
    QVASSERT(vert1 < numVertices);
    QVASSERT(vert2 < numVertices);
    QVASSERT(0 <= vert1);
    QVASSERT(0 <= vert2);
    // The device would read the named vertices.
    if (vertices == nullptr || vert1 < 0 || vert1 >= numVertices || vert2 < 0 ||
        vert2 >= numVertices)
        return false;
    QvIm2DRenderLineFunction draw = QVSRCGLOBAL(dOpenDevice).fpIm2DRenderLine;
    if (draw == nullptr) return false;
    return draw(vertices, numVertices, vert1, vert2);
}

bool QvIm2DRenderTriangle(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                          int32_t vert2, int32_t vert3) {
    QVASSERT(vertices);
    QVASSERT(numVertices > 0);
    QVASSERT(vert1 < numVertices);
    QVASSERT(vert2 < numVertices);
    QVASSERT(vert3 < numVertices);
    QVASSERT(0 <= vert1);
    QVASSERT(0 <= vert2);
    QVASSERT(0 <= vert3);
    if (vertices == nullptr || vert1 < 0 || vert1 >= numVertices || vert2 < 0 ||
        vert2 >= numVertices || vert3 < 0 || vert3 >= numVertices)
        return false;
    QvIm2DRenderTriangleFunction draw = QVSRCGLOBAL(dOpenDevice).fpIm2DRenderTriangle;
    if (draw == nullptr) return false;
    return draw(vertices, numVertices, vert1, vert2, vert3);
}

bool QvIm2DRenderPrimitive(QvPrimitiveType primType, QvIm2DVertex* vertices,
                           int32_t numVertices) {
    QVASSERT(vertices);
    QVASSERT(numVertices);
    QVASSERT(0 <= numVertices);
    // No vertices at all reaches the device, which draws nothing.
    if (vertices == nullptr || numVertices < 0) return false;
    QvIm2DRenderPrimitiveFunction draw = QVSRCGLOBAL(dOpenDevice).fpIm2DRenderPrimitive;
    if (draw == nullptr) return false;
    return draw(primType, vertices, numVertices);
}

bool QvIm2DRenderIndexedPrimitive(QvPrimitiveType primType, QvIm2DVertex* vertices,
                                  int32_t numVertices, const uint16_t* indices,
                                  int32_t numIndices) {
    QVASSERT(0 <= numVertices);
    QVASSERT((0 == numVertices) || (NULL != vertices));
    QVASSERT(0 <= numIndices);
    QVASSERT((0 == numIndices) || (NULL != indices));
    // Indices that cannot be walked are not checked; the call is refused below.
    const bool indicesReadable = numIndices == 0 || (numIndices > 0 && indices != nullptr);
    const bool indicesValid =
        indicesReadable && validate_vertices(numVertices, indices, numIndices);
    QvIm2DRenderIndexedPrimitiveFunction draw =
        QVSRCGLOBAL(dOpenDevice).fpIm2DRenderIndexedPrimitive;
    QVASSERT(NULL != QVSRCGLOBAL(dOpenDevice).fpIm2DRenderIndexedPrimitive);
    // An index past the vertices would make the device read beyond them, so
    // such a primitive is reported and not drawn.
    if (numVertices < 0 || (numVertices > 0 && vertices == nullptr) || !indicesValid ||
        draw == nullptr)
        return false;
    return draw(primType, vertices, numVertices, indices, numIndices);
}
