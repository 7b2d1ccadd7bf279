// Queueing debug text: 1,024 characters (64 strings of 16) through the print
// buffer per iteration, with the one flush that draws them, beside a plain
// loop writing the same quads (4 vertices, 6 indices a character) into a
// buffer. The buffered path allocates nothing per string.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/startedengine.h"
#include "platform/gfx/softdevice.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvim2d.h"
#include "vandre/tool/charse/qzcharse.h"

namespace {

constexpr int32_t kStrings = 64;
// The length of 16 is written out again in the column step, the item counts and the plain loop's
// inner bound, so a text of another length means changing all of them.
const char kText[] = "Frame 0123 ok: a";  // 16 characters

// The console's graphics processor fills the quads: a back end that drops
// the assembled primitives keeps the software rasteriser out of the figure.
class DropDraws : public platform::gfx::IBackEnd {
public:
    void Draw(const platform::gfx::DrawCall&) override {}
};

void BM_CharsetQueue(benchmark::State& state) {
    bench::StartedEngine engine;
    DropDraws drop;
    platform::gfx::SoftDevice* device = platform::gfx::InstalledSoftDevice();
    // The device keeps a pointer to a local, so both ways out of the function put nullptr back
    // before drop goes out of scope.
    if (device != nullptr) device->SetBackEnd(&drop);
    const QvRGBA white = {255, 255, 255, 255};
    const QvRGBA clear = {0, 0, 0, 0};
    // The charset module is opened only when the engine started; either failure leaves charset
    // null and takes the skip path below.
    QzCharset* charset = engine.started && QzCharsetOpen() ? QzCharsetCreate(&white, &clear) : nullptr;
    QvCamera* camera = QvCameraCreate();
    QvFrame* frame = QvFrameCreate();
    QvRaster* raster = QvRasterCreate(640, 480, 0, qvRASTERTYPECAMERA);
    QvCameraSetFrame(camera, frame);
    QvCameraSetRaster(camera, raster);
    if (charset == nullptr || QvCameraBeginUpdate(camera) == nullptr) {
        state.SkipWithError("no charset or camera");
        if (device != nullptr) device->SetBackEnd(nullptr);
        return;
    }
    for (auto _ : state) {
        // Four strings to a row, 8 units a character and 14 a row: i = 5 is printed at x = 128, y
        // = 14.
        for (int32_t i = 0; i < kStrings; ++i)
            QzCharsetPrintBuffered(charset, kText, 8 * (i % 4) * 16, 14 * (i / 4), false);
        // Flushing inside the timed loop makes the figure cover handing over the quads as well as
        // queueing them.
        QzCharsetBufferFlush();
    }
    state.SetItemsProcessed(state.iterations() * kStrings * 16);
    QvCameraEndUpdate(camera);
    QvCameraDestroy(camera);
    QvFrameDestroy(frame);
    QvRasterDestroy(raster);
    QzCharsetDestroy(charset);
    QzCharsetClose();
    if (device != nullptr) device->SetBackEnd(nullptr);
}
BENCHMARK(BM_CharsetQueue);

void BM_PlainQuadLoop(benchmark::State& state) {
    std::vector<QvIm2DVertex> vertices(4 * kStrings * 16);
    std::vector<uint16_t> indices(6 * kStrings * 16);
    for (auto _ : state) {
        int32_t quad = 0;
        for (int32_t i = 0; i < kStrings; ++i)
            for (int32_t c = 0; c < 16; ++c, ++quad) {
                const float left = static_cast<float>(8 * ((i % 4) * 16 + c));
                const float top = static_cast<float>(14 * (i / 4));
                // The glyph sheet is 128 texels wide with 14 cells of 9 x 15 to a row, starting at
                // the space. 'F' is 70 - 32 = 38, so column 10, row 2, and u = 90 / 128, v = 30 /
                // 128.
                const float u = static_cast<float>((kText[c] - 32) % 14 * 9) / 128.0f;
                const float v = static_cast<float>((kText[c] - 32) / 14 * 15) / 128.0f;
                QvIm2DVertex* out = &vertices[4 * quad];
                out[0] = {left, top, 0, 1, 0xFFFFFFFFu, u, v};
                out[1] = {left, top + 14, 0, 1, 0xFFFFFFFFu, u, v + 14 / 128.0f};
                out[2] = {left + 8, top + 14, 0, 1, 0xFFFFFFFFu, u + 8 / 128.0f, v + 14 / 128.0f};
                out[3] = {left + 8, top, 0, 1, 0xFFFFFFFFu, u + 8 / 128.0f, v};
                // The last quad is 1,023, so the highest index is 4 * 1,023 + 3 = 4,095, well
                // inside 16 bits.
                const uint16_t base = static_cast<uint16_t>(4 * quad);
                uint16_t* idx = &indices[6 * quad];
                // Two triangles share the diagonal from corner 0 to corner 2.
                idx[0] = base, idx[1] = base + 1, idx[2] = base + 2;
                idx[3] = base, idx[4] = base + 2, idx[5] = base + 3;
            }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * kStrings * 16);
}
BENCHMARK(BM_PlainQuadLoop);

}  // namespace
