#pragma once

// Full-screen passes over the current camera's viewport: a tinted flash
// (optionally scaled by the visibility a corona left in the off-screen
// buffer's last pixel), cinema bars and a blend of the previous frame.
// Positions are screen pixels through the screen program. Every pass
// returns at once for a colour whose alpha is below 0.01 (or not a number)
// or when the back end is off, and ends in the effects' default state.
// Render thread only.

#include <cstdint>

#include "rt_math/umatflt.h"

struct QvCamera;

// Bit 0 of a pass's flags: scale by the corona's visibility pixel.
constexpr uint32_t kScreenFlag_Visibility = 1u << 0;

// The common state of the passes: the placeholder shader with the screen
// program, no depth, no culling, no alpha test or blending, no streams.
void Glue_SetScreenPassState();
void Glue_ScreenFlash(QvCamera* camera, const vec4flt* colour, uint32_t flags);
void Glue_ScreenBars(QvCamera* camera, const vec4flt* colour);
void Glue_ScreenTrail(QvCamera* camera, const vec4flt* colour);

// Four bytes, red lowest, alpha highest, each truncate(255.99 x component).
uint32_t Glue_PackColour(const vec4flt* colour);
