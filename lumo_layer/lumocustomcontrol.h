#pragma once

// The record the UI layer keeps for each custom control, inside the
// control's render unit, and passes to every render and query of the custom
// interface.

#include <cstdint>

class Entity;

// What the UI layer keeps for each custom control and passes to every
// render. The layer fills the corners (x and y in raster pixels) and the
// view window before each render; the interface owns the rest.
struct LumoCustomControl {
    uint8_t initialised = 0;  // 0 until the first render
    uintptr_t unused = 0;
    Entity* pEntity = nullptr;
    float cornerA[3] = {};
    float cornerB[3] = {};
    float viewWindow[2] = {};
    float angle = 0.0f;  // radians
    float modelSize = 0.0f;
    float modelScale = 0.0f;
};
