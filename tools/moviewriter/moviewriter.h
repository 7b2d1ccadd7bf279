#pragma once

// Movie files: tagged chunks (each padded to a multiple of 128 bytes, the
// size word counting the padding), the "MVhd" header, VP6 frame chunks,
// sound chunks interleaved with them, and STF subtitle texts. For tests,
// fuzz seeds, benchmarks and the sample data.

#include <cstdint>
#include <string>
#include <vector>

namespace vidratest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kChunkAlign = 128;

// Appends a chunk: tag, size, payload, zeros up to a multiple of `align`.
void AppendChunk(Bytes& movie, const char* tag, const Bytes& payload, uint32_t align = kChunkAlign);

// The "MVhd" payload: the size at chunk offsets 12 and 14, the frame rate's
// numerator at 24 and denominator at 28 (22 bytes: the chunk is 30).
Bytes MVhdPayload(uint16_t width, uint16_t height, uint32_t rateNumerator, uint32_t rateDenominator);

struct Vp6Frame {
    bool key;
    Bytes data;
};

// "MVhd" and then one "MV0K" or "MV0F" chunk per frame.
Bytes WriteMovie(uint16_t width, uint16_t height, uint32_t rateNumerator, uint32_t rateDenominator,
                 const std::vector<Vp6Frame>& frames);

// The chunks of a movie with those of a sound stream (its size words
// little-endian, as the stream writer makes them) interleaved: after the
// first video chunk (the header) and after every video chunk thereafter,
// `soundPerVideo` sound chunks; the sound left over at the end.
Bytes Interleave(const Bytes& movie, const Bytes& sound, size_t soundPerVideo);

// An STF text: cells joined by tabs, lines ended by line feeds (the last
// line without one unless `lastLineFeed`).
std::string StfText(const std::vector<std::vector<std::string>>& lines, bool lastLineFeed = true);

}  // namespace vidratest
