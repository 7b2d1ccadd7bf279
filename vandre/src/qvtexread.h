#pragma once

// The texture module's default callbacks: the read callback, which builds a
// texture from image files found along the image search path, the mipmap
// name callback, which names the files of the lower mip levels, and the
// mipmap generation callback, which builds a raster's lower levels by
// repeated area-averaging halving, each level from the one above.
//
// The module-wide switches select the read: without mipmapping one image
// fills one level; with it, either the device makes the lower levels from
// level 0 (automatic mipmapping) or each level is read from its own file,
// named by the mipmap name callback. Palettised rasters get one palette that
// all their levels share.

#include <cstdint>

struct QvImage;
struct QvRaster;
struct QvRGBA;
struct QvTexture;

QvTexture* TextureDefaultRead(const char* name, const char* maskName);
QvTexture* TextureDefaultNormalRead(const char* name, const char* maskName);
QvTexture* TextureDefaultMipmapRead(const char* name, const char* maskName);

// Reads the image (and mask) of a name, without extension, and fits it to
// the wanted size: width or height 0 on entry lets the device choose the
// size, depth and format (raster flags give the type and mipmap bits).
QvImage* TextureImageReadAndSize(const char* name, const char* maskName, int32_t rasterFlags,
                                 int32_t* width, int32_t* height, int32_t* depth,
                                 int32_t* format);

// Replaces a 32-bit image by a 4- or 8-bit one; false keeps the old image.
bool PalettizeImage(QvImage** image, int32_t depth);
// Gives the level images one palette of 2^logpalsize entries in palette:
// images whose palettes agree already are kept, otherwise every level is
// requantised and replaced (keep, which may be null, is never destroyed).
bool PalettizeMipmaps(QvRGBA* palette, QvImage* keep, QvImage** mipArray, int32_t totalMipLevels,
                      int32_t logpalsize);

// Appends "m" and the level's lower-case hexadecimal digit to both names (the
// mask name only when it is not empty) for levels 1 to 15; other levels keep
// the names. Always true. The buffers need room for the two characters.
bool TextureDefaultMipmapName(char* name, char* maskName, uint8_t mipLevel, int32_t format);
// The digit of a level 1 to 15, else 0.
char CalculateIndexCharacter(int32_t mipLevel);

// Builds the lower levels of a mipmapped raster from image (any depth), or
// from the raster's top level when image is null; the raster, or null.
QvRaster* TextureRasterDefaultBuildMipmaps(QvRaster* raster, QvImage* image);
