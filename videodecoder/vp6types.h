#pragma once

// The records of the VP6 frame decoder: one instance per movie (PB_INST) with
// its quantiser record, postprocessing record and readers. Every call comes
// from the one thread that plays the movie; nothing here locks.
//
// Records that hold pointers are this process's own (their sizes are native);
// FRAME_GEOMETRY is a block of 14 words that the postprocessing record copies.

#include <cstddef>
#include <cstdint>

namespace Vp6 {

// 14 consecutive words; the postprocessing record keeps a copy.
struct FRAME_GEOMETRY {
    uint32_t codedWidth;
    uint32_t codedHeight;
    uint32_t yStride;
    uint32_t uvStride;
    uint32_t blockWidth;
    uint32_t blockHeight;
    uint32_t hScaleNum;
    uint32_t hScaleDen;
    uint32_t vScaleNum;
    uint32_t vScaleDen;
    uint32_t scalingMode;
    uint32_t interlaced;
    uint32_t displayWidth;
    uint32_t displayHeight;
};
static_assert(sizeof(FRAME_GEOMETRY) == 14 * sizeof(uint32_t), "the geometry is 14 words");

// Samples of border around every plane of a frame buffer (chroma: half).
constexpr uint32_t kFrameBorder = 48;
// Every buffer is allocated this much larger and used from this alignment.
constexpr uint32_t kBufferAlignment = 32;
// Macroblocks of margin on every side of the macroblock grid.
constexpr uint32_t kMbMargin = 3;

// Raw header bits. Loads past `size` (the frame's bytes) read zeros.
struct BIT_READER {
    const uint8_t* buffer;
    uint32_t window;
    uint32_t bitsLeft;
    uint32_t pos;
    uint32_t size;
};

// One bool decoder per partition. `limit` is how many bytes from `buffer` lie
// inside the frame: loads past it read zeros, while `pos` keeps counting.
struct BOOL_READER {
    uint32_t range;
    uint32_t value;
    uint32_t bitCount;
    uint32_t pos;
    const uint8_t* buffer;
    uint32_t limit;
};

// Huffman bits of the coefficient partition; `end` is the frame's end.
struct HUFF_READER {
    uint32_t bitsLeft;
    uint32_t window;
    const uint8_t* next;
    const uint8_t* end;
};

struct HUFF_NODE {
    uint32_t left;
    uint32_t right;
};

enum : uint32_t { REF_CURRENT = 0, REF_LAST = 1, REF_GOLDEN = 2, REF_NONE = 4 };

enum : uint32_t {
    MB_INTER_ZERO = 0,
    MB_INTRA = 1,
    MB_INTER_DELTA = 2,
    MB_INTER_NEAREST = 3,
    MB_INTER_NEAR = 4,
    MB_GOLDEN_ZERO = 5,
    MB_GOLDEN_DELTA = 6,
    MB_INTER_FOUR = 7,
    MB_GOLDEN_NEAREST = 8,
    MB_GOLDEN_NEAR = 9,
};
constexpr uint32_t kMbModeCount = 10;

// Reference frame of each macroblock mode.
extern const uint8_t kModeRefFrame[kMbModeCount];

struct BLOCK_CONTEXT {
    uint8_t nonzeroDc;
    uint16_t refFrame;
    int16_t dc;
};

inline void ResetBlockContext(BLOCK_CONTEXT* context) {
    context->nonzeroDc = 0;
    context->refFrame = REF_NONE;
    context->dc = 0;
}

struct MOTION_VECTOR {
    int16_t x;
    int16_t y;
};

struct QUANT_STATE {
    uint32_t qIndex;
    uint32_t qValue;
    uint32_t builtForValue;
    uint32_t qTable[64];
    const uint32_t* scanTable;
    uint8_t invZigzag[64];
    int16_t* yDequant;
    int16_t* uvDequant;
    void* yDequantRaw;
    void* uvDequantRaw;
};

// The postprocessing record: the geometry the decoder sizes, the values of
// the current call and the buffers it works in (aligned pointers, raw
// allocations beside them).
struct PP_INST {
    FRAME_GEOMETRY ppGeometry;  // its `interlaced` is the record's interlace flag
    int32_t ppVersion;
    uint32_t ppFrameType;
    uint32_t ppLevel;
    uint32_t ppQIndex;
    const uint8_t* ppSource;
    uint8_t* ppDest;
    const uint8_t* ppBlockInfo;
    uint32_t ppBlockInfoStride;
    uint32_t ppCodedMask;
    uint32_t* ppBlockQIndex;
    int32_t* ppBlockVariance;
    uint8_t* ppBlockBytes;
    int32_t* ppSecondCorrectionArea;
    int32_t* ppEdgeCorrection;  // middle entry of ppEdgeCorrectionArea
    int32_t* ppEdgeCorrectionArea;
    uint8_t* ppScratchFrame;
    void* ppBlockQIndexRaw;
    void* ppBlockVarianceRaw;
    void* ppBlockBytesRaw;
    void* ppSecondCorrectionAreaRaw;
    void* ppEdgeCorrectionAreaRaw;
    void* ppScratchFrameRaw;
    uint32_t ppYOrigin;
    uint32_t ppUOrigin;
    uint32_t ppVOrigin;
    uint32_t ppYBlocks;
    uint32_t ppUVBlocks;
    uint32_t ppTotalBlocks;
    uint32_t ppBlockCols;
    uint32_t ppBlockRows;
    uint32_t ppYStride;
    uint32_t ppUVStride;
    uint32_t ppBorder;
    uint32_t ppDeinterlace;
    uint32_t ppAddNoise;
};

// The picture handed out or loaded: first visible sample of each plane.
struct YUV_FRAME_DESC {
    int32_t yWidth;
    int32_t yHeight;
    int32_t yStride;
    int32_t uvWidth;
    int32_t uvHeight;
    int32_t uvStride;
    uint8_t* yPlane;
    uint8_t* uPlane;
    uint8_t* vPlane;
    uint8_t* frameBase;
};

// One inverse transform: coefficients, factor table, residual out.
using IdctRoutine = void (*)(const int16_t* coeffs, const int16_t* dequant, int16_t* out);

// The coded-in-this-frame bit of a block's `blockInfo` entry.
constexpr uint32_t kBlockInfoCoded = 1;

struct PB_INST {
    // Coefficient model and tables.
    uint8_t dcNodeProbs[2][11];
    uint8_t acNodeProbs[2][3][6][11];
    uint8_t dcContextProbs[2][3][5];
    uint8_t runProbs[2][14];
    uint8_t coeffBands[64];
    uint8_t scanOrder[64];
    uint8_t lastPosition[64];
    uint8_t scanToStorage[64];
    HUFF_NODE dcHuffTree[2][11];
    uint16_t dcHuffLookup[2][64];
    HUFF_NODE acHuffTree[3][2][6][11];
    uint16_t acHuffLookup[3][2][6][64];
    HUFF_NODE runHuffTree[2][8];
    uint16_t runHuffLookup[2][64];
    // The probabilities each Huffman table was last built from (once
    // `huffTablesBuilt` is set): most frames change few of them, and only
    // those tables are built again.
    uint8_t huffBuiltDcProbs[2][11];
    uint8_t huffBuiltAcProbs[2][3][6][11];
    uint8_t huffBuiltRunProbs[2][14];
    uint8_t huffTablesBuilt;
    uint32_t dcZeroRun[2];
    uint32_t acEobRun[2];

    // Macroblock state read by the coefficient layer.
    uint32_t mbMode;
    BLOCK_CONTEXT leftCtxs[4];
    int16_t lastDcValues[3][3];

    // Modes and vectors of the macroblock in progress.
    uint32_t blockModes[6];
    MOTION_VECTOR blockVectors[6];
    MOTION_VECTOR nearestVector;
    MOTION_VECTOR nearVector;
    uint32_t nearestIndex;
    MOTION_VECTOR goldenNearestVector;
    MOTION_VECTOR goldenNearVector;
    uint32_t goldenNearestIndex;
    uint32_t prevMbMode;
    uint8_t ilProb;
    uint32_t ilMacroblock;

    // Geometry of the block in progress.
    uint32_t blockOffset;
    uint32_t blockStride;
    uint32_t refStride;
    uint32_t plane;
    uint32_t mvShift;
    uint32_t mvMask;
    BLOCK_CONTEXT* aboveCtx;
    BLOCK_CONTEXT* leftCtx;
    int16_t* lastDc;

    // Mode model: per context, freq[10] then repeat[10]; the probabilities
    // derived from it per context and previous mode.
    uint8_t modeStats[3][2 * kMbModeCount];
    uint8_t modeRepeatProb[3][kMbModeCount];
    uint8_t modeTreeProbs[3][kMbModeCount][9];

    // Vector model per component (0 x, 1 y).
    uint8_t mvFormProb[2];
    uint8_t mvSignProb[2];
    uint8_t mvShortProbs[2][7];
    uint8_t mvLongBitProbs[2][8];

    // Per-frame arrays (aligned pointers, raw allocations beside them).
    int16_t* coeffBlocks;
    BLOCK_CONTEXT* aboveCtxY;
    BLOCK_CONTEXT* aboveCtxU;
    BLOCK_CONTEXT* aboveCtxV;
    uint8_t* mbModes;
    MOTION_VECTOR* mbVectors;
    uint32_t* blockInfo;
    void* coeffBlocksRaw;
    void* aboveCtxYRaw;
    void* aboveCtxURaw;
    void* aboveCtxVRaw;
    void* mbModesRaw;
    void* mbVectorsRaw;
    void* blockInfoRaw;

    // Work blocks.
    int16_t* residualBlock;
    int16_t* predictionBlock;
    uint8_t* edgeFilterBlock;
    void* residualBlockRaw;
    void* predictionBlockRaw;
    void* edgeFilterBlockRaw;

    QUANT_STATE* quantizer;

    BOOL_READER br;
    BOOL_READER br2;
    HUFF_READER huffReader;
    BIT_READER bitReader;

    // Header values.
    uint8_t version;
    uint8_t profile;
    uint8_t frameType;
    uint8_t filterMode;
    uint8_t maxVectorLengthBits;
    uint8_t deblockFlags;
    uint32_t multiStream;
    uint32_t secondPartitionOffset;
    uint32_t useHuffman;
    uint32_t refreshGolden;
    uint32_t varianceThreshold;

    FRAME_GEOMETRY geometry;
    uint32_t frameDataSize;
    uint32_t blockRows;
    uint32_t blockCols;
    uint32_t totalBlocks;
    uint32_t yPlaneSize;
    uint32_t uvPlaneSize;
    uint32_t yOffset;
    uint32_t uOffset;
    uint32_t vOffset;
    uint32_t mbCount;
    uint32_t mbRows;
    uint32_t mbCols;

    uint32_t outputWidth;
    uint32_t outputHeight;
    uint32_t requestedWidth;
    uint32_t requestedHeight;

    // Frame buffers.
    uint8_t* newFrame;
    uint8_t* goldenFrame;
    uint8_t* lastFrame;
    uint8_t* postProcFrame;
    uint8_t* scaledFrame;
    void* newFrameRaw;
    void* goldenFrameRaw;
    void* lastFrameRaw;
    void* postProcFrameRaw;
    void* scaledFrameRaw;

    const IdctRoutine* idctByCount;
    PP_INST* postProc;

    uint32_t postProcLevel;
    uint32_t cpuBudget;
    uint32_t avgQIndex;
    uint32_t lumaClampLow;
    uint32_t lumaClampHighMargin;
    uint32_t deinterlace;
    uint32_t addNoise;

    int32_t mbNeighbourOffsets[12];
};

}  // namespace Vp6
