#include "vandre/driver/xbox/qvxbdevice.h"

#include <cstdio>

#include "vandre/driver/xbox/qvxbim2d.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

constexpr int32_t numVideoModes = 1;
constexpr QvVideoMode videoModes[numVideoModes] = {
    // A progressive 8888 frame buffer; exclusive is always set.
    {640, 480, 32, qvVIDEOMODEEXCLUSIVE, 60, 0x500},
};
constexpr const char* subSystemName = "Headless software device";
constexpr int32_t maxTextureSize = 4096;
constexpr uint16_t nativeTextureDeviceId = 8;

int32_t currentVideoMode = 0;
// Kept from the register request; the engine's memory functions.
const QvMemoryFuncTable* engineMemoryFuncs = nullptr;

bool NotSupported(void* /*out*/, void* /*inOut*/, int32_t /*number*/) { return false; }

struct StandardSlot {
    int32_t slot;
    QvStandardFunc function;
};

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

bool WriteInt(void* out, int32_t value) {
    if (out == nullptr) return false;
    *static_cast<int32_t*>(out) = value;
    return true;
}

// Fills every slot below the table's length with "not supported", then puts
// the device's own functions in the slots that fit.
bool InstallStandards(QvStandardFunc* table, int32_t length) {
    if (table == nullptr || length < 0) return false;
    for (int32_t i = 0; i < length; ++i) table[i] = NotSupported;
    for (const StandardSlot& standard : standardSlots)
        if (standard.slot < length) table[standard.slot] = standard.function;
    return true;
}

bool XbSystemRequest(int32_t request, void* out, void* inOut, int32_t number);

QvDevice xbDevice = {
    1.0f,
    XbSystemRequest,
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

bool XbSystemRequest(int32_t request, void* out, void* inOut, int32_t number) {
    switch (request) {
        case qvDEVICEREQUESTOPEN:
            return _qvXbVideoOpen();
        case qvDEVICEREQUESTCLOSE:
            _qvXbVideoClose();
            return true;
        case qvDEVICEREQUESTSTART:
            if (!_qvXbMemoryManagerOpen()) return false;
            _qvXbRenderStateOpen();
            _qvXbIm2DRenderOpen();
            return true;
        case qvDEVICEREQUESTSTOP:
            _qvXbIm2DRenderClose();
            _qvXbMemoryManagerClose();
            return true;
        case qvDEVICEREQUESTREGISTER:
            if (out == nullptr) return false;
            *static_cast<QvDevice*>(out) = xbDevice;
            engineMemoryFuncs = static_cast<const QvMemoryFuncTable*>(inOut);
            return true;
        case qvDEVICEREQUESTNUMVIDEOMODES:
            return WriteInt(out, numVideoModes);
        case qvDEVICEREQUESTVIDEOMODEINFO:
            if (out == nullptr || number < 0 || number >= numVideoModes) return false;
            *static_cast<QvVideoMode*>(out) = videoModes[number];
            return true;
        case qvDEVICEREQUESTUSEVIDEOMODE:
            if (number < 0 || number >= numVideoModes) return false;
            currentVideoMode = number;
            return true;
        case qvDEVICEREQUESTFOCUS:
            return true;
        case qvDEVICEREQUESTCURRENTVIDEOMODE:
            return WriteInt(out, currentVideoMode);
        case qvDEVICEREQUESTSTANDARDS:
            return InstallStandards(static_cast<QvStandardFunc*>(out), number);
        case qvDEVICEREQUESTNUMSUBSYSTEMS:
            return WriteInt(out, 1);
        case qvDEVICEREQUESTSUBSYSTEMINFO: {
            if (number != 0) {
                QVERROR(qvDEVICEPLUGINID, E_QV_DEVICEERROR, "Invalid subsystem number");
                return false;
            }
            if (out == nullptr) return false;
            QvSubSystemName* info = static_cast<QvSubSystemName*>(out);
            std::snprintf(info->name, sizeof info->name, "%s", subSystemName);
            return true;
        }
        case qvDEVICEREQUESTCURRENTSUBSYSTEM:
            return WriteInt(out, 0);
        case qvDEVICEREQUESTUSESUBSYSTEM:
            return number == 0;
        case qvDEVICEREQUESTINITIATESTOP:
            // The rasters go with the engine's modules: the context must not
            // outlive them.
            _qvXbRasterForgetContext();
            return false;
        case qvDEVICEREQUESTMAXTEXTURESIZE:
            return WriteInt(out, maxTextureSize);
        case qvDEVICEREQUESTDEVICEID:
            if (out == nullptr) return false;
            *static_cast<uint16_t*>(out) = nativeTextureDeviceId;
            return true;
        default:
            return false;
    }
}

}  // namespace

QvDevice* _qvDeviceGetHandle() { return &xbDevice; }

bool _qvDeviceRegisterPlugin() { return _qvXbRasterRegisterExtension(); }

// Standard functions not built yet: each answers "not supported". The
// raster functions are in qvxbraster.cpp, the image conversions in
// qvxbimage.cpp.
