#pragma once

// The console lightmap pipelines: the driver's all-in-one atomic and
// world-sector nodes with the lightmap render callback, which draws each
// mesh in one of four ways chosen by the render style, the lighting state
// and whether the geometry is pre-lit: the base texture alone (A), the
// lightmap alone or plus vertex colours (B), texture x lightmap (C), or
// (lightmap, or lightmap + vertex colour) x texture x material colour (D).
// The lightmap is sampled with the object's second coordinate set.
//
// Rendering thread (the main thread) only, while the plug-in is open.

#include <cstdint>

#include "vandre/src/qvcolor.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"

struct QxPipeline;
struct QvTexture;

// At the plug-in's first open and last close. FALSE (nothing left) when a
// pipeline cannot be built.
bool _qpLtMapPlatformPipelinesCreate();
void _qpLtMapPlatformPipelinesDestroy();
// type 1 atomics, -1 world sectors.
QxPipeline* _qpLtMapXboxMapPipeCreate(int32_t type);
QxPipeline* _qpLtMapGetPlatformAtomicPipeline();
QxPipeline* _qpLtMapGetPlatformWorldSectorPipeline();

void _qpLtMapXboxMapCallback(QxXboxInstancedHeader* header, void* object, uint8_t type, uint32_t flags);
QvTexture* _qpLtMapXboxMapGetLightmap(void* object, uint8_t type);
bool XboxTextureHasAlpha(const QvTexture* texture);
// Stage 0 alpha = texture alpha x the colour's alpha, through the factor.
void _qpLtMapXboxMapApplyMaterialAlpha(const QvRGBA& colour);
