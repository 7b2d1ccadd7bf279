// The VP6 decoder's library state, memory functions and instance life.
#include "videodecoder/vp6instance.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6postproc.h"
#include "videodecoder/vp6routines.h"

namespace Vp6 {

Vp6Library g_vp6Library;

// Indexed by the macroblock mode, so the entries must stay in the order of the mode values.
const uint8_t kModeRefFrame[kMbModeCount] = {
    REF_LAST, REF_CURRENT, REF_LAST, REF_LAST, REF_LAST,
    REF_GOLDEN, REF_GOLDEN, REF_LAST, REF_GOLDEN, REF_GOLDEN,
};

namespace {

// The (row, column) of the macroblocks that vector prediction examines.
constexpr int32_t kNeighbourRows[12] = {-1, 0, -1, -1, -2, 0, -1, -2, -2, -1, -2, -2};
// Every pair lies in the current row to the left or in the two rows above, at most two columns to
// either side. AllocateFrameBuffers turns the pairs into flat offsets.
constexpr int32_t kNeighbourCols[12] = {0, -1, -1, 1, 0, -2, -2, -1, 1, 2, -2, 2};

// The processor speed figure the budget rule compares with: fixed.
constexpr uint32_t kSpeedFigure = 1000;
// Nonzero, so a new instance has the budget rule applied at its first buffer allocation.
constexpr uint32_t kDefaultCpuBudget = 70;

constexpr uint32_t kWorkBlockBytes = 64 * sizeof(int16_t);
constexpr uint32_t kEdgeFilterBytes = 16 * 16;
// One macroblock: four luma and two chroma blocks of 64 coefficients, 768 bytes.
constexpr uint32_t kCoeffBlockBytes = 6 * 64 * sizeof(int16_t);
// Space reserved per context record, which may be more than the record needs; the static_assert
// below guards the lower limit.
constexpr uint32_t kContextRecordBytes = 16;
constexpr uint8_t kChromaFill = 128;

// Also runs before the first allocation and after one that stopped halfway, so some of these pairs
// can still be null.
void FreeFrameArrays(PB_INST* instance) {
    FreeAligned(&instance->coeffBlocks, &instance->coeffBlocksRaw);
    FreeAligned(&instance->aboveCtxY, &instance->aboveCtxYRaw);
    FreeAligned(&instance->aboveCtxU, &instance->aboveCtxURaw);
    FreeAligned(&instance->aboveCtxV, &instance->aboveCtxVRaw);
    FreeAligned(&instance->mbModes, &instance->mbModesRaw);
    FreeAligned(&instance->mbVectors, &instance->mbVectorsRaw);
    FreeAligned(&instance->blockInfo, &instance->blockInfoRaw);
}

// Includes the postprocessing frame, which AllocateReferenceFrames does not make again. The scaled
// frame is left alone, as it does not depend on the coded size.
void FreeReferenceFrames(PB_INST* instance) {
    FreeAligned(&instance->newFrame, &instance->newFrameRaw);
    FreeAligned(&instance->goldenFrame, &instance->goldenFrameRaw);
    FreeAligned(&instance->lastFrame, &instance->lastFrameRaw);
    FreeAligned(&instance->postProcFrame, &instance->postProcFrameRaw);
    // Sized with the postprocessing frame: made again with it on next use.
    if (instance->postProc != nullptr) FreePostProcBuffers(instance->postProc);
}

template <class T>
bool AllocateArray(T** aligned, void** raw, uint64_t size) {
    *aligned = static_cast<T*>(AllocateAligned(size, raw));
    // On failure both pointers are null, since AllocateAligned clears `raw` first, so a later
    // cleanup finds nothing stale.
    return *aligned != nullptr;
}

bool AllocateFrameArrays(PB_INST* instance) {
    // One record per block column and 8 spare. For a 640 pixel wide picture, 80 columns, that is
    // 1408 bytes for luma and 768 for each chroma plane.
    const uint64_t lumaCtx = (uint64_t{instance->blockCols} + 8) * kContextRecordBytes;
    const uint64_t chromaCtx = (uint64_t{instance->blockCols} / 2 + 8) * kContextRecordBytes;
    static_assert(sizeof(BLOCK_CONTEXT) <= kContextRecordBytes);
    // The chain stops at the first failure. The arrays after it keep their old pointers, which is
    // why the caller frees all of them before calling.
    const bool made = AllocateArray(&instance->coeffBlocks, &instance->coeffBlocksRaw, kCoeffBlockBytes) &&
                      AllocateArray(&instance->aboveCtxY, &instance->aboveCtxYRaw, lumaCtx) &&
                      AllocateArray(&instance->aboveCtxU, &instance->aboveCtxURaw, chromaCtx) &&
                      AllocateArray(&instance->aboveCtxV, &instance->aboveCtxVRaw, chromaCtx) &&
                      AllocateArray(&instance->mbModes, &instance->mbModesRaw, instance->mbCount) &&
                      AllocateArray(&instance->mbVectors, &instance->mbVectorsRaw,
                                    uint64_t{instance->mbCount} * sizeof(MOTION_VECTOR)) &&
                      AllocateArray(&instance->blockInfo, &instance->blockInfoRaw,
                                    uint64_t{instance->totalBlocks} * sizeof(uint32_t));
    if (!made) {
        FreeFrameArrays(instance);
        return false;
    }
    // Every block is coded in every frame, so postprocessing may take each
    // entry as coded; the rest is filled so nothing reads undefined bytes.
    std::memset(instance->coeffBlocks, 0, kCoeffBlockBytes);
    std::memset(instance->mbModes, MB_INTRA, instance->mbCount);
    std::memset(instance->mbVectors, 0, uint64_t{instance->mbCount} * sizeof(MOTION_VECTOR));
    for (uint32_t i = 0; i < instance->totalBlocks; ++i) instance->blockInfo[i] = kBlockInfoCoded;
    return true;
}

// Y black, chroma grey: a picture that decodes from a lost reference shows so.
void FillFrame(const PB_INST* instance, uint8_t* frame) {
    std::memset(frame, 0, instance->yPlaneSize);
    // V follows U directly, so one fill covers both planes.
    std::memset(frame + instance->uOffset, kChromaFill, 2 * uint64_t{instance->uvPlaneSize});
    std::memset(frame + instance->yPlaneSize + 2 * uint64_t{instance->uvPlaneSize}, 0,
                instance->geometry.yStride);
}

// Each frame gets one luma row of bytes beyond its three planes. On failure the frames already
// made stay attached, and the caller frees them.
bool AllocateReferenceFrames(PB_INST* instance) {
    const uint64_t frameBytes = uint64_t{instance->geometry.yStride} + instance->yPlaneSize +
                                2 * uint64_t{instance->uvPlaneSize};
    const bool made = AllocateArray(&instance->newFrame, &instance->newFrameRaw, frameBytes) &&
                      AllocateArray(&instance->goldenFrame, &instance->goldenFrameRaw, frameBytes) &&
                      AllocateArray(&instance->lastFrame, &instance->lastFrameRaw, frameBytes);
    if (!made) return false;
    FillFrame(instance, instance->newFrame);
    FillFrame(instance, instance->goldenFrame);
    FillFrame(instance, instance->lastFrame);
    return true;
}

// One plane: rows first, then the whole first and last rows outwards.
void ExtendPlane(uint8_t* origin, uint32_t width, uint32_t height, uint32_t stride, uint32_t border) {
    // The sides must come first: the first and last rows are then copied with their borders, which
    // fills the corners too. `stride` must equal width plus two borders, because a whole stride is
    // copied from the left border on.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = origin + uint64_t{y} * stride;
        std::memset(row - border, row[0], border);
        std::memset(row + width, row[width - 1], border);
    }
    uint8_t* first = origin - border;
    uint8_t* last = origin + uint64_t{height - 1} * stride - border;
    for (uint32_t y = 1; y <= border; ++y) {
        std::memcpy(first - uint64_t{y} * stride, first, stride);
        std::memcpy(last + uint64_t{y} * stride, last, stride);
    }
}

// The source stride is signed, so a picture stored bottom row first can be read with a negative
// one. A height of zero or less copies nothing.
void CopyPlane(uint8_t* to, uint32_t toStride, const uint8_t* from, int32_t fromStride, int32_t width,
               int32_t height) {
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(to + int64_t{y} * toStride, from + int64_t{y} * fromStride, static_cast<size_t>(width));
}

}  // namespace

// The allocator is shared by all instances; null selects malloc and free. Free uses whichever is
// set when it is called, so the allocator must not change while blocks are still held.
void VP6_SetAllocator(Zu::Allocator::IAllocator* allocator) { g_vp6Library.allocator = allocator; }
Zu::Allocator::IAllocator* VP6_GetAllocator() { return g_vp6Library.allocator; }

void* Allocate(uint32_t size) {
    void* block;
    if (g_vp6Library.allocator != nullptr) {
        Zu::Allocator::AllocParam none(Zu::Allocator::ALLOC_PARAM_NONE, 0);
        block = g_vp6Library.allocator->Alloc(size, &none);
    } else {
        block = std::malloc(size);
    }
    // Printed before any caller tests the result, so a failed request shows up as well, with a
    // zero address.
    std::printf("alloc %d @ %" PRIxPTR "\n", static_cast<int>(size), reinterpret_cast<uintptr_t>(block));
    return block;
}

void Free(void* block) {
    if (g_vp6Library.allocator != nullptr)
        g_vp6Library.allocator->Free(block, 0);
    else
        std::free(block);
}

// Returns the aligned address and leaves in `raw` the one that has to be freed. Null means
// failure, with `raw` null too.
void* AllocateAligned(uint64_t size, void** raw) {
    *raw = nullptr;
    const uint64_t total = size + kBufferAlignment;
    // Sizes are summed in 64 bits but Allocate takes 32; without this test the cast would cut the
    // size and return a block that is too small.
    if (total > UINT32_MAX) return nullptr;
    void* block = Allocate(static_cast<uint32_t>(total));
    if (block == nullptr) return nullptr;
    *raw = block;
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // Rounds up to the next multiple, which needs an alignment that is a power of two. For an
    // alignment of 32, address 1000 becomes 1024. The shift is less than the bytes added to the
    // size, so the full size still fits behind it.
    const uintptr_t aligned = (address + kBufferAlignment - 1) & ~uintptr_t{kBufferAlignment - 1};
    return static_cast<uint8_t*>(block) + (aligned - address);
}

// Makes the record and the three work blocks only; the quantiser, the postprocessing record and
// the frames come from separate calls.
PB_INST* CreateInstance() {
    auto* instance = static_cast<PB_INST*>(Allocate(sizeof(PB_INST)));
    if (instance == nullptr) return nullptr;
    // The zero fill matters: null pointers mark what is not made yet, both for FreeInstance and
    // for the tests of later calls, and the zero Huffman flag forces the first table build.
    std::memset(static_cast<void*>(instance), 0, sizeof(PB_INST));
    // AllocateFrameBuffers divides by these and refuses a zero.
    instance->geometry.blockWidth = 8;
    instance->geometry.blockHeight = 8;
    const bool made =
        AllocateArray(&instance->residualBlock, &instance->residualBlockRaw, kWorkBlockBytes) &&
        AllocateArray(&instance->predictionBlock, &instance->predictionBlockRaw, kWorkBlockBytes) &&
        AllocateArray(&instance->edgeFilterBlock, &instance->edgeFilterBlockRaw, kEdgeFilterBytes);
    if (!made) {
        // Releases whichever work blocks were made before the failure.
        FreeInstance(instance);
        return nullptr;
    }
    instance->cpuBudget = kDefaultCpuBudget;
    // Taken once here, so g_recon must be filled in before an instance is created.
    instance->idctByCount = g_recon.idctByCount;
    return instance;
}

// Expects no quantiser to be attached yet, as an earlier one would be lost.
bool CreateQuantizer(PB_INST* instance) {
    auto* quantizer = static_cast<QUANT_STATE*>(Allocate(sizeof(QUANT_STATE)));
    if (quantizer == nullptr) return false;
    std::memset(static_cast<void*>(quantizer), 0, sizeof(QUANT_STATE));
    // Attached before its tables are made, so after a failure below FreeInstance still finds and
    // frees the record. This function does not clean up itself.
    instance->quantizer = quantizer;
    // The storage order never changes; installing it now means a stream that
    // starts with an inter frame (whose step matches the empty tables) still
    // has one.
    g_setupCoefficientOrder(quantizer);
    if (!AllocateArray(&quantizer->yDequant, &quantizer->yDequantRaw, 64 * sizeof(int16_t)) ||
        !AllocateArray(&quantizer->uvDequant, &quantizer->uvDequantRaw, 64 * sizeof(int16_t)))
        return false;
    // Until a key frame sets a step the tables are not built: zero factors
    // then, rather than whatever the new blocks held.
    std::memset(quantizer->yDequant, 0, 64 * sizeof(int16_t));
    std::memset(quantizer->uvDequant, 0, 64 * sizeof(int16_t));
    return true;
}

bool CreatePostProc(PB_INST* instance) {
    auto* record = static_cast<PP_INST*>(Allocate(sizeof(PP_INST)));
    if (record == nullptr) return false;
    std::memset(static_cast<void*>(record), 0, sizeof(PP_INST));
    instance->postProc = record;
    // The geometry may still be empty at this point; AllocateFrameBuffers configures the record
    // again once the sizes are known.
    ConfigurePostProc(record, instance->geometry);
    record->ppAddNoise = 1;
    return true;
}

// Derives the plane layout from the geometry alone, so the strides must be set first. It has to
// match the plane offsets and sizes set in AllocateFrameBuffers, because both describe the same
// buffers.
void ConfigurePostProc(PP_INST* record, const FRAME_GEOMETRY& geometry) {
    record->ppGeometry = geometry;
    record->ppBlockCols = geometry.codedWidth / 8;
    record->ppBlockRows = geometry.codedHeight / 8;
    record->ppYStride = geometry.yStride;
    record->ppUVStride = geometry.uvStride;
    // What the stride has beyond the picture, split over both sides: a width of 640 in a stride of
    // 736 gives 48.
    record->ppBorder = (record->ppYStride - 8 * record->ppBlockCols) / 2;
    const uint32_t border = record->ppBorder;
    const uint32_t lumaRows = geometry.codedHeight + 2 * border;
    // Origins are byte offsets of the first visible pixel, past the top and left borders. For
    // 640x480 with a stride of 736 luma starts at 48 * 736 + 48 = 35376.
    record->ppYOrigin = border * record->ppYStride + border;
    record->ppUOrigin = lumaRows * record->ppYStride + (border / 2) * record->ppUVStride + border / 2;
    // V lies one bordered chroma plane after U, that is height / 2 + border rows. In the same
    // example U starts at 432792 and V, 288 rows of 368 bytes later, at 538776.
    record->ppVOrigin = lumaRows * record->ppYStride + (geometry.codedHeight / 2 + border) * record->ppUVStride +
                        (border / 2) * record->ppUVStride + border / 2;
    record->ppYBlocks = record->ppBlockCols * record->ppBlockRows;
    record->ppUVBlocks = record->ppYBlocks / 4;
    record->ppTotalBlocks = record->ppYBlocks + 2 * record->ppUVBlocks;
}

// The level depends on the fixed speed figure: 1000 passes the first test, so it becomes 0
// whatever the budget. The budget itself is only stored.
void ApplyCpuBudget(PB_INST* instance, uint32_t budget) {
    instance->cpuBudget = budget;
    if (kSpeedFigure > 150)
        instance->postProcLevel = 0;
    else if (kSpeedFigure > 100)
        instance->postProcLevel = 8;
    else if (kSpeedFigure > 90)
        instance->postProcLevel = 4;
    else if (kSpeedFigure > 80)
        instance->postProcLevel = 5;
    else
        instance->postProcLevel = 6;
}

// Sets up everything that depends on the coded size, and is called again when that size changes.
// Old buffers and their pictures are gone afterwards, on success and on failure alike, so decoding
// can go on only after a true result.
bool AllocateFrameBuffers(PB_INST* instance) {
    // Overwrites the postprocessing level at each allocation; a budget of zero leaves the level as
    // it was set.
    if (instance->cpuBudget != 0) ApplyCpuBudget(instance, instance->cpuBudget);
    FRAME_GEOMETRY& g = instance->geometry;
    // Sizes come from a key frame (at most 4080 pixels a side) or the caller:
    // refuse what does not fit the 32-bit sizes rather than wrap.
    const uint64_t yStride = uint64_t{g.codedWidth} + 2 * kFrameBorder;
    const uint64_t yPlane = (uint64_t{g.codedHeight} + 2 * kFrameBorder) * yStride;
    // A frame takes one and a half luma planes plus a row, so twice the luma plane is a simple
    // upper bound for the 32-bit sizes and offsets below.
    if (g.blockWidth == 0 || g.blockHeight == 0 || yPlane * 2 > UINT32_MAX) {
        FreeFrameArrays(instance);
        FreeReferenceFrames(instance);
        return false;
    }
    instance->blockCols = g.codedWidth / g.blockWidth;
    instance->blockRows = g.codedHeight / g.blockHeight;
    // Both chroma planes together add half as many blocks as luma: 640x480 has 4800 luma blocks
    // and 7200 in total.
    instance->totalBlocks = instance->blockRows * instance->blockCols * 3 / 2;
    g.yStride = static_cast<uint32_t>(yStride);
    g.uvStride = g.yStride / 2;
    instance->yPlaneSize = static_cast<uint32_t>(yPlane);
    instance->uvPlaneSize = instance->yPlaneSize / 4;
    instance->yOffset = 0;
    // The planes lie one after another, Y, U, V, each with its borders. The offsets point at the
    // start of the plane, not at the first visible pixel.
    instance->uOffset = instance->yPlaneSize;
    instance->vOffset = instance->yPlaneSize + instance->uvPlaneSize;
    // Partial macroblocks round up, and a margin is added on each side so that neighbour lookups
    // at the picture edge stay inside the arrays.
    instance->mbRows = (g.codedHeight + 15) / 16 + 2 * kMbMargin;
    instance->mbCols = (g.codedWidth + 15) / 16 + 2 * kMbMargin;
    instance->mbCount = instance->mbRows * instance->mbCols;
    // Flat distances in the macroblock arrays, valid only for this column count: with 46 columns
    // the pair (-1, 1) becomes -45.
    for (uint32_t i = 0; i < 12; ++i)
        instance->mbNeighbourOffsets[i] = kNeighbourRows[i] * static_cast<int32_t>(instance->mbCols) + kNeighbourCols[i];
    // Must follow the stride assignments above, from which the record takes its border and
    // origins.
    if (instance->postProc != nullptr) ConfigurePostProc(instance->postProc, g);

    // Freed before the new ones are made, so two sets are not held at once.
    FreeFrameArrays(instance);
    FreeReferenceFrames(instance);
    if (!AllocateFrameArrays(instance)) return false;
    if (!AllocateReferenceFrames(instance)) {
        FreeFrameArrays(instance);
        FreeReferenceFrames(instance);
        return false;
    }
    // Made only when the requested size differs from the coded one, and then kept over later
    // calls, as its size depends on the request alone.
    if (instance->scaledFrame == nullptr && instance->requestedWidth != 0 &&
        (g.codedWidth != instance->requestedWidth || g.codedHeight != instance->requestedHeight)) {
        // One and a half bytes per pixel with 32 extra pixels each way: 640x480 needs 672 * 512 *
        // 3 / 2 = 516096 bytes.
        const uint64_t bytes = (uint64_t{instance->requestedWidth} + 32) * 3 *
                               (uint64_t{instance->requestedHeight} + 32) / 2;
        if (!AllocateArray(&instance->scaledFrame, &instance->scaledFrameRaw, bytes)) {
            FreeFrameArrays(instance);
            FreeReferenceFrames(instance);
            return false;
        }
    }
    return true;
}

// The layout comes from the postprocessing record; without one the borders are left as they are.
void ExtendBorders(PB_INST* instance, uint8_t* frame) {
    if (instance->postProc != nullptr) ExtendFrameBorders(instance->postProc, frame);
}

void ExtendFrameBorders(const PP_INST* pp, uint8_t* frame) {
    // Zero rows or columns must stop here: ExtendPlane works from row height - 1 and pixel width -
    // 1, which would wrap.
    if (frame == nullptr || pp->ppBlockCols == 0 || pp->ppBlockRows == 0) return;
    ExtendPlane(frame + pp->ppYOrigin, pp->ppBlockCols * 8, pp->ppBlockRows * 8, pp->ppYStride, kFrameBorder);
    ExtendPlane(frame + pp->ppUOrigin, pp->ppBlockCols * 4, pp->ppBlockRows * 4, pp->ppUVStride, kFrameBorder / 2);
    ExtendPlane(frame + pp->ppVOrigin, pp->ppBlockCols * 4, pp->ppBlockRows * 4, pp->ppUVStride, kFrameBorder / 2);
}

// Copies a picture into a frame buffer. One smaller than the frame fills only the top left part,
// and the rest keeps its former pixels.
void LoadPicture(PB_INST* instance, const YUV_FRAME_DESC* picture, uint8_t* frame) {
    const PP_INST* pp = instance->postProc;
    if (pp == nullptr || frame == nullptr || picture == nullptr) return;
    // Never write past the visible area, whatever size the picture claims.
    const int32_t yWidth = std::min<int32_t>(picture->yWidth, static_cast<int32_t>(pp->ppBlockCols * 8));
    const int32_t yHeight = std::min<int32_t>(picture->yHeight, static_cast<int32_t>(pp->ppBlockRows * 8));
    const int32_t uvWidth = std::min<int32_t>(picture->uvWidth, static_cast<int32_t>(pp->ppBlockCols * 4));
    const int32_t uvHeight = std::min<int32_t>(picture->uvHeight, static_cast<int32_t>(pp->ppBlockRows * 4));
    CopyPlane(frame + pp->ppYOrigin, pp->ppYStride, picture->yPlane, picture->yStride, yWidth, yHeight);
    CopyPlane(frame + pp->ppUOrigin, pp->ppUVStride, picture->uPlane, picture->uvStride, uvWidth, uvHeight);
    CopyPlane(frame + pp->ppVOrigin, pp->ppUVStride, picture->vPlane, picture->uvStride, uvWidth, uvHeight);
    // The copy touches only visible pixels, so the borders still show the former picture until
    // they are extended again.
    ExtendBorders(instance, frame);
}

// Accepts an instance at any stage of its setup, also one that CreateInstance gives up on.
void FreeInstance(PB_INST* instance) {
    if (instance == nullptr) return;
    if (QUANT_STATE* quantizer = instance->quantizer) {
        // The tables go first, as their raw pointers are kept in the record freed after them.
        FreeAligned(&quantizer->yDequant, &quantizer->yDequantRaw);
        FreeAligned(&quantizer->uvDequant, &quantizer->uvDequantRaw);
        Free(quantizer);
        instance->quantizer = nullptr;
    }
    FreeFrameArrays(instance);
    // Must run before the postprocessing record is freed, because it releases that record's
    // buffers through it.
    FreeReferenceFrames(instance);
    if (instance->postProc != nullptr) {
        Free(instance->postProc);
        instance->postProc = nullptr;
    }
    FreeAligned(&instance->residualBlock, &instance->residualBlockRaw);
    FreeAligned(&instance->predictionBlock, &instance->predictionBlockRaw);
    FreeAligned(&instance->edgeFilterBlock, &instance->edgeFilterBlockRaw);
    // The only place in this code that frees the scaled frame.
    FreeAligned(&instance->scaledFrame, &instance->scaledFrameRaw);
    Free(instance);
}

}  // namespace Vp6
