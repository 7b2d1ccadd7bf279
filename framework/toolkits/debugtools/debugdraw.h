#pragma once

// Debug drawing, as the game code asks for it (the on-screen debug text is
// in debugtools.h).
// In this form nothing is drawn: each request is kept for the frame, in
// order, so the renderer (and the tests) can read what would be drawn.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/toolkits/debugtools/debugtools.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

enum : uint32_t {
    DEBUG_DRAW_MAX_LINES = 8192,       // lines and arrows a frame
    DEBUG_DRAW_MAX_ELLIPSOIDS = 128,   // wire ellipsoids a frame
    DEBUG_DRAW_MAX_TEXTS_3D = 128,     // 3D labels a frame
    DEBUG_DRAW_MAX_TEXT_3D_CHARS = 512,
    DEBUG_DRAW_MAX_TRIANGLES = 8192,   // filled triangles a frame
};

enum class DebugDrawKind : uint8_t { Line, Arrow, Sphere, Ellipsoid, OrientedBox, Text3D, Triangle, Cylinder };

struct DebugDrawRecord {
    DebugDrawKind shape;
    QvV3d from;        // line and arrow
    QvV3d to;
    QvV3d third;       // triangle: its corners are from, to, third
    QvMatrix matrix;   // sphere, oriented box, cylinder: the unit shape drawn through it
    QvV3d radii;       // ellipsoid, centred on `from`
    std::string text;  // 3D label, at `from`
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

void DebugDrawLine(const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue);
// A line with an arrow head at its end.
void DebugDrawArrow(const QvV3d* start, const QvV3d* end, uint8_t red, uint8_t green, uint8_t blue);
// A wire sphere of radius 0.5 transformed by the matrix.
void DebugDrawSphere(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue);

// The next five are dropped while debug drawing (system flag 0) is off.
// A filled triangle.
void DebugDrawTriangle(const QvV3d* a, const QvV3d* b, const QvV3d* c, uint8_t red, uint8_t green, uint8_t blue);
// A wire cylinder of diameter 1 and height 1 along y, centred on the
// origin, transformed by the matrix.
void DebugDrawCylinder(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue);
// A wire ellipsoid with the three radii around the centre.
void DebugDrawEllipsoid(const QvV3d* centre, const QvV3d* radii, uint8_t red, uint8_t green, uint8_t blue);
// The twelve edges of the cube with corners at +-0.5, transformed by the
// matrix (a box of the matrix's scale).
void DebugDrawOrientedBox(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue);
// A label at a world position; longer texts are cut to 512 characters.
void DebugDrawText3D(const QvV3d* position, const char* text);
// The twelve edges of the unit cube centred on the origin, transformed by
// the matrix (its axes are the edges).
void DebugDrawBox(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue);
// Arrows of the given length from the matrix's position along its at (blue),
// right (red) and up (green) axes, in that order.
void DebugDrawMatrixAxes(const QvMatrix* matrix, float length);

const std::vector<DebugDrawRecord>& GetDebugDrawRecords();
// Ends the frame: forgets its shapes and its debug texts.
void ClearDebugDraw();
