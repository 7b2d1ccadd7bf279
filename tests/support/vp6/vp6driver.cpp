// Whole-frame driving and writing of the coefficient layer, macroblock order.
#include "tests/support/vp6/vp6driver.h"

#include <cstring>
#include <random>

#include "videodecoder/vp6boolreader.h"
#include "videodecoder/vp6coeff.h"
#include "videodecoder/vp6decoder.h"
#include "videodecoder/vp6header.h"
#include "videodecoder/vp6huffman.h"
#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6macroblock.h"

namespace vp6test {

using namespace Vp6;

namespace {

// Which context records a block of a macroblock uses.
struct BlockPlace {
    uint32_t planeType;
    uint32_t plane;   // 0 Y, 1 U, 2 V
    uint32_t above;   // index into the plane's above row
    uint32_t left;    // index of the left record
};

BlockPlace PlaceOf(uint32_t column, uint32_t block) {
    if (block < 4) return {0, 0, 2 * column + (block & 1), block >> 1};
    return {1, block - 3, column, block - 2};
}

}  // namespace

PB_INST* StartTestInstance(uint32_t width, uint32_t height) {
    PB_INST* instance = nullptr;
    VP6_StartDecoder(&instance, width, height);
    return instance;
}

int BeginFrame(PB_INST* instance, const Bytes& frame) {
    const uint32_t size = static_cast<uint32_t>(frame.size());
    instance->frameDataSize = size;
    StartBitReader(&instance->bitReader, frame.data(), size);
    if (ReadFrameHeader(instance) == 0) return 0;
    if (HasSecondPartition(instance)) {
        if (instance->useHuffman)
            StartHuffReader(&instance->huffReader, frame.data(), size, instance->secondPartitionOffset);
        else
            StartBoolReader(&instance->br2, frame.data(), size, instance->secondPartitionOffset);
    }
    const bool key = instance->frameType == 0;
    if (key) LoadDefaultBands(instance);
    ReadCoefficientModelUpdates(instance, key);
    BuildScanToStorage(instance);
    if (instance->useHuffman) BuildHuffmanTables(instance);
    instance->dcZeroRun[0] = instance->dcZeroRun[1] = 0;
    instance->acEobRun[0] = instance->acEobRun[1] = 0;
    return 1;
}

void DecodeIntraBlocks(PB_INST* instance, std::vector<CodedBlock>* tokens) {
    BLOCK_CONTEXT* aboveRows[3] = {instance->aboveCtxY, instance->aboveCtxU, instance->aboveCtxV};
    ResetAboveContexts(instance);
    std::memset(instance->coeffBlocks, 0, 6 * 64 * sizeof(int16_t));
    const uint32_t* scanTable = instance->quantizer->scanTable;
    const uint32_t yStride = instance->geometry.yStride;
    const uint32_t uvStride = instance->geometry.uvStride;
    instance->mbMode = MB_INTRA;
    for (uint32_t row = kMbMargin; row + kMbMargin < instance->mbRows; ++row) {
        ResetLeftContexts(instance);
        for (uint32_t column = kMbMargin; column + kMbMargin < instance->mbCols; ++column) {
            const uint32_t base = instance->yOffset + 16 * row * yStride + 16 * column;
            for (uint32_t b = 0; b < 6; ++b) {
                const BlockPlace place = PlaceOf(column, b);
                int16_t* coeffs = instance->coeffBlocks + 64 * b;
                BLOCK_CONTEXT* above = &aboveRows[place.plane][place.above];
                BLOCK_CONTEXT* left = &instance->leftCtxs[place.left];
                const uint8_t count = instance->useHuffman
                                          ? DecodeBlockTokensHuffman(instance, coeffs, place.planeType)
                                          : DecodeBlockTokens(instance, coeffs, place.planeType, above, left);
                if (tokens != nullptr) {
                    CodedBlock decoded;
                    decoded.planeType = place.planeType;
                    for (uint32_t i = 0; i < 64; ++i) decoded.byScan[i] = coeffs[scanTable[instance->scanOrder[i]]];
                    tokens->push_back(decoded);
                }
                PredictDc(instance, coeffs, instance->lastDcValues[place.plane], above, left);
                left->dc = above->dc = coeffs[0];
                left->refFrame = above->refFrame = REF_CURRENT;
                const int16_t* dequant = b < 4 ? instance->quantizer->yDequant : instance->quantizer->uvDequant;
                TransformAndClearBlock(instance->idctByCount, coeffs, dequant, instance->residualBlock, count);
                uint32_t offset;
                uint32_t stride = yStride;
                if (b < 4) {
                    offset = base + (b >> 1) * 8 * yStride + (b & 1) * 8;
                } else {
                    stride = uvStride;
                    offset = (b == 4 ? instance->uOffset : instance->vOffset) + 8 * row * uvStride + 8 * column;
                }
                WriteIntraBlock(instance->predictionBlock, instance->newFrame + offset, instance->residualBlock, stride);
            }
        }
    }
}

void WriteBlocksBool(BoolEncoder& encoder, const CoeffModel& model, uint32_t mbRows, uint32_t mbCols,
                     const std::vector<CodedBlock>& blocks) {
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
        block.byScan[0] = static_cast<int16_t>(static_cast<int32_t>(random() % 61) - 30);
        const uint32_t extent = shape == 7 ? 64 : 4 + random() % 20;
        for (uint32_t i = 1; i < extent; ++i) {
            const uint32_t pick = random() % 16;
            if (pick < 9) continue;
            int32_t value = pick < 14 ? 1 + static_cast<int32_t>(random() % 4) : 5 + static_cast<int32_t>(random() % 80);
            if (random() % 200 == 0) value = 2114;
            block.byScan[i] = static_cast<int16_t>(random() & 1 ? -value : value);
        }
    }
    return blocks;
}

}  // namespace vp6test
