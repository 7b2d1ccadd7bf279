// Stream header chunks for tests and fuzz seeds.
#include "tools/audiowriter/streamfilewriter.h"

#include <cstddef>

namespace test {
namespace {

// Looked up by channel position, because the ids aren't consecutive.
constexpr uint8_t kOffsetTags[6] = {136, 137, 148, 149, 162, 163};

// Keeps only the low `width` bytes of the value, highest first: a rate of 48000 at width 2 becomes
// BB 80.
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
        // The length is a single byte, so a user chunk must be at most 255 bytes long for it to
        // hold the full size.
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

std::vector<uint8_t> PatchHeader(const StreamHeaderFormat& format, const std::vector<uint8_t>& tags) {
    std::vector<uint8_t> out = {'P', 'T', 7, 0};
    Common(out, format);
    // Offsets after the sixth have no tag id and are left out.
    for (size_t k = 0; k < format.offsets.size() && k < 6; ++k) Tag(out, kOffsetTags[k], format.offsets[k], 4);
    out.insert(out.end(), tags.begin(), tags.end());
    out.push_back(255);
    return out;
}

namespace audio {

StreamFileWriter& StreamFileWriter::Chunk(const char* id, const std::vector<uint8_t>& payload) {
    constexpr size_t kAlign = 128;
    // The stored size includes the 8 bytes of id and size as well as the padding: 120 payload
    // bytes give 128, 121 give 256, and an empty payload still takes 128.
    const size_t size = (8 + payload.size() + kAlign - 1) / kAlign * kAlign;
    m_bytes.insert(m_bytes.end(), id, id + 4);
    // The chunk size is little-endian even when m_bigEndian makes the payload words big-endian.
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(size >> (8 * i)));
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    m_bytes.resize(m_bytes.size() + size - 8 - payload.size(), 0);
    return *this;
}

StreamFileWriter& StreamFileWriter::Header(const StreamHeaderFormat& format, bool gstr,
                                           const std::vector<uint8_t>& tags) {
    // Word reads this flag, so Header has to come before Data or Pcm. Without it they write
    // big-endian words.
    m_bigEndian = gstr;
    return Chunk("SCHl", gstr ? GstrHeader(format) : PatchHeader(format, tags));
}

void StreamFileWriter::Word(std::vector<uint8_t>& out, uint32_t value) const {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (m_bigEndian ? 24 - 8 * i : 8 * i)));
}

StreamFileWriter& StreamFileWriter::Data(uint32_t frames, const std::vector<std::vector<uint8_t>>& channels) {
    std::vector<uint8_t> payload;
    Word(payload, frames);
    uint32_t offset = 0;
    for (const std::vector<uint8_t>& channel : channels) {
        // Offsets count from the first byte after the offset words, so two channels of 4 bytes get
        // 0 and 4.
        Word(payload, offset);
        offset += static_cast<uint32_t>(channel.size());
    }
    for (const std::vector<uint8_t>& channel : channels) payload.insert(payload.end(), channel.begin(), channel.end());
    return Chunk("SCDl", payload);
}

// Samples are stored low byte first whatever m_bigEndian says; it affects just the frame count and
// offsets that Data adds. The frame count comes from the first channel alone, and is 0 without
// channels.
StreamFileWriter& StreamFileWriter::Pcm(const std::vector<std::vector<int16_t>>& channels) {
    std::vector<std::vector<uint8_t>> bytes;
    for (const std::vector<int16_t>& channel : channels) {
        std::vector<uint8_t> b;
        for (int16_t s : channel) {
            b.push_back(static_cast<uint8_t>(s & 0xFF));
            b.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
        bytes.push_back(b);
    }
    return Data(channels.empty() ? 0 : static_cast<uint32_t>(channels[0].size()), bytes);
}

StreamFileWriter& StreamFileWriter::End() { return Chunk("SCEl", {}); }

}  // namespace audio

}  // namespace test
