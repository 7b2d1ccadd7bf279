#pragma once

// Single-precision vectors, matrices, quaternions and the 4x4 linear solver
// used by animation, cameras, effects and sequences.
//
// Conventions:
// - Matrices are stored row by row. Rows 0 to 2 are the rotated x, y and z
//   axes, row 3 the translation. Points are row vectors: v' = v x M, and the
//   product A x B applies A first.
// - Quaternions are vec4flt (x, y, z, w), vector part first; identity is
//   (0, 0, 0, 1).
// - Angles are radians; Euler angles are (yaw, pitch, roll) = rotation about
//   Y, about X, about Z.
// - Every output may be one of the inputs unless the function says otherwise.
// - vec3flt operations write x, y and z only, so handing them a vec4flt slot
//   keeps the slot's w.
// - Degenerate input never traps: squared lengths at or below
//   kNormalizeThreshold normalise to zero, a singular matrix is reported by
//   gaussj, and any other division by zero (a zero quaternion in QuatInverse,
//   near == far or far == 0 in mat44flt_Perspective, a zero period in
//   WrapToRange) gives IEEE infinities or NaN in the result.

#include <cstdint>

struct vec3flt {
    float x, y, z;
};

// A 16-byte slot; as a vec3flt it exposes x, y, z and keeps w.
struct alignas(16) vec4flt : vec3flt {
    float w;
};

struct alignas(16) mat34flt {
    float m[12];
};

struct alignas(16) mat44flt {
    float m[16];
};

// Quaternion followed by a position whose w is kept at 0.
struct alignas(16) QuatPos {
    vec4flt q;
    vec4flt p;
};

// A squared length at or below this (2^-30) counts as zero.
constexpr float kNormalizeThreshold = 9.313226e-10f;
static_assert(kNormalizeThreshold == 1.0f / 1073741824.0f);

// pi/2 as the Euler conversions write it.
constexpr float kHalfPi = 1.5707964f;

// ---------------------------------------------------------------------------
// Scalar helpers

void SinCos(float angle, float* sine, float* cosine);
float AsinFloat(float x);
float AcosFloat(float x);
float Atan2Float(float y, float x);
float SqrtFloat(float x);
float AbsFloat(float x);
// Truncates toward zero; out-of-range values and NaN give INT32_MIN, as the
// processor's truncating conversion does.
int32_t FloatToInt(float x);
// x brought into (-period/2, period/2] by subtracting whole periods.
float WrapToRange(float x, float period);

// ---------------------------------------------------------------------------
// Four-component vectors

inline void vec4flt_Add(const vec4flt* a, const vec4flt* b, vec4flt* out) {
    const float x = a->x + b->x, y = a->y + b->y, z = a->z + b->z, w = a->w + b->w;
    out->x = x; out->y = y; out->z = z; out->w = w;
}

inline void vec4flt_Sub(const vec4flt* a, const vec4flt* b, vec4flt* out) {
    const float x = a->x - b->x, y = a->y - b->y, z = a->z - b->z, w = a->w - b->w;
    out->x = x; out->y = y; out->z = z; out->w = w;
}

inline void vec4flt_Mul(const vec4flt* a, const vec4flt* b, vec4flt* out) {
    const float x = a->x * b->x, y = a->y * b->y, z = a->z * b->z, w = a->w * b->w;
    out->x = x; out->y = y; out->z = z; out->w = w;
}

inline void vec4flt_Negate(const vec4flt* v, vec4flt* out) {
    const float x = -v->x, y = -v->y, z = -v->z, w = -v->w;
    out->x = x; out->y = y; out->z = z; out->w = w;
}

inline void vec4flt_Scale(float s, const vec4flt* v, vec4flt* out) {
    const float x = v->x * s, y = v->y * s, z = v->z * s, w = v->w * s;
    out->x = x; out->y = y; out->z = z; out->w = w;
}

// a + b s
inline void vec4flt_AddScaled(const vec4flt* a, const vec4flt* b, float s, vec4flt* out) {
    const float x = a->x + b->x * s, y = a->y + b->y * s;
    const float z = a->z + b->z * s, w = a->w + b->w * s;
    out->x = x; out->y = y; out->z = z; out->w = w;
}

// a + (b - a) t
inline void vec4flt_Lerp(const vec4flt* a, const vec4flt* b, float t, vec4flt* out) {
    const float x = a->x + (b->x - a->x) * t, y = a->y + (b->y - a->y) * t;
    const float z = a->z + (b->z - a->z) * t, w = a->w + (b->w - a->w) * t;
    out->x = x; out->y = y; out->z = z; out->w = w;
}

// a s + b t
inline void vec4flt_Combine(float s, const vec4flt* a, float t, const vec4flt* b, vec4flt* out) {
    const float x = a->x * s + b->x * t, y = a->y * s + b->y * t;
    const float z = a->z * s + b->z * t, w = a->w * s + b->w * t;
    out->x = x; out->y = y; out->z = z; out->w = w;
}

inline float vec4flt_Dot(const vec4flt* a, const vec4flt* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

inline void vec4flt_Copy(const vec4flt* from, vec4flt* to) { *to = *from; }

inline void vec4flt_Set(float x, float y, float z, float w, vec4flt* out) {
    out->x = x; out->y = y; out->z = z; out->w = w;
}

inline void vec4flt_SetZero(vec4flt* out) { vec4flt_Set(0.0f, 0.0f, 0.0f, 0.0f, out); }

inline void vec4flt_Swap(vec4flt* a, vec4flt* b) {
    const vec4flt t = *a;
    *a = *b;
    *b = t;
}

// xyz = a x b, w = 0
inline void vec4flt_Cross(const vec4flt* a, const vec4flt* b, vec4flt* out) {
    const float x = a->y * b->z - a->z * b->y;
    const float y = a->z * b->x - a->x * b->z;
    const float z = a->x * b->y - a->y * b->x;
    out->x = x; out->y = y; out->z = z; out->w = 0.0f;
}

// Scales by the reciprocal square root estimate of the four-component squared
// length; at or below the threshold the result is the zero vector.
void vec4flt_Normalize(const vec4flt* v, vec4flt* out);
// As vec4flt_Normalize; answers the length (reciprocal of the estimate), 0
// when the vector counted as zero.
float vec4flt_NormalizeLength(const vec4flt* v, vec4flt* out);

// ---------------------------------------------------------------------------
// Three-component vectors (x, y, z written; a slot's w kept)

inline void vec3flt_Set(float x, float y, float z, vec3flt* out) {
    out->x = x; out->y = y; out->z = z;
}

inline void vec3flt_Copy(const vec3flt* from, vec3flt* to) {
    vec3flt_Set(from->x, from->y, from->z, to);
}

inline void vec3flt_Assign(const vec3flt* from, vec3flt* to) {
    vec3flt_Set(from->x, from->y, from->z, to);
}

inline void vec3flt_Negate(const vec3flt* v, vec3flt* out) {
    vec3flt_Set(-v->x, -v->y, -v->z, out);
}

inline void vec3flt_Mul(const vec3flt* a, const vec3flt* b, vec3flt* out) {
    vec3flt_Set(a->x * b->x, a->y * b->y, a->z * b->z, out);
}

inline void vec3flt_Scale(float s, const vec3flt* v, vec3flt* out) {
    vec3flt_Set(v->x * s, v->y * s, v->z * s, out);
}

// a + b s
inline void vec3flt_AddScaled(const vec3flt* a, const vec3flt* b, float s, vec3flt* out) {
    vec3flt_Set(a->x + b->x * s, a->y + b->y * s, a->z + b->z * s, out);
}

// a s + b t
inline void vec3flt_Combine(float s, const vec3flt* a, float t, const vec3flt* b, vec3flt* out) {
    vec3flt_Set(a->x * s + b->x * t, a->y * s + b->y * t, a->z * s + b->z * t, out);
}

inline void vec3flt_Cross(const vec3flt* a, const vec3flt* b, vec3flt* out) {
    vec3flt_Set(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                a->x * b->y - a->y * b->x, out);
}

inline float vec3flt_Dot(const vec3flt* a, const vec3flt* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

float vec3flt_Length(const vec3flt* v);
// Exact: v x (1 / sqrt(squared length)); zero at or below the threshold.
void vec3flt_Normalize(const vec3flt* v, vec3flt* out);
// Estimate as vec4flt_Normalize on x, y, z; answers the length, 0 for zero.
float vec3flt_NormalizeLength(const vec3flt* v, vec3flt* out);
// (a - b) scaled by the estimate; answers the estimate (1 / distance), or 0
// with a zero vector when the points coincide.
float vec3flt_Direction(const vec3flt* a, const vec3flt* b, vec3flt* out);

// ---------------------------------------------------------------------------
// Matrices

void mat44flt_Identity(mat44flt* out);
void mat34flt_Identity(mat34flt* out);
void mat44flt_Copy(const mat44flt* in, mat44flt* out);
void mat44flt_Transpose(const mat44flt* in, mat44flt* out);
// Transposes the 3x3 part into out; out's other elements are not written.
void mat44flt_Transpose33(const mat44flt* in, mat44flt* out);
// Rows 0 to 2 of a, each transformed by the 3x3 part of b, into rows 0 to 2
// of out; out's w column and row 3 are not written.
void mat44flt_MulRotation(const mat44flt* a, const mat44flt* b, mat44flt* out);
// Full 4x4 product a x b: every row of a transformed by b; out may be a or b.
void Matrix44Multiply(const mat44flt* a, const mat44flt* b, mat44flt* out);
// v x M with all four rows.
// Inline: the effect passes call it for every effect twice a frame.
inline void mat44flt_TransformVec4(const mat44flt* m, const vec4flt* v, vec4flt* out) {
    const float* r = m->m;
    const float x = v->x, y = v->y, z = v->z, w = v->w;
    vec4flt_Set(x * r[0] + y * r[4] + z * r[8] + w * r[12],
                x * r[1] + y * r[5] + z * r[9] + w * r[13],
                x * r[2] + y * r[6] + z * r[10] + w * r[14],
                x * r[3] + y * r[7] + z * r[11] + w * r[15], out);
}
void mat44flt_TransformVec4Array(const mat44flt* m, const vec4flt* in, vec4flt* out,
                                 uint32_t count);
// Rows 0 to 2 only; each output keeps its w.
void mat44flt_RotateVec3Array(const mat44flt* m, const vec4flt* in, vec4flt* out,
                              uint32_t count);
// x row0 + y row1 + z row2; a slot's w kept.
void mat44flt_RotateVector(const mat44flt* m, const vec3flt* v, vec3flt* out);
// out_i = row_i . v over four components, i = 0..3.
void mat44flt_TransformVec4Transposed(const mat44flt* m, const vec4flt* v, vec4flt* out);
// out_i = row_i . v over three components, i = 0..2; a slot's w kept.
void mat44flt_RotateVec3Transposed(const mat44flt* m, const vec3flt* v, vec3flt* out);
// Row i multiplied by component i of s.
void mat44flt_ScaleRows(const vec4flt* s, const mat44flt* m, mat44flt* out);
void mat34flt_ScaleRows(const vec3flt* s, const mat34flt* m, mat34flt* out);
// General inverse through gaussj; a singular input is reported there and
// leaves out partly reduced.
void mat44flt_Inverse(const mat44flt* in, mat44flt* out);
// Rigid inverse: 3x3 transposed, translation -(t x R^T), w column 0, m[15] 1.
void mat44flt_OrthoInverse(const mat44flt* in, mat44flt* out);
// Inverse of a matrix with orthogonal rows whose inverse scales are k:
// out[j][i] = in[i][j] k_i^2, translation -(t x out3x3), w column 0, m[15] 1.
void mat44flt_ScaledInverse(const mat44flt* in, mat44flt* out, const vec3flt* k);
// out's first three rows set to the identity, then the rotation about axis 0
// (X), 1 (Y) or 2 (Z); any other axis is reported and taken as Z.
void mat44flt_RotationMatrix34(float angle, int axis, mat44flt* out);
// Rotation about a unit axis (not normalised here).
void mat34flt_FromAxisAngle(float angle, const vec3flt* axis, mat34flt* out);
// 3x3 part of RotZ(roll) x RotX(pitch) x RotY(yaw); elements 3, 7, 11 = 0,
// row 3 not written.
void mat44flt_FromEuler(float yaw, float pitch, float roll, mat44flt* out);
// 3x3 part of RotY(yaw) x RotX(pitch) x RotZ(roll); elements 3, 7, 11 = 0,
// row 3 not written. out must be 16-byte aligned.
void mat44flt_FromEulerYXZ(float yaw, float pitch, float roll, mat44flt* out);
// The angles of a mat44flt_FromEuler rotation; each output may be null.
void mat44flt_ToEuler(const mat44flt* m, float* yaw, float* pitch, float* roll);
// row 0 = normalise(up x forward), row 1 = forward x row 0, row 2 = forward
// with w 0; the w of rows 0 and 1 and row 3 not written. Parallel forward and
// up give zero rows 0 and 1.
void mat44flt_FromDirection(const vec3flt* forward, const vec3flt* up, mat44flt* out);
// Projection (depth 1 at near, 0 at far) and its exact inverse.
void mat44flt_Perspective(mat44flt* out, mat44flt* inverse, float scale, float xFactor,
                          float yFactor, float zNear, float zFar);

// Gauss-Jordan elimination with full pivoting: a becomes its inverse, b the
// solution of a x = b. A singular a is reported and the elimination stops,
// leaving a and b partly reduced.
void gaussj(mat44flt* a, mat44flt* b);

// ---------------------------------------------------------------------------
// Quaternions

void QuatSetIdentity(vec4flt* out);
void QuatZero(vec4flt* out);
void QuatFromAngleX(float angle, vec4flt* out);
void QuatFromAngleY(float angle, vec4flt* out);
void QuatFromAngleZ(float angle, vec4flt* out);
void QuatMultiply(const vec4flt* a, const vec4flt* b, vec4flt* out);
// (a b) c
void QuatMultiply3(const vec4flt* a, const vec4flt* b, const vec4flt* c, vec4flt* out);
void QuatConjugate(const vec4flt* q, vec4flt* out);
float QuatLengthSq(const vec4flt* q);
void QuatInverse(const vec4flt* q, vec4flt* out);
// q v conj(q), v taken as a quaternion with its w.
void QuatRotateVector(const vec4flt* q, const vec4flt* v, vec4flt* out);
// Rotation part of m; elements 3, 7, 11 = 0; row 3 not written.
void QuatToMatrix(const vec4flt* q, mat44flt* m);
void MatrixToQuat(const mat44flt* m, vec4flt* out);
// RotX(pitch) x RotY(yaw) x RotZ(roll).
void EulerToQuat(float yaw, float pitch, float roll, vec4flt* out);
// EulerToQuat from the sines and cosines of the three half angles.
void EulerHalfAnglesToQuat(float sa, float ca, float sb, float cb, float sc, float cc, vec4flt* out);
// The rotation of mat44flt_FromEuler.
void EulerToQuatZXY(float yaw, float pitch, float roll, vec4flt* out);
// Each output may be null.
void QuatToEuler(const vec4flt* q, float* yaw, float* pitch, float* roll);
// Rotation by |v| about v; identity below 0.001.
void QuatFromRotationVector(const vec3flt* v, vec4flt* out);
// Shortest-arc interpolation, linear (not renormalised) when nearly equal.
void QuatSlerp(float t, const vec4flt* a, const vec4flt* b, vec4flt* out);

// ---------------------------------------------------------------------------
// Position-quaternion records; every position written has w = 0.

// a then b, as the matrix product A x B: q = b.q a.q, p = rotate(b.q, a.p) + b.p
void QuatPosMultiply(const QuatPos* a, const QuatPos* b, QuatPos* out);
// q = inverse(a.q), p = -rotate(q, a.p)
void QuatPosInverse(const QuatPos* a, QuatPos* out);
// p = a.p (1 - t) + b.p t; out.q not written.
void QuatPosLerpPosition(float t, const QuatPos* a, const QuatPos* b, QuatPos* out);
void QuatPosInterpolate(float t, const QuatPos* a, const QuatPos* b, QuatPos* out);
void MatrixToQuatPos(const mat44flt* m, QuatPos* out);
// QuatToMatrix, row 3 = position, m[15] = 1.
void QuatPosToMatrix(const QuatPos* qp, mat44flt* m);
// out.xyz = v + rotate(qp.q, qp.p), out.w = 0.
void QuatPosTransform(const QuatPos* qp, const vec4flt* v, vec4flt* out);

// ---------------------------------------------------------------------------
// Start-up and shut-down hooks (nothing to set up) and the six-argument
// placeholder, which only clears the word its first argument points to.

void umatflt_Init();
void umatflt_Shutdown();
void umatflt_Placeholder(uint32_t* result, const void* a, const void* b, const void* c,
                         const void* d, const void* e);

// The float-math library's start-up and shutdown hooks: nothing to set up.
inline void InitFloatMath() {}
inline void ShutdownFloatMath() {}
