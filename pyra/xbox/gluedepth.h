#pragma once

// Depth of field and depth fog: each turns the scene's depth into an 8-bit
// weight through a 128 x 256 table, rebuilt on the processor only when its
// parameter record changes (byte for byte) and read on the device through
// the depth buffer's own bytes. The records belong to the glue; the effects
// debug menu edits them and the next camera picks the edit up. Render
// thread only.
//
// Table layout: entry (row m, column c) stands for the depth 0.5 + 0.5 (c
// 256 + m) / 32767; depths below 0.5 fall outside and read 0. A table whose
// memory could not be had, or whose temporary block could not be
// allocated, leaves its pass off for that camera; nothing is reported.

#include <cstdint>

#include "platform/gfx/d3dtypes.h"

struct QvCamera;

struct DepthBlurParams {
    float scale = 0.0f;  // 0..1; below 0.01 the pass is off
    float focalDistance = 10.0f;
    float blurOffset = 3.0f;
};

struct alignas(16) FogParams {
    uint32_t type = 0;  // 0 none, 1 linear, 2 exp, 3 exp2
    float nearDistance = 40.0f;
    float farDistance = 100.0f;
    float farDensity = 1.0f;
    float expDensity = 1.0f;
    float reserved[3] = {};                     // zero, so records compare byte for byte
    float colour[4] = {0.0f, 0.0f, 1.0f, 0.0f};  // red, green, blue, near density
};

constexpr uint32_t kDepthTableWidth = 128;
constexpr uint32_t kDepthTableHeight = 256;
constexpr uint32_t kDepthTableBytes = kDepthTableWidth * kDepthTableHeight;

// One pass's table: its device memory and header, and the record it was
// built from.
template <typename Params>
struct DepthTable {
    bool valid = false;
    bool built = false;  // `copy` holds the record of the table in memory
    uint32_t memory = 0;
    platform::gfx::D3DTexture header{};
    Params copy{};
};

DepthBlurParams& Glue_DepthBlurParams();
FogParams& Glue_FogParams();
const DepthTable<DepthBlurParams>& Glue_DepthBlurTable();
const DepthTable<FogParams>& Glue_FogTable();

void Glue_DepthBlurSetup();
void Glue_FogSetup();
void Glue_DepthBlurShutdown();
void Glue_FogShutdown();
void Glue_DepthBlurPrepare(QvCamera* camera, const DepthBlurParams* params);
void Glue_FogPrepare(QvCamera* camera, const FogParams* params);
// The rendering framework's request: it has no effect.
void Glue_RequestDepthBlur(const void* params);

// The depth an entry stands for, and a table's entry at (row, column) read
// back from its swizzled memory (0 when the table has none).
float Glue_DepthTableDepth(uint32_t row, uint32_t column);
template <typename Params>
uint8_t Glue_DepthTableEntry(const DepthTable<Params>& table, uint32_t row, uint32_t column);
