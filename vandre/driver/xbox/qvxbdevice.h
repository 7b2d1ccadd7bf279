#pragma once

// The display driver's device module. It fills the engine's device record,
// answers the engine's numbered requests (open, close, start, stop, video
// modes, sub-systems, standards ...), opens the graphics device from a
// device configuration, and owns the driver-wide globals that the rasters
// and the state cache read. Main thread only; the globals are unguarded.
//
// Failures: open fails without a graphics object or without a video mode
// matching the configuration (reported); start fails when the device cannot
// be made; every other refused request answers false to the engine.

#include <cstdint>

#include "platform/gfx/d3dtypes.h"
#include "platform/gfx/device.h"
#include "vandre/src/qvdevice.h"

struct QvCamera;
struct QvRaster;

// How the device is made: ten 32-bit words, in this order. The caller of
// the engine's open may pass one as the first word of the open parameters.
struct QvXboxDeviceConfig {
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    uint32_t backBufferFormat;  // a device format
    uint32_t backBufferCount;
    uint32_t multiSampleType;
    uint32_t swapEffect;
    uint32_t autoDepthStencilFormat;
    uint32_t presentFlags;
    uint32_t refreshRate;  // Hz, 0 for any
    uint32_t presentationInterval;
};
static_assert(sizeof(QvXboxDeviceConfig) == 10 * sizeof(uint32_t));

// The present flags the driver knows, and the presentation intervals.
constexpr uint32_t qvXBPRESENTFLAGINTERLACED = 0x20;
constexpr uint32_t qvXBPRESENTFLAGPROGRESSIVE = 0x40;
constexpr uint32_t qvXBPRESENTFLAGFIELD = 0x80;
constexpr uint32_t qvXBPRESENTFLAG10X11PIXELASPECTRATIO = 0x100;
constexpr uint32_t qvXBPRESENTFLAGANYREFRESH = 0x200;
constexpr uint32_t qvXBPRESENTINTERVALIMMEDIATE = 0x80000000;
constexpr uint32_t qvXBPRESENTINTERVALONE = 1;

// The driver's one global record, cleared at open.
struct QvXbDeviceGlobals {
    platform::gfx::Direct3D* object;      // null until open succeeds
    platform::gfx::D3DDevice* device;     // null until start, and after stop
    platform::gfx::D3DSurface* defaultColourSurface;  // the back buffer (no reference held)
    platform::gfx::D3DSurface* defaultDepthSurface;   // the automatic depth buffer
    QvXboxDeviceConfig configuration;
    uint32_t numVideoModes;
    uint32_t backBufferDepth;  // bits per pixel of the back-buffer format
    uint32_t stencilClear;
    uint32_t currentVideoMode;
    uint32_t depthBufferBits;  // 32 or 16
    char subsystemName[8];
};
extern QvXbDeviceGlobals _QvXbDeviceGlobals;

// The defaults: adapter mode 0's size, format, flags and refresh rate, one
// back buffer, multisample 0x11, swap effect 1, depth 0x2A, immediate.
void QvXboxDeviceConfigGetDefaultValues(QvXboxDeviceConfig* config);
platform::gfx::D3DDevice* QvXboxGetCurrentD3DDevice();
void QvXboxSetStencilClear(uint32_t value);
uint32_t QvXboxGetStencilClear();

// Bits per pixel and engine raster format of a device format (0 for one
// outside the driver's table).
uint32_t XbFindDepth(uint32_t format);
uint32_t XbFindRWFormat(uint32_t format);

// Loads the device's material: {ambient, specular, diffuse} and an RGBA
// colour that modulates them when asked; true.
struct QpSurfaceProperties;
struct QvRGBA;
bool QvXbSetSurfaceProperties(const QpSurfaceProperties* surfaceProps, const QvRGBA* color,
                              bool modulate);

// Binds the default colour and depth surfaces again.
void _qvXbEnsureDefaultRenderTarget();
// Binds a camera's rasters and viewport; true.
bool XbCameraToRenderTarget(QvCamera* camera);
// A raster's parent (null for null).
QvRaster* XbGetTopRaster(QvRaster* raster);

// The device's standard functions, by slot (slots 0 and 22 answer false).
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
