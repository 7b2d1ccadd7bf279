#pragma once

// What the effect passes share: the viewport rectangle, texture-stage and
// blend set-up, and the step that puts the cached state on the device with
// the screen program running. Render thread only.

#include <cstdint>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/xgraphics.h"
#include "pyra/xbox/pushbuffer.h"
#include "pyra/xbox/vfxgluestate.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"

namespace gluepass {

namespace gfx = platform::gfx;

// Registers of the screen program: diffuse, texture coordinates 0 and 1,
// and the position (the primitive's vertex-closing write).
constexpr int32_t kDiffuse = 3, kTexture0 = 9, kTexture1 = 10, kPosition = -1;

struct Rect {
    float x0, y0, x1, y1;
};

inline bool ViewportOf(QvCamera* camera, Rect* out) {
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

// Region B of the off-screen buffer, where the blur chain leaves its
// eighth-size image: (W/2, 0)-(W/2 + W/8, H/8) for a W x H viewport.
inline Rect RegionB(const Rect& viewport) {
    const float w = viewport.x1 - viewport.x0, h = viewport.y1 - viewport.y0;
    return {w / 2, 0.0f, w / 2 + w / 8, h / 8};
}

// The corners of `a` in strip order, each with the matching corner of `b`.
struct CornerPair {
    float x, y, u, v;
};
inline void StripCorners(const Rect& a, const Rect& b, CornerPair out[4]) {
    out[0] = {a.x0, a.y0, b.x0, b.y0};
    out[1] = {a.x1, a.y0, b.x1, b.y0};
    out[2] = {a.x0, a.y1, b.x0, b.y1};
    out[3] = {a.x1, a.y1, b.x1, b.y1};
}

inline void Stage(uint32_t stage, uint32_t colourOp, uint32_t colourArg1, uint32_t colourArg2, uint32_t alphaOp,
           uint32_t alphaArg1) {
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLOROP, colourOp);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLORARG1, colourArg1);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_COLORARG2, colourArg2);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ALPHAOP, alphaOp);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ALPHAARG1, alphaArg1);
}

inline void Sampling(uint32_t stage, gfx::D3DBaseTexture* texture, uint32_t magnification) {
    QvXboxSetCachedTexture(stage, texture);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_MAGFILTER, magnification);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_MINFILTER, magnification);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_MIPFILTER, 0);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_CLAMP);
    QvXboxSetCachedTextureStageState(stage, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_CLAMP);
}

inline void Blend(uint32_t source, uint32_t dest) {
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    QvXboxSetCachedRenderState(gfx::D3DRS_BLENDOP, gfx::D3DBLENDOP_ADD);
    QvXboxSetCachedRenderState(gfx::D3DRS_SRCBLEND, source);
    QvXboxSetCachedRenderState(gfx::D3DRS_DESTBLEND, dest);
}

// Assembles a vertex program's text into `words` (room for `capacity`
// bytes); false when it does not assemble or fit.
inline bool AssembleProgram(const char* name, const char* text, size_t length, uint32_t flags, uint32_t* words,
                            size_t capacity) {
    gfx::XGBUFFER* compiled = nullptr;
    if (gfx::XGAssembleShader(name, text, static_cast<uint32_t>(length), flags, nullptr, &compiled, nullptr, nullptr) !=
        gfx::D3D_OK)
        return false;
    const bool fits = compiled->GetBufferSize() <= capacity;
    if (fits) std::memcpy(words, compiled->GetBufferPointer(), compiled->GetBufferSize());
    compiled->Release();
    return fits;
}

// Blending by an effect's mode: 1 by source alpha over the image, 2 the
// source times its alpha taken from the image, others added.
inline void BlendByMode(uint32_t mode) {
    switch (mode) {
        case 1:
            Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA);
            break;
        case 2:
            Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE);
            QvXboxSetCachedRenderState(gfx::D3DRS_BLENDOP, gfx::D3DBLENDOP_REVSUBTRACT);
            break;
        default:
            Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE);
            break;
    }
}

// The cached state on the device, no streams, the screen program running.
inline void Run() {
    _qvXbFlushCacheBuffer();
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    Glue_LoadScreenProgram();
}

// Stage 1 off, then Run.
inline void Ready() {
    Stage(1, gfx::D3DTOP_DISABLE, gfx::D3DTA_CURRENT, gfx::D3DTA_CURRENT, gfx::D3DTOP_DISABLE, gfx::D3DTA_CURRENT);
    Run();
}

// Stage 1 multiplies by the visibility a corona left in the off-screen
// buffer's last pixel (point sampled; texture coordinates 1 name it), its
// alpha by `alphaOp` (select current or modulate by the pixel); stage 2 off.
inline void VisibilityStage(uint32_t alphaOp) {
    Sampling(1, &clues.pbufferTex, gfx::D3DTEXF_POINT);
    Stage(1, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_CURRENT, alphaOp,
          alphaOp == gfx::D3DTOP_SELECTARG1 ? gfx::D3DTA_CURRENT : gfx::D3DTA_TEXTURE);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_CURRENT);
    QvXboxSetCachedTextureStageState(2, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
}

inline void End() {
    QvXboxSetCachedTexture(0, nullptr);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    Glue_SetDefaultRenderState();
}

// Draws into the off-screen buffer (or the colour target given, with no
// depth; viewport: the whole back buffer) until Restore or the end of scope
// put back the targets it found and the camera's viewport.
class OffScreen {
public:
    explicit OffScreen(const Rect& viewport) : OffScreen(viewport, clues.pbufferSurf, clues.pbufferZSurf) {}
    OffScreen(const Rect& viewport, gfx::D3DSurface* colour, gfx::D3DSurface* depth) : viewport_(viewport) {
        gfx::D3DDevice_GetRenderTarget(&colour_);
        gfx::D3DDevice_GetDepthStencilSurface(&depth_);
        Glue_SetRenderTarget(colour, depth);
        Glue_SetViewport(0, 0, clues.bbsd.Width, clues.bbsd.Height);
    }
    ~OffScreen() { Restore(); }
    OffScreen(const OffScreen&) = delete;
    OffScreen& operator=(const OffScreen&) = delete;
    void Restore() {
        if (restored_) return;
        restored_ = true;
        Glue_SetRenderTarget(colour_, depth_);
        if (colour_ != nullptr) gfx::D3DResource_Release(colour_);
        if (depth_ != nullptr) gfx::D3DResource_Release(depth_);
        Glue_SetViewport(static_cast<uint32_t>(viewport_.x0), static_cast<uint32_t>(viewport_.y0),
                         static_cast<uint32_t>(viewport_.x1 - viewport_.x0),
                         static_cast<uint32_t>(viewport_.y1 - viewport_.y0));
    }

private:
    Rect viewport_;
    gfx::D3DSurface* colour_ = nullptr;
    gfx::D3DSurface* depth_ = nullptr;
    bool restored_ = false;
};

}  // namespace gluepass

// The four-tap average program: (t0 + t1 + t2 + t3) / 4 - diffuse per
// channel, clamped; null when the device refused it.
platform::gfx::D3DPixelShader* Glue_FourTapProgram();
// One strip from the four corners of `source` to those of `dest`, each
// vertex with four taps (-x, -y), (+x, -y), (-x, +y), (+x, +y) round its
// source corner and the diffuse.
void Glue_FourTapStrip(const gluepass::Rect& source, const gluepass::Rect& dest, float tapX, float tapY,
                       uint32_t diffuse);
