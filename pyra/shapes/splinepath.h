#pragma once

// Spline paths: three independent cubic channels giving x, y and z as
// functions of time. A path is shared by count between its owner and the
// effects that emit along it; the owner frees it once no effect holds it.
// Beside them, the line helpers that draw paths and shape strips for
// debugging, in strips of at most 32 points. Main thread only.

#include <cstdint>

#include "rt_math/umatflt.h"

struct ShapeNode;

// n keys with n - 1 segments of four coefficients (a, b, c, d): a value is
// ((a dt + b) dt + c) dt + d, dt the time since the segment's first key.
struct SplineChannel {
    uint32_t n;
    const float* coefficients;
    const float* times;
    const float* values;
};

struct SplinePath {
    int32_t refs;
    int32_t reserved[3];
    SplineChannel channels[3];
};

void SplinePath_AddRef(SplinePath* path);
void SplinePath_Release(SplinePath* path);

// The channel at t: its first or last value outside the keys, the cubic of
// the segment holding t inside; 0 (reported) for a channel without keys or
// with keys out of order.
float SplineCam_EvaluateChannelAtTime(const SplineChannel* channel, float t);
// x, y and z at t.
void SplinePath_EvaluateAtTime(const SplinePath* path, float t, float* out);
// The earliest first key and the latest last key of the three channels;
// 0 and 0 for a path without keys.
void SplinePath_GetTimeRange(const SplinePath* path, float* start, float* end);

// The polyline in strips of at most 32 points, each after the first
// starting at the last point of the one before; nothing below 2 points.
void VFXDrawPolyline(const vec4flt* points, int32_t count, const vec4flt* colour, const mat44flt* matrix);
// The path sampled at 32 times over its range, scaled, as one strip.
void SplinePath_Draw(const SplinePath* path, const vec4flt* colour, const mat44flt* matrix, float scale);
// The nodes' strips, scaled: a strip's first node ends the strip before.
void ShapeNodes_Draw(const ShapeNode* nodes, int32_t count, const vec4flt* colour, const mat44flt* matrix,
                     float scale);
