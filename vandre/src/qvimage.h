#pragma once

// Images: blocks of pixels in main memory, independent of the device. An
// image is 4-bit or 8-bit palettised (one palette index per byte, 4-bit
// images included) or 32-bit colour (one QvRGBA per pixel). Image files
// decode into images, textures are built from them, and the device converts
// them to and from its rasters.
//
// An image made by QvImageAllocatePixels owns one block: the rows, then for
// depths 4 and 8 the palette (2^depth entries). Setting the pixels, stride or
// palette by hand never changes what the image frees.
//
// Images are an extensible engine object: plug-ins register data that every
// image then carries. Every function here needs the image module open, which
// it is while the engine is started.

#include <cstdint>

#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvcolor.h"

struct QvStream;
struct QvImageFormat;

enum : int32_t {
    qvIMAGEALLOCATED = 0x1,        // the image owns its pixel block (pixels and palette)
    qvIMAGEGAMMACORRECTED = 0x2,   // its colours have been gamma-corrected
};

struct QvImage {
    int32_t flags;
    int32_t width;   // pixels per row
    int32_t height;  // rows
    int32_t depth;   // bits per pixel: 4, 8 or 32
    int32_t stride;  // bytes from one row to the next
    uint8_t* cpPixels;  // the first byte of the first row, or null
    QvRGBA* palette;    // 2^depth entries for depths 4 and 8, or null
};

// The image module's slice of the engine globals.
struct QvImageGlobals {
    QvFreeList* imageFreeList;
    char* imagePath;  // the search path: prefixes separated by ';'
    uint32_t imagePathSize;
    uint8_t gammaTable[256];
    uint8_t gammaUncorrectTable[256];
    float gammaValue;
    char* scratchMem;  // full names built while walking the path
    uint32_t scratchMemSize;
    QvFreeList* formatFreeList;
    QvImageFormat* formatList;  // newest first
};

// The largest pixel block (rows and palette) an image may have, so that its
// sizes and its IMAGE chunk stay within 32 bits.
constexpr int64_t qvIMAGEMAXBLOCKSIZE = 0x7FFFFFFF - 28;

// A record without pixels; depth 4, 8 or 32, width and height not negative.
QvImage* QvImageCreate(int32_t width, int32_t height, int32_t depth);
bool QvImageDestroy(QvImage* image);
// Sets the stride and allocates the block; null (E_QV_NOMEM, or E_QV_RANGE
// for a size beyond the limit) leaves the image as it was apart from the stride.
QvImage* QvImageAllocatePixels(QvImage* image);
QvImage* QvImageFreePixels(QvImage* image);
// True when the pixels can be walked: depth 4, 8 or 32 with pixels, a
// palette for depths 4 and 8, and rows that fit the stride.
bool _qvImagePixelsReadable(const QvImage* image);
// The colour of pixel x of one row of a readable image; an index past the
// palette reads as transparent black.
QvRGBA _qvImageRowColour(const QvImage* image, const uint8_t* row, int32_t x);

int32_t QvImageGetWidth(const QvImage* image);
int32_t QvImageGetHeight(const QvImage* image);
int32_t QvImageGetDepth(const QvImage* image);
int32_t QvImageGetStride(const QvImage* image);
uint8_t* QvImageGetPixels(const QvImage* image);
QvRGBA* QvImageGetPalette(const QvImage* image);
// Store the field and nothing else.
QvImage* QvImageSetStride(QvImage* image, int32_t stride);
QvImage* QvImageSetPixels(QvImage* image, uint8_t* pixels);
QvImage* QvImageSetPalette(QvImage* image, QvRGBA* palette);

// An owned block is reallocated for the new size, keeping the top-left
// corner and the palette; the rest of the new block is not initialised.
QvImage* QvImageResize(QvImage* image, int32_t width, int32_t height);
// Same width and height. Equal depths copy; 4 to 8 copies the indices; 4 or
// 8 to 32 expands through the palette; 32 to 4 or 8 and 8 to 4 fail with
// E_QV_INVIMAGEFORMAT. The destination takes the source's gamma mark.
QvImage* QvImageCopy(QvImage* destination, const QvImage* source);

// Each colour's alpha becomes the largest of its red, green and blue (the
// palette for depths 4 and 8, every pixel for 32).
QvImage* QvImageMakeMask(QvImage* image);
// The image's alpha becomes the mask's; a palettised image turns 32-bit first.
QvImage* QvImageApplyMask(QvImage* image, const QvImage* mask);

// Builds the correction tables: entry i is (i/255)^(1/gamma) and its inverse
// (i/255)^gamma, scaled to 0-255 and rounded.
bool QvImageSetGamma(float gamma);
float QvImageGetGamma();
// Corrects the palette (depths 4 and 8) or every pixel (32), even twice.
QvImage* QvImageGammaCorrect(QvImage* image);
QvRGBA* QvRGBAGammaCorrect(QvRGBA* colour);
// Red, green and blue through the tables, alpha copied; out may be in.
void _qvImageGammaCorrectArrayOfRGBA(QvRGBA* out, const QvRGBA* in, int32_t count);
void _qvImageGammaUnCorrectArrayOfRGBA(QvRGBA* out, const QvRGBA* in, int32_t count);

// Colours to and from device pixel values, through the opened device.
uint32_t QvRGBAToPixel(const QvRGBA* colour, int32_t format);
QvRGBA* QvRGBASetFromPixel(QvRGBA* colour, uint32_t pixel, int32_t format);

// Plug-ins register while no image module instance is open.
int32_t QvImageRegisterPlugin(int32_t size, uint32_t pluginId, QvPluginConstructCB constructCB,
                              QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QvImageGetPluginOffset(uint32_t pluginId);
bool QvImageValidatePlugins(const QvImage* image);

// The IMAGE chunk: its payload size, writing it whole, and reading it after
// the caller consumed its header (reading starts at the STRUCT chunk).
uint32_t QvImageStreamGetSize(const QvImage* image);
const QvImage* QvImageStreamWrite(const QvImage* image, QvStream* stream);
QvImage* QvImageStreamRead(QvStream* stream);

// Taken when the module next opens: 128 and 1 for images, 3 and 1 for formats.
void QvImageSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve);
void QvImageSetFormatFreeListSizes(int32_t entriesPerBlock, int32_t blocksToReserve);

// The module as an engine plug-in (its slice is a QvImageGlobals).
void* _qvImageOpen(void* instance, int32_t offset, int32_t size);
void* _qvImageClose(void* instance, int32_t offset, int32_t size);
