#pragma once

// The tracer effect type: bullets' trails, registered with the visual
// effects while the game services live. Main thread only.

#include "pyra/vfxservices.h"

namespace Tracer {
// The effect type's id among the visual effects' types.
constexpr uint32_t kEffectType = 1;
inline void RegisterEffectType() { VFXRegisterEffectType(kEffectType); }
inline void UnregisterEffectType() { VFXUnregisterEffectType(kEffectType); }
}  // namespace Tracer
