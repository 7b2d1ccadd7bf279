#pragma once

// The player-driving settings readers of the wheeled vehicles: packets that
// configure how the player drives a kind of vehicle instead of creating an
// entity. Until the vehicles are built the readers take every packet and
// keep nothing. Main thread only.

#include <cstdint>

#include "common/guid.h"

class AttributePacket;

// The shared wheeled-vehicle driver settings.
struct WheeledPlayerDriverSettings {
    float steeringSpeed = 0.0f;
};

namespace PlayerDriver {
inline WheeledPlayerDriverSettings& DefaultWheeledSettings() {
    static WheeledPlayerDriverSettings settings;
    return settings;
}
// The shared wheeled-vehicle reader into the given settings record.
inline bool ReadWheeled(const char* /*pClassName*/, const Guid& /*instanceId*/, uint32_t /*stream*/,
                        const AttributePacket* /*pPacket*/, WheeledPlayerDriverSettings& /*settings*/) {
    return true;
}
inline bool ReadValcourt(const char* /*pClassName*/, const Guid& /*instanceId*/, uint32_t /*stream*/,
                         const AttributePacket* /*pPacket*/) {
    return true;
}
inline bool ReadAssaultBuggy(const char* /*pClassName*/, const Guid& /*instanceId*/, uint32_t /*stream*/,
                             const AttributePacket* /*pPacket*/) {
    return true;
}
}  // namespace PlayerDriver
