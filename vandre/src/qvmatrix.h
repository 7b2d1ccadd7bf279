#pragma once

// The engine's one transform type: an affine 4x3 matrix of four 16-byte rows,
// with a flags word that remembers whether the matrix is known to be normal,
// orthogonal or the identity, so that later operations can skip work.
//
// Row vectors: a point p maps to p.x*right + p.y*up + p.z*at + pos, a
// direction without pos; A x B applies A first and B second.
//
// The flags are hints kept by the operations here: code that writes rows
// directly must afterwards call QvMatrixUpdate (forget the properties) or
// QvMatrixOptimize (measure them).

#include <cstdint>

#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvvector.h"

enum : uint32_t {
    qvMATRIXFLAGNORMAL = 0x00001,        // unit axes within the normal tolerance
    qvMATRIXFLAGORTHOGONAL = 0x00002,    // perpendicular axes within the orthogonal tolerance
    qvMATRIXTYPEORTHONORMAL = 0x00003,   // both
    qvMATRIXINTERNALIDENTITY = 0x20000,  // the identity within the identity tolerance
};

// Rows are loaded whole by four-lane SIMD code, hence the alignment and the
// flags in the fourth word of right.
struct alignas(16) QvMatrix {
    QvV3d right;
    uint32_t flags;
    QvV3d up;
    uint32_t pad1;
    QvV3d at;
    uint32_t pad2;
    QvV3d pos;
    uint32_t pad3;
};

static_assert(sizeof(QvMatrix) == 64);

#define QVMATRIXALIGNMENT(matrix) ((reinterpret_cast<uintptr_t>(matrix) & 15) == 0)

struct QvMatrixTolerances {
    float normal;
    float orthogonal;
    float identity;
};

// How a new transform N is combined with a matrix M. Frames use the same values.
enum QvCombineOp : int32_t {
    qvCOMBINE_REPLACE = 0,  // N
    qvCOMBINE_PRE = 1,      // N x M: N acts first
    qvCOMBINE_POST = 2,     // M x N: N acts last
};

typedef void (*QvMatrixMultFn)(QvMatrix* dst, const QvMatrix* matA, const QvMatrix* matB);

// The matrix module's slice of the engine globals.
struct QvMatrixGlobals {
    QvFreeList* matrixFreeList;
    uint32_t optimizations;  // bit 0x20000: QvMatrixInvert copies identity-flagged matrices
    QvMatrixMultFn productFn;
    QvMatrixTolerances tolerance;
};

// Creation and access. A new matrix is the identity, flags 0x20003.
QvMatrix* QvMatrixCreate();
bool QvMatrixDestroy(QvMatrix* matrix);
QvV3d* QvMatrixGetRight(QvMatrix* matrix);
QvV3d* QvMatrixGetUp(QvMatrix* matrix);
QvV3d* QvMatrixGetAt(QvMatrix* matrix);
QvV3d* QvMatrixGetPos(QvMatrix* matrix);
// All 64 bytes, flags and pad words included.
void QvMatrixCopy(QvMatrix* dst, const QvMatrix* src);
// Identity rows; adds 0x20003 to the flags.
void QvMatrixSetIdentity(QvMatrix* matrix);
// Forgets the three properties.
QvMatrix* QvMatrixUpdate(QvMatrix* matrix);
// Measures the three properties; a null tolerance uses the engine's.
QvMatrix* QvMatrixOptimize(QvMatrix* matrix, const QvMatrixTolerances* tolerance);

// Combination. The combining operations return null for a combine operation
// other than 0, 1, 2 (E_QV_BADPARAM), leaving the matrix unchanged. None of
// them computes with the flags word: the result's flags are set as a word.
// dst must differ from both sources. Inline (qvmatrixinline.h).
inline QvMatrix* QvMatrixMultiply(QvMatrix* dst, const QvMatrix* src1, const QvMatrix* src2);
// matrix must differ from transform. Inline (qvmatrixinline.h).
inline QvMatrix* QvMatrixTransform(QvMatrix* matrix, const QvMatrix* transform,
                                   QvCombineOp combineOp);
// angle in degrees about an axis of any non-zero length; a positive angle
// turns right towards up.
QvMatrix* QvMatrixRotate(QvMatrix* matrix, const QvV3d* axis, float angle,
                         QvCombineOp combineOp);
// The same from a unit axis (not normalised again), 1 - cos and sin.
QvMatrix* QvMatrixRotateOneMinusCosineSine(QvMatrix* matrix, const QvV3d* unitAxis,
                                           float oneMinusCosine, float sine,
                                           QvCombineOp combineOp);
QvMatrix* QvMatrixScale(QvMatrix* matrix, const QvV3d* scale, QvCombineOp combineOp);
QvMatrix* QvMatrixTranslate(QvMatrix* matrix, const QvV3d* translation, QvCombineOp combineOp);

// The engine's tolerances; false while the matrix module is not open.
bool QvEngineGetMatrixTolerances(QvMatrixTolerances* tolerance);
bool QvEngineSetMatrixTolerances(const QvMatrixTolerances* tolerance);

// Error measures, single precision: normal (r.r-1)^2 + (u.u-1)^2 + (a.a-1)^2,
// orthogonal (u.a)^2 + (a.r)^2 + (r.u)^2, identity the squared distances of
// the four rows from the identity's (translation included), and r.(u x a).
float _qvMatrixNormalError(const QvMatrix* matrix);
float _qvMatrixOrthogonalError(const QvMatrix* matrix);
float _qvMatrixIdentityError(const QvMatrix* matrix);
float _qvMatrixDeterminant(const QvMatrix* matrix);

// The module as an engine plug-in: open creates the matrix free list (null
// when it cannot) and sets tolerances 0.01, optimisations 0x20000 and the
// default product.
void* _qvMatrixOpen(void* instance, int32_t offset, int32_t size);
void* _qvMatrixClose(void* instance, int32_t offset, int32_t size);

// Taken at the next open; 256 and 1 unless set.
void QvMatrixSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve);
bool _qvMatrixSetOptimizations(uint32_t optimizations);
// Null installs MatrixMultiply.
bool _qvMatrixSetMultFn(QvMatrixMultFn fn);
// The default product: scalar, writes only the twelve row elements.
void MatrixMultiply(QvMatrix* dstMat, const QvMatrix* matA, const QvMatrix* matB);

#include "vandre/src/qvmatrixinline.h"
