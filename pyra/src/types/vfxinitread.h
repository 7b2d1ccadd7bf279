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

// `n` floats stored one after the other from `at`.
inline void VFXInitReadFloats(const uint8_t* bytes, uint32_t at, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = VFXInitRead<float>(bytes, at + 4 * static_cast<uint32_t>(i));
}
