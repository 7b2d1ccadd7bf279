/*
 * Checks the Huffman path from the bottom up: tree building, the six-bit lookup, the bit reader,
 * single blocks of coefficients, and whole frames. The block tests encode with codes made from
 * m_model and decode with the instance's tables, so both sides must hold the same probabilities
 * before any block is read. Runs of zero DCs and of block ends are counted in the instance for
 * each plane type and span blocks, which makes the order of blocks matter. The last test decodes a
 * sequence of frames and compares the tables kept along the way with freshly built ones.
 */
#include "videodecoder/vp6huffman.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/videodecoder/vp6fixture.h"
#include "tests/videodecoder/vp6frametestkit.h"
#include "videodecoder/vp6coeff.h"

namespace {

using namespace Vp6;
using vp6test::BitWriter;
using vp6test::Bytes;
using vp6test::CodedBlock;

// The code of every symbol, as a text of 0s and 1s.
std::vector<std::string> Codes(const HUFF_NODE* tree, uint32_t n) {
    std::vector<std::string> codes(n);
    struct Pending {
        uint32_t word;
        std::string code;
    };
    // A word with its lowest bit set is a leaf holding the symbol in the bits above; otherwise
    // those bits are the index of a node. The root is node 0, so the walk starts from the word 0
    // with an empty code.
    std::vector<Pending> stack = {{0, ""}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        if (p.word & 1) {
            codes[p.word >> 1] = p.code;
            continue;
        }
        stack.push_back({tree[p.word >> 1].left, p.code + "0"});
        stack.push_back({tree[p.word >> 1].right, p.code + "1"});
    }
    return codes;
}

TEST(Vp6HuffmanTree, TiesGoToTheLaterInsertedNode) {
    struct Case {
        std::vector<uint32_t> weights;
        std::vector<std::string> codes;
    };
    // The lighter node goes left and gets a 0, and on equal weights the later one counts as
    // lighter. For 5, 1, 1, 3: symbols 2 and 1 join with 2 on the left, that pair of weight 2 goes
    // left of symbol 3, and the result of weight 5 ties with symbol 0 and, being newer, goes left.
    // Symbol 0 ends up with "1" and symbol 2 with "000".
    const Case cases[] = {
        {{4, 4, 4, 4}, {"01", "00", "11", "10"}},
        {{5, 1, 1, 3}, {"1", "001", "000", "01"}},
        {{0, 0, 7}, {"01", "00", "1"}},  // weights of 0 count as 1 and still get a code
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> weights = c.weights;
        HUFF_NODE tree[12];
        BuildHuffmanTree(tree, weights.data(), static_cast<uint32_t>(weights.size()));
        EXPECT_EQ(c.codes, Codes(tree, static_cast<uint32_t>(weights.size())));
    }
}

TEST(Vp6HuffmanTree, LookupResolvesUpToSixBits) {
    uint32_t weights[4] = {5, 1, 1, 3};
    // n symbols need n - 1 internal nodes, since leaves are stored inside the words of their
    // parents: 3 nodes for 4 symbols, 11 for 12.
    HUFF_NODE tree[3];
    BuildHuffmanTree(tree, weights, 4);
    uint16_t lookup[64];
    BuildHuffmanLookup(tree, lookup);
    // An entry holds the number of bits used from bit 12 up, then the tree word. The index is the
    // next six bits, and those after the code do not matter: 000101 begins with 000, so it gives
    // symbol 2 with length 3.
    EXPECT_EQ((1u << 12) | (0 << 1) | 1, lookup[0b100000]);
    EXPECT_EQ((1u << 12) | (0 << 1) | 1, lookup[0b111111]);
    EXPECT_EQ((3u << 12) | (2 << 1) | 1, lookup[0b000101]);
    EXPECT_EQ((2u << 12) | (3 << 1) | 1, lookup[0b010000]);
    // A deep tree: the lookup stops after six branches at an internal node.
    uint32_t skewed[12] = {1 << 11, 1 << 10, 1 << 9, 1 << 8, 1 << 7, 1 << 6, 1 << 5, 1 << 4, 1 << 3, 1 << 2, 2, 1};
    HUFF_NODE deep[11];
    BuildHuffmanTree(deep, skewed, 12);
    BuildHuffmanLookup(deep, lookup);
    EXPECT_EQ(6u, lookup[0] >> 12u);
    EXPECT_EQ(0u, lookup[0] & 1u);
    // Decoding through it still finds the deepest symbols.
    BitWriter bits;
    bits.Put(0, 11);
    bits.Put(1, 11);
    const Bytes bytes = bits.Finish();
    HUFF_READER reader;
    StartHuffReader(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    const auto codes = Codes(deep, 12);
    EXPECT_EQ(11u, codes[11].size());
    // The lookup uses six zeros and ends at an internal node, and the remaining five bits are
    // walked one branch at a time from there.
    const uint32_t first = HuffDecodeSymbol(&reader, deep, lookup);
    EXPECT_TRUE(first == 11 || first == 10);
    EXPECT_EQ(codes[first], std::string(11, '0'));
}

TEST(Vp6HuffReader, BitsAcrossWordsPeekAheadAndZerosPastTheEnd) {
    const Bytes bytes = {0xDE, 0xAD, 0xBE, 0xEF, 0x5A};
    HUFF_READER reader;
    StartHuffReader(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    EXPECT_EQ(0xDu, HuffReadBits(&reader, 4));
    EXPECT_EQ(0xEADBEu, HuffReadBits(&reader, 11) << 9 | HuffReadBits(&reader, 9));
    EXPECT_EQ(0xEFu, HuffPeekBits(&reader, 8));
    HuffSkipBits(&reader, 6);
    // Two bits left in the word; the peek takes the next byte's top bits.
    EXPECT_EQ(0b110101u, HuffPeekBits(&reader, 6));
    HuffSkipBits(&reader, 6);
    EXPECT_EQ(0xAu, HuffReadBits(&reader, 4));
    EXPECT_EQ(0u, HuffReadBits(&reader, 11));
    // 40 more reads go well beyond one machine word, so running dry must keep giving zeros and not
    // old bits again.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(0u, HuffReadBit(&reader));
    // A start at or past the end reads only zeros.
    StartHuffReader(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()), 9);
    EXPECT_EQ(0u, HuffPeekBits(&reader, 8));
    EXPECT_EQ(0u, HuffReadBits(&reader, 11));
}

TEST(Vp6HuffReader, BlockRunLengths) {
    // The lengths are the ends of the four ranges. Each range has its own prefix and counts from
    // its first length: 7 is 110 then 00, and 74 is 111 then 63 in six bits, as 11 + 63 = 74.
    for (uint32_t length : {1u, 2u, 3u, 6u, 7u, 10u, 11u, 74u}) {
        BitWriter bits;
        if (length <= 2) {
            bits.Put(length - 1, 2);
        } else if (length <= 6) {
            bits.Put(2, 2);
            bits.Put(length - 3, 2);
        } else if (length <= 10) {
            bits.Put(0b110, 3);
            bits.Put(length - 7, 2);
        } else {
            bits.Put(0b111, 3);
            bits.Put(length - 11, 6);
        }
        const Bytes bytes = bits.Finish();
        HUFF_READER reader;
        StartHuffReader(&reader, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
        EXPECT_EQ(length, HuffReadBlockRun(&reader));
    }
}

class Vp6HuffmanBlocks : public vp6test::Vp6Fixture {
protected:
    void SetUp() override {
        Vp6Fixture::SetUp();
        ASSERT_NE(nullptr, Start(16, 16));
        vp6test::FrameFields f;
        f.useHuffman = 1;
        vp6test::StartKeyFrameModel(&m_model, false);
        // WriteModelUpdates is given the same model that later makes the codes, and Begin reads
        // those updates into the instance. Blocks can be decoded once this has succeeded.
        m_frame = vp6test::WriteFrame(
            f, [&](vp6test::BoolEncoder& e) { WriteModelUpdates(e, vp6test::ModelUpdates{}, true, &m_model); },
            Bytes{0});
        ASSERT_EQ(1, Begin(m_frame));
    }
    // Takes blocks where the fixture's Decode, which this hides, takes a frame. The bits are kept
    // in m_bits because the reader goes on using them, and the run counters are noted after each
    // block for the tests to look at. The counters are not reset here, and the two lists keep
    // growing over several calls.
    std::vector<uint8_t> Decode(const std::vector<CodedBlock>& blocks) {
        BitWriter bits;
        WriteBlocksHuffman(bits, vp6test::BuildHuffmanCodes(m_model), blocks);
        m_bits = bits.Finish();
        StartHuffReader(&m_instance->huffReader, m_bits.data(), static_cast<uint32_t>(m_bits.size()), 0);
        std::vector<uint8_t> counts;
        for (size_t k = 0; k < blocks.size(); ++k) {
            // Cleared for every block, so that positions the decoder skips compare equal to the
            // zeros in byScan.
            int16_t coeffs[64] = {};
            counts.push_back(DecodeBlockTokensHuffman(m_instance, coeffs, blocks[k].planeType));
            for (uint32_t i = 0; i < 64; ++i)
                EXPECT_EQ(blocks[k].byScan[i], coeffs[m_instance->scanToStorage[i]]) << k << " " << i;
            m_dcRuns.push_back(m_instance->dcZeroRun[blocks[k].planeType]);
            m_eobRuns.push_back(m_instance->acEobRun[blocks[k].planeType]);
        }
        return counts;
    }
    vp6test::CoeffModel m_model;
    Bytes m_bits;
    std::vector<uint32_t> m_dcRuns, m_eobRuns;
};

CodedBlock Block(uint32_t planeType, std::vector<std::pair<int, int16_t>> values) {
    CodedBlock block;
    block.planeType = planeType;
    for (auto [i, v] : values) block.byScan[i] = v;
    return block;
}

TEST_F(Vp6HuffmanBlocks, EndResultsDifferFromTheBoolPath) {
    // The count returned belongs to the scan index of the last coefficient in the block, here 0, 7
    // and 63, looked up in lastPosition.
    const auto counts = Decode({Block(0, {{0, 1}}), Block(0, {{0, 3}, {7, -2114}}), Block(1, {{63, 5}})});
    EXPECT_EQ(m_instance->lastPosition[0], counts[0]);  // end at index 1: the entry before it
    EXPECT_EQ(m_instance->lastPosition[7], counts[1]);
    EXPECT_EQ(m_instance->lastPosition[63], counts[2]);
}

TEST_F(Vp6HuffmanBlocks, ZeroDcAndEndOfBlockRunsSpanBlocksOfOnePlaneType) {
    std::vector<CodedBlock> blocks;
    blocks.push_back(Block(0, {{2, 4}}));  // zero DC: a run of 5 luma blocks
    for (int k = 0; k < 4; ++k) {
        blocks.push_back(Block(1, {{0, 2}}));  // chroma between: its own counters
        blocks.push_back(Block(0, {{1, 1}}));
    }
    blocks.push_back(Block(0, {{0, 9}}));
    const auto counts = Decode(blocks);
    // The first luma block reads the run of 5 and uses one, leaving 4. The other four luma blocks
    // with a zero DC bring it to 0 at block 8, just before block 9 codes a DC again.
    EXPECT_EQ(4u, m_dcRuns[0]);
    EXPECT_EQ(0u, m_dcRuns[8]);
    EXPECT_EQ(0u, m_dcRuns[9]);
    // The chroma blocks have no AC part: one end token covers all four.
    EXPECT_EQ(3u, m_eobRuns[1]);
    EXPECT_EQ(0u, m_eobRuns[7]);
    EXPECT_EQ(m_instance->lastPosition[0], counts[1]);
    EXPECT_EQ(m_instance->lastPosition[0], counts[9]);
    // An end at AC index 1 with a run of 1 affects only its own block.
    m_dcRuns.clear();
    m_eobRuns.clear();
    Decode({Block(0, {{0, 1}}), Block(0, {{0, 1}, {1, 1}})});
    EXPECT_EQ(0u, m_eobRuns[0]);
}

TEST_F(Vp6HuffmanBlocks, AnEmptyBlockEndsAtTheDcToken) {
    const auto counts = Decode({Block(0, {}), Block(0, {{5, -1}})});
    EXPECT_EQ(m_instance->lastPosition[0], counts[0]);
    // The first block spends an end token and not a zero DC, so it starts no run, although the
    // block after it has a zero DC too.
    EXPECT_EQ(0u, m_dcRuns[0]);
}

}  // namespace

namespace {

class Vp6HuffmanStream : public vp6test::Vp6Fixture {};

// Inter frames that change a few probabilities decode with tables built from
// them: after each frame every table is what a build from scratch makes.
TEST_F(Vp6HuffmanStream, TheTablesFollowEachFramesProbabilities) {
    ASSERT_NE(nullptr, Start(32, 32));
    vp6test::FrameWriter writer;
    vp6test::FrameSyntax key = vp6test::KeyFrame(2, 2, 0);
    key.fields.useHuffman = 1;
    key.fields.q = 30;
    key.blocks = vp6test::MakeBlocks(2, 2, 7);
    std::vector<vp6test::FrameSyntax> frames = {key};
    for (uint32_t i = 0; i < 3; ++i) {
        // The four macroblocks of 32 x 32 keep their default mode; what differs between the frames
        // is the blocks and the probabilities changed below.
        vp6test::FrameSyntax inter = vp6test::InterFrame(key.fields, std::vector<vp6test::MacroblockSyntax>(4));
        inter.blocks = vp6test::MakeBlocks(2, 2, 8 + i);
        frames.push_back(inter);
    }
    frames[1].coefficients.ac[0][0][1][3] = 40;  // one AC table
    frames[1].coefficients.run[0][2] = 200;
    frames[2].coefficients.dc[1][0] = 10;         // one DC table; frame 3 changes none
    frames[2].coefficients.ac[2][1][5][9] = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        // A whole-frame decode returns 0 on success, unlike the header step, which returns 1.
        ASSERT_EQ(0, Decode(writer.Write(frames[f]))) << f;
        // The copy saves the tables as the decoder left them, since the rebuild below writes over
        // those in the instance. It lives on the heap because the instance holds the tables inside
        // itself.
        const auto copy = std::make_unique<PB_INST>(*m_instance);
        const PB_INST& built = *copy;
        // Clearing this record makes every table count as not built, so nothing from earlier
        // frames can be reused and a table left stale would show as a difference.
        m_instance->huffTablesBuilt = 0;
        BuildHuffmanTables(m_instance);
        EXPECT_EQ(0, std::memcmp(built.dcHuffTree, m_instance->dcHuffTree, sizeof(built.dcHuffTree))) << f;
        EXPECT_EQ(0, std::memcmp(built.dcHuffLookup, m_instance->dcHuffLookup, sizeof(built.dcHuffLookup))) << f;
        EXPECT_EQ(0, std::memcmp(built.acHuffTree, m_instance->acHuffTree, sizeof(built.acHuffTree))) << f;
        EXPECT_EQ(0, std::memcmp(built.acHuffLookup, m_instance->acHuffLookup, sizeof(built.acHuffLookup))) << f;
        EXPECT_EQ(0, std::memcmp(built.runHuffTree, m_instance->runHuffTree, sizeof(built.runHuffTree))) << f;
        EXPECT_EQ(0, std::memcmp(built.runHuffLookup, m_instance->runHuffLookup, sizeof(built.runHuffLookup))) << f;
    }
}

}  // namespace
