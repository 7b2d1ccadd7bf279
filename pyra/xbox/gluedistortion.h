#pragma once

// Heat distortion's set-up objects over the off-screen buffer (the 64 x 64
// map, the half-height scene copy, the buffer read as stride-4 vertices and
// the grid constants) and the index commands of the 64 x 64 vertex grid.
// Render thread only.
//
// The grid reads one 32-bit texel per vertex, rows one colour pitch apart;
// a buffer whose 64 rows would pass 16-bit indices has no grid (reported
// once) and draws no distortion.

#include <cstdint>

#include "platform/gfx/d3dtypes.h"

struct GlueDistortionObjects {
    platform::gfx::D3DTexture distortMapTex{};
    platform::gfx::D3DTexture distortCopyTex{};
    platform::gfx::D3DVertexBuffer distortVertexBuffer{};
    uint32_t streamStride = 4;
    uint32_t streamOffset = 256;  // pixel 64 of row 0: the displacement map's first texel
    // c0..c3 of the grid program for a full-screen viewport; the pass takes
    // c1 and c3 from its camera's.
    float constants[4][4] = {};
    uint32_t rowStride = 0;       // texels from one grid row to the next; 0: no grid
};

struct QvCamera;
class TEffectDistortion;

const GlueDistortionObjects& Glue_DistortionObjects();
void Glue_DistortionSetup();
void Glue_DistortionShutdown();

// The end-of-camera pass over the glue's distortion items: paints them as
// a height field into the back buffer's alpha (0.5 bends nothing), shrinks
// it to a 64 x 64 map, turns that into displacements and draws a 64 x 64
// grid over the viewport reading the scene's half-height copy displaced
// by up to 40 pixels, blended by 1000 |d|^2. Nothing is drawn without
// items. With the "show distortion map" switch on it shows the height map
// over the viewport instead.
void Glue_DistortionPass(QvCamera* camera);
// One item into the height field: its texture's green cut by its alpha,
// times intensity x fade, blended by the init's mode.
void Glue_DrawDistortionItem(TEffectDistortion* item, QvCamera* camera);
bool& Glue_ShowDistortionMap();

constexpr uint32_t kDistortionGridSide = 64;
constexpr uint32_t kDistortionRowWords = 66;  // index pairs of one strip
// Words of one strip's index command: its header, then 66 pairs.
constexpr uint32_t kDistortionRowCommand = 1 + kDistortionRowWords;

// The grid's row stride for a colour pitch in bytes, or 0 (reported once)
// when 64 rows of it pass 16-bit indices.
uint32_t Glue_DistortionRowStride(uint32_t pitch);
// Strip r (0..62) of the grid as one non-incrementing index command.
void Glue_DistortionGridRow(uint32_t r, uint32_t stride, uint32_t out[kDistortionRowCommand]);
