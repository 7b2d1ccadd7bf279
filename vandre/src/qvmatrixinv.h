#pragma once

// Operations that rebuild or analyse a matrix rather than combine it:
// orthonormalisation, inversion and the rotation query. Single precision on
// caller-owned matrices; nothing is allocated and no error is raised.

#include "vandre/src/qvmatrix.h"

// Rebuilds a right-handed orthonormal frame from the two most nearly
// perpendicular axes; the translation is kept. Axes that cannot be rebuilt
// (too many zero axes) come out zero. dst may be src. Flags: orthonormal,
// never identity.
QvMatrix* QvMatrixOrthoNormalize(QvMatrix* dst, const QvMatrix* src);
QvMatrix* MatrixOrthoNormalize(QvMatrix* dst, const QvMatrix* src);

// Chosen by the flags: a copy for an identity-flagged matrix (identity
// shortcut on), the transpose for an orthonormal one, else the adjugate over
// the determinant; a singular matrix gives its unscaled adjugate.
QvMatrix* QvMatrixInvert(QvMatrix* dst, const QvMatrix* src);
QvMatrix* MatrixInvertOrthoNormalized(QvMatrix* dst, const QvMatrix* src);
QvMatrix* MatrixInvertGeneric(QvMatrix* dst, const QvMatrix* src);

// The axis (zero for no rotation), the angle in degrees (0 to 180) and a
// centre of the rotation that matrix performs.
const QvMatrix* QvMatrixQueryRotate(const QvMatrix* matrix, QvV3d* unitAxis, float* angle,
                                    QvV3d* center);
const QvMatrix* MatrixQueryRotate(const QvMatrix* matrix, QvV3d* unitAxis, float* angle,
                                  QvV3d* center);
// The axis of a rotation of about 180 degrees, from the largest diagonal element.
const QvMatrix* MatrixQueryRotateDegenerateUnitAxis(const QvMatrix* matrix, QvV3d* unitAxis);
