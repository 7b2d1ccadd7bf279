// The depth-of-field and fog tables: their memory, their rebuild on a
// parameter change and their weights.
#include "pyra/xbox/gluedepth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gfx/d3d.h"
#include "pyra/src/vfxalloc.h"
#include "vandre/src/qvcamera.h"

namespace gfx = platform::gfx;

namespace {

constexpr float kScaleGate = 0.01f;
// Keeps 1 - phi at about 0.00001 or more, so the ramp in Glue_DepthBlurPrepare has no zero divisor
// when the focus lies at or beyond the far plane.
constexpr float kMaxFocalDepth = 0.99999f;
constexpr float kTiny = 1.1754944e-38f;

DepthBlurParams g_depthBlurParams;
FogParams g_fogParams;
DepthTable<DepthBlurParams> g_depthBlur;
DepthTable<FogParams> g_fog;

// 0..1, not-a-number reading 0.
float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The clamp comes before the cast because a float outside the byte's range has no defined uint8_t
// value. Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t Weight(float w) { return static_cast<uint8_t>(255.0f * Unit(w) + 0.5f); }

// Does nothing while memory is held. Either failure leaves memory at 0, which Build and
// Glue_DepthTableEntry take as no table, and a later call can try again.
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
    // The device may still be reading a table that is on, so the wait precedes the free. The reset
    // then zeroes memory and built, so that Setup allocates afresh and no old record matches.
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
    // Bytes are compared, not values: a record holding a not-a-number still matches itself, while
    // 0.0 and -0.0 differ and cause a rebuild. Switching a pass off clears valid but not built, so
    // switching it on again unchanged costs no rebuild.
    if (!table.built || std::memcmp(&table.copy, &params, sizeof params) != 0) return false;
    table.valid = true;
    return true;
}

}  // namespace

DepthBlurParams& Glue_DepthBlurParams() { return g_depthBlurParams; }
FogParams& Glue_FogParams() { return g_fogParams; }
const DepthTable<DepthBlurParams>& Glue_DepthBlurTable() { return g_depthBlur; }
const DepthTable<FogParams>& Glue_FogTable() { return g_fog; }

void Glue_DepthBlurSetup() { Setup(g_depthBlur); }
void Glue_FogSetup() { Setup(g_fog); }
void Glue_DepthBlurShutdown() { Shutdown(g_depthBlur); }
void Glue_FogShutdown() { Shutdown(g_fog); }

float Glue_DepthTableDepth(uint32_t row, uint32_t column) {
    // Column is the high part and row the low byte of a 15-bit number: (0, 0) gives 0.5, and row
    // 255, column 127 gives 127 * 256 + 255 = 32767, which is depth 1.0.
    return 0.5f + 0.5f * static_cast<float>(column * 256 + row) / 32767.0f;
}

template <typename Params>
uint8_t Glue_DepthTableEntry(const DepthTable<Params>& table, uint32_t row, uint32_t column) {
    const uint8_t* bytes = table.memory != 0 ? gfx::PhysicalView(table.memory, kDepthTableBytes) : nullptr;
    if (bytes == nullptr || row >= kDepthTableHeight || column >= kDepthTableWidth) return 0;
    return bytes[gfx::SwizzleIndex(column, row, kDepthTableWidth, kDepthTableHeight)];
}
// The template's body is in this file, so other files can link against these two instances.
template uint8_t Glue_DepthTableEntry(const DepthTable<DepthBlurParams>&, uint32_t, uint32_t);
template uint8_t Glue_DepthTableEntry(const DepthTable<FogParams>&, uint32_t, uint32_t);

void Glue_DepthBlurPrepare(QvCamera* camera, const DepthBlurParams* params) {
    // Written as a negated >= so that a not-a-number scale also switches the pass off.
    if (camera == nullptr || params == nullptr || !(params->scale >= kScaleGate)) {
        g_depthBlur.valid = false;
        return;
    }
    if (Current(g_depthBlur, *params)) return;
    const float s = Unit(params->scale);
    const float n = QvCameraGetNearClipPlane(camera), f = QvCameraGetFarClipPlane(camera);
    const float fd = params->focalDistance;
    // The focal distance as a depth-buffer value: near 1, far 101 and focus 2 give 1 * 101 / (100
    // * 2) = 0.505. A focus before the near plane comes out negative and becomes 0 below.
    float phi = (fd - n) * f / ((f - n) * fd);
    phi = phi > 0.0f ? std::min(phi, kMaxFocalDepth) : 0.0f;
    Build(g_depthBlur, *params, [&](float d, uint32_t, uint32_t) -> uint8_t {
        if (d < phi) return 0;
        // Rises from 0 at the focus to s at depth 1. With s = 0.5 and phi = 0.9, depth 0.95 gives
        // 0.25, stored as 64.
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
    // The table holds the rise above the near density: far 0.8 and near 0.2 give 0.6. A far
    // density at or below the near one gives a table of zeros.
    const float k = Unit(params->farDensity - params->colour[3]);
    const uint32_t type = params->type;
    const float density = params->expDensity;
    const float range = params->farDistance - start;
    Build(g_fog, *params, [&](float d, uint32_t row, uint32_t column) -> uint8_t {
        if (row == kDepthTableHeight - 1 && column == kDepthTableWidth - 1) return 0;  // the cleared background
        // Undoes the projection: depth 0 gives n and depth 1 gives f. With n = 1 and f = 101,
        // depth 0.505 gives 101 / 50.5 = 2.
        const float z = f * n / (f - (f - n) * d);
        const float t = (z - start) / range;
        // Needed for type 3 above all, whose square would turn a negative t into fog in front of
        // the start.
        if (t < 0.0f) return 0;
        // Types other than 2 and 3 stay linear. Start 40, far 100 and z 70 give t = 0.5; with
        // density and k at 1 the entry is 128 for linear, 100 for type 2 and 56 for type 3.
        float g = t;
        if (type == 2) g = 1.0f - std::exp(-t * density);
        if (type == 3) g = 1.0f - std::exp(-(t * density) * (t * density));
        return Weight(g * k);
    });
}

void Glue_RequestDepthBlur(const void* /*params*/) {}
