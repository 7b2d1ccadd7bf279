// The 0x69 block codec: one decode step shared by the decoder and the encoder.
#include "platform/sound/adpcm69.h"

#include <algorithm>
#include <iterator>

namespace platform::sound {

namespace {

constexpr int16_t kStepTable[] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

static_assert(std::size(kStepTable) == kAdpcmMaxStepIndex + 1);

constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Per step index and code: the signed difference the code adds
// (step >> 3, plus step, step >> 1 and step >> 2 for code bits 2, 1 and 0,
// negated by bit 3) and the step index that follows. Looking both up keeps
// the decoder's chain from one frame to the next short.
struct StepTables {
    int32_t diff[kAdpcmMaxStepIndex + 1][16];
    uint8_t next[kAdpcmMaxStepIndex + 1][16];
};

constexpr StepTables MakeStepTables() {
    StepTables t{};
    for (int32_t index = 0; index <= kAdpcmMaxStepIndex; ++index) {
        const int32_t step = kStepTable[index];
        for (uint32_t code = 0; code < 16; ++code) {
            int32_t diff = step >> 3;
            if (code & 4) diff += step;
            if (code & 2) diff += step >> 1;
            if (code & 1) diff += step >> 2;
            t.diff[index][code] = code & 8 ? -diff : diff;
            t.next[index][code] = static_cast<uint8_t>(
                std::clamp(index + kIndexTable[code], 0, static_cast<int32_t>(kAdpcmMaxStepIndex)));
        }
    }
    return t;
}

constexpr StepTables kTables = MakeStepTables();

struct Decoder {
    int32_t predictor;
    int32_t index;

    // Applies one 4-bit code and answers the new predictor.
    int16_t Step(uint32_t code) {
        predictor = std::clamp(predictor + kTables.diff[index][code & 15], -32768, 32767);
        index = kTables.next[index][code & 15];
        return static_cast<int16_t>(predictor);
    }
};

// The code whose reconstruction comes nearest the sample from the current
// state: the usual successive approximation on the step.
uint32_t ChooseCode(const Decoder& decoder, int32_t sample) {
    int32_t step = kStepTable[decoder.index];
    int32_t diff = sample - decoder.predictor;
    uint32_t code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    if (diff >= step) {
        code |= 4;
        diff -= step;
    }
    step >>= 1;
    if (diff >= step) {
        code |= 2;
        diff -= step;
    }
    step >>= 1;
    if (diff >= step) code |= 1;
    return code;
}

}  // namespace

namespace {

Decoder HeaderState(const uint8_t* block) {
    return Decoder{static_cast<int16_t>(static_cast<uint16_t>(block[0] | (block[1] << 8))),
                   std::min<int32_t>(block[2], kAdpcmMaxStepIndex)};
}

}  // namespace

void DecodeAdpcmBlock(const uint8_t block[kAdpcmBlockBytes], int16_t frames[kAdpcmBlockFrames]) {
    Decoder decoder = HeaderState(block);
    const uint8_t* codes = block + kAdpcmHeaderBytes;
    for (uint32_t i = 0; i < kAdpcmBlockFrames / 2; ++i) {
        frames[2 * i] = decoder.Step(codes[i] & 15);
        frames[2 * i + 1] = decoder.Step(codes[i] >> 4);
    }
}

namespace {

// Decodes kWays blocks side by side: their decoders are independent chains
// that the processor can run at once.
template <size_t kWays>
void DecodeSideBySide(const uint8_t* blocks, int16_t* frames) {
    Decoder decoders[kWays];
    for (size_t w = 0; w < kWays; ++w) decoders[w] = HeaderState(blocks + w * kAdpcmBlockBytes);
    for (uint32_t i = 0; i < kAdpcmBlockFrames / 2; ++i) {
        for (size_t w = 0; w < kWays; ++w) {
            const uint8_t code = blocks[w * kAdpcmBlockBytes + kAdpcmHeaderBytes + i];
            int16_t* out = frames + w * kAdpcmBlockFrames + 2 * i;
            out[0] = decoders[w].Step(code & 15);
            out[1] = decoders[w].Step(code >> 4);
        }
    }
}

}  // namespace

void DecodeAdpcmBlocks(const uint8_t* blocks, size_t count, int16_t* frames) {
    size_t b = 0;
    for (; b + 4 <= count; b += 4) DecodeSideBySide<4>(blocks + b * kAdpcmBlockBytes, frames + b * kAdpcmBlockFrames);
    if (b + 2 <= count) {
        DecodeSideBySide<2>(blocks + b * kAdpcmBlockBytes, frames + b * kAdpcmBlockFrames);
        b += 2;
    }
    if (b < count) DecodeAdpcmBlock(blocks + b * kAdpcmBlockBytes, frames + b * kAdpcmBlockFrames);
}

void EncodeAdpcmBlock(const int16_t frames[kAdpcmBlockFrames], AdpcmState& state,
                      uint8_t block[kAdpcmBlockBytes]) {
    const uint8_t index = std::min(state.stepIndex, kAdpcmMaxStepIndex);
    const uint16_t predictor = static_cast<uint16_t>(state.predictor);
    block[0] = static_cast<uint8_t>(predictor & 0xFF);
    block[1] = static_cast<uint8_t>(predictor >> 8);
    block[2] = index;
    block[3] = 0;
    Decoder decoder{state.predictor, index};
    uint8_t* codes = block + kAdpcmHeaderBytes;
    for (uint32_t i = 0; i < kAdpcmBlockFrames / 2; ++i) {
        const uint32_t low = ChooseCode(decoder, frames[2 * i]);
        decoder.Step(low);
        const uint32_t high = ChooseCode(decoder, frames[2 * i + 1]);
        decoder.Step(high);
        codes[i] = static_cast<uint8_t>(low | (high << 4));
    }
    state.predictor = static_cast<int16_t>(decoder.predictor);
    state.stepIndex = static_cast<uint8_t>(decoder.index);
}

}  // namespace platform::sound
