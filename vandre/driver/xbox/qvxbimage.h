#pragma once

// The driver's conversions between images and its rasters: choosing a raster
// format for an image, copying pixels both ways, and single colours to and
// from pixel values. The standard functions themselves are declared in
// qvxbdevice.h; these helpers are shared with the palette quantiser.

#include <cstdint>

#include "vandre/src/qvcolor.h"

struct QvImage;

// True when the image can be read: depth 4, 8 or 32, pixels, a palette for
// depths 4 and 8, a size not negative and rows that fit in the stride.
bool _qvXbImageReadable(const QvImage* image);
// The colour of pixel (x, y) of a readable image, both inside it; a palette
// index past the palette's entries reads as transparent black.
QvRGBA _qvXbImagePixelColour(const QvImage* image, int32_t x, int32_t y);

// A colour to a pixel value of the format and back; false for a format that
// has no colour pixels of its own (palettised, depth-only or unknown).
bool _qvXbColourToPixel(const QvRGBA& colour, uint32_t format, uint32_t* pixel);
bool _qvXbPixelToColour(uint32_t pixel, uint32_t format, QvRGBA* colour);

// Index of the highest set bit of a value, -1 for 0.
int32_t _qvXbFindMSB(uint32_t value);
