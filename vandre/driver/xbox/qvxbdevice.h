#pragma once

// The display driver: a headless device with one 640 x 480 x 32 video mode
// and one sub-system. Its record answers the engine's system requests; the
// standard functions it installs are the ones a drawing device provides, and
// until each is built it answers "not supported".

#include <cstdint>

#include "vandre/src/qvdevice.h"

// The size of the driver's extension of every raster.
constexpr int32_t qvXBRASTEREXTSIZE = 24;

// The device's standard functions, by slot (slot 22, the render-order hint,
// is left unsupported).
bool _qvXbCameraBeginUpdate(void* out, void* inOut, int32_t number);       // 1
bool _qvXbRGBToPixel(void* out, void* inOut, int32_t number);              // 2
bool _qvXbPixelToRGB(void* out, void* inOut, int32_t number);              // 3
bool _qvXbRasterCreate(void* out, void* inOut, int32_t number);            // 4
bool _qvXbRasterDestroy(void* out, void* inOut, int32_t number);           // 5
bool _qvXbImageGetFromRaster(void* out, void* inOut, int32_t number);      // 6
bool _qvXbRasterSetFromImage(void* out, void* inOut, int32_t number);      // 7
bool _qvXbTextureSetRaster(void* out, void* inOut, int32_t number);        // 8
bool _qvXbImageFindRasterFormat(void* out, void* inOut, int32_t number);   // 9
bool _qvXbCameraEndUpdate(void* out, void* inOut, int32_t number);         // 10
bool _qvXbSetRasterContext(void* out, void* inOut, int32_t number);        // 11
bool _qvXbRasterSubRaster(void* out, void* inOut, int32_t number);         // 12
bool _qvXbRasterClearRect(void* out, void* inOut, int32_t number);         // 13
bool _qvXbRasterClear(void* out, void* inOut, int32_t number);             // 14
bool _qvXbRasterLock(void* out, void* inOut, int32_t number);              // 15
bool _qvXbRasterUnlock(void* out, void* inOut, int32_t number);            // 16
bool _qvXbRasterRender(void* out, void* inOut, int32_t number);            // 17
bool _qvXbRasterRenderScaled(void* out, void* inOut, int32_t number);      // 18
bool _qvXbRasterRenderFast(void* out, void* inOut, int32_t number);        // 19
bool _qvXbRasterShowRaster(void* out, void* inOut, int32_t number);        // 20
bool _qvXbCameraClear(void* out, void* inOut, int32_t number);             // 21
bool _qvXbRasterLockPalette(void* out, void* inOut, int32_t number);       // 23
bool _qvXbRasterUnlockPalette(void* out, void* inOut, int32_t number);     // 24
bool _qvXbNativeTextureGetSize(void* out, void* inOut, int32_t number);    // 25
bool _qvXbNativeTextureRead(void* out, void* inOut, int32_t number);       // 26
bool _qvXbNativeTextureWrite(void* out, void* inOut, int32_t number);      // 27
bool _qvXbRasterGetMipLevels(void* out, void* inOut, int32_t number);      // 28

// The device record's render-state and immediate-2D functions are in
// qvxbrenderstate.h and qvxbim2d.h.
