#pragma once

// The device contract. The engine core never touches the display itself:
// everything device-specific sits behind one record of function pointers and
// a table of standard functions, both filled by the display driver when the
// engine is opened. A driver for another platform implements exactly this.

#include <cstdint>

struct QvIm2DVertex;  // the driver's 2D vertex

// (request, out, inOut, number) -> handled.
typedef bool (*QvSystemFunc)(int32_t request, void* out, void* inOut, int32_t number);
// (out, inOut, number) -> done; a slot the device does not support answers false.
typedef bool (*QvStandardFunc)(void* out, void* inOut, int32_t number);

typedef bool (*QvRenderStateSetFunction)(int32_t state, void* value);
// value points to the word that receives the state.
typedef bool (*QvRenderStateGetFunction)(int32_t state, void* value);
typedef bool (*QvIm2DRenderLineFunction)(QvIm2DVertex* vertices, int32_t numVertices,
                                         int32_t vert1, int32_t vert2);
typedef bool (*QvIm2DRenderTriangleFunction)(QvIm2DVertex* vertices, int32_t numVertices,
                                             int32_t vert1, int32_t vert2, int32_t vert3);
typedef bool (*QvIm2DRenderPrimitiveFunction)(int32_t primType, QvIm2DVertex* vertices,
                                              int32_t numVertices);
// Indices are 16-bit.
typedef bool (*QvIm2DRenderIndexedPrimitiveFunction)(int32_t primType, QvIm2DVertex* vertices,
                                                     int32_t numVertices, const uint16_t* indices,
                                                     int32_t numIndices);
// The record's last four slots: left null by the driver, never called by the core.
typedef void (*QvDeviceUnusedFunction)();

struct QvDevice {
    float gamma;  // applied to image conversion when the engine starts
    QvSystemFunc fpSystemRequest;
    float nearScreenZ;  // screen z of the near and far planes for immediate 2D
    float farScreenZ;
    QvRenderStateSetFunction fpRenderStateSet;
    QvRenderStateGetFunction fpRenderStateGet;
    QvIm2DRenderLineFunction fpIm2DRenderLine;
    QvIm2DRenderTriangleFunction fpIm2DRenderTriangle;
    QvIm2DRenderPrimitiveFunction fpIm2DRenderPrimitive;
    QvIm2DRenderIndexedPrimitiveFunction fpIm2DRenderIndexedPrimitive;
    QvDeviceUnusedFunction fpUnused[4];
};

// The requests of the system request function, with what each passes.
enum QvDeviceRequest : int32_t {
    qvDEVICEREQUESTOPEN = 0,               // inOut: QvEngineOpenArgs
    qvDEVICEREQUESTCLOSE = 1,
    qvDEVICEREQUESTSTART = 2,
    qvDEVICEREQUESTSTOP = 3,
    qvDEVICEREQUESTREGISTER = 4,           // out: QvDevice copy, inOut: QvMemoryFuncTable
    qvDEVICEREQUESTNUMVIDEOMODES = 5,      // out: int32 count
    qvDEVICEREQUESTVIDEOMODEINFO = 6,      // out: QvVideoMode, number: mode index
    qvDEVICEREQUESTUSEVIDEOMODE = 7,       // number: mode index
    qvDEVICEREQUESTFOCUS = 8,              // number: 0 or 1
    qvDEVICEREQUESTCURRENTVIDEOMODE = 10,  // out: int32 index
    qvDEVICEREQUESTSTANDARDS = 11,         // out: standard function table, number: its length
    qvDEVICEREQUESTTEXTUREMEMORY = 12,     // out: int32 size
    qvDEVICEREQUESTNUMSUBSYSTEMS = 13,     // out: int32 count
    qvDEVICEREQUESTSUBSYSTEMINFO = 14,     // out: QvSubSystemName, number: index
    qvDEVICEREQUESTCURRENTSUBSYSTEM = 15,  // out: int32 index
    qvDEVICEREQUESTUSESUBSYSTEM = 16,      // number: index
    qvDEVICEREQUESTFINALISESTART = 17,
    qvDEVICEREQUESTINITIATESTOP = 18,
    qvDEVICEREQUESTMAXTEXTURESIZE = 19,    // out: int32 size
    qvDEVICEREQUESTDEVICEID = 22,          // out: 16-bit id of the native texture format
};

// The standard function slots, with the arguments (out, inOut, number) the
// core passes to each.
enum QvStandardFunctionSlot : int32_t {
    qvSTANDARDNONE = 0,                // always "not supported"
    qvSTANDARDCAMERABEGINUPDATE = 1,   // (null, camera, 0)
    qvSTANDARDRGBTOPIXEL = 2,          // (pixel value, QvRGBA, raster format)
    qvSTANDARDPIXELTORGB = 3,          // (QvRGBA, pixel value, raster format)
    qvSTANDARDRASTERCREATE = 4,        // (null, raster, raster flags)
    qvSTANDARDRASTERDESTROY = 5,       // (null, raster, 0)
    qvSTANDARDIMAGEGETRASTER = 6,      // (image, raster, 0)
    qvSTANDARDRASTERSETIMAGE = 7,      // (raster, image, 0)
    qvSTANDARDTEXTURESETRASTER = 8,    // (texture, raster, 0)
    qvSTANDARDIMAGEFINDRASTERFORMAT = 9,  // (format record, image, raster flags)
    qvSTANDARDCAMERAENDUPDATE = 10,    // (null, camera, 0)
    qvSTANDARDSETRASTERCONTEXT = 11,   // (null, raster, 0)
    qvSTANDARDRASTERSUBRASTER = 12,    // (sub-raster, parent raster, 0)
    qvSTANDARDRASTERCLEARRECT = 13,    // (null, rectangle, pixel value)
    qvSTANDARDRASTERCLEAR = 14,        // (null, null, pixel value)
    qvSTANDARDRASTERLOCK = 15,         // (pixel pointer, raster, level * 256 + lock mode)
    qvSTANDARDRASTERUNLOCK = 16,       // (null, raster, 0)
    qvSTANDARDRASTERRENDER = 17,       // (raster, (x, y), 0)
    qvSTANDARDRASTERRENDERSCALED = 18, // (raster, rectangle, 0)
    qvSTANDARDRASTERRENDERFAST = 19,   // (raster, (x, y), 0)
    qvSTANDARDRASTERSHOWRASTER = 20,   // (raster, device value, flags)
    qvSTANDARDCAMERACLEAR = 21,        // (camera, QvRGBA, clear mode)
    qvSTANDARDHINTRENDERF2B = 22,      // (null, null, 1 for front to back)
    qvSTANDARDRASTERLOCKPALETTE = 23,  // (palette pointer, raster, lock mode)
    qvSTANDARDRASTERUNLOCKPALETTE = 24,  // (null, raster, 0)
    qvSTANDARDNATIVETEXTUREGETSIZE = 25, // (32-bit size, texture, 0)
    qvSTANDARDNATIVETEXTUREREAD = 26,  // (stream, texture pointer, chunk length)
    qvSTANDARDNATIVETEXTUREWRITE = 27, // (stream, texture, size)
    qvSTANDARDRASTERGETMIPLEVELS = 28, // (count, raster, 0)
    qvSTANDARDNUMFUNCTIONS = 29,
};

// The driver's side (its own directory): its static device record, never
// null on this platform, and the registration of its object extensions at
// the end of the engine's init (false fails the init).
QvDevice* _qvDeviceGetHandle();
bool _qvDeviceRegisterPlugin();

// The core's only way to send a request. Requests 13 to 18 that the device
// does not answer get the core's defaults; a request still unanswered sets
// the error E_QV_SYSTEMREQUEST with its code.
bool _qvDeviceSystemRequest(QvDevice* device, int32_t request, void* out, void* inOut,
                            int32_t number);

// The slot function of every standard the device does not provide.
bool _qvDeviceStandardNotSupported(void* out, void* inOut, int32_t number);

// The screen z of the near and far planes of the opened device.
float QvIm2DGetNearScreenZ();
float QvIm2DGetFarScreenZ();
