#pragma once

// Maths shared by the cameras, the player, the vehicles and the NPC code.
// An orientation is a QvV3d of angles in radians: x pitch (about X), y yaw
// (about Y), z roll (about Z); EulerToMatrix builds its matrix and
// MatrixToEulerAngles takes it back.

#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

// The cameras' settings are authored in degrees; these convert them.
constexpr float kDegreesPerRadian = 57.2957764f;
constexpr float kRadiansPerDegree = 0.0174532924f;

// The orientation of the matrix's rotation; position and scale are ignored.
void MatrixToEulerAngles(QvV3d* out, const QvMatrix* matrix);

// atan2 computed in double precision, in (-pi, pi].
float Atan2(float y, float x);
float Sin(float angle);
// Defined once, with the other scalar helpers, in rt_math.
void SinCos(float angle, float* sine, float* cosine);
float FSqrt(float x);
// (b - a) t + a
float Lerp(float a, float b, float t);

// Into -pi..pi (both ends included); a NaN passes through.
float WrapAngle(float angle);
// Into -180..180 (both ends included); a NaN passes through.
float WrapAngleDegrees(float angle);

// The view angles of an offset from a looked-at point to the camera: its
// elevation atan2(y, horizontal length) and the yaw of the direction the
// camera looks in, atan2(-x, -z). Radians.
float OffsetElevation(const QvV3d& offset);
float OffsetYaw(const QvV3d& offset);

// out = a + (b - a) t; out may be a or b.
void V3dLerp(QvV3d* out, const QvV3d* a, const QvV3d* b, float t);
// Turns v about the axis (normalised first) by angle radians, counter-clockwise
// looking down the axis toward the origin; out may be v.
void V3dRotateAboutAxis(QvV3d* out, const QvV3d* v, const QvV3d* axis, float angle);
