#include "vandre/driver/xbox/qvxbrenderstate.h"

#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvrenderstate.h"

namespace gfx = platform::gfx;

namespace {

// The engine-side value of every state, in the engine's values.
struct XbRenderStates {
    void* textureRaster;
    int32_t addressU;
    int32_t addressV;
    int32_t textureFilter;
    int32_t zTestEnable;  // booleans are kept as 0 or 1
    int32_t zWriteEnable;
    int32_t shadeMode;
    int32_t srcBlend;
    int32_t destBlend;
    int32_t vertexAlphaEnable;
    uint32_t borderColour;
    uint32_t fogEnable;
    uint32_t fogColour;
    int32_t fogType;
    uint32_t fogDensity;  // the float's bits
    int32_t cullMode;
    uint32_t stencilEnable;
    int32_t stencilFail;
    int32_t stencilZFail;
    int32_t stencilPass;
    int32_t stencilFunction;
    uint32_t stencilReference;
    uint32_t stencilMask;
    uint32_t stencilWriteMask;
    int32_t alphaTestFunction;
    uint32_t alphaTestReference;
};

// What the hardware is brought up with: wrap, linear filtering, depth test
// and writes on, Gouraud shading, source-alpha blending, linear fog (off,
// white, density 1.0), back faces culled, stencil off and keeping, alpha test
// "greater" than 0.
constexpr XbRenderStates startStates = {
    nullptr, 1, 1, 2, 1, 1, qvSHADEMODEGOURAUD, 5, 6, 0,
    0xFF000000u, 0, 0xFFFFFFFFu, 1, 0x3F800000u, 2,
    0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 5, 0,
};

XbRenderStates states = startStates;
// The shaders on the device; changed only through the setters below.
uint32_t currentVertexShader = 0;
const platform::gfx::D3DPixelShader* currentPixelShader = nullptr;

int32_t ValueOf(void* value) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(value)); }

// Each setter of an enumerated state reports a value outside its range and
// refuses it, so nothing out of range is ever kept.
bool SetAddressMode(int32_t* target, int32_t addressMode) {
    QVASSERT(addressMode < NUMADDRESSMODES);
    QVASSERT(addressMode >= 0);
    if (addressMode < 0 || addressMode >= NUMADDRESSMODES) return false;
    *target = addressMode;
    return true;
}

bool SetStencilOperation(int32_t* target, int32_t operation) {
    QVASSERT(operation < NUMSTENCILOPERATIONS);
    QVASSERT(operation >= 0);
    if (operation < 0 || operation >= NUMSTENCILOPERATIONS) return false;
    *target = operation;
    return true;
}

bool SetCompareFunction(int32_t* target, int32_t function) {
    QVASSERT(function < NUMCMPFUNCTIONS);
    QVASSERT(function >= 0);
    if (function < 0 || function >= NUMCMPFUNCTIONS) return false;
    *target = function;
    return true;
}

bool WriteWord(void* out, uint32_t word) {
    std::memcpy(out, &word, sizeof word);
    return true;
}

}  // namespace

bool _qvXbSetRenderState(int32_t state, void* value) {
    const int32_t number = ValueOf(value);
    switch (state) {
        case qvRENDERSTATETEXTURERASTER:
            states.textureRaster = value;
            return true;
        case qvRENDERSTATETEXTUREADDRESS: {
            int32_t addressMode = 0;
            if (!SetAddressMode(&addressMode, number)) return false;
            states.addressU = addressMode;
            states.addressV = addressMode;
            return true;
        }
        case qvRENDERSTATETEXTUREADDRESSU:
            return SetAddressMode(&states.addressU, number);
        case qvRENDERSTATETEXTUREADDRESSV:
            return SetAddressMode(&states.addressV, number);
        case qvRENDERSTATETEXTUREPERSPECTIVE:
            // Always on: only a request to switch it off fails.
            return number != 0;
        case qvRENDERSTATEZTESTENABLE:
            states.zTestEnable = number != 0;
            return true;
        case qvRENDERSTATESHADEMODE: {
            const int32_t shadeMode = number;
            QVASSERT(shadeMode < NUMSHADEMODES);
            QVASSERT(shadeMode >= 0);
            if (shadeMode < 0 || shadeMode >= NUMSHADEMODES) return false;
            states.shadeMode = shadeMode;
            return true;
        }
        case qvRENDERSTATEZWRITEENABLE:
            states.zWriteEnable = number != 0;
            return true;
        case qvRENDERSTATETEXTUREFILTER: {
            const int32_t filterMode = number;
            QVASSERT(filterMode < NUMFILTERMODES);
            QVASSERT(filterMode >= 0);
            if (filterMode < 0 || filterMode >= NUMFILTERMODES) return false;
            states.textureFilter = filterMode;
            return true;
        }
        case qvRENDERSTATESRCBLEND: {
            const int32_t srcBlend = number;
            QVASSERT(srcBlend < NUMBLENDMODES);
            QVASSERT(srcBlend >= 0);
            if (srcBlend < 0 || srcBlend >= NUMBLENDMODES) return false;
            states.srcBlend = srcBlend;
            return true;
        }
        case qvRENDERSTATEDESTBLEND: {
            const int32_t dstBlend = number;
            QVASSERT(dstBlend < NUMBLENDMODES);
            QVASSERT(dstBlend >= 0);
            if (dstBlend < 0 || dstBlend >= NUMBLENDMODES) return false;
            states.destBlend = dstBlend;
            return true;
        }
        case qvRENDERSTATEVERTEXALPHAENABLE:
            states.vertexAlphaEnable = number != 0;
            return true;
        case qvRENDERSTATEBORDERCOLOUR:
            states.borderColour = static_cast<uint32_t>(number);
            return true;
        case qvRENDERSTATEFOGENABLE:
            states.fogEnable = static_cast<uint32_t>(number);
            return true;
        case qvRENDERSTATEFOGCOLOUR:
            states.fogColour = static_cast<uint32_t>(number);
            return true;
        case qvRENDERSTATEFOGTYPE: {
            const int32_t fogType = number;
            QVASSERT(fogType < NUMFOGMODES);
            QVASSERT(fogType >= 0);
            if (fogType < 0 || fogType >= NUMFOGMODES) return false;
            states.fogType = fogType;
            return true;
        }
        case qvRENDERSTATEFOGDENSITY: {
            const float* density = static_cast<const float*>(value);
            QVASSERT(density);
            if (density == nullptr) return false;
            std::memcpy(&states.fogDensity, density, sizeof states.fogDensity);
            return true;
        }
        case qvRENDERSTATECULLMODE: {
            const int32_t cullMode = number;
            QVASSERT(cullMode < NUMCULLMODES);
            QVASSERT(cullMode >= 0);
            if (cullMode < 0 || cullMode >= NUMCULLMODES) return false;
            states.cullMode = cullMode;
            return true;
        }
        case qvRENDERSTATESTENCILENABLE:
            states.stencilEnable = static_cast<uint32_t>(number);
            return true;
        case qvRENDERSTATESTENCILFAIL:
            return SetStencilOperation(&states.stencilFail, number);
        case qvRENDERSTATESTENCILZFAIL:
            return SetStencilOperation(&states.stencilZFail, number);
        case qvRENDERSTATESTENCILPASS:
            return SetStencilOperation(&states.stencilPass, number);
        case qvRENDERSTATESTENCILFUNCTION:
            return SetCompareFunction(&states.stencilFunction, number);
        case qvRENDERSTATESTENCILREFERENCE:
            states.stencilReference = static_cast<uint32_t>(number);
            return true;
        case qvRENDERSTATESTENCILMASK:
            states.stencilMask = static_cast<uint32_t>(number);
            return true;
        case qvRENDERSTATESTENCILWRITEMASK:
            states.stencilWriteMask = static_cast<uint32_t>(number);
            return true;
        case qvRENDERSTATEALPHATESTFUNCTION:
            return SetCompareFunction(&states.alphaTestFunction, number);
        case qvRENDERSTATEALPHATESTREFERENCE:
            states.alphaTestReference = static_cast<uint32_t>(number);
            return true;
        default:
            return false;
    }
}

bool _qvXbGetRenderState(int32_t state, void* value) {
    QVASSERT(value);
    if (value == nullptr) return false;
    switch (state) {
        case qvRENDERSTATETEXTURERASTER:
            std::memcpy(value, &states.textureRaster, sizeof states.textureRaster);
            return true;
        case qvRENDERSTATETEXTUREADDRESS:
            // One answer only while both directions agree.
            if (states.addressU != states.addressV) return false;
            return WriteWord(value, states.addressU);
        case qvRENDERSTATETEXTUREADDRESSU: return WriteWord(value, states.addressU);
        case qvRENDERSTATETEXTUREADDRESSV: return WriteWord(value, states.addressV);
        case qvRENDERSTATETEXTUREPERSPECTIVE: return WriteWord(value, 1);
        case qvRENDERSTATEZTESTENABLE: return WriteWord(value, states.zTestEnable);
        case qvRENDERSTATESHADEMODE: return WriteWord(value, states.shadeMode);
        case qvRENDERSTATEZWRITEENABLE: return WriteWord(value, states.zWriteEnable);
        case qvRENDERSTATETEXTUREFILTER: return WriteWord(value, states.textureFilter);
        case qvRENDERSTATESRCBLEND: return WriteWord(value, states.srcBlend);
        case qvRENDERSTATEDESTBLEND: return WriteWord(value, states.destBlend);
        case qvRENDERSTATEVERTEXALPHAENABLE: return WriteWord(value, states.vertexAlphaEnable);
        case qvRENDERSTATEBORDERCOLOUR: return WriteWord(value, states.borderColour);
        case qvRENDERSTATEFOGENABLE: return WriteWord(value, states.fogEnable);
        case qvRENDERSTATEFOGCOLOUR: return WriteWord(value, states.fogColour);
        case qvRENDERSTATEFOGTYPE: return WriteWord(value, states.fogType);
        case qvRENDERSTATEFOGDENSITY: return WriteWord(value, states.fogDensity);
        case qvRENDERSTATECULLMODE: return WriteWord(value, states.cullMode);
        case qvRENDERSTATESTENCILENABLE: return WriteWord(value, states.stencilEnable);
        case qvRENDERSTATESTENCILFAIL: return WriteWord(value, states.stencilFail);
        case qvRENDERSTATESTENCILZFAIL: return WriteWord(value, states.stencilZFail);
        case qvRENDERSTATESTENCILPASS: return WriteWord(value, states.stencilPass);
        case qvRENDERSTATESTENCILFUNCTION: return WriteWord(value, states.stencilFunction);
        case qvRENDERSTATESTENCILREFERENCE: return WriteWord(value, states.stencilReference);
        case qvRENDERSTATESTENCILMASK: return WriteWord(value, states.stencilMask);
        case qvRENDERSTATESTENCILWRITEMASK: return WriteWord(value, states.stencilWriteMask);
        case qvRENDERSTATEALPHATESTFUNCTION: return WriteWord(value, states.alphaTestFunction);
        case qvRENDERSTATEALPHATESTREFERENCE:
            return WriteWord(value, states.alphaTestReference);
        default:
            return false;
    }
}

void _qvXbRenderStateOpen() {
    states = startStates;
    currentVertexShader = 0;
    currentPixelShader = nullptr;
    gfx::D3DDevice_SetVertexShader(0);
    gfx::D3DDevice_SetPixelShader(nullptr);
    _qvXbCacheInit();
}

void QvXboxSetCurrentVertexShader(uint32_t shader) {
    if (shader == currentVertexShader) return;
    currentVertexShader = shader;
    gfx::D3DDevice_SetVertexShader(shader);
}

uint32_t QvXboxGetCurrentVertexShader() { return currentVertexShader; }

void QvXboxSetCurrentPixelShader(const platform::gfx::D3DPixelShader* shader) {
    if (shader == currentPixelShader) return;
    currentPixelShader = shader;
    gfx::D3DDevice_SetPixelShader(shader);
    // The device loads the shader's texture modes into this state itself.
    _qvXbRenderStateResync(gfx::D3DRS_PSTEXTUREMODES);
}

const platform::gfx::D3DPixelShader* QvXboxGetCurrentPixelShader() { return currentPixelShader; }

void _qvXbRenderStateTextureRasterPurge(const void* raster) {
    if (raster != nullptr && states.textureRaster == raster) states.textureRaster = nullptr;
}
