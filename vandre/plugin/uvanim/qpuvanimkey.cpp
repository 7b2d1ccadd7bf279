// The linear and parametric UV keyframe schemes and their keyframe records.
#include "vandre/plugin/uvanim/qpuvanimkey.h"

#include <cmath>
#include <cstddef>

#include "vandre/plugin/uvanim/qpuvanimmodule.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/tool/anim/qzanimkeyframes.h"

namespace {

// Keyframes are handled both through the toolkit's header type and through this one, so the time
// has to sit at the same offset in both.
static_assert(offsetof(QpUVAnimKeyFrame, time) == offsetof(QzAnimKeyFrameHeader, time));
static_assert(offsetof(QpUVAnimKeyFrame, data) == sizeof(QzAnimInterpFrameHeader),
              "interpolation writes only the data, after the toolkit's bracketing pointers");
static_assert(offsetof(QpUVAnimKeyFrame, data) >= sizeof(QzAnimKeyFrameHeader));
// The record's 8 bytes of time and previous index give way to the native header, and the sum is
// rounded up to a multiple of 8. With a 16-byte native header that is 32 - 8 + 16 = 40 bytes.
static_assert(sizeof(QpUVAnimKeyFrame) == (qpUVANIMKEYFRAMESIZE - 8 + sizeof(QzAnimKeyFrameHeader) + 7) / 8 * 8,
              "a keyframe is the toolkit's native size of a 32-byte keyframe");

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// time, six data floats, the previous keyframe's index
constexpr uint32_t kRecordBytes = 32;
constexpr uint32_t kNameAndMapBytes = qpUVANIMCUSTOMSTREAMSIZE;

// Serves keyframes and interpolated frames alike, because the data starts at the same offset in
// both. In an interpolated frame the bytes before the data hold the toolkit's bracketing pointers,
// so code that writes to one through this cast must touch nothing but the data.
QpUVAnimKeyFrame* Frame(void* p) { return static_cast<QpUVAnimKeyFrame*>(p); }

float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// (time - in1) / (in2 - in1); keys at one time give 0, the first key holding.
float Fraction(const QpUVAnimKeyFrame* in1, const QpUVAnimKeyFrame* in2, float time) {
    // The callers pass the two keys in time order with the time between them. Keys at 1.0 and 3.0
    // and a time of 1.5 give 0.5 / 2.0 = 0.25.
    QVASSERT(in1->time <= time);
    QVASSERT(in2->time >= time);
    const float span = in2->time - in1->time;
    return span != 0.0f ? (time - in1->time) / span : 0.0f;
}

// After what m does, a turn by theta about the texture's centre.
void PostRotateAboutCentre(_QpUVAnimAffine& m, float theta) {
    const _QpUVAnimAffine turn = _qpUVAnimParamAffine(QpUVAnimParamKeyFrameData{theta, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f});
    m = _qpUVAnimAffineProduct(m, turn);
}

// Takes the x and y of three rows. The at row and all z values are dropped, so whatever a matrix
// does outside the texture plane is lost here.
_QpUVAnimAffine Load(const QvMatrix* matrix) {
    return _QpUVAnimAffine{{matrix->right.x, matrix->right.y}, {matrix->up.x, matrix->up.y}, {matrix->pos.x, matrix->pos.y}};
}

void NotProvided() { QVMESSAGE("Not implemented"); }

}  // namespace

QzAnimInterpInfo QpUVAnimLinearKeyFrameInterpInfo() {
    return QzAnimInterpInfo{qpUVANIMLINEARKEYFRAMEID,
                            qpUVANIMKEYFRAMESIZE,
                            qpUVANIMKEYFRAMESIZE,
                            QpUVAnimLinearKeyFrameApply,
                            QpUVAnimLinearKeyFrameBlend,
                            QpUVAnimLinearKeyFrameInterpolate,
                            QpUVAnimLinearKeyFrameAdd,
                            QpUVAnimLinearKeyFrameMulRecip,
                            QpUVAnimKeyFrameStreamRead,
                            QpUVAnimKeyFrameStreamWrite,
                            QpUVAnimKeyFrameStreamGetSize,
                            qpUVANIMCUSTOMDATASIZE};
}

QzAnimInterpInfo QpUVAnimParamKeyFrameInterpInfo() {
    // Both schemes store six floats in the same record, so the sizes and the three stream
    // callbacks stay shared and only the type and the arithmetic are replaced. A change to the
    // shared entries in the linear scheme therefore changes this one too.
    QzAnimInterpInfo info = QpUVAnimLinearKeyFrameInterpInfo();
    info.typeID = qpUVANIMPARAMKEYFRAMEID;
    info.keyFrameApplyCB = QpUVAnimParamKeyFrameApply;
    info.keyFrameBlendCB = QpUVAnimParamKeyFrameBlend;
    info.keyFrameInterpolateCB = QpUVAnimParamKeyFrameInterpolate;
    info.keyFrameAddCB = QpUVAnimParamKeyFrameAdd;
    info.keyFrameMulRecipCB = QpUVAnimParamKeyFrameMulRecip;
    return info;
}

void _qpUVAnimAffineStore(QvMatrix* matrix, const _QpUVAnimAffine& m) {
    matrix->right = QvV3d{m.right.x, m.right.y, 0.0f};
    matrix->up = QvV3d{m.up.x, m.up.y, 0.0f};
    matrix->at = QvV3d{0.0f, 0.0f, 0.0f};
    matrix->pos = QvV3d{m.pos.x, m.pos.y, 0.0f};
    // Has to come after the rows are written, since they are set directly and not through a matrix
    // call.
    QvMatrixUpdate(matrix);
}

// Overwrites the whole matrix and does not combine with what it held; putting several transforms
// together is left to the caller.
void QpUVAnimLinearKeyFrameApply(void* pMatrix, void* pVoidIFrame) {
    QVCHECK(pMatrix && pVoidIFrame);
    _qpUVAnimAffineStore(static_cast<QvMatrix*>(pMatrix), _qpUVAnimLinearAffine(Frame(pVoidIFrame)->data.linear));
}

void QpUVAnimParamKeyFrameApply(void* pMatrix, void* pVoidIFrame) {
    QVCHECK(pMatrix && pVoidIFrame);
    _qpUVAnimAffineStore(static_cast<QvMatrix*>(pMatrix), _qpUVAnimParamAffine(Frame(pVoidIFrame)->data.param));
}

void QpUVAnimLinearKeyFrameBlend(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float alpha) {
    QVCHECK(pVoidOut && pVoidIn1 && pVoidIn2);
    // Works on the six floats one by one, reading each before the same one is written, so the
    // output may also be one of the inputs.
    for (int32_t i = 0; i < 6; ++i)
        Frame(pVoidOut)->data.values[i] = Lerp(Frame(pVoidIn1)->data.values[i], Frame(pVoidIn2)->data.values[i], alpha);
}

void QpUVAnimLinearKeyFrameInterpolate(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float time, void*) {
    QVCHECK(pVoidOut && pVoidIn1 && pVoidIn2);
    QpUVAnimLinearKeyFrameBlend(pVoidOut, pVoidIn1, pVoidIn2, Fraction(Frame(pVoidIn1), Frame(pVoidIn2), time));
}

void QpUVAnimParamKeyFrameBlend(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float alpha) {
    QVCHECK(pVoidOut && pVoidIn1 && pVoidIn2);
    const QpUVAnimParamKeyFrameData& a = Frame(pVoidIn1)->data.param;
    const QpUVAnimParamKeyFrameData& b = Frame(pVoidIn2)->data.param;
    QpUVAnimParamKeyFrameData& out = Frame(pVoidOut)->data.param;
    // The shorter way round; the angle is not brought back into any range.
    float d = b.theta - a.theta;
    // Turning from 3.0 to -3.0 gives d = -6.0, which becomes about 0.283, so halfway the angle is
    // about 3.142 and not 0. One correction is enough for angles that each lie between -pi and pi,
    // because they differ by a full turn at most.
    if (d < -kPi)
        d += kTwoPi;
    else if (d > kPi)
        d -= kTwoPi;
    // The result may pass pi, as in going from 3.0 towards -3.0. That does no harm to the
    // transform, which depends on the angle only up to whole turns.
    out.theta = a.theta + alpha * d;
    out.s0 = Lerp(a.s0, b.s0, alpha);
    out.s1 = Lerp(a.s1, b.s1, alpha);
    out.skew = Lerp(a.skew, b.skew, alpha);
    out.x = Lerp(a.x, b.x, alpha);
    out.y = Lerp(a.y, b.y, alpha);
}

void QpUVAnimParamKeyFrameInterpolate(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float time, void*) {
    QVCHECK(pVoidOut && pVoidIn1 && pVoidIn2);
    QpUVAnimParamKeyFrameBlend(pVoidOut, pVoidIn1, pVoidIn2, Fraction(Frame(pVoidIn1), Frame(pVoidIn2), time));
}

void QpUVAnimLinearKeyFrameAdd(void* pVoidOut, void* pVoidIn1, void* pVoidIn2) {
    QVCHECK(pVoidOut && pVoidIn1 && pVoidIn2);
    // Copies, not references: the output may be one of the inputs, and the up row still needs
    // input values after the right row has been written.
    const QpUVAnimLinearKeyFrameData a = Frame(pVoidIn1)->data.linear;
    const QpUVAnimLinearKeyFrameData b = Frame(pVoidIn2)->data.linear;
    QpUVAnimLinearKeyFrameData& out = Frame(pVoidOut)->data.linear;
    // The 2x2 parts are multiplied with the first input acting first, while the positions are
    // simply added and not turned or scaled by the second input. This matches the way
    // QpUVAnimLinearKeyFrameMulRecip takes a start frame out.
    out.right = QvV2d{a.right.x * b.right.x + a.right.y * b.up.x, a.right.x * b.right.y + a.right.y * b.up.y};
    out.up = QvV2d{a.up.x * b.right.x + a.up.y * b.up.x, a.up.x * b.right.y + a.up.y * b.up.y};
    out.pos = QvV2d{a.pos.x + b.pos.x, a.pos.y + b.pos.y};
}

// Turns a frame into its difference from the start frame: the inverse of the start's 2x2 part
// times the frame's, and the difference of the positions. Adding the result to the start, with the
// start as first input, gives the frame back. A start scale of 2 and a frame scale of 6 leave 3,
// and 2 * 3 is 6 again.
void QpUVAnimLinearKeyFrameMulRecip(void* pVoidFrame, void* pVoidStart) {
    QVCHECK(pVoidFrame && pVoidStart);
    QpUVAnimLinearKeyFrameData& f = Frame(pVoidFrame)->data.linear;
    const QpUVAnimLinearKeyFrameData& s = Frame(pVoidStart)->data.linear;
    const float det = s.right.x * s.up.y - s.right.y * s.up.x;
    // A start without an inverse, such as one with a zero scale, leaves the frame's 2x2 part as it
    // was; the position is still made relative.
    if (det != 0.0f) {
        const float k = 1.0f / det;
        const QvV2d invRight = {s.up.y * k, -s.right.y * k};
        const QvV2d invUp = {-s.up.x * k, s.right.x * k};
        // Both old rows are needed for each new row, so they are saved before the first is
        // overwritten.
        const QvV2d right = f.right;
        const QvV2d up = f.up;
        f.right = QvV2d{invRight.x * right.x + invRight.y * up.x, invRight.x * right.y + invRight.y * up.y};
        f.up = QvV2d{invUp.x * right.x + invUp.y * up.x, invUp.x * right.y + invUp.y * up.y};
    }
    f.pos = QvV2d{f.pos.x - s.pos.x, f.pos.y - s.pos.y};
}

void QpUVAnimParamKeyFrameAdd(void* pVoidOut, void* pVoidIn1, void* pVoidIn2) {
    QVCHECK(pVoidOut && pVoidIn1 && pVoidIn2);
    NotProvided();
    // Leaving out as it was would hand on whatever the slot last held.
    if (pVoidOut != pVoidIn1) Frame(pVoidOut)->data = Frame(pVoidIn1)->data;
}

void QpUVAnimParamKeyFrameMulRecip(void* pVoidFrame, void* pVoidStart) {
    QVCHECK(pVoidFrame && pVoidStart);
    NotProvided();
}

QpUVAnimLinearKeyFrameData* QpUVAnimLinearKeyFrameDataInitFromMatrix(QpUVAnimLinearKeyFrameData* data,
                                                                    const QvMatrix* matrix) {
    QVCHECK(data && matrix, data);
    const _QpUVAnimAffine m = Load(matrix);
    *data = QpUVAnimLinearKeyFrameData{m.right, m.up, m.pos};
    return data;
}

QpUVAnimParamKeyFrameData* QpUVAnimParamKeyFrameDataInitFromMatrix(QpUVAnimParamKeyFrameData* data,
                                                                  const QvMatrix* matrix) {
    QVCHECK(data && matrix, data);
    // The angle from atan2 lies between -pi and pi, which keeps two keys made here within the
    // range that the blend's single correction covers.
    const float theta = std::atan2(-matrix->up.x, matrix->right.x);
    _QpUVAnimAffine m = Load(matrix);
    // Must run before the fields are read: a turn about the centre moves the position as well as
    // the axes, and x and y are stored with that turn taken out.
    PostRotateAboutCentre(m, -theta);
    *data = QpUVAnimParamKeyFrameData{theta, m.right.x, m.up.y, m.right.y, m.pos.x, m.pos.y};
    return data;
}

// The previous frame must be null or an earlier keyframe of the same animation, because it is
// written to a stream as an index and the reader refuses one that is not lower than the keyframe's
// own.
void QpUVAnimKeyFrameInit(const QzAnimAnimation* animation, QpUVAnimKeyFrame* keyFrame, QpUVAnimKeyFrame* prevFrame,
                          float time, const QvMatrix* matrix) {
    QVCHECK(animation && keyFrame && matrix);
    keyFrame->prevFrame = prevFrame;
    keyFrame->time = time;
    // The animation's scheme decides how the matrix is stored. With any other type only the time
    // and the previous frame are set, and the data stays as it was.
    switch (animation->interpInfo->typeID) {
    case qpUVANIMLINEARKEYFRAMEID: QpUVAnimLinearKeyFrameDataInitFromMatrix(&keyFrame->data.linear, matrix); break;
    case qpUVANIMPARAMKEYFRAMEID: QpUVAnimParamKeyFrameDataInitFromMatrix(&keyFrame->data.param, matrix); break;
    default: break;
    }
}

// Fills keyframes that are already allocated, numFrames of them. On failure it returns null with
// some keyframes possibly overwritten, and does not free the animation.
QzAnimAnimation* QpUVAnimKeyFrameStreamRead(QvStream* stream, QzAnimAnimation* pAnimation) {
    QVCHECK(stream && pAnimation && pAnimation->pFrames, nullptr);
    int32_t version = 0;
    if (QvStreamReadInt32(stream, &version, sizeof version) == nullptr) return nullptr;
    if (version != QPUVANIM_CURRENT_STREAM_VERSION) {
        QVMESSAGE("UV animation keyframes of version %d, not %d", version, QPUVANIM_CURRENT_STREAM_VERSION);
        QVERROR(qpUVANIMPLUGINID, E_QV_BADVERSION);
        return nullptr;
    }
    // Keyframes go in first: the custom record is only taken once nothing
    // of the animation can fail any more here.
    const int32_t numFrames = pAnimation->numFrames;
    // The name and node map stand before the keyframes in the stream, so their raw bytes wait here
    // until the keyframes are read.
    uint8_t nameAndMap[kNameAndMapBytes];
    if (QvStreamRead(stream, nameAndMap, sizeof nameAndMap) != sizeof nameAndMap) {
        QVERROR(qpUVANIMPLUGINID, E_QV_READ);
        return nullptr;
    }
    for (int32_t i = 0; i < numFrames; ++i) {
        float reals[7];
        int32_t prev = 0;
        if (QvStreamReadReal(stream, reals, sizeof reals) == nullptr ||
            QvStreamReadInt32(stream, &prev, sizeof prev) == nullptr)
            return nullptr;
        // A keyframe may only point back to one already read: keyframe 3 may name 0, 1 or 2, and
        // keyframe 0 none. This keeps the index inside the array and the chain of previous frames
        // free of loops.
        if (prev >= i) {
            QVMESSAGE("UV animation keyframe %d names keyframe %d as its previous one", i, prev);
            QVERROR(qpUVANIMPLUGINID, E_QV_READ);
            return nullptr;
        }
        QpUVAnimKeyFrame* frame = Frame(qzanim::KeyFrame(pAnimation, i));
        // Any negative index means no previous keyframe; the writer uses -1.
        frame->prevFrame = prev >= 0 ? Frame(qzanim::KeyFrame(pAnimation, prev)) : nullptr;
        frame->time = reals[0];
        frame->pad = 0;
        for (int32_t k = 0; k < 6; ++k) frame->data.values[k] = reals[1 + k];
    }
    return _qpUVAnimCustomDataFromBytes(pAnimation, nameAndMap) ? pAnimation : nullptr;
}

QzAnimAnimation* QpUVAnimKeyFrameStreamWrite(QzAnimAnimation* animation, QvStream* stream) {
    QVCHECK(stream && animation, nullptr);
    const int32_t version = QPUVANIM_CURRENT_STREAM_VERSION;
    // The order of version, custom data and keyframe records is the one the reader expects, so the
    // two functions must change together. A failure part way leaves the stream with what was
    // already written.
    if (QvStreamWriteInt32(stream, &version, sizeof version) == nullptr ||
        _qpUVAnimCustomDataStreamWrite(stream, animation) == nullptr)
        return nullptr;
    for (int32_t i = 0; i < animation->numFrames; ++i) {
        const QpUVAnimKeyFrame* frame = Frame(qzanim::KeyFrame(animation, i));
        float reals[7] = {frame->time};
        for (int32_t k = 0; k < 6; ++k) reals[1 + k] = frame->data.values[k];
        // A pointer means nothing once the animation is loaded elsewhere, so the keyframe's
        // position in the array is stored instead.
        const int64_t index = qzanim::KeyFrameIndex(animation, frame->prevFrame);
        const int32_t prev = static_cast<int32_t>(index);  // -1 for none
        if (QvStreamWriteReal(stream, reals, sizeof reals) == nullptr ||
            QvStreamWriteInt32(stream, &prev, sizeof prev) == nullptr)
            return nullptr;
    }
    return animation;
}

int32_t QpUVAnimKeyFrameStreamGetSize(QzAnimAnimation* animation) {
    QVCHECK(animation, 0);
    // Must equal what the writer puts out: 4 bytes of version, the custom data and 32 bytes per
    // keyframe. Ten keyframes take 324 bytes plus the custom data.
    return int32_t(_qpUVAnimCustomDataStreamGetSize()) + 4 + int32_t(kRecordBytes) * animation->numFrames;
}
