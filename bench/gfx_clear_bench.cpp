// The software device's full-screen clear (640 x 480, 32-bit colour and
// 24/8 depth-stencil) beside memset of the same bytes, and its present
// (the front buffer read back as A8R8G8B8) beside memcpy of the frame, in
// the same program. The texel-by-texel fill and decode of the same bytes
// show what the fast paths save.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/formats.h"
#include "platform/gfx/levelfill.h"
#include "platform/gfx/softdevice.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr size_t kSurfaceBytes = size_t{kWidth} * kHeight * 4;
constexpr uint32_t kClearAll = gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL;

// A made 640 x 480 device with a linear 32-bit back buffer and a 24/8
// depth-stencil buffer, presenting without waiting for a field.
class Device {
public:
    explicit Device(gfx::D3DFORMAT colour) {
        previous_ = gfx::Install(&device_);
        gfx::Direct3DCreate8();
        gfx::D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = colour;
        p.BackBufferCount = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = gfx::D3DFMT_D24S8;
        gfx::D3DDevice* device = nullptr;
        gfx::Direct3D_CreateDevice(0, 1, 0x40, &p, &device);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_PRESENTATIONINTERVAL, 0);
    }
    ~Device() {
        gfx::D3DDevice_Release();
        gfx::Direct3D_Release();
        gfx::Install(previous_);
    }

private:
    gfx::SoftDevice device_;
    gfx::IDevice* previous_ = nullptr;
};

void Bytes(benchmark::State& state, size_t perIteration) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * perIteration));
}

void ClearAll(benchmark::State& state, gfx::D3DFORMAT colourFormat) {
    Device device(colourFormat);
    uint32_t colour = 0xFF203040;
    for (auto _ : state) {
        gfx::D3DDevice_Clear(0, nullptr, kClearAll, colour++, 1.0f, 0);
        benchmark::ClobberMemory();
    }
    Bytes(state, 2 * kSurfaceBytes);
}
void BM_ClearColourAndDepth(benchmark::State& state) { ClearAll(state, gfx::D3DFMT_LIN_A8R8G8B8); }

// The same bytes: one memset per surface, each with a value of its own.
void BM_MemsetColourAndDepth(benchmark::State& state) {
    std::vector<uint8_t> colour(kSurfaceBytes), depth(kSurfaceBytes);
    int value = 0x40;
    for (auto _ : state) {
        std::memset(colour.data(), value++ & 0xFF, colour.size());
        std::memset(depth.data(), 0xFF, depth.size());
        benchmark::ClobberMemory();
    }
    Bytes(state, 2 * kSurfaceBytes);
}

// X8R8G8B8 keeps its unused byte: a clear merges into every texel.
void BM_ClearKeepingTheUnusedByte(benchmark::State& state) {
    ClearAll(state, gfx::D3DFMT_LIN_X8R8G8B8);
}

// Sixteen 100 x 60 rectangles, about a third of the screen.
void BM_ClearRectangles(benchmark::State& state) {
    Device device(gfx::D3DFMT_LIN_A8R8G8B8);
    std::vector<gfx::RECT> rects;
    for (int32_t i = 0; i < 16; ++i)
        rects.push_back(
            {(i % 4) * 160 + 30, (i / 4) * 120 + 30, (i % 4) * 160 + 130, (i / 4) * 120 + 90});
    for (auto _ : state) {
        gfx::D3DDevice_Clear(static_cast<uint32_t>(rects.size()), rects.data(), kClearAll,
                             0xFF203040, 0.5f, 3);
        benchmark::ClobberMemory();
    }
    Bytes(state, size_t{16} * 100 * 60 * 4 * 2);
}

// Both fills on plain memory: runs, then texel by texel.
void Fills(benchmark::State& state, bool runs) {
    const gfx::FormatInfo& colourFormat = *gfx::FindFormat(gfx::D3DFMT_LIN_A8R8G8B8);
    const gfx::FormatInfo& depthFormat = *gfx::FindFormat(gfx::D3DFMT_D24S8);
    const auto fill = runs ? gfx::FillLevelRect : gfx::FillLevelRectGeneral;
    std::vector<uint8_t> colour(kSurfaceBytes), depth(kSurfaceBytes);
    const gfx::RECT whole{0, 0, kWidth, kHeight};
    uint32_t value = 0xFF203040;
    for (auto _ : state) {
        fill(colourFormat, colour.data(), kWidth, kHeight, kWidth * 4, whole, 0xFFFFFFFF, value++);
        fill(depthFormat, depth.data(), kWidth, kHeight, kWidth * 4, whole, 0xFFFFFFFF, 0xFFFFFF00);
        benchmark::ClobberMemory();
    }
    Bytes(state, 2 * kSurfaceBytes);
}
void BM_FillRuns(benchmark::State& state) { Fills(state, true); }
void BM_FillTexelByTexel(benchmark::State& state) { Fills(state, false); }

void Present(benchmark::State& state, gfx::D3DFORMAT format) {
    Device device(format);
    for (auto _ : state) {
        gfx::D3DDevice_Swap(0);
        benchmark::ClobberMemory();
    }
    Bytes(state, kSurfaceBytes);
}
void BM_PresentA8R8G8B8(benchmark::State& state) { Present(state, gfx::D3DFMT_LIN_A8R8G8B8); }
void BM_PresentR5G6B5(benchmark::State& state) { Present(state, gfx::D3DFMT_LIN_R5G6B5); }

// The read-back's decode texel by texel, as the reference path does it.
void BM_ReadBackTexelByTexel(benchmark::State& state) {
    std::vector<uint8_t> front(kSurfaceBytes, 0x5A);
    std::vector<uint32_t> frame(size_t{kWidth} * kHeight);
    for (auto _ : state) {
        gfx::DecodeLevelGeneral(gfx::D3DFMT_LIN_A8R8G8B8, front.data(), front.size(), kWidth,
                                kHeight, kWidth * 4, nullptr, 0, frame.data());
        benchmark::ClobberMemory();
    }
    Bytes(state, kSurfaceBytes);
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> from(kSurfaceBytes, 0x5A), to(kSurfaceBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::ClobberMemory();
    }
    Bytes(state, kSurfaceBytes);
}

}  // namespace

BENCHMARK(BM_ClearColourAndDepth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemsetColourAndDepth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearKeepingTheUnusedByte)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearRectangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillTexelByTexel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentA8R8G8B8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentR5G6B5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBackTexelByTexel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);
