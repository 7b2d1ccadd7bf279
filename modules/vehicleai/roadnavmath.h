#pragma once

// Vector arithmetic of the road network, the navigator and the vehicle
// proxy, in the AI's conventions: Y is up, the yaw of (x, y, z) is
// atan2(x, z), a heading yaw points along (sin yaw, 0, cos yaw).

#include <cmath>

#include "vandre/src/qvvector.h"

namespace RoadNavMath {

inline float Dot(const QvV3d& a, const QvV3d& b) { return QvV3dDot(a, b); }
inline QvV3d Sub(const QvV3d& a, const QvV3d& b) { return QvV3dDifference(a, b); }
inline QvV3d Scale(const QvV3d& v, float s) { return QvV3dScaled(v, s); }
inline float Length(const QvV3d& v) { return QvV3dLengthOf(v); }
inline QvV3d AddScaled(const QvV3d& a, const QvV3d& b, float s) { return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }

// A vector of no length stays zero rather than becoming NaN.
inline QvV3d Normalise(const QvV3d& v) {
    const float length = Length(v);
    return length > 0.0f ? Scale(v, 1.0f / length) : QvV3d{0.0f, 0.0f, 0.0f};
}

// 0 for a vector (nearly) along the up axis, whose yaw means nothing.
inline float YawOf(const QvV3d& v) {
    constexpr float kFlat = 0.01f;
    if (std::fabs(v.x) < kFlat && std::fabs(v.z) < kFlat) return 0.0f;
    return std::atan2(v.x, v.z);
}

// Into -pi..pi, for the difference of two yaws.
inline float WrapAngle(float angle) {
    constexpr float kPi = 3.14159265f;
    constexpr float kTwoPi = 6.2831853f;
    while (angle > kPi) angle -= kTwoPi;
    while (angle < -kPi) angle += kTwoPi;
    return angle;
}

}  // namespace RoadNavMath
