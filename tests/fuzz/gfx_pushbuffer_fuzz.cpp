// Command-stream words and texture levels as the graphics device meets them.
// The first byte picks the vertex format (a fixed one, or a declaration
// with two streams bound to a small buffer) and a texture format; the rest
// runs once as one command-stream run and once through the level decoder.
// Seeds: the clear quad, the blit quad and immediate-3D runs of the device
// tests, and levels of every format from the decoder tests.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/softdevice.h"
#include "tests/fuzz/fuzzsupport.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t kFormats[] = {
    gfx::D3DFMT_L8,           gfx::D3DFMT_A1R5G5B5,     gfx::D3DFMT_R5G6B5, gfx::D3DFMT_A8R8G8B8,
    gfx::D3DFMT_P8,           gfx::D3DFMT_DXT1,         gfx::D3DFMT_DXT3,   gfx::D3DFMT_DXT5,
    gfx::D3DFMT_LIN_A8R8G8B8, gfx::D3DFMT_LIN_R5G6B5,   gfx::D3DFMT_YUY2,   gfx::D3DFMT_LIN_D24S8,
    gfx::D3DFMT_LIN_D16,      gfx::D3DFMT_LIN_A8B8G8R8, gfx::D3DFMT_LIN_L8, gfx::D3DFMT_X8R8G8B8,
};

struct Rig {
    gfx::SoftDevice device{4u << 20};
    gfx::D3DVertexBuffer* buffer = nullptr;
    uint32_t shader = 0;
    Rig() {
        gfx::Install(&device);
        gfx::Direct3DCreate8();
        gfx::D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 32;
        p.BackBufferHeight = 32;
        p.BackBufferFormat = gfx::D3DFMT_LIN_A8R8G8B8;
        gfx::D3DDevice* made = nullptr;
        gfx::Direct3D_CreateDevice(0, 1, 0x40, &p, &made);
        gfx::D3DDevice_CreateVertexBuffer(256, 0, 0, 0, &buffer);
        const uint32_t declaration[] = {
            gfx::D3DVSD_STREAM_TOKEN,
            gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_NORMPACKED3 << 16) + 2,
            gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_FLOAT3 << 16) + 0,
            gfx::D3DVSD_STREAM_TOKEN + 1,
            gfx::D3DVSD_REG_TOKEN + (gfx::D3DVSDT_SHORT2 << 16) + 9,
            gfx::D3DVSD_END_TOKEN};
        gfx::D3DDevice_CreateVertexShader(declaration, nullptr, &shader, 0);
        gfx::D3DDevice_SetStreamSource(0, buffer, 16);
        gfx::D3DDevice_SetStreamSource(1, buffer, 4);
    }
    ~Rig() {
        gfx::D3DDevice_Release();
        gfx::D3DResource_Release(buffer);
        gfx::Install(nullptr);
    }
};

Rig* g_rig = nullptr;

}  // namespace

// The device and its arena are made before the first input, outside the
// allocation cap that the inputs run under.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    g_rig = new Rig;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& rig = *g_rig;
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    const uint32_t layouts[] = {gfx::D3DFVF_XYZRHW, gfx::D3DFVF_XYZRHW | gfx::D3DFVF_TEX1,
                                gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE, rig.shader};
    gfx::D3DDevice_SetVertexShader(layouts[pick & 3]);

    std::vector<uint32_t> words((size - 1) / 4);
    if (!words.empty()) {
        std::memcpy(words.data(), data + 1, words.size() * 4);
        uint32_t* run = gfx::D3DDevice_BeginPush(static_cast<uint32_t>(words.size()));
        if (run != nullptr) {
            std::memcpy(run, words.data(), words.size() * 4);
            gfx::D3DDevice_EndPush(run + words.size());
        }
    }

    // The same bytes as a level: sides from the pick, at most 64 x 64.
    const uint32_t width = 1u << ((pick >> 2) & 3) << 2, height = 1u << (pick >> 4 & 3) << 2;
    std::vector<uint32_t> out(size_t{width} * height);
    uint32_t palette[256] = {};
    gfx::DecodeLevel(kFormats[(pick >> 6) * 4 + (size & 3)], data + 1, size - 1, width, height, 0,
                     palette, 256, out.data());
    return 0;
}
