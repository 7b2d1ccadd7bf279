// The VP6 decoder on whole clips made by vp6enc (preloaded, the decoder
// restarted per clip): VP6_DecodeFrameToYUV + VP6_GetOutputFrame per frame,
// beside a plain loop doing the same reconstruction from the coefficients,
// modes and vectors the encoder recorded (no bitstream: dequantisation and
// inverse transform, prediction with the same filters, border extension),
// and a copy of each output picture as the floor. Reports ns per frame and
// the allocations of a steady frame (operator new and the decoder's own).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/countingnew.h"
#include "common/allocator.h"
#include "tools/vp6enc/vp6enc.h"
#include "videodecoder/vp6decoder.h"
#include "videodecoder/vp6idct.h"
#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6macroblock.h"
#include "videodecoder/vp6routines.h"

namespace {

using namespace Vp6;

// Pictures per clip. BM_CopyOutputFrame repeats its copy this many times, so one iteration of it
// covers as many frames as one iteration of the two decoding benchmarks.
constexpr uint32_t kClipFrames = 300;

// The rows of kClips fill these fields by position, and all share one type, so a changed order
// here would still compile and give other clips. All but the two sizes go to the encoder as
// options; deblock is also read by BM_PlainReconstruction.
struct ClipShape {
    uint32_t width, height, q, huffman, profile, filterMode, deblock;
};

// The clips, by benchmark argument.
const ClipShape kClips[] = {
    {320, 240, 10, 0, 0, 0, 0}, {320, 240, 30, 0, 0, 0, 0}, {320, 240, 50, 0, 0, 0, 0},
    {320, 240, 30, 1, 0, 0, 0}, {320, 240, 30, 0, 3, 1, 1}, {320, 240, 30, 1, 3, 2, 0},
    {640, 480, 30, 0, 0, 0, 0}, {640, 480, 30, 1, 3, 1, 1}, {320, 240, 10, 1, 0, 0, 0},
    {320, 240, 50, 1, 0, 0, 0}, {320, 240, 30, 0, 3, 0, 0},
};

// Two parallel lists: records[i] holds what the encoder recorded while it wrote frames[i].
struct Clip {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<vp6enc::FrameRecord> records;
};

// The decoder's allocations, counted.
class CountingAllocator : public Zu::Allocator::IAllocator {
public:
    // Counts the request before malloc, so a failed one counts too and gives null. Free leaves the
    // count alone.
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam*) override {
        ++count;
        return std::malloc(size);
    }
    void Free(void* block, uint32_t) override { std::free(block); }
    // The object is a global that no reference may end, so both calls give a constant and nothing
    // is tracked.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // Grows for the whole run and is never reset; readers subtract two readings.
    uint64_t count = 0;
};
CountingAllocator g_decoderAllocations;

// A running total, of use only as a difference between two calls, as around each frame in
// BM_DecodeClip.
uint64_t AllAllocations() { return bench::HeapCalls() + g_decoderAllocations.count; }

// Encodes a clip on first request and keeps it for the rest of the run, so the three benchmarks
// share it and only the first pays. The returned reference stays valid as other clips are added.
// The index must be below the number of rows in kClips.
const Clip& ClipOf(size_t index) {
    static std::map<size_t, std::unique_ptr<Clip>> clips;
    // A new index gets an empty pointer here, which is how a clip not yet made is told from a
    // finished one.
    auto& slot = clips[index];
    if (slot) return *slot;
    slot = std::make_unique<Clip>();
    const ClipShape& shape = kClips[index];
    vp6enc::Options options;
    options.q = shape.q;
    options.useHuffman = shape.huffman;
    options.profile = shape.profile;
    options.filterMode = shape.filterMode;
    options.deblock = shape.deblock;
    options.keyInterval = 100;
    // One encoder serves the whole clip, because a predicted frame depends on the frames coded
    // before it.
    vp6enc::Encoder encoder(options);
    std::string error;
    for (uint32_t i = 0; i < kClipFrames; ++i) {
        std::vector<uint8_t> frame;
        // A clip with a gap would shift every later frame and record, so an encoding failure ends
        // the program rather than the one benchmark.
        if (!encoder.Encode(vp6enc::MakeMovingPicture(shape.width, shape.height, i), frame, error)) {
            std::fprintf(stderr, "clip %zu frame %u: %s\n", index, i, error.c_str());
            std::abort();
        }
        slot->frames.push_back(std::move(frame));
        // Taken straight after its own Encode, before the next picture goes in, to keep the two
        // lists in step.
        slot->records.push_back(encoder.Record());
    }
    return *slot;
}

void Label(benchmark::State& state, const ClipShape& shape) {
    char text[96];
    std::snprintf(text, sizeof(text), "%ux%u q%u %s profile%u filter%u deblock%u", shape.width, shape.height, shape.q,
                  shape.huffman ? "huffman" : "bool", shape.profile, shape.filterMode, shape.deblock);
    state.SetLabel(text);
}

void Prepare() {
    // The decoder prints each of its allocations: a few lines per start.
    static bool ready = [] {
        // The allocator goes in before the library starts, so that what the library allocates from
        // here on is counted. The static initialiser runs this once, whichever benchmark comes
        // first.
        VP6_SetAllocator(&g_decoderAllocations);
        VP6_InitLibrary();
        return true;
    }();
    (void)ready;
}

// One iteration is a whole clip through a new decoder. Starting and stopping the decoder are timed
// too, and spread over the clip's frames.
void BM_DecodeClip(benchmark::State& state) {
    Prepare();
    const size_t index = static_cast<size_t>(state.range(0));
    const Clip& clip = ClipOf(index);
    uint64_t steadyAllocations = 0;
    for (auto _ : state) {
        PB_INST* decoder = nullptr;
        VP6_StartDecoder(&decoder, kClips[index].width, kClips[index].height);
        YUV_FRAME_DESC desc;
        for (size_t i = 0; i < clip.frames.size(); ++i) {
            const uint64_t before = AllAllocations();
            VP6_DecodeFrameToYUV(decoder, clip.frames[i].data(), static_cast<uint32_t>(clip.frames[i].size()), 0, 0);
            VP6_GetOutputFrame(decoder, &desc);
            // The first two frames of each clip are left out, as a new decoder may still be
            // allocating its buffers then.
            if (i >= 2) steadyAllocations += AllAllocations() - before;
            benchmark::DoNotOptimize(desc.yPlane);
        }
        VP6_StopDecoder(&decoder);
    }
    Label(state, kClips[index]);
    const double frames = double(state.iterations()) * double(clip.frames.size());
    // A rate divides the value by the elapsed seconds and the inversion turns that over, which
    // leaves seconds / (frames * 1e-9), or nanoseconds per frame. For 300 frames in 0.3 s: 3e-7 /
    // 0.3 = 1e-6, inverted 1,000,000 ns.
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Takes off the two skipped frames of each iteration: 3 iterations of 300 frames divide by 900
    // - 6 = 894.
    state.counters["allocs_per_steady_frame"] = double(steadyAllocations) / (frames - 2 * double(state.iterations()));
}

// Reconstruction of one recorded frame into `newFrame`, then the swap,
// border extension and golden copy the decoder makes.
void ReconstructRecorded(PB_INST* instance, const vp6enc::FrameRecord& record) {
    const uint32_t yStride = instance->geometry.yStride, uvStride = instance->geometry.uvStride;
    // The instance's macroblock counts include a border of 3 on each side, while the record holds
    // only the coded ones. A picture 320 wide has 20 coded columns, so mbCols is 26 and the loop
    // runs from 3 to 22.
    const uint32_t mbCols = instance->mbCols - 6;
    for (uint32_t row = 3; row + 3 < instance->mbRows; ++row)
        for (uint32_t column = 3; column + 3 < instance->mbCols; ++column) {
            // Index in the record, without the border: with 20 coded columns, row 4 and column 5
            // give 1 * 20 + 2 = 22.
            const size_t k = size_t{row - 3} * mbCols + column - 3;
            instance->mbMode = record.modes[k];
            // The record has one vector, an x and y pair, per macroblock, so every block entry
            // gets the same one.
            for (MOTION_VECTOR& v : instance->blockVectors) v = {record.vectors[2 * k], record.vectors[2 * k + 1]};
            // Blocks 0 to 3 are the luma quarters, 4 is U and 5 is V.
            for (uint32_t b = 0; b < 6; ++b) {
                if (b < 4) {
                    instance->blockStride = instance->refStride = yStride;
                    // Luma vectors count quarter samples: 13 is 13 >> 2 = 3 whole samples and 13 &
                    // 3 = 1 quarter. Chroma has half the resolution, so the same vector counts
                    // eighths there: 1 whole and 5 eighths.
                    instance->mvShift = 2;
                    instance->mvMask = 3;
                    instance->plane = 0;
                    // Row and column still include the border, so yOffset must be the place of
                    // border macroblock (0, 0). The last two terms pick the quarter: block 3 lies
                    // 8 rows down and 8 samples right.
                    instance->blockOffset = instance->yOffset + 16 * row * yStride + 16 * column +
                                            (b >> 1) * 8 * yStride + (b & 1) * 8;
                } else {
                    instance->blockStride = instance->refStride = uvStride;
                    instance->mvShift = 3;
                    instance->mvMask = 7;
                    instance->plane = b - 3;
                    instance->blockOffset =
                        (b == 4 ? instance->uOffset : instance->vOffset) + 8 * row * uvStride + 8 * column;
                }
                int16_t* coefficients = instance->coeffBlocks + 64 * b;
                // The transform works in place on the instance's block, and the records are
                // replayed in every iteration, so it gets a copy. Macroblock 22, block 4 starts at
                // 64 * (6 * 22 + 4) = 8704.
                std::memcpy(coefficients, &record.coefficients[64 * (6 * k + b)], 64 * sizeof(int16_t));
                const int16_t* dequant = b < 4 ? instance->quantizer->yDequant : instance->quantizer->uvDequant;
                TransformAndClearBlock(g_recon.idctByCount, coefficients, dequant, instance->residualBlock,
                                       record.counts[6 * k + b]);
                // Needs the residual, mode, vector, strides and offset set above, so it comes last
                // for each block.
                ReconstructBlock(instance, b);
            }
        }
    // The finished picture becomes the reference for the next one. The raw pointers must swap
    // along with these, or each would no longer belong to its frame pointer.
    std::swap(instance->newFrame, instance->lastFrame);
    std::swap(instance->newFrameRaw, instance->lastFrameRaw);
    // Done after the swap, on the new reference, because vectors of the next frame may point
    // outside the picture.
    ExtendBorders(instance, instance->lastFrame);
    // Only a key frame renews the golden picture. The copy follows the border extension, so the
    // golden borders are filled as well.
    if (record.keyFrame)
        std::memcpy(instance->goldenFrame, instance->lastFrame,
                    uint64_t{instance->yPlaneSize} + 2 * uint64_t{instance->uvPlaneSize});
}

void BM_PlainReconstruction(benchmark::State& state) {
    Prepare();
    const size_t index = static_cast<size_t>(state.range(0));
    const Clip& clip = ClipOf(index);
    for (auto _ : state) {
        PB_INST* instance = nullptr;
        VP6_StartDecoder(&instance, kClips[index].width, kClips[index].height);
        // The first frame sets the sizes, the quantiser and the filters.
        VP6_DecodeFrameToYUV(instance, clip.frames[0].data(), static_cast<uint32_t>(clip.frames[0].size()), 0, 0);
        // Starts again at record 0, although that frame has just been decoded. The single real
        // decode is timed too, and shared out over the clip's frames.
        for (size_t i = 0; i < clip.records.size(); ++i) {
            instance->frameType = clip.records[i].keyFrame ? 0 : 1;
            // The condition covers the whole conjunction: 2 for a predicted frame of a clip with
            // deblocking, 0 for key frames and other clips. Both fields must be set before the
            // frame is rebuilt.
            instance->deblockFlags = !clip.records[i].keyFrame && kClips[index].deblock ? 2 : 0;
            ReconstructRecorded(instance, clip.records[i]);
            benchmark::DoNotOptimize(instance->lastFrame);
        }
        VP6_StopDecoder(&instance);
    }
    Label(state, kClips[index]);
    const double frames = double(state.iterations()) * double(clip.records.size());
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Decodes only the first frame, outside the timing, and copies that one picture again and again.
void BM_CopyOutputFrame(benchmark::State& state) {
    Prepare();
    const size_t index = static_cast<size_t>(state.range(0));
    const ClipShape& shape = kClips[index];
    const Clip& clip = ClipOf(index);
    PB_INST* decoder = nullptr;
    VP6_StartDecoder(&decoder, shape.width, shape.height);
    VP6_DecodeFrameToYUV(decoder, clip.frames[0].data(), static_cast<uint32_t>(clip.frames[0].size()), 0, 0);
    YUV_FRAME_DESC desc;
    // The planes in the descriptor belong to the decoder, so it is stopped only after the last
    // copy.
    VP6_GetOutputFrame(decoder, &desc);
    // Room for packed 4:2:0 planes, 115,200 bytes at 320 x 240. The descriptor's sizes must not
    // exceed the clip's, since the loops below go by the descriptor.
    std::vector<uint8_t> copy(size_t{shape.width} * shape.height * 3 / 2);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kClipFrames; ++i) {
            uint8_t* out = copy.data();
            // The source steps by stride and the copy by width, which drops the borders. U and
            // then V follow directly after luma.
            for (int32_t r = 0; r < desc.yHeight; ++r, out += desc.yWidth)
                std::memcpy(out, desc.yPlane + size_t(r) * desc.yStride, size_t(desc.yWidth));
            for (uint8_t* plane : {desc.uPlane, desc.vPlane})
                for (int32_t r = 0; r < desc.uvHeight; ++r, out += desc.uvWidth)
                    std::memcpy(out, plane + size_t(r) * desc.uvStride, size_t(desc.uvWidth));
            benchmark::DoNotOptimize(copy.data());
        }
    }
    VP6_StopDecoder(&decoder);
    Label(state, shape);
    const double frames = double(state.iterations()) * kClipFrames;
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Gives each benchmark one argument per row of kClips, so a new row is run by all three and equal
// arguments mean the same clip.
void Clips(benchmark::internal::Benchmark* b) {
    for (size_t i = 0; i < std::size(kClips); ++i) b->Arg(static_cast<int64_t>(i));
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DecodeClip)->Apply(Clips);
BENCHMARK(BM_PlainReconstruction)->Apply(Clips);
BENCHMARK(BM_CopyOutputFrame)->Apply(Clips);

}  // namespace
