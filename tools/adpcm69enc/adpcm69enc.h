#pragma once

// Turns a mono 16-bit PCM WAVE image into 0x69 ADPCM blocks for hardware
// voices: 36 bytes per 64 frames, the last block padded with silence, each
// header carrying the encoder's running predictor and step index (so the
// blocks play back to back without seams).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace adpcm69enc {

struct Encoded {
    uint32_t rate = 0;
    size_t frames = 0;
    std::vector<uint8_t> blocks;
};

// Encodes a WAVE image. False with `error` saying what is wrong (the WAVE
// reader's reason, or a channel count other than 1); `out` is then untouched.
bool EncodeWave(const uint8_t* bytes, size_t size, Encoded& out, std::string& error);

}  // namespace adpcm69enc
