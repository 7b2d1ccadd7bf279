#pragma once

// The screen helpers that pictures are taken with: a camera raster as an
// image, and the picture's sub-pixel shift for tiled captures, in tiles of
// the screenshot scale. Main thread only.

#include <cstdint>

struct QvCamera;
struct QvImage;

// A new 32-bit image of the camera raster's pixels, owned by the caller;
// null without a raster or when the image cannot be made.
QvImage* CaptureCameraRaster(QvCamera* pCamera);
// The device's screen-space offset to (x / s, y / s) pixels, s the
// screenshot scale factor (1 until the screenshot module sets another).
void SetScreenSubPixelOffset(float x, float y);
void SetScreenSubPixelScale(int32_t scale);
