#pragma once

// The two keyframe schemes of UV animations: a linear scheme that
// interpolates the six entries of a 2D texture-coordinate matrix, and a
// parametric one that interpolates an angle (the short way round), two
// scales, a skew and a translation. Both share one keyframe layout and one
// keyframe stream format, and are registered with the animation toolkit at
// every engine open, linear first.
//
// Stream payload after the toolkit's animation fields: version 0, the name
// (32 bytes), the node-to-set map (8 x 32-bit), then per keyframe its time,
// six data floats and the index of its previous keyframe (negative: none).
// A reader refuses another version or an index not below the keyframe's own.
//
// Main thread only.

#include <cstdint>

#include "vandre/src/qvmatrix.h"
#include "vandre/tool/anim/qzanim.h"

constexpr int32_t qpUVANIMLINEARKEYFRAMEID = 0x1C0;
constexpr int32_t qpUVANIMPARAMKEYFRAMEID = 0x1C1;
// Sizes as the toolkit takes them (those of a 32-bit target).
constexpr int32_t qpUVANIMKEYFRAMESIZE = 32;
constexpr int32_t qpUVANIMCUSTOMDATASIZE = 68;
constexpr int32_t QPUVANIM_CURRENT_STREAM_VERSION = 0;

struct QpUVAnimLinearKeyFrameData {
    QvV2d right;
    QvV2d up;
    QvV2d pos;
};

struct QpUVAnimParamKeyFrameData {
    float theta;  // radians
    float s0;
    float s1;
    float skew;
    float x;
    float y;
};

// A stored keyframe, and the interpolated keyframe of a node: the first 16
// bytes are the toolkit's (prevFrame and time of a stored keyframe, the two
// bracketing keyframes of an interpolated one), the data follows.
struct QpUVAnimKeyFrame {
    QpUVAnimKeyFrame* prevFrame;
    float time;
    uint32_t pad;
    union {
        QpUVAnimLinearKeyFrameData linear;
        QpUVAnimParamKeyFrameData param;
        float values[6];
    } data;
};

// The toolkit's records of the two schemes.
QzAnimInterpInfo QpUVAnimLinearKeyFrameInterpInfo();
QzAnimInterpInfo QpUVAnimParamKeyFrameInterpInfo();

// The scheme operations, with the toolkit's callback signatures.
void QpUVAnimLinearKeyFrameApply(void* pMatrix, void* pVoidIFrame);
void QpUVAnimLinearKeyFrameBlend(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float alpha);
void QpUVAnimLinearKeyFrameInterpolate(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float time, void* customData);
void QpUVAnimLinearKeyFrameAdd(void* pVoidOut, void* pVoidIn1, void* pVoidIn2);
void QpUVAnimLinearKeyFrameMulRecip(void* pVoidFrame, void* pVoidStart);
void QpUVAnimParamKeyFrameApply(void* pMatrix, void* pVoidIFrame);
void QpUVAnimParamKeyFrameBlend(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float alpha);
void QpUVAnimParamKeyFrameInterpolate(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float time, void* customData);
// The parametric scheme has no add and no relative-to-start form: add copies
// the first keyframe's data and relative-to-start leaves the frame as it is.
void QpUVAnimParamKeyFrameAdd(void* pVoidOut, void* pVoidIn1, void* pVoidIn2);
void QpUVAnimParamKeyFrameMulRecip(void* pVoidFrame, void* pVoidStart);

// The data that stands for a matrix; answers data.
QpUVAnimLinearKeyFrameData* QpUVAnimLinearKeyFrameDataInitFromMatrix(QpUVAnimLinearKeyFrameData* data,
                                                                    const QvMatrix* matrix);
QpUVAnimParamKeyFrameData* QpUVAnimParamKeyFrameDataInitFromMatrix(QpUVAnimParamKeyFrameData* data,
                                                                  const QvMatrix* matrix);
// Stores prevFrame and time, then the data of the matrix in the animation's
// scheme (another scheme's data stays as it was).
void QpUVAnimKeyFrameInit(const QzAnimAnimation* animation, QpUVAnimKeyFrame* keyFrame,
                          QpUVAnimKeyFrame* prevFrame, float time, const QvMatrix* matrix);

// A texture-coordinate transform of row vectors: p' = p x [right; up] + pos.
// Both schemes' transforms are of this form (no z part).
struct _QpUVAnimAffine {
    QvV2d right, up, pos;
};

inline _QpUVAnimAffine _qpUVAnimLinearAffine(const QpUVAnimLinearKeyFrameData& d) {
    return _QpUVAnimAffine{d.right, d.up, d.pos};
}

// Scales and skew, then a turn by theta about the texture's centre
// (0.5, 0.5), right towards up. The angle goes through degrees as the
// engine's rotation takes it, so both give the same sine and cosine.
inline _QpUVAnimAffine _qpUVAnimParamAffine(const QpUVAnimParamKeyFrameData& d) {
    const float degrees = d.theta / 3.1415927f * 180.0f;
    const double radians = static_cast<double>(degrees * 0.017453292f);
    const float c = static_cast<float>(__builtin_cos(radians));
    const float s = static_cast<float>(__builtin_sin(radians));
    const float x = d.x - 0.5f;
    const float y = d.y - 0.5f;
    return _QpUVAnimAffine{{d.s0 * c - d.skew * s, d.s0 * s + d.skew * c},
                           {-d.s1 * s, d.s1 * c},
                           {x * c - y * s + 0.5f, x * s + y * c + 0.5f}};
}

// outer x inner: inner acts first.
inline _QpUVAnimAffine _qpUVAnimAffineProduct(const _QpUVAnimAffine& inner, const _QpUVAnimAffine& outer) {
    return _QpUVAnimAffine{
        {inner.right.x * outer.right.x + inner.right.y * outer.up.x, inner.right.x * outer.right.y + inner.right.y * outer.up.y},
        {inner.up.x * outer.right.x + inner.up.y * outer.up.x, inner.up.x * outer.right.y + inner.up.y * outer.up.y},
        {inner.pos.x * outer.right.x + inner.pos.y * outer.up.x + outer.pos.x,
         inner.pos.x * outer.right.y + inner.pos.y * outer.up.y + outer.pos.y}};
}

// Writes the transform whole into matrix (no z part, flags cleared).
void _qpUVAnimAffineStore(QvMatrix* matrix, const _QpUVAnimAffine& transform);

QzAnimAnimation* QpUVAnimKeyFrameStreamRead(QvStream* stream, QzAnimAnimation* animation);
QzAnimAnimation* QpUVAnimKeyFrameStreamWrite(QzAnimAnimation* animation, QvStream* stream);
int32_t QpUVAnimKeyFrameStreamGetSize(QzAnimAnimation* animation);
