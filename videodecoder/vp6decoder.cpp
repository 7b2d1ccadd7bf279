// The library interface: start-up, decoders, frames and the output picture.
#include "videodecoder/vp6decoder.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/file.h"
#include "videodecoder/vp6boolreader.h"
#include "videodecoder/vp6header.h"
#include "videodecoder/vp6huffman.h"
#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6macroblock.h"
#include "videodecoder/vp6postproc.h"
#include "videodecoder/vp6predict.h"
#include "videodecoder/vp6routines.h"

namespace Vp6 {

namespace {

constexpr uint32_t kProcessorSpeed = 733;
// The numbers VP6_SetParameter accepts; it ignores others. All carry a 32-bit value except 7,
// whose value is an address.
constexpr uint32_t kParamLevel = 0, kParamCpuBudget = 1, kParamClampLow = 5, kParamClampHigh = 6,
                   kParamLoadPicture = 7, kParamDeinterlace = 8, kParamAddNoise = 9;
// Level 9 is never stored as a level: it selects a CPU budget of 70 instead.
constexpr uint32_t kLevelMeaningBudget = 9;
constexpr uint32_t kBudgetOfLevel9 = 70;
// The generation of the global limit tables the start-up builds.
constexpr uint32_t kTableVersion = 7;

// Appends one line for a frame whose first partition ran past its end; a
// file that cannot be opened or written records nothing.
void RecordBadFrame(uint32_t counter, uint32_t position, uint32_t size) {
    using namespace platform::kernel;
    // Three ints of at most 11 characters plus four separators make 37 characters, so the line is
    // never cut short.
    char line[64];
    const int length = std::snprintf(line, sizeof(line), "%8d %8d %8d \n", static_cast<int>(counter),
                                     static_cast<int>(position), static_cast<int>(size));
    if (length <= 0) return;
    // An existing file is tried first and a new one created only after that fails, so lines
    // recorded earlier are kept.
    FileHandle file = FileOpen(kBadFramesPath, FileCreation::OpenExisting, kFileOpenWrite);
    if (file == kInvalidFile) file = FileOpen(kBadFramesPath, FileCreation::CreateNew, kFileOpenWrite);
    if (file == kInvalidFile) return;
    if (FileSeek(file, 0, SeekOrigin::End) >= 0) (void)FileWrite(file, line, static_cast<size_t>(length));
    FileClose(file);
}

void DescribeEmpty(YUV_FRAME_DESC* out) { std::memset(out, 0, sizeof(*out)); }

}  // namespace

// The order matters: ReadFrameHeader checks frameDataSize and reads through bitReader, so both are
// set before it. The second partition can start only afterwards, because its offset and its coding
// (Huffman or bool) come from the header.
int StartFrame(PB_INST* instance, const uint8_t* data, uint32_t size) {
    instance->frameDataSize = size;
    StartBitReader(&instance->bitReader, data, size);
    if (ReadFrameHeader(instance) == 0) return 0;
    if (HasSecondPartition(instance)) {
        if (instance->useHuffman)
            StartHuffReader(&instance->huffReader, data, size, instance->secondPartitionOffset);
        else
            StartBoolReader(&instance->br2, data, size, instance->secondPartitionOffset);
    }
    return 1;
}

// Must run before a decoder is used: frame decoding and output call through the routine pointers
// set here, such as g_setupCoefficientOrder in ReadFrameHeader.
void VP6_InitLibrary() {
    g_vp6Library.processorSpeed = kProcessorSpeed;
    g_setupCoefficientOrder = SetupCoefficientOrder;
    // Half the DC step, rounded down, plus 2: a table entry of 21 gives 12. BuildPostProcTables
    // takes these limits, so they are filled first.
    for (uint32_t i = 0; i < 64; ++i) g_vp6Library.postProcLimits[i] = kDcDequantTable[i] / 2 + 2;
    BuildPostProcTables(kTableVersion, g_vp6Library.postProcLimits);
    g_vp6Library.loopFilterLimits = kLoopFilterLimitsV6;
    SetupPostProcRoutines();
    SetupVectorConstants();
    SetupReconRoutines();
}

void VP6_ExitLibrary() {}

const char* VP6_GetVersionText() { return "6.1.0.5"; }

namespace {
// Rounds up to a multiple of 16: 176 stays 176 and 180 becomes 192. Sizes within 15 of the 32-bit
// maximum come back unchanged, as adding 15 would wrap them to almost nothing.
uint32_t RoundUpToMacroblock(uint32_t size) { return size > UINT32_MAX - 15 ? size : (size + 15) & ~15u; }
}  // namespace

int VP6_StartDecoder(PB_INST** out, uint32_t width, uint32_t height) {
    *out = nullptr;
    PB_INST* instance = CreateInstance();
    if (instance == nullptr) return 0;
    // The requested size decides in VP6_GetOutputFrame whether the picture must be scaled; key
    // frames replace the output size but leave the request alone.
    instance->outputWidth = instance->requestedWidth = width;
    instance->outputHeight = instance->requestedHeight = height;
    // Until a key frame sets its own, the coded size is the request's in
    // whole macroblocks, as every key frame codes it: a size between would
    // leave the planes' borders wider than the border extension fills, and
    // their origins past the end of the frame buffer.
    instance->geometry.codedWidth = RoundUpToMacroblock(width);
    instance->geometry.codedHeight = RoundUpToMacroblock(height);
    // Stops at the first step that fails; FreeInstance then has to cope with an instance that is
    // only partly built.
    if (!CreatePostProc(instance) || !CreateQuantizer(instance) || !AllocateFrameBuffers(instance)) {
        FreeInstance(instance);
        return 0;
    }
    // ReadFrameHeader rebuilds the dequantiser tables when the frame's value differs from this
    // one, so 0 makes the first nonzero value build them.
    instance->quantizer->builtForValue = 0;
    instance->geometry.blockWidth = instance->geometry.blockHeight = 8;
    *out = instance;
    return 1;
}

int VP6_DecodeFrameToYUV(PB_INST* instance, const uint8_t* data, uint32_t size, uint32_t, uint32_t) {
    if (instance == nullptr || data == nullptr) return -1;
    // A refused frame leaves here, before the pictures are swapped or the frame counter moves.
    if (StartFrame(instance, data, size) == 0) return -1;
    DecodeFrameMacroblocks(instance);
    // Swaps the new and last pictures without copying. The raw pointers move along, so each
    // picture stays paired with its own allocation.
    uint8_t* decoded = instance->newFrame;
    void* decodedRaw = instance->newFrameRaw;
    instance->newFrame = instance->lastFrame;
    instance->newFrameRaw = instance->lastFrameRaw;
    instance->lastFrame = decoded;
    instance->lastFrameRaw = decodedRaw;
    // Comes before the golden copy, so that the golden picture gets the filled borders too.
    ExtendBorders(instance, instance->lastFrame);
    // A key frame always replaces the golden picture. Its type is tested separately because the
    // header code sets refreshGolden only on inter frames.
    if (instance->frameType == 0 || instance->refreshGolden != 0)
        std::memcpy(instance->goldenFrame, instance->lastFrame,
                    uint64_t{instance->yPlaneSize} + 2 * uint64_t{instance->uvPlaneSize});
    g_recon.clearVectorState();
    const uint32_t q = instance->quantizer->qIndex;
    // A running average weighing the old value three to one, restarted by key frames. From 20, an
    // index of 40 gives (60 + 40 + 2) >> 2 = 25, while indices 18 to 21 leave it at 20. It sets
    // the strength input of the postprocessing.
    instance->avgQIndex = instance->frameType == 0 ? q : (3 * instance->avgQIndex + q + 2) >> 2;
    // Reading past the end is only recorded; the frame still counts as decoded and returns 0.
    if (instance->br.pos > instance->frameDataSize)
        RecordBadFrame(g_vp6Library.frameCounter, instance->br.pos, instance->frameDataSize);
    ++g_vp6Library.frameCounter;
    return 0;
}

// The description points into the decoder's own buffers, not at a copy, so the caller must finish
// with the picture before later calls overwrite or free them.
void VP6_GetOutputFrame(PB_INST* instance, YUV_FRAME_DESC* out) {
    if (instance == nullptr || out == nullptr) return;
    if (!HasFrameBuffers(instance)) {
        DescribeEmpty(out);
        return;
    }
    const FRAME_GEOMETRY& g = instance->geometry;
    uint8_t* source = instance->lastFrame;
    // Deinterlacing needs this pass even at level 0.
    if (instance->postProcLevel != 0 || (g.interlaced != 0 && instance->deinterlace != 0)) {
        // Allocated on first need, with room for one luma line more than a picture. If this or a
        // later step fails, source stays at the decoded picture, which goes out unfiltered.
        if (instance->postProcFrame == nullptr) {
            const uint64_t bytes =
                uint64_t{instance->yPlaneSize} + g.yStride + 2 * uint64_t{instance->uvPlaneSize};
            instance->postProcFrame = static_cast<uint8_t*>(AllocateAligned(bytes, &instance->postProcFrameRaw));
        }
        PP_INST* pp = instance->postProc;
        if (instance->postProcFrame != nullptr && !HasPostProcBuffers(pp) &&
            !AllocatePostProcBuffers(pp, instance->avgQIndex))
            FreePostProcBuffers(pp);
        // The result goes to a buffer of its own because later inter frames predict from
        // lastFrame, which must stay unfiltered.
        if (instance->postProcFrame != nullptr && HasPostProcBuffers(pp) &&
            RunPostProcessing(pp, instance->version, instance->frameType, instance->postProcLevel,
                              instance->avgQIndex, instance->lastFrame, instance->postProcFrame,
                              reinterpret_cast<const uint8_t*>(instance->blockInfo), sizeof(uint32_t),
                              kBlockInfoCoded)) {
            // A low clamp of 0 turns the whole clamp off, even with a high margin set. It works in
            // place on the postprocessed picture only.
            if (instance->lumaClampLow != 0)
                g_postProc.clampLumaRange(instance->postProc, instance->lumaClampLow, instance->lumaClampHighMargin,
                                          instance->postProcFrame, instance->postProcFrame);
            source = instance->postProcFrame;
        }
    }
    // Big enough in both directions: the picture is described where it lies, at its coded size. A
    // 320x180 request with a 320x192 picture reports 192 lines.
    if (g.codedWidth >= instance->requestedWidth && g.codedHeight >= instance->requestedHeight) {
        out->yWidth = static_cast<int32_t>(g.codedWidth);
        out->yHeight = static_cast<int32_t>(g.codedHeight);
        out->yStride = static_cast<int32_t>(g.yStride);
        out->uvWidth = static_cast<int32_t>(g.codedWidth / 2);
        out->uvHeight = static_cast<int32_t>(g.codedHeight / 2);
        out->uvStride = static_cast<int32_t>(g.uvStride);
        // Each plane starts with its border, so the visible samples begin kFrameBorder lines down
        // and as many columns in, half that for chroma.
        out->yPlane = source + instance->yOffset + size_t{kFrameBorder} * g.yStride + kFrameBorder;
        out->uPlane = source + instance->uOffset + size_t{kFrameBorder / 2} * g.uvStride + kFrameBorder / 2;
        out->vPlane = source + instance->vOffset + size_t{kFrameBorder / 2} * g.uvStride + kFrameBorder / 2;
        out->frameBase = source + instance->yOffset;
    } else if (instance->scaledFrame != nullptr) {
        const int32_t width = static_cast<int32_t>(instance->requestedWidth);
        const int32_t height = static_cast<int32_t>(instance->requestedHeight);
        // The scaled picture has 16 extra luma samples on each side: a width of 320 gives rows of
        // 352. ApplyKeyFrame blanks the buffer by the same layout, so the two must change
        // together.
        out->yWidth = width + 32;
        out->yHeight = height + 32;
        out->yStride = out->yWidth;
        out->uvWidth = out->yWidth / 2;
        out->uvHeight = out->yHeight / 2;
        out->uvStride = out->yStride / 2;
        out->yPlane = out->frameBase = instance->scaledFrame;
        out->uPlane = out->yPlane + size_t(out->yWidth) * size_t(out->yHeight);
        out->vPlane = out->uPlane + size_t(out->uvWidth) * size_t(out->uvHeight);
        // Gets the description of the whole bordered picture; only afterwards are the planes moved
        // inside the border and the sizes cut back. For width 320, yPlane moves by 16 * 352 + 16 =
        // 5648 bytes while the stride stays 352.
        OutputScaledFrame(instance->postProc, source, out);
        out->yPlane += 16 * size_t(out->yStride) + 16;
        out->uPlane += 8 * size_t(out->uvStride) + 8;
        out->vPlane += 8 * size_t(out->uvStride) + 8;
        out->yWidth = width;
        out->yHeight = height;
        out->uvWidth = width / 2;
        out->uvHeight = height / 2;
    } else {
        // The picture is too small for the request and there is no buffer to scale into.
        DescribeEmpty(out);
    }
    g_recon.clearVectorState();
}

void VP6_SetParameter(PB_INST* instance, uint32_t parameter, uintptr_t value) {
    if (instance == nullptr) return;
    const uint32_t v = static_cast<uint32_t>(value);
    switch (parameter) {
        case kParamLevel:
            if (v == kLevelMeaningBudget) {
                ApplyCpuBudget(instance, kBudgetOfLevel9);
            } else {
                // Choosing a level directly clears the budget set by an earlier call.
                instance->cpuBudget = 0;
                instance->postProcLevel = v;
            }
            break;
        case kParamCpuBudget: ApplyCpuBudget(instance, v); break;
        case kParamClampLow: instance->lumaClampLow = v; break;
        case kParamClampHigh: instance->lumaClampHighMargin = v; break;
        // Fills both reference pictures, so the next inter frame can predict from the loaded
        // picture whichever one it uses.
        case kParamLoadPicture: {
            const auto* picture = reinterpret_cast<const YUV_FRAME_DESC*>(value);
            LoadPicture(instance, picture, instance->lastFrame);
            LoadPicture(instance, picture, instance->goldenFrame);
            break;
        }
        // VP6_GetOutputFrame tests this at once; the postprocessing record takes it over at the
        // next interlaced key frame.
        case kParamDeinterlace: instance->deinterlace = v; break;
        case kParamAddNoise:
            instance->addNoise = v;
            if (instance->postProc != nullptr) instance->postProc->ppAddNoise = v;
            break;
        default: break;
    }
}

int VP6_StopDecoder(PB_INST** inout) {
    // Since the caller's pointer is cleared below, stopping twice through the same variable ends
    // here and frees nothing.
    if (inout == nullptr || *inout == nullptr) return 1;
    FreeInstance(*inout);
    *inout = nullptr;
    return 1;
}

}  // namespace Vp6
