// The depth-of-field and fog tables: their memory, their rebuild on a
// parameter change and their weights; and the two passes that read them.
#include "pyra/xbox/gluedepth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <bit>

#include "platform/gfx/d3d.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/xbox/gluepass.h"
#include "pyra/xbox/gluescreenpasses.h"
#include "pyra/xbox/pushbuffer.h"
#include "vandre/src/qvcamera.h"

namespace gfx = platform::gfx;

namespace {

constexpr float kScaleGate = 0.01f;
constexpr float kMaxFocalDepth = 0.99999f;
constexpr float kTiny = 1.1754944e-38f;

DepthBlurParams g_depthBlurParams;
FogParams g_fogParams;
DepthTable<DepthBlurParams> g_depthBlur;
DepthTable<FogParams> g_fog;

// 0..1, not-a-number reading 0.
float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

uint8_t Weight(float w) { return static_cast<uint8_t>(255.0f * Unit(w) + 0.5f); }

template <typename Params>
void Setup(DepthTable<Params>& table) {
    if (table.memory != 0) return;
    table.valid = false;
    table.built = false;
    table.memory = gfx::D3D_AllocContiguousMemory(kDepthTableBytes, 128);
    if (table.memory == 0) return;
    if (gfx::XGSetTextureHeader(kDepthTableWidth, kDepthTableHeight, 1, 0, gfx::D3DFMT_A8, 0, &table.header, 0, 0) ==
        0) {
        gfx::D3D_FreeContiguousMemory(table.memory);
        table.memory = 0;
        return;
    }
    gfx::D3DResource_Register(&table.header, table.memory | gfx::kPhysicalAlias);
}

template <typename Params>
void Shutdown(DepthTable<Params>& table) {
    if (table.valid) gfx::D3DResource_BlockUntilNotBusy(&table.header);
    if (table.memory != 0) gfx::D3D_FreeContiguousMemory(table.memory);
    table = DepthTable<Params>{};
}

// Fills a temporary block entry by entry, then swizzles it into the table.
template <typename Params, typename Entry>
void Build(DepthTable<Params>& table, const Params& params, Entry entry) {
    table.valid = false;
    uint8_t* dest = table.memory != 0 ? gfx::PhysicalView(table.memory, kDepthTableBytes) : nullptr;
    auto* block = static_cast<uint8_t*>(VFXAlloc(kDepthTableBytes, 16));
    if (dest == nullptr || block == nullptr) {
        if (block != nullptr) VFXFree(block);
        return;
    }
    for (uint32_t row = 0; row < kDepthTableHeight; ++row)
        for (uint32_t column = 0; column < kDepthTableWidth; ++column)
            block[row * kDepthTableWidth + column] = entry(Glue_DepthTableDepth(row, column), row, column);
    gfx::XGSwizzleRect(block, kDepthTableWidth, nullptr, dest, kDepthTableWidth, kDepthTableHeight, nullptr, 1);
    VFXFree(block);
    // The copy is taken only once the table holds it, so a failed build is
    // tried again at the next camera.
    table.copy = params;
    table.built = true;
    table.valid = true;
}

// The table already holds this record: it stands, and is on again.
template <typename Params>
bool Current(DepthTable<Params>& table, const Params& params) {
    if (!table.built || std::memcmp(&table.copy, &params, sizeof params) != 0) return false;
    table.valid = true;
    return true;
}

using namespace gluepass;

constexpr int32_t kTexture2 = 11;
// Texture coordinates 1: half a texel into the table's first column and
// row, which the depth's signed bytes then move from.
constexpr float kBaseU = 1.0f + 17.0f / 4096.0f, kBaseV = 1.0f + 17.0f / 8192.0f;

// Stage 0 reads the depth buffer's words at the screen position and moves
// stage 1's coordinates by its top byte (blue) and second byte (green) as
// signed bytes, through the matrix (1, 0; 0, 0.5): stage 1 then reads the
// table at column = top byte - 128, row = second byte, and a depth whose
// top byte is below 128 runs off the right edge into the border, 0.
template <typename Params>
void DependentLookup(DepthTable<Params>& table) {
    Sampling(0, &clues.zbAsColourTex, gfx::D3DTEXF_POINT);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_BUMPENVMAP);
    const float matrix[4] = {1.0f, 0.0f, 0.5f, 0.0f};  // 00, 01, 11, 10
    for (uint32_t i = 0; i < 4; ++i)
        QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_BUMPENVMAT00 + i, std::bit_cast<uint32_t>(matrix[i]));
    Sampling(1, &table.header, gfx::D3DTEXF_POINT);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_ADDRESSU, gfx::D3DTADDRESS_BORDER);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_ADDRESSV, gfx::D3DTADDRESS_WRAP);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_BORDERCOLOR, 0);
}

void EndLookup() {
    QvXboxSetCachedTexture(0, nullptr);
    QvXboxSetCachedTexture(1, nullptr);
    QvXboxSetCachedTexture(2, nullptr);
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
    QvXboxSetCachedTextureStageState(2, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    QvXboxSetCurrentPixelShader(nullptr);
    Glue_SetDefaultRenderState();
}

}  // namespace

void Glue_DepthBlurPass(QvCamera* camera) {
    Rect r;
    if (!Glue_Running() || !g_depthBlur.valid || !ViewportOf(camera, &r)) return;
    const DepthBlurParams& params = g_depthBlur.copy;
    Glue_SetScreenPassState();
    Glue_BlurChain(camera, params.blurOffset > 0.0f ? static_cast<uint32_t>(params.blurOffset) : 0, nullptr);
    Glue_SetScreenPassState();
    DependentLookup(g_depthBlur);
    // Alpha: the table's weight times the diffuse alpha; colour: the blur.
    Stage(1, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_MODULATE, gfx::D3DTA_TEXTURE);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
    Sampling(2, &clues.pbufferLinTex, gfx::D3DTEXF_LINEAR);
    Stage(2, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_TEXTURE, gfx::D3DTA_TEXTURE, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_CURRENT);
    QvXboxSetCachedTextureStageState(3, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA);
    Run();
    {
        PushBuffer pb(kPushTriangleStrip, 49);
        pb.SetVertexData4ub(kDiffuse, 0xFFFFFFFFu);
        pb.SetVertexData2f(kTexture1, kBaseU, kBaseV);
        CornerPair corners[4];
        StripCorners(r, RegionB(r), corners);
        for (const CornerPair& c : corners) {
            pb.SetVertexData2f(kTexture0, c.x, c.y);
            pb.SetVertexData2f(kTexture2, c.u, c.v);
            pb.SetVertexData4f(kPosition, c.x, c.y, 0.0f, 1.0f);
        }
    }
    EndLookup();
}

void Glue_FogPass(QvCamera* camera) {
    Rect r;
    if (!Glue_Running() || !g_fog.valid || !ViewportOf(camera, &r)) return;
    const float* colour = g_fog.copy.colour;
    Glue_SetScreenPassState();
    DependentLookup(g_fog);
    // Colour: the fog's; alpha: the table's weight plus the near density.
    Stage(1, gfx::D3DTOP_SELECTARG1, gfx::D3DTA_DIFFUSE, gfx::D3DTA_DIFFUSE, gfx::D3DTOP_ADD, gfx::D3DTA_TEXTURE);
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_ALPHAARG2, gfx::D3DTA_DIFFUSE);
    QvXboxSetCachedTextureStageState(2, gfx::D3DTSS_COLOROP, gfx::D3DTOP_DISABLE);
    Blend(gfx::D3DBLEND_SRCALPHA, gfx::D3DBLEND_INVSRCALPHA);
    Run();
    {
        PushBuffer pb(kPushTriangleStrip, 40);
        pb.SetVertexData4f(kDiffuse, colour[0], colour[1], colour[2], colour[3]);
        pb.SetVertexData2f(kTexture1, kBaseU, kBaseV);
        const float corners[4][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}};
        for (const auto& c : corners) {
            pb.SetVertexData2f(kTexture0, c[0], c[1]);
            pb.SetVertexData4f(kPosition, c[0], c[1], 0.0f, 1.0f);
        }
    }
    EndLookup();
}

DepthBlurParams& Glue_DepthBlurParams() { return g_depthBlurParams; }
FogParams& Glue_FogParams() { return g_fogParams; }
const DepthTable<DepthBlurParams>& Glue_DepthBlurTable() { return g_depthBlur; }
const DepthTable<FogParams>& Glue_FogTable() { return g_fog; }

void Glue_DepthBlurSetup() { Setup(g_depthBlur); }
void Glue_FogSetup() { Setup(g_fog); }
void Glue_DepthBlurShutdown() { Shutdown(g_depthBlur); }
void Glue_FogShutdown() { Shutdown(g_fog); }

float Glue_DepthTableDepth(uint32_t row, uint32_t column) {
    return 0.5f + 0.5f * static_cast<float>(column * 256 + row) / 32767.0f;
}

template <typename Params>
uint8_t Glue_DepthTableEntry(const DepthTable<Params>& table, uint32_t row, uint32_t column) {
    const uint8_t* bytes = table.memory != 0 ? gfx::PhysicalView(table.memory, kDepthTableBytes) : nullptr;
    if (bytes == nullptr || row >= kDepthTableHeight || column >= kDepthTableWidth) return 0;
    return bytes[gfx::SwizzleIndex(column, row, kDepthTableWidth, kDepthTableHeight)];
}
template uint8_t Glue_DepthTableEntry(const DepthTable<DepthBlurParams>&, uint32_t, uint32_t);
template uint8_t Glue_DepthTableEntry(const DepthTable<FogParams>&, uint32_t, uint32_t);

void Glue_DepthBlurPrepare(QvCamera* camera, const DepthBlurParams* params) {
    if (camera == nullptr || params == nullptr || !(params->scale >= kScaleGate)) {
        g_depthBlur.valid = false;
        return;
    }
    if (Current(g_depthBlur, *params)) return;
    const float s = Unit(params->scale);
    const float n = QvCameraGetNearClipPlane(camera), f = QvCameraGetFarClipPlane(camera);
    const float fd = params->focalDistance;
    float phi = (fd - n) * f / ((f - n) * fd);
    phi = phi > 0.0f ? std::min(phi, kMaxFocalDepth) : 0.0f;
    Build(g_depthBlur, *params, [&](float d, uint32_t, uint32_t) -> uint8_t {
        if (d < phi) return 0;
        return Weight(s * (d - phi) / (1.0f - phi));
    });
}

void Glue_FogPrepare(QvCamera* camera, const FogParams* params) {
    if (camera == nullptr || params == nullptr || params->type == 0) {
        g_fog.valid = false;
        return;
    }
    if (Current(g_fog, *params)) return;
    const float n = QvCameraGetNearClipPlane(camera), f = QvCameraGetFarClipPlane(camera);
    const float start = std::min(params->nearDistance, params->farDistance - kTiny);
    const float k = Unit(params->farDensity - params->colour[3]);
    const uint32_t type = params->type;
    const float density = params->expDensity;
    const float range = params->farDistance - start;
    Build(g_fog, *params, [&](float d, uint32_t row, uint32_t column) -> uint8_t {
        if (row == kDepthTableHeight - 1 && column == kDepthTableWidth - 1) return 0;  // the cleared background
        const float z = f * n / (f - (f - n) * d);
        const float t = (z - start) / range;
        if (t < 0.0f) return 0;
        float g = t;
        if (type == 2) g = 1.0f - std::exp(-t * density);
        if (type == 3) g = 1.0f - std::exp(-(t * density) * (t * density));
        return Weight(g * k);
    });
}

void Glue_RequestDepthBlur(const void* /*params*/) {}
