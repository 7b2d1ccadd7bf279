// Pictures into textures: the YUV converter's YUY2 (mode 0) and 32-bit
// colour (mode 1) conversions of 320 x 240 and 640 x 480 pictures beside
// libyuv's I420ToYUY2 (checked byte for byte before timing) and I420ToARGB,
// each with libyuv's processor-specific code masked off (its plain rows)
// and on (its default); and the console video driver's Update of a 640 x
// 480 picture on the software device (convert, lock, the quad drawn into a
// 640 x 480 camera) beside a plain loop turning the same YUY2 into
// frame-buffer pixels. Counter: heap and engine allocations per steady
// frame of the driver (should be 0).
#include <benchmark/benchmark.h>

#include <libyuv/convert_from.h>
#include <libyuv/cpu_id.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "bench/countingnew.h"
#include "bench/countedenginememory.h"
#include "bench/startedengine.h"
#include "tests/support/vidra/alignedheap.h"
#include "tests/support/vidra/chunksource.h"
#include "tests/support/vidra/moviewriter.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vidra/source/decoder/cmn/vidra_vp6_codec.h"
#include "vidra/source/vd/cmn/qvvd_xbox.h"
#include "vidra/source/vd/cmn/yuvconvert.h"

namespace {

// A planar picture of varied samples, and a destination of 4 bytes a pixel.
struct Picture {
    Picture(int32_t w, int32_t h) : width(w), height(h) {
        y.resize(static_cast<size_t>(w) * h);
        u.resize(static_cast<size_t>(w / 2) * (h / 2));
        v.resize(u.size());
        uint32_t seed = 12345;
        auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24); };
        for (uint8_t& s : y) s = next();
        for (uint8_t& s : u) s = next();
        for (uint8_t& s : v) s = next();
        dst.resize(static_cast<size_t>(w) * h * 4 + 64);
    }
    uint8_t* Dst() { return dst.data() + (64 - reinterpret_cast<uintptr_t>(dst.data()) % 64) % 64; }

    int32_t width, height;
    std::vector<uint8_t> y, u, v, dst;
};

void BM_ConvertYUV420(benchmark::State& state) {
    const uint32_t mode = static_cast<uint32_t>(state.range(0));
    Picture p(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
    const int32_t bytes = mode == Vidra::YUV_MODE_YUY2 ? 2 : 4;
    for (auto _ : state) {
        Vidra::ConvertYUV420(p.y.data(), p.u.data(), p.v.data(), p.width, p.width, p.height, p.Dst(),
                             p.width * bytes, mode);
        benchmark::DoNotOptimize(p.Dst());
    }
    state.SetItemsProcessed(state.iterations() * p.width * p.height);
}
BENCHMARK(BM_ConvertYUV420)->ArgNames({"mode", "w", "h"})->Args({0, 320, 240})->Args({0, 640, 480})
    ->Args({1, 320, 240})->Args({1, 640, 480});

// libyuv with its processor-specific rows off (1) or on (-1).
template <bool kArgb>
void BM_Libyuv(benchmark::State& state) {
    libyuv::MaskCpuFlags(state.range(0) != 0 ? -1 : 1);
    Picture p(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)));
    const int32_t w = p.width, h = p.height;
    if (!kArgb) {
        // The same bytes as ours, or no figure.
        std::vector<uint8_t> ours(static_cast<size_t>(w) * h * 2);
        Vidra::ConvertYUV420(p.y.data(), p.u.data(), p.v.data(), w, w, h, ours.data(), w * 2, Vidra::YUV_MODE_YUY2);
        libyuv::I420ToYUY2(p.y.data(), w, p.u.data(), w / 2, p.v.data(), w / 2, p.Dst(), w * 2, w, h);
        if (std::memcmp(ours.data(), p.Dst(), ours.size()) != 0) {
            state.SkipWithError("YUY2 bytes differ from libyuv's");
            libyuv::MaskCpuFlags(0);
            return;
        }
    }
    for (auto _ : state) {
        if (kArgb)
            libyuv::I420ToARGB(p.y.data(), w, p.u.data(), w / 2, p.v.data(), w / 2, p.Dst(), w * 4, w, h);
        else
            libyuv::I420ToYUY2(p.y.data(), w, p.u.data(), w / 2, p.v.data(), w / 2, p.Dst(), w * 2, w, h);
        benchmark::DoNotOptimize(p.Dst());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
    libyuv::MaskCpuFlags(0);
}
BENCHMARK_TEMPLATE(BM_Libyuv, false)->Name("BM_LibyuvI420ToYUY2")->ArgNames({"cpu", "w", "h"})
    ->Args({0, 320, 240})->Args({0, 640, 480})->Args({1, 320, 240})->Args({1, 640, 480});
BENCHMARK_TEMPLATE(BM_Libyuv, true)->Name("BM_LibyuvI420ToARGB")->ArgNames({"cpu", "w", "h"})
    ->Args({0, 320, 240})->Args({0, 640, 480})->Args({1, 320, 240})->Args({1, 640, 480});

// One 640 x 480 picture of a writer-made movie, decoded once.
struct MoviePicture {
    MoviePicture()
        : movie(vidratest::WriteMovie(640, 480, 25, 1, vidratest::MakeVp6Frames(30, 40, 1, 1, 21))), source(movie) {
        vidratest::InstallAlignedHeap();
        decoder = Vidra::VidraNew<Vidra::DECODER>("Vidra::DECODER", source.Source(1));
        if (decoder->SetCodec(Vidra::CreateVP6Codec(), decoder->GetChunk()) == 2) frame = decoder->GetFrame(0);
    }
    ~MoviePicture() {
        if (frame != nullptr) decoder->ReleaseFrame(frame);
        delete decoder;
    }
    vidratest::Bytes movie;
    vidratest::MemoryChunkSource source;
    Vidra::DECODER* decoder = nullptr;
    Vidra::FRAME* frame = nullptr;
};

void BM_DriverUpdate640x480(benchmark::State& state) {
    bench::StartedEngine engine(bench::CountedEngineMemory());
    QvCamera* camera = QvCameraCreate();
    QvFrame* cameraFrame = QvFrameCreate();
    QvRaster* target = QvRasterCreate(640, 480, 0, qvRASTERTYPECAMERA);
    QvCameraSetFrame(camera, cameraFrame);
    QvCameraSetRaster(camera, target);
    std::optional<MoviePicture> picture;
    if (engine.started) picture.emplace();
    if (!engine.started || picture->frame == nullptr) {
        state.SkipWithError("no engine or picture");
    } else {
        Vidra::QV_VD_DRIVER_XBOX* driver =
            Vidra::QV_VD_DRIVER_XBOX::Create(picture->decoder, picture->frame, Vidra::VD_YUY2, camera);
        if (driver == nullptr || driver->GetTexture() == nullptr) {
            state.SkipWithError("no driver or texture");
            return;
        }
        // The quad's winding faces away from the default culling.
        if (QvCameraBeginUpdate(camera) != nullptr) {
            QvRenderStateSet(qvRENDERSTATECULLMODE, reinterpret_cast<void*>(1));
            QvCameraEndUpdate(camera);
        }
        // Each update gives the frame back: a reference per update keeps it.
        ++picture->frame->m_ReferenceCount;
        driver->Update(picture->frame);
        const uint64_t heapBefore = bench::HeapCalls(), engineBefore = bench::EngineAllocations();
        for (auto _ : state) {
            ++picture->frame->m_ReferenceCount;
            driver->Update(picture->frame);
        }
        const double frames = static_cast<double>(state.iterations());
        state.counters["heapAllocsPerFrame"] = static_cast<double>(bench::HeapCalls() - heapBefore) / frames;
        state.counters["engineAllocsPerFrame"] =
            static_cast<double>(bench::EngineAllocations() - engineBefore) / frames;
        state.SetItemsProcessed(state.iterations() * 640 * 480);
        delete static_cast<Vidra::VD_DRIVER*>(driver);
    }
    picture.reset();
    QvCameraSetRaster(camera, nullptr);
    QvCameraSetFrame(camera, nullptr);
    QvRasterDestroy(target);
    QvFrameDestroy(cameraFrame);
    QvCameraDestroy(camera);
}
BENCHMARK(BM_DriverUpdate640x480)->Unit(benchmark::kMicrosecond);

inline uint8_t Clamp(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// The same picture's YUY2 turned into 640 x 480 A8R8G8B8 pixels with the
// converter's colour tables, one pixel pair at a time.
void BM_PlainYuy2ToFrameBuffer640x480(benchmark::State& state) {
    Picture p(640, 480);
    std::vector<uint8_t> yuy2(640 * 480 * 2);
    Vidra::ConvertYUV420(p.y.data(), p.u.data(), p.v.data(), 640, 640, 480, yuy2.data(), 1280, Vidra::YUV_MODE_YUY2);
    std::vector<uint32_t> frame(640 * 480);
    Vidra::YuvTableEntry tables[3][256];
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 256; ++i) tables[t][i] = Vidra::YuvTable(t, static_cast<uint8_t>(i));
    for (auto _ : state) {
        const uint8_t* in = yuy2.data();
        uint32_t* out = frame.data();
        for (size_t i = 0; i < frame.size(); i += 2, in += 4) {
            const Vidra::YuvTableEntry& cu = tables[1][in[1]];
            const Vidra::YuvTableEntry& cv = tables[2][in[3]];
            for (int k = 0; k < 2; ++k) {
                const int32_t luma = tables[0][in[2 * k]].w[0];
                out[i + k] = 0xFF000000u | uint32_t{Clamp(luma + cv.w[2])} << 16 |
                             uint32_t{Clamp(luma + cu.w[1] + cv.w[1])} << 8 | Clamp(luma + cu.w[0]);
            }
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_PlainYuy2ToFrameBuffer640x480)->Unit(benchmark::kMicrosecond);

}  // namespace
