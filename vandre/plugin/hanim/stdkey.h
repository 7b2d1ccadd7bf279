#pragma once

// The standard keyframe scheme of animation hierarchies: type id 1, a unit
// rotation quaternion and a translation per keyframe; rotations are slerped
// on the shorter arc, translations lerped. The hierarchical animation module
// registers it with the animation toolkit at every engine start; the
// hierarchy update converts its interpolated keyframes to matrices inline.
//
// Keyframes are the toolkit's header, then their data. Sizes are given to
// the toolkit as a 32-bit target has them (36 bytes each); the stream record
// is 36 bytes: time, rotation x y z w, translation x y z, then the link as
// index x 36 (0xFFFFFFFF for none).
//
// Plain calls on caller-owned records from the main thread. Interpolation and
// blending negate the second rotation in place when it lies on the far side.

#include <cstdint>

#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/quat/qzquat.h"

constexpr int32_t qpHANIMSTDKEYFRAMETYPEID = 1;
// A keyframe of this scheme as a 32-bit target stores and streams it.
constexpr int32_t qpHANIMSTDKEYFRAMESIZE = 36;

struct QpHAnimKeyFrame {
    QpHAnimKeyFrame* prevFrame;  // with time, the toolkit's QzAnimKeyFrameHeader
    float time;
    alignas(sizeof(void*)) QzQuat rotation;
    QvV3d translation;
};

struct QpHAnimInterpFrame {
    QpHAnimKeyFrame* keyFrame1;  // with keyFrame2, the toolkit's QzAnimInterpFrameHeader
    QpHAnimKeyFrame* keyFrame2;
    QzQuat rotation;
    QvV3d translation;
};

// The scheme record as registered.
QzAnimInterpInfo QpHAnimStdKeyFrameInterpInfo();

void QpHAnimKeyFrameApply(void* pMatrix, void* pVoidIFrame);
void QpHAnimKeyFrameBlend(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float alpha);
// Needs in1's time <= time <= in2's; keyframes at one time give in1.
void QpHAnimKeyFrameInterpolate(void* pVoidOut, void* pVoidIn1, void* pVoidIn2, float time,
                                void* customData);
// out must be neither input.
void QpHAnimKeyFrameAdd(void* pVoidOut, void* pVoidIn1, void* pVoidIn2);
// Makes a stored keyframe relative to an interpolated start pose, in place.
void QpHAnimKeyFrameMulRecip(void* pVoidFrame, void* pVoidStart);
// Fills an animation allocated with its numFrames; null at the first failed
// read. A link past the array reads as null (the toolkit refuses the order).
QzAnimAnimation* QpHAnimKeyFrameStreamRead(QvStream* stream, QzAnimAnimation* animation);
QzAnimAnimation* QpHAnimKeyFrameStreamWrite(QzAnimAnimation* animation, QvStream* stream);
int32_t QpHAnimKeyFrameStreamGetSize(QzAnimAnimation* animation);
