#pragma once

// Device state shared by the effect passes: the effects' default state that
// every pass restores, and the engine-side texture binding. Render thread
// only; everything goes through the engine's render-state cache.

#include <cstdint>

struct QvTexture;

// Depth test and writes on (less or equal), linear filtering, wrapping,
// blending source alpha / one minus source alpha (off), no alpha test,
// clockwise culling.
void Glue_SetDefaultRenderState();
// Binds a texture on stage 0 through the engine, which applies its own
// addressing and filtering; null unbinds.
void Glue_BindTexture(QvTexture* texture);
