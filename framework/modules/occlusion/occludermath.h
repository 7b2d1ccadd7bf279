#pragma once

// Value forms of the vector operations the occlusion code uses, over the
// math library's; points and directions carry w 0.

#include "framework/modules/occlusion/occluder.h"
#include "rt_math/umatflt.h"

inline vec4flt Add(const vec4flt& a, const vec4flt& b) {
    vec4flt out;
    vec4flt_Add(&a, &b, &out);
    return out;
}
inline vec4flt Sub(const vec4flt& a, const vec4flt& b) {
    vec4flt out;
    vec4flt_Sub(&a, &b, &out);
    return out;
}
inline vec4flt Scale(const vec4flt& a, float s) {
    vec4flt out;
    vec4flt_Scale(s, &a, &out);
    return out;
}
inline vec4flt Negate(const vec4flt& a) {
    vec4flt out;
    vec4flt_Negate(&a, &out);
    return out;
}
inline float Dot3(const vec4flt& a, const vec4flt& b) { return vec3flt_Dot(&a, &b); }
inline vec4flt Cross(const vec4flt& a, const vec4flt& b) {
    vec4flt out;
    vec4flt_Cross(&a, &b, &out);
    return out;
}
// The four-float normalisation: zero at or below the length threshold.
inline vec4flt Normalise(const vec4flt& v) {
    vec4flt out;
    vec4flt_Normalize(&v, &out);
    return out;
}

// The plane with this normal through the point.
inline vec4flt PlaneThrough(const vec4flt& normal, const vec4flt& point) {
    return Vec4(normal.x, normal.y, normal.z, -Dot3(normal, point));
}
