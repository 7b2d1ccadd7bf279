#pragma once

// The device's immediate 2D renderer: screen-space vertices drawn as lines,
// triangles and primitives over the current camera, through three vertex
// programs made at device start (colour and texture, colour only, texture
// only) that put a vertex at (x, y) on target pixel (x, y); the viewport
// only clips.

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
// and draws nothing for bad ones: no vertices, an index outside the
// vertices, too few vertices (indices) for the primitive, or an unknown
// primitive type (which raises E_QX_INVALIDPRIMTYPE, "Unknown primitive
// type %d"). Every vertex array has the stride 28.
bool _qvXbIm2DRenderLine(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                         int32_t vert2);
bool _qvXbIm2DRenderTriangle(QvIm2DVertex* vertices, int32_t numVertices, int32_t vert1,
                             int32_t vert2, int32_t vert3);
bool _qvXbIm2DRenderPrimitive(int32_t primType, QvIm2DVertex* vertices, int32_t numVertices);
bool _qvXbIm2DRenderIndexedPrimitive(int32_t primType, QvIm2DVertex* vertices,
                                     int32_t numVertices, const uint16_t* indices,
                                     int32_t numIndices);

// The device's primitive for an engine primitive type (1-5); 0 for any other.
uint32_t _qvXbPrimTypeToD3D(int32_t primType);

// Device start makes the three vertex programs (true when all three were
// made); stop deletes those that exist.
bool _qvXbIm2DRenderOpen();
void _qvXbIm2DRenderClose();

// Selects the program (no texture: colour only; texture and colour: colour
// and texture; texture alone: texture only) and loads its two constants from
// the viewport and the back-buffer scale: c[0] = (scale x, scale y, depth
// scale, 1), c[1] = the viewport's top-left corner.
void _qvXbIm2DRenderSetVertexShader(bool withColour, bool withTexture);
