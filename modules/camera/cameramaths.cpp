#include "modules/camera/cameramaths.h"

#include <cmath>

#include "vandre/tool/quat/qzquat.h"

namespace {

constexpr float kPi = 3.14159274f;
constexpr float kTwoPi = 6.28318548f;
constexpr float kHalfPi = 1.5707964f;

// A quarter turn whose sign follows the side the component lies on.
float QuarterTurn(float cosPitch, float component) { return cosPitch * component <= 0.0f ? -kHalfPi : kHalfPi; }

}  // namespace

void MatrixToEulerAngles(QvV3d* out, const QvMatrix* matrix) {
    const QvV3d& right = matrix->right;
    const QvV3d& up = matrix->up;
    const QvV3d& at = matrix->at;
    // Rounding can put at.y just past 1, where the arc sine would fail.
    const float atY = std::fmin(1.0f, std::fmax(-1.0f, at.y));
    float pitch, yaw, roll = 0.0f;
    if (at.z != 0.0f || at.x != 0.0f) {
        pitch = -std::asin(atY);
        const float cosPitch = std::cos(pitch);
        yaw = at.z != 0.0f ? Atan2(at.x, at.z) : QuarterTurn(cosPitch, at.x);
        if (up.y != 0.0f) {
            roll = Atan2(right.y, up.y);
        } else if (at.z == 0.0f || right.y != 0.0f) {
            roll = QuarterTurn(cosPitch, right.y);
        }
    } else {
        // Straight up or down: the yaw is read from the right row.
        pitch = atY <= 0.0f ? kHalfPi : -kHalfPi;
        if (right.x != 0.0f) {
            yaw = Atan2(-right.z, right.x);
        } else {
            yaw = right.z <= 0.0f ? kHalfPi : -kHalfPi;
        }
    }
    *out = {pitch, yaw, roll};
}

float Atan2(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }

float Sin(float angle) { return std::sin(angle); }

float FSqrt(float x) { return std::sqrt(x); }

float Lerp(float a, float b, float t) { return (b - a) * t + a; }

// Past this many turns, stepping by one turn at a time would take too long
// or, once a turn is below the float's resolution, never end; such angles
// are reduced in one step first (an infinity comes out as NaN).
constexpr float kMaxSteppedTurns = 1024.0f;

float WrapAngle(float angle) {
    if (std::fabs(angle) > kMaxSteppedTurns * kTwoPi) {
        angle = static_cast<float>(std::remainder(static_cast<double>(angle), static_cast<double>(kTwoPi)));
    }
    while (angle < -kPi) angle += kTwoPi;
    while (angle > kPi) angle -= kTwoPi;
    return angle;
}

float WrapAngleDegrees(float angle) {
    if (std::fabs(angle) > kMaxSteppedTurns * 360.0f) {
        angle = static_cast<float>(std::remainder(static_cast<double>(angle), 360.0));
    }
    while (angle < -180.0f) angle += 360.0f;
    while (angle > 180.0f) angle -= 360.0f;
    return angle;
}

float OffsetElevation(const QvV3d& offset) {
    return Atan2(offset.y, FSqrt(offset.x * offset.x + offset.z * offset.z));
}

float OffsetYaw(const QvV3d& offset) { return Atan2(-offset.x, -offset.z); }

void V3dLerp(QvV3d* out, const QvV3d* a, const QvV3d* b, float t) {
    *out = {a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t};
}

void V3dRotateAboutAxis(QvV3d* out, const QvV3d* v, const QvV3d* axis, float angle) {
    QzQuat turn;
    QzQuatRotate(&turn, axis, angle * kDegreesPerRadian, qvCOMBINE_REPLACE);
    const QvV3d in = *v;  // the transform must not write over its input
    QzQuatTransformVectors(out, &in, 1, &turn);
}
