#pragma once

// Little-endian loads of file fields: formats are read field by field, never
// by laying a record over the bytes.

#include <bit>
#include <cstdint>

inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t LoadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline float LoadLEF32(const uint8_t* p) { return std::bit_cast<float>(LoadLE32(p)); }
