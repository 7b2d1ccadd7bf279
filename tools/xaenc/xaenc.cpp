/*
 * Turns mono 16-bit samples into XA ADPCM blocks of a header byte and packed four-bit codes.
 * EncodeWave parses the WAVE data and passes its samples to Encode, which cuts them into blocks
 * for EncodeBlock. That tries each filter and shift pair with Try and keeps the one with the least
 * squared error. The history of the last two decoded values passes from block to block, so blocks
 * must be encoded in playing order.
 */
#include "tools/xaenc/xaenc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/snd/codec/xadec.h"
#include "platform/sound/wavefile.h"

namespace xaenc {
namespace {

void Put16(std::vector<uint8_t>& out, int16_t v) {
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    out.push_back(static_cast<uint8_t>(v & 0xFF));
}

struct Trial {
    int8_t codes[kBlockSamples];
    float decoded[kBlockSamples];
    History history;
    double error;
};

// The codes for one filter and shift, each chosen against the history the
// previous codes leave, with the decoder's arithmetic.
void Try(const int16_t* samples, History history, int filter, int shift, Trial& trial) {
    // A larger shift means finer steps but less reach: shift 0 steps by 4096, shift 12 by 1.
    const float step = static_cast<float>(1 << (12 - shift));
    trial.error = 0.0;
    for (int i = 0; i < kBlockSamples; ++i) {
        const float predicted = XA_C1[filter] * history.h1 + XA_C2[filter] * history.h2;
        const float wanted = (static_cast<float>(samples[i]) - predicted) / step;
        // With prediction 100, step 16 and sample 250, the rounded 9 is clamped to 7. That decodes
        // to 212 and adds 38 * 38 = 1444 to the error.
        const int code = std::clamp(static_cast<int>(std::lround(wanted)), -8, 7);
        const float y = predicted + static_cast<float>(code * (1 << (12 - shift)));
        trial.codes[i] = static_cast<int8_t>(code);
        trial.decoded[i] = y;
        const double d = static_cast<double>(y) - samples[i];
        trial.error += d * d;
        // The decoded value is fed back, not the input sample, so later codes can correct earlier
        // rounding errors.
        history.h2 = history.h1;
        history.h1 = y;
    }
    trial.history = history;
}

}  // namespace

// The first code of a pair takes the high half, in two's complement: -3 and 5 give 0xD5.
void AppendBlock(std::vector<uint8_t>& out, uint8_t header, const int8_t (&codes)[kBlockSamples]) {
    out.push_back(header);
    for (int i = 0; i < kBlockSamples; i += 2)
        out.push_back(static_cast<uint8_t>(((codes[i] & 0x0F) << 4) | (codes[i + 1] & 0x0F)));
}

void AppendRawBlock(std::vector<uint8_t>& out, int16_t h1, int16_t h2, const int16_t (&samples)[kBlockSamples]) {
    out.push_back(0xEE);
    Put16(out, h1);
    Put16(out, h2);
    for (int16_t s : samples) Put16(out, s);
}

void EncodeBlock(std::vector<uint8_t>& out, const int16_t* samples, History& history, float* decoded) {
    Trial best{};
    best.error = std::numeric_limits<double>::infinity();
    uint8_t header = 0;
    Trial trial{};
    for (int filter = 0; filter < 4; ++filter) {
        for (int shift = 0; shift <= 12; ++shift) {
            Try(samples, history, filter, shift, trial);
            // On a tie the earlier pair stays, so the lowest filter wins, then the lowest shift.
            if (trial.error < best.error) {
                best = trial;
                header = static_cast<uint8_t>((filter << 4) | shift);
            }
        }
    }
    // Filters 0..3 never give the raw block's 0xEE header.
    AppendBlock(out, header, best.codes);
    history = best.history;
    if (decoded != nullptr) std::copy_n(best.decoded, kBlockSamples, decoded);
}

std::vector<uint8_t> Encode(const int16_t* samples, size_t count) {
    std::vector<uint8_t> out;
    History history;
    for (size_t at = 0; at < count; at += kBlockSamples) {
        // A short last block is filled up with zeros.
        int16_t block[kBlockSamples] = {};
        std::copy_n(samples + at, std::min<size_t>(kBlockSamples, count - at), block);
        EncodeBlock(out, block, history);
    }
    return out;
}

bool EncodeWave(const uint8_t* bytes, size_t size, Encoded& out, std::string& error) {
    platform::sound::Pcm16Wave wave;
    if (!platform::sound::ParsePcm16Wave(bytes, size, wave, error)) return false;
    if (wave.channels != 1) {
        error = std::to_string(wave.channels) + " channels; XA sample data is mono, so the encoder takes 1";
        return false;
    }
    out.rate = wave.rate;
    // Counts the input samples, without the padding of the last block.
    out.frames = wave.samples.size();
    out.blocks = Encode(wave.samples.data(), wave.samples.size());
    return true;
}

}  // namespace xaenc
