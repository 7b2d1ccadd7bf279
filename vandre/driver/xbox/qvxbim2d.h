#pragma once

// The device's immediate 2D renderer: screen-space vertices drawn as lines,
// triangles and primitives over the current camera.
//
// This device has no rasteriser for them yet: a draw is checked and then
// recorded as the draw the device would make (its primitive, its counts, the
// texture raster bound and its first vertices in drawing order), so the
// callers' work can be seen by a test.

#include <cstdint>

#include "vandre/src/qvdevice.h"

// One vertex of every 2D draw (28 bytes, the stride of the vertex data).
struct QvIm2DVertex {
    float x;        // screen position in pixels
    float y;
    float z;        // screen z, between the device's near and far screen z
    float rhw;      // reciprocal of the camera-space z, for perspective texturing
    uint32_t colour;  // alpha << 24 | red << 16 | green << 8 | blue
    float u;
    float v;
};

static_assert(sizeof(QvIm2DVertex) == 28);

// The draws of the 2D renderer. Each checks its arguments (ASSERT reports)
// and draws nothing, answering false, for bad ones: no vertices, an index
// outside the vertices, too few vertices for the primitive, or an unknown
// primitive type (which also raises E_QX_INVALIDPRIMTYPE).
bool _qvXbIm2DRenderLine(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                         int32_t vert2);
bool _qvXbIm2DRenderTriangle(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                             int32_t vert2, int32_t vert3);
bool _qvXbIm2DRenderPrimitive(int32_t primType, QvIm2DVertex* vertices, int32_t numVertices);
bool _qvXbIm2DRenderIndexedPrimitive(int32_t primType, QvIm2DVertex* vertices,
                                     int32_t numVertices, const uint16_t* indices,
                                     int32_t numIndices);

// Run at device start and stop; the start forgets every recorded draw.
bool _qvXbIm2DRenderOpen();
void _qvXbIm2DRenderClose();

// ---------------------------------------------------------------- test side

constexpr int32_t qvXBIM2DRECORDEDVERTICES = 16;

// The last draw made. A line records a line list of its two vertices, a
// triangle a triangle list of its three.
struct QvXbIm2DDraw {
    int32_t primType;     // the engine's primitive type
    int32_t numVertices;  // vertices handed to the draw
    int32_t numIndices;   // 0 unless indexed
    void* textureRaster;  // the texture raster render state at the draw
    // The first vertices in drawing order (through the indices for an
    // indexed draw); numRecorded of them are valid.
    int32_t numRecorded;
    QvIm2DVertex recorded[qvXBIM2DRECORDEDVERTICES];
};

// The draws made since the device started, and the last of them (all zero
// before the first).
uint32_t _qvXbIm2DGetDrawCount();
const QvXbIm2DDraw* _qvXbIm2DGetLastDraw();
