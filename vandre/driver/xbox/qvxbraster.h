#pragma once

// The driver's rasters. Every raster with pixels of its own keeps them in the
// graphics device's physical memory; the driver's extension of the raster
// record names them by their 32-bit physical offsets, so pixel addresses
// are only ever made from checked offsets.
//
// Pixel layouts: 1555, 565, 4444, 555 and 16 take 2 bytes a pixel; LUM8
// 1 byte; 8888, 888, 24 and 32 take 4 bytes (888 and 24 leave the top byte
// unused). Palettised rasters keep one index per byte (also with 4-bit
// palettes) and a palette of 256 four-byte QvRGBA entries. The levels of a
// mipmapped raster follow each other, level 0 first, each max(1, size >> n)
// pixels wide and high, rows packed. The device's raster functions
// themselves are the standard functions declared in qvxbdevice.h.

#include <cstdint>

struct QvRaster;

// The driver's extension of every raster. Valid in a top-level raster that
// has pixels.
struct QvXbRasterExt {
    uint32_t pixelOffset;    // every level, in video memory
    uint32_t paletteOffset;  // 0 without a palette
    uint32_t dataSize;       // bytes of every level
    uint32_t width;          // level 0, as created
    uint32_t height;
    uint32_t format;  // the format word the raster was made with
};

// The device's words of the raster record.
enum : int32_t {
    qvXBRASTERSAVEDWIDTH = 0,   // level 0's size while a texture level is locked
    qvXBRASTERSAVEDHEIGHT = 1,
    qvXBRASTERMIPLEVELS = 2,    // the mip level count
    qvXBRASTERLOCKEDLEVEL = 3,  // the level locked
};

// The display's frame, and the presentation intervals of the device's state
// 127 (immediate, or wait for the vertical blank).
constexpr uint32_t qvXBFRAMEWIDTH = 640;
constexpr uint32_t qvXBFRAMEHEIGHT = 480;
constexpr uint32_t qvXBPRESENTIMMEDIATE = 0x80000000;
constexpr uint32_t qvXBPRESENTWAIT = 1;
constexpr int32_t qvMAXTEXTURESIZE = 4096;

// Registers the raster extension (at the engine's init); false when refused.
bool _qvXbRasterRegisterExtension();

// Bytes of one pixel of a raster format on this device (1 for palettised
// formats); 0 for a format the device does not hold.
uint32_t _qvXbRasterBytesPerPixel(uint32_t format);
// The mip level count and the bytes of every level that raster creation gives
// a raster of this size and format word; bytes above 32 bits are UINT64_MAX.
uint32_t _qvXbRasterMipLevels(int32_t width, int32_t height, uint32_t format);
uint64_t _qvXbRasterLevelsBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                uint32_t levels);
// The top-level raster that holds a raster's pixels, or null when there are none.
QvRaster* _qvXbRasterPixelOwner(const QvRaster* raster);
// Opens and closes the graphics device with the display.
bool _qvXbVideoOpen();
void _qvXbVideoClose();
// Lets go of the raster context (the rasters are about to go).
void _qvXbRasterForgetContext();
