#pragma once

// Reading one attribute command's value for the vehicle readers: a float, a
// boolean byte or a 3-float vector (w = 1), little-endian. Each answers false
// when the command carries too few bytes; COMMAND_VALUE turns that into an
// assertion naming the data, then skips the command. Any thread.

#include <cstdint>
#include <cstring>

#include "common/byteorder.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "physics/physicsassert.h"
#include "platform/physics/kitmath.h"

namespace VehicleCommand {

inline bool ReadValue(const AttributeCommand& command, float& out) {
    if (command.GetDataSize() < 4) return false;
    const uint32_t bits = LoadLE32(static_cast<const uint8_t*>(command.GetAs_void_ptr()));
    std::memcpy(&out, &bits, sizeof(out));
    return true;
}
inline bool ReadValue(const AttributeCommand& command, bool& out) {
    if (command.GetDataSize() < 1) return false;
    out = *static_cast<const uint8_t*>(command.GetAs_void_ptr()) != 0;
    return true;
}
inline bool ReadValue(const AttributeCommand& command, uint32_t& out) {
    if (command.GetDataSize() < 4) return false;
    out = LoadLE32(static_cast<const uint8_t*>(command.GetAs_void_ptr()));
    return true;
}
inline bool ReadValue(const AttributeCommand& command, PhysicsKit::Vector4& out) {
    if (command.GetDataSize() < 12) return false;
    const uint8_t* p = static_cast<const uint8_t*>(command.GetAs_void_ptr());
    float xyz[3];
    for (int i = 0; i < 3; ++i) {
        const uint32_t bits = LoadLE32(p + 4 * i);
        std::memcpy(&xyz[i], &bits, sizeof(float));
    }
    out = {xyz[0], xyz[1], xyz[2], 1.0f};
    return true;
}

}  // namespace VehicleCommand

// Declares `var` from the command `*it`; a command without the data asserts
// with the data's name (a site of its own) and is skipped.
#define COMMAND_VALUE(type, var, name)                               \
    type var{};                                                      \
    {                                                                \
        const bool present_ = ::VehicleCommand::ReadValue(*it, var); \
        PHYSICS_ASSERT(present_, name);                              \
        if (!present_) continue;                                     \
    }
