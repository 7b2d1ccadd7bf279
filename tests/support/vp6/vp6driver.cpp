// Whole-frame writing of the coefficient layer, macroblock order.
#include "tests/support/vp6/vp6driver.h"

#include <random>

namespace vp6test {

using namespace Vp6;

// Blocks 0 to 3 are the Y blocks, left to right and then top to bottom, so the low bit picks the
// column and the next bit the row. Blocks 4 and 5 are U and V, with one record per macroblock. In
// column 3, block 3 gives above 7 and left 1; block 5 gives plane 2, above 3 and left 3.
BlockPlace PlaceOf(uint32_t column, uint32_t block) {
    if (block < 4) return {0, 0, 2 * column + (block & 1), block >> 1};
    return {1, block - 3, column, block - 2};
}

void WriteBlocksBool(BoolEncoder& encoder, const CoeffModel& model, uint32_t mbRows, uint32_t mbCols,
                     const std::vector<CodedBlock>& blocks) {
    // These records last from one macroblock row to the next, while the left ones restart at zero
    // on each row.
    std::vector<uint8_t> above[3] = {std::vector<uint8_t>(2 * mbCols, 0), std::vector<uint8_t>(mbCols, 0),
                                     std::vector<uint8_t>(mbCols, 0)};
    size_t k = 0;
    for (uint32_t row = 0; row < mbRows; ++row) {
        uint8_t left[4] = {0, 0, 0, 0};
        for (uint32_t column = 0; column < mbCols; ++column)
            for (uint32_t b = 0; b < 6 && k < blocks.size(); ++b, ++k) {
                const BlockPlace place = PlaceOf(column, b);
                uint8_t& up = above[place.plane][place.above];
                WriteBlockTokensBool(encoder, model, place.planeType, up + left[place.left], blocks[k].byScan);
                // Set only after the block is written, since its context is the sum of the old
                // records, 0 to 2. Only the first scan value counts: a block with nothing but
                // later values records 0.
                up = left[place.left] = blocks[k].byScan[0] != 0 ? 1 : 0;
            }
    }
}

Bytes WriteKeyFrame(FrameFields fields, const ModelUpdates& updates, const std::vector<CodedBlock>& blocks) {
    CoeffModel model;
    StartKeyFrameModel(&model, fields.interlaced != 0);
    fields.keyFrame = true;
    const bool split = HasSecondPartition(fields);
    BoolEncoder second;
    BitWriter huffman;
    // Reads the model when called, not here, so it must run after WriteModelUpdates has had that
    // model; with a second partition that means after WriteFrame.
    auto tokens = [&](BoolEncoder& encoder) {
        if (fields.useHuffman)
            WriteBlocksHuffman(huffman, BuildHuffmanCodes(model), blocks);
        else
            WriteBlocksBool(encoder, model, fields.mbRows, fields.mbCols, blocks);
    };
    const Bytes frame = WriteFrame(fields, [&](BoolEncoder& encoder) {
        WriteModelUpdates(encoder, updates, true, &model);
        if (!split) tokens(encoder);
    }, Bytes{});
    if (!split) return frame;
    tokens(second);
    Bytes out = frame;
    const Bytes tail = fields.useHuffman ? huffman.Finish() : second.Finish();
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<CodedBlock> MakeBlocks(uint32_t mbRows, uint32_t mbCols, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<CodedBlock> blocks(size_t{mbRows} * mbCols * 6);
    for (size_t k = 0; k < blocks.size(); ++k) {
        CodedBlock& block = blocks[k];
        block.planeType = (k % 6) < 4 ? 0 : 1;
        // Mostly small values near the start of the scan, a few large ones,
        // and some empty blocks, as a moderately compressed picture has.
        const uint32_t shape = random() % 8;
        if (shape == 0) continue;
        // The range -30 to 30 includes 0, so a block with later values can still record a zero
        // context.
        block.byScan[0] = static_cast<int16_t>(static_cast<int32_t>(random() % 61) - 30);
        const uint32_t extent = shape == 7 ? 64 : 4 + random() % 20;
        for (uint32_t i = 1; i < extent; ++i) {
            const uint32_t pick = random() % 16;
            // Nine picks in sixteen leave a zero, five give 1 to 4 and two give 5 to 84, before
            // the sign.
            if (pick < 9) continue;
            int32_t value = pick < 14 ? 1 + static_cast<int32_t>(random() % 4) : 5 + static_cast<int32_t>(random() % 80);
            if (random() % 200 == 0) value = 2114;
            block.byScan[i] = static_cast<int16_t>(random() & 1 ? -value : value);
        }
    }
    return blocks;
}

}  // namespace vp6test
