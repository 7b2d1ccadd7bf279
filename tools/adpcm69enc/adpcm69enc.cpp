#include "tools/adpcm69enc/adpcm69enc.h"

#include <algorithm>

#include "platform/sound/adpcm69.h"
#include "platform/sound/wavefile.h"

namespace adpcm69enc {

using platform::sound::kAdpcmBlockBytes;
using platform::sound::kAdpcmBlockFrames;

bool EncodeWave(const uint8_t* bytes, size_t size, Encoded& out, std::string& error) {
    platform::sound::Pcm16Wave wave;
    if (!platform::sound::ParsePcm16Wave(bytes, size, wave, error)) return false;
    if (wave.channels != 1) {
        error = std::to_string(wave.channels) + " channels; voices are mono, so the encoder takes 1";
        return false;
    }
    const size_t blocks = (wave.samples.size() + kAdpcmBlockFrames - 1) / kAdpcmBlockFrames;
    Encoded encoded;
    encoded.rate = wave.rate;
    encoded.frames = wave.samples.size();
    encoded.blocks.resize(blocks * kAdpcmBlockBytes);
    platform::sound::AdpcmState state;
    for (size_t b = 0; b < blocks; ++b) {
        int16_t frames[kAdpcmBlockFrames] = {};
        const size_t first = b * kAdpcmBlockFrames;
        std::copy_n(wave.samples.begin() + first, std::min<size_t>(kAdpcmBlockFrames, wave.samples.size() - first),
                    frames);
        platform::sound::EncodeAdpcmBlock(frames, state, &encoded.blocks[b * kAdpcmBlockBytes]);
    }
    out = std::move(encoded);
    return true;
}

}  // namespace adpcm69enc
