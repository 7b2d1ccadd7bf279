#pragma once

// The player's clip stack: a bounded global stack of 4 x 4 transforms with a
// colour transform each, pushed and popped once per rendered instance.
// Allocated once at start-up from the non-GC allocator, its entries 16-byte
// aligned for vector access; player thread only.

#include <cstdint>

#include "lumo/cih.h"

struct LumoTransformEntry {
    float m[16];
    LumoColourTransform mColour;
};

namespace LumoMath {
// At most 65535 entries; the player asks for 128.
void InitTransformStack(uint32_t nMaxTransforms);
void ShutdownTransformStack();
// The entry at the count becomes identity.
void ResetTop();
LumoTransformEntry* Top();
LumoTransformEntry* Push();
LumoTransformEntry* PushIdentity();
LumoTransformEntry* Pop();
bool ClipStackIsEmpty();
uint32_t TransformStackCapacity();
}  // namespace LumoMath
