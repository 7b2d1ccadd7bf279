// Fill rate and triangle rate of the software device's rasteriser at
// 640 x 480, beside memset and memcpy of the 32-bit frame buffer (the
// bandwidth limit) in the same program.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/softdevice.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr double kPixels = double{kWidth} * kHeight;

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

// A made 640 x 480 device with no depth buffer, unlit, uncull.
class Device {
public:
    Device() {
        previous_ = gfx::Install(&device_);
        gfx::Direct3DCreate8();
        gfx::D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = gfx::D3DFMT_LIN_A8R8G8B8;
        p.BackBufferCount = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = gfx::D3DFMT_LIN_D24S8;
        gfx::D3DDevice* device = nullptr;
        gfx::Direct3D_CreateDevice(0, 1, 0x40, &p, &device);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 0);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_SELECTARG1);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_DIFFUSE);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_DIFFUSE);
    }
    ~Device() {
        if (texture_ != nullptr) {
            gfx::D3DDevice_SetTexture(0, nullptr);
            gfx::D3DResource_Release(texture_);
        }
        gfx::D3DDevice_Release();
        gfx::Direct3D_Release();
        gfx::Install(previous_);
    }
    void Textured(uint32_t op) {
        gfx::D3DDevice_CreateTexture(256, 256, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &texture_);
        gfx::D3DLOCKED_RECT locked{};
        gfx::D3DTexture_LockRect(texture_, 0, &locked, nullptr, 0);
        auto* texels = static_cast<uint32_t*>(locked.pBits);
        for (uint32_t i = 0; i < 256 * 256; ++i) texels[i] = 0x80000000u | (i * 2654435761u >> 8);
        gfx::D3DDevice_SetTexture(0, texture_);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLOROP, op);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLORARG1, gfx::D3DTA_TEXTURE);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_COLORARG2, gfx::D3DTA_DIFFUSE);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ALPHAARG1, gfx::D3DTA_TEXTURE);
    }

private:
    gfx::SoftDevice device_;
    gfx::IDevice* previous_ = nullptr;
    gfx::D3DTexture* texture_ = nullptr;
};

void FullScreenQuad(uint32_t c0, uint32_t c1) {
    const float w = kWidth, h = kHeight;
    const ScreenVertex v[4] = {{0, 0, 0.5f, 1, c0, 0, 0},
                               {w, 0, 0.5f, 1, c1, 2, 0},
                               {w, h, 0.5f, 1, c0, 2, 2},
                               {0, h, 0.5f, 1, c1, 0, 2}};
    gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_QUADLIST, 4, v, sizeof(ScreenVertex));
}

void Fill(benchmark::State& state, bool gouraud, bool textured, bool blended, uint32_t alphaFunc = 0) {
    Device device;
    gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1);
    if (!gouraud) gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADEMODE, gfx::D3DSHADE_FLAT);
    if (textured) device.Textured(gfx::D3DTOP_MODULATE);
    if (blended) {
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_SRCALPHA);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_INVSRCALPHA);
    }
    if (alphaFunc != 0) {
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHATESTENABLE, 1);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHAFUNC, alphaFunc);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ALPHAREF, 0);
    }
    for (auto _ : state) FullScreenQuad(0xFF4080C0, gouraud ? 0xFFC08040 : 0xFF4080C0);
    state.counters["Mpixels/s"] =
        benchmark::Counter(kPixels * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

void BM_FillFlat(benchmark::State& state) { Fill(state, false, false, false); }
void BM_FillGouraud(benchmark::State& state) { Fill(state, true, false, false); }
void BM_FillTexturedModulated(benchmark::State& state) { Fill(state, true, true, false); }
void BM_FillTexturedBlended(benchmark::State& state) { Fill(state, true, true, true); }
// A translucent shade over the whole screen (the debug menu's dimming box),
// without an alpha test, and with one left on by an earlier draw that its
// colour always passes: ALWAYS, and GREATER 0.
void BM_FillBlended(benchmark::State& state) { Fill(state, false, false, true); }
void BM_FillBlendedAlwaysTest(benchmark::State& state) { Fill(state, false, false, true, gfx::D3DCMP_ALWAYS); }
void BM_FillBlendedPassingTest(benchmark::State& state) { Fill(state, false, false, true, gfx::D3DCMP_GREATER); }

void BM_Memset(benchmark::State& state) {
    std::vector<uint32_t> frame(kWidth * kHeight);
    for (auto _ : state) {
        std::memset(frame.data(), 0x40, frame.size() * 4);
        benchmark::ClobberMemory();
    }
    state.counters["Mpixels/s"] =
        benchmark::Counter(kPixels * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint32_t> from(kWidth * kHeight, 0x12345678), to(kWidth * kHeight);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::ClobberMemory();
    }
    state.counters["Mpixels/s"] =
        benchmark::Counter(kPixels * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

// 20,000 small lit, textured triangles: 100 strips of 200 triangles over a
// grid in front of the camera, with one directional light.
void BM_LitTexturedStrips(benchmark::State& state) {
    Device device;
    device.Textured(gfx::D3DTOP_MODULATE);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 1);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_LIGHTING, 1);
    gfx::D3DMATERIAL8 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {0.2f, 0.2f, 0.2f, 1};
    gfx::D3DDevice_SetMaterial(&material);
    gfx::D3DLIGHT8 light{};
    light.Type = gfx::D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0.3f, -0.5f, 1};
    gfx::D3DDevice_SetLight(0, &light);
    gfx::D3DDevice_LightEnable(0, true);
    gfx::D3DMATRIX projection{};
    projection.m[0][0] = 1.0f, projection.m[1][1] = 1.333f;
    projection.m[2][2] = 1.0f, projection.m[2][3] = 1.0f, projection.m[3][2] = -0.1f;
    gfx::D3DDevice_SetTransform(gfx::D3DTS_PROJECTION, &projection);
    struct V {
        float x, y, z, nx, ny, nz, u, v;
    };
    constexpr int kStrips = 100, kColumns = 101;
    std::vector<V> vertices;
    for (int s = 0; s < kStrips; ++s)
        for (int c = 0; c < kColumns; ++c)
            for (int row = 0; row < 2; ++row) {
                const float x = -2.0f + 4.0f * c / (kColumns - 1);
                const float y = -1.5f + 3.0f * (s + row) / kStrips;
                vertices.push_back({x, y, 3.0f + 0.2f * std::sin(x * 3), 0, 0, -1, x, y});
            }
    gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1);
    for (auto _ : state) {
        gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        for (int s = 0; s < kStrips; ++s)
            gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLESTRIP, kColumns * 2,
                                          vertices.data() + s * kColumns * 2, sizeof(V));
    }
    state.counters["triangles/s"] = benchmark::Counter(
        20000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Memset);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_FillFlat);
BENCHMARK(BM_FillGouraud);
BENCHMARK(BM_FillTexturedModulated);
BENCHMARK(BM_FillTexturedBlended);
BENCHMARK(BM_FillBlended);
BENCHMARK(BM_FillBlendedAlwaysTest);
BENCHMARK(BM_FillBlendedPassingTest);
BENCHMARK(BM_LitTexturedStrips);

