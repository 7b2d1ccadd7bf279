#pragma once

// The small vector operations of the occlusion code, on x, y and z of
// 16-byte vectors (w of results 0 unless said otherwise).

#include <cmath>

#include "framework/modules/occlusion/occluder.h"

inline vec4flt Add(const vec4flt& a, const vec4flt& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
inline vec4flt Sub(const vec4flt& a, const vec4flt& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
inline vec4flt Scale(const vec4flt& a, float s) { return {a.x * s, a.y * s, a.z * s, 0.0f}; }
inline vec4flt Negate(const vec4flt& a) { return {-a.x, -a.y, -a.z, -a.w}; }
inline float Dot3(const vec4flt& a, const vec4flt& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec4flt Cross(const vec4flt& a, const vec4flt& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// Unit length, or zero when the squared length is at most the floor.
inline vec4flt Normalise(const vec4flt& v) {
    const float lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (lengthSq <= 9.313226e-10f) return {0.0f, 0.0f, 0.0f, 0.0f};
    return Scale(v, 1.0f / std::sqrt(lengthSq));
}

// The plane with this normal through the point.
inline vec4flt PlaneThrough(const vec4flt& normal, const vec4flt& point) {
    return {normal.x, normal.y, normal.z, -Dot3(normal, point)};
}
