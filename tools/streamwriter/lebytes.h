#pragma once

// Appends little-endian words to a byte vector, for the data writers.

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/guid.h"

namespace test {

inline void PutLE16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void PutLE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A GUID's four words, as a packet command carries them.
inline std::vector<uint8_t> GuidBytes(const Guid& id) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i) PutLE32(out, id.GetWord(i));
    return out;
}

// An engine matrix of rows right, up, at, pos, each followed by a zero word.
inline std::vector<uint8_t> MatrixRowsBytes(const float (&rows)[4][3]) {
    std::vector<uint8_t> out;
    for (const auto& row : rows) {
        for (float f : row) {
            uint32_t u;
            std::memcpy(&u, &f, sizeof u);
            PutLE32(out, u);
        }
        PutLE32(out, 0);
    }
    return out;
}

}  // namespace test
