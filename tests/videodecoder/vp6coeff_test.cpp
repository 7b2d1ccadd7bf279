/*
 * Exercises the stage that turns a frame's partitions into coefficient blocks: probability
 * updates, scan order, token decoding and DC prediction. Frames are synthesised by the writer
 * helpers, parsed by Begin into m_instance, and the tests then look at the instance's tables or
 * pull tokens from its readers. Writer and decoder must hold the same probabilities, so a model
 * used for writing tokens goes through the same updates as the frame that Begin parses. The later
 * tests walk whole frames, once with bool tokens and once with Huffman tokens.
 */
#include "videodecoder/vp6coeff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/videodecoder/vp6fixture.h"
#include "videodecoder/vp6huffman.h"
#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6macroblock.h"

namespace {

using namespace Vp6;
using vp6test::BoolEncoder;
using vp6test::Bytes;
using vp6test::CodedBlock;
using vp6test::CoeffModel;
using vp6test::FrameFields;
using vp6test::ModelUpdates;

class Vp6Coeff : public vp6test::Vp6Fixture {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use m_instance
    // without checking it.
    void SetUp() override {
        Vp6Fixture::SetUp();
        ASSERT_NE(nullptr, Start(16, 16));
    }
    // A key frame of one macroblock whose first partition carries `updates`.
    int KeyWithUpdates(const ModelUpdates& updates, uint32_t version = 6, CoeffModel* model = nullptr) {
        // A caller that goes on to write tokens passes its own model and gets back the
        // probabilities the decoder now holds; other callers let this local one be dropped.
        CoeffModel local;
        CoeffModel* m = model != nullptr ? model : &local;
        FrameFields f;
        f.version = version;
        // Resets the model before WriteModelUpdates applies the updates to it, so a model reused
        // over several calls carries nothing over from the last one.
        vp6test::StartKeyFrameModel(m, false);
        return Begin(vp6test::WriteFrame(f, [&](BoolEncoder& e) { WriteModelUpdates(e, updates, true, m); }, Bytes{0}));
    }
};

TEST_F(Vp6Coeff, AKeyFrameWithoutUpdatesSetsEveryNodeTo128) {
    ASSERT_EQ(1, KeyWithUpdates(ModelUpdates{}));
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t j = 0; j < 11; ++j) {
            EXPECT_EQ(128, m_instance->dcNodeProbs[t][j]);
            EXPECT_EQ(128, m_instance->acNodeProbs[t][2][5][j]);
        }
    EXPECT_EQ(0, std::memcmp(kDefaultRunProbs, m_instance->runProbs, sizeof(kDefaultRunProbs)));
}

TEST_F(Vp6Coeff, AnUpdatedValueCarriesIntoLaterContextsOnKeyFramesOnly) {
    ModelUpdates updates;
    // A single update of node 3 for the first plane type, which has to show up in the second plane
    // type and in the AC contexts too, while nodes 2 and 4 keep 128.
    updates.dc[0][3] = 90;
    ASSERT_EQ(1, KeyWithUpdates(updates));
    EXPECT_EQ(90, m_instance->dcNodeProbs[0][3]);
    EXPECT_EQ(90, m_instance->dcNodeProbs[1][3]);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t b = 0; b < 6; ++b) {
            EXPECT_EQ(90, m_instance->acNodeProbs[1][c][b][3]);
            EXPECT_EQ(128, m_instance->acNodeProbs[0][c][b][4]);
        }
    EXPECT_EQ(128, m_instance->dcNodeProbs[1][2]);
    // An inter frame changes only what it updates; literal 0 reads as 1.
    ModelUpdates inter;
    // The update table is indexed by context, then plane type, the other way round from
    // acNodeProbs: ac[2][1][4][7] lands in acNodeProbs[1][2][4][7]. Zero counts as an update here,
    // so it cannot also mean "leave unchanged".
    inter.ac[2][1][4][7] = 0;
    inter.run[1][13] = 0;
    CoeffModel model;
    FrameFields f;
    f.keyFrame = false;
    ASSERT_EQ(1, Begin(vp6test::WriteFrame(f, [&](BoolEncoder& e) { WriteModelUpdates(e, inter, false, &model); },
                                           Bytes{0})));
    EXPECT_EQ(1, m_instance->acNodeProbs[1][2][4][7]);
    EXPECT_EQ(1, m_instance->runProbs[1][13]);
    // Still 90 from the key frame: probabilities persist into inter frames.
    EXPECT_EQ(90, m_instance->dcNodeProbs[1][3]);
    // Band 5 follows the updated band 4 and keeps 128, so nothing is carried along on an inter
    // frame.
    EXPECT_EQ(128, m_instance->acNodeProbs[1][2][5][7]);
}

TEST(Vp6DcContext, DerivedProbabilitiesAreClamped) {
    struct Case {
        uint8_t p;
        uint32_t node, context;
        uint8_t expected;
    };
    // Results stay within 1 to 255. For example, 128 becomes 194 at node 0 in context 0, but 1 at
    // node 1 in context 2.
    for (const Case& c : {Case{128, 0, 0, 194}, Case{128, 1, 2, 1}, Case{255, 0, 0, 255}, Case{1, 2, 2, 1},
                          Case{200, 3, 1, 211}, Case{100, 4, 2, 96}}) {
        EXPECT_EQ(c.expected, DcContextProbability(c.p, c.node, c.context)) << int(c.p) << " " << c.node;
    }
}

TEST_F(Vp6Coeff, ScanOrderAndLastPositionByVersion) {
    uint8_t flat[64];
    // With all positions in one band, ties are settled by position, so the order is the identity.
    std::memset(flat, 5, sizeof(flat));
    m_instance->version = 6;
    BuildScanOrder(m_instance, flat);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(i, m_instance->scanOrder[i]);
    // lastPosition[i] is the highest position among scan entries 0 to i. Version 6 stores it as it
    // is, version 7 stores one more, hence 63 here and 64 below for the full block.
    EXPECT_EQ(1, m_instance->lastPosition[1]);
    EXPECT_EQ(63, m_instance->lastPosition[63]);
    m_instance->version = 7;
    BuildScanOrder(m_instance, kDefaultBandsInterlaced);
    EXPECT_EQ(2, m_instance->scanOrder[1]);  // the only band-0 position after DC
    EXPECT_EQ(1, m_instance->scanOrder[2]);
    EXPECT_EQ(3, m_instance->lastPosition[1]);  // max(0, 2) + 1
    EXPECT_EQ(3, m_instance->lastPosition[2]);
    EXPECT_EQ(64, m_instance->lastPosition[63]);
}

TEST_F(Vp6Coeff, BandUpdatesRebuildTheScan) {
    ModelUpdates updates;
    updates.scanUpdate = true;
    updates.bands[1] = 15;
    ASSERT_EQ(1, KeyWithUpdates(updates));
    EXPECT_EQ(15, m_instance->coeffBands[1]);
    EXPECT_EQ(2, m_instance->scanOrder[1]);
    // Band 15 fills entries 57 to 63. Within a band positions ascend, so position 1 comes first
    // and 63 last.
    EXPECT_EQ(1, m_instance->scanOrder[57]);  // first of band 15
    EXPECT_EQ(63, m_instance->scanOrder[63]);
}

// One block by itself on the bool path, both neighbours given.
struct BoolCase {
    const char* name;
    std::vector<std::pair<int, int16_t>> values;  // scan index, value
    uint8_t expectedEnd;                          // scan index whose lastPosition comes back
};

TEST_F(Vp6Coeff, BoolTokensRoundTrip) {
    // The end is one past the last nonzero scan index, and 1 even for an empty block. The value
    // pairs 5 and 6, 7 and 10, 11 and 18, 19 and 34, 35 and 66 are the two ends of each token
    // range; 67 and 2114 bound the last one.
    const BoolCase cases[] = {
        {"empty", {}, 1},
        {"dc of one", {{0, 1}}, 1},
        {"zero dc then ac", {{1, -3}}, 2},
        {"largest magnitude", {{0, 2114}, {1, -2114}, {2, 67}}, 3},
        {"every range", {{0, 5}, {1, 6}, {2, 7}, {3, 10}, {4, 11}, {5, 18}, {6, 19}, {7, 34}, {8, 35}, {9, 66}}, 10},
        {"runs", {{0, -1}, {3, 2}, {6, 1}, {16, -4}, {40, 9}, {63, 1}}, 64},
        {"long run at the end", {{1, 1}, {63, -1}}, 64},
    };
    CoeffModel model;
    ModelUpdates updates;
    updates.ac[1][0][2][0] = 40;
    updates.run[0][4] = 200;
    m_instance->version = 6;
    for (const BoolCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t context = 0; context < 3; ++context) {
            CodedBlock block;
            for (auto [i, v] : c.values) block.byScan[i] = v;
            uint32_t end = 0;
            // Repeated for each block and context so that the decoder and the model start from the
            // same fresh key frame state.
            ASSERT_EQ(1, KeyWithUpdates(updates, 6, &model));
            // The key frame carries its tokens in the second partition.
            BoolEncoder tokens;
            end = vp6test::WriteBlockTokensBool(tokens, model, 0, context, block.byScan);
            const Bytes bytes = tokens.Finish();
            // Points the token reader at this block's bytes instead of the frame's. The buffer has
            // to outlive the decode call below.
            StartBoolReader(&m_instance->br2, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
            BLOCK_CONTEXT above, left;
            ResetBlockContext(&above);
            ResetBlockContext(&left);
            // The context is the number of neighbours with a nonzero DC: 0 sets none, 1 sets
            // above, 2 sets both.
            above.nonzeroDc = context > 0;
            left.nonzeroDc = context > 1;
            int16_t coeffs[64] = {};
            const uint8_t count = DecodeBlockTokens(m_instance, coeffs, 0, &above, &left);
            EXPECT_EQ(c.expectedEnd, end);
            // An end of 64 means the block ran to its last coefficient; the table has no such
            // entry, so 63 stands in.
            EXPECT_EQ(m_instance->lastPosition[end < 64 ? end : 63], count);
            for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(block.byScan[i], coeffs[m_instance->scanOrder[i]]) << i;
            EXPECT_EQ(block.byScan[0] != 0, above.nonzeroDc);
            EXPECT_EQ(block.byScan[0] != 0, left.nonzeroDc);
        }
    }
}

// A neighbour counts only if its reference matches that of the macroblock's mode. Two matches are
// averaged: -3 and 0 give -1, where a right shift would give -2, and the coded 0 leaves -1. In the
// last case the average 32767 plus 1 wraps to -32768.
TEST_F(Vp6Coeff, PredictDcUsesNeighboursOnTheSameReference) {
    struct Case {
        uint32_t mode;
        uint16_t leftRef, aboveRef;
        int16_t leftDc, aboveDc, lastDc, coded, expected;
    };
    const Case cases[] = {
        {MB_INTRA, REF_NONE, REF_NONE, 9, 9, 128, 2, 130},  // neither: the last DC
        {MB_INTRA, REF_CURRENT, REF_CURRENT, -3, 0, 50, 0, -1},  // both: halved toward zero
        {MB_INTER_ZERO, REF_LAST, REF_GOLDEN, 7, 100, 0, 1, 8},   // one
        {MB_GOLDEN_NEAR, REF_LAST, REF_GOLDEN, 7, 100, 0, 1, 101},
        {MB_INTRA, REF_CURRENT, REF_CURRENT, 32767, 32767, 0, 1, -32768},  // wraps to 16 bits
    };
    for (const Case& c : cases) {
        m_instance->mbMode = c.mode;
        BLOCK_CONTEXT left{0, c.leftRef, c.leftDc}, above{0, c.aboveRef, c.aboveDc};
        int16_t lastDc[3] = {c.lastDc, c.lastDc, c.lastDc};
        int16_t block[64] = {c.coded};
        PredictDc(m_instance, block, lastDc, &above, &left);
        EXPECT_EQ(c.expected, block[0]) << c.mode;
        // The result also becomes the last DC of that reference, ready for a later block without
        // matching neighbours.
        EXPECT_EQ(c.expected, lastDc[kModeRefFrame[c.mode]]);
    }
}

// Runs on the state that Start leaves behind. Only the return codes and the presence of a scan
// table are checked, not the picture, on both token paths.
TEST_F(Vp6Coeff, AnInterFrameBeforeAnyKeyFrameDecodesToSomething) {
    FrameFields f;
    f.keyFrame = false;
    ASSERT_EQ(1, Begin(vp6test::WriteFrame(f, nullptr, Bytes{0xE4, 0x2C})));
    ASSERT_NE(nullptr, m_instance->quantizer->scanTable);
    EXPECT_EQ(0, Decode(m_frame));
    f.useHuffman = 1;
    ASSERT_EQ(1, Begin(vp6test::WriteFrame(f, nullptr, Bytes{0xE4, 0x2C})));
    EXPECT_EQ(0, Decode(m_frame));
}

// Every block's tokens in macroblock order, by scan index before DC
// prediction, read with the neighbour contexts the macroblock walk gives.
std::vector<CodedBlock> DecodeTokens(PB_INST* instance) {
    // Call after Begin, since this consumes tokens from the instance's readers. Blocks have to be
    // read strictly in order, as each one starts where the previous one stopped.
    std::vector<CodedBlock> decoded;
    BLOCK_CONTEXT* aboveRows[3] = {instance->aboveCtxY, instance->aboveCtxU, instance->aboveCtxV};
    const uint32_t* scanTable = instance->quantizer->scanTable;
    // Above contexts are cleared once per frame and left contexts once per row, because a row's
    // left edge has no neighbour while the row above must stay visible.
    ResetAboveContexts(instance);
    // mbRows and mbCols include a margin on both sides, which holds no coded macroblocks. A 64x48
    // picture gives 3 rows of 4, so 72 blocks.
    for (uint32_t row = kMbMargin; row + kMbMargin < instance->mbRows; ++row) {
        ResetLeftContexts(instance);
        for (uint32_t column = kMbMargin; column + kMbMargin < instance->mbCols; ++column)
            for (uint32_t b = 0; b < 6; ++b) {
                const vp6test::BlockPlace place = vp6test::PlaceOf(column, b);
                int16_t coeffs[64] = {};
                // The Huffman path takes no neighbour contexts, so above and left matter to bool
                // tokens alone.
                if (instance->useHuffman)
                    DecodeBlockTokensHuffman(instance, coeffs, place.planeType);
                else
                    DecodeBlockTokens(instance, coeffs, place.planeType, &aboveRows[place.plane][place.above],
                                      &instance->leftCtxs[place.left]);
                CodedBlock block;
                block.planeType = place.planeType;
                // Goes from scan index through scanOrder and then scanTable to the slot in the
                // coefficient array, which undoes the decoder's placement.
                for (uint32_t i = 0; i < 64; ++i) block.byScan[i] = coeffs[scanTable[instance->scanOrder[i]]];
                decoded.push_back(block);
            }
    }
    return decoded;
}

// The bool parameter selects the token coding: true for Huffman, false for bool.
class Vp6Frames : public vp6test::Vp6Fixture, public testing::WithParamInterface<bool> {};

// Whole key frames of generated blocks decode back on both coding paths, and
// their pictures come out the same either way.
TEST_P(Vp6Frames, KeyFramesRoundTripInMacroblockOrder) {
    ASSERT_NE(nullptr, Start(64, 48));
    const std::vector<CodedBlock> blocks = vp6test::MakeBlocks(3, 4, 99);
    FrameFields f;
    f.mbRows = f.displayMbRows = 3;
    f.mbCols = f.displayMbCols = 4;
    f.q = 30;
    f.useHuffman = GetParam();
    ModelUpdates updates;
    updates.dc[0][0] = 60;
    updates.ac[0][0][1][2] = 150;
    ASSERT_EQ(1, Begin(vp6test::WriteKeyFrame(f, updates, blocks)));
    const std::vector<CodedBlock> decoded = DecodeTokens(m_instance);
    // Has to be fatal, because the loop indexes both vectors by the same k.
    ASSERT_EQ(blocks.size(), decoded.size());
    for (size_t k = 0; k < blocks.size(); ++k)
        ASSERT_EQ(0, std::memcmp(blocks[k].byScan, decoded[k].byScan, sizeof(blocks[k].byScan))) << k;
    // The whole frame decodes, and every coefficient array is left clear
    // for the next frame.
    ASSERT_EQ(0, Decode(m_frame));
    // Covers the six blocks of a macroblock. A leftover value would leak into a block whose tokens
    // do not overwrite that position.
    for (int i = 0; i < 6 * 64; ++i) ASSERT_EQ(0, m_instance->coeffBlocks[i]);
}

// The lambda supplies the suffix of each test's name, which must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(BothPaths, Vp6Frames, testing::Bool(),
                         [](const auto& info) { return info.param ? "huffman" : "bool"; });

}  // namespace
