// Quaternion arithmetic, rotations and matrix conversions.
#include "vandre/tool/quat/qzquat.h"

#include <cmath>
#include <cstddef>

#include "vandre/src/plcore/qverror.h"

namespace {

// The C library's double functions, rounded to float as single-precision
// code would see them.
float Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float Atan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
float Exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float Log(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }

// Half a turn in radians, rounded to float. Atan2 of a zero length and a negative scalar part
// rounds to this same value, which lets QzQuatQueryRotate get an angle of exactly 0 from it.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kHalfAngleFromDegrees = 0.008726646f;  // pi / 360
constexpr float kDegreesFromHalfAngle = 114.59155f;    // 360 / pi

// Returning nullptr_t lets one call serve functions with different pointer types as their result.
std::nullptr_t NullArgument() {
    QVERROR(qzQUATPLUGINID, E_QV_NULLP);
    return nullptr;
}

float ImagLength(const QzQuat& q) { return QvV3dLengthOf(q.imagPart); }

// The logarithm without its scalar part, which a unit quaternion has 0.
QzQuat UnitLogOf(const QzQuat& q) {
    const float r = ImagLength(q);
    // The length r is never negative, so Atan2 gives the half angle between 0 and pi whatever the
    // length of q. With r = 0 there is no axis to scale, and the factor 0 avoids dividing by zero.
    const float s = r > 0.0f ? Atan2(r, q.scalarPart) / r : 0.0f;
    QzQuat out;
    out.imagPart = QvV3dScaled(q.imagPart, s);
    out.scalarPart = 0.0f;
    return out;
}

// The logarithm's steps: the unit logarithm, and 0.5 ln |q|^2 as scalar part.
QzQuat LogOf(const QzQuat& q) {
    const QvV3d& v = q.imagPart;
    const float modulus2 = v.x * v.x + v.y * v.y + v.z * v.z + q.scalarPart * q.scalarPart;
    QzQuat out = UnitLogOf(q);
    // Half the logarithm of the squared modulus is ln |q| without a square root: a real 2 gives
    // 0.5 * ln 4 = 0.693. A zero quaternion gives minus infinity, which ExpOf turns back into 0.
    out.scalarPart = 0.5f * Log(modulus2);
    return out;
}

QzQuat ExpOf(const QzQuat& q) {
    const float e = Exp(q.scalarPart);
    const float r = ImagLength(q);
    // The factor 0 for r = 0 loses nothing, because the vector it scales is zero too.
    const float s = r > 0.0f ? Sin(r) * e / r : 0.0f;
    QzQuat out;
    out.imagPart = QvV3dScaled(q.imagPart, s);
    out.scalarPart = Cos(r) * e;
    return out;
}

// The scalar part of q is ignored. The result has modulus 1 up to rounding, since its parts have
// the lengths |sin r| and |cos r|.
QzQuat UnitExpOf(const QzQuat& q) {
    const float r = ImagLength(q);
    const float s = r > 0.0f ? Sin(r) / r : 0.0f;
    QzQuat out;
    out.imagPart = QvV3dScaled(q.imagPart, s);
    out.scalarPart = Cos(r);
    return out;
}

// The logarithm family: f(q) into result, which may be q; null arguments
// record E_QV_NULLP and write nothing.
template <typename F>
QzQuat* Checked(QzQuat* result, const QzQuat* q, F f) {
    // f returns a whole quaternion by value before the assignment, so it has finished reading q
    // even when result is the same object.
    if (result == nullptr || q == nullptr) return NullArgument();
    *result = f(*q);
    return result;
}

QzQuat ScaledQuat(const QzQuat& q, float s) {
    QzQuat out;
    out.imagPart = QvV3dScaled(q.imagPart, s);
    out.scalarPart = q.scalarPart * s;
    return out;
}

// The Hamilton product: the scalar part is ps - a.b and the vector part a x b + pb + sa. Only the
// scalars are copied; a and b still refer to the inputs while result is being written, so result
// must be neither q1 nor q2.
void Product(QzQuat* result, const QzQuat& q1, const QzQuat& q2) {
    const QvV3d& a = q1.imagPart;
    const QvV3d& b = q2.imagPart;
    const float p = q1.scalarPart;
    const float s = q2.scalarPart;
    result->scalarPart = p * s - (a.x * b.x + a.y * b.y + a.z * b.z);
    result->imagPart.x = (a.y * b.z - a.z * b.y) + p * b.x + s * a.x;
    result->imagPart.y = (a.z * b.x - a.x * b.z) + p * b.y + s * a.y;
    result->imagPart.z = (a.x * b.y - a.y * b.x) + p * b.z + s * a.z;
}

// The branches of the conversion: a positive trace, or the dominant diagonal element.
void QuatFromPositiveDiagMatrix(QzQuat* q, const QvMatrix& m, float trace) {
    // For a unit quaternion, trace + 1 is 4w^2, so s is 2w with w taken as positive, and f is 1 /
    // (4w). Each difference below is 4w times one component. The identity has trace 3, giving s =
    // 2, f = 0.25 and a scalar part of 1.
    const float s = std::sqrt(trace + 1.0f);
    const float f = 0.5f / s;
    q->scalarPart = s * 0.5f;
    q->imagPart.x = (m.up.z - m.at.y) * f;
    q->imagPart.y = (m.at.x - m.right.z) * f;
    q->imagPart.z = (m.right.y - m.up.x) * f;
}

// An axis other than 0 or 1 reads z.
float Component(const QvV3d& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

float* Component(QzQuat* q, int32_t axis) {
    return axis == 0 ? &q->imagPart.x : axis == 1 ? &q->imagPart.y : &q->imagPart.z;
}

// The branch whose diagonal element on `axis` (0 x, 1 y, 2 z) dominates; the
// other two axes follow it cyclically.
void QuatFromDiagDomMatrix(QzQuat* q, const QvMatrix& m, int32_t axis) {
    const QvV3d* rows[3] = {&m.right, &m.up, &m.at};
    const int32_t i = axis;
    const int32_t j = (axis + 1) % 3;
    const int32_t k = (axis + 2) % 3;
    auto at = [&](int32_t row, int32_t column) { return Component(*rows[row], column); };
    // The sum under the root is four times the square of the component on this axis. A half turn
    // about x has the diagonal 1, -1, -1, so s = sqrt(4) = 2 and x becomes 1. That component is
    // never negative here, but the scalar part may be.
    const float s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1.0f);
    const float f = 0.5f / s;
    *Component(q, i) = s * 0.5f;
    // The order j, k matters: swapping the two terms would flip the sign of the scalar part and
    // turn the rotation the other way.
    q->scalarPart = (at(j, k) - at(k, j)) * f;
    *Component(q, j) = (at(i, j) + at(j, i)) * f;
    *Component(q, k) = (at(i, k) + at(k, i)) * f;
}

// A proper rotation within the engine's tolerances (debug checks only).
[[maybe_unused]] bool IsRotation(const QvMatrix* m) {
    QvMatrixTolerances tolerance;
    if (!QvEngineGetMatrixTolerances(&tolerance)) return true;  // nothing to measure against
    // The determinant is needed besides the row tests: a mirrored basis also has perpendicular
    // unit rows, but its determinant is -1.
    return _qvMatrixNormalError(m) <= tolerance.normal &&
           _qvMatrixOrthogonalError(m) <= tolerance.orthogonal &&
           _qvMatrixDeterminant(m) >= 1.0f - tolerance.identity;
}

void SetRotationRows(QvMatrix* m, const QvV3d& right, const QvV3d& up, const QvV3d& at) {
    m->right = right;
    m->up = up;
    m->at = at;
    // The whole matrix is set, not just its rotation: an earlier translation is cleared and the
    // earlier flags are replaced.
    m->pos = {0.0f, 0.0f, 0.0f};
    m->flags = qvMATRIXTYPEORTHONORMAL;
}

}  // namespace

void QzQuatInit(QzQuat* result, float x, float y, float z, float w) {
    QVCHECK(result);
    result->imagPart = {x, y, z};
    result->scalarPart = w;
}

void QzQuatAssign(QzQuat* to, const QzQuat* from) {
    QVCHECK(to && from);
    *to = *from;
}

void QzQuatAdd(QzQuat* result, const QzQuat* q1, const QzQuat* q2) {
    QVCHECK(result && q1 && q2);
    QvV3dAdd(&result->imagPart, &q1->imagPart, &q2->imagPart);
    result->scalarPart = q1->scalarPart + q2->scalarPart;
}

void QzQuatSub(QzQuat* result, const QzQuat* q1, const QzQuat* q2) {
    QVCHECK(result && q1 && q2);
    QvV3dSub(&result->imagPart, &q1->imagPart, &q2->imagPart);
    result->scalarPart = q1->scalarPart - q2->scalarPart;
}

void QzQuatIncrement(QzQuat* result, const QzQuat* dq) { QzQuatAdd(result, result, dq); }

void QzQuatIncrementRealPart(QzQuat* result, float s, const QzQuat* q) {
    QVCHECK(result && q);
    result->imagPart = q->imagPart;
    result->scalarPart = q->scalarPart + s;
}

void QzQuatDecrementRealPart(QzQuat* result, float s, const QzQuat* q) {
    QVCHECK(result && q);
    result->imagPart = q->imagPart;
    result->scalarPart = q->scalarPart - s;
}

// For a unit quaternion the negated one stands for the same rotation; QzQuatConjugate gives the
// opposite one.
void QzQuatNegate(QzQuat* result, const QzQuat* q) {
    QVCHECK(result && q);
    QvV3dNegate(&result->imagPart, &q->imagPart);
    result->scalarPart = -q->scalarPart;
}

void QzQuatConjugate(QzQuat* result, const QzQuat* q) {
    QVCHECK(result && q);
    QvV3dNegate(&result->imagPart, &q->imagPart);
    result->scalarPart = q->scalarPart;
}

void QzQuatScale(QzQuat* result, const QzQuat* q, float scale) {
    QVCHECK(result && q);
    *result = ScaledQuat(*q, scale);
}

float QzQuatModulusSquared(const QzQuat* q) {
    QVCHECK(q, 0.0f);
    const QvV3d& v = q->imagPart;
    return v.x * v.x + v.y * v.y + v.z * v.z + q->scalarPart * q->scalarPart;
}

float QzQuatModulus(const QzQuat* q) {
    QVCHECK(q, 0.0f);
    return std::sqrt(QzQuatModulusSquared(q));
}

void QzQuatMultiply(QzQuat* result, const QzQuat* q1, const QzQuat* q2) {
    QVCHECK(result && q1 && q2);
    // Product reads its inputs while it writes result, so multiplying in place would mix old and
    // new components.
    QVASSERT(result != q1 && result != q2);
    Product(result, *q1, *q2);
}

void QzQuatReciprocal(QzQuat* result, const QzQuat* q) {
    QVCHECK(result && q);
    const float modulus2 = QzQuatModulusSquared(q);
    // Written as a negated comparison so that a NaN modulus leaves here as well as a zero one. In
    // both cases result keeps its old contents.
    if (!(modulus2 > 0.0f)) return;
    // The reciprocal is the conjugate divided by the squared modulus: a real 2 has modulus2 = 4
    // and k = 0.25, giving 0.5.
    const float k = 1.0f / modulus2;
    result->imagPart = QvV3dScaled(q->imagPart, -k);
    result->scalarPart = q->scalarPart * k;
}

void QzQuatSquare(QzQuat* result, const QzQuat* q) {
    QVCHECK(result && q);
    // Both parts are copied first, so result may be q. The cross product of a vector with itself
    // is zero, which leaves only w^2 - |v|^2 and 2wv of the full product.
    const QvV3d v = q->imagPart;
    const float w = q->scalarPart;
    result->scalarPart = w * w - (v.x * v.x + v.y * v.y + v.z * v.z);
    result->imagPart = QvV3dScaled(v, 2.0f * w);
}

void QzQuatSquareRoot(QzQuat* result, const QzQuat* q) {
    QVCHECK(result && q);
    const float w = q->scalarPart;
    // t is the square of the root's scalar part. For the vector (0, 0, 4) and w = 3 the modulus is
    // 5, so t = 4, root = 2 and the vector is scaled by 0.25 to (0, 0, 1). Squaring that gives
    // back w = 4 - 1 = 3 and z = 2 * 2 * 1 = 4.
    const float t = (QzQuatModulus(q) + w) * 0.5f;
    if (t > 0.0f) {
        const float root = std::sqrt(t);
        result->imagPart = QvV3dScaled(q->imagPart, 0.5f / root);
        result->scalarPart = root;
    } else {
        // Only a real, non-positive q comes here: its roots are pure.
        result->imagPart = {std::sqrt(-w), 0.0f, 0.0f};
        // A real -4 gives the vector (2, 0, 0), whose square is -4. A vector of length 2 along
        // another axis would do as well; x is simply the one chosen.
        result->scalarPart = 0.0f;
    }
}

QzQuat* QzQuatLog(QzQuat* result, const QzQuat* q) { return Checked(result, q, LogOf); }

QzQuat* QzQuatExp(QzQuat* result, const QzQuat* q) { return Checked(result, q, ExpOf); }

QzQuat* QzQuatPow(QzQuat* result, const QzQuat* q, float exponent) {
    // Raises q to a power by scaling its logarithm, which acts on modulus and angle together: a
    // real 2 with exponent 3 goes through 0.693 * 3 = 2.079 and comes back as 8.
    return Checked(result, q, [exponent](const QzQuat& v) { return ExpOf(ScaledQuat(LogOf(v), exponent)); });
}

QzQuat* QzQuatUnitLog(QzQuat* result, const QzQuat* q) { return Checked(result, q, UnitLogOf); }

QzQuat* QzQuatUnitExp(QzQuat* result, const QzQuat* q) { return Checked(result, q, UnitExpOf); }

QzQuat* QzQuatUnitPow(QzQuat* result, const QzQuat* q, float exponent) {
    // Scales only the angle, so the result has modulus 1. With exponent 0.5 a turn of 90 degrees
    // becomes one of 45 about the same axis, which is how a partial rotation is obtained.
    return Checked(result, q, [exponent](const QzQuat& v) {
        QzQuat log = UnitLogOf(v);
        log.imagPart = QvV3dScaled(log.imagPart, exponent);
        return UnitExpOf(log);
    });
}

QzQuat* QzQuatRotate(QzQuat* quat, const QvV3d* axis, float angle, QvCombineOp combineOp) {
    if (quat == nullptr || axis == nullptr) return NullArgument();
    // Tested before anything is written, so a bad operation leaves quat unchanged. It also means
    // that the default case of the switch below can only be the replace operation.
    if (combineOp != qvCOMBINE_REPLACE && combineOp != qvCOMBINE_PRE &&
        combineOp != qvCOMBINE_POST) {
        QVERROR(qzQUATPLUGINID, E_QV_BADPARAM, "Invalid combination type");
        return nullptr;
    }

    // The rotation on its own (the private builder's work).
    const float h = angle * kHalfAngleFromDegrees;
    // Unit axis times the sine of the half angle, with its cosine as scalar part: 90 degrees gives
    // h = 0.785 and 0.707 for both factors.
    QzQuat r;
    QvV3dNormalize(&r.imagPart, axis);
    QvV3dScale(&r.imagPart, &r.imagPart, Sin(h));
    r.scalarPart = Cos(h);

    // The copy is required because Product may not write over its own input.
    const QzQuat old = *quat;
    switch (combineOp) {
        // QzQuatTransformVectors puts the quaternion on the left of the vector, so in old * r the
        // new rotation acts first and the old one second; the post case reverses that.
        case qvCOMBINE_PRE: Product(quat, old, r); break;
        case qvCOMBINE_POST: Product(quat, r, old); break;
        default: *quat = r; break;
    }
    return quat;
}

const QzQuat* QzQuatQueryRotate(const QzQuat* quat, QvV3d* unitAxis, float* angle) {
    if (quat == nullptr || unitAxis == nullptr || angle == nullptr)
        return NullArgument();
    // The angle returned lies between 0 and 180 degrees. A half angle above a quarter turn is
    // replaced by the same rotation seen from the opposite axis: 270 degrees about z has h =
    // 2.356, so the axis becomes -z and the angle (3.142 - 2.356) * 114.59 = 90. Without a vector
    // part the axis is the zero vector and the angle 0.
    const float r = ImagLength(*quat);
    const float k = r > 0.0f ? 1.0f / r : 0.0f;
    const float h = Atan2(r, quat->scalarPart);
    if (h <= kHalfPi) {
        *unitAxis = QvV3dScaled(quat->imagPart, k);
        *angle = h * kDegreesFromHalfAngle;
    } else {
        *unitAxis = QvV3dScaled(quat->imagPart, -k);
        *angle = (kPi - h) * kDegreesFromHalfAngle;
    }
    return quat;
}

QvV3d* QzQuatTransformVectors(QvV3d* vectorsOut, const QvV3d* vectorsIn, int32_t numPoints,
                              const QzQuat* quat) {
    QVCHECK(vectorsOut && vectorsIn && quat, vectorsOut);
    const QvV3d& v = quat->imagPart;
    const float w = quat->scalarPart;
    // Expands q p q* into 2w(v x p) + 2(v.p)v + (w^2 - |v|^2)p, so the factors that do not depend
    // on the point are computed once. A quaternion that is not of unit length also scales the
    // points by its squared modulus.
    const float c = w * w - QvV3dDotProduct(&v, &v);
    QvV3d d;
    QvV3dAdd(&d, &v, &v);
    QvV3d e;
    QvV3dScale(&e, &d, w);
    for (int32_t i = 0; i < numPoints; ++i) {
        const QvV3d& p = vectorsIn[i];
        QvV3d& out = vectorsOut[i];
        // out is written here while p is still read by the next two steps, so the two arrays must
        // not overlap. For 90 degrees about z, e is (0, 0, 1) and c is 0, which takes (1, 0, 0) to
        // (0, 1, 0).
        QvV3dCrossProduct(&out, &e, &p);
        QvV3dIncrementScaled(&out, &v, QvV3dDotProduct(&d, &p));
        QvV3dIncrementScaled(&out, &p, c);
    }
    return vectorsOut;
}

bool QzQuatConvertFromMatrix(QzQuat* qpQuat, const QvMatrix* mpMatrix) {
    // Null arguments are reported only by the return value; no engine error is recorded here.
    if (qpQuat == nullptr || mpMatrix == nullptr) return false;
    QVASSERT(IsRotation(mpMatrix));
    const QvMatrix& m = *mpMatrix;
    const float trace = m.right.x + m.up.y + m.at.z;
    // A positive trace means w^2 is above 0.25. Otherwise the largest of x, y and z has a square
    // of at least 0.25, so picking the largest diagonal element keeps the divisor s at about 1 or
    // more in each branch.
    if (trace > 0.0f) {
        QuatFromPositiveDiagMatrix(qpQuat, m, trace);
    } else if (m.right.x <= m.up.y) {
        // Ties go to the later axis.
        QuatFromDiagDomMatrix(qpQuat, m, m.up.y <= m.at.z ? 2 : 1);
    } else {
        // Here x already exceeds y, so only z is left to compare. A half turn about x, diagonal 1,
        // -1, -1, ends on axis 0.
        QuatFromDiagDomMatrix(qpQuat, m, m.right.x <= m.at.z ? 2 : 0);
    }
    return true;
}

void QzQuatConvertToMatrix(const QzQuat* qpQuat, QvMatrix* mpMatrix) {
    QVCHECK(qpQuat && mpMatrix);
    const float x = qpQuat->imagPart.x;
    const float y = qpQuat->imagPart.y;
    const float z = qpQuat->imagPart.z;
    const float w = qpQuat->scalarPart;
    // Dividing by the squared modulus makes the matrix independent of the quaternion's length,
    // which must not be zero. The vector (0, 0, 1) with w = 1 gives k = 1 and the right row (0, 1,
    // 0), a quarter turn about z.
    const float k = 2.0f / (x * x + y * y + z * z + w * w);
    const float sx = x * k;
    const float sy = y * k;
    const float sz = z * k;
    const float wx = sx * w;
    const float wy = sy * w;
    const float wz = sz * w;
    SetRotationRows(mpMatrix, {1.0f - (sy * y + sz * z), sy * x + wz, sx * z - wy},
                    {sy * x - wz, 1.0f - (sz * z + sx * x), sz * y + wx},
                    {sx * z + wy, sz * y - wx, 1.0f - (sx * x + sy * y)});
}

// Takes the factor as 2 and so saves the division, which holds only for a unit quaternion: the
// vector (0, 0, 1) with w = 1 would give the right row (-1, 2, 0).
void QzQuatUnitConvertToMatrix(const QzQuat* qpQuat, QvMatrix* mpMatrix) {
    QVCHECK(qpQuat && mpMatrix);
    const float x = qpQuat->imagPart.x;
    const float y = qpQuat->imagPart.y;
    const float z = qpQuat->imagPart.z;
    const float w = qpQuat->scalarPart;
    SetRotationRows(mpMatrix,
                    {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (z * x - w * y)},
                    {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)},
                    {2.0f * (z * x + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)});
    // Checks the result instead of the input, since a quaternion of the wrong length shows up as
    // rows that are not of unit length.
    QVASSERT(IsRotation(mpMatrix));
}
