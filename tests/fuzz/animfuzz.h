#pragma once

// The animation dictionary that the animation fuzz target reads and the seed
// writer writes: entries are animations of the test schemes with a reference
// count, in dictionary chunks of type 0x2B. An input's first byte chooses the
// reader (even: one animation chunk; odd: one dictionary chunk).

#include <cstdint>

#include "vandre/src/qvstream.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/dict/qzdict.h"

namespace fuzz {

constexpr uint32_t kAnimDictChunkId = 0x2B;
constexpr uint8_t kAnimSelector = 0;
constexpr uint8_t kDictSelector = 1;

// A dictionary entry: an animation with a reference count.
struct HeldAnimation {
    QzAnimAnimation* animation;
    int32_t refs;
};

inline void* AnimAddRef(void* entry) {
    ++static_cast<HeldAnimation*>(entry)->refs;
    return entry;
}

inline void* AnimRelease(void* entry) {
    HeldAnimation* held = static_cast<HeldAnimation*>(entry);
    if (--held->refs == 0) {
        QzAnimAnimationDestroy(held->animation);
        delete held;
    }
    return nullptr;
}

inline const char* AnimName(void*) { return ""; }

inline int32_t AnimSize(void* entry) {
    return QzAnimAnimationStreamGetSize(static_cast<HeldAnimation*>(entry)->animation);
}

inline void* AnimRead(QvStream* stream) {
    QzAnimAnimation* animation = QzAnimAnimationStreamRead(stream);
    return animation != nullptr ? new HeldAnimation{animation, 1} : nullptr;
}

inline void* AnimWrite(void* entry, QvStream* stream) {
    return QzAnimAnimationStreamWrite(static_cast<HeldAnimation*>(entry)->animation, stream) ? entry
                                                                                            : nullptr;
}

// The schema, ready for QzDictSchemaInit.
inline QzDictSchema AnimDictSchema() {
    return QzDictSchema{"UVAnim", kAnimDictChunkId, qzID_ANIMANIMATION, 0x36000, nullptr, nullptr,
                        AnimAddRef, AnimRelease, AnimName, AnimSize, AnimRead, nullptr, AnimWrite};
}

}  // namespace fuzz
