#pragma once

// Freeing a render-unit array, its texture side arrays and its id table:
// shared by the loader (a refused container) and the entry (an unload).

#include <cstdint>

namespace Lumo {

struct RenderUnit;

void FreeRenderUnits(RenderUnit* pUnits, int32_t count, int32_t* pIdTable, int32_t idTableSize);

}  // namespace Lumo
