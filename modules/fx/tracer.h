#pragma once

// The tracer effect type: bullets' trails, registered with the visual
// effects while the game services live. Main thread only.

#include "pyra/vfxservices.h"

namespace Tracer {
// The effect type's id among the visual effects' types.
constexpr uint32_t kEffectType = 1;
// The type itself comes with the tracers; until then only the count moves.
inline void RegisterEffectType() { ++VFX::GetServicesState().effectTypes; }
inline void UnregisterEffectType() {
    if (VFX::GetServicesState().effectTypes > 0) --VFX::GetServicesState().effectTypes;
}
}  // namespace Tracer
