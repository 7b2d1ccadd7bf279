// Fill rate and triangle rate of the software device's rasteriser at
// 640 x 480, beside memset and memcpy of the 32-bit frame buffer (the
// bandwidth limit) in the same program; and a screen of textured,
// depth-tested triangles beside the same through OSMesa on Mesa's llvmpipe,
// on one thread each and on every core.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/formats.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/softdevice.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr double kPixels = double{kWidth} * kHeight;
constexpr uint32_t kTextureSide = 256;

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
        std::vector<uint32_t> texels(kTextureSide * kTextureSide);
        for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = 0x80000000u | (i * 2654435761u >> 8);
        Textured(op, texels);
    }
    // A kTextureSide square texture of `rows` (A8R8G8B8, rows from the top),
    // swizzled as the device keeps it.
    void Textured(uint32_t op, const std::vector<uint32_t>& rows) {
        gfx::D3DDevice_CreateTexture(kTextureSide, kTextureSide, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &texture_);
        gfx::D3DLOCKED_RECT locked{};
        gfx::D3DTexture_LockRect(texture_, 0, &locked, nullptr, 0);
        gfx::XGSwizzleRect(rows.data(), kTextureSide * 4, nullptr, locked.pBits, kTextureSide, kTextureSide, nullptr, 4);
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

// ---- a screen of textured triangles beside llvmpipe ----
//
// Two layers of Gouraud-coloured triangles, each a 16 x 12 grid of 40-pixel
// squares over the whole screen, modulating a bilinear, wrapped 256 x 256
// texture, depth-tested and written: the far layer flat at depth 0.5, the
// near one sloping from 0.25 at the left edge to 0.75 at the right, so the
// test keeps it over the left half and drops it over the right. Both sides
// get the same vertices and texels, clear colour and depth each frame and
// end with the frame in memory of their own (the device's back buffer
// copied out; OSMesa's glFinish puts its frame into the caller's buffer).

constexpr uint32_t kClearColour = 0xFF203040;
constexpr int kGridColumns = 16, kGridRows = 12;

std::vector<ScreenVertex> TexturedScene() {
    std::vector<ScreenVertex> scene;
    const float side = float(kWidth) / kGridColumns;
    for (int layer = 0; layer < 2; ++layer) {
        auto at = [&](float x, float y) {
            const float z = layer == 0 ? 0.5f : 0.25f + 0.5f * x / kWidth;
            const auto r = uint32_t(64 + 191 * x / kWidth), g = uint32_t(64 + 191 * y / kHeight);
            const uint32_t b = layer == 0 ? 160 : 255;
            return ScreenVertex{x, y, z, 1, 0xFF000000u | r << 16 | g << 8 | b, x / 160 + 0.3f * layer,
                                y / 160 + 0.2f * layer};
        };
        for (int row = 0; row < kGridRows; ++row)
            for (int column = 0; column < kGridColumns; ++column) {
                const float x0 = side * column, y0 = side * row, x1 = x0 + side, y1 = y0 + side;
                const ScreenVertex a = at(x0, y0), b = at(x1, y0), c = at(x1, y1), d = at(x0, y1);
                scene.insert(scene.end(), {a, b, c, a, c, d});
            }
    }
    return scene;
}

// Smooth ramps under a checker of 32-texel squares, opaque.
std::vector<uint32_t> SceneTexels() {
    std::vector<uint32_t> texels(kTextureSide * kTextureSide);
    for (uint32_t y = 0; y < kTextureSide; ++y)
        for (uint32_t x = 0; x < kTextureSide; ++x) {
            const uint32_t b = ((x >> 5) + (y >> 5)) % 2 != 0 ? 224 : 48;
            texels[y * kTextureSide + x] = 0xFF000000u | x << 16 | y << 8 | b;
        }
    return texels;
}

class DeviceScene {
public:
    DeviceScene() : scene_(TexturedScene()), frame_(kWidth * kHeight) {
        device_.Textured(gfx::D3DTOP_MODULATE, SceneTexels());
        gfx::D3DDevice_SetVertexShader(gfx::D3DFVF_XYZRHW | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZENABLE, 1);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZWRITEENABLE, 1);
        gfx::D3DDevice_SetRenderState(gfx::D3DRS_ZFUNC, gfx::D3DCMP_LESSEQUAL);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_LINEAR);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MINFILTER, gfx::D3DTEXF_LINEAR);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_MIPFILTER, 0);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_WRAP);
        gfx::D3DDevice_SetTextureStageState(0, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_WRAP);
        gfx::D3DDevice_GetBackBuffer(0, &back_);
    }
    ~DeviceScene() {
        if (back_ != nullptr) gfx::D3DResource_Release(back_);
    }
    DeviceScene(const DeviceScene&) = delete;
    DeviceScene& operator=(const DeviceScene&) = delete;

    // The frame drawn and copied out; false when the back buffer cannot be read.
    bool Frame() {
        gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
        gfx::D3DDevice_DrawVerticesUP(gfx::D3DPT_TRIANGLELIST, uint32_t(scene_.size()), scene_.data(),
                                      sizeof(ScreenVertex));
        gfx::D3DDevice_BlockOnFence(gfx::D3DDevice_InsertFence());
        const uint8_t* pixels = back_ != nullptr ? gfx::PhysicalView(back_->Data, kWidth * kHeight * 4) : nullptr;
        if (pixels == nullptr) return false;
        std::memcpy(frame_.data(), pixels, frame_.size() * 4);
        return true;
    }
    const std::vector<uint32_t>& Pixels() const { return frame_; }
    uint32_t Triangles() const { return uint32_t(scene_.size() / 3); }

private:
    Device device_;
    std::vector<ScreenVertex> scene_;
    std::vector<uint32_t> frame_;
    gfx::D3DSurface* back_ = nullptr;
};

// llvmpipe takes its thread count from LP_NUM_THREADS once, when a process
// makes its first context: the count this process's llvmpipe has (0: none yet).
unsigned g_llvmpipeThreads = 0;

// OSMesa on llvmpipe drawing the same scene into a 640 x 480 buffer of the
// device's byte order (BGRA), rows from the top, with a 24-bit depth buffer.
// Pixel centres sit at whole coordinates on the device and at halves in GL,
// so the projection is moved by half a pixel to sample the same points.
class LlvmpipeScene {
public:
    explicit LlvmpipeScene(unsigned threads) : frame_(kWidth * kHeight) {
        if (g_llvmpipeThreads != 0 && g_llvmpipeThreads != threads) {
            why_ = "llvmpipe already runs with " + std::to_string(g_llvmpipeThreads) + " threads in this process";
            return;
        }
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        g_llvmpipeThreads = threads;
        context_ = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
        if (context_ == nullptr || !OSMesaMakeCurrent(context_, frame_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) {
            why_ = "no OSMesa context";
            return;
        }
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        renderer_ = renderer != nullptr ? renderer : "";
        if (renderer_.find("llvmpipe") == std::string::npos) {
            why_ = "OSMesa renders with \"" + renderer_ + "\", not llvmpipe";
            return;
        }
        const std::vector<ScreenVertex> scene = TexturedScene();
        count_ = GLsizei(scene.size());
        for (const ScreenVertex& v : scene)
            vertices_.push_back({v.u, v.v, {uint8_t(v.diffuse >> 16), uint8_t(v.diffuse >> 8), uint8_t(v.diffuse),
                                            uint8_t(v.diffuse >> 24)}, v.x, v.y, v.z});
        const std::vector<uint32_t> texels = SceneTexels();
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) glTexParameteri(GL_TEXTURE_2D, wrap, GL_REPEAT);
        for (const GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            glTexParameteri(GL_TEXTURE_2D, filter, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     texels.data());
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glShadeModel(GL_SMOOTH);
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Pixel coordinates from the top left; window depth = z.
        glOrtho(-0.5, kWidth - 0.5, kHeight - 0.5, -0.5, 0.0, -1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glInterleavedArrays(GL_T2F_C4UB_V3F, sizeof(GlVertex), vertices_.data());
        glClearColor(float((kClearColour >> 16) & 0xFF) / 255, float((kClearColour >> 8) & 0xFF) / 255,
                     float(kClearColour & 0xFF) / 255, 1.0f);
        if (glGetError() != GL_NO_ERROR) {
            why_ = "OSMesa refused the set-up";
            return;
        }
        ready_ = true;
    }
    // The texture goes with its context.
    ~LlvmpipeScene() {
        if (context_ != nullptr) OSMesaDestroyContext(context_);
    }
    LlvmpipeScene(const LlvmpipeScene&) = delete;
    LlvmpipeScene& operator=(const LlvmpipeScene&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Why() const { return why_; }
    const std::string& Renderer() const { return renderer_; }
    void Frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, count_);
        glFinish();
    }
    const std::vector<uint32_t>& Pixels() const { return frame_; }

private:
    OSMesaContext context_ = nullptr;
    std::vector<uint32_t> frame_;
    // GL_T2F_C4UB_V3F: texture coordinates, RGBA bytes, position.
    struct GlVertex {
        float u, v;
        uint8_t rgba[4];
        float x, y, z;
    };
    std::vector<GlVertex> vertices_;
    GLsizei count_ = 0;
    GLuint texture_ = 0;
    bool ready_ = false;
    std::string why_, renderer_;
};

// The two pictures, once: empty when they agree but for the rounding of
// two rasterisers (a pixel's colour channels within 24 of each other, all
// but 1 % of the pixels), else what differs.
std::string PicturesDiffer(unsigned threads) {
    DeviceScene ours;
    LlvmpipeScene theirs(threads);
    if (!theirs.Ready()) return theirs.Why();
    if (!ours.Frame()) return "the device's back buffer will not read";
    theirs.Frame();
    uint64_t apart = 0, total = 0;
    for (size_t i = 0; i < ours.Pixels().size(); ++i) {
        const uint32_t a = ours.Pixels()[i], b = theirs.Pixels()[i];
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
            most = std::max(most, d);
            total += uint64_t(d);
        }
        apart += most > 24;
    }
    const double share = double(apart) / double(ours.Pixels().size());
    if (share <= 0.01) return {};
    char text[160];
    std::snprintf(text, sizeof text, "the pictures differ: %.1f %% of the pixels by more than 24, %.2f a channel on average",
                  100 * share, double(total) / (3.0 * double(ours.Pixels().size())));
    return text;
}

void BM_TexturedOnDevice(benchmark::State& state) {
    const std::string differ = PicturesDiffer(1);
    if (!differ.empty()) {
        state.SkipWithError(differ.c_str());
        return;
    }
    DeviceScene scene;
    for (auto _ : state)
        if (!scene.Frame()) state.SkipWithError("the device's back buffer will not read");
    state.counters["triangles"] = scene.Triangles();
}
BENCHMARK(BM_TexturedOnDevice)->Unit(benchmark::kMillisecond);

void TexturedLlvmpipe(benchmark::State& state, unsigned threads) {
    const std::string differ = PicturesDiffer(threads);
    if (!differ.empty()) {
        state.SkipWithError(differ.c_str());
        return;
    }
    LlvmpipeScene scene(threads);
    for (auto _ : state) scene.Frame();
    state.SetLabel(scene.Renderer() + ", " + std::to_string(threads) + " thread(s)");
}
void BM_TexturedLlvmpipe(benchmark::State& state) { TexturedLlvmpipe(state, 1); }
BENCHMARK(BM_TexturedLlvmpipe)->Unit(benchmark::kMillisecond);

// Every core: llvmpipe's count is fixed per process, so this runs the
// program again with one case of its own, which times llvmpipe on every
// core there; its time a frame is this case's. Ours has no threads, so
// BM_TexturedOnDevice stands for it on every core too.
constexpr char kAllCoresChild[] = "HALDEN_BENCH_LLVMPIPE_ALL_CORES";
constexpr char kAllCoresCase[] = "BM_TexturedLlvmpipeAllCoresHere";

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// The first number after `key` in `text`, or -1.
double NumberAfter(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}

void BM_TexturedLlvmpipeThreads(benchmark::State& state) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        state.SkipWithError("the program cannot find itself to run again");
        return;
    }
    const std::string command = std::string(kAllCoresChild) + "=1 '" + self.string() + "' --benchmark_filter='^" +
                                kAllCoresCase + "$' --benchmark_format=json 2>/dev/null";
    std::string out;
    if (std::FILE* child = popen(command.c_str(), "r")) {
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, child)) > 0;) out.append(block, n);
        if (pclose(child) != 0) out.clear();
    }
    const double ms = NumberAfter(out, "\"real_time\": ");
    if (out.find("\"error_occurred\": true") != std::string::npos || ms <= 0 ||
        out.find("\"time_unit\": \"ms\"") == std::string::npos) {
        const size_t at = out.find("\"error_message\": ");
        state.SkipWithError(at != std::string::npos ? out.substr(at, out.find('\n', at) - at).c_str()
                                                    : "the run on every core failed");
        return;
    }
    for (auto _ : state) state.SetIterationTime(ms / 1000);
    const size_t label = out.find("\"label\": \"");
    if (label != std::string::npos) state.SetLabel(out.substr(label + 10, out.find('"', label + 10) - label - 10));
}
BENCHMARK(BM_TexturedLlvmpipeThreads)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Only in the program run again by the case above.
const bool g_allCoresCase = std::getenv(kAllCoresChild) != nullptr &&
                            benchmark::RegisterBenchmark(kAllCoresCase, [](benchmark::State& state) {
                                TexturedLlvmpipe(state, Cores());
                            })->Unit(benchmark::kMillisecond) != nullptr;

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

