#include "platform/sound/adpcm69.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using platform::sound::AdpcmState;
using platform::sound::DecodeAdpcmBlock;
using platform::sound::EncodeAdpcmBlock;
using platform::sound::kAdpcmBlockBytes;
using platform::sound::kAdpcmBlockFrames;

struct Block {
    uint8_t bytes[kAdpcmBlockBytes] = {};
    Block(int16_t predictor, uint8_t index, std::initializer_list<uint8_t> codes) {
        bytes[0] = static_cast<uint8_t>(predictor & 0xFF);
        bytes[1] = static_cast<uint8_t>(static_cast<uint16_t>(predictor) >> 8);
        bytes[2] = index;
        size_t i = 4;
        for (uint8_t code : codes) bytes[i++] = code;
    }
    std::vector<int16_t> Decode() const {
        std::vector<int16_t> frames(kAdpcmBlockFrames);
        DecodeAdpcmBlock(bytes, frames.data());
        return frames;
    }
};

TEST(Adpcm69, DecodesCodesLowNibbleFirstFromTheHeaderState) {
    // Step 7 at index 0: code 7 adds 0 + 7 + 3 + 1 = 11 and moves the index to
    // 8 (step 16); code 15 then subtracts 2 + 16 + 8 + 4 = 30 (index 16, step
    // 34); code 0 adds 34 >> 3 = 4 (index 15, step 31); code 8 subtracts 3.
    // The header's predictor is the state, not a frame.
    const std::vector<int16_t> frames = Block(0, 0, {0xF7, 0x80}).Decode();
    EXPECT_EQ(frames[0], 11);
    EXPECT_EQ(frames[1], -19);
    EXPECT_EQ(frames[2], -15);
    EXPECT_EQ(frames[3], -18);
}

TEST(Adpcm69, PredictorSaturatesAndIndexStaysInRange) {
    EXPECT_EQ(Block(32767, 88, {0x77}).Decode()[1], 32767);
    EXPECT_EQ(Block(-32768, 88, {0xFF}).Decode()[1], -32768);
    // Index 0 with code 0 stays at 0: the next code 4 adds exactly step 7.
    EXPECT_EQ(Block(100, 0, {0x40}).Decode()[1], 107);
    // A header index above 88 is taken as 88 (step 32767: code 0 adds 4095).
    EXPECT_EQ(Block(0, 200, {0x00}).Decode()[0], 4095);
    EXPECT_EQ(Block(0, 255, {0x00}).Decode(), Block(0, 88, {0x00}).Decode());
}

TEST(Adpcm69, DecodingSideBySideGivesEachBlocksOwnFrames) {
    std::vector<uint8_t> blocks(9 * kAdpcmBlockBytes);
    uint32_t seed = 12345;
    for (uint8_t& byte : blocks) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    for (size_t count = 1; count <= 9; ++count) {
        std::vector<int16_t> together(count * kAdpcmBlockFrames), alone(kAdpcmBlockFrames);
        platform::sound::DecodeAdpcmBlocks(blocks.data(), count, together.data());
        for (size_t b = 0; b < count; ++b) {
            DecodeAdpcmBlock(&blocks[b * kAdpcmBlockBytes], alone.data());
            ASSERT_TRUE(std::equal(alone.begin(), alone.end(), together.begin() + b * kAdpcmBlockFrames))
                << count << " blocks, block " << b;
        }
    }
}

TEST(Adpcm69, HalfScaleSineRoundTripsAbove30DecibelsWithRunningHeaders) {
    constexpr size_t kBlocks = 75;  // 100 ms
    std::vector<int16_t> input(kBlocks * kAdpcmBlockFrames);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<int16_t>(std::lrint(16384.0 * std::sin(2 * M_PI * 1000.0 * i / 48000.0)));
    std::vector<uint8_t> blocks(kBlocks * kAdpcmBlockBytes);
    AdpcmState state;
    for (size_t b = 0; b < kBlocks; ++b)
        EncodeAdpcmBlock(&input[b * kAdpcmBlockFrames], state, &blocks[b * kAdpcmBlockBytes]);

    double signal = 0, noise = 0;
    std::vector<int16_t> decoded(kAdpcmBlockFrames);
    for (size_t b = 0; b < kBlocks; ++b) {
        DecodeAdpcmBlock(&blocks[b * kAdpcmBlockBytes], decoded.data());
        // Each header carries where the encoder's state stood: the last frame
        // of the block before, and an index the decoder also reached.
        if (b + 1 < kBlocks) {
            const uint8_t* next = &blocks[(b + 1) * kAdpcmBlockBytes];
            EXPECT_EQ(static_cast<int16_t>(next[0] | (next[1] << 8)), decoded[kAdpcmBlockFrames - 1]) << b;
            EXPECT_LE(next[2], 88);
            EXPECT_EQ(next[3], 0);
        }
        for (size_t i = 0; i < kAdpcmBlockFrames; ++i) {
            const double x = input[b * kAdpcmBlockFrames + i];
            signal += x * x;
            noise += (x - decoded[i]) * (x - decoded[i]);
        }
    }
    EXPECT_GE(10 * std::log10(signal / noise), 30.0);
    EXPECT_EQ(state.predictor, decoded[kAdpcmBlockFrames - 1]);
}

}  // namespace
