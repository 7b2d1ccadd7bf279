// Heat distortion: its set-up objects, grid commands and the end-of-camera
// pass (height field, map, gradient, scene copy, grid apply).
#include "pyra/xbox/gluedistortion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/shaderdefs.h"
#include "platform/gfx/xgraphics.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/types/teffectdistortion.h"
#include "pyra/src/types/vfxinitread.h"
#include "pyra/xbox/gluepass.h"
#include "pyra/xbox/gluescreenpasses.h"
#include "pyra/xbox/pushbuffer.h"
#include "pyra/xbox/vfxgluexbox.h"

namespace gfx = platform::gfx;

namespace {

using namespace gluepass;

// Filled by Glue_DistortionSetup. While rowStride is 0, as it is before set-up,
// Glue_DistortionPass draws nothing.
GlueDistortionObjects g_objects;
bool g_showMap = false;

constexpr uint32_t kMapSide = kDistortionGridSide;
// The back buffer holds the scene's colour and the height field at once; this mask lets the items
// write the alpha without touching the colour.
constexpr uint32_t kAlphaOnly = 0x01000000u;
constexpr uint32_t kAllChannels = 0x01010101u;

// Per grid vertex, from the displacement texel v0 = (blue, green, red,
// alpha): d = 2 ((red, green) - c0.x), c0.x = 128/255 being the byte the
// gradient writes for a flat field, so that it bends and blends nothing
// (2 x - 1 would leave every vertex a faint shifted copy); position
// (x0 + blue w, y0 + alpha h) over the w x h viewport at (x0, y0); texture
// coordinates (x0 + blue w + 40 d.x, y0/2 + alpha h/2 + 20 d.y) in the
// half-height copy; white, alpha 1000 |d|^2 (clamped by the device).
// c1 = (w, h, x0, y0) and c3 = (w, h/2, x0, y0/2): a full-screen viewport
// gives (W, H, 0, 0) and (W, H/2, 0, 0).
const char kGridProgram[] =
    "xvs.1.1\n"
    "add r0.xy, v0.zy, -c0.x\n"
    "mul r0.xy, r0.xy, c0.y\n"
    "mad r1.xy, v0.xw, c1.xy, c1.zw\n"
    "mov r1.zw, c0.zw\n"
    "mov oPos, r1\n"
    "mad r2.xy, v0.xw, c3.xy, c3.zw\n"
    "mad oT0.xy, r0.xy, c2.xy, r2.xy\n"
    "mul r3.xy, r0.xy, r0.xy\n"
    "add r3.x, r3.x, r3.y\n"
    "mul oD0.w, r3.x, c2.w\n"
    "mov oD0.xyz, c0.w\n";

struct GridProgram {
    uint32_t words[64];
    // Stays false when assembly fails, which keeps the whole pass off.
    bool made = false;
};

// Assembled on the first call and kept for good, a failure included: unlike the pixel shaders from
// Made, it is not tried again. The length passed leaves out the string's closing zero.
const GridProgram& Grid() {
    static const GridProgram program = [] {
        GridProgram p{};
        p.made = AssembleProgram("distortion.vsh", kGridProgram, sizeof kGridProgram - 1, gfx::XGASSEMBLE_SCREENSPACE,
                                 p.words, sizeof p.words);
        return p;
    }();
    return program;
}

const gfx::D3DVERTEXATTRIBUTEFORMAT kGridFormat = [] {
    gfx::D3DVERTEXATTRIBUTEFORMAT f{};
    // One attribute of four bytes, read as 0..1. The texel lies in memory as blue, green, red,
    // alpha, which is why the program takes (red, green) as v0.zy and the position as v0.xw.
    f.Input[0] = {gfx::D3DVSDT_PBYTE4, 0, 0};
    return f;
}();

// Item: colour and alpha = texture green x texture alpha x diffuse alpha.
// Stage 0 dots the texel with (0, 1, 0) into r0, leaving green in blue,
// which alpha inputs without the alpha bit read.
gfx::D3DPIXELSHADERDEF ItemDefinition() {
    using namespace platform::gfx;
    D3DPIXELSHADERDEF d{};
    d.PSConstant0[0] = 0x0000FF00u;  // green
    // One hex digit per combiner stage, lowest first, naming the constant that stage reads as C0:
    // stage 0 reads constant 0, and F marks a stage without one.
    d.PSC0Mapping = 0xFFFFFFF0u;
    d.PSC1Mapping = 0xFFFFFFFFu;
    d.PSFinalCombinerConstants = 0xFF;
    d.PSTextureModes = PSTextureModes(PS_TEXTUREMODES_PROJECT2D, 0, 0, 0);
    d.PSCombinerCount = 3;
    const uint32_t zero = PSInput(PS_REG_ZERO);
    const uint32_t t0a = PSInput(PS_REG_T0, PS_MAP_IDENTITY, true);
    d.PSRGBInputs[0] = PSInputs(PSInput(PS_REG_T0), PSInput(PS_REG_C0), zero, zero);
    d.PSRGBOutputs[0] = PS_REG_R0 << PS_OUTPUT_AB_SHIFT | PS_OUTPUT_AB_DOT;
    d.PSAlphaInputs[1] = PSInputs(PSInput(PS_REG_R0), t0a, zero, zero);
    d.PSAlphaOutputs[1] = PS_REG_R1 << PS_OUTPUT_AB_SHIFT;
    const uint32_t r1a = PSInput(PS_REG_R1, PS_MAP_IDENTITY, true), v0a = PSInput(PS_REG_V0, PS_MAP_IDENTITY, true);
    // The product goes to colour and alpha alike. Green 0.5, texture alpha 1 and diffuse alpha 0.5
    // give 0.25.
    d.PSRGBInputs[2] = PSInputs(r1a, v0a, zero, zero);
    d.PSRGBOutputs[2] = PS_REG_R0 << PS_OUTPUT_AB_SHIFT;
    d.PSAlphaInputs[2] = PSInputs(r1a, v0a, zero, zero);
    d.PSAlphaOutputs[2] = PS_REG_R0 << PS_OUTPUT_AB_SHIFT;
    return d;
}

// Gradient over taps t0..t3 = h at x - 1, x + 1, y - 1, y + 1:
// red 0.5 + 0.5 (h(x+1) - h(x-1)), green 0.5 + 0.5 (h(y+1) - h(y-1)),
// blue and alpha the diffuse's.
gfx::D3DPIXELSHADERDEF GradientDefinition() {
    using namespace platform::gfx;
    D3DPIXELSHADERDEF d{};
    d.PSConstant0[0] = 0x00FF0000u;  // red
    d.PSConstant0[1] = 0x0000FF00u;  // green
    d.PSConstant0[3] = 0x00FFFF00u;  // red and green
    d.PSConstant0[4] = 0x000000FFu;  // blue
    // Read from the lowest digit, stages 0, 1, 3 and 4 take the constants of the same number and
    // stage 2 takes none. Moving a stage means moving its constant and its digit too.
    d.PSC0Mapping = 0xFFF43F10u;
    d.PSC1Mapping = 0xFFFFFFFFu;
    d.PSFinalCombinerConstants = 0xFF;
    d.PSTextureModes = PSTextureModes(PS_TEXTUREMODES_PROJECT2D, PS_TEXTUREMODES_PROJECT2D,
                                      PS_TEXTUREMODES_PROJECT2D, PS_TEXTUREMODES_PROJECT2D);
    d.PSCombinerCount = 5;
    // Constants made from the zero register: inverted, it reads 1 - 0 = 1; with half bias and
    // negation it reads -(0 - 0.5) = 0.5. No constant register is spent on them.
    const uint32_t one = PSInput(PS_REG_ZERO, PS_MAP_INVERT);
    const uint32_t half = PSInput(PS_REG_ZERO, PS_MAP_HALFBIAS, false, true);
    auto a = [](uint32_t reg, bool negate = false) { return PSInput(reg, PS_MAP_IDENTITY, true, negate); };
    auto sum = [](uint32_t reg) { return reg << PS_OUTPUT_SUM_SHIFT; };
    // The red mask keeps this difference in red and the next stage's green mask keeps the other in
    // green, so stage 2 can add them without mixing. The registers are signed, so a falling slope
    // survives until stage 3 biases it.
    d.PSRGBInputs[0] = PSInputs(a(PS_REG_T1), PSInput(PS_REG_C0), a(PS_REG_T0, true), PSInput(PS_REG_C0));
    d.PSRGBOutputs[0] = sum(PS_REG_R0);
    d.PSRGBInputs[1] = PSInputs(a(PS_REG_T3), PSInput(PS_REG_C0), a(PS_REG_T2, true), PSInput(PS_REG_C0));
    d.PSRGBOutputs[1] = sum(PS_REG_R1);
    d.PSRGBInputs[2] = PSInputs(PSInput(PS_REG_R0), one, PSInput(PS_REG_R1), one);
    d.PSRGBOutputs[2] = sum(PS_REG_R0);
    // Maps a difference of -1..1 to 0..1: heights 0.5 at x - 1 and 0.6 at x + 1 give 0.1 * 0.5 +
    // 0.5 = 0.55 in red. Blue is masked out of the bias so that stage 4 can add the diffuse's blue
    // unchanged.
    d.PSRGBInputs[3] = PSInputs(PSInput(PS_REG_R0), half, half, PSInput(PS_REG_C0));
    d.PSRGBOutputs[3] = sum(PS_REG_R0);
    d.PSRGBInputs[4] = PSInputs(PSInput(PS_REG_R0), one, PSInput(PS_REG_V0), PSInput(PS_REG_C0));
    d.PSRGBOutputs[4] = sum(PS_REG_R0);
    d.PSAlphaInputs[4] = PSInputs(a(PS_REG_V0), one, PSInput(PS_REG_ZERO), PSInput(PS_REG_ZERO));
    d.PSAlphaOutputs[4] = PS_REG_R0 << PS_OUTPUT_AB_SHIFT;
    return d;
}

gfx::D3DPixelShader* g_item = nullptr;
gfx::D3DPixelShader* g_gradient = nullptr;

// Creates the shader on first use and keeps it in the slot. A failure leaves the slot null, so the
// next call tries again; callers must check for null.
gfx::D3DPixelShader* Made(gfx::D3DPixelShader** slot, gfx::D3DPIXELSHADERDEF (*definition)()) {
    if (*slot == nullptr) {
        const gfx::D3DPIXELSHADERDEF d = definition();
        if (gfx::D3DDevice_CreatePixelShader(&d, slot) != gfx::D3D_OK) *slot = nullptr;
    }
    return *slot;
}

// Offset of an animation frame: truncate(frac(time x rate) x count) frames.
float FrameOffset(float time, float rate, int16_t count, float frame) {
    if (count < 2) return 0.0f;
    const float x = time * rate;
    // Subtracting the floor keeps f in 0..1 for negative times too. The rate counts whole cycles,
    // not frames: time 1.3, rate 0.5 and 4 frames of 0.25 give f = 0.65, frame 2 and an offset of
    // 0.5.
    const float f = x - std::floor(x);
    return std::floor(f * static_cast<float>(count)) * frame;
}

constexpr uint32_t kIndexLimit = 1u << 16;

// The first index sits in the low half and is drawn first. Both must be below 65536, or the first
// would spill into the second; Glue_DistortionRowStride sees to that for the grid.
uint32_t Pair(uint32_t first, uint32_t second) { return first | second << 16; }

}  // namespace

const GlueDistortionObjects& Glue_DistortionObjects() { return g_objects; }

uint32_t Glue_DistortionRowStride(uint32_t pitch) {
    // Four bytes per texel: a pitch of 2560 gives 640, and 64 * 640 = 40960 passes. The largest
    // stride accepted is 1023, since 64 * 1024 is exactly the limit. The product is taken in 64
    // bits so that a huge pitch can't wrap round and pass.
    const uint32_t stride = pitch / 4;
    ZU_CHECK_MSG(uint64_t{kDistortionGridSide} * stride < kIndexLimit, 0,
                 "distortion grid: 64 rows of %u texels pass 16-bit indices", stride);
    return stride;
}

// For r = 1 and stride 640 the pairs run (640, 640), (640, 1280), (641, 1281) up to (703, 1343),
// then (1343, 1343): 64 column pairs and two end pairs, 66 in all. The caller keeps r at 62 or
// less, as row r + 1 is read too.
void Glue_DistortionGridRow(uint32_t r, uint32_t stride, uint32_t out[kDistortionRowCommand]) {
    // Non-incrementing sends all 66 words to the one index method rather than to successive ones.
    out[0] = PushMethod::kNonIncrementing | PushMethod::Header(PushMethod::kIndexPairs, kDistortionRowWords);
    const uint32_t row = r * stride, next = (r + 1) * stride;
    out[1] = Pair(row, row);  // repeated ends keep the strips apart
    for (uint32_t c = 0; c < kDistortionGridSide; ++c) out[2 + c] = Pair(row + c, next + c);
    out[2 + kDistortionGridSide] = Pair(next + kDistortionGridSide - 1, next + kDistortionGridSide - 1);
}

void Glue_DistortionSetup() {
    g_objects = GlueDistortionObjects{};
    const uint32_t w = clues.bbsd.Width, h = clues.bbsd.Height, pitch = clues.tile0.Pitch;
    // This and the two resources below are views into the one off-screen buffer and own no memory.
    // The map is its top left 64 x 64 texels, the scene copy starts h / 2 rows down, and the
    // displacement map lies just right of the height map. All of them use the buffer's pitch.
    gfx::XGSetTextureHeader(kDistortionGridSide, kDistortionGridSide, 1, 0, gfx::D3DFMT_LIN_A8R8G8B8, 0,
                            &g_objects.distortMapTex, 0, pitch);
    Glue_RegisterResource(&g_objects.distortMapTex, clues.pbuffer | gfx::kPhysicalAlias);
    gfx::XGSetTextureHeader(w, h / 2, 1, 0, gfx::D3DFMT_LIN_X8R8G8B8, 0, &g_objects.distortCopyTex, 0, pitch);
    Glue_RegisterResource(&g_objects.distortCopyTex, (clues.pbuffer + h / 2 * pitch) | gfx::kPhysicalAlias);
    g_objects.distortVertexBuffer.Common = 1 | gfx::D3DCOMMON_TYPE_VERTEXBUFFER;
    // The stream starts at the displacement map's first texel.
    Glue_RegisterResource(&g_objects.distortVertexBuffer, (clues.pbuffer + g_objects.streamOffset) | gfx::kPhysicalAlias);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // c2 shifts by 40 across but 20 down because the scene copy has half the height: 20 of its
    // rows cover 40 of the screen's.
    const float constants[4][4] = {{128.0f / 255.0f, 2.0f, 0.0f, 1.0f}, {fw, fh, 0.0f, 0.0f}, {40.0f, 20.0f, 0.0f, 1000.0f},
                                   {fw, fh / 2.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) g_objects.constants[i][j] = constants[i][j];
    g_objects.rowStride = Glue_DistortionRowStride(pitch);
}

void Glue_DistortionShutdown() {
    // The two pixel shaders are all there is to release. Clearing the slots lets Made create them
    // again after a new set-up.
    for (gfx::D3DPixelShader** slot : {&g_item, &g_gradient}) {
        if (*slot != nullptr) gfx::D3DDevice_DeletePixelShader(*slot);
        *slot = nullptr;
    }
}

bool& Glue_ShowDistortionMap() { return g_showMap; }

void Glue_DrawDistortionItem(TEffectDistortion* item, QvCamera* camera) {
    Rect r;
    gfx::D3DPixelShader* program = Made(&g_item, ItemDefinition);
    if (item == nullptr || program == nullptr || !ViewportOf(camera, &r)) return;
    const uint8_t* init = item->pInit;
    vec4flt p = {{item->worldMatrix.m[12], item->worldMatrix.m[13], item->worldMatrix.m[14]}, 1.0f};
    const uint32_t flags = VFXInitRead<uint32_t>(init, 20);
    // With neither flag set, the init's own offset is added to the matrix's position, along the
    // world axes. With either one, the matrix's position is used as it stands.
    if (!(flags & (TEffectDistortion::kPosition_AddOffset | TEffectDistortion::kPosition_SetOffset))) {
        p.x += VFXInitRead<float>(init, 36);
        p.y += VFXInitRead<float>(init, 40);
        p.z += VFXInitRead<float>(init, 44);
    }
    mat44flt view, projection;
    VFXGlue_GetCameraViewMatrix(camera, &view);
    vec4flt v, clip;
    mat44flt_TransformVec4(&view, &p, &v);
    // Drops items at or before the near plane. Like the tests below, it is written so that a
    // not-a-number also fails.
    if (!(v.z > VFXGlue_GetNearClip(camera))) return;
    VFXGlue_GetProjectionMatrix(camera, &projection);
    mat44flt_TransformVec4(&projection, &v, &clip);
    const QvV2d* window = QvCameraGetViewWindow(camera);
    if (!(clip.w > 0.0f) || window == nullptr || !(window->x > 0.0f) || !(window->y > 0.0f)) return;
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    // Half the square's width in pixels, shrinking with distance: w = 640, window 1, clip.w = 10
    // and size 1 give 32, a square 64 pixels wide.
    const float sx = (1.0f / window->x) * 0.5f * w / clip.w * item->size;
    const float sy = (1.0f / window->y) * 0.5f * h / clip.w * item->size;
    float cx = (1.0f + clip.x / clip.w) * 0.5f * w, cy = (1.0f - clip.y / clip.w) * 0.5f * h;
    // Skips a square wholly outside the viewport. The centre is still relative to the viewport
    // here, so the test must precede the adding of its origin.
    if (!(cx + sx > 0.0f && cx - sx < w && cy + sy > 0.0f && cy - sy < h)) return;
    cx += r.x0;
    cy += r.y0;
    // The corners are sent as screen positions, so the depth needs the viewport's scale and offset
    // applied by hand.
    const float zd = clip.z / clip.w * clues.vpScale.z + clues.vpOffset.z;

    Glue_BindTexture(item->texture);
    const uint8_t mode = VFXInitRead<uint8_t>(init, 17);
    if (mode == 3)
        QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 0);
    else
        BlendByMode(mode);
    QvXboxSetCurrentPixelShader(program);
    Run();
    float a = item->intensity * item->strength;
    // A product that is not a number becomes 0, and the clamp keeps the alpha from running over
    // its byte when it is shifted by 24 bits below.
    a = a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;
    const uint32_t alpha = static_cast<uint32_t>(a * 255.0f + 0.5f);
    const float fw = VFXInitRead<float>(init, 96), fh = VFXInitRead<float>(init, 100);
    // Columns and rows of the frame sheet run separately, each with its own rate and count, from
    // the same age.
    const float u = FrameOffset(item->age, VFXInitRead<float>(init, 84), VFXInitRead<int16_t>(init, 92), fw);
    const float t = FrameOffset(item->age, VFXInitRead<float>(init, 88), VFXInitRead<int16_t>(init, 94), fh);
    {
        // The size is counted in words, a header per write: 2 for the diffuse, then 3 + 5 for each
        // of four corners, 34 in all. Adding a write means raising it.
        PushBuffer pb(kPushTriangleStrip, 34);
        pb.SetVertexData4ub(kDiffuse, alpha << 24 | 0x00FFFFFFu);
        const float corners[4][4] = {{-1, -1, u, t}, {1, -1, u + fw, t}, {-1, 1, u, t + fh}, {1, 1, u + fw, t + fh}};
        for (const auto& c : corners) {
            pb.SetVertexData2f(kTexture0, c[2], c[3]);
            // The position is written last because it completes the vertex; the coordinates set
            // before it belong to it.
            pb.SetVertexData4f(kPosition, cx + c[0] * sx, cy + c[1] * sy, zd, 1.0f);
        }
    }
    Glue_BindTexture(nullptr);
    QvXboxSetCurrentPixelShader(nullptr);
}

void Glue_DistortionPass(QvCamera* camera) {
    Rect r;
    TEffectDistortion* items = Glue_DistortionItems();
    // No state has been touched up to the check of the programs below, so these early returns need
    // no clean-up.
    if (items == nullptr || !Glue_Running() || g_objects.rowStride == 0 || !ViewportOf(camera, &r)) return;
    gfx::D3DPixelShader* fourTap = Glue_FourTapProgram();
    gfx::D3DPixelShader* gradient = Made(&g_gradient, GradientDefinition);
    const GridProgram& grid = Grid();
    if (fourTap == nullptr || gradient == nullptr || !grid.made) return;
    const float W = static_cast<float>(clues.bbsd.Width), H = static_cast<float>(clues.bbsd.Height);

    // The height field: the back buffer's alpha, 0.5 where nothing bends.
    QvXboxSetCurrentVertexShader(clues.hVSDummy);
    QvXboxSetCurrentPixelShader(nullptr);
    QvXboxSetCachedRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
    QvXboxSetCachedRenderState(gfx::D3DRS_ALPHATESTENABLE, 0);
    Run();
    // The map's taps reach W/256 and H/256 past the viewport's edges; the
    // clear takes them in too, so that they read a flat field rather than
    // what lies beside a viewport that does not fill the screen.
    const float reachX = std::ceil(W / 256.0f) + 1.0f, reachY = std::ceil(H / 256.0f) + 1.0f;
    // The clamp keeps the clear inside the buffer and the casts below from taking negative values.
    // On a 640 x 480 buffer the reach is 4 and 3, so a viewport at (100, 50) is cleared from (96,
    // 47).
    const float cx0 = std::max(r.x0 - reachX, 0.0f), cy0 = std::max(r.y0 - reachY, 0.0f);
    const float cx1 = std::min(r.x1 + reachX, W), cy1 = std::min(r.y1 + reachY, H);
    Glue_SetViewport(static_cast<uint32_t>(cx0), static_cast<uint32_t>(cy0), static_cast<uint32_t>(cx1 - cx0),
                     static_cast<uint32_t>(cy1 - cy0));
    // Clears the alpha alone, to 128, and leaves the scene's colour standing.
    gfx::D3DDevice_Clear(0, nullptr, gfx::D3DCLEAR_TARGET_A, 0x80808080u, 1.0f, 0);
    Glue_SetViewport(static_cast<uint32_t>(r.x0), static_cast<uint32_t>(r.y0), static_cast<uint32_t>(r.x1 - r.x0),
                     static_cast<uint32_t>(r.y1 - r.y0));
    QvXboxSetCachedRenderState(gfx::D3DRS_COLORWRITEENABLE, kAlphaOnly);
    for (TEffectDistortion* item = items; item != nullptr; item = item->pRenderNext) Glue_DrawDistortionItem(item, camera);
    // The colour channels must be open again before the maps and the scene copy are drawn.
    QvXboxSetCachedRenderState(gfx::D3DRS_COLORWRITEENABLE, kAllChannels);

    // The 64 x 64 height map, smoothed over four taps.
    Glue_SetScreenPassState();
    // From here to Restore the drawing goes to the off-screen buffer, which frees the back buffer
    // to be read as a texture.
    OffScreen offScreen(r);
    QvXboxSetCurrentPixelShader(fourTap);
    for (uint32_t stage = 0; stage < 4; ++stage) Sampling(stage, clues.pBackTex, gfx::D3DTEXF_LINEAR);
    Run();
    const Rect map = {0.0f, 0.0f, static_cast<float>(kMapSide), static_cast<float>(kMapSide)};
    // On a full 640-wide viewport a map texel covers 10 pixels, and the tap distance W / 256 = 2.5
    // is a quarter of that.
    Glue_FourTapStrip(r, map, W / 256.0f, H / 256.0f, 0);

    if (g_showMap) {
        offScreen.Restore();
        QvXboxSetCurrentPixelShader(nullptr);
        // These stages still hold the back buffer, which is the render target again.
        for (uint32_t stage = 1; stage < 4; ++stage) QvXboxSetCachedTexture(stage, nullptr);
        Sampling(0, &g_objects.distortMapTex, gfx::D3DTEXF_LINEAR);
        Stage(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE);
        // The colour is white and the alpha the height, so the map shows in grey: a flat field is
        // mid grey and the scene beneath is replaced.
        Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_ZERO);
        Ready();
        {
            PushBuffer pb(kPushTriangleStrip, 34);
            pb.SetVertexData4ub(kDiffuse, 0xFFFFFFFFu);
            CornerPair corners[4];
            StripCorners(r, map, corners);
            for (const CornerPair& c : corners) {
                pb.SetVertexData2f(kTexture0, c.u, c.v);
                pb.SetVertexData4f(kPosition, c.x, c.y, 0.0f, 1.0f);
            }
        }
        QvXboxSetCachedTexture(0, nullptr);
        Glue_SetDefaultRenderState();
        return;
    }

    // Displacement: the map's gradient beside it, blue and alpha rising
    // across and down it for the grid's positions.
    for (uint32_t stage = 0; stage < 4; ++stage) Sampling(stage, &g_objects.distortMapTex, gfx::D3DTEXF_LINEAR);
    QvXboxSetCurrentPixelShader(gradient);
    Run();
    {
        PushBuffer pb(kPushTriangleStrip, 4 * (2 + 4 * 3 + 5));
        const float s = static_cast<float>(kMapSide);
        const struct {
            // The diffuse colours hold red in the lowest byte, so 0x00FF0000 is full blue, the
            // channel that stage 4 of the gradient lets through. Blue rises across and alpha rises
            // down.
            float x, y, u, v;
            uint32_t diffuse;
        } corners[4] = {{s, 0, 0, 0, 0x00000000u}, {s, s, 0, s, 0xFF000000u}, {2 * s, 0, s, 0, 0x00FF0000u},
                        {2 * s, s, s, s, 0xFFFF0000u}};
        // The order must match GradientDefinition's t0..t3; swapping a pair would turn the
        // displacement round.
        const float taps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& c : corners) {
            pb.SetVertexData4ub(kDiffuse, c.diffuse);
            for (int32_t t = 0; t < 4; ++t) pb.SetVertexData2f(kTexture0 + t, c.u + taps[t][0], c.v + taps[t][1]);
            pb.SetVertexData4f(kPosition, c.x, c.y, 0.0f, 1.0f);
        }
    }

    // The scene, halved in height, into the buffer's lower half.
    QvXboxSetCurrentPixelShader(nullptr);
    for (uint32_t stage = 1; stage < 4; ++stage) QvXboxSetCachedTexture(stage, nullptr);
    Sampling(0, clues.pBackTex, gfx::D3DTEXF_LINEAR);
    Stage(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE, gfx::D3DTA_TEXTURE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE);
    Ready();
    {
        PushBuffer pb(kPushTriangleStrip, 32);
        // With H = 480, a viewport from y 0 to 480 lands on rows 240 to 480. The copy texture
        // starts at row 240, so in its coordinates the scene begins at y0 / 2, as c3 expects.
        const Rect copy = {r.x0, H / 2 + r.y0 / 2, r.x1, H / 2 + r.y1 / 2};
        CornerPair corners[4];
        StripCorners(r, copy, corners);
        for (const CornerPair& c : corners) {
            // The roles are swapped against the map display above: the x, y of a corner pair is
            // the source in the scene and its u, v the place drawn to.
            pb.SetVertexData2f(kTexture0, c.x, c.y);
            pb.SetVertexData4f(kPosition, c.u, c.v, 0.0f, 1.0f);
        }
    }

    // The grid: 64 x 64 vertices read from the displacement map.
    offScreen.Restore();
    Sampling(0, &g_objects.distortCopyTex, gfx::D3DTEXF_LINEAR);
    Stage(0, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE, gfx::D3DTA_TEXTURE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    // The alpha is 1000 |d|^2, so a vertex with no displacement leaves the scene as it is, d =
    // 0.02 blends by 0.4, and d of about 0.032, a shift of some 1.3 pixels, already replaces the
    // scene fully.
    Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA);
    _qvXbFlushCacheBuffer();
    // Index i reads the i-th texel after pixel 64 of row 0. With a stride of 640, index 640 is
    // byte 256 + 2560, which is pixel 64 of row 1: the start of the second grid row.
    gfx::D3DDevice_SetStreamSource(0, &g_objects.distortVertexBuffer, g_objects.streamStride);
    gfx::D3DDevice_LoadVertexShaderProgram(grid.words, kGlueProgramSlot);
    gfx::D3DDevice_SelectVertexShaderDirect(&kGridFormat, kGlueProgramSlot);
    // The grid covers the camera's viewport, where the map was taken.
    float constants[4][4];
    // A local copy takes the camera's c1 and c3, so the full-screen values in g_objects stay as
    // set up.
    std::memcpy(constants, g_objects.constants, sizeof constants);
    const float vw = r.x1 - r.x0, vh = r.y1 - r.y0;
    const float c1[4] = {vw, vh, r.x0, r.y0}, c3[4] = {vw, vh / 2.0f, r.x0, r.y0 / 2.0f};
    std::memcpy(constants[1], c1, sizeof c1);
    std::memcpy(constants[3], c3, sizeof c3);
    gfx::D3DDevice_SetVertexShaderConstant(0, constants, 4);
    uint32_t command[kDistortionRowCommand];
    // 64 rows of vertices make 63 strips, since each strip joins a row to the next one.
    for (uint32_t row = 0; row + 1 < kDistortionGridSide; ++row) {
        Glue_DistortionGridRow(row, g_objects.rowStride, command);
        PushBuffer pb(kPushTriangleStrip, kDistortionRowCommand);
        pb.WriteCommands(command, kDistortionRowCommand);
    }
    QvXboxSetCachedTexture(0, nullptr);
    // Lets go of the stream, which points into the off-screen buffer, before the default state is
    // put back.
    gfx::D3DDevice_SetStreamSource(0, nullptr, 0);
    Glue_SetDefaultRenderState();
}
