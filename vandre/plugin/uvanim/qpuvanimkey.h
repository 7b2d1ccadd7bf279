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

// The transform of one keyframe's data, written whole into matrix (flags
// cleared); the per-frame update builds with these directly.
void _qpUVAnimLinearBuild(QvMatrix* matrix, const QpUVAnimLinearKeyFrameData& data);
void _qpUVAnimParamBuild(QvMatrix* matrix, const QpUVAnimParamKeyFrameData& data);

QzAnimAnimation* QpUVAnimKeyFrameStreamRead(QvStream* stream, QzAnimAnimation* animation);
QzAnimAnimation* QpUVAnimKeyFrameStreamWrite(QzAnimAnimation* animation, QvStream* stream);
int32_t QpUVAnimKeyFrameStreamGetSize(QzAnimAnimation* animation);
