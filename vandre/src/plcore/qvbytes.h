#pragma once

// Little-endian loads and stores of stream and chunk fields. Every engine
// file format is read and written field by field through these, never by
// laying a record over the bytes.

#include <cstdint>
#include <cstring>

#include "common/byteorder.h"  // LoadLE16, LoadLE32

inline void StoreLE16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLE32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

inline void StoreReal(uint8_t* bytes, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    StoreLE32(bytes, bits);
}

inline float LoadReal(const uint8_t* bytes) {
    const uint32_t bits = LoadLE32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
