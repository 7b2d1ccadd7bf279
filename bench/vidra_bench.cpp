// The video library: STF subtitle files of growing size through the parser
// (a plain table, and a header of many cells that names its columns late,
// whose keyword searches must not go over the rest of the file per cell),
// and a writer-made 320 x 240 VP6 movie streamed from memory through the
// chunk streamer, the chunk getter, a DECODER and the VP6 codec, beside the
// same frames decoded directly by the decoder library. Reports bytes or
// frames per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "basaltcore/file/stream.h"
#include "tests/support/vidra/alignedheap.h"
#include "tests/support/vidra/moviewriter.h"
#include "videodecoder/vp6decoder.h"
#include "vidra/source/av/cmn/avplayer.h"
#include "vidra/source/av/cmn/avsubtitle.h"

namespace {

void Install() { vidratest::InstallAlignedHeap(); }

std::string PlainStf(int64_t lines) {
    std::string text = "FRAME\tSTRINGID\tX\tY\tJUSTIFY_X\tR\n";
    for (int64_t i = 0; i < lines; ++i) text += std::to_string(i * 10) + "\t" + std::to_string(i) + "\t40\t300\tleft\t200\n";
    return text;
}

// Many header cells before the only keyword, which comes after every line.
std::string LateHeaderStf(int64_t lines) {
    std::string text(static_cast<size_t>(lines), '\t');
    text += "\n";
    for (int64_t i = 0; i < lines; ++i) text += "1\t2\n";
    return text + "FRAME\n";
}

template <std::string (*Make)(int64_t)>
void BM_StfParse(benchmark::State& state) {
    Install();
    const std::string text = Make(state.range(0));
    for (auto _ : state) {
        Vidra::AV_SUBTITLE_ARRAY schedule;
        schedule.Parse(text.data(), text.size());
        benchmark::DoNotOptimize(schedule.GetCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK_TEMPLATE(BM_StfParse, PlainStf)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_StfParse, LateHeaderStf)->Arg(1000)->Arg(10000)->Arg(100000);

constexpr uint32_t kFrames = 60;
const std::vector<vidratest::Vp6Frame>& Frames() {
    static const auto frames = vidratest::MakeVp6Frames(15, 20, kFrames, 30, 9);
    return frames;
}

void BM_MovieThroughDecoder(benchmark::State& state) {
    Install();
    const vidratest::Bytes movie = vidratest::WriteMovie(320, 240, 25, 1, Frames());
    std::vector<uint8_t> buffer(STREAM_controlsize(2, 4, 2) + (1u << 20));
    for (auto _ : state) {
        STREAM_HANDLE stream = STREAM_create(2, 4, 2, buffer.data(), static_cast<uint32_t>(buffer.size()));
        Vidra::AV_STREAM_FILTER filters[Vidra::kMaxStreamFilters];
        Vidra::AV_SetStreamFilters(stream, filters, Vidra::AV_VideoStreamFilters(true, true, filters));
        Vidra::AV_CHUNK_CONTEXT context;
        Vidra::AV_InitChunkContext(&context, stream);
        auto* decoder = Vidra::VidraNew<Vidra::DECODER>("Vidra::DECODER", Vidra::AV_MakeChunkSource(&context, 1));
        STREAM_queuemem(stream, movie.data(), static_cast<uint32_t>(movie.size()), 0);
        uint32_t shown = 0;
        while (Vidra::FRAME* frame = decoder->GetFrame(0)) {
            benchmark::DoNotOptimize(frame->m_Planes.m_pY);
            decoder->ReleaseFrame(frame);
            ++shown;
        }
        if (shown != kFrames) state.SkipWithError("frames missing");
        delete decoder;
        STREAM_destroy(stream);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MovieThroughDecoder)->Unit(benchmark::kMillisecond);

void BM_DirectDecode(benchmark::State& state) {
    Install();
    Vp6::VP6_SetAllocator(nullptr);
    Vp6::VP6_InitLibrary();
    for (auto _ : state) {
        Vp6::PB_INST* instance = nullptr;
        Vp6::VP6_StartDecoder(&instance, 320, 240);
        for (const vidratest::Vp6Frame& frame : Frames()) {
            Vp6::VP6_DecodeFrameToYUV(instance, frame.data.data(), static_cast<uint32_t>(frame.data.size()), 320, 240);
            Vp6::YUV_FRAME_DESC desc{};
            Vp6::VP6_GetOutputFrame(instance, &desc);
            benchmark::DoNotOptimize(desc.yPlane);
        }
        Vp6::VP6_StopDecoder(&instance);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_DirectDecode)->Unit(benchmark::kMillisecond);

}  // namespace
