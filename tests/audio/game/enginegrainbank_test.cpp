/*
 * Builds grain bank images in memory, parses them and compares what the bank answers with values
 * worked out by hand or with the samples that went in. GrainBankWriter produces the image, some
 * tests then patch single header or table words or append raw blocks, and EngineGrainBank::Parse
 * takes the result as a pointer and a size. The images stay alive for as long as the bank is
 * queried. Decoding and the position arithmetic need a successful Parse first, and after a refused
 * one the bank must decode nothing.
 */
#include "audio/game/engine/enginegrainbank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/byteorder.h"
#include "tools/audiowriter/grainbankwriter.h"

namespace {

using test::GrainBankWriter;

// Overwrites four bytes, lowest first, so 0x40000000 is stored as 00 00 00 40. It does not grow
// the image: at + 4 must lie within it.
void SetLE32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bank of hand-made blocks (two samples' heads, filter, shift, codes).
std::vector<uint8_t> BlockBank(const std::vector<std::vector<uint8_t>>& blocks) {
    GrainBankWriter w;
    w.steps = {0, 1};
    // Two grains covering the 32 samples of one block; Parse refuses a bank with fewer than two.
    w.grains = {0, 16, 32};
    std::vector<uint8_t> image = w.Build();
    // The writer was given no samples, so the sample count in the header is raised to match the
    // blocks appended next. Each block decodes to 32 samples.
    SetLE32(image, 24, static_cast<uint32_t>(32 * blocks.size()));
    for (const auto& b : blocks) image.insert(image.end(), b.begin(), b.end());
    return image;
}

std::vector<uint8_t> Block(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t codes) {
    std::vector<uint8_t> b = {b0, b1, b2, b3};
    // A block is 19 bytes: 4 of heads, filter and shift, then 15 bytes with two 4-bit codes each.
    // The 30 codes and the 2 heads make its 32 samples.
    b.resize(19, codes);
    return b;
}

TEST(EngineGrainBank, SweepDecodesCloseToItsInputAcrossBlocks) {
    const GrainBankWriter w = GrainBankWriter::Sweep(200, 60, 40, 10);
    const std::vector<uint8_t> image = w.Build();
    EngineGrainBank bank;
    ASSERT_TRUE(bank.Parse(image.data(), static_cast<uint32_t>(image.size()))) << bank.Error();
    EXPECT_EQ(bank.GetSampleRate(), 48000u);
    const int32_t count = static_cast<int32_t>(w.samples.size());
    std::vector<int16_t> all(count);
    ASSERT_TRUE(bank.Decode(0, count, all.data()));
    for (int32_t i = 0; i < count; ++i) ASSERT_NEAR(all[i], w.samples[i], 400) << "sample " << i;
    // Pieces starting inside a block, crossing blocks and going backwards
    // give the same samples as the whole decode.
    for (int32_t start : {count - 70, 5, 31, 32, 100}) {
        std::vector<int16_t> piece(70);
        ASSERT_TRUE(bank.Decode(start, 70, piece.data()));
        EXPECT_EQ(0, std::memcmp(piece.data(), all.data() + start, 70 * sizeof(int16_t))) << start;
    }
    // The first call asks for one sample past the end and the second starts before 0. Both are
    // refused whole: the 77 shows that not even the valid first sample is written.
    std::vector<int16_t> out(2, 77);
    EXPECT_FALSE(bank.Decode(count - 1, 2, out.data()));
    EXPECT_FALSE(bank.Decode(-1, 1, out.data()));
    EXPECT_EQ(out[0], 77);
}

TEST(EngineGrainBank, BlockFiltersShiftsAndSaturation) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int16_t third;  // sample 2
        int16_t fourth; // sample 3
    };
    // The high half of a code byte comes first: 0x3D gives 3, then -3. Prediction continues from
    // the value before clamping. In the first case sample 2 is 30705 + 28672 = 59377, so sample 3,
    // with code 0, is 0.9375 x 59377 and still saturates; from the clamped 32767 it would be
    // 30719. Filter 2 gives 1.796875 x 4096 - 0.8125 x 16 = 7347, then 9873.64, rounded to 9874.
    const Case cases[] = {
        // s1 = 32752, filter 1, shift 0: 0.9375 s1 + 7 x 4096 saturates.
        {"saturates high", Block(0x01, 0x00, 0xF0, 0x7F, 0x70), 32767, 32767},
        // s1 = -32768, filter 1, shift 0, code -8.
        {"saturates low", Block(0x01, 0x00, 0x00, 0x80, 0x80), -32768, -32768},
        // Shift 13 drops every code: filter 1 only predicts 0.9375 s1.
        {"shift 13 keeps only prediction", Block(0x01, 0x00, 0x0D, 0x10, 0x77), 3840, 3600},
        // A filter index above 3 decodes as filter 0: the codes alone.
        {"filter 5 is filter 0", Block(0x05, 0x10, 0x0C, 0x10, 0x3D), 3, -3},
        // Filter 2 with the heads 16 and 4096 and no codes.
        {"filter 2", Block(0x12, 0x00, 0x0C, 0x10, 0x00), 7347, 9874},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> image = BlockBank({c.block});
        EngineGrainBank bank;
        ASSERT_TRUE(bank.Parse(image.data(), static_cast<uint32_t>(image.size()))) << c.what << bank.Error();
        int16_t out[4];
        ASSERT_TRUE(bank.Decode(0, 4, out)) << c.what;
        EXPECT_EQ(out[2], c.third) << c.what;
        EXPECT_EQ(out[3], c.fourth) << c.what;
    }
}

TEST(EngineGrainBank, ParseRefusesWhatItCannotReadSafely) {
    const std::vector<uint8_t> good = GrainBankWriter::Sweep(100, 50, 6, 4).Build();
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        const char* error;
    };
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> image = good;
        SetLE32(image, at, v);
        return image;
    };
    std::vector<uint8_t> magic = good;
    magic[4] = '1';
    // The header takes 32 bytes and the four steps have five table entries, one more than there
    // are steps; the grain table follows.
    const size_t grainTable = 32 + 4 * 5;
    // The huge counts are chosen to wrap in 32-bit arithmetic: 0x40000000 entries of 4 bytes make
    // 2^32, which becomes 0, and 0xFFFFFFFF + 1 does too. Sizes worked out that way would seem to
    // fit. The flat table repeats its second entry as its third, a grain of length zero.
    const Case cases[] = {
        {"magic", magic, "not a Trvo2 bank"},
        {"header", std::vector<uint8_t>(good.begin(), good.begin() + 31), "shorter than its header"},
        {"huge step count", with(16, 0xFFFFFFFFu), "step or grain table passes the end of the image"},
        {"huge grain count", with(20, 0x40000000u), "step or grain table passes the end of the image"},
        {"blocks cut", std::vector<uint8_t>(good.begin(), good.end() - 1), "sample blocks pass the end of the image"},
        {"huge sample count", with(24, 0xFFFFFFFFu), "sample blocks pass the end of the image"},
        {"one grain", with(20, 1), "fewer than 2 grains"},
        {"grain table flat", with(grainTable + 8, LoadLE32(good.data() + grainTable + 4)), "grain table does not rise"},
    };
    for (const Case& c : cases) {
        EngineGrainBank bank;
        EXPECT_FALSE(bank.Parse(c.image.data(), static_cast<uint32_t>(c.image.size()))) << c.what;
        EXPECT_STREQ(bank.Error(), c.error) << c.what;
        EXPECT_EQ(bank.GetSampleRate(), 0u) << c.what;
        int16_t out;
        EXPECT_FALSE(bank.Decode(0, 1, &out)) << c.what;
    }
}

TEST(EngineGrainBank, ParameterAndGrainMaths) {
    GrainBankWriter w;
    w.parameterMin = 1000.0f;
    w.parameterMax = 5000.0f;
    w.steps = {0, 100, 300, 600, 1000};
    w.grains = {0, 100, 150, 250, 400, 1000};
    w.samples.assign(1000, 0);
    const std::vector<uint8_t> image = w.Build();
    EngineGrainBank bank;
    ASSERT_TRUE(bank.Parse(image.data(), static_cast<uint32_t>(image.size())));

    // The range of 4000 is split into four equal steps of 1000, however uneven the positions are.
    // 3500 is step 2.5, hence 300 + 0.5 x (600 - 300) = 450. Parameters outside the range stop at
    // its ends, and NaN goes to the start.
    EXPECT_EQ(bank.PositionForParameter(1000.0f), 0);
    EXPECT_EQ(bank.PositionForParameter(-1e30f), 0);
    EXPECT_EQ(bank.PositionForParameter(5000.0f), 1000);
    EXPECT_EQ(bank.PositionForParameter(9000.0f), 1000);
    EXPECT_EQ(bank.PositionForParameter(3500.0f), 450);  // halfway between 300 and 600
    EXPECT_EQ(bank.PositionForParameter(std::nanf("")), 0);

    EXPECT_EQ(bank.OffsetOfGrain(-2.0f), 0);
    EXPECT_EQ(bank.OffsetOfGrain(2.5f), 200);
    EXPECT_EQ(bank.OffsetOfGrain(5.0f), 1000);

    // Inside the bank the length at a whole index is half the span between its two neighbours, and
    // fractions blend linearly: at 2.5 it is midway between 75 and 125. The ends have one
    // neighbour and use their own grain.
    EXPECT_FLOAT_EQ(bank.GrainLengthAt(0.0f), 100.0f);   // first grain
    EXPECT_FLOAT_EQ(bank.GrainLengthAt(0.5f), 87.5f);    // toward (150 - 0) / 2
    EXPECT_FLOAT_EQ(bank.GrainLengthAt(2.0f), 75.0f);    // (250 - 100) / 2
    EXPECT_FLOAT_EQ(bank.GrainLengthAt(2.5f), 100.0f);   // toward (400 - 150) / 2
    EXPECT_FLOAT_EQ(bank.GrainLengthAt(5.0f), 600.0f);   // last grain
    EXPECT_FLOAT_EQ(bank.GrainLengthAt(9.0f), 600.0f);

    EXPECT_FLOAT_EQ(bank.GrainIndexAt(-5), 0.0f);
    EXPECT_FLOAT_EQ(bank.GrainIndexAt(1000), 5.0f);
    EXPECT_FLOAT_EQ(bank.GrainIndexAt(175), 2.25f);
    // The search finds every position of an uneven sweep: the grain index
    // maps back to the position.
    const GrainBankWriter sweep = GrainBankWriter::Sweep(400, 20, 120, 8);
    const std::vector<uint8_t> sweepImage = sweep.Build();
    ASSERT_TRUE(bank.Parse(sweepImage.data(), static_cast<uint32_t>(sweepImage.size())));
    for (int32_t p = 0; p < static_cast<int32_t>(sweep.samples.size()); p += 7)
        ASSERT_EQ(bank.OffsetOfGrain(bank.GrainIndexAt(p)), p) << p;

    // Table entries past the signed position range saturate, never wrap.
    GrainBankWriter far;
    far.steps = {0, 0xF0000000u};
    far.grains = {0, 0xF0000000u, 0xF0000010u};
    const std::vector<uint8_t> farImage = far.Build();
    ASSERT_TRUE(bank.Parse(farImage.data(), static_cast<uint32_t>(farImage.size())));
    EXPECT_EQ(bank.OffsetOfGrain(1.5f), INT32_MAX);
    EXPECT_EQ(bank.PositionForParameter(2.0f), INT32_MAX);
}

}  // namespace
