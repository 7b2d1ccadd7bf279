// The flash, bar, glow and previous-frame passes and the blur chain.
#include "pyra/xbox/gluescreenpasses.h"

#include <cmath>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/shaderdefs.h"
#include "pyra/xbox/pushbuffer.h"
#include "pyra/xbox/vfxgluestate.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"

namespace gfx = platform::gfx;

namespace {

constexpr float kFaint = 0.01f;
constexpr int32_t kDiffuse = 3, kTexture0 = 9, kTexture1 = 10, kPosition = -1;

struct Rect {
    float x0, y0, x1, y1;
};

bool ViewportOf(QvCamera* camera, Rect* out) {
    QvRaster* raster = camera != nullptr ? QvCameraGetRaster(camera) : nullptr;
    if (raster == nullptr) return false;
    int16_t x = 0, y = 0;
    QvRasterGetOffset(raster, &x, &y);
    out->x0 = x;
    out->y0 = y;
    out->x1 = out->x0 + static_cast<float>(QvRasterGetWidth(raster));
    out->y1 = out->y0 + static_cast<float>(QvRasterGetHeight(raster));
    return true;
}

bool Drawable(QvCamera* camera, const vec4flt* colour, Rect* rect) {
    return Glue_Running() && colour != nullptr && colour->w >= kFaint && ViewportOf(camera, rect);
}

void Stage(uint32_t stage, uint32_t colourOp, uint32_t colourArg1, uint32_t colourArg2, uint32_t alphaOp,
           uint32_t alphaArg1) {
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLOROP, colourOp);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLORARG1, colourArg1);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLORARG2, colourArg2);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ALPHAOP, alphaOp);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ALPHAARG1, alphaArg1);
}

void Sampling(uint32_t stage, gfx::D3DBaseTexture* texture, uint32_t magnification) {
    QvXboxSetCachedTexture(stage, texture);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_MAGFILTER, magnification);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_MINFILTER, magnification);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_MIPFILTER, 0);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_CLAMP);
}

void Blend(uint32_t source, uint32_t dest) {
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    QvXboxSetCachedRenderState(gfx::D3DRS_BLENDOP, gfx::D3DBLENDOP_ADD);
    QvXboxSetCachedRenderState(gfx::D3DRS_SRCBLEND, source);
    QvXboxSetCachedRenderState(gfx::D3DRS_DESTBLEND, dest);
}

// Stage 1 off, the cached state on the device, the screen program running.
void Ready() {
    Stage(1, gfx::D3DTOP_DISABLE, gfx::D3DTA_CURRENT, gfx::D3DTA_CURRENT, gfx::D3DTOP_DISABLE, gfx::D3DTA_CURRENT);
    _qvXbFlushCacheBuffer();
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    Glue_LoadScreenProgram();
}

void End() {
    QvXboxSetCachedTexture(0, nullptr);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    Glue_SetDefaultRenderState();
}

// Output = (t0 + t1 + t2 + t3) / 4 - diffuse per channel, clamped to 0..1.
gfx::D3DPIXELSHADERDEF FourTapDefinition() {
    using namespace platform::gfx;
    D3DPIXELSHADERDEF d{};
    d.PSC0Mapping = d.PSC1Mapping = 0xFFFFFFFFu;
    d.PSFinalCombinerConstants = 0xFF;
    d.PSTextureModes = PSTextureModes(PS_TEXTUREMODES_PROJECT2D, PS_TEXTUREMODES_PROJECT2D,
                                      PS_TEXTUREMODES_PROJECT2D, PS_TEXTUREMODES_PROJECT2D);
    d.PSCombinerCount = 4;
    const uint32_t one = PSInput(PS_REG_ZERO, PS_MAP_INVERT);
    const uint32_t minusOne = PSInput(PS_REG_ZERO, PS_MAP_INVERT, false, true);
    const uint32_t half = PS_SCALE_HALF << PS_OUTPUT_SCALE_SHIFT;
    const uint32_t sums[4][5] = {
        // a, c (each times one, summed), d (c's partner), into, scale
        {PS_REG_T0, PS_REG_T1, one, PS_REG_R0, half},
        {PS_REG_T2, PS_REG_T3, one, PS_REG_R1, half},
        {PS_REG_R0, PS_REG_R1, one, PS_REG_R0, half},
        {PS_REG_R0, PS_REG_V0, minusOne, PS_REG_R0, 0},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t* c = sums[i];
        const uint32_t alphaOne = c[2] | PS_INPUT_ALPHA;
        d.PSRGBInputs[i] = PSInputs(PSInput(c[0]), one, PSInput(c[1]), c[2]);
        d.PSAlphaInputs[i] = PSInputs(PSInput(c[0], PS_MAP_IDENTITY, true), alphaOne, PSInput(c[1], PS_MAP_IDENTITY, true), alphaOne);
        d.PSRGBOutputs[i] = d.PSAlphaOutputs[i] = c[3] << PS_OUTPUT_SUM_SHIFT | c[4];
    }
    d.PSFinalCombinerInputsABCD = PSInputs(PSInput(PS_REG_ZERO), PSInput(PS_REG_ZERO), PSInput(PS_REG_ZERO), PSInput(PS_REG_R0));
    d.PSFinalCombinerInputsEFG = PSInputs(PSInput(PS_REG_ZERO), PSInput(PS_REG_ZERO), PSInput(PS_REG_R0, PS_MAP_IDENTITY, true), 0);
    return d;
}

gfx::D3DPixelShader* g_fourTap = nullptr;

gfx::D3DPixelShader* FourTap() {
    if (g_fourTap == nullptr) {
        const gfx::D3DPIXELSHADERDEF d = FourTapDefinition();
        if (gfx::D3DDevice_CreatePixelShader(&d, &g_fourTap) != gfx::D3D_OK) g_fourTap = nullptr;
    }
    return g_fourTap;
}

// One strip from the four source corners to the four destination corners,
// each vertex with four taps `tap` apart round its source corner.
void FourTapStrip(const Rect& source, const Rect& dest, float tapX, float tapY, uint32_t diffuse) {
    PushBuffer pb(kPushTriangleStrip, 70);
    pb.SetVertexData4ub(kDiffuse, diffuse);
    const float corners[4][4] = {{source.x0, source.y0, dest.x0, dest.y0},
                                 {source.x0, source.y1, dest.x0, dest.y1},
                                 {source.x1, source.y0, dest.x1, dest.y0},
                                 {source.x1, source.y1, dest.x1, dest.y1}};
    const float taps[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& c : corners) {
        for (int32_t t = 0; t < 4; ++t) pb.SetVertexData2f(kTexture0 + t, c[0] + taps[t][0] * tapX, c[1] + taps[t][1] * tapY);
        pb.SetVertexData4f(kPosition, c[2], c[3], 0.0f, 1.0f);
    }
}

}  // namespace

void Glue_ScreenPassesShutdown() {
    if (g_fourTap != nullptr) gfx::D3DDevice_DeletePixelShader(g_fourTap);
    g_fourTap = nullptr;
}

void Glue_BlurChain(QvCamera* camera, uint32_t offset, const vec4flt* threshold) {
    Rect r;
    gfx::D3DPixelShader* fourTap = FourTap();
    if (!Glue_Running() || !ViewportOf(camera, &r) || fourTap == nullptr) return;
    gfx::D3DSurface* colour = nullptr;
    gfx::D3DSurface* depth = nullptr;
    gfx::D3DDevice_GetRenderTarget(&colour);
    gfx::D3DDevice_GetDepthStencilSurface(&depth);
    Glue_SetRenderTarget(clues.pbufferSurf, clues.pbufferZSurf);
    Glue_SetViewport(0, 0, clues.bbsd.Width, clues.bbsd.Height);
    QvXboxSetCurrentPixelShader(fourTap);
    for (uint32_t stage = 0; stage < 4; ++stage) Sampling(stage, clues.pBackTex, gfx::D3DTEXF_LINEAR);
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
    _qvXbFlushCacheBuffer();
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    Glue_LoadScreenProgram();
    const float w = r.x1 - r.x0, h = r.y1 - r.y0, tap = static_cast<float>(offset);
    const Rect regionA = {0.0f, 0.0f, w / 2, h / 2};
    const Rect regionB = {w / 2, 0.0f, w / 2 + w / 8, h / 8};
    FourTapStrip(r, regionA, tap, tap, threshold != nullptr ? Glue_PackColour(threshold) : 0);
    for (uint32_t stage = 0; stage < 4; ++stage) Sampling(stage, &clues.pbufferLinTex, gfx::D3DTEXF_LINEAR);
    _qvXbFlushCacheBuffer();
    const Rect inset = {regionA.x0 + 1, regionA.y0 + 1, regionA.x1 - 1, regionA.y1 - 1};
    FourTapStrip(inset, regionB, 1.0f, 1.0f, 0xFF000000u);
    for (uint32_t stage = 0; stage < 4; ++stage) QvXboxSetCachedTexture(stage, nullptr);
    QvXboxSetCurrentPixelShader(nullptr);
    Glue_SetRenderTarget(colour, depth);
    if (colour != nullptr) gfx::D3DResource_Release(colour);
    if (depth != nullptr) gfx::D3DResource_Release(depth);
    Glue_SetViewport(static_cast<uint32_t>(r.x0), static_cast<uint32_t>(r.y0), static_cast<uint32_t>(w),
                     static_cast<uint32_t>(h));
}

void Glue_ScreenGlow(QvCamera* camera, const vec4flt* colour, const vec4flt* threshold, uint32_t offset,
                     uint32_t flags) {
    Rect r;
    if (!Drawable(camera, colour, &r)) return;
    Glue_SetScreenPassState();
    Glue_BlurChain(camera, offset, threshold);
    Glue_SetScreenPassState();
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    const Rect regionB = {w / 2, 0.0f, w / 2 + w / 8, h / 8};
    Sampling(0, &clues.pbufferTex, gfx::D3DTEXF_LINEAR);
    Stage(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE);
    Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE);
    const bool visibility = (flags & kScreenFlag_Visibility) != 0;
    if (visibility) {
        Sampling(1, &clues.pbufferTex, gfx::D3DTEXF_POINT);
        Stage(1, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_CURRENT);
    }
    QvXboxSetCachedTextureStageState(2, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    if (visibility) {
        _qvXbFlushCacheBuffer();
        gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
        Glue_LoadScreenProgram();
    } else {
        Ready();
    }
    {
        PushBuffer pb(kPushTriangleStrip, 37);
        pb.SetVertexData4ub(kDiffuse, Glue_PackColour(colour));
        pb.SetVertexData2f(kTexture1, clues.lastPixelX, clues.lastPixelY);
        const float corners[4][4] = {{r.x0, r.y0, regionB.x0, regionB.y0},
                                     {r.x1, r.y0, regionB.x1, regionB.y0},
                                     {r.x0, r.y1, regionB.x0, regionB.y1},
                                     {r.x1, r.y1, regionB.x1, regionB.y1}};
        for (const auto& c : corners) {
            pb.SetVertexData2f(kTexture0, c[2], c[3]);
            pb.SetVertexData4f(kPosition, c[0], c[1], 0.0f, 1.0f);
        }
    }
    QvXboxSetCachedTexture(1, nullptr);
    End();
}

uint32_t Glue_PackColour(const vec4flt* c) {
    auto byte = [](float v) {
        const float scaled = v * 255.99f;
        return scaled > 0.0f && scaled < 256.0f ? static_cast<uint32_t>(scaled) : (scaled >= 256.0f ? 255u : 0u);
    };
    return byte(c->w) << 24 | byte(c->z) << 16 | byte(c->y) << 8 | byte(c->x);
}

void Glue_SetScreenPassState() {
    QvXboxSetCurrentVertexShader(clues.hVSDummy);
    QvXboxSetCurrentPixelShader(nullptr);
    QvXboxSetCachedRenderState(gfx::D3DRS_ZENABLE, 0);
    QvXboxSetCachedRenderState(gfx::D3DRS_ZWRITEENABLE, 0);
    QvXboxSetCachedRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
}

void Glue_ScreenFlash(QvCamera* camera, const vec4flt* colour, uint32_t flags) {
    Rect r;
    if (!Drawable(camera, colour, &r)) return;
    Glue_SetScreenPassState();
    if (flags & kScreenFlag_Visibility) {
        Sampling(0, &clues.pbufferTex, gfx::D3DTEXF_POINT);
        Stage(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE);
        Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE);
    } else {
        QvXboxSetCachedTexture(0, nullptr);
        Stage(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE);
        Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA);
    }
    Ready();
    {
        PushBuffer pb(kPushQuadList, 25);
        pb.SetVertexData4ub(kDiffuse, Glue_PackColour(colour));
        pb.SetVertexData2f(kTexture0, clues.lastPixelX, clues.lastPixelY);
        pb.SetVertexData4f(kPosition, r.x0, r.y0, 0.0f, 1.0f);
        pb.SetVertexData4f(kPosition, r.x0, r.y1, 0.0f, 1.0f);
        pb.SetVertexData4f(kPosition, r.x1, r.y1, 0.0f, 1.0f);
        pb.SetVertexData4f(kPosition, r.x1, r.y0, 0.0f, 1.0f);
    }
    End();
}

void Glue_ScreenBars(QvCamera* camera, const vec4flt* colour) {
    Rect r;
    if (!Drawable(camera, colour, &r)) return;
    const float k = colour->w > 0.0f ? std::fmin(colour->w, 0.5f) : 0.0f;
    const float h = (r.y1 - r.y0) * k;
    Glue_SetScreenPassState();
    QvXboxSetCachedTexture(0, nullptr);
    Stage(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE);
    Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA);
    Ready();
    {
        PushBuffer pb(kPushQuadList, 42);
        pb.SetVertexData4ub(kDiffuse, Glue_PackColour(colour) | 0xFF000000u);
        const float bars[2][2] = {{r.y0, r.y0 + h}, {r.y1 - h, r.y1}};
        for (const auto& bar : bars) {
            pb.SetVertexData4f(kPosition, r.x0, bar[0], 0.0f, 1.0f);
            pb.SetVertexData4f(kPosition, r.x1, bar[0], 0.0f, 1.0f);
            pb.SetVertexData4f(kPosition, r.x1, bar[1], 0.0f, 1.0f);
            pb.SetVertexData4f(kPosition, r.x0, bar[1], 0.0f, 1.0f);
        }
    }
    End();
}

void Glue_ScreenTrail(QvCamera* camera, const vec4flt* colour) {
    Rect r;
    // Until the buffers have swapped once there is no previous frame.
    if (!Drawable(camera, colour, &r) || clues.pFrontTex == nullptr) return;
    Glue_SetScreenPassState();
    Sampling(0, clues.pFrontTex, gfx::D3DTEXF_POINT);
    Stage(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE);
    Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA);
    Ready();
    {
        PushBuffer pb(kPushTriangleStrip, 34);
        pb.SetVertexData4ub(kDiffuse, Glue_PackColour(colour));
        const float corners[4][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}};
        for (const auto& c : corners) {
            pb.SetVertexData2f(kTexture0, c[0], c[1]);
            pb.SetVertexData4f(kPosition, c[0], c[1], 0.0f, 1.0f);
        }
    }
    End();
}
