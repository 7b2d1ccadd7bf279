// The corona: its projection, the visibility pixel, its glare; and the
// flare elements drawn along the line through the screen centre.
#include "pyra/xbox/gluescreen.h"

#include <cmath>
#include <numbers>

#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/types/teffectflare.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/xbox/gluepass.h"
#include "pyra/xbox/pushbuffer.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"

namespace {

using namespace gluepass;

constexpr float kVisibleIntensity = 0.01f;
constexpr uint32_t kFlareFlag_FadeByCentre = 1u << 4;
// Each visible tap adds 16/255 to the visibility pixel.
constexpr uint32_t kTapWeight = 0x10000000u;

// The occlusion taps round the corona's centre, in pixels.
struct Tap {
    float x, y;
};
constexpr Tap Scaled(float a, float b) { return {12.0f * a, 10.0f * b}; }
constexpr Tap kTaps[16] = {
    Scaled(-0.7f, -0.7f),        Scaled(-0.23333333f, -0.96666664f), Scaled(0.23333333f, -0.96666664f),
    Scaled(0.7f, -0.7f),         Scaled(-0.96666664f, -0.23333333f), Scaled(-0.32222223f, -0.32222223f),
    Scaled(0.32222223f, -0.32222223f), Scaled(0.96666664f, -0.23333333f), Scaled(-0.96666664f, 0.23333333f),
    Scaled(-0.32222223f, 0.32222223f), Scaled(0.32222223f, 0.32222223f), Scaled(0.96666664f, 0.23333333f),
    Scaled(-0.7f, 0.7f),         Scaled(-0.23333333f, 0.96666664f),  Scaled(0.23333333f, 0.96666664f),
    Scaled(0.7f, 0.7f),
};

// The visibility pixel: cleared, then 16/255 added for every tap where
// the depth buffer holds something farther than the corona.
void MeasureVisibility(const Rect& viewport, float x, float y, float depth) {
    OffScreen offScreen(viewport);
    QvXboxSetCachedTexture(0, clues.pDepthTex);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_POINT);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_MINFILTER, gfx::D3DTEXF_POINT);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_MIPFILTER, 0);
    for (uint32_t address : {gfx::D3DTSS_ADDRESSU, gfx::D3DTSS_ADDRESSV, gfx::D3DTSS_ADDRESSW})
        QvXboxSetCachedTextureStageState(0, address, gfx::D3DTADDRESS_BORDER);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_BORDERCOLOR, 0);
    Stage(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE, gfx::D3DTA_TEXTURE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADOWFUNC, gfx::D3DCMP_NEVER);
    Ready();
    {
        PushBuffer pb(kPushPointList, 10);
        pb.SetVertexData4f(kTexture0, -1.0f, -1.0f, -1.0f, 1.0f);
        pb.SetVertexData4f(kPosition, clues.lastPixelX, clues.lastPixelY, 0.0f, 1.0f);
    }
    // The device compares the coordinate's depth with the stored one: a
    // tap passes where the corona is nearer than what was drawn there.
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADOWFUNC, gfx::D3DCMP_LESS);
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
    QvXboxSetCachedRenderState(gfx::D3DRS_BLENDOP, gfx::D3DBLENDOP_ADD);
    QvXboxSetCachedRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_CONSTANTALPHA);
    QvXboxSetCachedRenderState(gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_ONE);
    QvXboxSetCachedRenderState(gfx::D3DRS_BLENDCOLOR, kTapWeight);
    Run();
    {
        PushBuffer pb(kPushPointList, 16 * 10);
        for (const Tap& t : kTaps) {
            pb.SetVertexData4f(kTexture0, x + t.x, y + t.y, depth, 1.0f);
            pb.SetVertexData4f(kPosition, clues.lastPixelX, clues.lastPixelY, 0.0f, 1.0f);
        }
    }
    QvXboxSetCachedTexture(0, nullptr);
    gfx::D3DDevice_SetRenderState(gfx::D3DRS_SHADOWFUNC, gfx::D3DCMP_NEVER);
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
}

// Stage 1 by the visibility pixel when it was measured, else off.
void VisibilityOrNone(bool measured, uint32_t alphaOp) {
    if (measured)
        VisibilityStage(alphaOp);
    else
        Stage(1, gfx::D3DTOP_DISABLE, gfx::D3DTA_CURRENT, gfx::D3DTA_CURRENT, gfx::D3DTOP_DISABLE, gfx::D3DTA_CURRENT);
}

uint32_t FadedAlpha(uint32_t colour, float falloff) {
    const uint32_t alpha = static_cast<uint32_t>(static_cast<float>(colour >> 24) * falloff);
    return (colour & 0x00FFFFFFu) | (alpha > 255 ? 255u : alpha) << 24;
}

}  // namespace

bool Glue_CoronaBegin(TEffectCorona* corona, QvCamera* camera, CoronaScreenState* state) {
    if (corona == nullptr || camera == nullptr || state == nullptr) return false;
    *state = CoronaScreenState{};
    const uint8_t* init = corona->pInit;
    vec4flt p = {{corona->worldMatrix.m[12], corona->worldMatrix.m[13], corona->worldMatrix.m[14]}, 1.0f};
    const uint32_t flags = VFXInitRead<uint32_t>(init, 20);
    if (!(flags & (TEffectCorona::kFlag_AddOffset | TEffectCorona::kFlag_SetOffset))) {
        p.x += VFXInitRead<float>(init, 48);
        p.y += VFXInitRead<float>(init, 52);
        p.z += VFXInitRead<float>(init, 56);
    }
    if (!(corona->alpha >= kVisibleIntensity)) return false;
    mat44flt view;
    VFXGlue_GetCameraViewMatrix(camera, &view);
    vec4flt v;
    mat44flt_TransformVec4(&view, &p, &v);
    if (!(v.z > VFXGlue_GetNearClip(camera))) return false;
    mat44flt projection;
    VFXGlue_GetProjectionMatrix(camera, &projection);
    vec4flt clip;
    mat44flt_TransformVec4(&projection, &v, &clip);
    if (!(clip.w > 0.0f)) return false;
    QvRaster* raster = QvCameraGetRaster(camera);
    if (raster == nullptr) return false;
    const float w = static_cast<float>(QvRasterGetWidth(raster));
    const float h = static_cast<float>(QvRasterGetHeight(raster));
    int16_t x0 = 0, y0 = 0;
    QvRasterGetOffset(raster, &x0, &y0);
    // The reciprocal view window, unsigned: the projection may mirror x.
    const QvV2d* window = QvCameraGetViewWindow(camera);
    if (window == nullptr || !(window->x > 0.0f) || !(window->y > 0.0f)) return false;
    state->unitX = (1.0f / window->x) * 0.5f * w / clip.w;
    state->unitY = (1.0f / window->y) * 0.5f * h / clip.w;
    const float size = VFXInitRead<float>(init, 28);
    const float sx = state->unitX * size, sy = state->unitY * size;
    const float cx = (1.0f + clip.x / clip.w) * 0.5f * w;
    const float cy = (1.0f - clip.y / clip.w) * 0.5f * h;
    if (!(cx + sx > 0.0f && cx - sx < w && cy + sy > 0.0f && cy - sy < h)) return false;
    state->toCentreX = 0.5f * w - cx;
    state->toCentreY = 0.5f * h - cy;
    state->screenX = cx + x0;
    state->screenY = cy + y0;
    state->angle = -std::atan2(state->unitY * state->toCentreX, state->unitX * state->toCentreY) *
                   VFXInitRead<float>(init, 60);
    float q = 1.0f - 4.0f * (state->toCentreX * state->toCentreX + state->toCentreY * state->toCentreY) / (w * w + h * h);
    q = q < 0.0f ? 0.0f : (q > 1.0f ? 1.0f : q);
    state->centreFalloff = q * q;
    if (!Glue_Running()) return true;

    const Rect viewport = {static_cast<float>(x0), static_cast<float>(y0), x0 + w, y0 + h};
    const float depth = clip.z / clip.w * clues.vpScale.z + clues.vpOffset.z;
    Glue_SetScreenPassState();
    if (flags & TEffectCorona::kFlag_Occlusion) {
        MeasureVisibility(viewport, state->screenX, state->screenY, depth);
        state->occlusionDone = 1;
    }
    if (corona->texture != nullptr) {
        QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_MAGFILTER, gfx::D3DTEXF_LINEAR);
        QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_MIPFILTER, gfx::D3DTEXF_LINEAR);
        Glue_BindTexture(corona->texture);
        Stage(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE);
        QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
        VisibilityOrNone(state->occlusionDone != 0, gfx::D3DTOP_MODULATE);
        Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE);
        Run();
        const vec4flt glare = {{VFXInitRead<float>(init, 32), VFXInitRead<float>(init, 36), VFXInitRead<float>(init, 40)},
                               corona->alpha};
        Glue_DrawSprite(Glue_PackColour(&glare), state->screenX, state->screenY, state->angle, sx, sy);
        Glue_BindTexture(nullptr);
        QvXboxSetCachedTexture(1, nullptr);
    }
    End();
    return true;
}

void Glue_DrawSprite(uint32_t colour, float x, float y, float angle, float halfWidth, float halfHeight) {
    const float c = std::cos(angle), s = std::sin(angle);
    PushBuffer pb(kPushTriangleStrip, 37);
    pb.SetVertexData4ub(kDiffuse, colour);
    pb.SetVertexData2f(kTexture1, clues.lastPixelX, clues.lastPixelY);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& k : corners) {
        const float w = halfWidth * k[0], h = halfHeight * k[1];
        pb.SetVertexData2f(kTexture0, 0.5f * k[0] + 0.5f, 0.5f * k[1] + 0.5f);
        pb.SetVertexData4f(kPosition, x + w * c - h * s, y + w * s + h * c, 0.0f, 1.0f);
    }
}

void Glue_FlareRender(TEffectFlare* flare, QvCamera*, const CoronaScreenState* state) {
    if (flare == nullptr || state == nullptr || !Glue_Running()) return;
    const uint8_t* init = flare->pInit;
    const float size = VFXInitRead<float>(init, 48), axis = VFXInitRead<float>(init, 44);
    const float kx = state->unitX * size, ky = state->unitY * size;
    const float px = axis * state->toCentreX + state->screenX, py = axis * state->toCentreY + state->screenY;
    const uint8_t shape = VFXInitRead<uint8_t>(init, 16);
    Glue_SetScreenPassState();
    if (shape == TEffectFlare::kShape_Sprite) {
        Glue_BindTexture(flare->texture);
        Stage(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE);
        QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
    } else {
        QvXboxSetCachedTexture(0, nullptr);
        Stage(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE);
    }
    VisibilityOrNone(state->occlusionDone != 0, gfx::D3DTOP_MODULATE);
    Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE);
    Run();
    uint32_t inner = VFXInitRead<uint32_t>(init, 36), outer = VFXInitRead<uint32_t>(init, 40);
    if (VFXInitRead<uint32_t>(init, 20) & kFlareFlag_FadeByCentre) {
        inner = FadedAlpha(inner, state->centreFalloff);
        outer = FadedAlpha(outer, state->centreFalloff);
    }
    const float innerRadius = VFXInitRead<float>(init, 28), outerRadius = VFXInitRead<float>(init, 32);
    if (shape == TEffectFlare::kShape_Sprite) {
        Glue_DrawSprite(outer, px, py, state->angle, kx * outerRadius, ky * outerRadius);
        Glue_BindTexture(nullptr);
    } else {
        const int32_t n = TEffectFlare::Sides(shape, VFXInitRead<uint8_t>(init, 17));
        const float step = 2.0f * std::numbers::pi_v<float> / static_cast<float>(n);
        const bool star = shape == TEffectFlare::kShape_Star;
        PushBuffer pb(kPushTriangleStrip, static_cast<uint32_t>(n + 1) * 14 + 3);
        pb.SetVertexData2f(kTexture1, clues.lastPixelX, clues.lastPixelY);
        float theta = state->angle;
        for (int32_t i = 0; i <= n; ++i) {
            // The last direction repeats the first so the strip closes exactly.
            const float a = i == n ? state->angle : theta;
            const float dx = std::cos(a) * kx, dy = std::sin(a) * ky;
            const float near = star ? 0.0f : innerRadius;
            const float far = star ? ((i & 1) ? outerRadius : innerRadius) : outerRadius;
            pb.SetVertexData4ub(kDiffuse, inner);
            pb.SetVertexData4f(kPosition, px + near * dx, py + near * dy, 0.0f, 1.0f);
            pb.SetVertexData4ub(kDiffuse, outer);
            pb.SetVertexData4f(kPosition, px + far * dx, py + far * dy, 0.0f, 1.0f);
            theta += step;
        }
    }
    QvXboxSetCachedTexture(1, nullptr);
    End();
}
