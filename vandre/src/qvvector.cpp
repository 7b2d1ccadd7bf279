/*
 * Implements the vector calls as short functions that assert their preconditions, return early on
 * a null argument and otherwise compute component by component. Single points and directions are
 * transformed in place here with SSE, while arrays go through function pointers kept in the engine
 * instance's slice, or through the scalar defaults at the end when there is no slice.
 * _qvVectorOpen finds that slice and fills the pointers with defaults, so faster functions have to
 * be installed after it. The shared state is vectorModule alone; with the module closed the
 * asserts fail, but the arithmetic does not depend on it.
 */
#include "vandre/src/qvvector.h"

#include <xmmintrin.h>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvmatrix.h"

namespace {

// One record serves all callers. numInstances counts the opens not yet closed, and the calls above
// the defaults assert that it is not 0.
struct VectorModule {
    int32_t globalsOffset;
    int32_t numInstances;
    QvVectorGlobals* globals;  // the open instance's slice
};

// Starts with no slice, so an array transform made before the first open finds a null globals and
// uses the defaults.
VectorModule vectorModule = {0, 0, nullptr};

// A matrix row for arithmetic. The fourth word (the flags or a pad) is
// cleared: it never reaches an output, and the flags read as a float are a
// denormal, which the processor multiplies slowly. Loaded unaligned, since
// these calls do not check the matrix's alignment.
inline __m128 Row(const QvMatrix* matrix, int index) {
    // A row is four floats wide, so index 0 to 3 picks right, up, at and pos; pos, for example,
    // starts at float 12.
    return _mm_and_ps(_mm_loadu_ps(reinterpret_cast<const float*>(matrix) + 4 * index),
                      _qvMatrixXYZMask());
}

// Goes through a temporary because a 16-byte store straight to out would run 4 bytes past the
// 12-byte record, into x of the next element of a packed array.
inline void StoreXYZ(QvV3d* out, __m128 value) {
    // _mm_store_ps faults on an address that is not a multiple of 16.
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, value);
    out->x = lanes[0];
    out->y = lanes[1];
    out->z = lanes[2];
}

// The array slots stay usable with the module closed: the defaults stand in.
QvVectorsMultFn PointsSlot() {
    // Read afresh at each call, so a newly installed function takes effect from the next array
    // transform.
    const QvVectorGlobals* globals = vectorModule.globals;
    return globals != nullptr && globals->multPoints != nullptr ? globals->multPoints
                                                                : VectorMultPoints;
}

QvVectorsMultFn VectorsSlot() {
    const QvVectorGlobals* globals = vectorModule.globals;
    return globals != nullptr && globals->multVectors != nullptr ? globals->multVectors
                                                                 : VectorMultVectors;
}

inline void MultPoint(QvV3d* out, const QvV3d* in, const QvMatrix* m) {
    // The inputs are copied first so that out may be in; otherwise the y line would already see
    // the new x.
    const float x = in->x, y = in->y, z = in->z;
    out->x = ((x * m->right.x + y * m->up.x) + z * m->at.x) + m->pos.x;
    out->y = ((x * m->right.y + y * m->up.y) + z * m->at.y) + m->pos.y;
    out->z = ((x * m->right.z + y * m->up.z) + z * m->at.z) + m->pos.z;
}

// Leaves pos out, so moving the matrix does not affect a direction. Scale in the matrix does
// change its length.
inline void MultVector(QvV3d* out, const QvV3d* in, const QvMatrix* m) {
    const float x = in->x, y = in->y, z = in->z;
    out->x = (x * m->right.x + y * m->up.x) + z * m->at.x;
    out->y = (x * m->right.y + y * m->up.y) + z * m->at.y;
    out->z = (x * m->right.z + y * m->up.z) + z * m->at.z;
}

}  // namespace

// Needs no open module. A negative value gives a NaN, not an error.
void _qvSquareRoot(float* result, float value) {
    QVASSERT(result);
    if (result == nullptr) return;
    *result = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(value)));
}

// 3D vectors.

void QvV3dAssign(QvV3d* target, const QvV3d* source) {
    // The copy uses no module state; the assert only holds callers to opening the module first.
    QVASSERT(vectorModule.numInstances);
    QVASSERT(target);
    QVASSERT(source);
    if (target == nullptr || source == nullptr) return;
    *target = *source;
}

void QvV3dAdd(QvV3d* out, const QvV3d* ina, const QvV3d* inb) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(ina);
    QVASSERT(inb);
    if (out == nullptr || ina == nullptr || inb == nullptr) return;
    *out = QvV3dSum(*ina, *inb);
}

void QvV3dSub(QvV3d* out, const QvV3d* ina, const QvV3d* inb) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(ina);
    QVASSERT(inb);
    if (out == nullptr || ina == nullptr || inb == nullptr) return;
    *out = QvV3dDifference(*ina, *inb);
}

void QvV3dScale(QvV3d* out, const QvV3d* in, float scalar) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (out == nullptr || in == nullptr) return;
    *out = QvV3dScaled(*in, scalar);
}

void QvV3dIncrementScaled(QvV3d* out, const QvV3d* in, float scalar) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (out == nullptr || in == nullptr) return;
    // Each line reads its own component before writing it, so out may be in: (1, 2, 3) added to
    // itself with scalar 2 becomes (3, 6, 9).
    out->x = out->x + in->x * scalar;
    out->y = out->y + in->y * scalar;
    out->z = out->z + in->z * scalar;
}

void QvV3dNegate(QvV3d* out, const QvV3d* in) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (out == nullptr || in == nullptr) return;
    out->x = -in->x;
    out->y = -in->y;
    out->z = -in->z;
}

float QvV3dDotProduct(const QvV3d* ina, const QvV3d* inb) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(ina);
    QVASSERT(inb);
    // A null argument gives the same 0 as two perpendicular vectors, so the result alone cannot
    // reveal it.
    if (ina == nullptr || inb == nullptr) return 0.0f;
    return QvV3dDot(*ina, *inb);
}

// The order of the inputs sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapped it
// gives (0, 0, -1).
void QvV3dCrossProduct(QvV3d* out, const QvV3d* ina, const QvV3d* inb) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(ina);
    QVASSERT(inb);
    QVASSERT(ina != out);
    QVASSERT(inb != out);
    if (out == nullptr || ina == nullptr || inb == nullptr) return;
    // Both inputs are read whole first, so even a shared out comes out right.
    *out = QvV3dCross(*ina, *inb);
}

float QvV3dLength(const QvV3d* in) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(in);
    if (in == nullptr) return 0.0f;
    return QvV3dLengthOf(*in);
}

float QvV3dNormalize(QvV3d* out, const QvV3d* in) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (out == nullptr || in == nullptr) return 0.0f;
    // Taken before out is written, so out may be in. For (3, 0, 4) this is 25, the length is 5,
    // the factor about 0.2 and out about (0.6, 0, 0.8). Components below about 1e-23 square to 0
    // and count as a zero vector.
    const float squared = in->x * in->x + in->y * in->y + in->z * in->z;
    // The exact root only for the length returned; the scale is the estimate.
    float length;
    _qvSquareRoot(&length, squared);
    // The estimate is masked to 0 for a squared length of 0. A plain 1 / 0 would be infinite, and
    // 0 times infinity would put NaNs in out.
    const float factor = _qvRecipSqrtEstimate(squared);
    out->x = in->x * factor;
    out->y = in->y * factor;
    out->z = in->z * factor;
    // Raised only after out is written, so the caller still gets a zero vector and a length of 0.
    // A NaN length fails this comparison and raises nothing.
    if (length <= 0.0f) QVERROR(qvCOREPLUGINID, E_QV_ZEROLENGTH);
    return length;
}

float _qvV3dNormalize(QvV3d* out, const QvV3d* in) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (out == nullptr || in == nullptr) return 0.0f;
    // The factor is returned in place of a length, which saves the second root: (0, 3, 4) gives
    // about 0.2. Test it for 0 before dividing by it to recover the length.
    const float factor = _qvRecipSqrtEstimate(in->x * in->x + in->y * in->y + in->z * in->z);
    out->x = in->x * factor;
    out->y = in->y * factor;
    out->z = in->z * factor;
    return factor;
}

QvV3d* QvV3dTransformPoint(QvV3d* pointOut, const QvV3d* pointIn, const QvMatrix* matrix) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(pointOut);
    QVASSERT(pointIn);
    QVASSERT(matrix);
    // A null result tells the caller that nothing was written.
    if (pointOut == nullptr || pointIn == nullptr || matrix == nullptr) return nullptr;
    // Each coordinate fills a whole register, so multiplying by a row scales that row, and the sum
    // of the rows is the result. With identity axes and pos (10, 0, 0), the point (1, 2, 3)
    // becomes (11, 2, 3).
    const __m128 x = _mm_set1_ps(pointIn->x);
    const __m128 y = _mm_set1_ps(pointIn->y);
    const __m128 z = _mm_set1_ps(pointIn->z);
    // The sum is grouped as (right + pos) + (at + up), while MultPoint adds right, up, at and pos
    // in turn. Float addition depends on order, so a point sent through an array call can differ
    // from this one in its low bits.
    const __m128 near = _mm_add_ps(_mm_mul_ps(x, Row(matrix, 0)), Row(matrix, 3));
    const __m128 far = _mm_add_ps(_mm_mul_ps(z, Row(matrix, 2)), _mm_mul_ps(y, Row(matrix, 1)));
    StoreXYZ(pointOut, _mm_add_ps(near, far));
    return pointOut;
}

QvV3d* QvV3dTransformVector(QvV3d* vectorOut, const QvV3d* vectorIn, const QvMatrix* matrix) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(vectorOut);
    QVASSERT(vectorIn);
    QVASSERT(matrix);
    if (vectorOut == nullptr || vectorIn == nullptr || matrix == nullptr) return nullptr;
    const __m128 x = _mm_set1_ps(vectorIn->x);
    const __m128 y = _mm_set1_ps(vectorIn->y);
    const __m128 z = _mm_set1_ps(vectorIn->z);
    // Adds right and up, then at: the same order as MultVector.
    const __m128 xy = _mm_add_ps(_mm_mul_ps(x, Row(matrix, 0)), _mm_mul_ps(y, Row(matrix, 1)));
    StoreXYZ(vectorOut, _mm_add_ps(xy, _mm_mul_ps(z, Row(matrix, 2))));
    return vectorOut;
}

QvV3d* QvV3dTransformPoints(QvV3d* pointsOut, const QvV3d* pointsIn, int32_t numPoints,
                            const QvMatrix* matrix) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(pointsOut);
    QVASSERT(pointsIn);
    QVASSERT(numPoints > 0);
    QVASSERT(matrix);
    if (pointsOut == nullptr || pointsIn == nullptr || matrix == nullptr) return nullptr;
    // The count is passed on as it is, so an installed function has to do nothing for 0 or less,
    // as the default's loop does. Its return value is not used.
    PointsSlot()(pointsOut, pointsIn, numPoints, matrix);
    return pointsOut;
}

QvV3d* QvV3dTransformVectors(QvV3d* vectorsOut, const QvV3d* vectorsIn, int32_t numPoints,
                             const QvMatrix* matrix) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(vectorsOut);
    QVASSERT(vectorsIn);
    QVASSERT(numPoints > 0);
    QVASSERT(matrix);
    if (vectorsOut == nullptr || vectorsIn == nullptr || matrix == nullptr) return nullptr;
    // The counterpart of the points call, with the same demands on an installed function; pos has
    // no part in the default.
    VectorsSlot()(vectorsOut, vectorsIn, numPoints, matrix);
    return vectorsOut;
}

// 2D vectors.

void QvV2dAssign(QvV2d* target, const QvV2d* source) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(target);
    QVASSERT(source);
    if (target == nullptr || source == nullptr) return;
    *target = *source;
}

void QvV2dAdd(QvV2d* out, const QvV2d* ina, const QvV2d* inb) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(ina);
    QVASSERT(inb);
    if (out == nullptr || ina == nullptr || inb == nullptr) return;
    out->x = ina->x + inb->x;
    out->y = ina->y + inb->y;
}

void QvV2dSub(QvV2d* out, const QvV2d* ina, const QvV2d* inb) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(ina);
    QVASSERT(inb);
    if (out == nullptr || ina == nullptr || inb == nullptr) return;
    out->x = ina->x - inb->x;
    out->y = ina->y - inb->y;
}

void QvV2dScale(QvV2d* out, const QvV2d* in, float scalar) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (out == nullptr || in == nullptr) return;
    out->x = in->x * scalar;
    out->y = in->y * scalar;
}

float QvV2dDotProduct(const QvV2d* ina, const QvV2d* inb) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(ina);
    QVASSERT(inb);
    if (ina == nullptr || inb == nullptr) return 0.0f;
    return ina->x * inb->x + ina->y * inb->y;
}

void QvV2dPerp(QvV2d* out, const QvV2d* in) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (out == nullptr || in == nullptr) return;
    // The copy keeps the old x, which is still needed after out->x is written. (2, 1) becomes (-1,
    // 2), a quarter turn from the x axis towards the y axis.
    const QvV2d source = *in;
    out->x = -source.y;
    out->y = source.x;
}

void QvV2dLineNormal(QvV2d* out, const QvV2d* ina, const QvV2d* inb) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(ina);
    QVASSERT(inb);
    if (out == nullptr || ina == nullptr || inb == nullptr) return;
    // This is the difference inb - ina given the same quarter turn as QvV2dPerp. From (0, 0) to
    // (4, 0) it is (0, 4), which becomes (0, 1); swapping the ends flips the normal.
    const float x = ina->y - inb->y;
    const float y = inb->x - ina->x;
    const float factor = _qvRecipSqrtEstimate(x * x + y * y);
    out->x = x * factor;
    out->y = y * factor;
}

float QvV2dLength(const QvV2d* in) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(in);
    if (in == nullptr) return 0.0f;
    float length;
    _qvSquareRoot(&length, in->x * in->x + in->y * in->y);
    return length;
}

float QvV2dNormalize(QvV2d* out, const QvV2d* in) {
    QVASSERT(vectorModule.numInstances);
    QVASSERT(out);
    QVASSERT(in);
    if (out == nullptr || in == nullptr) return 0.0f;
    // Works as QvV3dNormalize does: the exact root is for the return value, the estimate scales
    // out, and the error comes last.
    const float squared = in->x * in->x + in->y * in->y;
    float length;
    _qvSquareRoot(&length, squared);
    const float factor = _qvRecipSqrtEstimate(squared);
    out->x = in->x * factor;
    out->y = in->y * factor;
    if (length <= 0.0f) QVERROR(qvCOREPLUGINID, E_QV_ZEROLENGTH);
    return length;
}

// The module.

void* _qvVectorOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvVectorGlobals)));
    vectorModule.globalsOffset = offset;
    // A slice too small to hold the slots is not used; the defaults then
    // stand in for them.
    if (instance != nullptr && offset >= 0 && size >= static_cast<int32_t>(sizeof(QvVectorGlobals)))
        vectorModule.globals =
            reinterpret_cast<QvVectorGlobals*>(static_cast<unsigned char*>(instance) + offset);
    // Has to follow the assignment of globals, since it stores nothing without a slice. Opening
    // again therefore puts the defaults back over any functions installed earlier.
    _qvVectorSetMultFn(nullptr, nullptr, nullptr, nullptr);
    // Counted even when the slice was refused, so the asserts pass and the defaults do the work.
    ++vectorModule.numInstances;
    return instance;
}

void* _qvVectorClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    // A close too many leaves the count at 0; a negative count would satisfy the asserts.
    if (vectorModule.numInstances > 0) --vectorModule.numInstances;
    // The slice lies inside the engine instance, so the pointer is not kept past the last close.
    if (vectorModule.numInstances == 0) vectorModule.globals = nullptr;
    return instance;
}

bool _qvVectorSetMultFn(QvVectorMultFn multPoint, QvVectorsMultFn multPoints,
                        QvVectorMultFn multVector, QvVectorsMultFn multVectors) {
    QvVectorGlobals* globals = vectorModule.globals;
    // Without a slice nothing is stored, yet the result is still true, so true does not prove that
    // the functions are in use.
    if (globals == nullptr) return true;
    // All four slots are rewritten at each call. To change one and keep the others, pass the
    // current functions for the others.
    globals->multPoint = multPoint != nullptr ? multPoint : VectorMultPoint;
    globals->multPoints = multPoints != nullptr ? multPoints : VectorMultPoints;
    globals->multVector = multVector != nullptr ? multVector : VectorMultVector;
    globals->multVectors = multVectors != nullptr ? multVectors : VectorMultVectors;
    return true;
}

// The default transforms: scalar, accumulated right, up, at, then pos.

QvV3d* VectorMultPoint(QvV3d* pointOut, const QvV3d* pointIn, const QvMatrix* matrix) {
    // Does not assert an open module, because the defaults also serve while it is closed.
    QVASSERT(pointOut);
    QVASSERT(pointIn);
    QVASSERT(matrix);
    if (pointOut == nullptr || pointIn == nullptr || matrix == nullptr) return nullptr;
    MultPoint(pointOut, pointIn, matrix);
    return pointOut;
}

QvV3d* VectorMultPoints(QvV3d* pointsOut, const QvV3d* pointsIn, int32_t numPoints,
                        const QvMatrix* matrix) {
    QVASSERT(pointsOut);
    QVASSERT(pointsIn);
    QVASSERT(matrix);
    if (pointsOut == nullptr || pointsIn == nullptr || matrix == nullptr) return nullptr;
    // Goes upwards and reads each element before writing it, so transforming in place works. An
    // out that starts one element after in does not: each result would become the next input.
    for (int32_t i = 0; i < numPoints; ++i) MultPoint(&pointsOut[i], &pointsIn[i], matrix);
    return pointsOut;
}

QvV3d* VectorMultVector(QvV3d* pointOut, const QvV3d* pointIn, const QvMatrix* matrix) {
    QVASSERT(pointOut);
    QVASSERT(pointIn);
    QVASSERT(matrix);
    if (pointOut == nullptr || pointIn == nullptr || matrix == nullptr) return nullptr;
    MultVector(pointOut, pointIn, matrix);
    return pointOut;
}

QvV3d* VectorMultVectors(QvV3d* pointsOut, const QvV3d* pointsIn, int32_t numPoints,
                         const QvMatrix* matrix) {
    QVASSERT(pointsOut);
    QVASSERT(pointsIn);
    QVASSERT(matrix);
    if (pointsOut == nullptr || pointsIn == nullptr || matrix == nullptr) return nullptr;
    // The same in-place and overlap rules hold as for VectorMultPoints.
    for (int32_t i = 0; i < numPoints; ++i) MultVector(&pointsOut[i], &pointsIn[i], matrix);
    return pointsOut;
}
