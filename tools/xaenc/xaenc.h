#pragma once

// Writes XA ADPCM sample data: 15-byte blocks of 28 samples, each with the
// predictor filter and shift that reconstruct that block best (the encoder
// runs the decoder's own float predictor, so what it measures is what plays
// back), and 61-byte raw blocks that carry their samples and the predictor
// history as they are. The tests build their XA inputs with these writers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xaenc {

inline constexpr int kBlockSamples = 28;

// The predictor history the decoder carries from block to block.
struct History {
    float h1 = 0.0f;
    float h2 = 0.0f;
};

// One block: header byte (filter << 4 | shift) and 28 codes -8..7.
void AppendBlock(std::vector<uint8_t>& out, uint8_t header, const int8_t (&codes)[kBlockSamples]);
// One raw block: 0xEE, h1, h2 and 28 samples, big-endian.
void AppendRawBlock(std::vector<uint8_t>& out, int16_t h1, int16_t h2, const int16_t (&samples)[kBlockSamples]);
// Encodes 28 samples as the block of least squared error over the four
// filters and shifts 0..12, continuing from `history`, which it advances;
// `decoded`, when given, receives the 28 samples the decoder will produce.
void EncodeBlock(std::vector<uint8_t>& out, const int16_t* samples, History& history, float* decoded = nullptr);
// Encodes `count` samples from a fresh history, the last block padded with
// silence.
std::vector<uint8_t> Encode(const int16_t* samples, size_t count);

struct Encoded {
    uint32_t rate = 0;
    size_t frames = 0;
    std::vector<uint8_t> blocks;
};
// Encodes a mono 16-bit PCM WAVE image. False with `error` saying what is
// wrong; `out` is then untouched.
bool EncodeWave(const uint8_t* bytes, size_t size, Encoded& out, std::string& error);

}  // namespace xaenc
