#pragma once

// Value helpers over the x, y, z of vec4flt for the drawn effect types:
// a sum is a point (w 1), every other result a direction (w 0).

#include <cmath>

#include "rt_math/umatflt.h"

inline vec4flt VFXVecAdd(const vec4flt& a, const vec4flt& b) { return {{a.x + b.x, a.y + b.y, a.z + b.z}, 1.0f}; }
inline vec4flt VFXVecSub(const vec4flt& a, const vec4flt& b) { return {{a.x - b.x, a.y - b.y, a.z - b.z}, 0.0f}; }
inline vec4flt VFXVecScale(const vec4flt& a, float k) { return {{a.x * k, a.y * k, a.z * k}, 0.0f}; }
inline float VFXVecDot(const vec4flt& a, const vec4flt& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float VFXVecLength(const vec4flt& a) { return std::sqrt(VFXVecDot(a, a)); }
// Unchanged when of length 0.
inline vec4flt VFXVecNormalised(const vec4flt& a) {
    const float l = VFXVecLength(a);
    return l > 0.0f ? VFXVecScale(a, 1.0f / l) : a;
}
inline vec4flt VFXVecCross(const vec4flt& a, const vec4flt& b) {
    return {{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}, 0.0f};
}
