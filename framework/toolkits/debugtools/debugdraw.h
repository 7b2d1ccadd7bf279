#pragma once

// Debug drawing and on-screen debug text, as the game code asks for them.
// In this form nothing is drawn: each request is kept for the frame, in
// order, so the renderer (and the tests) can read what would be drawn.
// Main thread only.

#include <cstdint>
#include <vector>

#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

enum : uint32_t {
    DEBUG_DRAW_MAX_LINES = 8192,       // lines and arrows a frame
    DEBUG_SCREEN_TEXT_SIZE = 2048,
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
// Appends to the frame's debug text; text that would take it past 2048
// bytes is dropped.
void DebugScreenPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

const std::vector<DebugDrawRecord>& GetDebugDrawRecords();
const char* GetDebugScreenText();
// Ends the frame: forgets its shapes and text.
void ClearDebugDraw();
