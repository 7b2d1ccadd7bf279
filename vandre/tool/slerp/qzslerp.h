#pragma once

// Rotation interpolation. Each form is a setup for a pair of end points and
// a cheap evaluation at a parameter nt, 0 at the start and 1 at the end:
// - the matrix slerp (QzSlerp): the relative rotation of two matrices as an
//   axis and angle, turned through by a fraction, with the positions lerped;
//   below 2 degrees the rows are lerped instead;
// - the quaternion slerp through a caller-owned cache, on the shorter arc;
// - the Argand form: a lerp of the two quaternions' logarithms.
// Main thread; the quaternion forms allocate nothing. A null argument does
// nothing and returns null.

#include <cstdint>

#include "vandre/src/qvmatrix.h"
#include "vandre/tool/quat/qzquat.h"

constexpr uint32_t qzSLERPPLUGINID = 0x183;

enum : uint32_t {
    qzSLERPREFERSTART = 0x1,  // the start matrix is the caller's, not a copy
    qzSLERPREFEREND = 0x2,    // likewise the end
};

struct QzSlerp {
    uint32_t refFlags;
    QvMatrix* startMatrix;  // owned unless qzSLERPREFERSTART
    QvMatrix* endMatrix;    // owned unless qzSLERPREFEREND
    QvV3d axis;             // of the rotation taking the start to the end
    float angle;            // degrees
    int32_t useLerp;
};

struct QzQuatSlerpCache {
    QzQuat scaledFrom;  // the start / sin(omega), unless nearlyZero
    QzQuat scaledTo;    // the end on the start's side, / sin(omega) unless nearlyZero
    float omega;        // 0..pi/2
    int32_t nearlyZero;  // cos(omega) >= 0.99999: evaluate linearly
};

struct QzQuatSlerpArgandCache {
    QzQuat logStep;  // unit log of the aligned end minus unit log of the start
    QzQuat logFrom;
};

// A new cache (null, E_QV_NOMEM, when memory is short): referenced ends are
// set by QzSlerpInitialize; matrices are created for the others. A referenced
// matrix must stay alive and unchanged for the life of the cache.
QzSlerp* QzSlerpCreate(uint32_t refFlags);
QzSlerp* QzSlerpInitialize(QzSlerp* spSlerp, QvMatrix* mpMat1, QvMatrix* mpMat2);
// The matrix at nt (the start at nt <= 0, the end at nt >= 1).
QvMatrix* QzSlerpGetMatrix(QzSlerp* spSlerp, QvMatrix* mpResultMat, float nt);
QzSlerp* QzSlerpSetLerp(QzSlerp* spSlerp, int32_t useLerp);
bool QzSlerpDestroy(QzSlerp* spSlerp);

QzQuatSlerpCache* QzQuatSetupSlerpCache(const QzQuat* qpFrom, const QzQuat* qpTo,
                                        QzQuatSlerpCache* sCache);
// nt <= 0 gives qpFrom, nt >= 1 qpTo itself (not the aligned end).
QzQuat* QzQuatSlerp(QzQuat* qpResult, const QzQuat* qpFrom, const QzQuat* qpTo, float nt,
                    const QzQuatSlerpCache* sCache);
QzQuatSlerpArgandCache* QzQuatSetupSlerpArgandCache(const QzQuat* qpFrom, const QzQuat* qpTo,
                                                    QzQuatSlerpArgandCache* argandCache);
QzQuat* QzQuatSlerpArgand(QzQuat* qpResult, const QzQuat* qpFrom, const QzQuat* qpTo, float nt,
                          const QzQuatSlerpArgandCache* argandCache);
