// The flash, bar and previous-frame passes.
#include "pyra/xbox/gluescreenpasses.h"

#include <cmath>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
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

}  // namespace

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
