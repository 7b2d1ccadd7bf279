// Engine render states over the state cache, texture binding and the current shaders.
#include "vandre/driver/xbox/qvxbrenderstate.h"

#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

namespace {

// Device render states and texture-stage types the module writes.
enum : uint32_t {
    RS_ZFUNC = 57,
    RS_ALPHAFUNC = 58,
    RS_ALPHABLENDENABLE = 59,
    RS_ALPHATESTENABLE = 60,
    RS_ALPHAREF = 61,
    RS_SRCBLEND = 62,
    RS_DESTBLEND = 63,
    RS_ZWRITEENABLE = 64,
    RS_SHADEMODE = 66,
    RS_STENCILZFAIL = 68,
    RS_STENCILPASS = 69,
    RS_STENCILFUNC = 70,
    RS_STENCILREF = 71,
    RS_STENCILMASK = 72,
    RS_STENCILWRITEMASK = 73,
    RS_FOGENABLE = 92,
    RS_FOGTABLEMODE = 93,
    RS_FOGDENSITY = 96,
    RS_FOGCOLOR = 138,
    RS_ZENABLE = 143,
    RS_STENCILENABLE = 144,
    RS_STENCILFAIL = 145,
    RS_CULLMODE = 147,
};
enum : uint32_t {
    TSS_ADDRESSU = 0,
    TSS_ADDRESSV = 1,
    TSS_MAGFILTER = 3,
    TSS_MINFILTER = 4,
    TSS_MIPFILTER = 5,
    TSS_MAXANISOTROPY = 8,
    TSS_BORDERCOLOR = 29,
};
// The same words compareTable holds at engine values 4 and 8, used directly by the depth rule.
// ENGINE_CMP_ALWAYS is the engine-side 8: it is compared with engine values and never sent to the
// device.
constexpr uint32_t CMP_LESSEQUAL = 0x203;
constexpr uint32_t CMP_ALWAYS = 0x207;
constexpr int32_t ENGINE_CMP_ALWAYS = 8;

// Engine value to device value, indexed by the engine value.
constexpr uint32_t addressTable[NUMADDRESSMODES] = {0, 1, 2, 3, 4};
struct FilterEntry {
    uint32_t minMag;
    uint32_t mip;
};
// Entries 9 to 14 are modes 1 to 6 with qvXBFILTERANISOTROPIC set: they keep the mip value and put
// 3 in minMag. Mode 6 is {2, 2}, and 6 | 8 = 14 gives {3, 2}. Entries 7 and 8 hold zeros and keep
// the index equal to the engine value; 7 | 8 = 15 lies past the table and FilterInRange refuses
// it.
constexpr FilterEntry filterTable[NUMFILTERMODES] = {
    {0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 2}, {2, 2}, {0, 0},
    {0, 0}, {3, 0}, {3, 0}, {3, 1}, {3, 1}, {3, 2}, {3, 2},
};
// Serves the source and destination blend states and _qvXbBlendFunctionToDevice. Functions 0 and 1
// both give 0, so a device value cannot be turned back into one engine function; the getter
// therefore answers from the record.
constexpr uint32_t blendTable[NUMBLENDMODES] = {0,     0,     1,     0x300, 0x301, 0x302,
                                                0x303, 0x304, 0x305, 0x306, 0x307, 0x308};
constexpr uint32_t shadeTable[NUMSHADEMODES] = {0, 0x1D00, 0x1D01};
// The two numberings order the modes differently: engine 1, 2 and 3 become device 3, 1 and 2, so
// the value cannot be passed straight through.
constexpr uint32_t fogTable[NUMFOGMODES] = {0, 3, 1, 2};
constexpr uint32_t cullTable[NUMCULLMODES] = {0, 0, 0x900, 0x901};
constexpr uint32_t stencilTable[NUMSTENCILOPERATIONS] = {0,      0x1E00, 0,      0x1E01, 0x1E02,
                                                         0x1E03, 0x150A, 0x8507, 0x8508};
constexpr uint32_t compareTable[NUMCMPFUNCTIONS] = {0,     0x200, 0x201, 0x202, 0x203,
                                                    0x204, 0x205, 0x206, 0x207};

// The engine-side shadow, in engine values.
struct XbRenderStates {
    // Stage 0 only, compared by address and not owned. A raster has to be purged through
    // _qvXbRenderStateTextureRasterPurge before it goes away, or a later raster at the same
    // address would look already bound.
    const QvRaster* textureRaster;
    int32_t addressU;
    int32_t addressV;
    int32_t textureFilter;
    int32_t maxAnisotropy;
    int32_t zTestEnable;  // booleans are kept as 0 or 1
    int32_t zWriteEnable;
    int32_t shadeMode;
    int32_t fogType;
    int32_t srcBlend;
    int32_t destBlend;
    // Blending is the OR of this and textureAlpha. They are kept apart so that switching one off
    // leaves blending on while the other still asks for it.
    int32_t vertexAlphaEnable;
    int32_t textureAlpha;
    int32_t cullMode;
    int32_t stencilFail;
    int32_t stencilZFail;
    int32_t stencilPass;
    int32_t stencilFunction;
    int32_t alphaTestFunction;
    // Derived: 1 unless alphaTestFunction is 8. AlphaTestFunction updates the two together, and
    // any other writer has to do the same, because SetBlending reads only this one.
    int32_t alphaTestWanted;
    uint32_t vertexShader;
    const gfx::D3DPixelShader* pixelShader;
};

// Matches the cache's start: less-or-equal depth, greater alpha function,
// source-alpha blending, Gouraud, linear fog, clockwise culling.
constexpr XbRenderStates startStates = {
    nullptr, 1, 1, 2, 1, 1, 1, qvSHADEMODEGOURAUD, 1, 5, 6, 0, 0, 2, 1, 1, 1, 8, 5, 1, 0, nullptr,
};

// The start record is filled by position, so a field added or moved in XbRenderStates needs the
// same change in startStates. It also has to describe what the cache holds after _qvXbCacheInit:
// where they differ, the first request for the recorded value would send nothing and the device
// would keep the other one.
XbRenderStates states = startStates;
// Set once by the anisotropy plug-in; survives device restarts.
int32_t anisotropyOffset = 0;

// Numbers arrive inside the pointer argument itself. Going through uintptr_t and keeping the low
// 32 bits brings negative values back too: a pointer-sized -1 comes out as -1, which the range
// checks then refuse.
int32_t ValueOf(void* value) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(value)); }

// Copies bytes, so the destination may have any type and alignment but needs four bytes of room.
// The constant true lets a getter case write and return in one expression.
bool WriteWord(void* out, uint32_t word) {
    std::memcpy(out, &word, sizeof word);
    return true;
}

uint32_t CachedRenderState(uint32_t state) {
    uint32_t value = 0;
    QvXboxGetCachedRenderState(state, &value);
    return value;
}

// A remembered state sends its device value only when the engine value changes.
void SetRemembered(int32_t* remembered, int32_t value, uint32_t deviceState, const uint32_t* table) {
    // The caller must have checked the range, because table[value] is indexed as given. The
    // comparison is between engine values: going from cull mode 0 to 1 still makes a cache call,
    // though both translate to 0.
    if (*remembered == value) return;
    *remembered = value;
    QvXboxSetCachedRenderState(deviceState, table[value]);
}

void SetStageAddress(uint32_t stage, uint32_t type, int32_t addressMode) {
    QvXboxSetCachedTextureStageState(stage, type, addressTable[addressMode]);
}

void SetStageFilter(uint32_t stage, int32_t filterMode) {
    QvXboxSetCachedTextureStageState(stage, TSS_MINFILTER, filterTable[filterMode].minMag);
    QvXboxSetCachedTextureStageState(stage, TSS_MAGFILTER, filterTable[filterMode].minMag);
    QvXboxSetCachedTextureStageState(stage, TSS_MIPFILTER, filterTable[filterMode].mip);
}

// The result repeats the tested conditions instead of relying on the assertions, so a bad mode is
// refused even where an assertion does not stop the program, and addressTable is not indexed past
// its five entries.
bool AddressInRange(int32_t addressMode, int32_t stage) {
    QVASSERT(addressMode < NUMADDRESSMODES);
    QVASSERT(addressMode >= 0);
    QVASSERT(stage < NUMSTAGES);
    return addressMode >= 0 && addressMode < NUMADDRESSMODES && stage >= 0 && stage < NUMSTAGES;
}

bool FilterInRange(int32_t filterMode, int32_t stage) {
    QVASSERT(filterMode < NUMFILTERMODES);
    QVASSERT(filterMode >= 0);
    QVASSERT(stage < NUMSTAGES);
    return filterMode >= 0 && filterMode < NUMFILTERMODES && stage >= 0 && stage < NUMSTAGES;
}

bool StencilOperationInRange(int32_t operation) {
    QVASSERT(operation < NUMSTENCILOPERATIONS);
    QVASSERT(operation >= 0);
    return operation >= 0 && operation < NUMSTENCILOPERATIONS;
}

// One check covers both directions before the first send, so a refusal changes neither the device
// nor the record. The record is written whatever the stage but describes stage 0, so callers pass
// 0.
bool XbRenderStateTextureAddress(int32_t addressMode, int32_t stage) {
    if (!AddressInRange(addressMode, stage)) return false;
    SetStageAddress(static_cast<uint32_t>(stage), TSS_ADDRESSU, addressMode);
    SetStageAddress(static_cast<uint32_t>(stage), TSS_ADDRESSV, addressMode);
    states.addressU = addressMode;
    states.addressV = addressMode;
    return true;
}

bool XbRenderStateTextureAddressU(int32_t addressMode, int32_t stage) {
    if (!AddressInRange(addressMode, stage)) return false;
    SetStageAddress(static_cast<uint32_t>(stage), TSS_ADDRESSU, addressMode);
    states.addressU = addressMode;
    return true;
}

bool XbRenderStateTextureAddressV(int32_t addressMode, int32_t stage) {
    if (!AddressInRange(addressMode, stage)) return false;
    SetStageAddress(static_cast<uint32_t>(stage), TSS_ADDRESSV, addressMode);
    states.addressV = addressMode;
    return true;
}

bool XbRenderStateTextureFilter(int32_t filterMode, int32_t stage) {
    if (!FilterInRange(filterMode, stage)) return false;
    SetStageFilter(static_cast<uint32_t>(stage), filterMode);
    states.textureFilter = filterMode;
    return true;
}

// Depth rule: z enable stays on while either the test or writes are on; with
// the test off, writes compare "always".
bool XbRenderStateZTestEnable(int32_t enable) {
    // Any nonzero value becomes 1, so a request of 5 while the record holds 1 counts as no change.
    const int32_t on = enable != 0;
    if (on == states.zTestEnable) return true;
    states.zTestEnable = on;
    // With writes on, z enable is already 1 and has to stay so, hence the send only while writes
    // are off. Starting with both on: test off sends 0x207 alone, writes off then sends z enable 0
    // and z write 0, and test on again sends z enable 1 and 0x203.
    if (!states.zWriteEnable) QvXboxSetCachedRenderState(RS_ZENABLE, static_cast<uint32_t>(on));
    QvXboxSetCachedRenderState(RS_ZFUNC, on ? CMP_LESSEQUAL : CMP_ALWAYS);
    return true;
}

bool XbRenderStateZWriteEnable(int32_t enable) {
    const int32_t on = enable != 0;
    if (on == states.zWriteEnable) return true;
    states.zWriteEnable = on;
    if (!states.zTestEnable) QvXboxSetCachedRenderState(RS_ZENABLE, static_cast<uint32_t>(on));
    QvXboxSetCachedRenderState(RS_ZWRITEENABLE, static_cast<uint32_t>(on));
    return true;
}

// Alpha rule: blending is on while vertex alpha or the stage-0 raster's alpha
// is; the alpha test is on while blending is and its function is not "always".
void SetBlending(int32_t on) {
    QvXboxSetCachedRenderState(RS_ALPHABLENDENABLE, static_cast<uint32_t>(on));
    QvXboxSetCachedRenderState(RS_ALPHATESTENABLE, static_cast<uint32_t>(on && states.alphaTestWanted));
}

bool XbRenderStateVertexAlphaEnable(int32_t enable) {
    const int32_t on = enable != 0;
    if (on == states.vertexAlphaEnable) return true;
    // If the raster's alpha already holds blending on, this flag changes nothing on the device and
    // only the record moves. With textureAlpha 1, vertex alpha can go on and off without a send;
    // binding a raster without alpha afterwards lets SetTextureAlpha switch blending off.
    if (!states.textureAlpha) SetBlending(on);
    states.vertexAlphaEnable = on;
    return true;
}

void SetTextureAlpha(int32_t hasAlpha) {
    const int32_t on = hasAlpha != 0;
    if (on == states.textureAlpha) return;
    if (!states.vertexAlphaEnable) SetBlending(on);
    states.textureAlpha = on;
}

bool AlphaTestFunction(int32_t function) {
    QVASSERT(function < NUMCMPFUNCTIONS);
    QVASSERT(function >= 0);
    if (function < 0 || function >= NUMCMPFUNCTIONS) return false;
    if (function == states.alphaTestFunction) return true;
    states.alphaTestFunction = function;
    states.alphaTestWanted = function != ENGINE_CMP_ALWAYS;
    // While blending is off the test stays off and only the wish is recorded; SetBlending applies
    // it when blending comes on. Without this condition the test would also run on unblended
    // drawing.
    if (CachedRenderState(RS_ALPHABLENDENABLE) != 0)
        QvXboxSetCachedRenderState(RS_ALPHATESTENABLE, static_cast<uint32_t>(states.alphaTestWanted));
    QvXboxSetCachedRenderState(RS_ALPHAFUNC, compareTable[function]);
    return true;
}

// Binds a raster (or none) on a stage. Stage 0 compares with the remembered
// raster and follows the alpha rule; the others always set the pending
// texture, which the cache filters.
bool XbRenderStateTextureStageRaster(const QvRaster* raster, int32_t stage) {
    QVASSERT(stage < NUMSTAGES);
    if (stage < 0 || stage >= NUMSTAGES) return false;
    // For the same pointer nothing is read again: a palette or resource changed in the raster's
    // extension reaches the device only after another raster, or null, has been bound in between.
    if (stage == 0 && raster == states.textureRaster) return true;
    gfx::D3DBaseTexture* texture = nullptr;
    gfx::D3DPalette* palette = nullptr;
    bool hasAlpha = false;
    if (raster != nullptr) {
        // The const_cast only suits the accessor's parameter type; the raster is not written. The
        // extension is read before the first device call, so a raster refused here leaves the old
        // binding and record in place.
        const QvXboxRasterExt* ext = QvXboxRasterGetExtension(const_cast<QvRaster*>(raster));
        QVCHECK(ext != NULL, false);
        texture = static_cast<gfx::D3DBaseTexture*>(ext->resource);
        palette = ext->palette;
        hasAlpha = ext->hasAlpha != 0;
    }
    const uint32_t deviceStage = static_cast<uint32_t>(stage);
    QvXboxSetCachedTexture(deviceStage, texture);
    if (palette != nullptr) gfx::D3DDevice_SetPalette(deviceStage, palette);
    if (stage == 0) {
        // A null raster counts as having no alpha, so unbinding stage 0 switches blending off
        // unless vertex alpha keeps it on.
        SetTextureAlpha(hasAlpha);
        states.textureRaster = raster;
    }
    return true;
}

bool StateInRange(int32_t value, int32_t count) { return value >= 0 && value < count; }

}  // namespace

bool _qvXbSetRenderState(int32_t state, void* param) {
    // Worked out for every state but without meaning for the two whose param is an address, the
    // texture raster and the fog density; those cases read param itself.
    const int32_t number = ValueOf(param);
    switch (state) {
        case qvRENDERSTATETEXTURERASTER: {
            // Only a top-level raster may be bound: a sub-raster shares its pixels.
            QVASSERT((QvRaster *)param == NULL || (QvRaster *)param == QvRasterGetParent((QvRaster *)param));
            const QvRaster* raster = static_cast<const QvRaster*>(param);
            return XbRenderStateTextureStageRaster(raster, 0);
        }
        case qvRENDERSTATETEXTUREADDRESS: return XbRenderStateTextureAddress(number, 0);
        case qvRENDERSTATETEXTUREADDRESSU: return XbRenderStateTextureAddressU(number, 0);
        case qvRENDERSTATETEXTUREADDRESSV: return XbRenderStateTextureAddressV(number, 0);
        case qvRENDERSTATETEXTUREPERSPECTIVE:
            // Always on: only a request to switch it off fails.
            return number != 0;
        case qvRENDERSTATEZTESTENABLE: return XbRenderStateZTestEnable(number);
        case qvRENDERSTATESHADEMODE: {
            const int32_t shadeMode = number;
            QVASSERT(shadeMode < NUMSHADEMODES);
            QVASSERT(shadeMode >= 0);
            if (!StateInRange(shadeMode, NUMSHADEMODES)) return false;
            SetRemembered(&states.shadeMode, shadeMode, RS_SHADEMODE, shadeTable);
            return true;
        }
        case qvRENDERSTATEZWRITEENABLE: return XbRenderStateZWriteEnable(number);
        case qvRENDERSTATETEXTUREFILTER: return XbRenderStateTextureFilter(number, 0);
        case qvRENDERSTATESRCBLEND: {
            const int32_t srcBlend = number;
            QVASSERT(srcBlend < NUMBLENDMODES);
            QVASSERT(srcBlend >= 0);
            if (!StateInRange(srcBlend, NUMBLENDMODES)) return false;
            SetRemembered(&states.srcBlend, srcBlend, RS_SRCBLEND, blendTable);
            return true;
        }
        case qvRENDERSTATEDESTBLEND: {
            const int32_t dstBlend = number;
            QVASSERT(dstBlend < NUMBLENDMODES);
            QVASSERT(dstBlend >= 0);
            if (!StateInRange(dstBlend, NUMBLENDMODES)) return false;
            SetRemembered(&states.destBlend, dstBlend, RS_DESTBLEND, blendTable);
            return true;
        }
        case qvRENDERSTATEVERTEXALPHAENABLE: return XbRenderStateVertexAlphaEnable(number);
        case qvRENDERSTATEBORDERCOLOUR:
            QvXboxSetCachedTextureStageState(0, TSS_BORDERCOLOR, static_cast<uint32_t>(number));
            return true;
        case qvRENDERSTATEFOGENABLE:
            QvXboxSetCachedRenderState(RS_FOGENABLE, static_cast<uint32_t>(number));
            return true;
        case qvRENDERSTATEFOGCOLOUR:
            QvXboxSetCachedRenderState(RS_FOGCOLOR, static_cast<uint32_t>(number));
            return true;
        case qvRENDERSTATEFOGTYPE: {
            const int32_t fogType = number;
            QVASSERT(fogType < NUMFOGMODES);
            QVASSERT(fogType >= 0);
            if (!StateInRange(fogType, NUMFOGMODES)) return false;
            SetRemembered(&states.fogType, fogType, RS_FOGTABLEMODE, fogTable);
            return true;
        }
        case qvRENDERSTATEFOGDENSITY: {
            const float* density = static_cast<const float*>(param);
            QVCHECK(density != NULL, false);
            uint32_t bits = 0;
            // The cache stores 32-bit words, so the float's bits are copied, not converted: 1.0f
            // travels as 0x3F800000. The getter writes the same bits, so its caller reads a float
            // again.
            std::memcpy(&bits, density, sizeof bits);
            QvXboxSetCachedRenderState(RS_FOGDENSITY, bits);
            return true;
        }
        case qvRENDERSTATECULLMODE: {
            const int32_t cullMode = number;
            QVASSERT(cullMode < NUMCULLMODES);
            QVASSERT(cullMode >= 0);
            if (!StateInRange(cullMode, NUMCULLMODES)) return false;
            SetRemembered(&states.cullMode, cullMode, RS_CULLMODE, cullTable);
            return true;
        }
        case qvRENDERSTATESTENCILENABLE:
            QvXboxSetCachedRenderState(RS_STENCILENABLE, static_cast<uint32_t>(number));
            return true;
        case qvRENDERSTATESTENCILFAIL:
            if (!StencilOperationInRange(number)) return false;
            SetRemembered(&states.stencilFail, number, RS_STENCILFAIL, stencilTable);
            return true;
        case qvRENDERSTATESTENCILZFAIL:
            if (!StencilOperationInRange(number)) return false;
            SetRemembered(&states.stencilZFail, number, RS_STENCILZFAIL, stencilTable);
            return true;
        case qvRENDERSTATESTENCILPASS:
            if (!StencilOperationInRange(number)) return false;
            SetRemembered(&states.stencilPass, number, RS_STENCILPASS, stencilTable);
            return true;
        case qvRENDERSTATESTENCILFUNCTION: {
            const int32_t function = number;
            QVASSERT(function < NUMCMPFUNCTIONS);
            QVASSERT(function >= 0);
            if (!StateInRange(function, NUMCMPFUNCTIONS)) return false;
            SetRemembered(&states.stencilFunction, function, RS_STENCILFUNC, compareTable);
            return true;
        }
        case qvRENDERSTATESTENCILREFERENCE:
            QvXboxSetCachedRenderState(RS_STENCILREF, static_cast<uint32_t>(number));
            return true;
        case qvRENDERSTATESTENCILMASK:
            QvXboxSetCachedRenderState(RS_STENCILMASK, static_cast<uint32_t>(number));
            return true;
        case qvRENDERSTATESTENCILWRITEMASK:
            QvXboxSetCachedRenderState(RS_STENCILWRITEMASK, static_cast<uint32_t>(number));
            return true;
        case qvRENDERSTATEALPHATESTFUNCTION: return AlphaTestFunction(number);
        case qvRENDERSTATEALPHATESTREFERENCE:
            QvXboxSetCachedRenderState(RS_ALPHAREF, static_cast<uint32_t>(number));
            return true;
        default:
            return false;
    }
}

bool _qvXbGetRenderState(int32_t state, void* value) {
    QVCHECK(value != NULL, false);
    switch (state) {
        case qvRENDERSTATETEXTURERASTER:
            // A whole pointer is copied here, so the destination needs room for one, not just the
            // four bytes that suffice for the other states.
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
        case qvRENDERSTATEBORDERCOLOUR: {
            uint32_t colour = 0;
            QvXboxGetCachedTextureStageState(0, TSS_BORDERCOLOR, &colour);
            return WriteWord(value, colour);
        }
        // States sent without a table, such as this one, can be answered with the cached word,
        // which is also the engine's value. Table-driven states answer from the record instead, in
        // engine values.
        case qvRENDERSTATEFOGENABLE: return WriteWord(value, CachedRenderState(RS_FOGENABLE));
        case qvRENDERSTATEFOGCOLOUR: return WriteWord(value, CachedRenderState(RS_FOGCOLOR));
        case qvRENDERSTATEFOGTYPE: return WriteWord(value, states.fogType);
        case qvRENDERSTATEFOGDENSITY: return WriteWord(value, CachedRenderState(RS_FOGDENSITY));
        case qvRENDERSTATECULLMODE: return WriteWord(value, states.cullMode);
        case qvRENDERSTATESTENCILENABLE: return WriteWord(value, CachedRenderState(RS_STENCILENABLE));
        case qvRENDERSTATESTENCILFAIL: return WriteWord(value, states.stencilFail);
        case qvRENDERSTATESTENCILZFAIL: return WriteWord(value, states.stencilZFail);
        case qvRENDERSTATESTENCILPASS: return WriteWord(value, states.stencilPass);
        case qvRENDERSTATESTENCILFUNCTION: return WriteWord(value, states.stencilFunction);
        case qvRENDERSTATESTENCILREFERENCE: return WriteWord(value, CachedRenderState(RS_STENCILREF));
        case qvRENDERSTATESTENCILMASK: return WriteWord(value, CachedRenderState(RS_STENCILMASK));
        case qvRENDERSTATESTENCILWRITEMASK:
            return WriteWord(value, CachedRenderState(RS_STENCILWRITEMASK));
        case qvRENDERSTATEALPHATESTFUNCTION: return WriteWord(value, states.alphaTestFunction);
        case qvRENDERSTATEALPHATESTREFERENCE: return WriteWord(value, CachedRenderState(RS_ALPHAREF));
        default:
            return false;
    }
}

void _qvXbRenderStateOpen() {
    // The reset comes before the shader calls, which go straight to the device:
    // QvXboxSetCurrentVertexShader(0) would find 0 already recorded and send nothing. The
    // anisotropy offset lies outside the record and so is kept.
    states = startStates;
    gfx::D3DDevice_SetVertexShader(0);
    gfx::D3DDevice_SetPixelShader(nullptr);
    _qvXbCacheInit();
}

void QvXboxRenderStateSetTexture(const QvTexture* texture, int32_t stage) {
    QVASSERT(stage < NUMSTAGES);
    if (stage < 0 || stage >= NUMSTAGES) return;
    if (texture == nullptr) {
        // Null unbinds the raster and leaves the stage's addressing, filter and anisotropy as they
        // are.
        XbRenderStateTextureStageRaster(nullptr, stage);
        return;
    }
    const int32_t addressU = QvTextureGetAddressingU(texture);
    const int32_t addressV = QvTextureGetAddressingV(texture);
    int32_t filterMode = QvTextureGetFilterMode(texture);
    int32_t anisotropy = 1;
    if (anisotropyOffset > 0) {
        // The byte lies at this offset from the start of the texture. A value of 4 turns filter
        // mode 2 into 10, whose entry is {3, 0}; 0 or 1 leaves the mode alone.
        anisotropy = reinterpret_cast<const uint8_t*>(texture)[anisotropyOffset];
        if (anisotropy >= 2) filterMode |= qvXBFILTERANISOTROPIC;
    }
    // A texture's own modes come from its 4- and 8-bit fields: refuse what
    // the tables do not hold rather than index past them.
    const bool inRange = AddressInRange(addressU, stage) && AddressInRange(addressV, stage) &&
                         FilterInRange(filterMode, stage);
    const uint32_t deviceStage = static_cast<uint32_t>(stage);
    // Stages 1 to 3 have no record to compare with, so all their settings go to the cache at each
    // bind.
    if (inRange && stage != 0) {
        SetStageAddress(deviceStage, TSS_ADDRESSU, addressU);
        SetStageAddress(deviceStage, TSS_ADDRESSV, addressV);
        SetStageFilter(deviceStage, filterMode);
        QvXboxSetCachedTextureStageState(deviceStage, TSS_MAXANISOTROPY, static_cast<uint32_t>(anisotropy));
    } else if (inRange) {
        // Comparing first saves the calls when successive textures share modes. The setters also
        // update the record the getter answers from, so binding a texture on stage 0 changes the
        // engine's address and filter states as well.
        if (addressU != states.addressU) XbRenderStateTextureAddressU(addressU, 0);
        if (addressV != states.addressV) XbRenderStateTextureAddressV(addressV, 0);
        if (filterMode != states.textureFilter) XbRenderStateTextureFilter(filterMode, 0);
        if (anisotropy != states.maxAnisotropy) {
            states.maxAnisotropy = anisotropy;
            QvXboxSetCachedTextureStageState(0, TSS_MAXANISOTROPY, static_cast<uint32_t>(anisotropy));
        }
    }
    // Reached even when the modes were refused: the raster is then bound with the modes the stage
    // already had.
    XbRenderStateTextureStageRaster(texture->raster, stage);
}

void _qvXboxSetTextureAnisotropyOffset(int32_t anisotTextureOffset) {
    // Offset 0 is reserved: QvXboxRenderStateSetTexture takes it to mean that textures carry no
    // anisotropy byte, and uses 1.
    QVASSERT(anisotTextureOffset > 0);
    if (anisotTextureOffset <= 0) return;
    anisotropyOffset = anisotTextureOffset;
}

void QvXboxSetCurrentVertexShader(uint32_t shader) {
    // A shader set on the device by another route is not seen here, and a later request for the
    // recorded one would be skipped.
    if (shader == states.vertexShader) return;
    states.vertexShader = shader;
    gfx::D3DDevice_SetVertexShader(shader);
}

uint32_t QvXboxGetCurrentVertexShader() { return states.vertexShader; }

void QvXboxSetCurrentPixelShader(const platform::gfx::D3DPixelShader* shader) {
    if (shader == states.pixelShader) return;
    states.pixelShader = shader;
    // The resync has to follow this call, since it is the call that alters the texture-modes
    // state.
    gfx::D3DDevice_SetPixelShader(shader);
    // The device loads the shader's texture modes into this state itself.
    _qvXbRenderStateResync(gfx::D3DRS_PSTEXTUREMODES);
}

const platform::gfx::D3DPixelShader* QvXboxGetCurrentPixelShader() { return states.pixelShader; }

void _qvXbRenderStateTextureRasterPurge(const QvRaster* raster) {
    // Binding null clears the device texture, the texture alpha and the record together. Other
    // stages are not searched, since only stage 0's raster is recorded.
    if (raster != nullptr && raster == states.textureRaster) XbRenderStateTextureStageRaster(nullptr, 0);
}

uint32_t _qvXbBlendFunctionToDevice(int32_t function) {
    return function >= 0 && function < NUMBLENDMODES ? blendTable[function] : 0;
}
