#pragma once

// Interpolation schemes for the animation toolkit's tests, benchmark and
// fuzz target, and a builder that lays keyframes out in the toolkit's order.
//
// - The scalar scheme: one float per keyframe, lerped; every interpolation
//   is counted. Stream records: time, value, link (index x 12).
// - The rotation-and-translation scheme: a unit quaternion slerped on the
//   shorter arc with the inline slerp kernel and a lerped translation, 36
//   bytes a keyframe on a 32-bit target. Stream records: time, rotation,
//   translation, link (index x 36).

#include <cstdint>
#include <vector>

#include "vandre/src/qvvector.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/quat/qzquat.h"

namespace test {

constexpr int32_t scalarSchemeId = 0x7001;
constexpr int32_t rotTransSchemeId = 0x7002;

struct ScalarKeyFrame {
    QzAnimKeyFrameHeader header;
    float value;
};

struct ScalarInterpFrame {
    QzAnimInterpFrameHeader header;
    float value;
};

struct RotTransKeyFrame {
    QzAnimKeyFrameHeader header;
    QzQuat rotation;
    QvV3d translation;
};

struct RotTransInterpFrame {
    QzAnimInterpFrameHeader header;
    QzQuat rotation;
    QvV3d translation;
};

// The schemes as registered (sizes as a 32-bit target has them).
QzAnimInterpInfo ScalarScheme();
QzAnimInterpInfo RotTransScheme();

// Interpolations made by the scalar scheme since the last reset.
extern int32_t scalarInterpolations;

// The rotation-and-translation interpolation on its own.
void RotTransInterpolate(RotTransInterpFrame* out, RotTransKeyFrame* a, RotTransKeyFrame* b,
                         float time);

struct ScalarKey {
    float time;
    float value;
};

struct RotTransKey {
    float time;
    QzQuat rotation;
    QvV3d translation;
};

// An animation of the scheme with each node's keyframes (at least two, the
// first at 0, the last at the duration) in the toolkit's order, ties in node
// order. Null when the scheme is not registered.
QzAnimAnimation* MakeScalarAnimation(const std::vector<std::vector<ScalarKey>>& nodes,
                                     float duration);
// Any scheme whose keyframes are laid out as RotTransKeyFrame may be named.
QzAnimAnimation* MakeRotTransAnimation(const std::vector<std::vector<RotTransKey>>& nodes,
                                       float duration, int32_t typeID = rotTransSchemeId);

}  // namespace test
