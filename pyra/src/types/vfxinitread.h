#pragma once

// Init data is read field by field at its stored offsets, never through a
// record cast: the blocks need not be aligned for the field types.

#include <cstdint>
#include <cstring>

template <typename T>
T VFXInitRead(const uint8_t* bytes, uint32_t at) {
    T value;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}
