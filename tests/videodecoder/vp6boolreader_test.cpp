#include "videodecoder/vp6boolreader.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tools/vp6enc/vp6writer.h"

namespace {

using namespace Vp6;
using vp6test::BoolEncoder;
using vp6test::Bytes;

TEST(Vp6BoolReader, EmptyPartitionDecodesZerosAndShiftsAsTheRangeSays) {
    const uint8_t none[1] = {0xFF};
    BOOL_READER reader;
    StartBoolReader(&reader, none, 0, 0);
    EXPECT_EQ(0u, DecodeBool(&reader, 128));
    EXPECT_EQ(128u, reader.range);
    EXPECT_EQ(8u, reader.bitCount);  // no shift
    EXPECT_EQ(0u, DecodeBool(&reader, 128));
    EXPECT_EQ(128u, reader.range);
    EXPECT_EQ(7u, reader.bitCount);  // split 64, one shift
    for (uint32_t p : {1u, 77u, 255u}) EXPECT_EQ(0u, DecodeBool(&reader, p));
}

TEST(Vp6BoolReader, HalfBitFromRange255LeavesRange256) {
    const uint8_t bytes[] = {0x7F, 0x00, 0x00, 0x00, 0xAB};
    BOOL_READER reader;
    StartBoolReader(&reader, bytes, sizeof(bytes), 0);
    EXPECT_EQ(0u, DecodeBoolHalf(&reader));
    EXPECT_EQ(256u, reader.range);
    // The next half bit splits at exactly 128: value 0xFE.. is above it.
    EXPECT_EQ(1u, DecodeBoolHalf(&reader));
    EXPECT_EQ(256u, reader.range);
}

TEST(Vp6BoolReader, EightShiftsLoadTheNextByteIntoTheLowBits) {
    const uint8_t bytes[] = {0x00, 0x00, 0x00, 0x00, 0xAB, 0xCD};
    BOOL_READER reader;
    StartBoolReader(&reader, bytes, sizeof(bytes), 0);
    for (int i = 0; i < 7; ++i) DecodeBoolHalf(&reader);
    EXPECT_EQ(4u, reader.pos);
    DecodeBoolHalf(&reader);
    EXPECT_EQ(5u, reader.pos);
    EXPECT_EQ(0xABu, reader.value & 0xFF);
    EXPECT_EQ(8u, reader.bitCount);
}

TEST(Vp6BoolReader, SeededDecisionsWithHalfBitsAndLiteralsDecodeBack) {
    std::mt19937 random(20261218);
    struct Decision {
        uint32_t kind;  // 0 bool, 1 half, 2 literal
        uint32_t p;
        uint32_t value;
        uint32_t bits;
    };
    std::vector<Decision> decisions(100000);
    BoolEncoder encoder;
    for (Decision& d : decisions) {
        d.kind = random() % 3;
        d.p = 1 + random() % 255;
        d.bits = 1 + random() % 8;
        if (d.kind == 0) {
            // Biased as the probability says, so long runs of likely bits occur.
            d.value = (random() % 256) >= d.p ? 1 : 0;
            encoder.Encode(d.value, d.p);
        } else if (d.kind == 1) {
            d.value = random() & 1;
            encoder.EncodeHalf(d.value);
        } else {
            d.value = random() & ((1u << d.bits) - 1);
            encoder.EncodeLiteral(d.value, d.bits);
        }
    }
    const Bytes bytes = encoder.Finish();
    BOOL_READER reader;
    StartBoolReader(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    size_t wrong = 0;
    for (const Decision& d : decisions) {
        const uint32_t got = d.kind == 0 ? DecodeBool(&reader, d.p)
                             : d.kind == 1 ? DecodeBoolHalf(&reader)
                                           : DecodeLiteral(&reader, d.bits);
        wrong += got != d.value;
    }
    EXPECT_EQ(0u, wrong);
    EXPECT_LE(reader.pos, bytes.size() + 4);
}

TEST(Vp6BoolReader, ReadsStopAtTheFrameEndNotThePartitionEnd) {
    // A frame of 6 bytes whose first partition starts at byte 2: decoding far
    // past the end reads the second partition's bytes, then zeros.
    const std::vector<uint8_t> frame = {0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78};
    BOOL_READER reader;
    StartBoolReader(&reader, frame.data(), static_cast<uint32_t>(frame.size()), 2);
    EXPECT_EQ(0x12345678u, reader.value);
    for (int i = 0; i < 200; ++i) DecodeBool(&reader, 200);
    EXPECT_GT(reader.pos, frame.size());  // counted on for the bad-frame record
    // An offset at or past the frame's size gives a reader of zeros.
    for (uint32_t offset : {6u, 7u, 0xFFFFu}) {
        StartBoolReader(&reader, frame.data(), static_cast<uint32_t>(frame.size()), offset);
        EXPECT_EQ(0u, reader.value);
        EXPECT_EQ(0u, DecodeLiteral(&reader, 16));
    }
}

TEST(Vp6BitReader, ReadsAcrossWordsAndZerosPastTheEnd) {
    const std::vector<uint8_t> frame = {0x46, 0x31, 0xAB, 0xCD, 0xEF};
    BIT_READER bits;
    StartBitReader(&bits, frame.data(), static_cast<uint32_t>(frame.size()));
    EXPECT_EQ(0u, ReadBits(&bits, 1));
    EXPECT_EQ(35u, ReadBits(&bits, 6));
    EXPECT_EQ(0u, ReadBits(&bits, 1));
    EXPECT_EQ(6u, ReadBits(&bits, 5));
    EXPECT_EQ(0u, ReadBits(&bits, 2));
    EXPECT_EQ(1u, ReadBits(&bits, 1));
    EXPECT_EQ(0xABCDu, ReadBits(&bits, 16));
    // Crosses into the next word: 0xEF then zeros past the end.
    EXPECT_EQ(0xEF000000u, ReadBits(&bits, 32));
    EXPECT_EQ(0u, ReadBits(&bits, 32));
}

}  // namespace
