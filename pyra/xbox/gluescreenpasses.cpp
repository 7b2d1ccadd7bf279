// The flash, bar, glow, grade and previous-frame passes and the blur chain.
#include "pyra/xbox/gluescreenpasses.h"

#include <cmath>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "platform/gfx/shaderdefs.h"
#include "pyra/xbox/gluepass.h"
#include "pyra/xbox/pushbuffer.h"
#include "pyra/xbox/vfxgluestate.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvraster.h"

namespace gfx = platform::gfx;

namespace {

using namespace gluepass;

constexpr float kFaint = 0.01f;
// The most of the frame before that the previous-frame pass keeps.
constexpr float kTrailMostWeight = 0.75f;

bool Drawable(QvCamera* camera, const vec4flt* colour, Rect* rect) {
    return Glue_Running() && colour != nullptr && colour->w >= kFaint && ViewportOf(camera, rect);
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
        // Alpha takes the same sums: A's partner is always one, C's is D.
        d.PSRGBInputs[i] = PSInputs(PSInput(c[0]), one, PSInput(c[1]), c[2]);
        d.PSAlphaInputs[i] = PSInputs(PSInput(c[0], PS_MAP_IDENTITY, true), one | PS_INPUT_ALPHA,
                                      PSInput(c[1], PS_MAP_IDENTITY, true), c[2] | PS_INPUT_ALPHA);
        d.PSRGBOutputs[i] = d.PSAlphaOutputs[i] = c[3] << PS_OUTPUT_SUM_SHIFT | c[4];
    }
    d.PSFinalCombinerInputsABCD = PSInputs(PSInput(PS_REG_ZERO), PSInput(PS_REG_ZERO), PSInput(PS_REG_ZERO), PSInput(PS_REG_R0));
    d.PSFinalCombinerInputsEFG = PSInputs(PSInput(PS_REG_ZERO), PSInput(PS_REG_ZERO), PSInput(PS_REG_R0, PS_MAP_IDENTITY, true), 0);
    return d;
}

gfx::D3DPixelShader* g_fourTap = nullptr;

}  // namespace

gfx::D3DPixelShader* Glue_FourTapProgram() {
    if (g_fourTap == nullptr) {
        const gfx::D3DPIXELSHADERDEF d = FourTapDefinition();
        if (gfx::D3DDevice_CreatePixelShader(&d, &g_fourTap) != gfx::D3D_OK) g_fourTap = nullptr;
    }
    return g_fourTap;
}

namespace {

// One strip from the four source corners to the four destination corners,
// each vertex with four taps `tap` apart round its source corner.
}  // namespace

void Glue_FourTapStrip(const Rect& source, const Rect& dest, float tapX, float tapY, uint32_t diffuse) {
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

namespace {

// The grade over t0 (the copied pixel c) and v0 (the colour). Constants
// k0 = (0.3, 0.59, 0.11, m), k1 = (s, s, s, f) and k2 = (b, b, b, e), the
// last two stored as 0.5 x + 0.5 and expanded back. With L the luminance,
// P = L (1 - L) and Q = 2L - 1:
//   g = L + b + 2 s P + e Q + 4 f P Q, graded = v0 g,
//   result = m graded + (1 - m) c graded, alpha = v0's.
// Stage constants (render states): stage 0 c0 = k0, stage 1 c0 = k1 and
// c1 = k2, stages 2 and 3 c0 = k1; the final combiner's c0 = k0.
gfx::D3DPIXELSHADERDEF GradeDefinition() {
    using namespace platform::gfx;
    D3DPIXELSHADERDEF d{};
    d.PSC0Mapping = 0xFFFF1110u;
    d.PSC1Mapping = 0xFFFFFF2Fu;
    d.PSFinalCombinerConstants = 0xF0;
    d.PSTextureModes = PSTextureModes(PS_TEXTUREMODES_PROJECT2D, 0, 0, 0);
    d.PSCombinerCount = 7;
    const uint32_t one = PSInput(PS_REG_ZERO, PS_MAP_INVERT);
    const uint32_t zero = PSInput(PS_REG_ZERO);
    auto expand = [](uint32_t reg, bool alpha = false) { return PSInput(reg, PS_MAP_EXPAND, alpha); };
    auto out = [](uint32_t ab, uint32_t cd, uint32_t sum, uint32_t flags = 0) {
        return ab << PS_OUTPUT_AB_SHIFT | cd << PS_OUTPUT_CD_SHIFT | sum << PS_OUTPUT_SUM_SHIFT | flags;
    };
    // 0: r0 = L = c . k0; v1 = c v0.
    d.PSRGBInputs[0] = PSInputs(PSInput(PS_REG_T0), PSInput(PS_REG_C0), PSInput(PS_REG_T0), PSInput(PS_REG_V0));
    d.PSRGBOutputs[0] = out(PS_REG_R0, PS_REG_V1, 0, PS_OUTPUT_AB_DOT);
    // 1: t1 = e Q + b; r1.a = P; t2.a = Q (alpha inputs without the alpha
    // bit read blue, where the dot product left L).
    d.PSRGBInputs[1] = PSInputs(expand(PS_REG_R0), expand(PS_REG_C1, true), expand(PS_REG_C1), one);
    d.PSRGBOutputs[1] = out(0, 0, PS_REG_T1);
    d.PSAlphaInputs[1] = PSInputs(PSInput(PS_REG_R0), PSInput(PS_REG_R0, PS_MAP_INVERT), expand(PS_REG_R0), one);
    d.PSAlphaOutputs[1] = out(PS_REG_R1, PS_REG_T2, 0);
    // 2: t3.a = 2 s P; r1 = 4 P Q.
    const uint32_t p = PSInput(PS_REG_R1, PS_MAP_IDENTITY, true);
    d.PSAlphaInputs[2] = PSInputs(p, expand(PS_REG_C0), p, expand(PS_REG_C0));
    d.PSAlphaOutputs[2] = out(0, 0, PS_REG_T3);
    d.PSRGBInputs[2] = PSInputs(p, PSInput(PS_REG_T2, PS_MAP_IDENTITY, true), zero, zero);
    d.PSRGBOutputs[2] = out(PS_REG_R1, 0, 0, PS_SCALE_4 << PS_OUTPUT_SCALE_SHIFT);
    // 3: r1 = 4 f P Q + 2 s P.
    d.PSRGBInputs[3] = PSInputs(PSInput(PS_REG_R1), expand(PS_REG_C0, true), PSInput(PS_REG_T3, PS_MAP_IDENTITY, true), one);
    d.PSRGBOutputs[3] = out(0, 0, PS_REG_R1);
    // 4: r1 += e Q + b.
    d.PSRGBInputs[4] = PSInputs(PSInput(PS_REG_R1), one, PSInput(PS_REG_T1), one);
    d.PSRGBOutputs[4] = out(0, 0, PS_REG_R1);
    // 5: r1 = g = L + r1.
    d.PSRGBInputs[5] = PSInputs(PSInput(PS_REG_R0), one, PSInput(PS_REG_R1), one);
    d.PSRGBOutputs[5] = out(0, 0, PS_REG_R1);
    // 6: r0 = v0 g; r1 = c v0 g.
    d.PSRGBInputs[6] = PSInputs(PSInput(PS_REG_V0), PSInput(PS_REG_R1), PSInput(PS_REG_V1), PSInput(PS_REG_R1));
    d.PSRGBOutputs[6] = out(PS_REG_R0, PS_REG_R1, 0);
    // m r0 + (1 - m) r1, alpha v0.
    d.PSFinalCombinerInputsABCD =
        PSInputs(PSInput(PS_REG_C0, PS_MAP_IDENTITY, true), PSInput(PS_REG_R0), PSInput(PS_REG_R1), zero);
    d.PSFinalCombinerInputsEFG = PSInputs(zero, zero, PSInput(PS_REG_V0, PS_MAP_IDENTITY, true), 0);
    return d;
}

gfx::D3DPixelShader* g_grade = nullptr;

gfx::D3DPixelShader* Grade() {
    if (g_grade == nullptr) {
        const gfx::D3DPIXELSHADERDEF d = GradeDefinition();
        if (gfx::D3DDevice_CreatePixelShader(&d, &g_grade) != gfx::D3D_OK) g_grade = nullptr;
    }
    return g_grade;
}

// A constant as the device stores it: bytes, alpha highest, red next.
uint32_t ConstantBytes(float r, float g, float b, float a) {
    const vec4flt bgra = {{b, g, r}, a};
    return Glue_PackColour(&bgra);
}

void Strip(const Rect& r, const uint32_t* diffuse, uint32_t words) {
    PushBuffer pb(kPushTriangleStrip, words);
    if (diffuse != nullptr) pb.SetVertexData4ub(kDiffuse, *diffuse);
    const float corners[4][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}};
    for (const auto& c : corners) {
        pb.SetVertexData2f(kTexture0, c[0], c[1]);
        pb.SetVertexData4f(kPosition, c[0], c[1], 0.0f, 1.0f);
    }
}

}  // namespace

void Glue_ScreenPassesShutdown() {
    if (g_fourTap != nullptr) gfx::D3DDevice_DeletePixelShader(g_fourTap);
    g_fourTap = nullptr;
    if (g_grade != nullptr) gfx::D3DDevice_DeletePixelShader(g_grade);
    g_grade = nullptr;
}

void Glue_ScreenGrade(QvCamera* camera, const vec4flt* colour, float s, float t, float m, int32_t blend) {
    Rect r;
    gfx::D3DPixelShader* grade = Grade();
    if (!Drawable(camera, colour, &r) || grade == nullptr) return;
    // The copy: the viewport of the image at the same place off screen.
    Glue_SetScreenPassState();
    OffScreen offScreen(r);
    Sampling(0, clues.pBackTex, gfx::D3DTEXF_LINEAR);
    Stage(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE, gfx::D3DTA_TEXTURE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE);
    Ready();
    Strip(r, nullptr, 32);
    offScreen.Restore();

    // The grade, read from the copy.
    Sampling(0, &clues.pbufferTex, gfx::D3DTEXF_LINEAR);
    BlendByMode(static_cast<uint32_t>(blend) & 0x0F);
    QvXboxSetCurrentPixelShader(grade);
    Ready();
    const float b = std::pow(s, 5.0f), c = 1.0f - b * b;
    const float e = -0.5f * t * t * t * c, f = -t * (0.25f - e * e) * c;
    const uint32_t k0 = ConstantBytes(0.3f, 0.59f, 0.11f, m);
    const float a = 0.5f * s + 0.5f, dd = 0.5f * b + 0.5f;
    const uint32_t k1 = ConstantBytes(a, a, a, 0.5f * f + 0.5f);
    const uint32_t k2 = ConstantBytes(dd, dd, dd, 0.5f * e + 0.5f);
    const uint32_t constants[][2] = {{gfx::D3DRS_PSCONSTANT0_0, k0},     {gfx::D3DRS_PSCONSTANT0_0 + 1, k1},
                                     {gfx::D3DRS_PSCONSTANT1_0 + 1, k2}, {gfx::D3DRS_PSCONSTANT0_0 + 2, k1},
                                     {gfx::D3DRS_PSCONSTANT0_0 + 3, k1}, {gfx::D3DRS_PSFINALCOMBINERCONSTANT0, k0}};
    for (const auto& k : constants) gfx::D3DDevice_SetRenderState(k[0], k[1]);
    const uint32_t diffuse = Glue_PackColour(colour);
    Strip(r, &diffuse, 34);
    QvXboxSetCurrentPixelShader(nullptr);
    End();
}

void Glue_BlurChain(QvCamera* camera, uint32_t offset, const vec4flt* threshold) {
    Rect r;
    gfx::D3DPixelShader* fourTap = Glue_FourTapProgram();
    if (!Glue_Running() || !ViewportOf(camera, &r) || fourTap == nullptr) return;
    OffScreen offScreen(r);
    QvXboxSetCurrentPixelShader(fourTap);
    for (uint32_t stage = 0; stage < 4; ++stage) Sampling(stage, clues.pBackTex, gfx::D3DTEXF_LINEAR);
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
    Run();
    const float w = r.x1 - r.x0, h = r.y1 - r.y0, tap = static_cast<float>(offset);
    const Rect regionA = {0.0f, 0.0f, w / 2, h / 2};
    const Rect regionB = RegionB(r);
    Glue_FourTapStrip(r, regionA, tap, tap, threshold != nullptr ? Glue_PackColour(threshold) : 0);
    for (uint32_t stage = 0; stage < 4; ++stage) Sampling(stage, &clues.pbufferLinTex, gfx::D3DTEXF_LINEAR);
    _qvXbFlushCacheBuffer();
    const Rect inset = {regionA.x0 + 1, regionA.y0 + 1, regionA.x1 - 1, regionA.y1 - 1};
    Glue_FourTapStrip(inset, regionB, 1.0f, 1.0f, 0xFF000000u);
    for (uint32_t stage = 0; stage < 4; ++stage) QvXboxSetCachedTexture(stage, nullptr);
    QvXboxSetCurrentPixelShader(nullptr);
}

void Glue_ScreenGlow(QvCamera* camera, const vec4flt* colour, const vec4flt* threshold, uint32_t offset,
                     uint32_t flags) {
    Rect r;
    if (!Drawable(camera, colour, &r)) return;
    Glue_SetScreenPassState();
    Glue_BlurChain(camera, offset, threshold);
    Glue_SetScreenPassState();
    Sampling(0, &clues.pbufferTex, gfx::D3DTEXF_LINEAR);
    Stage(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE);
    Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ONE);
    const bool visibility = (flags & kScreenFlag_Visibility) != 0;
    if (visibility) {
        VisibilityStage(gfx::D3DTOP_SELECTARG1);
        Run();
    } else {
        QvXboxSetCachedTextureStageState(2, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
        Ready();
    }
    {
        PushBuffer pb(kPushTriangleStrip, 37);
        pb.SetVertexData4ub(kDiffuse, Glue_PackColour(colour));
        pb.SetVertexData2f(kTexture1, clues.lastPixelX, clues.lastPixelY);
        CornerPair corners[4];
        StripCorners(r, RegionB(r), corners);
        for (const CornerPair& c : corners) {
            pb.SetVertexData2f(kTexture0, c.u, c.v);
            pb.SetVertexData4f(kPosition, c.x, c.y, 0.0f, 1.0f);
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
    if (!Drawable(camera, colour, &r)) return;
    Glue_SetScreenPassState();
    // The picture of the frame before as this pass left it: the scene, with
    // none of what the HUD, the debug menu and the consoles drew over it
    // then. A trail's first frame has none, and only keeps its own.
    if (clues.trailCopied && clues.swaps - clues.trailSwap <= 1) {
        Sampling(0, &clues.trailTex, gfx::D3DTEXF_POINT);
        Stage(0, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1,
              gfx::D3DTA_DIFFUSE);
        Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA);
        Ready();
        // The copy holds this pass's own output: at a weight of 1 the
        // picture would stand still for good, so every frame lets a share
        // of the new one through and the old ones die away.
        const vec4flt weighted = {{colour->x, colour->y, colour->z}, std::fmin(colour->w, kTrailMostWeight)};
        const uint32_t diffuse = Glue_PackColour(&weighted);
        Strip(r, &diffuse, 34);
        QvXboxSetCachedTexture(0, nullptr);
    }
    {
        OffScreen trail(r, clues.trailSurf, nullptr);
        QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
        Sampling(0, clues.pBackTex, gfx::D3DTEXF_POINT);
        Stage(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE, gfx::D3DTA_TEXTURE, gfx::D3DTOP_SELECTARG1,
              gfx::D3DTA_TEXTURE);
        Ready();
        Strip(r, nullptr, 32);
    }
    clues.trailCopied = true;
    clues.trailSwap = clues.swaps;
    End();
}
