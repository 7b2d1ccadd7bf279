#pragma once

// The driver's conversions between images and rasters: the per-format pixel
// codecs, colour to pixel and back (standard functions 2 and 3), image from
// raster and raster from image (6 and 7), the raster format for an image (9,
// all declared in qvxbdevice.h), the palettising of 32-bit images for
// palettised rasters and the highest-set-bit function of raster sizing.
// Main thread only. Failures set an engine error and answer false.

#include <cstdint>

#include "vandre/src/qvcolor.h"

struct QvImage;

// A colour to a pixel of one format, and a pixel back to a colour. The
// unpacking keeps the low bits clear: a 5-bit channel c comes back as c << 3.
typedef uint32_t (*XbConvertFn)(const QvRGBA* colour);
typedef void (*XbUnconvertFn)(QvRGBA* colour, uint32_t pixel);

uint32_t _qvXbConvR8G8B8A8ToR5G5B5(const QvRGBA* colour);
uint32_t XbConvR8G8B8A8ToR5G6B5(const QvRGBA* colour);
uint32_t XbConvR8G8B8A8ToA1R5G5B5(const QvRGBA* colour);
uint32_t XbConvR8G8B8A8ToA4R4G4B4(const QvRGBA* colour);
uint32_t XbConvR8G8B8A8ToX8R8G8B8(const QvRGBA* colour);
uint32_t XbConvR8G8B8A8ToA8R8G8B8(const QvRGBA* colour);
uint32_t XbConvR8G8B8A8ToL8(const QvRGBA* colour);
void XbConvR5G5B5ToR8G8B8A8(QvRGBA* colour, uint32_t pixel);
void XbConvR5G6B5ToR8G8B8A8(QvRGBA* colour, uint32_t pixel);
void XbConvA1R5G5B5ToR8G8B8A8(QvRGBA* colour, uint32_t pixel);
void XbConvA4R4G4B4ToR8G8B8A8(QvRGBA* colour, uint32_t pixel);
void XbConvX8R8G8B8ToR8G8B8A8(QvRGBA* colour, uint32_t pixel);
void XbConvA8R8G8B8ToR8G8B8A8(QvRGBA* colour, uint32_t pixel);
void XbConvL8ToR8G8B8A8(QvRGBA* colour, uint32_t pixel);

// The codec of a format's field (bits 8-11); null with E_QV_INVRASTERFORMAT
// for a format without one (unpacking also knows qvRASTERFORMAT32, as 8888).
XbConvertFn XbSelectConvertFn(uint32_t format);
XbUnconvertFn XbSelectUnconvertFn(uint32_t format);

// A new image of the 32-bit image's size with depth 4 or 8 and a palette of
// at most 2^depth colours; null when it cannot be made.
QvImage* _qvXboxPalettizeImage(QvImage* image, int32_t depth);

// Index of the highest set bit, -1 for 0.
int32_t _qvXbFindMSB(uint32_t n);
