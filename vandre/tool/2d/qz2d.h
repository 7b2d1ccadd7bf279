#pragma once

// The 2D toolkit, so far as the framework's overlays use it: a stack of
// current transformation matrices, paths holding one rounded rectangle,
// brushes of four corner colours, and the device's camera and metric.
// Coordinates are normalised: 0 to 1 across the screen, y pointing up.
//
// This form rasterises nothing: every fill is recorded (geometry, colours,
// whether the transformation was the identity and the engine render states
// in force), so that callers can be checked. The toolkit is used between
// Qz2dOpen and Qz2dClose; outside that span every call refuses (null or
// false). Main thread only.

#include <cstdint>

#include "vandre/src/qvcolor.h"

struct QvCamera;
struct Qz2dPath;
struct Qz2dBrush;

bool Qz2dOpen();
void Qz2dClose();

// The stack holds 8 matrices; pushing a ninth or popping the last refuses.
bool Qz2dCTMPush();
bool Qz2dCTMPop();
bool Qz2dCTMSetIdentity();

Qz2dPath* Qz2dPathCreate();
bool Qz2dPathDestroy(Qz2dPath* path);
// Replaces the path's shape with a rounded rectangle (lower-left corner x, y).
Qz2dPath* Qz2dPathRoundRect(Qz2dPath* path, float x, float y, float width, float height,
                            float radius);
Qz2dPath* Qz2dPathFill(Qz2dPath* path, Qz2dBrush* brush);

Qz2dBrush* Qz2dBrushCreate();
bool Qz2dBrushDestroy(Qz2dBrush* brush);
// Four corner colours, in the order lower left, upper left, upper right, lower right.
Qz2dBrush* Qz2dBrushSetRGBA(Qz2dBrush* brush, const QvRGBA* c1, const QvRGBA* c2,
                            const QvRGBA* c3, const QvRGBA* c4);

bool Qz2dDeviceSetCamera(QvCamera* camera);
QvCamera* Qz2dDeviceGetCamera();
bool Qz2dDeviceGetMetric(float* x, float* y, float* width, float* height);
bool Qz2dDeviceSetMetric(float x, float y, float width, float height);

// What a fill would have drawn.
struct Qz2dFillRecord {
    float x, y, width, height, radius;
    QvRGBA colours[4];
    bool identityCTM;
    // Engine render states 6, 10, 11 and 12 at the fill.
    int32_t zTest, srcBlend, destBlend, vertexAlpha;
};

// The fills since the toolkit opened or the record was cleared (the first 32).
uint32_t Qz2dGetFillCount();
const Qz2dFillRecord* Qz2dGetFill(uint32_t index);
void Qz2dClearFills();
