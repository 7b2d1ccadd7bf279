#pragma once

// Full-screen passes over the current camera's viewport: a tinted flash
// (optionally scaled by the visibility a corona left in the off-screen
// buffer's last pixel), a glow over a blurred bright pass, cinema bars, a
// colour grade and a blend of the previous frame.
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
// The picture the pass left in the frame before (the scene under the HUD
// and the tools) blended over the viewport at the colour's alpha, at most
// 0.75, so a trail fades whatever it is given (down to one step of a
// channel); then the viewport as it now stands is kept for the next frame.
// The first frame of a trail, or one after a frame without it, only keeps.
void Glue_ScreenTrail(QvCamera* camera, const vec4flt* colour);
// Region A of the off-screen buffer, (0, 0)-(W/2, H/2), gets the viewport
// box-filtered over four taps `offset` pixels apart minus the threshold;
// region B, (W/2, 0)-(W/2 + W/8, H/8), region A filtered again with its
// alpha zeroed. Targets and viewport are restored.
void Glue_BlurChain(QvCamera* camera, uint32_t offset, const vec4flt* threshold);
// Region B stretched over the viewport in the colour, added.
void Glue_ScreenGlow(QvCamera* camera, const vec4flt* colour, const vec4flt* threshold, uint32_t offset,
                     uint32_t flags);
// The viewport copied off screen and drawn back graded by its luminance:
// with b = s^5, c = 1 - b^2, e = -t^3 c / 2 and f = -t (1/4 - e^2) c the
// grade is g = L + b + 2sL(1 - L) + e(2L - 1) + 4fL(1 - L)(2L - 1); the
// colour times g gives a tinted monochrome image at m = 1 and the image's
// own colours scaled by it at m = 0. Blend (low four bits): 1 blends by
// the colour's alpha, 2 subtracts from the image, others add.
void Glue_ScreenGrade(QvCamera* camera, const vec4flt* colour, float s, float t, float m, int32_t blend);
// Releases the passes' pixel programs (the glue's tear-down).
void Glue_ScreenPassesShutdown();

// Four bytes, red lowest, alpha highest, each truncate(255.99 x component).
uint32_t Glue_PackColour(const vec4flt* colour);
