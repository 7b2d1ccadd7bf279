// VP6 postprocessing and output scaling per frame. RunPostProcessing at
// level 6 (deblocking and deringing; grain off, then on) on decoded 640 x 480
// frames beside libpostproc's deblocking and deringing of the same planes;
// OutputScaledFrame 256 x 192 -> 320 x 240 (5/4) and 320 x 240 -> 640 x 480
// (2/1) beside libswscale's bilinear scaler. Each peer runs with its
// processor-specific code off (plain C) and on (its default). Reports the
// allocations of a steady frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
#include <libpostproc/postprocess.h>
#include <libswscale/swscale.h>
}

#include "bench/countingallocator.h"
#include "bench/countingnew.h"
#include "tools/vp6enc/vp6enc.h"
#include "videodecoder/vp6decoder.h"
#include "videodecoder/vp6instance.h"
#include "videodecoder/vp6postproc.h"

namespace {

using namespace Vp6;

// Both are multiples of 16, which BM_LibPostproc relies on for its map of one quantiser per 16 x
// 16 block.
constexpr uint32_t kWidth = 640, kHeight = 480;
// The benchmarks cycle through these frames, so that they don't time one picture alone.
constexpr uint32_t kDecodedFrames = 8;
// The peer's quantiser (MPEG scale 1..31) for a mid-quality stream.
constexpr int kPeerQuantiser = 10;

// The decoder's allocations (and frees), counted.
bench::CountingAllocator g_decoderAllocations;

// A running total; callers take the difference around one frame. Frees count as well, so a buffer
// allocated and released within a frame adds two.
uint64_t AllAllocations() { return bench::HeapCalls() + g_decoderAllocations.calls; }

// A started decoder with `frames` decoded frames of a vp6enc clip kept
// beside it (each a copy of the decoder's frame buffer).
struct DecodedClip {
    // Stays started for the rest of the run, since the benchmarks use its postprocessor, strides
    // and block information.
    PB_INST* decoder = nullptr;
    std::vector<std::vector<uint8_t>> frames;
    // Both are read after the last frame, and that one pair is used for postprocessing all the
    // kept frames.
    uint32_t version = 0, qIndex = 0;
};

// Makes the clip of a given size once and returns the same one afterwards. The list holds
// pointers, so references given out earlier survive its growth. The clip is const but the decoder
// it points to is not: settings a benchmark writes there stay for the next run.
const DecodedClip& Decoded(uint32_t width, uint32_t height) {
    static std::vector<std::pair<uint64_t, DecodedClip*>> clips;
    // Width fills the upper half, so 256 x 192 and 192 x 256 differ. It is widened first because a
    // 32-bit value can't be shifted by 32.
    const uint64_t key = uint64_t{width} << 32 | height;
    for (auto& [k, clip] : clips)
        if (k == key) return *clip;
    // Must come before the decoder is started, so that its buffers come from the counting
    // allocator.
    VP6_SetAllocator(&g_decoderAllocations);
    VP6_InitLibrary();
    auto* clip = new DecodedClip;
    vp6enc::Options options;
    options.q = 30;
    vp6enc::Encoder encoder(options);
    VP6_StartDecoder(&clip->decoder, width, height);
    std::string error;
    for (uint32_t i = 0; i < kDecodedFrames; ++i) {
        std::vector<uint8_t> frame;
        if (!encoder.Encode(vp6enc::MakeMovingPicture(width, height, i), frame, error)) {
            std::fprintf(stderr, "frame %u: %s\n", i, error.c_str());
            std::abort();
        }
        VP6_DecodeFrameToYUV(clip->decoder, frame.data(), static_cast<uint32_t>(frame.size()), 0, 0);
        const PB_INST* d = clip->decoder;
        // Takes in the borders and one luma stride beyond the three planes. The copy has to begin
        // at the buffer's start, because the plane origins used later are offsets from there.
        const size_t bytes = size_t{d->yPlaneSize} + d->geometry.yStride + 2 * size_t{d->uvPlaneSize};
        // A copy, since later decodes reuse the decoder's buffers.
        clip->frames.emplace_back(d->lastFrame, d->lastFrame + bytes);
    }
    clip->version = clip->decoder->version;
    clip->qIndex = clip->decoder->avgQIndex;
    // Entered only when complete, so a search never finds a half-filled clip.
    clips.emplace_back(key, clip);
    return *clip;
}

// Divides by all iterations with no warm-up left out, so callers must allocate what they need
// before the loop.
void CountSteady(benchmark::State& state, uint64_t allocations) {
    state.counters["allocs_per_steady_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_PostProcLevel6(benchmark::State& state) {
    const DecodedClip& clip = Decoded(kWidth, kHeight);
    PB_INST* d = clip.decoder;
    PP_INST* pp = d->postProc;
    std::vector<uint8_t> dest(clip.frames[0].size());
    // The library may call this function several times, with growing iteration counts and for both
    // arguments, while the postprocessor lives on. The buffers are therefore made only if absent,
    // and outside the timing.
    if (!HasPostProcBuffers(pp)) AllocatePostProcBuffers(pp, clip.qIndex);
    // Set on every run, as the value from an earlier run would otherwise still apply.
    pp->ppAddNoise = static_cast<uint32_t>(state.range(0));
    uint64_t allocations = 0;
    size_t i = 0;
    for (auto _ : state) {
        const uint64_t before = AllAllocations();
        // The block information is the decoder's own as the last decoded frame left it, and serves
        // for all the kept frames.
        RunPostProcessing(pp, clip.version, 1, 6, clip.qIndex, clip.frames[i].data(), dest.data(),
                          reinterpret_cast<const uint8_t*>(d->blockInfo), 4, 1);
        allocations += AllAllocations() - before;
        benchmark::DoNotOptimize(dest.data());
        i = (i + 1) % clip.frames.size();
    }
    CountSteady(state, allocations);
    state.SetLabel(state.range(0) ? "640x480 level 6, grain" : "640x480 level 6");
}
BENCHMARK(BM_PostProcLevel6)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The peer: horizontal and vertical deblocking and deringing of the same
// planes into a separate picture.
void BM_LibPostproc(benchmark::State& state) {
    const DecodedClip& clip = Decoded(kWidth, kHeight);
    const PP_INST* pp = clip.decoder->postProc;
    const bool vector = state.range(0) != 0;
    // Without the automatic flag no processor features are passed, which leaves the plain C code.
    pp_context* context = pp_get_context(kWidth, kHeight, PP_FORMAT_420 | (vector ? PP_CPU_CAPS_AUTO : 0));
    // Horizontal deblocking, vertical deblocking and deringing, each switched by the quality
    // level; the maximum turns all three on for luma and chroma.
    pp_mode* mode = pp_get_mode_by_name_and_quality("hb:a,vb:a,dr:a", PP_QUALITY_MAX);
    std::vector<uint8_t> y(size_t{kWidth} * kHeight), u(y.size() / 4), v(y.size() / 4);
    uint8_t* dst[3] = {y.data(), u.data(), v.data()};
    const int dstStride[3] = {int(kWidth), int(kWidth / 2), int(kWidth / 2)};
    // The source keeps the decoder's bordered strides while the destination is packed.
    const int srcStride[3] = {int(pp->ppYStride), int(pp->ppUVStride), int(pp->ppUVStride)};
    // One quantiser per macroblock, 40 x 30 = 1200 entries, all alike. The row length passed
    // below, kWidth / 16, must match.
    std::vector<int8_t> qp(size_t{kWidth / 16} * (kHeight / 16), kPeerQuantiser);
    size_t i = 0;
    for (auto _ : state) {
        const uint8_t* base = clip.frames[i].data();
        // The origins skip the borders and lead to the first visible sample of each plane.
        const uint8_t* src[3] = {base + pp->ppYOrigin, base + pp->ppUOrigin, base + pp->ppVOrigin};
        pp_postprocess(src, srcStride, dst, dstStride, kWidth, kHeight, qp.data(), kWidth / 16, mode, context, 0);
        benchmark::DoNotOptimize(y.data());
        i = (i + 1) % clip.frames.size();
    }
    pp_free_mode(mode);
    pp_free_context(context);
    state.SetLabel(vector ? "processor-specific code on" : "plain C");
}
BENCHMARK(BM_LibPostproc)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The ratio has to agree with the sizes in both directions: shown = coded * num / den, as in 256 *
// 5 / 4 = 320 and 192 * 5 / 4 = 240.
struct ScaleCase {
    uint32_t codedWidth, codedHeight, shownWidth, shownHeight, num, den;
};
const ScaleCase kScales[] = {{256, 192, 320, 240, 5, 4}, {320, 240, 640, 480, 2, 1}};

// An output picture as the decoder's scaled frame: the request with a
// 16-sample border, stride equal to width.
struct ScaledPicture {
    // For 320 x 240 shown, the picture is 352 x 272 with its border: 95,744 luma bytes, or 143,616
    // with both chroma planes.
    explicit ScaledPicture(const ScaleCase& c) : bytes(size_t(c.shownWidth + 32) * (c.shownHeight + 32) * 3 / 2) {
        desc.yWidth = desc.yStride = static_cast<int32_t>(c.shownWidth + 32);
        desc.yHeight = static_cast<int32_t>(c.shownHeight + 32);
        desc.uvWidth = desc.uvStride = desc.yWidth / 2;
        desc.uvHeight = desc.yHeight / 2;
    }
    // Called before each frame, because the scaler gets the descriptor by address and every frame
    // should start from the same pointers. At 352 x 272, U starts at byte 95,744 and V at 119,680.
    void Reset() {
        desc.yPlane = desc.frameBase = bytes.data();
        desc.uPlane = desc.yPlane + size_t(desc.yWidth) * desc.yHeight;
        desc.vPlane = desc.uPlane + size_t(desc.uvWidth) * desc.uvHeight;
    }
    std::vector<uint8_t> bytes;
    YUV_FRAME_DESC desc{};
};

void BM_OutputScaledFrame(benchmark::State& state) {
    const ScaleCase& c = kScales[state.range(0)];
    const DecodedClip& clip = Decoded(c.codedWidth, c.codedHeight);
    PP_INST* pp = clip.decoder->postProc;
    // The decoder is shared between runs, so each run writes all these fields afresh. One ratio
    // serves both directions.
    pp->ppLevel = 0;
    pp->ppGeometry.hScaleNum = pp->ppGeometry.vScaleNum = c.num;
    pp->ppGeometry.hScaleDen = pp->ppGeometry.vScaleDen = c.den;
    pp->ppGeometry.displayWidth = c.shownWidth;
    pp->ppGeometry.displayHeight = c.shownHeight;
    pp->ppGeometry.scalingMode = 0;
    ScaledPicture picture(c);
    // The scaler takes a writable frame. Working on a copy keeps the cached frames as decoded for
    // BM_Swscale, which reads the same clips.
    std::vector<std::vector<uint8_t>> frames = clip.frames;
    uint64_t allocations = 0;
    size_t i = 0;
    for (auto _ : state) {
        picture.Reset();
        const uint64_t before = AllAllocations();
        OutputScaledFrame(pp, frames[i].data(), &picture.desc);
        allocations += AllAllocations() - before;
        benchmark::DoNotOptimize(picture.bytes.data());
        i = (i + 1) % frames.size();
    }
    CountSteady(state, allocations);
    char label[48];
    std::snprintf(label, sizeof(label), "%ux%u -> %ux%u", c.codedWidth, c.codedHeight, c.shownWidth, c.shownHeight);
    state.SetLabel(label);
}
BENCHMARK(BM_OutputScaledFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The peer: libswscale's bilinear scaler from the same planes into a
// picture of the shown size. Its processor-specific code is chosen when the
// context is made: forced off, or left to its detection.
void BM_Swscale(benchmark::State& state) {
    const ScaleCase& c = kScales[state.range(0)];
    const bool vector = state.range(1) != 0;
    const DecodedClip& clip = Decoded(c.codedWidth, c.codedHeight);
    const PP_INST* pp = clip.decoder->postProc;
    av_force_cpu_flags(vector ? -1 : 0);
    SwsContext* context = sws_getContext(int(c.codedWidth), int(c.codedHeight), AV_PIX_FMT_YUV420P, int(c.shownWidth),
                                         int(c.shownHeight), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                         nullptr);
    // The override holds for the whole process, so detection is restored as soon as this context
    // has made its choice.
    av_force_cpu_flags(-1);
    // Only the shown picture, without the 16-sample border that ScaledPicture has.
    std::vector<uint8_t> y(size_t{c.shownWidth} * c.shownHeight), u(y.size() / 4), v(y.size() / 4);
    uint8_t* dst[3] = {y.data(), u.data(), v.data()};
    const int dstStride[3] = {int(c.shownWidth), int(c.shownWidth / 2), int(c.shownWidth / 2)};
    const int srcStride[3] = {int(pp->ppYStride), int(pp->ppUVStride), int(pp->ppUVStride)};
    size_t i = 0;
    for (auto _ : state) {
        const uint8_t* base = clip.frames[i].data();
        const uint8_t* src[3] = {base + pp->ppYOrigin, base + pp->ppUOrigin, base + pp->ppVOrigin};
        // Passes the picture as a single slice, from row 0 over the full coded height.
        sws_scale(context, src, srcStride, 0, int(c.codedHeight), dst, dstStride);
        benchmark::DoNotOptimize(y.data());
        i = (i + 1) % clip.frames.size();
    }
    sws_freeContext(context);
    char label[64];
    std::snprintf(label, sizeof(label), "%ux%u -> %ux%u, %s", c.codedWidth, c.codedHeight, c.shownWidth, c.shownHeight,
                  vector ? "processor-specific code on" : "plain C");
    state.SetLabel(label);
}
// The first argument picks the row of kScales, the second turns the processor-specific code off or
// on.
BENCHMARK(BM_Swscale)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
