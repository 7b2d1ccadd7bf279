#include "vandre/src/qvmatrixinv.h"

#include <cmath>
#include <cstring>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvmatrixmodule.h"
#include "vandre/src/qvvector.h"

namespace {

// Scales by the masked estimate; the factor is 0 for a zero vector, which
// then stays zero.
inline float Normalise(QvV3d* v) {
    const float factor = _qvRecipSqrtEstimate(QvV3dDot(*v, *v));
    v->x *= factor;
    v->y *= factor;
    v->z *= factor;
    return factor;
}

// Both matrices given and aligned; each condition that fails is asserted.
bool ArgumentsUsable(const QvMatrix* dst, const QvMatrix* src) {
    QVASSERT(dst);
    QVASSERT(QVMATRIXALIGNMENT(dst));
    QVASSERT(src);
    QVASSERT(QVMATRIXALIGNMENT(src));
    return dst != nullptr && src != nullptr && QVMATRIXALIGNMENT(dst) && QVMATRIXALIGNMENT(src);
}

}  // namespace

// Orthonormalisation.

// The algorithms check their arguments themselves; checking in these entry
// points too reported a bad call twice.
QvMatrix* QvMatrixOrthoNormalize(QvMatrix* dst, const QvMatrix* src) {
    return MatrixOrthoNormalize(dst, src);
}

QvMatrix* MatrixOrthoNormalize(QvMatrix* dst, const QvMatrix* src) {
    QVASSERT(matrixModule.numInstances);
    if (!ArgumentsUsable(dst, src)) return nullptr;

    QvV3d r = src->right, u = src->up, a = src->at;
    const QvV3d p = src->pos;
    const float fR = Normalise(&r), fU = Normalise(&u), fA = Normalise(&a);

    // The first two axes of a cyclic order of (right, up, at) are kept as
    // they are and the third is rebuilt from them, so the result is always
    // right-handed. A zero axis is rebuilt; otherwise the most nearly
    // perpendicular pair is kept. Strict comparisons: ties and values that
    // are not numbers fall to the later choice.
    QvV3d* order[3];
    auto choose = [&order](QvV3d* first, QvV3d* second, QvV3d* third) {
        order[0] = first;
        order[1] = second;
        order[2] = third;
    };
    if (!(fR > 0.0f)) {
        choose(&u, &a, &r);
    } else if (!(fU > 0.0f)) {
        choose(&a, &r, &u);
    } else if (!(fA > 0.0f)) {
        choose(&r, &u, &a);
    } else {
        const float ua = std::fabs(QvV3dDot(u, a));
        const float ar = std::fabs(QvV3dDot(a, r));
        const float ru = std::fabs(QvV3dDot(r, u));
        if (ua < ar) {
            if (ua < ru)
                choose(&u, &a, &r);
            else
                choose(&r, &u, &a);
        } else {
            if (ar < ru)
                choose(&a, &r, &u);
            else
                choose(&r, &u, &a);
        }
    }
    QvV3d& first = *order[0];
    QvV3d& second = *order[1];
    QvV3d& third = *order[2];
    third = QvV3dCross(first, second);
    Normalise(&third);
    second = QvV3dCross(third, first);
    Normalise(&second);

    dst->right = r;
    dst->up = u;
    dst->at = a;
    dst->pos = p;
    dst->flags = (dst->flags | qvMATRIXTYPEORTHONORMAL) & ~qvMATRIXINTERNALIDENTITY;

#if QVDEBUG
    if (matrixModule.globals != nullptr)
        QVASSERT(qvMatrixIsNormal(dst, _NORMAL_TOL) && qvMatrixIsOrthogonal(dst, _ORTHOGONAL_TOL) &&
                 ((_DETERMINANT_TOL <= _qvMatrixDeterminant(dst))));
#endif
    return dst;
}

// Inversion.

QvMatrix* QvMatrixInvert(QvMatrix* dst, const QvMatrix* src) {
    QVASSERT(matrixModule.numInstances);
    const bool usable = ArgumentsUsable(dst, src);
    QVASSERT(dst != src);
    if (!usable) return nullptr;

    const bool identityShortcut = matrixModule.globals != nullptr &&
                                  (QVMATRIXGLOBAL(optimizations) & qvMATRIXINTERNALIDENTITY) != 0;
    if (identityShortcut && (src->flags & qvMATRIXINTERNALIDENTITY) != 0) {
        // Trusted as the identity: small deviations come back unchanged.
        QVASSERT(qvMatrixIsIdentity(src, _IDENTITY_TOL));
        std::memmove(static_cast<void*>(dst), src, sizeof(QvMatrix));
    } else if ((src->flags & qvMATRIXTYPEORTHONORMAL) == qvMATRIXTYPEORTHONORMAL) {
        MatrixInvertOrthoNormalized(dst, src);
    } else {
        MatrixInvertGeneric(dst, src);
    }
    return dst;
}

QvMatrix* MatrixInvertOrthoNormalized(QvMatrix* dst, const QvMatrix* src) {
    if (!ArgumentsUsable(dst, src)) return nullptr;
#if QVDEBUG
    if (matrixModule.globals != nullptr)
        QVASSERT(qvMatrixIsNormal(src, _NORMAL_TOL) && qvMatrixIsOrthogonal(src, _ORTHOGONAL_TOL));
#endif

    // Read whole before writing, so a shared dst still comes out right.
    const QvV3d r = src->right, u = src->up, a = src->at, t = src->pos;
    dst->right = {r.x, u.x, a.x};
    dst->up = {r.y, u.y, a.y};
    dst->at = {r.z, u.z, a.z};
    dst->pos = {-QvV3dDot(t, r), -QvV3dDot(t, u), -QvV3dDot(t, a)};
    dst->flags = qvMATRIXTYPEORTHONORMAL;

#if QVDEBUG
    if (matrixModule.globals != nullptr)
        QVASSERT(qvMatrixIsNormal(dst, _NORMAL_TOL) && qvMatrixIsOrthogonal(dst, _ORTHOGONAL_TOL));
#endif
    return dst;
}

QvMatrix* MatrixInvertGeneric(QvMatrix* dst, const QvMatrix* src) {
    if (!ArgumentsUsable(dst, src)) return nullptr;

    const QvV3d r = src->right, u = src->up, a = src->at, t = src->pos;
    const QvV3d c = {u.y * a.z - u.z * a.y, -(r.y * a.z - r.z * a.y), r.y * u.z - r.z * u.y};
    const float det = c.x * r.x + c.y * u.x + c.z * a.x;
    // A singular matrix gives its unscaled adjugate rather than infinities.
    const float k = det != 0.0f ? 1.0f / det : 1.0f;

    const QvV3d right = {c.x * k, c.y * k, c.z * k};
    const QvV3d up = {-(u.x * a.z - u.z * a.x) * k, (a.z * r.x - r.z * a.x) * k,
                      -(u.z * r.x - r.z * u.x) * k};
    const QvV3d at = {(u.x * a.y - u.y * a.x) * k, -(a.y * r.x - r.y * a.x) * k,
                      (u.y * r.x - r.y * u.x) * k};
    dst->right = right;
    dst->up = up;
    dst->at = at;
    dst->pos = {-((t.x * right.x + t.y * up.x) + t.z * at.x),
                -((t.x * right.y + t.y * up.y) + t.z * at.y),
                -((t.x * right.z + t.y * up.z) + t.z * at.z)};
    dst->flags = 0;
    return dst;
}

// The rotation query.

const QvMatrix* QvMatrixQueryRotate(const QvMatrix* matrix, QvV3d* unitAxis, float* angle,
                                    QvV3d* center) {
    return MatrixQueryRotate(matrix, unitAxis, angle, center);
}

const QvMatrix* MatrixQueryRotate(const QvMatrix* matrix, QvV3d* unitAxis, float* angle,
                                  QvV3d* center) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    QVASSERT(unitAxis);
    QVASSERT(angle);
    QVASSERT(center);
    if (matrix == nullptr || unitAxis == nullptr || angle == nullptr || center == nullptr ||
        !QVMATRIXALIGNMENT(matrix))
        return nullptr;

    const QvV3d& r = matrix->right;
    const QvV3d& u = matrix->up;
    const QvV3d& a = matrix->at;
    const QvV3d& t = matrix->pos;

    // For a pure rotation: twice the cosine, and twice the sine times the axis.
    const float cosPart = r.x + u.y + a.z - 1.0f;
    const QvV3d v = {u.z - a.y, a.x - r.z, r.y - u.x};
    const float sinPart = QvV3dLength(&v);
    if (sinPart > 0.0f) {
        const float inverse = 1.0f / sinPart;
        *unitAxis = {v.x * inverse, v.y * inverse, v.z * inverse};
    } else {
        *unitAxis = {0.0f, 0.0f, 0.0f};
    }

    const float theta = static_cast<float>(
        std::atan2(static_cast<double>(sinPart), static_cast<double>(cosPart)));
    *angle = theta * 57.29578f;

    // About 180 degrees the sine part is too small to give the axis.
    if (sinPart <= 0.01f && cosPart <= 0.0f) MatrixQueryRotateDegenerateUnitAxis(matrix, unitAxis);

    // A point that the rotation keeps: solve (I - rotation) c = pos. For a
    // proper rotation the system is singular and the unscaled adjugate stands in.
    QvMatrix identityLess = {};
    identityLess.right = {1.0f - r.x, 0.0f - r.y, 0.0f - r.z};
    identityLess.up = {0.0f - u.x, 1.0f - u.y, 0.0f - u.z};
    identityLess.at = {0.0f - a.x, 0.0f - a.y, 1.0f - a.z};
    QvMatrix inverse;
    MatrixInvertGeneric(&inverse, &identityLess);
    *center = {((t.x * inverse.right.x + t.y * inverse.up.x) + t.z * inverse.at.x) + inverse.pos.x,
               ((t.x * inverse.right.y + t.y * inverse.up.y) + t.z * inverse.at.y) + inverse.pos.y,
               ((t.x * inverse.right.z + t.y * inverse.up.z) + t.z * inverse.at.z) + inverse.pos.z};
    return matrix;
}

const QvMatrix* MatrixQueryRotateDegenerateUnitAxis(const QvMatrix* matrix, QvV3d* unitAxis) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    QVASSERT(unitAxis);
    if (matrix == nullptr || unitAxis == nullptr || !QVMATRIXALIGNMENT(matrix)) return nullptr;

    const QvV3d& r = matrix->right;
    const QvV3d& u = matrix->up;
    const QvV3d& a = matrix->at;
    const auto twice = [](float d) {
        const float s = 1.0f + d;
        return s + s;
    };
    QvV3d v;
    if (r.x > u.y && r.x > a.z)
        v = {twice(r.x), r.y + u.x, r.z + a.x};
    else if (!(r.x > u.y) && u.y > a.z)
        v = {u.x + r.y, twice(u.y), u.z + a.y};
    else
        v = {a.x + r.z, a.y + u.z, twice(a.z)};
    Normalise(&v);
    *unitAxis = v;
    return matrix;
}
