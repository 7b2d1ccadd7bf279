// Command-stream words and texture levels as the graphics device meets them.
// The first byte picks the vertex format (a fixed one, or a declaration
// with two streams bound to a small buffer) and a texture format; the rest
// runs once as one command-stream run and once through the level decoder.
// Inputs whose length has bit 2 set draw through a vertex program and the
// register combiners, as point sprites.
// Seeds: the clear quad, the blit quad and immediate-3D runs of the device
// tests, and levels of every format from the decoder tests.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/softdevice.h"
#include "platform/gfx/xgraphics.h"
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
    uint32_t programmed = 0;
    gfx::D3DPixelShader* combiners = nullptr;
    gfx::D3DTexture* texture = nullptr;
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

        // A program that passes the registers on (positions relative to
        // a0.x, sizes and coordinates as they come) and combiners that
        // read every texture mode.
        const char text[] =
            "xvs.1.1\narl a0.x, v0.w\nmad oPos, v0, c[a0.x + 0], c[-37]\nmov oD0, v3\n"
            "mov oD1, v2\nmov oT0, v9\nmov oT1, v9.yxzw\nmov oT2, v0\nmov oT3, v2\n"
            "mov oPts.x, v9.x\nmov oFog.x, v0.z\n";
        gfx::XGBUFFER* compiled = nullptr;
        gfx::XGAssembleShader(nullptr, text, sizeof text - 1, gfx::XGASSEMBLE_SCREENSPACE, nullptr,
                              &compiled, nullptr, nullptr);
        gfx::D3DDevice_CreateVertexShader(
            declaration, static_cast<const uint32_t*>(compiled->GetBufferPointer()), &programmed, 0);
        compiled->Release();
        gfx::D3DPIXELSHADERDEF def{};
        def.PSTextureModes = gfx::PSTextureModes(1, 4, 5, 3);
        def.PSCombinerCount = 2;
        def.PSRGBInputs[0] = gfx::PSInputs(0x08, 0x2A, 0x4B, 0xA4);
        def.PSRGBOutputs[0] = 0xC | 0xD << 4 | 0xC << 8 | gfx::PS_OUTPUT_AB_DOT | gfx::PS_OUTPUT_MUX;
        def.PSAlphaInputs[0] = gfx::PSInputs(0x19, 0x3C, 0x15, 0x01);
        def.PSAlphaOutputs[0] = 0xC << 8 | gfx::PS_SCALE_4 << gfx::PS_OUTPUT_SCALE_SHIFT;
        def.PSRGBInputs[1] = gfx::PSInputs(0x0C, 0x0D, 0x03, 0x02);
        def.PSRGBOutputs[1] = 0xC << 8 | gfx::PS_OUTPUT_BIAS;
        def.PSFinalCombinerInputsABCD = gfx::PSInputs(0x13, 0x0C, 0x03, 0x0E);
        def.PSFinalCombinerInputsEFG = gfx::PSInputs(0x0C, 0x05, 0x1C, 0) | gfx::PS_FINAL_FOG;
        gfx::D3DDevice_CreatePixelShader(&def, &combiners);
        float bones[4][4] = {{1, 1, 1, 1}, {2, 0.5f, 1, 1}, {0, 0, 0, 0}, {1e30f, -1, 1, 1}};
        gfx::D3DDevice_SetVertexShaderConstant(0, bones, 4);
        gfx::D3DDevice_CreateTexture(8, 8, 1, 0, gfx::D3DFMT_A8R8G8B8, 0, &texture);
    }
    ~Rig() {
        gfx::D3DDevice_Release();
        gfx::D3DResource_Release(buffer);
        gfx::D3DResource_Release(texture);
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
    const bool programmable = (size & 4) != 0;
    gfx::D3DDevice_SetVertexShader(programmable ? rig.programmed : layouts[pick & 3]);
    gfx::D3DDevice_SetPixelShader(programmable ? rig.combiners : nullptr);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSPRITEENABLE, programmable ? 1 : 0);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSCALEENABLE, pick >> 7);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_POINTSIZE_MAX, 0x42800000);  // 64
    for (uint32_t s = 0; s < gfx::kStageCount; ++s)
        gfx::D3DDevice_SetTexture(s, programmable ? rig.texture : nullptr);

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
