#pragma once

// Rasters: rectangles of pixels owned by the device, such as a camera's frame
// buffer and z-buffer, a texture's image, a camera texture (a texture that is
// also a render target) or a plain off-screen raster. The core keeps a small
// record per raster and leaves every pixel operation to the device's standard
// functions: creation and destruction, locking pixels and palettes,
// sub-rasters, the raster context that 2D raster drawing goes into, clearing,
// drawing one raster into another and showing a camera raster.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"

struct QvFreeList;

struct QvRaster {
    QvRaster* parent;  // the top-level raster whose pixels this one uses
    uint8_t* pixels;   // while locked, else null
    uint8_t* palette;  // device-managed, else null
    int32_t width;
    int32_t height;
    int32_t depth;    // bits per pixel
    int32_t stride;   // bytes per row, while locked
    int16_t offsetX;  // of a sub-raster inside its top-level raster
    int16_t offsetY;
    uint8_t cType;         // qvRASTERTYPE*, bits 0 to 2
    uint8_t cFlags;        // the creation flags, bits 3 to 7 of the request
    uint8_t privateFlags;  // qvRASTER*LOCKED and the gamma mark
    uint8_t cFormat;       // bits 8 to 15 of the format word
    uint32_t deviceData[4];  // the device's own words
    // The plug-in extensions follow.
};

// Raster types (bits 0 to 2 of the creation flags).
constexpr int32_t qvRASTERTYPENORMAL = 0x00;
constexpr int32_t qvRASTERTYPEZBUFFER = 0x01;
constexpr int32_t qvRASTERTYPECAMERA = 0x02;
constexpr int32_t qvRASTERTYPETEXTURE = 0x04;
constexpr int32_t qvRASTERTYPECAMERATEXTURE = 0x05;
constexpr int32_t qvRASTERTYPEMASK = 0x07;

// Creation flags beside the type in the low byte: no pixels, because the
// raster becomes a sub-raster or gets them from elsewhere.
constexpr int32_t qvRASTERDONTALLOCATE = 0x80;

// The format word (bits 8 to 15 of the creation flags).
constexpr int32_t qvRASTERFORMATDEFAULT = 0x0000;  // the device chooses
constexpr int32_t qvRASTERFORMAT1555 = 0x0100;
constexpr int32_t qvRASTERFORMAT565 = 0x0200;
constexpr int32_t qvRASTERFORMAT4444 = 0x0300;
constexpr int32_t qvRASTERFORMATLUM8 = 0x0400;
constexpr int32_t qvRASTERFORMAT8888 = 0x0500;
constexpr int32_t qvRASTERFORMAT888 = 0x0600;
constexpr int32_t qvRASTERFORMAT16 = 0x0700;
constexpr int32_t qvRASTERFORMAT24 = 0x0800;
constexpr int32_t qvRASTERFORMAT32 = 0x0900;
constexpr int32_t qvRASTERFORMAT555 = 0x0A00;
constexpr int32_t qvRASTERFORMATPIXELFORMATMASK = 0x0F00;
constexpr int32_t qvRASTERFORMATAUTOMIPMAP = 0x1000;  // lower levels are made from level 0
constexpr int32_t qvRASTERFORMATPAL8 = 0x2000;
constexpr int32_t qvRASTERFORMATPAL4 = 0x4000;
constexpr int32_t qvRASTERFORMATMIPMAP = 0x8000;
constexpr int32_t qvRASTERFORMATMASK = 0xFF00;

// privateFlags.
constexpr uint8_t qvRASTERGAMMACORRECTED = 0x01;
constexpr uint8_t qvRASTERPIXELLOCKEDREAD = 0x02;
constexpr uint8_t qvRASTERPIXELLOCKEDWRITE = 0x04;
constexpr uint8_t qvRASTERPIXELLOCKED = 0x06;
constexpr uint8_t qvRASTERPALETTELOCKEDREAD = 0x08;
constexpr uint8_t qvRASTERPALETTELOCKEDWRITE = 0x10;
constexpr uint8_t qvRASTERPALETTELOCKED = 0x18;
constexpr uint8_t qvRASTERDEVICEPRIVATE = 0x20;  // the device's own

// Lock modes: the low byte of a lock request; other bits of it go to the
// device unchanged.
constexpr int32_t qvRASTERLOCKWRITE = 0x01;
constexpr int32_t qvRASTERLOCKREAD = 0x02;

struct QvRect {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

constexpr int32_t qvRASTERCONTEXTSTACKSIZE = 10;

// The raster module's slice of the engine globals.
struct QvRasterGlobals {
    QvRaster* rasterStack[qvRASTERCONTEXTSTACKSIZE];  // entry 0 is always dummyRaster
    int32_t rasterSP;       // the current context's index; 0: none
    QvRaster dummyRaster;   // the device's context while the stack is empty
    QvFreeList* rasterFreeList;
};

// Lifetime.
QvRaster* QvRasterCreate(int32_t width, int32_t height, int32_t depth, int32_t flags);
bool QvRasterDestroy(QvRaster* raster);
// Makes subRaster (created with qvRASTERDONTALLOCATE) show the rectangle of raster.
QvRaster* QvRasterSubRaster(QvRaster* subRaster, QvRaster* raster, QvRect* rect);
// Taken at the next module open.
void QvRasterSetFreeListSizes(int32_t entriesPerBlock, int32_t blocksInAdvance);

// Queries.
int32_t QvRasterGetWidth(const QvRaster* raster);
int32_t QvRasterGetHeight(const QvRaster* raster);
int32_t QvRasterGetDepth(const QvRaster* raster);
// Only while the pixels are locked.
int32_t QvRasterGetStride(const QvRaster* raster);
int32_t QvRasterGetFormat(const QvRaster* raster);
int32_t QvRasterGetType(const QvRaster* raster);
QvRaster* QvRasterGetParent(const QvRaster* raster);
QvRaster* QvRasterGetOffset(QvRaster* raster, int16_t* xOffset, int16_t* yOffset);

// Pixels and palettes.
// The pixels of a mip level, or null.
uint8_t* QvRasterLock(QvRaster* raster, int32_t level, int32_t lockMode);
QvRaster* QvRasterUnlock(QvRaster* raster);
// -1 when the device cannot say.
int32_t QvRasterGetNumLevels(QvRaster* raster);
uint8_t* QvRasterLockPalette(QvRaster* raster, int32_t lockMode);
QvRaster* QvRasterUnlockPalette(QvRaster* raster);

// Contexts and 2D raster drawing: the current context is the raster drawn into.
QvRaster* QvRasterPushContext(QvRaster* raster);
QvRaster* QvRasterPopContext();
QvRaster* QvRasterGetCurrentContext();
// Fill the current context, or a rectangle of it, with a device pixel value.
bool QvRasterClear(int32_t pixelValue);
bool QvRasterClearRect(QvRect* rect, int32_t pixelValue);
QvRaster* QvRasterRender(QvRaster* raster, int32_t x, int32_t y);
QvRaster* QvRasterRenderFast(QvRaster* raster, int32_t x, int32_t y);
QvRaster* QvRasterRenderScaled(QvRaster* raster, QvRect* rect);
// A camera raster only; ends the resource arena's frame first.
QvRaster* QvRasterShowRaster(QvRaster* raster, void* dev, uint32_t flags);

// Plug-ins: only while the raster module is closed; the offset of the
// extension in every raster, or -1.
int32_t QvRasterRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QvRasterGetPluginOffset(uint32_t pluginID);
bool QvRasterValidatePlugins(const QvRaster* raster);

// The module as an engine plug-in (its slice is a QvRasterGlobals).
void* _qvRasterOpen(void* instance, int32_t offset, int32_t size);
void* _qvRasterClose(void* instance, int32_t offset, int32_t size);
