#pragma once

// The driver's rasters. Every raster carries the driver's extension, which
// names the device resource behind it: a texture or cube texture whose
// header comes from the module's free list and whose pixels lie in one
// block of physical memory (all levels), a depth-stencil surface, or the
// device's own back buffer and automatic depth buffer, which are borrowed
// and never released here. Textures keep the device's swizzled layout; a
// lock hands callers a linear copy of the level and writes it back on
// unlock. The module is open between device start and stop. Main thread only.
//
// Failures report through the engine's error and debug report and answer
// false, leaving the raster without a resource. The raster functions that
// the engine calls are the standard functions of qvxbdevice.h.

#include <cstdint>

#include "platform/gfx/d3dtypes.h"

struct QvRaster;

// The driver's extension of every raster (engine plug-in 0x40C).
struct QvXboxRasterExt {
    platform::gfx::D3DPixelContainer* resource;  // texture, cube texture or surface
    platform::gfx::D3DPalette* palette;          // of palettised textures, else null
    uint8_t* pixelCopy;   // linear copy of the locked level (engine memory), else null
    uint8_t* lockedBits;  // the locked level as the device gave it
    uint8_t lockedMipLevel;  // 0xFF while unlocked
    uint8_t compressed;      // the compressed device format, 0 when uncompressed
    uint8_t hasAlpha;
    uint8_t levels;
    uint8_t cube;
    uint8_t face;  // the cube face a camera texture renders into
};

constexpr int32_t qvMAXTEXTURESIZE = 4096;
constexpr uint8_t qvXBUNLOCKED = 0xFF;
// The raster flag of a raster without a device resource of its own.
constexpr uint8_t qvXBRASTERNOTALLOCATED = 0x80;
// Lock mode bit: no layout conversion (raw device bytes).
constexpr int32_t qvXBRASTERLOCKRAW = 0x08;
// Private flag of a raw lock.
constexpr uint8_t qvXBRASTERLOCKEDRAW = 0x20;

// Texture and palette headers per 4 KiB block of their free lists.
constexpr uint32_t qvXBTEXTUREHEADERSPERBLOCK = 204;
constexpr uint32_t qvXBPALETTEHEADERSPERBLOCK = 341;

// Device start and stop: the free lists of headers. Open answers false when
// they cannot be made.
bool _qvXbRasterOpen();
void _qvXbRasterClose();
// Attaches the extension (at the engine's init); true when it got an offset.
bool _qvXbRasterPluginAttach();
// A raster's extension (asserts both exist; null when either does not).
QvXboxRasterExt* QvXboxRasterGetExtension(QvRaster* raster);

// Chooses type, depth and format from creation flags; false for an invalid
// type.
bool _qvXbGetRasterFormat(QvRaster* raster, uint32_t flags);
// Creation for the texture readers: a raster with the given level count, a
// texture of a given device format, and a cube texture of one.
bool _qvXbRasterCreateMipLevels(QvRaster* raster, uint32_t flags, uint32_t levels);
bool _qvXbRasterNativeCreate(QvRaster* raster, uint32_t format, uint32_t mipmapLevels);
bool _qvXbCubeRasterNativeCreate(QvRaster* raster, uint32_t format, uint32_t mipmapLevels);
// Bytes of a level in the device's layout; 0 (asserted) while locked.
uint32_t _qvXbRasterGetSize(QvRaster* raster, uint32_t mipLevel);
