// Heat distortion's set-up objects and grid commands.
#include "pyra/xbox/gluedistortion.h"

#include "common/assert.h"
#include "platform/gfx/d3d.h"
#include "pyra/xbox/pushbuffer.h"
#include "pyra/xbox/vfxgluexbox.h"

namespace gfx = platform::gfx;

namespace {

GlueDistortionObjects g_objects;

constexpr uint32_t kIndexLimit = 1u << 16;

uint32_t Pair(uint32_t first, uint32_t second) { return first | second << 16; }

}  // namespace

const GlueDistortionObjects& Glue_DistortionObjects() { return g_objects; }

uint32_t Glue_DistortionRowStride(uint32_t pitch) {
    const uint32_t stride = pitch / 4;
    ZU_CHECK_MSG(uint64_t{kDistortionGridSide} * stride < kIndexLimit, 0,
                 "distortion grid: 64 rows of %u texels pass 16-bit indices", stride);
    return stride;
}

void Glue_DistortionGridRow(uint32_t r, uint32_t stride, uint32_t out[kDistortionRowCommand]) {
    out[0] = PushMethod::kNonIncrementing | PushMethod::Header(PushMethod::kIndexPairs, kDistortionRowWords);
    const uint32_t row = r * stride, next = (r + 1) * stride;
    out[1] = Pair(row, row);  // repeated ends keep the strips apart
    for (uint32_t c = 0; c < kDistortionGridSide; ++c) out[2 + c] = Pair(row + c, next + c);
    out[2 + kDistortionGridSide] = Pair(next + kDistortionGridSide - 1, next + kDistortionGridSide - 1);
}

void Glue_DistortionSetup() {
    g_objects = GlueDistortionObjects{};
    const uint32_t w = clues.bbsd.Width, h = clues.bbsd.Height, pitch = clues.tile0.Pitch;
    gfx::XGSetTextureHeader(kDistortionGridSide, kDistortionGridSide, 1, 0, gfx::D3DFMT_LIN_A8R8G8B8, 0,
                            &g_objects.distortMapTex, 0, pitch);
    Glue_RegisterResource(&g_objects.distortMapTex, clues.pbuffer | gfx::kPhysicalAlias);
    gfx::XGSetTextureHeader(w, h / 2, 1, 0, gfx::D3DFMT_LIN_X8R8G8B8, 0, &g_objects.distortCopyTex, 0, pitch);
    Glue_RegisterResource(&g_objects.distortCopyTex, (clues.pbuffer + h / 2 * pitch) | gfx::kPhysicalAlias);
    g_objects.distortVertexBuffer.Common = 1 | gfx::D3DCOMMON_TYPE_VERTEXBUFFER;
    Glue_RegisterResource(&g_objects.distortVertexBuffer, clues.pbuffer | gfx::kPhysicalAlias);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    const float constants[4][4] = {{0.5f, 2.0f, 0.0f, 1.0f}, {fw, fh, 0.0f, 0.0f}, {40.0f, 20.0f, 0.0f, 1000.0f},
                                   {fw, fh / 2.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) g_objects.constants[i][j] = constants[i][j];
    g_objects.rowStride = Glue_DistortionRowStride(pitch);
}

void Glue_DistortionShutdown() {}
