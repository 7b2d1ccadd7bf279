/*
 * Supplies the single-precision vector, matrix, quaternion and position-quaternion arithmetic, as
 * free functions that keep no state between calls. Vectors are rows multiplied from the left, so
 * in a product a * b the matrix a acts first, and a translation sits in elements 12 to 14.
 * Quaternions hold their scalar in w and turn a vector as q v q*, so in a product of quaternions
 * the right-hand factor acts first. Angles are in radians. Euler angles, axes and directions are
 * turned into matrices or quaternions, and MatrixToQuat, QuatToMatrix and the QuatPos functions
 * carry rotations between the two forms. Several functions build only the upper three rows or the
 * 3x3 part and leave the rest of the destination as it was.
 */
#include "rt_math/umatflt.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <xmmintrin.h>

#include "common/assert.h"

namespace {

// The fast normalisations' scale: callers may count only on the estimate's
// 12 bits, but the processor's estimate instruction differs in its low bits
// from one make of processor to another, so it is the correctly rounded
// quotient, the same on every machine.
float RecipSqrtEstimate(float x) {
    // x must be above zero; the callers compare the squared length with kNormalizeThreshold first,
    // since a zero would give infinity here.
    return 1.0f / std::sqrt(x);
}

// Writes floats to a destination that may not be 16-byte aligned. The store
// goes through an integer address so that nothing assumes the alignment of
// the matrix type once its check has failed.
void StoreFloats(void* dest, const float* values, size_t count) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(dest));
    std::memcpy(bytes, values, count * sizeof(float));
}

// Writes twelve floats, three rows of four, so it serves a mat34flt as well as a local array.
void Identity34(float* r) {
    for (int k = 0; k < 12; ++k) r[k] = 0.0f;
    r[0] = r[5] = r[10] = 1.0f;
}

float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// ---------------------------------------------------------------------------
// Scalar helpers

void SinCos(float angle, float* sine, float* cosine) {
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

float AsinFloat(float x) { return std::asin(x); }
float AcosFloat(float x) { return std::acos(x); }
float Atan2Float(float y, float x) { return std::atan2(y, x); }
float SqrtFloat(float x) { return std::sqrt(x); }
float AbsFloat(float x) { return std::fabs(x); }

// Truncates toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and values outside the 32-bit range
// give the smallest int32_t, where a plain cast would be undefined.
int32_t FloatToInt(float x) { return _mm_cvtt_ss2si(_mm_set_ss(x)); }

// Takes off whole periods to bring x within half a period of zero. With a period of 360, 270 gives
// trunc(450 / 360) = 1 turn and so -90. Either end can come out: 180 stays, -180 becomes 180, but
// 540 loses two turns and becomes -180. The period must not be zero.
float WrapToRange(float x, float period) {
    const float h = period / 2.0f;
    if (x > h) return x - std::trunc((x + h) / period) * period;
    if (x <= -h) return x - std::trunc((x - h) / period) * period;
    return x;
}

// ---------------------------------------------------------------------------
// Vectors

void vec4flt_Normalize(const vec4flt* v, vec4flt* out) {
    vec4flt_NormalizeLength(v, out);
}

// Returns the length that v had. (0, 0, 3, 4) has a squared length of 25, so k is 0.2 and the
// result is 5.
float vec4flt_NormalizeLength(const vec4flt* v, vec4flt* out) {
    const float lengthSq = vec4flt_Dot(v, v);
    // The threshold applies to the squared length. Vectors this short have no usable direction, so
    // they give zeros and length 0 rather than a division by almost nothing.
    if (lengthSq <= kNormalizeThreshold) {
        vec4flt_SetZero(out);
        return 0.0f;
    }
    const float k = RecipSqrtEstimate(lengthSq);
    vec4flt_Scale(k, v, out);
    return 1.0f / k;
}

float vec3flt_Length(const vec3flt* v) { return std::sqrt(vec3flt_Dot(v, v)); }

void vec3flt_Normalize(const vec3flt* v, vec3flt* out) {
    const float lengthSq = vec3flt_Dot(v, v);
    if (lengthSq <= kNormalizeThreshold) {
        vec3flt_Set(0.0f, 0.0f, 0.0f, out);
        return;
    }
    vec3flt_Scale(1.0f / std::sqrt(lengthSq), v, out);
}

float vec3flt_NormalizeLength(const vec3flt* v, vec3flt* out) {
    const float lengthSq = vec3flt_Dot(v, v);
    if (lengthSq <= kNormalizeThreshold) {
        vec3flt_Set(0.0f, 0.0f, 0.0f, out);
        return 0.0f;
    }
    const float k = RecipSqrtEstimate(lengthSq);
    vec3flt_Scale(k, v, out);
    return 1.0f / k;
}

// The unit vector from b toward a. Unlike vec3flt_NormalizeLength it returns the reciprocal of the
// distance: 0.5 for points 2 apart, and 0 when the points are too close to give a direction.
float vec3flt_Direction(const vec3flt* a, const vec3flt* b, vec3flt* out) {
    const vec3flt d = {a->x - b->x, a->y - b->y, a->z - b->z};
    const float lengthSq = vec3flt_Dot(&d, &d);
    if (lengthSq <= kNormalizeThreshold) {
        vec3flt_Set(0.0f, 0.0f, 0.0f, out);
        return 0.0f;
    }
    const float k = RecipSqrtEstimate(lengthSq);
    vec3flt_Scale(k, &d, out);
    return k;
}

// ---------------------------------------------------------------------------
// Matrices

void mat44flt_Identity(mat44flt* out) {
    for (int k = 0; k < 16; ++k) out->m[k] = 0.0f;
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
}

void mat34flt_Identity(mat34flt* out) { Identity34(out->m); }

void mat44flt_Copy(const mat44flt* in, mat44flt* out) { *out = *in; }

void mat44flt_Transpose(const mat44flt* in, mat44flt* out) {
    // The copy lets out be the same matrix as in; without it, elements would be overwritten before
    // their mirror image is read.
    const mat44flt t = *in;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[4 * i + j] = t.m[4 * j + i];
}

// Transposes the upper 3x3 only, through a buffer so that it works in place. Row 3 and column 3 of
// out are not written.
void mat44flt_Transpose33(const mat44flt* in, mat44flt* out) {
    float t[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[3 * i + j] = in->m[4 * j + i];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out->m[4 * i + j] = t[3 * i + j];
}

// Product of the upper 3x3 parts, a acting first on a row vector. Row 3 and column 3 of out keep
// their values, so a caller with a fresh matrix must fill them itself.
void mat44flt_MulRotation(const mat44flt* a, const mat44flt* b, mat44flt* out) {
    float r[9];
    for (int i = 0; i < 3; ++i) {
        const float x = a->m[4 * i], y = a->m[4 * i + 1], z = a->m[4 * i + 2];
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = x * b->m[j] + y * b->m[4 + j] + z * b->m[8 + j];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out->m[4 * i + j] = r[3 * i + j];
}

void Matrix44Multiply(const mat44flt* a, const mat44flt* b, mat44flt* out) {
    // The product is gathered here and copied at the end, so out may be a or b.
    float r[16];
    for (int i = 0; i < 4; ++i) {
        const float x = a->m[4 * i], y = a->m[4 * i + 1], z = a->m[4 * i + 2], w = a->m[4 * i + 3];
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = x * b->m[j] + y * b->m[4 + j] + z * b->m[8 + j] + w * b->m[12 + j];
    }
    for (int k = 0; k < 16; ++k) out->m[k] = r[k];
}

void mat44flt_TransformVec4Array(const mat44flt* m, const vec4flt* in, vec4flt* out,
                                 uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) mat44flt_TransformVec4(m, &in[i], &out[i]);
}

// Writes x, y and z of each element; the w of out is left alone, because mat44flt_RotateVector
// sees only the vec3flt part.
void mat44flt_RotateVec3Array(const mat44flt* m, const vec4flt* in, vec4flt* out,
                              uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) mat44flt_RotateVector(m, &in[i], &out[i]);
}

// Multiplies by the upper 3x3, so the translation row has no effect. The components are read
// before the write, so v and out may be the same vector.
void mat44flt_RotateVector(const mat44flt* m, const vec3flt* v, vec3flt* out) {
    const float* r = m->m;
    const float x = v->x, y = v->y, z = v->z;
    vec3flt_Set(x * r[0] + y * r[4] + z * r[8], x * r[1] + y * r[5] + z * r[9],
                x * r[2] + y * r[6] + z * r[10], out);
}

// Each component is the dot product of v with one row of m, which is the product with the
// transposed matrix without having to build it.
void mat44flt_TransformVec4Transposed(const mat44flt* m, const vec4flt* v, vec4flt* out) {
    const float* r = m->m;
    const float x = v->x, y = v->y, z = v->z, w = v->w;
    vec4flt_Set(r[0] * x + r[1] * y + r[2] * z + r[3] * w,
                r[4] * x + r[5] * y + r[6] * z + r[7] * w,
                r[8] * x + r[9] * y + r[10] * z + r[11] * w,
                r[12] * x + r[13] * y + r[14] * z + r[15] * w, out);
}

// When the upper 3x3 is a pure rotation its transpose is its inverse, so this undoes
// mat44flt_RotateVector. With scale in the matrix it does not.
void mat44flt_RotateVec3Transposed(const mat44flt* m, const vec3flt* v, vec3flt* out) {
    const float* r = m->m;
    const float x = v->x, y = v->y, z = v->z;
    vec3flt_Set(r[0] * x + r[1] * y + r[2] * z, r[4] * x + r[5] * y + r[6] * z,
                r[8] * x + r[9] * y + r[10] * z, out);
}

// Row i is multiplied by component i of s, so for row vectors the scaling happens before m. The
// translation row is scaled by s->w, and a w of 1 keeps it.
void mat44flt_ScaleRows(const vec4flt* s, const mat44flt* m, mat44flt* out) {
    const float k[4] = {s->x, s->y, s->z, s->w};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out->m[4 * i + j] = m->m[4 * i + j] * k[i];
}

void mat34flt_ScaleRows(const vec3flt* s, const mat34flt* m, mat34flt* out) {
    const float k[3] = {s->x, s->y, s->z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) out->m[4 * i + j] = m->m[4 * i + j] * k[i];
}

// Gauss-Jordan elimination with full pivoting, in place: a becomes its inverse and b becomes that
// inverse times the old b. There is no result code. When a pivot cannot be found or is zero, the
// function reports it and returns with both matrices partly reduced.
void gaussj(mat44flt* a, mat44flt* b) {
    float* A = a->m;
    float* B = b->m;
    int indxc[4], indxr[4];
    // Marks the columns already used for a pivot. Since each pivot row is swapped to the row of
    // the same number, the same flag also tells which rows are finished.
    int ipiv[4] = {0, 0, 0, 0};

    for (int i = 0; i < 4; ++i) {
        float big = 0.0f;
        int irow = -1, icol = -1;
        for (int j = 0; j < 4; ++j) {
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < 4; ++k) {
                // Greater-or-equal: among equal candidates the later one wins.
                if (ipiv[k] == 0 && std::fabs(A[4 * j + k]) >= big) {
                    big = std::fabs(A[4 * j + k]);
                    irow = j;
                    icol = k;
                }
            }
        }
        // Only NaN candidates leave no pivot: the pass would have to count a
        // used column a second time.
        if (icol < 0) {
            ZU_ASSERT_MSG(icol >= 0, "gaussj: Singular Matrix-1");
            return;
        }
        ++ipiv[icol];
        // Brings the pivot onto the diagonal, at A[5 * icol]. The rows of B move too, so that each
        // equation keeps its right-hand side.
        if (irow != icol) {
            for (int l = 0; l < 4; ++l) {
                std::swap(A[4 * irow + l], A[4 * icol + l]);
                std::swap(B[4 * irow + l], B[4 * icol + l]);
            }
        }
        indxr[i] = irow;
        indxc[i] = icol;
        if (A[5 * icol] == 0.0f) {
            ZU_ASSERT_MSG(A[5 * icol] != 0.0f, "gaussj: Singular Matrix-2");
            return;
        }
        const float pivinv = 1.0f / A[5 * icol];
        // The inverse is built in the space of A. With 1 stored first, the scaling below leaves
        // the reciprocal in this place: a pivot of 4 becomes 1 and then 0.25.
        A[5 * icol] = 1.0f;
        for (int l = 0; l < 4; ++l) {
            A[4 * icol + l] *= pivinv;
            B[4 * icol + l] *= pivinv;
        }
        for (int ll = 0; ll < 4; ++ll) {
            if (ll == icol) continue;
            const float dum = A[4 * ll + icol];
            // Cleared for the same reason: the subtraction below then leaves the inverse's element
            // here instead of the zero that elimination would produce.
            A[4 * ll + icol] = 0.0f;
            for (int l = 0; l < 4; ++l) {
                A[4 * ll + l] -= A[4 * icol + l] * dum;
                B[4 * ll + l] -= B[4 * icol + l] * dum;
            }
        }
    }
    // Swapping rows of a matrix swaps columns of its inverse. The swaps are undone last to first,
    // because later ones were made on top of earlier ones. B needs no such step, as its rows
    // already stand in the order of the solution.
    for (int l = 3; l >= 0; --l) {
        if (indxr[l] == indxc[l]) continue;
        for (int k = 0; k < 4; ++k) std::swap(A[4 * k + indxr[l]], A[4 * k + indxc[l]]);
    }
}

// General inverse, for matrices that the cheaper mat44flt_OrthoInverse and mat44flt_ScaledInverse
// do not suit. The result is the reduced copy a; b only satisfies the interface of gaussj. After a
// singular input, out receives the partly reduced copy.
void mat44flt_Inverse(const mat44flt* in, mat44flt* out) {
    mat44flt a = *in;
    mat44flt b;
    mat44flt_Identity(&b);
    gaussj(&a, &b);
    *out = a;
}

// Valid only when the upper 3x3 is a pure rotation and column 3 is 0, 0, 0, 1; the input's column
// 3 is not read. For a quarter turn about z with translation (1, 2, 3), the translation of the
// result is (-2, 1, -3). The working copy allows in-place use.
void mat44flt_OrthoInverse(const mat44flt* in, mat44flt* out) {
    const mat44flt s = *in;
    const float tx = s.m[12], ty = s.m[13], tz = s.m[14];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out->m[4 * i + j] = s.m[4 * j + i];
        out->m[4 * i + 3] = 0.0f;
    }
    // t x R^T: component j is t . row j of the input.
    for (int j = 0; j < 3; ++j)
        out->m[12 + j] = -(tx * s.m[4 * j] + ty * s.m[4 * j + 1] + tz * s.m[4 * j + 2]);
    out->m[15] = 1.0f;
}

// Inverse of a rotation whose rows were scaled; k holds the reciprocals of the scales, not the
// scales. Row i has length 1 / k[i], so transposing it and multiplying by k[i] squared gives the
// inverse column. A row (2, 0, 0) with k->x = 0.5 becomes a column (0.5, 0, 0).
void mat44flt_ScaledInverse(const mat44flt* in, mat44flt* out, const vec3flt* k) {
    const mat44flt s = *in;
    const float k2[3] = {k->x * k->x, k->y * k->y, k->z * k->z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out->m[4 * j + i] = s.m[4 * i + j] * k2[i];
    out->m[3] = out->m[7] = out->m[11] = 0.0f;
    // The translation must come after the 3x3 part of out, which it reads: it is the old
    // translation taken through the new matrix and negated.
    const float tx = s.m[12], ty = s.m[13], tz = s.m[14];
    for (int j = 0; j < 3; ++j)
        out->m[12 + j] = -(tx * out->m[j] + ty * out->m[4 + j] + tz * out->m[8 + j]);
    out->m[15] = 1.0f;
}

// Rotation about x, y or z for axis 0, 1 or 2. A positive quarter turn about z takes x to y, one
// about x takes y to z, and one about y takes z to x. Twelve floats are written, so row 3 of out
// stays as it was.
void mat44flt_RotationMatrix34(float angle, int axis, mat44flt* out) {
    // The rows are written as whole 16-byte vectors.
    const uintptr_t dest = reinterpret_cast<uintptr_t>(out);
    ZU_ASSERT_MSG((((uint32_t)dest)&15) == 0, "WTF\n");
    float r[12];
    Identity34(r);
    float s, c;
    SinCos(angle, &s, &c);
    if (axis == 0) {
        r[5] = c; r[6] = s;
        r[9] = -s; r[10] = c;
    } else if (axis == 1) {
        r[0] = c; r[2] = -s;
        r[8] = s; r[10] = c;
    } else {
        ZU_ASSERT_MSG(axis==2, "illegal axis in mat44flt_RotationMatrix34");
        r[0] = c; r[1] = s;
        r[4] = -s; r[5] = c;
    }
    // A misaligned destination was reported above; it is still written safely.
    StoreFloats(out, r, 12);
}

// Rodrigues' formula. The axis must have unit length, as it is not normalised here. For the axis
// (0, 0, 1) the terms reduce to the z rotation of mat44flt_RotationMatrix34, with r[10] = (1 - c)
// + c = 1.
void mat34flt_FromAxisAngle(float angle, const vec3flt* axis, mat34flt* out) {
    float s, c;
    SinCos(angle, &s, &c);
    const float t = 1.0f - c;
    const float x = axis->x, y = axis->y, z = axis->z;
    float* r = out->m;
    r[0] = t * x * x + c;     r[1] = t * x * y + s * z; r[2] = t * z * x - s * y;  r[3] = 0.0f;
    r[4] = t * x * y - s * z; r[5] = t * y * y + c;     r[6] = t * y * z + s * x;  r[7] = 0.0f;
    r[8] = t * z * x + s * y; r[9] = t * y * z - s * x; r[10] = t * z * z + c;     r[11] = 0.0f;
}

// For row vectors this is roll about z, then pitch about x, then yaw about y, multiplied out.
// mat44flt_ToEuler and QuatToEuler assume the same order. Row 3 is not written.
void mat44flt_FromEuler(float yaw, float pitch, float roll, mat44flt* out) {
    // A zero angle skips its sine and cosine so that it contributes exact
    // zeros and ones.
    float sa = 0.0f, ca = 1.0f, sb = 0.0f, cb = 1.0f, sc = 0.0f, cc = 1.0f;
    if (yaw != 0.0f) SinCos(yaw, &sa, &ca);
    if (pitch != 0.0f) SinCos(pitch, &sb, &cb);
    if (roll != 0.0f) SinCos(roll, &sc, &cc);
    float* r = out->m;
    r[0] = sc * sb * sa + cc * ca;
    r[1] = sc * cb;
    r[2] = sc * sb * ca - cc * sa;
    r[3] = 0.0f;
    r[4] = sb * cc * sa - sc * ca;
    r[5] = cc * cb;
    r[6] = sb * cc * ca + sc * sa;
    r[7] = 0.0f;
    r[8] = cb * sa;
    r[9] = 0.0f - sb;  // +0 for a zero pitch, so zero angles give the exact identity
    r[10] = cb * ca;
    r[11] = 0.0f;
}

// The opposite order to mat44flt_FromEuler: yaw acts first, then pitch, then roll. The two agree
// when at most one angle is non-zero. Row 3 of out is not written.
void mat44flt_FromEulerYXZ(float yaw, float pitch, float roll, mat44flt* out) {
    const uintptr_t dest = reinterpret_cast<uintptr_t>(out);
    ZU_ASSERT_MSG((((uint32_t)dest)&15) == 0, "WTF\n");
    mat44flt ry{}, rx{}, rz{}, yx{}, yxz{};
    mat44flt_RotationMatrix34(yaw, 1, &ry);
    mat44flt_RotationMatrix34(pitch, 0, &rx);
    mat44flt_RotationMatrix34(roll, 2, &rz);
    mat44flt_MulRotation(&ry, &rx, &yx);
    mat44flt_MulRotation(&yx, &rz, &yxz);
    yxz.m[3] = yxz.m[7] = yxz.m[11] = 0.0f;
    StoreFloats(out, yxz.m, 12);
}

// Recovers the angles of mat44flt_FromEuler from elements that isolate them: m[9] is minus the
// sine of pitch, while m[8] and m[10] are the sine and cosine of yaw, both times the cosine of
// pitch. That factor is not negative for a pitch within 90 degrees either way, so it does not
// disturb atan2.
void mat44flt_ToEuler(const mat44flt* mat, float* yaw, float* pitch, float* roll) {
    const float* m = mat->m;
    float y, p, r;
    if (m[10] != 0.0f) {
        y = Atan2Float(m[8], m[10]);
        p = -AsinFloat(Clamp1(m[9]));
        if (m[5] != 0.0f)
            r = Atan2Float(m[1], m[5]);
        else if (m[1] != 0.0f)
            r = std::cos(p) * m[1] > 0.0f ? kHalfPi : -kHalfPi;
        else
            r = 0.0f;
    } else if (m[8] != 0.0f) {
        p = -AsinFloat(Clamp1(m[9]));
        y = std::cos(p) * m[8] > 0.0f ? kHalfPi : -kHalfPi;
        if (m[5] != 0.0f)
            r = Atan2Float(m[1], m[5]);
        else
            r = std::cos(p) * m[1] > 0.0f ? kHalfPi : -kHalfPi;
    } else {
        // Pitch at +-90 degrees: yaw and roll share one axis; roll takes 0.
        p = m[9] <= 0.0f ? kHalfPi : -kHalfPi;
        r = 0.0f;
        // With roll taken as 0, m[0] is the cosine of yaw and m[2] is minus its sine, hence the
        // negated angle.
        if (m[0] != 0.0f)
            y = -Atan2Float(m[2], m[0]);
        else
            y = m[2] <= 0.0f ? kHalfPi : -kHalfPi;
    }
    // Null pointers are allowed for angles the caller does not want.
    if (yaw) *yaw = y;
    if (pitch) *pitch = p;
    if (roll) *roll = r;
}

// Builds the rows side, upright and forward. forward must already have unit length, since only
// side is normalised. Forward (0, 0, 1) with up (0, 1, 0) gives the identity's axes. When up is
// parallel to forward, side collapses to zero and upright with it.
void mat44flt_FromDirection(const vec3flt* forward, const vec3flt* up, mat44flt* out) {
    const vec3flt f = {forward->x, forward->y, forward->z};
    vec3flt side, upright;
    vec3flt_Cross(up, &f, &side);
    vec3flt_Normalize(&side, &side);
    vec3flt_Cross(&f, &side, &upright);
    float* r = out->m;
    r[0] = side.x; r[1] = side.y; r[2] = side.z;
    r[4] = upright.x; r[5] = upright.y; r[6] = upright.z;
    r[8] = f.x; r[9] = f.y; r[10] = f.z; r[11] = 0.0f;
}

// Depth runs backwards: after the division by w, which is the incoming z, zNear maps to 1 and zFar
// to 0. With 1 and 101, k is 0.01 and p14 is 1.01, so z = 1 gives 1 and z = 101 gives 0. zNear,
// zFar, scale and both factors must be non-zero and the two distances must differ, or the
// reciprocals are not finite.
void mat44flt_Perspective(mat44flt* out, mat44flt* inverse, float scale, float xFactor,
                          float yFactor, float zNear, float zFar) {
    const float k = zNear / (zFar - zNear);
    const float p0 = -scale * xFactor;
    const float p5 = scale * yFactor;
    const float p14 = zFar * k;
    const float i0 = 1.0f / p0, i5 = 1.0f / p5, i11 = 1.0f / p14, i15 = 1.0f / zFar;

    for (int e = 0; e < 16; ++e) out->m[e] = 0.0f;
    out->m[0] = p0;
    out->m[5] = p5;
    out->m[10] = -k;
    out->m[11] = 1.0f;
    out->m[14] = p14;

    // The inverse is written in closed form. The z and w block of out, with rows (-k, 1) and (p14,
    // 0), inverts to rows (0, 1 / p14) and (1, k / p14), and k / p14 is 1 / zFar.
    for (int e = 0; e < 16; ++e) inverse->m[e] = 0.0f;
    inverse->m[0] = i0;
    inverse->m[5] = i5;
    inverse->m[11] = i11;
    inverse->m[14] = 1.0f;
    inverse->m[15] = i15;
}

// ---------------------------------------------------------------------------
// Quaternions

void QuatSetIdentity(vec4flt* out) { vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, out); }

void QuatZero(vec4flt* out) { vec4flt_SetZero(out); }

// A quaternion carries half the angle, because it is applied twice in q v q*.
void QuatFromAngleX(float angle, vec4flt* out) {
    float s, c;
    SinCos(angle * 0.5f, &s, &c);
    vec4flt_Set(s, 0.0f, 0.0f, c, out);
}

void QuatFromAngleY(float angle, vec4flt* out) {
    float s, c;
    SinCos(angle * 0.5f, &s, &c);
    vec4flt_Set(0.0f, s, 0.0f, c, out);
}

void QuatFromAngleZ(float angle, vec4flt* out) {
    float s, c;
    SinCos(angle * 0.5f, &s, &c);
    vec4flt_Set(0.0f, 0.0f, s, c, out);
}

// a * b turns by b first and then by a, the reverse of the matrix functions. All inputs are read
// before the write, so out may be either operand.
void QuatMultiply(const vec4flt* a, const vec4flt* b, vec4flt* out) {
    const float ax = a->x, ay = a->y, az = a->z, aw = a->w;
    const float bx = b->x, by = b->y, bz = b->z, bw = b->w;
    vec4flt_Set(aw * bx + bw * ax + (ay * bz - az * by),
                aw * by + bw * ay + (az * bx - ax * bz),
                aw * bz + bw * az + (ax * by - ay * bx),
                aw * bw - (ax * bx + ay * by + az * bz), out);
}

void QuatMultiply3(const vec4flt* a, const vec4flt* b, const vec4flt* c, vec4flt* out) {
    // The first product needs its own place: out may be c, which is still to be read.
    vec4flt ab;
    QuatMultiply(a, b, &ab);
    QuatMultiply(&ab, c, out);
}

void QuatConjugate(const vec4flt* q, vec4flt* out) {
    vec4flt_Set(-q->x, -q->y, -q->z, q->w, out);
}

float QuatLengthSq(const vec4flt* q) { return vec4flt_Dot(q, q); }

// For a unit quaternion this equals QuatConjugate. The division by the squared length extends it
// to other lengths, but an all-zero q gives NaN.
void QuatInverse(const vec4flt* q, vec4flt* out) {
    const float d = QuatLengthSq(q);
    vec4flt_Set(-q->x / d, -q->y / d, -q->z / d, q->w / d, out);
}

// q must have unit length, otherwise the vector is also scaled by the squared length of q. The w
// of v does not affect x, y or z; it comes through in the w of out.
void QuatRotateVector(const vec4flt* q, const vec4flt* v, vec4flt* out) {
    vec4flt qv, conj;
    QuatMultiply(q, v, &qv);
    QuatConjugate(q, &conj);
    QuatMultiply(&qv, &conj, out);
}

// Expects a unit quaternion and produces the layout of mat44flt_RotationMatrix34: for a turn about
// x, m[6] is 2xw, the sine of the full angle. Row 3 is left for the caller, as QuatPosToMatrix
// shows.
void QuatToMatrix(const vec4flt* q, mat44flt* mat) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    float* m = mat->m;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y + z * w);
    m[2] = 2.0f * (x * z - y * w);
    m[3] = 0.0f;
    m[4] = 2.0f * (x * y - z * w);
    m[5] = 1.0f - 2.0f * (x * x + z * z);
    m[6] = 2.0f * (y * z + x * w);
    m[7] = 0.0f;
    m[8] = 2.0f * (x * z + y * w);
    m[9] = 2.0f * (y * z - x * w);
    m[10] = 1.0f - 2.0f * (x * x + y * y);
    m[11] = 0.0f;
}

void MatrixToQuat(const mat44flt* mat, vec4flt* out) {
    const float* m = mat->m;
    const float trace = m[0] + m[5] + m[10];
    // For a rotation the trace is 4w^2 - 1, so r is 2w and the differences divide safely by 4w.
    // The identity has trace 3, which gives r = 2 and w = 1.
    if (trace > 0.0f) {
        const float r = std::sqrt(trace + 1.0f);
        const float f = 0.5f / r;
        vec4flt_Set((m[6] - m[9]) * f, (m[8] - m[2]) * f, (m[1] - m[4]) * f, r / 2.0f, out);
        return;
    }
    // Near a half turn w approaches zero and cannot be the divisor, so the largest of x, y and z
    // is found first. A half turn about x has the diagonal 1, -1, -1: i is 0, r is 2, and the
    // result is (1, 0, 0, 0).
    int i = m[0] < m[5] ? 1 : 0;
    if (m[5 * i] < m[10]) i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float r = std::sqrt(m[5 * i] - (m[5 * j] + m[5 * k]) + 1.0f);
    // Picking the largest diagonal element keeps r at 1 or more for finite
    // input; a zero r is guarded all the same.
    const float f = r != 0.0f ? 0.5f / r : 0.0f;
    float q[3];
    q[i] = r * 0.5f;
    q[j] = (m[4 * i + j] + m[4 * j + i]) * f;
    q[k] = (m[4 * i + k] + m[4 * k + i]) * f;
    vec4flt_Set(q[0], q[1], q[2], (m[4 * j + k] - m[4 * k + j]) * f, out);
}

void EulerToQuat(float yaw, float pitch, float roll, vec4flt* out) {
    float sa, ca, sb, cb, sc, cc;
    SinCos(yaw * 0.5f, &sa, &ca);
    SinCos(pitch * 0.5f, &sb, &cb);
    SinCos(roll * 0.5f, &sc, &cc);
    EulerHalfAnglesToQuat(sa, ca, sb, cb, sc, cc, out);
}

// Multiplies out roll * yaw * pitch, so pitch acts first, then yaw, then roll. That is not the
// order of mat44flt_FromEuler; EulerToQuatZXY matches that one. The arguments are sines and
// cosines of the half angles of yaw, pitch and roll, and p and n hold the two products of each
// component, for example x = ca * sb * cc - sa * cb * sc.
void EulerHalfAnglesToQuat(float sa, float ca, float sb, float cb, float sc, float cc, vec4flt* out) {
    const vec4flt p0 = {{ca, ca, ca}, ca}, p1 = {{sb, sb, cb}, cb}, p2 = {{cc, sc, sc}, cc};
    const vec4flt n0 = {{sa, sa, sa}, sa}, n1 = {{cb, cb, sb}, sb}, n2 = {{sc, cc, cc}, sc};
    const vec4flt sign = {{-1.0f, 1.0f, -1.0f}, 1.0f};
    vec4flt p, n;
    vec4flt_Mul(&p0, &p1, &p);
    vec4flt_Mul(&p, &p2, &p);
    vec4flt_Mul(&n0, &n1, &n);
    vec4flt_Mul(&n, &n2, &n);
    vec4flt_Mul(&n, &sign, &n);
    vec4flt_Add(&p, &n, out);
}

// Multiplies out yaw * pitch * roll, so roll acts first. This is the rotation of
// mat44flt_FromEuler, and QuatToEuler takes it apart again.
void EulerToQuatZXY(float yaw, float pitch, float roll, vec4flt* out) {
    float sa, ca, sb, cb, sc, cc;
    SinCos(yaw * 0.5f, &sa, &ca);
    SinCos(pitch * 0.5f, &sb, &cb);
    SinCos(roll * 0.5f, &sc, &cc);
    const vec4flt p0 = {{sa, sa, ca}, ca}, p1 = {{cb, cb, cb}, cb}, p2 = {{sc, cc, sc}, cc};
    const vec4flt n0 = {{ca, ca, sa}, sa}, n1 = {{sb, sb, sb}, sb}, n2 = {{cc, sc, cc}, sc};
    const vec4flt sign = {{1.0f, -1.0f, -1.0f}, 1.0f};
    vec4flt p, n;
    vec4flt_Mul(&p0, &p1, &p);
    vec4flt_Mul(&p, &p2, &p);
    vec4flt_Mul(&n0, &n1, &n);
    vec4flt_Mul(&n, &n2, &n);
    vec4flt_Mul(&n, &sign, &n);
    vec4flt_Add(&p, &n, out);
}

// Computes just the matrix elements that mat44flt_ToEuler reads in its main case, without its
// special cases for a pitch of 90 degrees. q must have unit length; null outputs are skipped.
void QuatToEuler(const vec4flt* q, float* yaw, float* pitch, float* roll) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    if (yaw) *yaw = Atan2Float(2.0f * (x * z + y * w), 1.0f - 2.0f * (x * x + y * y));
    if (pitch) *pitch = -AsinFloat(Clamp1(2.0f * (y * z - x * w)));
    if (roll) *roll = Atan2Float(2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z));
}

// The direction of v is the axis and its length the angle. k is sin(angle / 2) / angle, with the
// sine taken from a square root and so never negative, which fits lengths up to a full turn. Below
// 0.001 the identity avoids dividing by almost zero.
void QuatFromRotationVector(const vec3flt* v, vec4flt* out) {
    const float angle = vec3flt_Length(v);
    if (angle >= 0.001f) {
        const float w = std::cos(angle / 2.0f);
        const float k = std::sqrt(1.0f - w * w) / angle;
        vec4flt_Set(v->x * k, v->y * k, v->z * k, w, out);
    } else {
        QuatSetIdentity(out);
    }
}

void QuatSlerp(float t, const vec4flt* a, const vec4flt* b, vec4flt* out) {
    float cosom = vec4flt_Dot(a, b);
    vec4flt to = *b;
    // q and -q are the same rotation. Flipping one end makes the blend take the shorter way round,
    // so at t = 1 the result may be -b.
    if (cosom < 0.0f) {
        vec4flt_Negate(&to, &to);
        cosom = -cosom;
    }
    float w0, w1;
    // Besides saving work, this branch keeps sin(angle) away from zero and catches a dot product
    // rounded just above 1, which acos would turn into NaN.
    if (1.0f - cosom <= 0.01f) {
        // Nearly equal: a plain blend, not renormalised.
        w0 = 1.0f - t;
        w1 = t;
    } else {
        const float angle = AcosFloat(cosom);
        const float k = 1.0f / std::sin(angle);
        w0 = std::sin((1.0f - t) * angle) * k;
        w1 = std::sin(t * angle) * k;
    }
    vec4flt_Combine(w0, a, w1, &to, out);
}

// ---------------------------------------------------------------------------
// Position-quaternion records

void QuatPosMultiply(const QuatPos* a, const QuatPos* b, QuatPos* out) {
    // b.q a.q turns by a first, as the position part does; the opposite order
    // would pair one rotation order with the other translation order.
    vec4flt q, p;
    // The result applies a, then b. If a moves by (1, 0, 0) and b is a quarter turn about z with
    // the offset (0, 0, 5), the position is (0, 1, 5). Temporaries are used so that out may be a
    // or b.
    QuatMultiply(&b->q, &a->q, &q);
    QuatRotateVector(&b->q, &a->p, &p);
    vec4flt_Add(&p, &b->p, &p);
    p.w = 0.0f;
    out->q = q;
    out->p = p;
}

// Undoing "turn, then move" means moving back first, so the new position is the old one turned by
// the inverse rotation and negated.
void QuatPosInverse(const QuatPos* a, QuatPos* out) {
    vec4flt q, p;
    QuatInverse(&a->q, &q);
    QuatRotateVector(&q, &a->p, &p);
    vec4flt_Negate(&p, &p);
    p.w = 0.0f;
    out->q = q;
    out->p = p;
}

void QuatPosLerpPosition(float t, const QuatPos* a, const QuatPos* b, QuatPos* out) {
    vec4flt_Combine(1.0f - t, &a->p, t, &b->p, &out->p);
    out->p.w = 0.0f;
}

// The rotation waits in a local until the positions are blended, so out may be a or b. t is not
// clamped.
void QuatPosInterpolate(float t, const QuatPos* a, const QuatPos* b, QuatPos* out) {
    vec4flt q;
    QuatSlerp(t, &a->q, &b->q, &q);
    QuatPosLerpPosition(t, a, b, out);
    out->q = q;
}

// The upper 3x3 must be a pure rotation, as MatrixToQuat does not remove scale.
void MatrixToQuatPos(const mat44flt* m, QuatPos* out) {
    vec4flt q;
    MatrixToQuat(m, &q);
    out->q = q;
    vec4flt_Set(m->m[12], m->m[13], m->m[14], 0.0f, &out->p);
}

// QuatToMatrix fills the first three rows and the lines after it the last, so all sixteen elements
// are set.
void QuatPosToMatrix(const QuatPos* qp, mat44flt* m) {
    QuatToMatrix(&qp->q, m);
    m->m[12] = qp->p.x;
    m->m[13] = qp->p.y;
    m->m[14] = qp->p.z;
    m->m[15] = 1.0f;
}

void QuatPosTransform(const QuatPos* qp, const vec4flt* v, vec4flt* out) {
    vec4flt r;
    QuatRotateVector(&qp->q, &qp->p, &r);
    vec4flt_Set(v->x + r.x, v->y + r.y, v->z + r.z, 0.0f, out);
}

// ---------------------------------------------------------------------------

void umatflt_Init() {}

// Start-up and shutdown are empty because nothing above holds a resource.
void umatflt_Shutdown() {}

void umatflt_Placeholder(uint32_t* result, const void*, const void*, const void*, const void*,
                         const void*) {
    if (result) *result = 0;
}
