#pragma once

// Writes "CAM" camera-animation images for tests and fuzz seeds: the header
// (two words not read, the animation count, the fix-up table's offset), the
// animation offsets, each animation (a word not read and 7 channel
// offsets), each channel (key count, key offset), the keys (time, a, b, c,
// d) and last the fix-up table listing every pointer field, ended by 0.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/streamwriter/lebytes.h"

namespace test {

struct CamKey {
    float time, a, b, c, d;
};
// Position x, y, z, focal length, rotation x, y, z.
using CamMove = std::array<std::vector<CamKey>, 7>;

inline std::vector<uint8_t> CamAnimationFile(const std::vector<CamMove>& moves) {
    auto putFloat = [](std::vector<uint8_t>& out, float value) {
        uint32_t word;
        std::memcpy(&word, &value, sizeof(word));
        PutLE32(out, word);
    };
    const uint32_t n = static_cast<uint32_t>(moves.size());
    const uint32_t animations = 16 + 4 * n;
    const uint32_t channels = animations + 32 * n;
    uint32_t keys = channels + 8 * 7 * n;
    std::vector<uint8_t> out;
    std::vector<uint32_t> fixups;
    PutLE32(out, 0);
    PutLE32(out, 0);
    PutLE32(out, n);
    PutLE32(out, 0);  // the fix-up table's offset, written at the end
    for (uint32_t i = 0; i < n; ++i) {
        fixups.push_back(static_cast<uint32_t>(out.size()));
        PutLE32(out, animations + 32 * i);
    }
    for (uint32_t i = 0; i < n; ++i) {
        PutLE32(out, 0);
        for (uint32_t c = 0; c < 7; ++c) {
            fixups.push_back(static_cast<uint32_t>(out.size()));
            PutLE32(out, channels + 8 * (7 * i + c));
        }
    }
    for (const CamMove& move : moves) {
        for (const auto& channel : move) {
            PutLE32(out, static_cast<uint32_t>(channel.size()));
            fixups.push_back(static_cast<uint32_t>(out.size()));
            PutLE32(out, keys);
            keys += 20 * static_cast<uint32_t>(channel.size());
        }
    }
    for (const CamMove& move : moves)
        for (const auto& channel : move)
            for (const CamKey& k : channel)
                for (float v : {k.time, k.a, k.b, k.c, k.d}) putFloat(out, v);
    const uint32_t table = static_cast<uint32_t>(out.size());
    for (uint32_t f : fixups) PutLE32(out, f);
    PutLE32(out, 0);
    for (int i = 0; i < 4; ++i) out[12 + size_t(i)] = static_cast<uint8_t>(table >> (8 * i));
    return out;
}

}  // namespace test
