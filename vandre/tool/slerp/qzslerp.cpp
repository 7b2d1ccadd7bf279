// Matrix slerp, the quaternion slerp cache and the Argand form.
#include "vandre/tool/slerp/qzslerp.h"

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/tool/slerp/qzslerpkernel.h"

namespace {

// The plug-in id is joined to the hint so that the allocation can be told apart as this tool's.
constexpr uint32_t slerpHint = qvMEMHINTOBJECT | qzSLERPPLUGINID;
// Below this many degrees the axis of the relative rotation is too poorly
// conditioned to turn about; the rows are lerped instead.
constexpr float lerpBelowDegrees = 2.0f;
// Reached at an arc of about 0.0045 radians or less. There 1 / sin(omega) would grow past 220, and
// at equal ends it would divide by zero.
constexpr float nearlyZeroCosine = 0.99999f;
// ArcCos(0) rounds to this same float, so ends exactly a quarter circle apart still meet the
// assertion on omega.
constexpr float halfPi = 1.5707964f;

// For unit quaternions this is the cosine of half the angle between the two rotations: 90 degrees
// apart about one axis gives cos 45, about 0.707.
float Dot4(const QzQuat& a, const QzQuat& b) {
    return a.imagPart.x * b.imagPart.x + a.imagPart.y * b.imagPart.y +
           a.imagPart.z * b.imagPart.z + a.scalarPart * b.scalarPart;
}

void Scale(QzQuat* out, const QzQuat& q, float k) {
    out->imagPart.x = q.imagPart.x * k;
    out->imagPart.y = q.imagPart.y * k;
    out->imagPart.z = q.imagPart.z * k;
    out->scalarPart = q.scalarPart * k;
}

// The difference is taken before out is written, so out may be one of the inputs.
void Lerp(QvV3d* out, const QvV3d& a, const QvV3d& b, float nt) {
    QvV3d delta;
    QvV3dSub(&delta, &b, &a);
    *out = a;
    QvV3dIncrementScaled(out, &delta, nt);
}

// Either end of the parameter range: the end itself, as given.
bool AtAnEnd(QzQuat* result, const QzQuat* from, const QzQuat* to, float nt) {
    // Written with negated comparisons: a NaN parameter matches neither end and goes on to the
    // general evaluation.
    if (!(nt <= 0.0f) && !(nt >= 1.0f)) return false;
    *result = nt <= 0.0f ? *from : *to;
    return true;
}

// Serves both a finished cache and one whose creation stopped halfway, hence the null tests. The
// pointers are not cleared, so the caller must free the record straight after.
void DestroyOwned(QzSlerp* slerp) {
    if (!(slerp->refFlags & qzSLERPREFERSTART) && slerp->startMatrix != nullptr)
        QvMatrixDestroy(slerp->startMatrix);
    if (!(slerp->refFlags & qzSLERPREFEREND) && slerp->endMatrix != nullptr)
        QvMatrixDestroy(slerp->endMatrix);
}

}  // namespace

QzSlerp* QzSlerpCreate(uint32_t refFlags) {
    QzSlerp* slerp = static_cast<QzSlerp*>(QvMalloc(sizeof(QzSlerp), slerpHint));
    if (slerp == nullptr) {
        QVERROR(qzSLERPPLUGINID, E_QV_NOMEM, static_cast<int>(sizeof(QzSlerp)));
        return nullptr;
    }
    *slerp = QzSlerp{};
    // The record was cleared just before, so DestroyOwned finds null for a matrix that was never
    // created. Referenced ends stay null until QzSlerpInitialize.
    slerp->refFlags = refFlags;
    bool ok = true;
    if (!(refFlags & qzSLERPREFERSTART)) ok = (slerp->startMatrix = QvMatrixCreate()) != nullptr;
    if (ok && !(refFlags & qzSLERPREFEREND)) ok = (slerp->endMatrix = QvMatrixCreate()) != nullptr;
    if (!ok) {
        DestroyOwned(slerp);
        QvFree(slerp);
        return nullptr;
    }
    return slerp;
}

QzSlerp* QzSlerpInitialize(QzSlerp* spSlerp, QvMatrix* mpMat1, QvMatrix* mpMat2) {
    QVCHECK(spSlerp && mpMat1 && mpMat2, nullptr);
    // A referenced end is only pointed to. An owned one is copied into the matrix made at
    // creation, so the cache can be initialised again with another pair.
    if (spSlerp->refFlags & qzSLERPREFERSTART)
        spSlerp->startMatrix = mpMat1;
    else
        QvMatrixCopy(spSlerp->startMatrix, mpMat1);
    if (spSlerp->refFlags & qzSLERPREFEREND)
        spSlerp->endMatrix = mpMat2;
    else
        QvMatrixCopy(spSlerp->endMatrix, mpMat2);

    // The transform that, applied after the start, reaches the end.
    QvMatrix relative;
    // The inverse of the start acts first and the end second. With a start at 30 degrees and an
    // end at 90 about the same axis, a turn of 60 is left.
    QvMatrixInvert(&relative, spSlerp->startMatrix);
    QvMatrixTransform(&relative, spSlerp->endMatrix, qvCOMBINE_POST);
    QvV3d centre;
    // The query also delivers a centre of rotation; it is dropped because positions are lerped
    // separately.
    QvMatrixQueryRotate(&relative, &spSlerp->axis, &spSlerp->angle, &centre);
    // Overwrites any earlier choice, so QzSlerpSetLerp has an effect only when called after this.
    // 1.5 degrees selects the lerp, exactly 2 the turn.
    spSlerp->useLerp = spSlerp->angle < lerpBelowDegrees;
    return spSlerp;
}

QvMatrix* QzSlerpGetMatrix(QzSlerp* spSlerp, QvMatrix* mpResultMat, float nt) {
    // The end tests catch a cache with referenced ends that was never initialised. Owned ends
    // exist from creation on and pass, so initialising first is the caller's duty.
    QVCHECK(spSlerp && mpResultMat && spSlerp->startMatrix && spSlerp->endMatrix, nullptr);
    const QvMatrix* start = spSlerp->startMatrix;
    const QvMatrix* end = spSlerp->endMatrix;
    if (nt <= 0.0f || nt >= 1.0f) {
        const QvMatrix* source = nt <= 0.0f ? start : end;
        // The result may be the very matrix it would be copied from.
        if (mpResultMat != source) QvMatrixCopy(mpResultMat, source);
        return mpResultMat;
    }

    // Read both ends first: the result may be one of them.
    const QvMatrix s = *start;
    const QvMatrix e = *end;
    if (!spSlerp->useLerp) {
        QvMatrixCopy(mpResultMat, &s);
        // The rotation is combined after the start, so a position left in place would be swung
        // around the origin. It is cleared for the turn and set by the lerp below. For 60 degrees
        // and nt 0.25 the turn is 15 degrees.
        mpResultMat->pos = {0.0f, 0.0f, 0.0f};
        QvMatrixRotate(mpResultMat, &spSlerp->axis, spSlerp->angle * nt, qvCOMBINE_POST);
        Lerp(&mpResultMat->pos, s.pos, e.pos, nt);
        return mpResultMat;
    }

    Lerp(&mpResultMat->right, s.right, e.right, nt);
    Lerp(&mpResultMat->up, s.up, e.up, nt);
    Lerp(&mpResultMat->at, s.at, e.at, nt);
    Lerp(&mpResultMat->pos, s.pos, e.pos, nt);
    // Rows lerped along the chord come out short: halfway between rows 2 degrees apart the length
    // is cos 1, about 0.99985. Normalising restores the length of each row but not the right
    // angles between them.
    QvV3dNormalize(&mpResultMat->right, &mpResultMat->right);
    QvV3dNormalize(&mpResultMat->up, &mpResultMat->up);
    QvV3dNormalize(&mpResultMat->at, &mpResultMat->at);
    // The rows are new: whatever the flags claimed of the old ones is stale.
    QvMatrixUpdate(mpResultMat);
    return mpResultMat;
}

// Non-zero selects the row lerp and zero the turn, whatever the angle, until the next
// initialisation.
QzSlerp* QzSlerpSetLerp(QzSlerp* spSlerp, int32_t useLerp) {
    QVCHECK(spSlerp, nullptr);
    spSlerp->useLerp = useLerp;
    return spSlerp;
}

bool QzSlerpDestroy(QzSlerp* spSlerp) {
    QVCHECK(spSlerp, false);
    DestroyOwned(spSlerp);
    QvFree(spSlerp);
    return true;
}

// Expects unit quaternions. The part of the slerp that does not depend on nt is done here, leaving
// two sines and a weighted sum to each evaluation. For c = 0.7071, omega is 0.7854 and both ends
// are scaled by 1.4142.
QzQuatSlerpCache* QzQuatSetupSlerpCache(const QzQuat* qpFrom, const QzQuat* qpTo,
                                        QzQuatSlerpCache* sCache) {
    QVCHECK(qpFrom && qpTo && sCache, nullptr);
    float c = Dot4(*qpFrom, *qpTo);
    // The shorter arc: the end is taken on the start's side of the sphere.
    const float side = c >= 0.0f ? 1.0f : -1.0f;
    c *= side;
    // Rounding can lift the product of two unit quaternions just above 1, for which ArcCos returns
    // NaN.
    if (c > 1.0f) c = 1.0f;
    sCache->omega = qzslerp::ArcCos(c);
    QVASSERT((0 <= sCache->omega) && (sCache->omega <= halfPi));
    sCache->nearlyZero = c >= nearlyZeroCosine;
    // Negating the end and dividing both ends by sin(omega), in one scaling each.
    const float k = sCache->nearlyZero ? 1.0f : 1.0f / qzslerp::Sin(sCache->omega);
    Scale(&sCache->scaledFrom, *qpFrom, k);
    Scale(&sCache->scaledTo, *qpTo, side * k);
    return sCache;
}

// The ends must be the pair the cache was set up from: they are read only at nt outside 0..1, the
// cache everywhere between. The result may therefore be either end.
QzQuat* QzQuatSlerp(QzQuat* qpResult, const QzQuat* qpFrom, const QzQuat* qpTo, float nt,
                    const QzQuatSlerpCache* sCache) {
    QVCHECK(qpResult && qpFrom && qpTo && sCache, nullptr);
    if (AtAnEnd(qpResult, qpFrom, qpTo, nt)) return qpResult;
    // These plain weights stand when the ends are nearly equal. The sum is not renormalised; at
    // the largest such arc its length falls short of 1 by only about 2.5e-6.
    float p = 1.0f - nt;
    float q = nt;
    if (!sCache->nearlyZero) {
        // With nt between 0 and 1 both products stay within 0..omega, inside the range the
        // kernel's sine accepts. For omega 0.7854 and nt 0.5 each weight is 0.3827, or 0.5412 with
        // the cached scale.
        p = qzslerp::Sin((1.0f - nt) * sCache->omega);
        q = qzslerp::Sin(nt * sCache->omega);
    }
    const QzQuat& a = sCache->scaledFrom;
    const QzQuat& b = sCache->scaledTo;
    qpResult->imagPart.x = p * a.imagPart.x + q * b.imagPart.x;
    qpResult->imagPart.y = p * a.imagPart.y + q * b.imagPart.y;
    qpResult->imagPart.z = p * a.imagPart.z + q * b.imagPart.z;
    qpResult->scalarPart = p * a.scalarPart + q * b.scalarPart;
    return qpResult;
}

QzQuatSlerpArgandCache* QzQuatSetupSlerpArgandCache(const QzQuat* qpFrom, const QzQuat* qpTo,
                                                    QzQuatSlerpArgandCache* argandCache) {
    QVCHECK(qpFrom && qpTo && argandCache, nullptr);
    QzQuat aligned = *qpTo;
    // The flip is made on a copy, so the caller's end keeps its sign.
    if (Dot4(*qpFrom, *qpTo) < 0.0f) QzQuatNegate(&aligned, qpTo);
    QzQuatUnitLog(&argandCache->logFrom, qpFrom);
    QzQuat logTo;
    QzQuatUnitLog(&logTo, &aligned);
    // The unit logarithm is the axis times half the angle. From 40 to 100 degrees about one axis
    // the lengths are those of 20 and 50 degrees, and halfway 35 gives a rotation of 70.
    QzQuatSub(&argandCache->logStep, &logTo, &argandCache->logFrom);
    return argandCache;
}

QzQuat* QzQuatSlerpArgand(QzQuat* qpResult, const QzQuat* qpFrom, const QzQuat* qpTo, float nt,
                          const QzQuatSlerpArgandCache* argandCache) {
    QVCHECK(qpResult && qpFrom && qpTo && argandCache, nullptr);
    if (AtAnEnd(qpResult, qpFrom, qpTo, nt)) return qpResult;
    QzQuat v;
    v.imagPart = argandCache->logFrom.imagPart;
    QvV3dIncrementScaled(&v.imagPart, &argandCache->logStep.imagPart, nt);
    // The exponential takes a pure quaternion, so the scalar part is set to zero and the step's
    // own is not used.
    v.scalarPart = 0.0f;
    return QzQuatUnitExp(qpResult, &v);
}
