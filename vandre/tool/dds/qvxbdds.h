#pragma once

// DDS texture files: DXT-compressed, 16-, 24- and 32-bit colour textures and
// cube maps, read into textures in the console's layouts. 24-bit and
// X8R8G8B8 files become 888 rasters whose top byte is 255. Sides must be
// powers of two up to 4096. A file that exists but is refused is reported
// with its name and what is wrong.

struct QvRaster;
struct QvTexture;

// The texture hook: looks for name + ".dds" along the image path (prefixes
// used as written), or once as given when the name is absolute or there is
// no path. The mask name is not used. Null when no file loads.
QvTexture* QvXboxDDSTextureRead(const char* name, const char* maskName);
// One attempt on one file; the texture gets textureName. Null on a missing
// or refused file, with nothing left behind.
QvTexture* XboxDXTTextureRead(const char* textureName, const char* fileName);
// True when a texel of some level of a DXT1 raster is transparent.
bool _qvXboxDXT1HasAlpha(QvRaster* raster);
