#pragma once

// Engine-internal: the matrix module's state and the property tests that the
// matrix sources share.

#include <cstdint>

#include "vandre/src/qvmatrix.h"

// The module record, matrixModule, is in qvmatrixinline.h: the inline
// product's checks read it.

#define QVMATRIXGLOBAL(variable) (matrixModule.globals->variable)

// The engine's tolerances, as the result checks read them; only while the
// module is open.
#define _NORMAL_TOL (QVMATRIXGLOBAL(tolerance).normal)
#define _ORTHOGONAL_TOL (QVMATRIXGLOBAL(tolerance).orthogonal)
#define _IDENTITY_TOL (QVMATRIXGLOBAL(tolerance).identity)
#define _DETERMINANT_TOL (1.0f - _IDENTITY_TOL)

// A measure is within a tolerance when not greater; one that is not a number
// never is.
inline bool qvMatrixIsNormal(const QvMatrix* matrix, float tolerance) {
    return _qvMatrixNormalError(matrix) <= tolerance;
}

inline bool qvMatrixIsOrthogonal(const QvMatrix* matrix, float tolerance) {
    return _qvMatrixOrthogonalError(matrix) <= tolerance;
}

inline bool qvMatrixIsIdentity(const QvMatrix* matrix, float tolerance) {
    return _qvMatrixIdentityError(matrix) <= tolerance;
}
