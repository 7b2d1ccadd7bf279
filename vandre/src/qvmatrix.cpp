/*
 * Allocates transforms from a free list, builds rotations, scales and translations into them, and
 * measures how close a matrix is to normal, orthogonal or the identity. _qvMatrixOpen places the
 * globals inside the engine instance and creates the list, which QvMatrixCreate and
 * QvMatrixDestroy then need; _qvMatrixClose undoes both. The combining operations check pointers,
 * alignment and operation first, then write the rows and adjust the flags in place. Rotations go
 * through the inline SSE2 product, while scales and translations update just the elements they
 * affect. The globals pointer doubles as the open marker for the tolerance and configuration
 * setters.
 */
#include "vandre/src/qvmatrix.h"

#include <cmath>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrixmodule.h"

// The closed state: no instance counted and a null slice pointer, which the functions below test
// before they reach for a global.
QvMatrixModule matrixModule = {0, 0, nullptr};

namespace {

constexpr uint32_t matrixFreeListHint = 0x4000D;  // lives as long as the engine
constexpr uint32_t matrixHint = 0x3000D;          // lives with one object
// Together 0x20003, the bits that make a claim about the rows. Code below clears or sets just
// these and leaves the other flag bits alone, except where a whole flags word is assigned or
// copied.
constexpr uint32_t propertyBits = qvMATRIXTYPEORTHONORMAL | qvMATRIXINTERNALIDENTITY;

// Static storage for the list's own record, handed to the list creation in _qvMatrixOpen, so there
// is room for one list at a time.
QvFreeList matrixFreeListRecord;
int32_t matrixEntriesPerBlock = 256;
int32_t matrixBlocksToReserve = 1;

// QvCombineOp has a fixed int32_t base, so a caller can pass values that name no enumerator; this
// is tested before a matrix is written.
bool ValidOp(QvCombineOp combineOp) {
    return combineOp == qvCOMBINE_REPLACE || combineOp == qvCOMBINE_PRE ||
           combineOp == qvCOMBINE_POST;
}

// Ors the property bits in and keeps the other flags, so the flags word must already hold a
// defined value. The pad words are not written, and the pointer is not checked.
void SetIdentity(QvMatrix* matrix) {
    matrix->right = {1.0f, 0.0f, 0.0f};
    matrix->up = {0.0f, 1.0f, 0.0f};
    matrix->at = {0.0f, 0.0f, 1.0f};
    matrix->pos = {0.0f, 0.0f, 0.0f};
    matrix->flags |= propertyBits;
}

inline float SquaredDistance(const QvV3d& a, float x, float y, float z) {
    const float dx = a.x - x, dy = a.y - y, dz = a.z - z;
    return dx * dx + dy * dy + dz * dz;
}

// N x M or M x N into M, by the combine operation (replace excluded).
void Combine(QvMatrix* matrix, const QvMatrix* transform, QvCombineOp combineOp) {
    // matrix is both a factor and the destination here. That works because _qvMatrixProduct loads
    // every source row before its first store.
    if (combineOp == qvCOMBINE_PRE)
        _qvMatrixProduct(matrix, transform, matrix);
    else
        _qvMatrixProduct(matrix, matrix, transform);
}

}  // namespace

// Creation and access.

QvMatrix* QvMatrixCreate() {
    QVASSERT(matrixModule.numInstances);
    if (matrixModule.globals == nullptr || QVMATRIXGLOBAL(matrixFreeList) == nullptr)
        return nullptr;
    auto* matrix = static_cast<QvMatrix*>(
        QVSRCGLOBAL(objectAlloc)(QVMATRIXGLOBAL(matrixFreeList), matrixHint));
    if (matrix == nullptr) return nullptr;
    QVASSERT(QVFREELISTALIGNED(matrix, QVMATRIXGLOBAL(matrixFreeList)));
    // Rows are loaded whole; an entry off the alignment would be unusable.
    if (!QVFREELISTALIGNED(matrix, QVMATRIXGLOBAL(matrixFreeList))) {
        // The entry goes back to the list before giving up, otherwise it would stay taken with
        // nobody holding it.
        QVSRCGLOBAL(objectFree)(QVMATRIXGLOBAL(matrixFreeList), matrix);
        return nullptr;
    }
    // A plain assignment, because SetIdentity only ors bits in and would keep whatever the new
    // entry held. 0x3 followed by the or with 0x20003 gives the 0x20003 of a new matrix.
    matrix->flags = qvMATRIXTYPEORTHONORMAL;
    SetIdentity(matrix);
    return matrix;
}

// After _qvMatrixClose this returns false without touching the pointer, as the storage went with
// the list.
bool QvMatrixDestroy(QvMatrix* matrix) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    if (matrix == nullptr || matrixModule.globals == nullptr ||
        QVMATRIXGLOBAL(matrixFreeList) == nullptr)
        return false;
    QVSRCGLOBAL(objectFree)(QVMATRIXGLOBAL(matrixFreeList), matrix);
    return true;
}

// The result points into the matrix itself, so it lasts no longer than the matrix, and a write
// through it leaves the flags as they were.
#define QVMATRIXROWACCESSOR(name, row)                                                       \
    QvV3d* name(QvMatrix* matrix) {                                                          \
        QVASSERT(matrixModule.numInstances);                                                 \
        QVASSERT(matrix);                                                                    \
        QVASSERT(QVMATRIXALIGNMENT(matrix));                                                 \
        if (matrix == nullptr || !QVMATRIXALIGNMENT(matrix)) return nullptr;                 \
        return &matrix->row;                                                                 \
    }

QVMATRIXROWACCESSOR(QvMatrixGetRight, right)
QVMATRIXROWACCESSOR(QvMatrixGetUp, up)
QVMATRIXROWACCESSOR(QvMatrixGetAt, at)
QVMATRIXROWACCESSOR(QvMatrixGetPos, pos)

#undef QVMATRIXROWACCESSOR

void QvMatrixCopy(QvMatrix* dst, const QvMatrix* src) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(dst);
    QVASSERT(QVMATRIXALIGNMENT(dst));
    QVASSERT(src);
    QVASSERT(QVMATRIXALIGNMENT(src));
    if (dst == nullptr || src == nullptr || !QVMATRIXALIGNMENT(dst) || !QVMATRIXALIGNMENT(src))
        return;
    // The flags of dst are replaced too, not merged. dst may equal src, since all rows are loaded
    // before the first is stored.
    _qvMatrixCopyRows(dst, src);
}

void QvMatrixSetIdentity(QvMatrix* matrix) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    if (matrix == nullptr || !QVMATRIXALIGNMENT(matrix)) return;
    SetIdentity(matrix);
}

QvMatrix* QvMatrixUpdate(QvMatrix* matrix) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    if (matrix == nullptr || !QVMATRIXALIGNMENT(matrix)) return nullptr;
    matrix->flags &= ~propertyBits;
    return matrix;
}

QvMatrix* QvMatrixOptimize(QvMatrix* matrix, const QvMatrixTolerances* tolerance) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    if (matrix == nullptr || !QVMATRIXALIGNMENT(matrix)) return nullptr;
    if (tolerance == nullptr) {
        // Without the module there are no engine tolerances to measure against.
        if (matrixModule.globals == nullptr) return nullptr;
        tolerance = &QVMATRIXGLOBAL(tolerance);
    }

    const bool normal = qvMatrixIsNormal(matrix, tolerance->normal);
    const bool orthogonal = qvMatrixIsOrthogonal(matrix, tolerance->orthogonal);
    // Tested only when the other two hold, so the identity bit is never set here without both
    // orthonormal bits, however wide the identity tolerance is.
    const bool identity = normal && orthogonal && qvMatrixIsIdentity(matrix, tolerance->identity);

    // Starts from no properties, so a claim that no longer measures true is dropped; unrelated
    // flag bits survive.
    uint32_t flags = matrix->flags & ~propertyBits;
    if (normal) flags |= qvMATRIXFLAGNORMAL;
    if (orthogonal) flags |= qvMATRIXFLAGORTHOGONAL;
    if (identity) flags |= qvMATRIXINTERNALIDENTITY;
    matrix->flags = flags;
    return matrix;
}

// Combination.

void _qvMatrixInvalidCombineOp() {
    // Only raises the error; each caller returns null itself. QvMatrixTransform in the inline
    // header calls it as well.
    QVERROR(qvCOREPLUGINID, E_QV_BADPARAM, "Invalid combination type");
}

QvMatrix* QvMatrixRotateOneMinusCosineSine(QvMatrix* matrix, const QvV3d* unitAxis,
                                           float oneMinusCosine, float sine,
                                           QvCombineOp combineOp) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    QVASSERT(unitAxis);
    if (matrix == nullptr || unitAxis == nullptr || !QVMATRIXALIGNMENT(matrix)) return nullptr;
    // Checked before any row is written, so a bad operation leaves the matrix as it was.
    if (!ValidOp(combineOp)) {
        _qvMatrixInvalidCombineOp();
        return nullptr;
    }

    // Rodrigues' formula written with 1 - cos.
    const float x = unitAxis->x, y = unitAxis->y, z = unitAxis->z;
    const float c = oneMinusCosine, s = sine;
    // Zeroed so that pos is the origin, which makes this a pure rotation, and so that the replace
    // copy carries zeros in the pad words.
    QvMatrix mRotate = {};
    // A quarter turn about z has axis (0, 0, 1), c = 1 and s = 1: right becomes (0, 1, 0), up
    // becomes (-1, 0, 0) and at stays (0, 0, 1), so right turns towards up.
    mRotate.right = {1.0f - (1.0f - x * x) * c, x * y * c + z * s, z * x * c - y * s};
    mRotate.up = {x * y * c - z * s, 1.0f - (1.0f - y * y) * c, y * z * c + x * s};
    mRotate.at = {z * x * c + y * s, y * z * c - x * s, 1.0f - (1.0f - z * z) * c};
    // Claimed, not measured, so it relies on unitAxis having length 1 and on c and s belonging to
    // the same angle. The product ANDs the flags: 0x20003 with 0x3 leaves 0x3, while a matrix not
    // known to be orthonormal stays that way.
    mRotate.flags = qvMATRIXTYPEORTHONORMAL;

#if QVDEBUG
    if (matrixModule.globals != nullptr)
        QVASSERT(qvMatrixIsNormal(&mRotate, _NORMAL_TOL) &&
                 qvMatrixIsOrthogonal(&mRotate, _ORTHOGONAL_TOL) &&
                 ((_DETERMINANT_TOL <= _qvMatrixDeterminant(&mRotate))));
#endif

    if (combineOp == qvCOMBINE_REPLACE)
        _qvMatrixCopyRows(matrix, &mRotate);
    else
        Combine(matrix, &mRotate, combineOp);
    return matrix;
}

QvMatrix* QvMatrixRotate(QvMatrix* matrix, const QvV3d* axis, float angle,
                         QvCombineOp combineOp) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    QVASSERT(axis);
    if (matrix == nullptr || axis == nullptr || !QVMATRIXALIGNMENT(matrix)) return nullptr;

    // Degrees to radians by pi / 180: 90 becomes about 1.5708.
    const float radians = angle * 0.017453292f;
    // Reciprocal of the axis length: (0, 0, 2) has squared length 4, so the factor is about 0.5
    // and the unit axis about (0, 0, 1). A zero axis has no direction to recover, hence the
    // non-zero precondition.
    const float factor = _qvRecipSqrtEstimate(axis->x * axis->x + axis->y * axis->y +
                                              axis->z * axis->z);
    const QvV3d unitAxis = {axis->x * factor, axis->y * factor, axis->z * factor};
    const float sine = static_cast<float>(std::sin(static_cast<double>(radians)));
    const float cosine = static_cast<float>(std::cos(static_cast<double>(radians)));
    // combineOp is passed on unchecked, because the callee rejects a bad one before writing.
    return QvMatrixRotateOneMinusCosineSine(matrix, &unitAxis, 1.0f - cosine, sine, combineOp);
}

QvMatrix* QvMatrixScale(QvMatrix* matrix, const QvV3d* scale, QvCombineOp combineOp) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    QVASSERT(scale);
    if (matrix == nullptr || scale == nullptr || !QVMATRIXALIGNMENT(matrix)) return nullptr;
    if (!ValidOp(combineOp)) {
        _qvMatrixInvalidCombineOp();
        return nullptr;
    }

    // Saved before the replace case runs, as SetIdentity sets the property bits, which are not
    // true of a scale.
    const uint32_t former = matrix->flags;
    // Taken by value because scale may point at one of this matrix's own rows, for instance from
    // QvMatrixGetRight, and the writes below would then change the factors midway.
    const QvV3d s = *scale;
    switch (combineOp) {
    case qvCOMBINE_REPLACE:
        SetIdentity(matrix);
        matrix->right.x = s.x;
        matrix->up.y = s.y;
        matrix->at.z = s.z;
        break;
    case qvCOMBINE_PRE: {
        // Scaling first stretches each axis row; the translation stays.
        const float factors[3] = {s.x, s.y, s.z};
        QvV3d* rows[3] = {&matrix->right, &matrix->up, &matrix->at};
        // Row i takes factor i as a whole: with a scale of (2, 3, 4), an up row of (0, 1, 0)
        // becomes (0, 3, 0).
        for (int i = 0; i < 3; ++i) {
            rows[i]->x *= factors[i];
            rows[i]->y *= factors[i];
            rows[i]->z *= factors[i];
        }
        break;
    }
    default: {
        // Scaling last scales each component of every row, translation included.
        QvV3d* rows[4] = {&matrix->right, &matrix->up, &matrix->at, &matrix->pos};
        // Here the factor goes by component: with a scale of (2, 3, 4), a pos of (1, 2, 3) becomes
        // (2, 6, 12).
        for (QvV3d* row : rows) {
            row->x *= s.x;
            row->y *= s.y;
            row->z *= s.z;
        }
        break;
    }
    }
    // All three properties are dropped without looking at the factors, even for (1, 1, 1);
    // QvMatrixOptimize can measure them again.
    matrix->flags = former & ~propertyBits;
    return matrix;
}

QvMatrix* QvMatrixTranslate(QvMatrix* matrix, const QvV3d* translation, QvCombineOp combineOp) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    QVASSERT(translation);
    if (matrix == nullptr || translation == nullptr || !QVMATRIXALIGNMENT(matrix)) return nullptr;
    if (!ValidOp(combineOp)) {
        _qvMatrixInvalidCombineOp();
        return nullptr;
    }

    // A copy, since translation may be the matrix's own pos or another of its rows, which the
    // replace case overwrites first.
    const QvV3d t = *translation;
    switch (combineOp) {
    case qvCOMBINE_REPLACE: {
        const uint32_t former = matrix->flags;
        SetIdentity(matrix);
        matrix->pos = t;
        // A pure translation has unit, perpendicular axes, so both orthonormal bits are set. The
        // identity bit is cleared even when t is zero.
        matrix->flags = (former | propertyBits) & ~qvMATRIXINTERNALIDENTITY;
        break;
    }
    case qvCOMBINE_PRE: {
        // Translating first moves along the matrix's own axes.
        const QvMatrix& m = *matrix;
        // t is carried through the axes as a direction, without pos. With right = (0, 1, 0), a t
        // of (5, 0, 0) moves pos by 5 along y.
        const float x = (t.x * m.right.x + t.y * m.up.x) + t.z * m.at.x;
        const float y = (t.x * m.right.y + t.y * m.up.y) + t.z * m.at.y;
        const float z = (t.x * m.right.z + t.y * m.up.z) + t.z * m.at.z;
        matrix->pos.x += x;
        matrix->pos.y += y;
        matrix->pos.z += z;
        // The axes are untouched, so the normal and orthogonal bits stay as true as they were;
        // only the identity claim can fail.
        matrix->flags &= ~qvMATRIXINTERNALIDENTITY;
        break;
    }
    // Translating last is a move in the outer space, so t is added to pos directly and the axes
    // play no part.
    default:
        matrix->pos.x += t.x;
        matrix->pos.y += t.y;
        matrix->pos.z += t.z;
        matrix->flags &= ~qvMATRIXINTERNALIDENTITY;
        break;
    }
    return matrix;
}

// Tolerances and measures.

bool QvEngineGetMatrixTolerances(QvMatrixTolerances* tolerance) {
    QVASSERT(tolerance);
    if (tolerance == nullptr || matrixModule.globals == nullptr) return false;
    *tolerance = QVMATRIXGLOBAL(tolerance);
    return true;
}

bool QvEngineSetMatrixTolerances(const QvMatrixTolerances* tolerance) {
    QVASSERT(tolerance);
    // Tests the globals pointer and not the instance count, because _qvMatrixOpen calls this
    // before it counts the instance.
    if (tolerance == nullptr || matrixModule.globals == nullptr) return false;
    QVMATRIXGLOBAL(tolerance) = *tolerance;
    return true;
}

float _qvMatrixNormalError(const QvMatrix* matrix) {
    QVASSERT(matrix);
    if (matrix == nullptr) return 0.0f;
    const float r = QvV3dDot(matrix->right, matrix->right) - 1.0f;
    const float u = QvV3dDot(matrix->up, matrix->up) - 1.0f;
    const float a = QvV3dDot(matrix->at, matrix->at) - 1.0f;
    return r * r + u * u + a * a;
}

// The dot products are not divided by the axis lengths, so longer axes raise the error for the
// same angle. right = (1, 0, 0) with up = (0.1, 1, 0) gives 0.01.
float _qvMatrixOrthogonalError(const QvMatrix* matrix) {
    QVASSERT(matrix);
    if (matrix == nullptr) return 0.0f;
    const float ua = QvV3dDot(matrix->up, matrix->at);
    const float ar = QvV3dDot(matrix->at, matrix->right);
    const float ru = QvV3dDot(matrix->right, matrix->up);
    return ua * ua + ar * ar + ru * ru;
}

// Position counts as much as the axes: an otherwise exact identity moved by 0.2 along x measures
// 0.04.
float _qvMatrixIdentityError(const QvMatrix* matrix) {
    QVASSERT(matrix);
    if (matrix == nullptr) return 0.0f;
    return SquaredDistance(matrix->right, 1.0f, 0.0f, 0.0f) +
           SquaredDistance(matrix->up, 0.0f, 1.0f, 0.0f) +
           SquaredDistance(matrix->at, 0.0f, 0.0f, 1.0f) +
           SquaredDistance(matrix->pos, 0.0f, 0.0f, 0.0f);
}

// The signed volume spanned by the axes: 1 for a rotation, negative for a mirrored matrix, and 24
// for a scale of (2, 3, 4). The translation has no influence.
float _qvMatrixDeterminant(const QvMatrix* matrix) {
    QVASSERT(matrix);
    if (matrix == nullptr) return 0.0f;
    const QvV3d& r = matrix->right;
    const QvV3d& u = matrix->up;
    const QvV3d& a = matrix->at;
    return r.x * (u.y * a.z - u.z * a.y) + r.y * (u.z * a.x - a.z * u.x) +
           r.z * (a.y * u.x - u.y * a.x);
}

// Module and configuration.

void* _qvMatrixOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvMatrixGlobals)));
    // One instance at a time: a second would build its free list over the
    // first one's record.
    QVASSERT(matrixModule.numInstances == 0);
    if (instance == nullptr || offset < 0 || size < static_cast<int32_t>(sizeof(QvMatrixGlobals)) ||
        matrixModule.numInstances != 0)
        return nullptr;

    matrixModule.globalsOffset = offset;
    auto* globals =
        reinterpret_cast<QvMatrixGlobals*>(static_cast<unsigned char*>(instance) + offset);
    // The alignment passed is that of QvMatrix, 16 bytes, which the row loads need.
    globals->matrixFreeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(QvMatrix), static_cast<uint32_t>(matrixEntriesPerBlock), alignof(QvMatrix),
        static_cast<uint32_t>(matrixBlocksToReserve), &matrixFreeListRecord, matrixFreeListHint);
    // Leaves before the globals are published and the instance is counted, so the module still
    // reads as closed and opening can be tried again.
    if (globals->matrixFreeList == nullptr) return nullptr;
    // Must come before the three setters below, which do nothing but return false while this
    // pointer is null.
    matrixModule.globals = globals;

    const QvMatrixTolerances tolerance = {0.01f, 0.01f, 0.01f};
    QvEngineSetMatrixTolerances(&tolerance);
    _qvMatrixSetOptimizations(qvMATRIXINTERNALIDENTITY);
    _qvMatrixSetMultFn(nullptr);

    ++matrixModule.numInstances;
    return instance;
}

void* _qvMatrixClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // Matrices still alive lose their storage with the list's blocks.
    if (matrixModule.globals != nullptr) {
        if (QVMATRIXGLOBAL(matrixFreeList) != nullptr) {
            QvFreeListDestroy(QVMATRIXGLOBAL(matrixFreeList));
            QVMATRIXGLOBAL(matrixFreeList) = nullptr;
        }
        // From here on creation, destruction and the setters refuse to work until the next open.
        matrixModule.globals = nullptr;
    }
    // The guard keeps the count from going negative when close follows an open that failed and so
    // never counted.
    if (matrixModule.numInstances > 0) --matrixModule.numInstances;
    return instance;
}

void QvMatrixSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve) {
    QVASSERT(entriesPerBlock > 0);
    QVASSERT(blocksToReserve >= 0);
    // Either value being out of range leaves both settings alone. Open casts them to unsigned,
    // where -1 would turn into 4294967295.
    if (entriesPerBlock <= 0 || blocksToReserve < 0) return;
    matrixEntriesPerBlock = entriesPerBlock;
    matrixBlocksToReserve = blocksToReserve;
}

bool _qvMatrixSetOptimizations(uint32_t optimizations) {
    if (matrixModule.globals == nullptr) return false;
    // Replaces the whole word; bits not passed are switched off.
    QVMATRIXGLOBAL(optimizations) = optimizations;
    return true;
}

bool _qvMatrixSetMultFn(QvMatrixMultFn fn) {
    if (matrixModule.globals == nullptr) return false;
    // Never stores null, so the slot holds a function from open onwards. QvMatrixMultiply,
    // QvMatrixTransform and the rotations call _qvMatrixProduct directly, so a function installed
    // here does not alter their results.
    QVMATRIXGLOBAL(productFn) = fn != nullptr ? fn : MatrixMultiply;
    return true;
}

// The flags of dstMat keep their former value and do not describe the new rows; setting them is
// left to the caller.
void MatrixMultiply(QvMatrix* dstMat, const QvMatrix* matA, const QvMatrix* matB) {
    QVASSERT(dstMat);
    QVASSERT(QVMATRIXALIGNMENT(dstMat));
    QVASSERT(matA);
    QVASSERT(QVMATRIXALIGNMENT(matA));
    QVASSERT(matB);
    QVASSERT(QVMATRIXALIGNMENT(matB));
    if (dstMat == nullptr || matA == nullptr || matB == nullptr || !QVMATRIXALIGNMENT(dstMat) ||
        !QVMATRIXALIGNMENT(matA) || !QVMATRIXALIGNMENT(matB))
        return;

    // Sources read whole first, so a shared dstMat still comes out right.
    const QvMatrix a = *matA;
    const QvMatrix b = *matB;
    const QvV3d* in[4] = {&a.right, &a.up, &a.at, &a.pos};
    QvV3d* out[4] = {&dstMat->right, &dstMat->up, &dstMat->at, &dstMat->pos};
    for (int i = 0; i < 4; ++i) {
        const QvV3d& v = *in[i];
        // The sums group as (x + y) + z, the same order as _qvMatrixRowTimes. Float addition
        // depends on grouping, so another order could differ from the SSE2 kernel in the last
        // bits.
        QvV3d row = {
            v.x * b.right.x + v.y * b.up.x + v.z * b.at.x,
            v.x * b.right.y + v.y * b.up.y + v.z * b.at.y,
            v.x * b.right.z + v.y * b.up.z + v.z * b.at.z,
        };
        // Only the position row picks up the translation of b; the axes are directions. With
        // a.pos.x = 1, b scaling by 2 and b.pos.x = 5, the result is 1 * 2 + 5 = 7.
        if (i == 3) {
            row.x = row.x + b.pos.x;
            row.y = row.y + b.pos.y;
            row.z = row.z + b.pos.z;
        }
        *out[i] = row;
    }
}
