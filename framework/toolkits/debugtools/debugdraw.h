#pragma once

// Debug drawing, as the game code asks for it (the on-screen debug text is
// in debugtools.h).
// In this form nothing is drawn: each request is kept for the frame, in
// order, so the renderer (and the tests) can read what would be drawn.
// Main thread only.

#include <cstdint>
#include <vector>

#include "framework/toolkits/debugtools/debugtools.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

enum : uint32_t {
    DEBUG_DRAW_MAX_LINES = 8192,       // lines and arrows a frame
};

enum class DebugDrawShape : uint8_t { Line, Arrow, Sphere };

struct DebugDrawRecord {
    DebugDrawShape shape;
    QvV3d from;        // line and arrow
    QvV3d to;
    QvMatrix matrix;   // sphere: the unit-diameter wire sphere drawn through it
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

void DebugDrawLine(const QvV3d* from, const QvV3d* to, uint8_t red, uint8_t green, uint8_t blue);
// A line with an arrow head at its end.
void DebugDrawArrow(const QvV3d* start, const QvV3d* end, uint8_t red, uint8_t green, uint8_t blue);
// A wire sphere of radius 0.5 transformed by the matrix.
void DebugDrawSphere(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue);

// The twelve edges of the unit cube centred on the origin, transformed by
// the matrix (its axes are the edges).
void DebugDrawBox(const QvMatrix* matrix, uint8_t red, uint8_t green, uint8_t blue);
// Arrows of the given length from the matrix's position along its at (blue),
// right (red) and up (green) axes, in that order.
void DebugDrawMatrixAxes(const QvMatrix* matrix, float length);

const std::vector<DebugDrawRecord>& GetDebugDrawRecords();
// Ends the frame: forgets its shapes and its debug texts.
void ClearDebugDraw();
