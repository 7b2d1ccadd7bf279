#pragma once

// The matrix product and the in-place combine, inline: frame hierarchies run
// them thousands of times a frame, and a call per product cost more than the
// arithmetic. Included at the end of qvmatrix.h only; the module record lives
// here because the inline checks read it.
//
// The kernel works on whole aligned rows in four-lane SSE2, unrolled, with
// contraction off as everywhere, so its results are the same in every
// configuration and the same as the scalar MatrixMultiply, sum for sum. The
// fourth word of each row (the flags or a pad word) is masked off before any
// arithmetic: the flags are small integers, which read as floats are
// denormals, and a denormal operand costs the processor a slow path.

#include <emmintrin.h>

#include <cstdint>

#include "vandre/src/plcore/qvdebug.h"

struct QvMatrixModule {
    int32_t globalsOffset;
    int32_t numInstances;
    QvMatrixGlobals* globals;  // the open instance's slice; null while closed
};

extern QvMatrixModule matrixModule;

// Raises E_QV_BADPARAM "Invalid combination type".
void _qvMatrixInvalidCombineOp();

// Lanes x, y, z set, the fourth word clear.
inline __m128 _qvMatrixXYZMask() { return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)); }

// A row as stored, all four words; only for loads, stores and bitwise work.
inline __m128 _qvMatrixLoadRow(const QvMatrix* matrix, int index) {
    return _mm_load_ps(reinterpret_cast<const float*>(matrix) + 4 * index);
}

// A row fit for arithmetic: x, y, z and a zero fourth lane.
inline __m128 _qvMatrixRowXYZ(const QvMatrix* matrix, int index) {
    return _mm_and_ps(_qvMatrixLoadRow(matrix, index), _qvMatrixXYZMask());
}

// x*right + y*up + z*at of b, for the row (x, y, z, -) of a.
inline __m128 _qvMatrixRowTimes(__m128 row, __m128 r, __m128 u, __m128 a) {
    const __m128 x = _mm_shuffle_ps(row, row, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(row, row, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(row, row, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r), _mm_mul_ps(y, u)), _mm_mul_ps(z, a));
}

// dst = src1 x src2 with flags src1.flags AND src2.flags; the pad words of dst
// take zeros (a NaN where an element is not finite). Every source word is loaded
// before the first store, so dst may be either source. Pointers non-null and
// 16-byte aligned.
inline void _qvMatrixProduct(QvMatrix* dst, const QvMatrix* src1, const QvMatrix* src2) {
    const __m128 mask = _qvMatrixXYZMask();
    const __m128 first = _qvMatrixLoadRow(src2, 0);
    const __m128 r = _mm_and_ps(first, mask);
    const __m128 u = _qvMatrixRowXYZ(src2, 1);
    const __m128 a = _qvMatrixRowXYZ(src2, 2);
    const __m128 t = _qvMatrixRowXYZ(src2, 3);
    const __m128 in0 = _qvMatrixLoadRow(src1, 0);
    const __m128 in1 = _qvMatrixLoadRow(src1, 1);
    const __m128 in2 = _qvMatrixLoadRow(src1, 2);
    const __m128 in3 = _qvMatrixLoadRow(src1, 3);
    // The flags words ANDed bit for bit, in the lane they are stored in.
    const __m128 flags = _mm_andnot_ps(mask, _mm_and_ps(in0, first));

    const __m128 out0 = _qvMatrixRowTimes(in0, r, u, a);
    const __m128 out1 = _qvMatrixRowTimes(in1, r, u, a);
    const __m128 out2 = _qvMatrixRowTimes(in2, r, u, a);
    const __m128 out3 = _mm_add_ps(_qvMatrixRowTimes(in3, r, u, a), t);

    float* out = reinterpret_cast<float*>(dst);
    _mm_store_ps(out, _mm_or_ps(_mm_and_ps(out0, mask), flags));
    _mm_store_ps(out + 4, out1);
    _mm_store_ps(out + 8, out2);
    _mm_store_ps(out + 12, out3);
}

// All 64 bytes, loaded before stored.
inline void _qvMatrixCopyRows(QvMatrix* dst, const QvMatrix* src) {
    const __m128 r = _qvMatrixLoadRow(src, 0), u = _qvMatrixLoadRow(src, 1);
    const __m128 a = _qvMatrixLoadRow(src, 2), t = _qvMatrixLoadRow(src, 3);
    float* out = reinterpret_cast<float*>(dst);
    _mm_store_ps(out, r);
    _mm_store_ps(out + 4, u);
    _mm_store_ps(out + 8, a);
    _mm_store_ps(out + 12, t);
}

// Every matrix non-null and 16-byte aligned, tested with one branch.
template <typename... Matrices>
inline bool _qvMatrixUsable(const Matrices*... matrices) {
    const bool nonNull = ((reinterpret_cast<uintptr_t>(matrices) != 0) & ...);
    const uintptr_t bits = (reinterpret_cast<uintptr_t>(matrices) | ...);
    return nonNull & ((bits & 15) == 0);
}

inline QvMatrix* QvMatrixMultiply(QvMatrix* dst, const QvMatrix* src1, const QvMatrix* src2) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(dst);
    QVASSERT(QVMATRIXALIGNMENT(dst));
    QVASSERT(src1);
    QVASSERT(QVMATRIXALIGNMENT(src1));
    QVASSERT(src2);
    QVASSERT(QVMATRIXALIGNMENT(src2));
    QVASSERT(dst != src1);
    QVASSERT(dst != src2);
    if (!_qvMatrixUsable(dst, src1, src2)) return nullptr;
    _qvMatrixProduct(dst, src1, src2);
    return dst;
}

inline QvMatrix* QvMatrixTransform(QvMatrix* matrix, const QvMatrix* transform,
                                   QvCombineOp combineOp) {
    QVASSERT(matrixModule.numInstances);
    QVASSERT(matrix);
    QVASSERT(QVMATRIXALIGNMENT(matrix));
    QVASSERT(transform);
    QVASSERT(QVMATRIXALIGNMENT(transform));
    QVASSERT(matrix != transform);
    if (!_qvMatrixUsable(matrix, transform)) return nullptr;
    if (combineOp == qvCOMBINE_REPLACE) {
        _qvMatrixCopyRows(matrix, transform);
        return matrix;
    }
    if (combineOp != qvCOMBINE_PRE && combineOp != qvCOMBINE_POST) {
        _qvMatrixInvalidCombineOp();
        return nullptr;
    }
    // Pre and post differ only in the order of the factors: one product, no
    // branch between them.
    const bool pre = combineOp == qvCOMBINE_PRE;
    _qvMatrixProduct(matrix, pre ? transform : matrix, pre ? matrix : transform);
    return matrix;
}
