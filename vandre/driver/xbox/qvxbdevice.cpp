// The device module: the device record, the engine's requests, opening and
// starting the graphics device, the standards table, present and the
// material. The camera paths are in qvxbcamera.cpp.
#include "vandre/driver/xbox/qvxbdevice.h"

#include <cstdio>
#include <cstring>
#include <xmmintrin.h>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbim2d.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qpsurfaceproperties.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvraster.h"

namespace gfx = platform::gfx;

// Shared with the camera paths, which read the stencil clear value and the depth buffer bits from
// it. Opening resets it as a whole.
QvXbDeviceGlobals _QvXbDeviceGlobals;

namespace {

constexpr const char* subsystemName = "Xbox";
constexpr int32_t maxTextureSize = 4096;
constexpr uint16_t nativeTextureDeviceId = 8;

// Device creation: adapter 0, a hardware device, hardware vertex processing.
constexpr uint32_t defaultAdapter = 0;
constexpr uint32_t hardwareDevice = 1;
constexpr uint32_t hardwareVertexProcessing = 0x40;

// The present flags that a configuration and a mode must share.
constexpr uint32_t matchedPresentFlags = 0x1F0;
constexpr uint32_t flushToZero = 0x8000;

// Engine video-mode flags for the device's present flags.
constexpr uint32_t videoModeExclusive = 1;
// Ties one device present flag to one engine mode flag.
struct FlagMap {
    uint32_t presentFlag;
    uint32_t modeFlag;
};
// Each row is tested on its own and the matches are joined: a mode with the interlaced flag and
// 0x10 reports 1 | 2 | 0x100 = 0x103, the 1 being the exclusive flag given to every mode.
constexpr FlagMap modeFlags[] = {
    {qvXBPRESENTFLAGINTERLACED, 2},
    {qvXBPRESENTFLAGPROGRESSIVE, 0x200},
    {0x10, 0x100},
    {qvXBPRESENTFLAGFIELD, 0x400},
    {qvXBPRESENTFLAG10X11PIXELASPECTRATIO, 0x800},
};

// Keeps the swizzled and linear forms of a pixel layout in one row, so both look up to the same
// depth and raster format.
struct FormatRow {
    uint32_t swizzled;
    uint32_t linear;
    uint32_t depth;
    uint32_t rasterFormat;
};
constexpr FormatRow formatRows[] = {
    {gfx::D3DFMT_A1R5G5B5, gfx::D3DFMT_LIN_A1R5G5B5, 0, qvRASTERFORMAT1555},
    {gfx::D3DFMT_X1R5G5B5, gfx::D3DFMT_LIN_X1R5G5B5, 16, qvRASTERFORMAT555},
    {gfx::D3DFMT_R5G6B5, gfx::D3DFMT_LIN_R5G6B5, 16, qvRASTERFORMAT565},
    {gfx::D3DFMT_A8R8G8B8, gfx::D3DFMT_LIN_A8R8G8B8, 32, qvRASTERFORMAT8888},
    {gfx::D3DFMT_X8R8G8B8, gfx::D3DFMT_LIN_X8R8G8B8, 32, qvRASTERFORMAT888},
};

// Null means the format is not in the table; the two public lookups turn that into 0.
const FormatRow* FindFormatRow(uint32_t format) {
    for (const FormatRow& row : formatRows)
        if (row.swizzled == format || row.linear == format) return &row;
    return nullptr;
}

// The four formats with 8 stencil bits count as 32, and anything else as 16. The camera clear
// relies on 32 to mean that stencil sits beside z.
uint32_t DepthBufferBits(uint32_t format) {
    return format == gfx::D3DFMT_D24S8 || format == gfx::D3DFMT_F24S8 ||
                   format == gfx::D3DFMT_LIN_D24S8 || format == gfx::D3DFMT_LIN_F24S8
               ? 32
               : 16;
}

// The present parameters the device was last made with (present changes
// their interval), and the material the surface properties load.
gfx::D3DPRESENT_PARAMETERS presentParameters;
gfx::D3DMATERIAL8 material;

// Kept from the register request; the engine's memory functions.
const QvMemoryFuncTable* engineMemoryFuncs = nullptr;

// Fills the slots this driver does not implement, so the engine can call any slot it asked for and
// gets a plain failure instead of a null call.
bool XbNullStandard(void* /*out*/, void* /*inOut*/, int32_t /*number*/) { return false; }

struct StandardSlot {
    int32_t slot;
    QvStandardFunc function;
};

// Each row carries its own slot number, so the order of rows does not matter. A slot without a row
// keeps the failing function.
const StandardSlot standardSlots[] = {
    {qvSTANDARDCAMERABEGINUPDATE, _qvXbCameraBeginUpdate},
    {qvSTANDARDRGBTOPIXEL, _qvXbRGBToPixel},
    {qvSTANDARDPIXELTORGB, _qvXbPixelToRGB},
    {qvSTANDARDRASTERCREATE, _qvXbRasterCreate},
    {qvSTANDARDRASTERDESTROY, _qvXbRasterDestroy},
    {qvSTANDARDIMAGEGETRASTER, _qvXbImageGetFromRaster},
    {qvSTANDARDRASTERSETIMAGE, _qvXbRasterSetFromImage},
    {qvSTANDARDTEXTURESETRASTER, _qvXbTextureSetRaster},
    {qvSTANDARDIMAGEFINDRASTERFORMAT, _qvXbImageFindRasterFormat},
    {qvSTANDARDCAMERAENDUPDATE, _qvXbCameraEndUpdate},
    {qvSTANDARDSETRASTERCONTEXT, _qvXbSetRasterContext},
    {qvSTANDARDRASTERSUBRASTER, _qvXbRasterSubRaster},
    {qvSTANDARDRASTERCLEARRECT, _qvXbRasterClearRect},
    {qvSTANDARDRASTERCLEAR, _qvXbRasterClear},
    {qvSTANDARDRASTERLOCK, _qvXbRasterLock},
    {qvSTANDARDRASTERUNLOCK, _qvXbRasterUnlock},
    {qvSTANDARDRASTERRENDER, _qvXbRasterRender},
    {qvSTANDARDRASTERRENDERSCALED, _qvXbRasterRenderScaled},
    {qvSTANDARDRASTERRENDERFAST, _qvXbRasterRenderFast},
    {qvSTANDARDRASTERSHOWRASTER, _qvXbRasterShowRaster},
    {qvSTANDARDCAMERACLEAR, _qvXbCameraClear},
    {qvSTANDARDRASTERLOCKPALETTE, _qvXbRasterLockPalette},
    {qvSTANDARDRASTERUNLOCKPALETTE, _qvXbRasterUnlockPalette},
    {qvSTANDARDNATIVETEXTUREGETSIZE, _qvXbNativeTextureGetSize},
    {qvSTANDARDNATIVETEXTUREREAD, _qvXbNativeTextureRead},
    {qvSTANDARDNATIVETEXTUREWRITE, _qvXbNativeTextureWrite},
    {qvSTANDARDRASTERGETMIPLEVELS, _qvXbRasterGetMipLevels},
};

// Common answer for requests that return one number: a null output makes the request fail.
bool WriteInt(void* out, int32_t value) {
    if (out == nullptr) return false;
    *static_cast<int32_t*>(out) = value;
    return true;
}

bool XbDeviceSystemStandards(QvStandardFunc* table, int32_t length) {
    if (table == nullptr || length < 0) return false;
    // The whole table is filled first, then the known slots are overwritten; the other way round
    // would wipe them out.
    for (int32_t i = 0; i < length; ++i) table[i] = XbNullStandard;
    // Slots at or past the caller's length are skipped, so a shorter table is never overrun: with
    // length 10, slot 12 is left out.
    for (const StandardSlot& standard : standardSlots)
        if (standard.slot < length) table[standard.slot] = standard.function;
    return true;
}

// Formats are compared by raster format, so a linear back buffer matches a mode listed in the
// swizzled form. A refresh rate of 0 accepts any rate, as does the any-refresh flag: 640 by 480 at
// 0 matches a 60 Hz mode of that size if format and shared flags agree.
bool ModeMatches(const gfx::D3DDISPLAYMODE& mode, const QvXboxDeviceConfig& config) {
    return mode.Width == config.backBufferWidth && mode.Height == config.backBufferHeight &&
           XbFindRWFormat(mode.Format) == XbFindRWFormat(config.backBufferFormat) &&
           (mode.Flags & matchedPresentFlags) == (config.presentFlags & matchedPresentFlags) &&
           (config.refreshRate == 0 || mode.RefreshRate == config.refreshRate ||
            (config.presentFlags & qvXBPRESENTFLAGANYREFRESH));
}

// Chooses the configuration that start later builds the device from; no device exists yet when
// this returns. A failed open leaves the object pointer null.
bool XbDeviceSystemOpen(const QvEngineOpenArgs* args) {
    // Wipes the whole record, so a stencil clear value or video mode chosen before the open is
    // lost.
    _QvXbDeviceGlobals = QvXbDeviceGlobals{};
    _QvXbDeviceGlobals.object = gfx::Direct3DCreate8();
    if (_QvXbDeviceGlobals.object == nullptr) return false;
    std::snprintf(_QvXbDeviceGlobals.subsystemName, sizeof _QvXbDeviceGlobals.subsystemName, "%s",
                  subsystemName);
    _QvXbDeviceGlobals.numVideoModes = gfx::Direct3D_GetAdapterModeCount(defaultAdapter);
    _QvXbDeviceGlobals.currentVideoMode = 0;

    // The open parameters' first word may carry a configuration.
    const auto* given = args != nullptr ? reinterpret_cast<const QvXboxDeviceConfig*>(
                                              args->displayNumber)
                                        : nullptr;
    QvXboxDeviceConfig& config = _QvXbDeviceGlobals.configuration;
    if (given == nullptr) {
        // The defaults are read from mode 0, which agrees with the current mode set to 0 above.
        QvXboxDeviceConfigGetDefaultValues(&config);
    } else {
        // Copied into the record, so later mode changes alter the driver's copy and not the
        // caller's structure.
        config = *given;
        bool found = false;
        // The first match wins and ends the search. A mode that cannot be read is passed over
        // without failing the open.
        for (uint32_t i = 0; i < _QvXbDeviceGlobals.numVideoModes && !found; ++i) {
            gfx::D3DDISPLAYMODE mode{};
            if (gfx::Direct3D_EnumAdapterModes(defaultAdapter, i, &mode) != gfx::D3D_OK) continue;
            if (ModeMatches(mode, config)) {
                _QvXbDeviceGlobals.currentVideoMode = i;
                found = true;
            }
        }
        if (!found) {
            QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR,
                    "The device config parameters don't match anyavailable video mode.");
            // The object is released as well as forgotten, so a failed open
            // leaves nothing behind.
            gfx::Direct3D_Release();
            _QvXbDeviceGlobals.object = nullptr;
            return false;
        }
    }

    // Both values derive from the configuration, so they are worked out only after it has been
    // settled by either branch.
    _QvXbDeviceGlobals.backBufferDepth = XbFindDepth(config.backBufferFormat);
    _QvXbDeviceGlobals.depthBufferBits = DepthBufferBits(config.autoDepthStencilFormat);
    // Denormals cost the processor dearly in the transforms: flushed to zero
    // on this thread for the rest of the program.
    _mm_setcsr(_mm_getcsr() | flushToZero);
    return true;
}

// Releases the object that open created. Clearing the pointer keeps a second close from releasing
// it again.
bool XbDeviceSystemClose() {
    QVASSERT((_QvXbDeviceGlobals.object != NULL) && "XbDeviceSystemOpen wasn't called");
    if (_QvXbDeviceGlobals.object != nullptr) {
        gfx::Direct3D_Release();
        _QvXbDeviceGlobals.object = nullptr;
    }
    return true;
}

// These are the line counts of a single field or half a picture: 240 of 480, 288 of 576, 360 of
// 720 and 540 of 1080.
bool IsHalfHeight(uint32_t height) {
    return height == 288 || height == 240 || height == 360 || height == 540;
}

// Reports combinations that do not fit but changes nothing and returns no verdict; start goes on
// to create the device either way. A 640 by 480 progressive configuration, for example, is
// reported and then still tried.
void ReportPresentFlags(const QvXboxDeviceConfig& config) {
    const uint32_t flags = config.presentFlags;
    const uint32_t width = config.backBufferWidth;
    const uint32_t height = config.backBufferHeight;
    if ((flags & qvXBPRESENTFLAG10X11PIXELASPECTRATIO) && width != 640)
        QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR,
                "D3DPRESENTFLAG_10X11PIXELASPECTRATIO can only be used with video modes that are "
                "640 pixels wide.");
    if ((flags & qvXBPRESENTFLAGFIELD) && !IsHalfHeight(height))
        QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR,
                "D3DPRESENTFLAG_FIELD can only be used with video modes that have half the height.");
    else if (!(flags & qvXBPRESENTFLAGFIELD) && IsHalfHeight(height))
        QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR,
                "D3DPRESENTFLAG_FIELD needs to be specified with video modes that have half the "
                "height.");
    if ((flags & qvXBPRESENTFLAGPROGRESSIVE) && !(width == 720 && height == 480) &&
        !(width == 1280 && height == 720))
        QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR,
                "D3DPRESENTFLAG_PROGRESSIVE can only be used with the resolutions 720x480 or "
                "1280x720.");
}

// Needs a successful open, whose configuration it turns into present parameters. The device comes
// first, then the default surfaces, then the driver's own modules.
bool XbDeviceSystemStart() {
    const QvXboxDeviceConfig& config = _QvXbDeviceGlobals.configuration;
    // Kept in a static beyond this call because presenting later compares and updates the interval
    // in it.
    presentParameters = gfx::D3DPRESENT_PARAMETERS{};
    presentParameters.BackBufferWidth = config.backBufferWidth;
    presentParameters.BackBufferHeight = config.backBufferHeight;
    presentParameters.BackBufferFormat = config.backBufferFormat;
    presentParameters.BackBufferCount = config.backBufferCount;
    presentParameters.MultiSampleType = config.multiSampleType;
    presentParameters.SwapEffect = config.swapEffect;
    presentParameters.EnableAutoDepthStencil = 1;
    presentParameters.AutoDepthStencilFormat = config.autoDepthStencilFormat;
    presentParameters.Flags = config.presentFlags;
    presentParameters.FullScreen_RefreshRateInHz = config.refreshRate;
    presentParameters.FullScreen_PresentationInterval = config.presentationInterval;
    ReportPresentFlags(config);

    if (gfx::Direct3D_CreateDevice(defaultAdapter, hardwareDevice, hardwareVertexProcessing,
                                   &presentParameters, &_QvXbDeviceGlobals.device) != gfx::D3D_OK) {
        // Cleared so that the device getter and the stop request see no device. The return below
        // comes before any module is opened.
        _QvXbDeviceGlobals.device = nullptr;
        // The failed request names only its code: say what could not be had.
        char text[160];
        std::snprintf(text, sizeof text,
                      "The graphics device could not get the memory for a %u x %u frame buffer",
                      config.backBufferWidth, config.backBufferHeight);
        QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, text);
        return false;
    }

    // The driver keeps the default surfaces without a reference: the device
    // owns them for as long as it lives.
    gfx::D3DSurface* surface = nullptr;
    if (gfx::D3DDevice_GetRenderTarget(&surface) == gfx::D3D_OK) {
        _QvXbDeviceGlobals.defaultColourSurface = surface;
        gfx::D3DResource_Release(surface);
    }
    surface = nullptr;
    if (gfx::D3DDevice_GetDepthStencilSurface(&surface) == gfx::D3D_OK) {
        _QvXbDeviceGlobals.defaultDepthSurface = surface;
        gfx::D3DResource_Release(surface);
    }

    // Opened only now that the device exists. Stop closes the last three in the opposite order, so
    // a module added here needs its place there too.
    _qvXbRenderStateOpen();
    _qvXbMemoryManagerOpen();
    _qvXbRasterOpen();
    _qvXbIm2DRenderOpen();
    return true;
}

// The modules are closed while the device is still alive, and only then is it released. The object
// and configuration remain, so start can be called again without a new open.
bool XbDeviceSystemStop() {
    QVASSERT(_QvXbDeviceGlobals.device);
    _qvXbIm2DRenderClose();
    _qvXbRasterClose();
    _qvXbMemoryManagerClose();
    if (_QvXbDeviceGlobals.device != nullptr) gfx::D3DDevice_Release();
    _QvXbDeviceGlobals.device = nullptr;
    // These surfaces were held without a reference, so once the device is gone the pointers must
    // not be used again.
    _QvXbDeviceGlobals.defaultColourSurface = nullptr;
    _QvXbDeviceGlobals.defaultDepthSurface = nullptr;
    return true;
}

bool VideoModeInfo(QvVideoMode* info, int32_t index) {
    // The sign is tested before the cast, since -1 as unsigned would be 4294967295. Nothing is
    // written to info unless the mode can be read.
    if (info == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= _QvXbDeviceGlobals.numVideoModes)
        return false;
    gfx::D3DDISPLAYMODE mode{};
    if (gfx::Direct3D_EnumAdapterModes(defaultAdapter, static_cast<uint32_t>(index), &mode) !=
        gfx::D3D_OK)
        return false;
    info->width = static_cast<int32_t>(mode.Width);
    info->height = static_cast<int32_t>(mode.Height);
    info->depth = static_cast<int32_t>(XbFindDepth(mode.Format));
    uint32_t flags = videoModeExclusive;
    for (const FlagMap& map : modeFlags)
        if (mode.Flags & map.presentFlag) flags |= map.modeFlag;
    info->flags = static_cast<int32_t>(flags);
    info->refreshRate = static_cast<int32_t>(mode.RefreshRate);
    info->format = static_cast<int32_t>(XbFindRWFormat(mode.Format));
    return true;
}

// Changes the record only: a running device keeps its mode, and the new one takes effect at the
// next start. Depth format, buffer count, swap effect and presentation interval stay as
// configured.
bool UseVideoMode(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= _QvXbDeviceGlobals.numVideoModes) return false;
    gfx::D3DDISPLAYMODE mode{};
    if (gfx::Direct3D_EnumAdapterModes(defaultAdapter, static_cast<uint32_t>(index), &mode) !=
        gfx::D3D_OK)
        return false;
    // Written only after the mode has been read, so a failure leaves the previous choice whole.
    // Back buffer depth and current mode are updated along with it to stay in step.
    QvXboxDeviceConfig& config = _QvXbDeviceGlobals.configuration;
    config.backBufferWidth = mode.Width;
    config.backBufferHeight = mode.Height;
    config.backBufferFormat = mode.Format;
    config.presentFlags = mode.Flags;
    config.refreshRate = mode.RefreshRate;
    _QvXbDeviceGlobals.backBufferDepth = XbFindDepth(mode.Format);
    _QvXbDeviceGlobals.currentVideoMode = static_cast<uint32_t>(index);
    return true;
}

// Declared ahead because the two refer to each other: the device table holds this function's
// address, and the function copies the table on a register request.
bool XbSystem(int32_t request, void* out, void* inOut, int32_t number);

// Register copies this table into the caller's structure, while the handle getter returns this
// one, so a change to one does not show in the other.
QvDevice xbDevice = {
    1.0f,
    XbSystem,
    0.0f,
    1.0f,
    _qvXbSetRenderState,
    _qvXbGetRenderState,
    _qvXbIm2DRenderLine,
    _qvXbIm2DRenderTriangle,
    _qvXbIm2DRenderPrimitive,
    _qvXbIm2DRenderIndexedPrimitive,
    {nullptr, nullptr, nullptr, nullptr},
};

// The engine's single entry for device requests. What out, inOut and number mean depends on the
// request, and so must the type behind each pointer, which is cast without a check. Unknown
// requests answer false.
bool XbSystem(int32_t request, void* out, void* inOut, int32_t number) {
    switch (request) {
        case qvDEVICEREQUESTOPEN:
            return XbDeviceSystemOpen(static_cast<const QvEngineOpenArgs*>(inOut));
        case qvDEVICEREQUESTCLOSE:
            return XbDeviceSystemClose();
        case qvDEVICEREQUESTSTART:
            return XbDeviceSystemStart();
        case qvDEVICEREQUESTSTOP:
            return XbDeviceSystemStop();
        case qvDEVICEREQUESTREGISTER:
            if (out == nullptr) return false;
            *static_cast<QvDevice*>(out) = xbDevice;
            engineMemoryFuncs = static_cast<const QvMemoryFuncTable*>(inOut);
            return true;
        case qvDEVICEREQUESTNUMVIDEOMODES:
            return WriteInt(out, static_cast<int32_t>(_QvXbDeviceGlobals.numVideoModes));
        case qvDEVICEREQUESTVIDEOMODEINFO:
            return VideoModeInfo(static_cast<QvVideoMode*>(out), number);
        case qvDEVICEREQUESTUSEVIDEOMODE:
            return UseVideoMode(number);
        case qvDEVICEREQUESTFOCUS:
            return true;
        case qvDEVICEREQUESTCURRENTVIDEOMODE:
            return WriteInt(out, static_cast<int32_t>(_QvXbDeviceGlobals.currentVideoMode));
        case qvDEVICEREQUESTSTANDARDS:
            return XbDeviceSystemStandards(static_cast<QvStandardFunc*>(out), number);
        // There is one subsystem, number 0; the requests below refuse any other number and report
        // 0 as the current one.
        case qvDEVICEREQUESTNUMSUBSYSTEMS:
            return WriteInt(out, 1);
        case qvDEVICEREQUESTSUBSYSTEMINFO: {
            if (number != 0) {
                QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, "Invalid subsystem number");
                return false;
            }
            if (out == nullptr) return false;
            QvSubSystemName* info = static_cast<QvSubSystemName*>(out);
            std::snprintf(info->name, sizeof info->name, "%s", subsystemName);
            return true;
        }
        case qvDEVICEREQUESTCURRENTSUBSYSTEM:
            return WriteInt(out, 0);
        case qvDEVICEREQUESTUSESUBSYSTEM:
            return number == 0;
        case qvDEVICEREQUESTINITIATESTOP:
            // Lets go of the shaders while the device still exists. The test covers a request made
            // before start or after stop.
            if (_QvXbDeviceGlobals.device != nullptr) {
                gfx::D3DDevice_SetVertexShader(0);
                gfx::D3DDevice_SetPixelShader(nullptr);
            }
            return false;
        case qvDEVICEREQUESTMAXTEXTURESIZE:
            return WriteInt(out, maxTextureSize);
        // Writes 16 bits, unlike the number requests around it, so only the low half of a 32-bit
        // variable would be set.
        case qvDEVICEREQUESTDEVICEID:
            if (out == nullptr) return false;
            *static_cast<uint16_t*>(out) = nativeTextureDeviceId;
            return true;
        default:
            return false;
    }
}

}  // namespace

// The answer 0 has two sources: a format outside the table, and A1R5G5B5, whose row holds 0.
uint32_t XbFindDepth(uint32_t format) {
    const FormatRow* row = FindFormatRow(format);
    return row != nullptr ? row->depth : 0;
}

// Gives one raster format for both memory layouts: X8R8G8B8 and its linear form both yield
// qvRASTERFORMAT888. An unknown format yields 0.
uint32_t XbFindRWFormat(uint32_t format) {
    const FormatRow* row = FindFormatRow(format);
    return row != nullptr ? row->rasterFormat : 0;
}

// Size, format, flags and refresh rate come from the adapter's mode 0; the rest is fixed. The
// D24S8 depth format makes the depth buffer count as 32 bits, so with these defaults a z clear by
// the device takes the stencil along.
void QvXboxDeviceConfigGetDefaultValues(QvXboxDeviceConfig* config) {
    QVCHECK(config);
    gfx::D3DDISPLAYMODE mode{};
    gfx::Direct3D_EnumAdapterModes(defaultAdapter, 0, &mode);
    config->backBufferWidth = mode.Width;
    config->backBufferHeight = mode.Height;
    config->backBufferFormat = mode.Format;
    config->backBufferCount = 1;
    config->multiSampleType = 0x11;
    config->swapEffect = 1;
    config->autoDepthStencilFormat = gfx::D3DFMT_D24S8;
    config->presentFlags = mode.Flags;
    config->refreshRate = mode.RefreshRate;
    config->presentationInterval = qvXBPRESENTINTERVALIMMEDIATE;
}

// Null until start has succeeded and again after stop.
gfx::D3DDevice* QvXboxGetCurrentD3DDevice() { return _QvXbDeviceGlobals.device; }
// Only stored here; both ways of clearing read it when they run, so a new value applies from the
// next clear on.
void QvXboxSetStencilClear(uint32_t value) { _QvXbDeviceGlobals.stencilClear = value; }
uint32_t QvXboxGetStencilClear() { return _QvXbDeviceGlobals.stencilClear; }

QvDevice* _qvDeviceGetHandle() { return &xbDevice; }

bool _qvDeviceRegisterPlugin() { return _qvXbRasterPluginAttach(); }

// Binds the surfaces remembered at start. Calling it while they are already bound costs nothing,
// as the switch ignores the current pair.
void _qvXbEnsureDefaultRenderTarget() {
    QvXboxSetRenderTarget(_QvXbDeviceGlobals.defaultColourSurface,
                          _QvXbDeviceGlobals.defaultDepthSurface);
}

bool QvXbSetSurfaceProperties(const QpSurfaceProperties* surfaceProps, const QvRGBA* color,
                              bool modulate) {
    QVCHECK(surfaceProps && color, false);
    // Full white would scale by one, so it takes the plain branch and skips the multiplications.
    const bool opaqueWhite =
        color->red == 255 && color->green == 255 && color->blue == 255 && color->alpha == 255;
    // Starts from zeros, so specular, emissive and power from an earlier call do not linger.
    material = gfx::D3DMATERIAL8{};
    if (modulate && !opaqueWhite) {
        const float scale = 1.0f / 255.0f;
        const float r = color->red * scale, g = color->green * scale, b = color->blue * scale;
        const float a = color->alpha * scale;
        // Colour is scaled by the surface coefficient but alpha is not: red 128 with diffuse 0.5
        // gives about 0.502 * 0.5 = 0.251, while alpha 128 stays about 0.502.
        material.Diffuse = {r * surfaceProps->diffuse, g * surfaceProps->diffuse,
                            b * surfaceProps->diffuse, a};
        material.Ambient = {r * surfaceProps->ambient, g * surfaceProps->ambient,
                            b * surfaceProps->ambient, a};
    } else {
        material.Diffuse = {surfaceProps->diffuse, surfaceProps->diffuse, surfaceProps->diffuse,
                            1.0f};
        material.Ambient = {surfaceProps->ambient, surfaceProps->ambient, surfaceProps->ambient,
                            1.0f};
    }
    // Goes to the device directly and not through the state cache, so it takes effect without a
    // flush.
    gfx::D3DDevice_SetMaterial(&material);
    return true;
}

// Bit 0 of number asks for the swap to wait for the display. The raster argument is ignored: what
// is shown is the device's back buffer.
bool _qvXbRasterShowRaster(void* /*out*/, void* /*inOut*/, int32_t number) {
    // A reference, so the static parameters remember the interval last sent and the device state
    // is written only when it changes.
    uint32_t& interval = presentParameters.FullScreen_PresentationInterval;
    if (number & 1) {
        // Only the immediate interval is raised to one; any other interval from the configuration
        // already waits and is kept.
        if (interval == qvXBPRESENTINTERVALIMMEDIATE) {
            interval = qvXBPRESENTINTERVALONE;
            // Sent at once, since the swap below does not flush the cache and would otherwise run
            // with the old interval.
            _qvXbRenderStateInit(gfx::D3DRS_PRESENTATIONINTERVAL, interval);
        }
    } else if (interval != qvXBPRESENTINTERVALIMMEDIATE) {
        interval = qvXBPRESENTINTERVALIMMEDIATE;
        _qvXbRenderStateInit(gfx::D3DRS_PRESENTATIONINTERVAL, interval);
    }
    gfx::D3DDevice_Swap(0);
    return true;
}
