// Stream header chunks for tests and fuzz seeds.
#include "tests/support/audio/streamfilewriter.h"

#include <cstddef>

namespace test {
namespace {

constexpr uint8_t kOffsetTags[6] = {136, 137, 148, 149, 162, 163};

// The width byte goes out ahead of the value, whose bytes follow highest first. A rate of 48000
// (0xBB80) under tag 132 becomes 132, 2, 0xBB, 0x80. Bits above the given width are dropped.
void Tag(std::vector<uint8_t>& out, uint8_t id, uint32_t value, int width) {
    out.push_back(id);
    out.push_back(static_cast<uint8_t>(width));
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Common(std::vector<uint8_t>& out, const StreamHeaderFormat& f) {
    Tag(out, 130, f.channels, 1);
    Tag(out, 132, f.rate, 2);
    Tag(out, 133, f.frames, 4);
    Tag(out, 160, f.rep, 1);
    for (const std::vector<uint8_t>& chunk : f.userChunks) {
        out.push_back(20);
        // The length is a single byte, so a chunk has to stay within 255 bytes for the count to
        // match the data after it.
        out.push_back(static_cast<uint8_t>(chunk.size()));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
}

}  // namespace

std::vector<uint8_t> GstrHeader(const StreamHeaderFormat& format) {
    std::vector<uint8_t> out = {'G', 'S', 'T', 'R', 1, 0, 0, 0};
    Common(out, format);
    out.push_back(255);
    return out;
}

std::vector<uint8_t> PatchHeader(const StreamHeaderFormat& format) {
    std::vector<uint8_t> out = {'P', 'T', 7, 0};
    Common(out, format);
    // Offset k pairs with tag k, and entries past the sixth are ignored.
    for (size_t k = 0; k < format.offsets.size() && k < 6; ++k) Tag(out, kOffsetTags[k], format.offsets[k], 4);
    out.push_back(255);
    return out;
}

}  // namespace test
