/*
 * Writes small streams with the test kit's frame writer, decodes them, and compares the macroblock
 * modes and vectors the decoder stored with those the writer meant. A key frame comes first in
 * each stream, and the inter frames take their header fields from it. Vectors and mode statistics
 * stay in the instance after a decode, which is where the tests read them. The probability test
 * needs no stream and calls the model builder directly.
 */
#include "videodecoder/vp6macroblock.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/videodecoder/vp6fixture.h"
#include "tests/videodecoder/vp6frametestkit.h"
#include "videodecoder/vp6decoder.h"

namespace {

using namespace Vp6;
using vp6test::Bytes;
using vp6test::FrameSyntax;
using vp6test::FrameWriter;
using vp6test::MacroblockSyntax;

class Vp6Macroblocks : public vp6test::Vp6Fixture {
protected:
    // The decoder's modes and vectors against the writer's, picture area only.
    void ExpectGrid(const FrameWriter& writer, const char* what) {
        const vp6test::ModeGrid& grid = writer.Grid();
        for (uint32_t r = 0; r < writer.MbRows(); ++r)
            for (uint32_t c = 0; c < writer.MbCols(); ++c) {
                // The writer's grid has no border, while the decoder's has three macroblocks on
                // each side. In a 3 x 4 picture, row 1 column 2 is entry 1 * 4 + 2 = 6 for the
                // writer and (1 + 3) * 10 + 2 + 3 = 45 for the decoder.
                const size_t k = size_t{r} * writer.MbCols() + c;
                const size_t index = size_t{r + 3} * m_instance->mbCols + c + 3;
                // A failed ASSERT leaves only this helper; the calling test goes on with its next
                // frame.
                ASSERT_EQ(grid.modes[k], m_instance->mbModes[index]) << what << " at " << r << "," << c;
                ASSERT_EQ(grid.vectors[k].x, m_instance->mbVectors[index].x) << what << " at " << r << "," << c;
                ASSERT_EQ(grid.vectors[k].y, m_instance->mbVectors[index].y) << what << " at " << r << "," << c;
            }
    }
};

TEST(Vp6ModeModel, ProbabilitiesFromTheDefaultStatistics) {
    uint8_t repeat[3][10];
    uint8_t tree[3][10][9];
    // Divisions truncate: 255 * 69 / 112 is 157, giving 255 - 157 = 98, and 255 * 7100 / 8401 is
    // 215, giving 216. The extra 1 in the divisor keeps it above zero for modes with no counts.
    BuildModeProbabilities(kDefaultModeStats, repeat, tree);
    // 255 - 255 * 69 / (69 + 42 + 1).
    EXPECT_EQ(98, repeat[0][0]);
    // Node 0 after mode 0: 1 + 255 * 7100 / (7100 + 1300 + 1).
    EXPECT_EQ(216, tree[0][0][0]);
    // Node 3 after mode 0 never leads back to mode 0: 1 + 0.
    EXPECT_EQ(1, tree[0][0][3]);
    // Modes never seen give 255 for a repeat.
    EXPECT_EQ(255, repeat[0][9]);
}

TEST_F(Vp6Macroblocks, RandomModesAndVectorsRoundTrip) {
    const struct {
        uint32_t mbRows, mbCols, multiStream, profile, huffman, interlaced;
    } cases[] = {
        {1, 1, 0, 0, 0, 0}, {3, 4, 0, 0, 1, 0}, {4, 3, 0, 1, 0, 1}, {2, 5, 1, 3, 1, 1},
        {15, 20, 0, 0, 0, 0},  // 320 x 240
    };
    uint32_t seed = 1;
    for (const auto& c : cases) {
        ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 16 * c.mbCols, 16 * c.mbRows));
        // One writer serves the key frame and the three inter frames of a case, and a new one is
        // made along with each new decoder, so both sides start from the same state.
        FrameWriter writer;
        FrameSyntax key = vp6test::KeyFrame(c.mbRows, c.mbCols, 3);
        key.fields.multiStream = c.multiStream;
        key.fields.profile = c.profile;
        key.fields.useHuffman = c.huffman;
        key.fields.interlaced = c.interlaced;
        key.fields.filterMode = 2;
        key.fields.maxVectorLengthBits = 2;
        key.blocks = vp6test::MakeBlocks(c.mbRows, c.mbCols, seed);
        ASSERT_EQ(0, Decode(writer.Write(key)));
        // The seed moves on with each inter frame, so the five cases use seeds 1 to 15 and no two
        // inter frames share one.
        for (int frame = 0; frame < 3; ++frame, ++seed) {
            FrameSyntax inter = vp6test::InterFrame(
                key.fields, vp6test::MakeMacroblocks(c.mbRows, c.mbCols, seed, frame == 2 ? 120 : 20, c.interlaced));
            inter.fields.refreshGolden = frame == 1;
            inter.fields.deblockFlags = frame == 0 ? 2 : 3;
            inter.blocks = vp6test::MakeBlocks(c.mbRows, c.mbCols, seed + 100);
            // The set and the deltas go to different contexts: frame 0 sets context 0 and adjusts
            // context 1, frame 2 sets context 2 and adjusts context 0.
            inter.modes.set[frame] = static_cast<int16_t>(seed % 16);
            inter.modes.deltas[(frame + 1) % 3] = true;
            for (int t = 0; t < 10; ++t) {
                // The first column runs from -12 to 12 and starts again at t = 7; the second falls
                // from 24 to -12. Both signs are therefore used, in multiples of four.
                inter.modes.delta[(frame + 1) % 3][t][0] = static_cast<int16_t>(4 * (t % 7) - 12);
                inter.modes.delta[(frame + 1) % 3][t][1] = static_cast<int16_t>(24 - 4 * t);
            }
            inter.vectors.form[frame % 2] = 100;
            inter.vectors.shortTree[1][frame] = 0;
            inter.vectors.longBits[0][7 - frame] = 200;
            ASSERT_EQ(0, Decode(writer.Write(inter))) << seed;
            SCOPED_TRACE(testing::Message() << "case " << c.mbRows << "x" << c.mbCols << " frame " << frame);
            ExpectGrid(writer, "inter frame");
        }
        VP6_StopDecoder(&m_instance);
    }
}

TEST_F(Vp6Macroblocks, StatisticDeltasClampAt0And255) {
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 16, 16));
    FrameWriter writer;
    const FrameSyntax key = vp6test::KeyFrame(1, 1, 0);
    ASSERT_EQ(0, Decode(writer.Write(key)));
    FrameSyntax inter = vp6test::InterFrame(key.fields, std::vector<MacroblockSyntax>(1));
    inter.modes.deltas[1] = true;
    // Context 1 starts repeat[0] = 229 and freq[1] = 1.
    inter.modes.delta[1][0][0] = 508;
    // 1 - 24 = -23 must stop at 0, while mode 2 below stays in range, 8 + 12 = 20, and shows the
    // plain sum.
    inter.modes.delta[1][1][1] = -24;
    inter.modes.delta[1][2][1] = 12;
    ASSERT_EQ(0, Decode(writer.Write(inter)));
    EXPECT_EQ(255, m_instance->modeStats[1][10 + 0]);
    EXPECT_EQ(0, m_instance->modeStats[1][1]);
    EXPECT_EQ(8 + 12, m_instance->modeStats[1][2]);
    // Key frames load the defaults again.
    ASSERT_EQ(0, Decode(writer.Write(key)));
    EXPECT_EQ(0, std::memcmp(kDefaultModeStats, m_instance->modeStats, sizeof(kDefaultModeStats)));
}

TEST_F(Vp6Macroblocks, FourVectorsWithChromaRoundedHalfAwayFromZero) {
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 16, 32));
    FrameWriter writer;
    const FrameSyntax key = vp6test::KeyFrame(2, 1, 0);
    ASSERT_EQ(0, Decode(writer.Write(key)));
    std::vector<MacroblockSyntax> mbs(2);
    // The upper macroblock supplies the vector that the lower one's fourth block picks up through
    // MB_INTER_NEAREST.
    mbs[0].mode = MB_INTER_DELTA;
    mbs[0].vector = {6, -6};
    mbs[1].mode = MB_INTER_FOUR;
    const uint32_t subModes[4] = {MB_INTER_ZERO, MB_INTER_ZERO, MB_INTER_ZERO, MB_INTER_NEAREST};
    std::memcpy(mbs[1].subModes, subModes, sizeof(subModes));
    ASSERT_EQ(0, Decode(writer.Write(vp6test::InterFrame(key.fields, mbs))));
    // Chroma takes the mean of the four luma vectors: 6 / 4 = 1.5 becomes 2 and -1.5 becomes -2.
    // Rounding both upwards would give -1 for y.
    const MOTION_VECTOR expected[6] = {{0, 0}, {0, 0}, {0, 0}, {6, -6}, {2, -2}, {2, -2}};
    for (int b = 0; b < 6; ++b) {
        EXPECT_EQ(expected[b].x, m_instance->blockVectors[b].x) << b;
        EXPECT_EQ(expected[b].y, m_instance->blockVectors[b].y) << b;
    }
    const uint32_t blockModes[6] = {0, 0, 0, 3, 7, 7};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(blockModes[b], m_instance->blockModes[b]) << b;
    // Row 1, column 0 of the picture, moved by the border of three. The macroblock as a whole
    // keeps the vector of its fourth luma block, which later neighbours then see.
    const size_t index = size_t{4} * m_instance->mbCols + 3;
    EXPECT_EQ(6, m_instance->mbVectors[index].x);
    EXPECT_EQ(-6, m_instance->mbVectors[index].y);
    EXPECT_EQ(MB_INTER_FOUR, m_instance->mbModes[index]);
}

// The vector defaults to zero for modes that carry none of their own, such as MB_INTER_NEAREST.
MacroblockSyntax Mb(uint32_t mode, int16_t x = 0, int16_t y = 0) {
    MacroblockSyntax mb;
    mb.mode = mode;
    mb.vector = {x, y};
    return mb;
}

TEST_F(Vp6Macroblocks, CandidateContexts) {
    // One row of four macroblocks: the fourth sees its three left neighbours
    // (positions 1 and 5 only: left and two left), then the context follows.
    const struct {
        MacroblockSyntax first, second;
        uint32_t context;
        int16_t nearestX, nearX;
        // An index into the 12 neighbour offsets, where 1 is the left macroblock and 5 the one two
        // to the left; 12, one past the end, means no neighbour supplied a vector.
        uint32_t nearestIndex;
    } cases[] = {
        {Mb(MB_GOLDEN_DELTA, 4, 4), Mb(MB_GOLDEN_DELTA, 8, 8), 1, 0, 0, 12},  // golden only
        {Mb(MB_INTER_ZERO), Mb(MB_INTER_ZERO), 1, 0, 0, 12},                 // zero only
        {Mb(MB_INTER_DELTA, 4, 4), Mb(MB_INTER_NEAREST), 2, 4, 0, 1},        // one vector twice
        {Mb(MB_INTER_DELTA, 4, 4), Mb(MB_INTER_DELTA, 8, 0), 0, 8, 4, 1},    // two vectors
    };
    // Context 1 stands for no usable vector, 2 for one and 0 for two different ones. Golden
    // vectors do not count for REF_LAST, nor do zero vectors, and a repeat of the nearest vector
    // does not become the near one.
    for (const auto& c : cases) {
        ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 48, 16));
        FrameWriter writer;
        const FrameSyntax key = vp6test::KeyFrame(1, 3, 0);
        ASSERT_EQ(0, Decode(writer.Write(key)));
        std::vector<MacroblockSyntax> mbs = {c.first, c.second, Mb(MB_INTER_ZERO)};
        ASSERT_EQ(0, Decode(writer.Write(vp6test::InterFrame(key.fields, mbs))));
        // Grid row 3, column 5 is the picture's third macroblock, so its left neighbours are the
        // case's second and first. The search returns the context and leaves the vectors and index
        // in the instance.
        const uint32_t context = FindVectorCandidates(m_instance, 3, 5, REF_LAST);
        EXPECT_EQ(c.context, context);
        EXPECT_EQ(c.nearestX, m_instance->nearestVector.x);
        EXPECT_EQ(c.nearX, m_instance->nearVector.x);
        EXPECT_EQ(c.nearestIndex, m_instance->nearestIndex);
        VP6_StopDecoder(&m_instance);
    }
}

}  // namespace
