#pragma once

// The lightmap pipelines' render callback: stage 0 the material's lightmap
// (its material-effects dual texture) on texture-coordinate set 1, stage 1
// the base texture on set 0, combined by the material's lightmap flags; the
// unlit path leaves out the vertex colour, the lit path adds (or multiplies)
// it and applies the material colour on stage 2. Stage programmes are set
// again only when the pixel shader changes from one mesh to the next; what
// a path changed is restored after the last mesh. Main thread, render pass.

#include <cstdint>

struct QxXboxInstancedHeader;

void LightmapRenderCallBack(QxXboxInstancedHeader* header, void* object, uint8_t objectType, uint32_t flags);
