#pragma once

// Small helpers the knowledge, its records and the perception share: the AI
// clock in seconds, squared distances and the character cast.

#include "framework/toolkits/time/gametime.h"
#include "modules/sentient/sentient.h"
#include "vandre/src/qvvector.h"

namespace npcknowledge {

// Game time as the AI reads it: 32-bit float seconds.
inline float Now() { return static_cast<float>(GetGameTimeMs()) * 0.001f; }

inline float DistanceSq(const QvV3d& a, const QvV3d& b) {
    const QvV3d d = QvV3dDifference(a, b);
    return QvV3dDot(d, d);
}

// The unit vector along v, correctly rounded; zero for a zero vector.
inline QvV3d Normalised(const QvV3d& v) {
    const float length = QvV3dLengthOf(v);
    return length > 0.0f ? QvV3dScaled(v, 1.0f / length) : QvV3d{0.0f, 0.0f, 0.0f};
}

// The entity as a character; null for null or anything that is none.
inline Sentient* AsSentient(Entity* pEntity) {
    return pEntity != nullptr ? Base::QueryInterface<Sentient>(pEntity, Sentient::s_classId) : nullptr;
}

}  // namespace npcknowledge
