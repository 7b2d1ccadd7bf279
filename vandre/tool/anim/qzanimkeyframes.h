#pragma once

// The toolkit's own view of an animation's keyframe array, shared by the
// animation and interpolator code: native strides, keyframe addresses and
// the test that a pointer is a keyframe of the array.

#include <cstdint>

#include "vandre/tool/anim/qzanim.h"

namespace qzanim {

inline int32_t AnimStride(const QzAnimAnimation* animation) {
    return QzAnimKeyFrameNativeSize(animation->interpInfo->animKeyFrameSize);
}

inline QzAnimKeyFrameHeader* KeyFrame(const QzAnimAnimation* animation, int64_t index) {
    return reinterpret_cast<QzAnimKeyFrameHeader*>(static_cast<uint8_t*>(animation->pFrames) +
                                                   index * AnimStride(animation));
}

// The index of the keyframe that p points at, or -1 when p is not the start
// of a keyframe of the array.
inline int64_t KeyFrameIndex(const QzAnimAnimation* animation, const void* p) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(animation->pFrames);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uint64_t stride = static_cast<uint64_t>(AnimStride(animation));
    if (at < base || stride == 0) return -1;
    const uint64_t offset = at - base;
    if (offset % stride != 0) return -1;
    const uint64_t index = offset / stride;
    return index < static_cast<uint64_t>(animation->numFrames) ? static_cast<int64_t>(index) : -1;
}

}  // namespace qzanim
