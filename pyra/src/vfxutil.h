#pragma once

// Utilities the effect types share: coherent noise and its fractal sums, a
// camera-facing matrix, colour packing, a screen rectangle and rounding
// down. Main thread only (the screen rectangle draws).

#include <cstdint>

#include "rt_math/umatflt.h"

struct QvCamera;
struct QvTexture;

// Gradient noise over a 256-cell lattice, in [-1, 1] (roughly).
float VFXNoise1(float x);
float VFXNoise2(const float* point);
float VFXNoise3(const float* point);
// The sum over i < octaves of noise(point x frequency^i) / divisor^i.
float VFXNoiseSum1(float x, float divisor, float frequency, int32_t octaves);
float VFXNoiseSum2(const float* point, float divisor, float frequency, int32_t octaves);
float VFXNoiseSum3(const float* point, float divisor, float frequency, int32_t octaves);

// The camera's world matrix turned to look from the camera at `position`;
// with `upright` its up axis is kept vertical.
void VFXFacingMatrix(QvCamera* camera, mat44flt* out, const vec4flt* position, bool upright);
// Alpha in bits 24-31, blue 16-23, green 8-15, red 0-7; each component
// truncate(c x 255.99).
uint32_t VFXColourToARGB(const vec4flt* colour);
// A textured (or plain) screen rectangle in pixels, with a colour packed as
// VFXColourToARGB packs it; every render state it sets is restored after.
void VFXDrawScreenRect(float x0, float y0, float x1, float y1, uint32_t colour, QvTexture* texture, int32_t blend);
// The same with the corners' texture coordinates (u0, v0) to (u1, v1).
void VFXDrawScreenRect(float x0, float y0, float x1, float y1, uint32_t colour, QvTexture* texture, int32_t blend,
                       float u0, float v0, float u1, float v1);
// The largest whole number not above x.
float VFXFloor(float x);
