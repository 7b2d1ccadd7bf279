#pragma once

// Debug drawing: any module queues world-space lines, arrows, filled
// triangles and ellipsoids, wire spheres, boxes and cylinders, and labels
// pinned to world positions. The calls only queue, into fixed tables in
// static storage; DisplayDebugTools draws the queues at the end of every
// camera's render and the next running pre-tick empties them. A full queue
// drops new entries silently; every queue call does nothing while system
// flag 0 is off. Nothing here allocates. Main thread only.
//
// The Final configuration has no debug drawing: its header forms do nothing
// (final_stubs.h).

#include <cstdint>

#include "framework/toolkits/debugtools/debugtools.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

enum : uint32_t {
    MAX_DEBUG_LINES = 8192,
    MAX_DEBUG_TRIANGLES = 1024,
    MAX_DEBUG_ELLIPSOIDS = 128,
    MAX_DEBUG_TEXTS_3D = 128,
    MAX_DEBUG_TEXT_3D_LENGTH = 512,  // the slot, terminator included
    DEBUG_DRAW_ALPHA = 128,          // every queued shape is drawn half transparent
    SYSTEM_FLAG_DEBUG_DRAW_ACCEPT = 0,
    SYSTEM_FLAG_DEBUG_DRAW_WANTED = 1,
    SYSTEM_FLAG_DEBUG_STATISTICS = 3,
    SYSTEM_FLAG_DEBUG_SECTORS = 6,
};

// The queues as the pass reads them.
struct DebugLine {
    QvV3d start;
    QvV3d end;
    uint8_t red, green, blue;
};
struct DebugTriangle {
    QvV3d corners[3];
    uint8_t red, green, blue;
};
struct DebugEllipsoid {
    QvV3d centre;
    float radiusX, radiusY, radiusZ;
    uint8_t red, green, blue;
};
struct DebugText3D {
    QvV3d position;
    char text[MAX_DEBUG_TEXT_3D_LENGTH];
};
struct DebugDrawQueues {
    uint32_t numLines;
    uint32_t numTriangles;
    uint32_t numEllipsoids;
    uint32_t numTexts3D;
    DebugLine lines[MAX_DEBUG_LINES];
    DebugTriangle triangles[MAX_DEBUG_TRIANGLES];
    DebugEllipsoid ellipsoids[MAX_DEBUG_ELLIPSOIDS];
    DebugText3D texts3D[MAX_DEBUG_TEXTS_3D];
};
// The calls as they are accepted (after the flag test, before the capacity
// test), for the tests' recording double: the shapes, the texts at pixel
// positions and the direct-print cells. One observer at a time; null removes it.
enum class DebugDrawKind : uint8_t { Line, Arrow, Sphere, Ellipsoid, OrientedBox, Text3D, Triangle, Cylinder };
struct DebugDrawCall {
    DebugDrawKind shape;
    const QvV3d* from;     // line, arrow, ellipsoid centre, label position, triangle corner a
    const QvV3d* to;       // line, arrow; triangle corner b
    const QvV3d* third;    // triangle corner c
    const QvMatrix* matrix;  // sphere, oriented box, cylinder
    const QvV3d* radii;    // ellipsoid
    const char* text;      // label
    uint8_t red, green, blue;
};
class DebugDrawObserver {
public:
    virtual ~DebugDrawObserver() = default;
    virtual void OnShape(const DebugDrawCall& call) = 0;
    virtual void OnText(int32_t x, int32_t y, const char* text) = 0;
    // A direct-print cell text, with the cell colours it prints in.
    virtual void OnCell(int32_t /*column*/, int32_t /*row*/, const char* /*text*/, const QvRGBA& /*foreground*/,
                        const QvRGBA& /*background*/) {}
};
#if defined(HALDEN_FINAL)
#include "framework/toolkits/debugtools/final_stubs.h"
// For code that reads the queues (the tests' recorder): always empty.
inline const DebugDrawQueues& DebugDrawGetQueues() {
    static const DebugDrawQueues empty{};
    return empty;
}
inline void DebugDrawSetObserver(DebugDrawObserver*) {}
inline DebugDrawObserver* DebugDrawGetObserver() { return nullptr; }
#else

void DebugDrawLine(const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue);
void DebugDrawTriangle(const QvV3d* a, const QvV3d* b, const QvV3d* c, uint8_t red, uint8_t green, uint8_t blue);
// A filled ellipsoid around the centre with the radii along x, y and z.
void DebugDrawEllipsoid(const QvV3d* centre, const QvV3d* radii, uint8_t red, uint8_t green, uint8_t blue);
// A label; a text of 512 characters or more is not queued. It is printed
// as written, never used as a format.
void DebugDrawText3D(const QvV3d* position, const char* text);
// Two crossed head triangles with the tip at `to` (their base at nine tenths
// of the length), then the shaft; dropped whole when the line queue is full.
void DebugDrawArrow(const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue);
// The unit shapes, as line segments through the matrix (position,
// orientation and scale): a sphere of radius 0.5 (156 segments), the cube
// with corners at +-0.5 (12) and a cylinder of radius 0.5 along y from -0.5
// to +0.5 (176). A sphere of radius r at p is a matrix of scale 2r at p.
void DebugDrawSphere(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue);
// The sphere scaled to an axis-aligned box and centred on it.
void DebugDrawBoxSphere(const QvV3d& boxMin, const QvV3d& boxMax, uint8_t red, uint8_t green, uint8_t blue);
void DebugDrawOrientedBox(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue);
void DebugDrawCylinder(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue);
// Arrows of the given length from the matrix's position along its at
// (blue), right (red) and up (green) axes, in that order.
void DebugDrawMatrixAxes(const QvMatrix* matrix, float length);
void DebugDrawResetQueues();

const DebugDrawQueues& DebugDrawGetQueues();
void DebugDrawSetObserver(DebugDrawObserver* observer);
DebugDrawObserver* DebugDrawGetObserver();

#endif  // HALDEN_FINAL
