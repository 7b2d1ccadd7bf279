#pragma once

// Writes keyframed skeletal animation data: the 240-byte header, the bone-info
// table, the channel masks and every channel class's sections, with strides
// and sizes worked out from the channels given. The bytes start at the header
// and go where a motion bank keeps an animation's inline data.

#include <array>
#include <cstdint>
#include <vector>

namespace cctgen {

// An entry (the root, then each bone): its bone-info flags and key count.
struct SkaEntryDesc {
    uint32_t flags = 0;
    int16_t rotationKeys = 1;
};

// A masked channel: its two-bit code (0: three values a frame; 1, 2, 3: one),
// its base value and, per frame, the values the code names (the first one
// or three of `frames[f]`). Rotations hold u16 angles, 8-bit deltas bytes.
struct SkaRotationChannel {
    uint32_t code = 0;
    std::array<uint16_t, 3> base{};
    std::vector<std::array<uint16_t, 3>> frames;
};
struct SkaVectorChannel {
    uint32_t code = 0;
    std::array<float, 3> base{};
    std::vector<std::array<uint16_t, 3>> frames;  // v / 1024 added to the base
};

struct SkaAnimDesc {
    int16_t lastFrame = 0;
    uint16_t valid = 1;  // the word at 12
    std::vector<SkaEntryDesc> entries;
    std::vector<std::array<uint16_t, 3>> constantRotations;
    std::vector<SkaRotationChannel> rotations16, delta8Rotations;
    std::vector<std::vector<std::array<float, 3>>> rawTranslations;  // [channel][frame]
    std::vector<SkaVectorChannel> delta16Translations, delta8Translations, scales;
    std::vector<std::array<float, 3>> constantTranslations;
    uint32_t extraBytes = 0;
};

std::vector<uint8_t> WriteSkaAnim(const SkaAnimDesc& desc);

// The header fields a writer fills, by offset, for tests that break one.
enum : uint32_t {
    SKA_AT_LAST_FRAME = 14,
    SKA_AT_NUM_ENTRIES = 28,
    SKA_AT_ROT16_STRIDE = 88,
    SKA_AT_CONST_TRANS_BYTES = 68,
};

}  // namespace cctgen
