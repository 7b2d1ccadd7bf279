#pragma once

// Stream files: a "PT" patch header (platform byte, tag stream of big-endian
// numbers) or a version-1 GSTR header, each ending in the end byte, in a
// header chunk "SCHl"; data chunks "SCDl" of a frame count, one offset per
// channel and the data (the words big-endian after a GSTR header); the end
// chunk "SCEl". Every chunk is padded to a multiple of 128 bytes.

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
// `tags`: further tags, already encoded, written before the end byte.
std::vector<uint8_t> PatchHeader(const StreamHeaderFormat& format, const std::vector<uint8_t>& tags = {});

// In its own namespace: the framework's stream files have a writer of the
// same name.
namespace audio {

class StreamFileWriter {
public:
    // `tags` as PatchHeader's, patch headers only.
    StreamFileWriter& Header(const StreamHeaderFormat& format, bool gstr = true, const std::vector<uint8_t>& tags = {});
    // A data chunk of `frames` frames with each channel's bytes after the
    // other's (the offsets say where).
    StreamFileWriter& Data(uint32_t frames, const std::vector<std::vector<uint8_t>>& channels);
    // 16-bit PCM channels of equal length.
    StreamFileWriter& Pcm(const std::vector<std::vector<int16_t>>& channels);
    StreamFileWriter& End();
    // Any chunk: its id (four characters) and payload.
    StreamFileWriter& Chunk(const char* id, const std::vector<uint8_t>& payload);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    void Word(std::vector<uint8_t>& out, uint32_t value) const;

    std::vector<uint8_t> m_bytes;
    bool m_bigEndian = true;
};

}  // namespace audio

}  // namespace test
