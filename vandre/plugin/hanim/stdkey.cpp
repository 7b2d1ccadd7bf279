// The standard keyframe scheme: interpolation, blending, adding, deltas and
// the keyframe records of the animation chunk.
#include "vandre/plugin/hanim/stdkey.h"

#include <cstddef>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"
#include "vandre/tool/anim/qzanimkeyframes.h"
#include "vandre/tool/slerp/qzslerpkernel.h"

namespace {

// Supplies the callbacks of one keyframe scheme and the record that hands them to the animation
// toolkit. Stored keyframes are interpolated into pose slots, slots are blended or added, and a
// slot is converted to a matrix; the stream callbacks turn links between keyframes into byte
// offsets and back. The toolkit passes records as void pointers, so the structs must begin exactly
// like its own headers, which the assertions pin down. No state is kept between calls.
static_assert(offsetof(QpHAnimKeyFrame, time) == offsetof(QzAnimKeyFrameHeader, time));
static_assert(offsetof(QpHAnimKeyFrame, rotation) == sizeof(QzAnimKeyFrameHeader),
              "a keyframe's data follows the toolkit's header");
static_assert(offsetof(QpHAnimInterpFrame, rotation) == sizeof(QzAnimInterpFrameHeader));
static_assert(sizeof(QpHAnimKeyFrame) <= 48 && sizeof(QpHAnimInterpFrame) <= 48,
              "both fit the toolkit's native size of a 36-byte keyframe");

// Time, rotation and translation.
constexpr int32_t recordReals = 8;
// Divided by 36 on reading, this gives index 119304647, which is past the end of any shorter
// animation and so comes back as a null link.
constexpr uint32_t noLink = 0xFFFFFFFFu;

// Each component is read before it is written, so out may be a or b. A factor of 0 gives a
// exactly.
void Lerp(QvV3d* out, const QvV3d& a, const QvV3d& b, float f) {
    out->x = a.x + (b.x - a.x) * f;
    out->y = a.y + (b.y - a.y) * f;
    out->z = a.z + (b.z - a.z) * f;
}

QpHAnimKeyFrame* Frame(QzAnimAnimation* animation, int64_t index) {
    return reinterpret_cast<QpHAnimKeyFrame*>(qzanim::KeyFrame(animation, index));
}

}  // namespace

QzAnimInterpInfo QpHAnimStdKeyFrameInterpInfo() {
    QzAnimInterpInfo info = {};
    info.typeID = qpHANIMSTDKEYFRAMETYPEID;
    info.interpKeyFrameSize = qpHANIMSTDKEYFRAMESIZE;
    info.animKeyFrameSize = qpHANIMSTDKEYFRAMESIZE;
    info.keyFrameApplyCB = QpHAnimKeyFrameApply;
    info.keyFrameBlendCB = QpHAnimKeyFrameBlend;
    info.keyFrameInterpolateCB = QpHAnimKeyFrameInterpolate;
    info.keyFrameAddCB = QpHAnimKeyFrameAdd;
    info.keyFrameMulRecipCB = QpHAnimKeyFrameMulRecip;
    info.keyFrameStreamReadCB = QpHAnimKeyFrameStreamRead;
    info.keyFrameStreamWriteCB = QpHAnimKeyFrameStreamWrite;
    info.keyFrameStreamGetSizeCB = QpHAnimKeyFrameStreamGetSize;
    // QpHAnimKeyFrameInterpolate ignores its custom data argument, so none is requested.
    info.customDataSize = 0;
    return info;
}

// The hierarchy update recognises this function by its address and does the same conversion in
// LocalMatrix, so the two have to be changed together.
void QpHAnimKeyFrameApply(void* pMatrix, void* pVoidIFrame) {
    QVCHECK(pMatrix && pVoidIFrame);
    const QpHAnimInterpFrame* frame = static_cast<QpHAnimInterpFrame*>(pVoidIFrame);
    QvMatrix* matrix = static_cast<QvMatrix*>(pMatrix);
    QzQuatUnitConvertToMatrix(&frame->rotation, matrix);
    matrix->pos = frame->translation;
}

void QpHAnimKeyFrameInterpolate(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float time,
                                void* /*customData*/) {
    QVCHECK(pVoidOut && pVoidIn1 && pVoidIn2);
    // Rotation and translation are the fields written; the slot's two keyframe links stay as they
    // are.
    QpHAnimInterpFrame* out = static_cast<QpHAnimInterpFrame*>(pVoidOut);
    const QpHAnimKeyFrame* a = static_cast<QpHAnimKeyFrame*>(pVoidIn1);
    QpHAnimKeyFrame* b = static_cast<QpHAnimKeyFrame*>(pVoidIn2);
    QVASSERT(a->time <= time && time <= b->time);
    // Two keyframes at one time would divide by zero: the first one holds.
    const float span = b->time - a->time;
    // Keyframes at 2.0 and 4.0 with time at 2.5 give 0.5 / 2.0 = 0.25.
    const float f = span > 0.0f ? (time - a->time) / span : 0.0f;
    Lerp(&out->translation, a->translation, b->translation, f);
    // This may flip the sign of the stored keyframe's rotation, which is why b is not const. A
    // quaternion and its negative stand for the same rotation, so the pose is unchanged.
    qzslerp::ShorterArc(&out->rotation, a->rotation, &b->rotation, f);
}

// An alpha of 0 gives the first pose and 1 the second; values outside that range are not clamped
// here.
void QpHAnimKeyFrameBlend(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float alpha) {
    QVCHECK(pVoidOut && pVoidIn1 && pVoidIn2);
    QpHAnimInterpFrame* out = static_cast<QpHAnimInterpFrame*>(pVoidOut);
    const QpHAnimInterpFrame* a = static_cast<QpHAnimInterpFrame*>(pVoidIn1);
    QpHAnimInterpFrame* b = static_cast<QpHAnimInterpFrame*>(pVoidIn2);
    Lerp(&out->translation, a->translation, b->translation, alpha);
    qzslerp::ShorterArc(&out->rotation, a->rotation, &b->rotation, alpha);
}

void QpHAnimKeyFrameAdd(void* pVoidOut, void* pVoidIn1, void* pVoidIn2) {
    QVCHECK(pVoidOut && pVoidIn1 && pVoidIn2);
    QVASSERT(pVoidOut != pVoidIn1 && pVoidOut != pVoidIn2);
    QpHAnimInterpFrame* out = static_cast<QpHAnimInterpFrame*>(pVoidOut);
    const QpHAnimInterpFrame* a = static_cast<QpHAnimInterpFrame*>(pVoidIn1);
    const QpHAnimInterpFrame* b = static_cast<QpHAnimInterpFrame*>(pVoidIn2);
    // Quaternion products depend on order, so swapping the inputs generally gives another
    // rotation, although the translations would add up the same.
    QzQuatMultiply(&out->rotation, &a->rotation, &b->rotation);
    QvV3dAdd(&out->translation, &a->translation, &b->translation);
}

// Stores inverse(start) x rotation and translation - start. QpHAnimKeyFrameAdd with the start pose
// first undoes it: a translation of 5 against a start of 2 is stored as 3, and 2 + 3 gives 5
// again.
void QpHAnimKeyFrameMulRecip(void* pVoidFrame, void* pVoidStart) {
    QVCHECK(pVoidFrame && pVoidStart);
    QpHAnimKeyFrame* frame = static_cast<QpHAnimKeyFrame*>(pVoidFrame);
    const QpHAnimInterpFrame* start = static_cast<QpHAnimInterpFrame*>(pVoidStart);
    QzQuat recip = start->rotation;
    QzQuatReciprocal(&recip, &start->rotation);
    // Copied because the product is written to the same field it reads.
    const QzQuat rotation = frame->rotation;
    QzQuatMultiply(&frame->rotation, &recip, &rotation);
    QvV3dSub(&frame->translation, &frame->translation, &start->translation);
}

QzAnimAnimation* QpHAnimKeyFrameStreamRead(QvStream* stream, QzAnimAnimation* animation) {
    QVCHECK(stream && animation, nullptr);
    // A negative count is treated as an empty animation.
    const uint32_t numFrames = animation->numFrames > 0 ? static_cast<uint32_t>(animation->numFrames) : 0;
    for (uint32_t i = 0; i < numFrames; ++i) {
        float reals[recordReals];
        int32_t link;
        if (QvStreamReadReal(stream, reals, sizeof reals) == nullptr ||
            QvStreamReadInt32(stream, &link, sizeof link) == nullptr)
            return nullptr;
        QpHAnimKeyFrame* frame = Frame(animation, i);
        frame->time = reals[0];
        frame->rotation = {{reals[1], reals[2], reals[3]}, reals[4]};
        frame->translation = {reals[5], reals[6], reals[7]};
        // A link of 72 becomes index 2. The unsigned cast turns negative links into large indices,
        // so the single comparison below rejects them too.
        const uint32_t index = static_cast<uint32_t>(link) / qpHANIMSTDKEYFRAMESIZE;
        // The link may name a keyframe that has not been read yet; its address is already fixed
        // because the array is allocated beforehand.
        frame->prevFrame = index < numFrames ? Frame(animation, index) : nullptr;
    }
    return animation;
}

QzAnimAnimation* QpHAnimKeyFrameStreamWrite(QzAnimAnimation* animation, QvStream* stream) {
    QVCHECK(stream && animation, nullptr);
    for (int32_t i = 0; i < animation->numFrames; ++i) {
        const QpHAnimKeyFrame* frame = Frame(animation, i);
        const float reals[recordReals] = {
            frame->time,          frame->rotation.imagPart.x, frame->rotation.imagPart.y,
            frame->rotation.imagPart.z, frame->rotation.scalarPart, frame->translation.x,
            frame->translation.y, frame->translation.z};
        // The pointer is streamed as a position in the array, since an address would mean nothing
        // when loaded. A negative index is written as noLink.
        const int64_t index = qzanim::KeyFrameIndex(animation, frame->prevFrame);
        const int32_t link = static_cast<int32_t>(
            index >= 0 ? static_cast<uint32_t>(index * qpHANIMSTDKEYFRAMESIZE) : noLink);
        if (QvStreamWriteReal(stream, reals, sizeof reals) == nullptr ||
            QvStreamWriteInt32(stream, &link, sizeof link) == nullptr)
            return nullptr;
    }
    return animation;
}

int32_t QpHAnimKeyFrameStreamGetSize(QzAnimAnimation* animation) {
    QVCHECK(animation, 0);
    // Each record is eight 4-byte reals and a 4-byte link, so three keyframes take 108 bytes.
    return animation->numFrames * qpHANIMSTDKEYFRAMESIZE;
}
