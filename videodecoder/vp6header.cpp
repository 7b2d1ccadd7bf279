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

// What one header says, read whole before any of it reaches the instance: a
// refused frame must leave the stream as the last accepted key frame set it,
// or the inter frames that follow would take their layout from it.
struct FrameHeader {
    uint8_t frameType = 0;
    uint32_t q = 0;
    uint32_t multiStream = 0;
    uint8_t version = 0;
    uint8_t profile = 0;
    uint32_t secondPartitionOffset = 0;
    bool hasSecondPartition = false;
    // Key frames.
    uint32_t interlaced = 0;
    uint32_t rows = 0, cols = 0, displayRows = 0, displayCols = 0;
    uint32_t scalingMode = 0;
    uint8_t filterMode = 0;
    uint32_t varianceThreshold = 0;
    uint8_t maxVectorLengthBits = 0;
    // Inter frames.
    uint32_t refreshGolden = 0;
    uint8_t deblockFlags = 0;
    uint32_t useHuffman = 0;
};

// Starts the bool reader past the raw bits: after them, or after the 16-bit
// offset of the second partition where there is one.
void StartPartitions(PB_INST* instance, FrameHeader& h, uint32_t rawBytes) {
    BIT_READER* bits = &instance->bitReader;
    const uint8_t* frame = bits->buffer;
    if (h.hasSecondPartition) {
        StartBoolReader(&instance->br, frame, instance->frameDataSize, rawBytes + 2);
        h.secondPartitionOffset = ReadBits(bits, 16);
    } else {
        StartBoolReader(&instance->br, frame, instance->frameDataSize, rawBytes);
    }
}

// The coded-size, scaling and filter fields of a key frame; false refuses it.
bool ReadKeyFrameFields(PB_INST* instance, FrameHeader& h) {
    h.interlaced = ReadBits(&instance->bitReader, 1);
    StartPartitions(instance, h, 2);
    h.rows = DecodeLiteral(&instance->br, 8) * 2;
    h.cols = DecodeLiteral(&instance->br, 8) * 2;
    h.displayRows = DecodeLiteral(&instance->br, 8) * 2;
    h.displayCols = DecodeLiteral(&instance->br, 8) * 2;
    // A picture without blocks has nothing to decode into.
    if (h.rows == 0 || h.cols == 0) return false;
    h.scalingMode = DecodeLiteral(&instance->br, 2);
    if (h.profile != 0) {
        if (Flag(instance)) {
            h.filterMode = 2;
            h.varianceThreshold = DecodeLiteral(&instance->br, 5) << 5;
            h.maxVectorLengthBits = static_cast<uint8_t>(DecodeLiteral(&instance->br, 3));
        } else if (Flag(instance)) {
            h.filterMode = 1;
        } else {
            h.filterMode = 0;
        }
    }
    return true;
}

void ReadInterFrameFields(PB_INST* instance, FrameHeader& h) {
    StartPartitions(instance, h, 1);
    h.refreshGolden = Flag(instance);
    if (h.profile != 0) {
        h.deblockFlags = static_cast<uint8_t>(Flag(instance));
        if (h.deblockFlags == 1) h.deblockFlags = static_cast<uint8_t>(2 | Flag(instance));
    }
}

// Applies an accepted key frame's sizes, scaling and filters; false when the
// new size cannot be allocated (the instance then refuses every frame).
bool ApplyKeyFrame(PB_INST* instance, const FrameHeader& h) {
    FRAME_GEOMETRY& g = instance->geometry;
    g.interlaced = h.interlaced;
    if (instance->postProc != nullptr) {
        instance->postProc->ppGeometry.interlaced = g.interlaced;
        if (g.interlaced != 0) instance->postProc->ppDeinterlace = instance->deinterlace;
    }
    if (g.hScaleDen == 0) g.hScaleDen = 1;
    if (g.vScaleDen == 0) g.vScaleDen = 1;
    const uint32_t oldWidth = g.hScaleNum * instance->blockCols * 8 / g.hScaleDen;
    const uint32_t oldHeight = g.vScaleNum * instance->blockRows * 8 / g.vScaleDen;
    g.displayWidth = h.displayCols * 8;
    g.displayHeight = h.displayRows * 8;
    const Ratio vertical = ScaleRatio(h.rows, h.displayRows);
    const Ratio horizontal = ScaleRatio(h.cols, h.displayCols);
    g.vScaleNum = vertical.num;
    g.vScaleDen = vertical.den;
    g.hScaleNum = horizontal.num;
    g.hScaleDen = horizontal.den;
    instance->outputWidth = g.hScaleNum * h.cols * 8 / g.hScaleDen;
    instance->outputHeight = g.vScaleNum * h.rows * 8 / g.vScaleDen;
    g.scalingMode = h.scalingMode;

    if (h.rows != instance->blockRows || h.cols != instance->blockCols) {
        g.codedWidth = h.cols * 8;
        g.codedHeight = h.rows * 8;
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
    if (h.profile != 0) {
        instance->filterMode = h.filterMode;
        if (h.filterMode == 2) {
            instance->varianceThreshold = h.varianceThreshold;
            instance->maxVectorLengthBits = h.maxVectorLengthBits;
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
    FrameHeader h;
    h.frameType = static_cast<uint8_t>(ReadBits(bits, 1));
    h.q = ReadBits(bits, 6);
    h.multiStream = ReadBits(bits, 1);
    // Inter frames take the profile of the last key frame.
    h.profile = instance->profile;
    h.version = instance->version;
    if (h.frameType == 0) {
        h.version = static_cast<uint8_t>(ReadBits(bits, 5));
        h.profile = static_cast<uint8_t>(ReadBits(bits, 2));
        if (h.version > kMaxVersion) return 0;
    }
    h.hasSecondPartition = h.multiStream != 0 || h.profile == 0;
    if (h.frameType == 0) {
        if (!ReadKeyFrameFields(instance, h)) return 0;
    } else {
        ReadInterFrameFields(instance, h);
    }
    h.useHuffman = Flag(instance);
    // Huffman bits only ever come from a partition of their own.
    if (h.useHuffman != 0 && !h.hasSecondPartition) return 0;

    instance->frameType = h.frameType;
    instance->multiStream = h.multiStream;
    instance->version = h.version;
    instance->profile = h.profile;
    if (h.hasSecondPartition) instance->secondPartitionOffset = h.secondPartitionOffset;
    instance->useHuffman = h.useHuffman;
    QUANT_STATE* quantizer = instance->quantizer;
    if (h.frameType == 0) {
        std::memcpy(quantizer->qTable, kAcDequantTable, sizeof(quantizer->qTable));
        if (!ApplyKeyFrame(instance, h)) return 0;
    } else {
        instance->refreshGolden = h.refreshGolden;
        if (h.profile != 0) instance->deblockFlags = h.deblockFlags;
    }
    quantizer->qIndex = h.q;
    quantizer->qValue = quantizer->qTable[h.q];
    if (quantizer->qTable[h.q] != quantizer->builtForValue) {
        quantizer->builtForValue = quantizer->qValue;
        g_setupCoefficientOrder(quantizer);
        BuildDequantTables(quantizer);
    }
    return 1;
}

}  // namespace Vp6
