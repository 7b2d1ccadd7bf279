// Reading the VP6 frame header and applying it to the instance.
#include "videodecoder/vp6header.h"

#include <cstring>

#include "videodecoder/vp6boolreader.h"
#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6routines.h"

namespace Vp6 {

namespace {

constexpr uint32_t kFlagProbability = 128;
constexpr uint32_t kMinFrameBytes = 2;

struct Ratio {
    uint32_t num;
    uint32_t den;
};

// The smallest of 1, 5/4, 5/3 and 2 not below displayed / stored (2 beyond).
Ratio ScaleRatio(uint32_t stored, uint32_t displayed) {
    if (stored >= displayed) return {1, 1};
    if (5 * stored >= 4 * displayed) return {5, 4};
    if (5 * stored >= 3 * displayed) return {5, 3};
    return {2, 1};
}

uint32_t Flag(PB_INST* instance) { return DecodeBool(&instance->br, kFlagProbability); }

// The coded-size, scaling and filter part of a key frame; false refuses it.
bool ReadKeyFrameFields(PB_INST* instance) {
    BIT_READER* bits = &instance->bitReader;
    FRAME_GEOMETRY& g = instance->geometry;
    const uint8_t* frame = bits->buffer;
    g.interlaced = ReadBits(bits, 1);
    if (HasSecondPartition(instance)) {
        StartBoolReader(&instance->br, frame, instance->frameDataSize, 4);
        instance->secondPartitionOffset = ReadBits(bits, 16);
    } else {
        StartBoolReader(&instance->br, frame, instance->frameDataSize, 2);
    }
    if (instance->postProc != nullptr) {
        instance->postProc->ppGeometry.interlaced = g.interlaced;
        if (g.interlaced != 0) instance->postProc->ppDeinterlace = instance->deinterlace;
    }
    const uint32_t rows = DecodeLiteral(&instance->br, 8) * 2;
    const uint32_t cols = DecodeLiteral(&instance->br, 8) * 2;
    const uint32_t displayRows = DecodeLiteral(&instance->br, 8) * 2;
    const uint32_t displayCols = DecodeLiteral(&instance->br, 8) * 2;
    // A picture without blocks has nothing to decode into.
    if (rows == 0 || cols == 0) return false;

    if (g.hScaleDen == 0) g.hScaleDen = 1;
    if (g.vScaleDen == 0) g.vScaleDen = 1;
    const uint32_t oldWidth = g.hScaleNum * instance->blockCols * 8 / g.hScaleDen;
    const uint32_t oldHeight = g.vScaleNum * instance->blockRows * 8 / g.vScaleDen;
    g.displayWidth = displayCols * 8;
    g.displayHeight = displayRows * 8;
    const Ratio vertical = ScaleRatio(rows, displayRows);
    const Ratio horizontal = ScaleRatio(cols, displayCols);
    g.vScaleNum = vertical.num;
    g.vScaleDen = vertical.den;
    g.hScaleNum = horizontal.num;
    g.hScaleDen = horizontal.den;
    instance->outputWidth = g.hScaleNum * cols * 8 / g.hScaleDen;
    instance->outputHeight = g.vScaleNum * rows * 8 / g.vScaleDen;
    g.scalingMode = DecodeLiteral(&instance->br, 2);

    if (rows != instance->blockRows || cols != instance->blockCols) {
        g.codedWidth = cols * 8;
        g.codedHeight = rows * 8;
        if (!AllocateFrameBuffers(instance)) return false;
    }
    // The postprocessing record scales by the key frame's ratios and sizes.
    if (instance->postProc != nullptr) instance->postProc->ppGeometry = g;
    if (instance->scaledFrame != nullptr &&
        (oldWidth != instance->outputWidth || oldHeight != instance->outputHeight)) {
        const uint64_t lumaBytes =
            (uint64_t{instance->requestedWidth} + 32) * (uint64_t{instance->requestedHeight} + 32);
        std::memset(instance->scaledFrame, 0, lumaBytes);
        std::memset(instance->scaledFrame + lumaBytes, 128, lumaBytes / 2);
    }
    if (instance->profile != 0) {
        if (Flag(instance)) {
            instance->filterMode = 2;
            instance->varianceThreshold = DecodeLiteral(&instance->br, 5) << 5;
            instance->maxVectorLengthBits = static_cast<uint8_t>(DecodeLiteral(&instance->br, 3));
        } else if (Flag(instance)) {
            instance->filterMode = 1;
        } else {
            instance->filterMode = 0;
        }
    }
    return true;
}

}  // namespace

int ReadFrameHeader(PB_INST* instance) {
    // After a failed size change there is nothing to decode into.
    if (instance->frameDataSize < kMinFrameBytes || !HasFrameBuffers(instance) || instance->quantizer == nullptr)
        return 0;
    BIT_READER* bits = &instance->bitReader;
    const uint8_t* frame = bits->buffer;
    instance->frameType = static_cast<uint8_t>(ReadBits(bits, 1));
    const uint32_t q = ReadBits(bits, 6);
    instance->multiStream = ReadBits(bits, 1);
    if (instance->frameType == 0) {
        instance->version = static_cast<uint8_t>(ReadBits(bits, 5));
        instance->profile = static_cast<uint8_t>(ReadBits(bits, 2));
        if (instance->version > kMaxVersion) return 0;
        std::memcpy(instance->quantizer->qTable, kAcDequantTable, sizeof(instance->quantizer->qTable));
        if (!ReadKeyFrameFields(instance)) return 0;
    } else {
        if (HasSecondPartition(instance)) {
            StartBoolReader(&instance->br, frame, instance->frameDataSize, 3);
            instance->secondPartitionOffset = ReadBits(bits, 16);
        } else {
            StartBoolReader(&instance->br, frame, instance->frameDataSize, 1);
        }
        instance->refreshGolden = Flag(instance);
        if (instance->profile != 0) {
            instance->deblockFlags = static_cast<uint8_t>(Flag(instance));
            if (instance->deblockFlags == 1) instance->deblockFlags = static_cast<uint8_t>(2 | Flag(instance));
        }
    }
    instance->useHuffman = Flag(instance);
    // Huffman bits only ever come from a partition of their own.
    if (instance->useHuffman != 0 && !HasSecondPartition(instance)) return 0;

    QUANT_STATE* quantizer = instance->quantizer;
    quantizer->qIndex = q;
    quantizer->qValue = quantizer->qTable[q];
    if (quantizer->qTable[q] != quantizer->builtForValue) {
        quantizer->builtForValue = quantizer->qValue;
        g_setupCoefficientOrder(quantizer);
        BuildDequantTables(quantizer);
    }
    return 1;
}

}  // namespace Vp6
