#pragma once

// Quaternions: component arithmetic, modulus, Hamilton product, reciprocal,
// square and square root, logarithm, exponential and power, rotation about an
// axis and its axis and angle, rotation of vector arrays, and conversion to
// and from the rotation part of a QvMatrix. Plain calls on caller-owned
// records from any thread; nothing is allocated and nothing is kept.
//
// All arithmetic is single precision; sine, cosine, arc tangent, exponential
// and natural logarithm are the C library's double functions rounded to
// float. Angles at the interface are in degrees.
//
// A null pointer argument does nothing (functions with a result return their
// failure value); the rotation, query, logarithm, exponential and power
// functions also record E_QV_NULLP under the toolkit's id. QzQuatMultiply,
// QzQuatTransformVectors and the matrix conversions must not be given a
// result that is one of their inputs; every other function accepts that.

#include <cstdint>

#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

constexpr uint32_t qzQUATPLUGINID = 0x195;

// (imagPart, scalarPart): the rotation by theta about the unit axis a is
// (a sin(theta/2), cos(theta/2)); q and -q are the same rotation.
struct QzQuat {
    QvV3d imagPart;
    float scalarPart;
};

static_assert(sizeof(QzQuat) == 16);

void QzQuatInit(QzQuat* result, float x, float y, float z, float w);
void QzQuatAssign(QzQuat* to, const QzQuat* from);
void QzQuatAdd(QzQuat* result, const QzQuat* q1, const QzQuat* q2);
void QzQuatSub(QzQuat* result, const QzQuat* q1, const QzQuat* q2);
void QzQuatIncrement(QzQuat* result, const QzQuat* dq);
// result = q with s added to (subtracted from) the scalar part.
void QzQuatIncrementRealPart(QzQuat* result, float s, const QzQuat* q);
void QzQuatDecrementRealPart(QzQuat* result, float s, const QzQuat* q);
void QzQuatNegate(QzQuat* result, const QzQuat* q);
void QzQuatConjugate(QzQuat* result, const QzQuat* q);
void QzQuatScale(QzQuat* result, const QzQuat* q, float scale);
float QzQuatModulusSquared(const QzQuat* q);
float QzQuatModulus(const QzQuat* q);
// q1 q2: as a rotation, q2 acts first.
void QzQuatMultiply(QzQuat* result, const QzQuat* q1, const QzQuat* q2);
// conj(q) / |q|^2; the result is left untouched when |q|^2 is not positive.
void QzQuatReciprocal(QzQuat* result, const QzQuat* q);
void QzQuatSquare(QzQuat* result, const QzQuat* q);
void QzQuatSquareRoot(QzQuat* result, const QzQuat* q);

// Each returns result, or null (E_QV_NULLP, nothing written).
QzQuat* QzQuatLog(QzQuat* result, const QzQuat* q);
QzQuat* QzQuatExp(QzQuat* result, const QzQuat* q);
QzQuat* QzQuatPow(QzQuat* result, const QzQuat* q, float exponent);
// The unit forms: the logarithm with scalar part 0, the exponential of a
// pure quaternion, and the power through those two.
QzQuat* QzQuatUnitLog(QzQuat* result, const QzQuat* q);
QzQuat* QzQuatUnitExp(QzQuat* result, const QzQuat* q);
QzQuat* QzQuatUnitPow(QzQuat* result, const QzQuat* q, float exponent);

// Builds the rotation of angle degrees about axis (any non-zero length) and
// combines it with quat: replace, pre (quat = quat r: r acts first) or post
// (quat = r quat). Null (quat unchanged) for a null argument or another
// combine operation (E_QV_BADPARAM).
QzQuat* QzQuatRotate(QzQuat* quat, const QvV3d* axis, float angle, QvCombineOp combineOp);
// The axis and angle of quat, the angle folded into 0..180 degrees with the
// axis flipped to match; the identity and the zero quaternion give angle 0
// and a zero axis.
const QzQuat* QzQuatQueryRotate(const QzQuat* quat, QvV3d* unitAxis, float* angle);
// q p q* for each of numPoints packed vectors (scaled by |q|^2 when q is not
// of unit length); the arrays must not overlap.
QvV3d* QzQuatTransformVectors(QvV3d* vectorsOut, const QvV3d* vectorsIn, int32_t numPoints,
                              const QzQuat* quat);

// The rotation part of a proper rotation matrix as a quaternion; false only
// for a null argument.
bool QzQuatConvertFromMatrix(QzQuat* qpQuat, const QvMatrix* mpMatrix);
// The rotation of any non-zero quaternion, position 0, flags normal and
// orthogonal.
void QzQuatConvertToMatrix(const QzQuat* qpQuat, QvMatrix* mpMatrix);
// The same for a unit quaternion, without the division.
void QzQuatUnitConvertToMatrix(const QzQuat* qpQuat, QvMatrix* mpMatrix);
