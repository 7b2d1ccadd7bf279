#pragma once

// Render states: the one way the program sets and reads how the following
// drawing is done (texturing, depth, blending, fog, culling, stencil, alpha
// test). The core only checks the arguments and hands each call to the
// opened device; what a state's values mean and which states a device
// supports are the device's.

#include <cstdint>

// The numbering is fixed: code all over the program passes these numbers.
// 18 and 19 are left unused.
enum QvRenderState : int32_t {
    qvRENDERSTATETEXTURERASTER = 1,       // the raster to texture with, or null
    qvRENDERSTATETEXTUREADDRESS = 2,      // U and V addressing together
    qvRENDERSTATETEXTUREADDRESSU = 3,
    qvRENDERSTATETEXTUREADDRESSV = 4,
    qvRENDERSTATETEXTUREPERSPECTIVE = 5,
    qvRENDERSTATEZTESTENABLE = 6,
    qvRENDERSTATESHADEMODE = 7,
    qvRENDERSTATEZWRITEENABLE = 8,
    qvRENDERSTATETEXTUREFILTER = 9,
    qvRENDERSTATESRCBLEND = 10,
    qvRENDERSTATEDESTBLEND = 11,
    qvRENDERSTATEVERTEXALPHAENABLE = 12,
    qvRENDERSTATEBORDERCOLOUR = 13,       // packed alpha, red, green, blue
    qvRENDERSTATEFOGENABLE = 14,
    qvRENDERSTATEFOGCOLOUR = 15,          // packed alpha, red, green, blue
    qvRENDERSTATEFOGTYPE = 16,
    qvRENDERSTATEFOGDENSITY = 17,         // the value points to a 32-bit float
    qvRENDERSTATECULLMODE = 20,
    qvRENDERSTATESTENCILENABLE = 21,
    qvRENDERSTATESTENCILFAIL = 22,
    qvRENDERSTATESTENCILZFAIL = 23,
    qvRENDERSTATESTENCILPASS = 24,
    qvRENDERSTATESTENCILFUNCTION = 25,
    qvRENDERSTATESTENCILREFERENCE = 26,
    qvRENDERSTATESTENCILMASK = 27,
    qvRENDERSTATESTENCILWRITEMASK = 28,
    qvRENDERSTATEALPHATESTFUNCTION = 29,
    qvRENDERSTATEALPHATESTREFERENCE = 30,  // 0 to 255
};

enum QvShadeMode : int32_t {
    qvSHADEMODEFLAT = 1,
    qvSHADEMODEGOURAUD = 2,
};

// Sets a state for the drawing that follows; only between a camera's begin
// and end update (asserted, the call goes on). `value` carries the value
// itself (a number or a raster pointer), or for the fog density a pointer to
// the float. False when the device refuses the state or the value.
bool QvRenderStateSet(QvRenderState state, void* value);

// Reads a state into the word `value` points to: a 32-bit word, except for
// the texture raster, whose word is a pointer (QvRaster*). At any time after
// the engine is opened. False when the device refuses.
bool QvRenderStateGet(QvRenderState state, void* value);
