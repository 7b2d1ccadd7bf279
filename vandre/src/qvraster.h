#pragma once

// Rasters: rectangles of pixels owned by the device. So far only the record
// and its plug-in registry exist, so that the driver can extend rasters at
// the engine's init; the raster module itself follows.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"

struct QvRaster {
    QvRaster* parent;  // the top-level raster whose pixels this one uses
    uint8_t* pixels;   // while locked
    uint8_t* palette;
    int32_t width;
    int32_t height;
    int32_t depth;   // bits per pixel
    int32_t stride;  // bytes per row, while locked
    int16_t offsetX;  // of a sub-raster inside its top-level raster
    int16_t offsetY;
    uint8_t cType;
    uint8_t cFlags;
    uint8_t privateFlags;
    uint8_t cFormat;  // bits 8 to 15 of the format word
    uintptr_t deviceData[4];
    // The plug-in extensions follow.
};

// Only while the raster module is closed; the offset of the extension in
// every raster, or -1.
int32_t QvRasterRegisterPlugin(int32_t size, uint32_t pluginID, QvPluginConstructCB constructCB,
                               QvPluginDestructCB destructCB, QvPluginCopyCB copyCB);
int32_t QvRasterGetPluginOffset(uint32_t pluginID);
