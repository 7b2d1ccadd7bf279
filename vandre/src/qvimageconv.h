#pragma once

// The bridge between images and rasters: which raster an image should
// become, pixel copies both ways through the device, an area-averaging
// resampler for 32-bit images, and readers that turn image files straight
// into rasters. Every function needs the image module open.

#include <cstdint>

struct QvImage;
struct QvRaster;

// Image and raster must be the same size; the image needs pixels and, unless
// it is 32-bit, a palette. The gamma mark goes along with the pixels.
QvImage* QvImageSetFromRaster(QvImage* image, QvRaster* raster);
QvRaster* QvRasterSetFromImage(QvRaster* raster, QvImage* image);

// The raster the device would make for the image given the wanted raster
// type (and mipmap flags): its size, depth and format word (type included).
QvImage* QvImageFindRasterFormat(QvImage* image, int32_t rasterFlags, int32_t* width,
                                 int32_t* height, int32_t* depth, int32_t* format);

// Fills all of destination from all of source, averaging the source area
// under each destination pixel; both 32-bit. Null when either cannot be read.
QvImage* QvImageResample(QvImage* destination, const QvImage* source);
// A new 32-bit image of the size, resampled from source (any depth).
QvImage* QvImageCreateResample(const QvImage* source, int32_t width, int32_t height);

// An image file as a normal raster of a size and format the device takes.
QvRaster* QvRasterRead(const char* fileName);
// An image file with its mask file as alpha, as a normal raster.
QvRaster* QvRasterReadMaskedRaster(const char* fileName, const char* maskName);
