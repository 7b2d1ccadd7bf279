#pragma once

// Stream header chunks as a stream file carries them: a "PT" patch header
// (platform byte, tag stream of big-endian numbers) or a version-1 GSTR
// header, each ending in the end byte.

#include <cstdint>
#include <vector>

namespace test {

struct StreamHeaderFormat {
    uint16_t rate = 48000;
    uint8_t channels = 1;
    uint8_t rep = 8;  // 16-bit PCM
    uint32_t frames = 0;
    std::vector<uint32_t> offsets;  // per channel, patch headers only
    std::vector<std::vector<uint8_t>> userChunks;
};

std::vector<uint8_t> GstrHeader(const StreamHeaderFormat& format);
std::vector<uint8_t> PatchHeader(const StreamHeaderFormat& format);

}  // namespace test
