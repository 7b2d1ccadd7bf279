// Console textures: 256 colours from a 256 x 256 RGBA image with the palette
// quantiser beside libimagequant on one thread, at its default speed and at
// the speed whose error is nearest ours (both without dithering; each reports
// its mean squared error per channel, libimagequant its speed), and a native read of a mipmapped
// 1024 x 1024 8888 texture beside a memcpy of its pixel bytes.

#include <benchmark/benchmark.h>
#include <libimagequant.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/startedengine.h"
#include "vandre/driver/common/palquant.h"
#include "vandre/driver/xbox/qvxbdevice.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvstream.h"
#include "vandre/src/qvtexture.h"

namespace {

constexpr int32_t kSide = 256;

// A picture-like image: smooth gradients, a soft alpha ramp and a little
// noise, so that most of its cells are occupied.
std::vector<uint8_t> TestPixels() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int32_t noise = static_cast<int32_t>(seed >> 28) - 8;
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 4];
            auto clamp = [](int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            p[0] = clamp(x + noise);
            p[1] = clamp(y + noise);
            p[2] = clamp((x + y) / 2 + noise);
            p[3] = clamp(x < 128 ? 255 : 255 - (x - 128));
        }
    return pixels;
}

double MeanSquaredError(const std::vector<uint8_t>& pixels, const uint8_t* indices, const uint8_t (*palette)[4]) {
    double sum = 0.0;
    for (size_t i = 0; i < pixels.size() / 4; ++i)
        for (int c = 0; c < 4; ++c) {
            const double d = static_cast<double>(pixels[i * 4 + c]) - palette[indices[i]][c];
            sum += d * d;
        }
    return sum / static_cast<double>(pixels.size());
}

// One run of the engine's quantiser: the indices, and the palette when asked.
void PalQuantOnce(QvImage* image, std::vector<uint8_t>& indices, uint8_t (*entries)[4]) {
    QvRGBA palette[256];
    QvPalQuant palQuant;
    QvPalQuantInit(&palQuant);
    QvPalQuantAddImage(&palQuant, image, 1.0f);
    QvPalQuantResolvePalette(palette, 256, &palQuant);
    QvPalQuantMatchImage(indices.data(), kSide, 8, 0, &palQuant, image);
    QvPalQuantTerm(&palQuant);
    if (entries != nullptr)
        for (int i = 0; i < 256; ++i)
            entries[i][0] = palette[i].red, entries[i][1] = palette[i].green, entries[i][2] = palette[i].blue,
            entries[i][3] = palette[i].alpha;
}

QvImage* EngineImage(const std::vector<uint8_t>& pixels) {
    QvImage* image = QvImageCreate(kSide, kSide, 32);
    if (image == nullptr) return nullptr;
    if (QvImageAllocatePixels(image) == nullptr) {
        QvImageDestroy(image);
        return nullptr;
    }
    for (int32_t y = 0; y < kSide; ++y)
        std::memcpy(image->cpPixels + y * image->stride, &pixels[static_cast<size_t>(y) * kSide * 4], kSide * 4);
    return image;
}

void BM_PalQuant(benchmark::State& state) {
    bench::StartedEngine engine;
    const std::vector<uint8_t> pixels = TestPixels();
    QvImage* image = engine.started ? EngineImage(pixels) : nullptr;
    if (image == nullptr) {
        state.SkipWithError("no engine");
        return;
    }
    std::vector<uint8_t> indices(static_cast<size_t>(kSide) * kSide);
    uint8_t entries[256][4];
    for (auto _ : state) {
        PalQuantOnce(image, indices, nullptr);
        benchmark::DoNotOptimize(indices.data());
    }
    PalQuantOnce(image, indices, entries);
    state.counters["mse"] = MeanSquaredError(pixels, indices.data(), entries);
    QvImageDestroy(image);
}
BENCHMARK(BM_PalQuant)->Unit(benchmark::kMillisecond);

// libimagequant is built with OpenMP in Debian; one thread, as the engine's
// quantiser has, so real and CPU time agree.
struct OneThread {
    OneThread() { omp_set_num_threads(1); }
} g_oneThread;

// One quantisation at a speed (0: the library's default), without dithering.
bool LiqOnce(const std::vector<uint8_t>& pixels, int speed, std::vector<uint8_t>& indices, uint8_t (*entries)[4]) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    if (speed != 0) liq_set_speed(attr, speed);
    liq_image* image = liq_image_create_rgba(attr, pixels.data(), kSide, kSide, 0);
    liq_result* result = nullptr;
    const bool ok = liq_image_quantize(image, attr, &result) == LIQ_OK;
    if (ok) {
        liq_set_dithering_level(result, 0.0f);
        liq_write_remapped_image(result, image, indices.data(), indices.size());
        const liq_palette* palette = liq_get_palette(result);
        for (unsigned i = 0; i < palette->count; ++i)
            entries[i][0] = palette->entries[i].r, entries[i][1] = palette->entries[i].g,
            entries[i][2] = palette->entries[i].b, entries[i][3] = palette->entries[i].a;
        liq_result_destroy(result);
    }
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    return ok;
}

// The speed (1 slowest and best to 10 fastest) whose error is nearest the
// engine quantiser's on the same image; of equal errors, the fastest.
int MatchedSpeed() {
    const std::vector<uint8_t> pixels = TestPixels();
    std::vector<uint8_t> indices(static_cast<size_t>(kSide) * kSide);
    uint8_t entries[256][4] = {};
    double ours = 0.0;
    {
        bench::StartedEngine engine;
        QvImage* image = engine.started ? EngineImage(pixels) : nullptr;
        if (image == nullptr) return 0;
        PalQuantOnce(image, indices, entries);
        ours = MeanSquaredError(pixels, indices.data(), entries);
        QvImageDestroy(image);
    }
    int best = 0;
    double bestGap = 0.0;
    for (int speed = 1; speed <= 10; ++speed) {
        if (!LiqOnce(pixels, speed, indices, entries)) return 0;
        const double gap = std::fabs(MeanSquaredError(pixels, indices.data(), entries) - ours);
        if (best == 0 || gap <= bestGap) best = speed, bestGap = gap;
    }
    return best;
}

void RunLibImageQuant(benchmark::State& state, int speed) {
    const std::vector<uint8_t> pixels = TestPixels();
    std::vector<uint8_t> indices(static_cast<size_t>(kSide) * kSide);
    uint8_t entries[256][4] = {};
    for (auto _ : state) {
        if (!LiqOnce(pixels, speed, indices, entries)) {
            state.SkipWithError("libimagequant failed");
            return;
        }
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["mse"] = MeanSquaredError(pixels, indices.data(), entries);
    liq_attr* attr = liq_attr_create();
    if (speed != 0) liq_set_speed(attr, speed);
    state.counters["speed"] = liq_get_speed(attr);
    liq_attr_destroy(attr);
}

// At the library's default speed.
void BM_LibImageQuant(benchmark::State& state) { RunLibImageQuant(state, 0); }
BENCHMARK(BM_LibImageQuant)->Unit(benchmark::kMillisecond);

// At the speed whose error matches the engine quantiser's.
void BM_LibImageQuantMatched(benchmark::State& state) {
    static const int speed = MatchedSpeed();
    if (speed == 0) {
        state.SkipWithError("no matching speed");
        return;
    }
    RunLibImageQuant(state, speed);
}
BENCHMARK(BM_LibImageQuantMatched)->Unit(benchmark::kMillisecond);

// The native chunk of a mipmapped 1024 x 1024 8888 texture.
std::vector<uint8_t> NativeChunk(uint32_t* pixelBytes) {
    QvRaster* raster = QvRasterCreate(1024, 1024, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888 | qvRASTERFORMATMIPMAP);
    QvTexture* texture = raster != nullptr ? QvTextureCreate(raster) : nullptr;
    uint32_t size = 0;
    if (texture == nullptr || !_qvXbNativeTextureGetSize(&size, texture, 0)) return {};
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    _qvXbNativeTextureWrite(stream, texture, static_cast<int32_t>(size));
    QvMemoryBlock written = {nullptr, 0};
    QvStreamClose(stream, &written);
    std::vector<uint8_t> bytes(written.base, written.base + written.size);
    QvFree(written.base);
    QvTextureDestroy(texture);
    *pixelBytes = size - 104;
    return bytes;
}

void BM_NativeRead(benchmark::State& state) {
    bench::StartedEngine engine;
    uint32_t pixelBytes = 0;
    std::vector<uint8_t> chunk = engine.started ? NativeChunk(&pixelBytes) : std::vector<uint8_t>{};
    if (chunk.empty()) {
        state.SkipWithError("no native chunk");
        return;
    }
    for (auto _ : state) {
        QvMemoryBlock block = {chunk.data(), static_cast<uint32_t>(chunk.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        QvTexture* texture = nullptr;
        _qvXbNativeTextureRead(stream, &texture, static_cast<int32_t>(chunk.size()));
        QvStreamClose(stream, nullptr);
        if (texture == nullptr) {
            state.SkipWithError("read failed");
            break;
        }
        state.PauseTiming();
        QvTextureDestroy(texture);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pixelBytes);
}
BENCHMARK(BM_NativeRead)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
    // The same pixel bytes as the native read: 1024 x 1024 x 4 and its levels.
    size_t bytes = 0;
    for (uint32_t side = 1024; side > 0; side /= 2) bytes += size_t{side} * side * 4;
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
