#pragma once

// 2D and 3D single-precision vector arithmetic, and the transformation of
// points and directions by a QvMatrix. Plain calls on caller-owned records;
// nothing is allocated.
//
// Every length that is returned is an exact (correctly rounded) square root.
// Every normalisation scales by the processor's reciprocal square root
// estimate without a refinement step, masked to 0 when the squared length is
// not greater than 0: a normalised vector has a length within 1.5 * 2^-12 of
// 1, and a zero vector stays zero.
//
// Every operation gives the right answer when out is one of its inputs,
// except QvV3dCrossProduct, QvV2dPerp and QvV2dLineNormal, whose out must be
// a separate record.

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>

struct QvMatrix;

struct QvV2d {
    float x;
    float y;
};

// Arrays are packed: element i starts 12 * i bytes after the first.
struct QvV3d {
    float x;
    float y;
    float z;
};

static_assert(sizeof(QvV3d) == 12);

// Transforms one point or direction; returns out.
typedef QvV3d* (*QvVectorMultFn)(QvV3d* pointOut, const QvV3d* pointIn, const QvMatrix* matrix);
// Transforms count packed elements (none when count <= 0); returns out.
typedef QvV3d* (*QvVectorsMultFn)(QvV3d* pointsOut, const QvV3d* pointsIn, int32_t numPoints,
                                  const QvMatrix* matrix);

// The vector module's slice of the engine globals. The four slots let a
// platform layer install faster transforms for every caller at once.
struct QvVectorGlobals {
    uint32_t reserved[2];  // carry nothing
    QvVectorMultFn multPoint;
    QvVectorsMultFn multPoints;
    QvVectorMultFn multVector;
    QvVectorsMultFn multVectors;
};

// 3D vector values: the arithmetic every layer above shares, as plain inline
// operations on records passed by value. They need no open module and report
// nothing. Each evaluates in exactly the order written, so a caller that
// switches to them keeps its results bit for bit.
inline float QvV3dDot(const QvV3d& a, const QvV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline QvV3d QvV3dCross(const QvV3d& a, const QvV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline QvV3d QvV3dSum(const QvV3d& a, const QvV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
// a - b.
inline QvV3d QvV3dDifference(const QvV3d& a, const QvV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline QvV3d QvV3dScaled(const QvV3d& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
// The correctly rounded length.
inline float QvV3dLengthOf(const QvV3d& v) { return std::sqrt(QvV3dDot(v, v)); }

// 3D vectors.
void QvV3dAssign(QvV3d* target, const QvV3d* source);
void QvV3dAdd(QvV3d* out, const QvV3d* ina, const QvV3d* inb);
void QvV3dSub(QvV3d* out, const QvV3d* ina, const QvV3d* inb);
void QvV3dScale(QvV3d* out, const QvV3d* in, float scalar);
// out = out + in * scalar.
void QvV3dIncrementScaled(QvV3d* out, const QvV3d* in, float scalar);
void QvV3dNegate(QvV3d* out, const QvV3d* in);
float QvV3dDotProduct(const QvV3d* ina, const QvV3d* inb);
// out must differ from both inputs.
void QvV3dCrossProduct(QvV3d* out, const QvV3d* ina, const QvV3d* inb);
float QvV3dLength(const QvV3d* in);
// Returns the length of in; a length of 0 or less raises E_QV_ZEROLENGTH
// (out is then the zero vector).
float QvV3dNormalize(QvV3d* out, const QvV3d* in);
// Returns the scale factor used (0 for a zero vector); never raises an error.
float _qvV3dNormalize(QvV3d* out, const QvV3d* in);

// Single points and directions are transformed directly; arrays go through
// the module's slots.
QvV3d* QvV3dTransformPoint(QvV3d* pointOut, const QvV3d* pointIn, const QvMatrix* matrix);
QvV3d* QvV3dTransformPoints(QvV3d* pointsOut, const QvV3d* pointsIn, int32_t numPoints,
                            const QvMatrix* matrix);
QvV3d* QvV3dTransformVector(QvV3d* vectorOut, const QvV3d* vectorIn, const QvMatrix* matrix);
QvV3d* QvV3dTransformVectors(QvV3d* vectorsOut, const QvV3d* vectorsIn, int32_t numPoints,
                             const QvMatrix* matrix);

// 2D vectors.
void QvV2dAssign(QvV2d* target, const QvV2d* source);
void QvV2dAdd(QvV2d* out, const QvV2d* ina, const QvV2d* inb);
void QvV2dSub(QvV2d* out, const QvV2d* ina, const QvV2d* inb);
void QvV2dScale(QvV2d* out, const QvV2d* in, float scalar);
float QvV2dDotProduct(const QvV2d* ina, const QvV2d* inb);
// out = (-in.y, in.x); out must differ from in.
void QvV2dPerp(QvV2d* out, const QvV2d* in);
// The unit normal of the line from ina to inb, (ina.y - inb.y, inb.x - ina.x)
// normalised; (0, 0) for a degenerate line. out must differ from both.
void QvV2dLineNormal(QvV2d* out, const QvV2d* ina, const QvV2d* inb);
float QvV2dLength(const QvV2d* in);
float QvV2dNormalize(QvV2d* out, const QvV2d* in);

// The module as an engine plug-in.
void* _qvVectorOpen(void* instance, int32_t offset, int32_t size);
void* _qvVectorClose(void* instance, int32_t offset, int32_t size);

// Installs the four transform slots; a null argument installs that slot's default.
bool _qvVectorSetMultFn(QvVectorMultFn multPoint, QvVectorsMultFn multPoints,
                        QvVectorMultFn multVector, QvVectorsMultFn multVectors);

// The defaults of the four slots.
QvV3d* VectorMultPoint(QvV3d* pointOut, const QvV3d* pointIn, const QvMatrix* matrix);
QvV3d* VectorMultPoints(QvV3d* pointsOut, const QvV3d* pointsIn, int32_t numPoints,
                        const QvMatrix* matrix);
QvV3d* VectorMultVector(QvV3d* pointOut, const QvV3d* pointIn, const QvMatrix* matrix);
QvV3d* VectorMultVectors(QvV3d* pointsOut, const QvV3d* pointsIn, int32_t numPoints,
                         const QvMatrix* matrix);

// The correctly rounded single-precision square root of value.
void _qvSquareRoot(float* result, float value);

// The masked reciprocal square root that every normalisation of the engine
// uses: 0 when value is not greater than 0 (zero, negative or not a number).
// Relative error at most 1.5 * 2^-12 is all a caller may count on. The
// processor's own estimate instruction gives other low bits on other makes
// of processor, so the same game moved and drew differently from one machine
// to the next; the correctly rounded root and quotient are the same on all.
inline float _qvRecipSqrtEstimate(float value) {
    const __m128 v = _mm_set_ss(value);
    const __m128 positive = _mm_cmpgt_ss(v, _mm_setzero_ps());
    const __m128 root = _mm_sqrt_ss(_mm_max_ss(v, _mm_set_ss(0.0f)));
    return _mm_cvtss_f32(_mm_and_ps(_mm_div_ss(_mm_set_ss(1.0f), root), positive));
}
