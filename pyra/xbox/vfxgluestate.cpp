// The effects' default device state and the engine-side texture binding.
#include "pyra/xbox/vfxgluestate.h"

#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"

void Glue_SetDefaultRenderState() {
    auto engine = [](int32_t state, uintptr_t value) { _qvXbSetRenderState(state, reinterpret_cast<void*>(value)); };
    QvXboxSetCachedRenderState(0x8F, 1);       // depth enable
    QvXboxSetCachedRenderState(0x39, 0x203);   // depth function: less or equal
    QvXboxSetCachedRenderState(0x40, 1);       // depth write
    engine(qvRENDERSTATEZTESTENABLE, 1);
    engine(qvRENDERSTATEZWRITEENABLE, 1);
    engine(qvRENDERSTATETEXTURERASTER, 0);
    QvXboxSetCachedTextureStageState(0, 4, 2);  // minification: linear
    QvXboxSetCachedTextureStageState(0, 3, 2);  // magnification
    QvXboxSetCachedTextureStageState(0, 5, 2);  // mip filter
    engine(qvRENDERSTATETEXTUREFILTER, 2);
    QvXboxSetCachedTextureStageState(0, 0, 1);  // address u: wrap
    QvXboxSetCachedTextureStageState(0, 1, 1);  // address v
    engine(qvRENDERSTATETEXTUREADDRESSU, 1);
    engine(qvRENDERSTATETEXTUREADDRESSV, 1);
    QvXboxSetCachedRenderState(0x4A, 0x8006);  // blend operation: add
    QvXboxSetCachedRenderState(0x3E, 0x302);   // source alpha
    QvXboxSetCachedRenderState(0x3F, 0x303);   // inverse source alpha
    engine(qvRENDERSTATESRCBLEND, 5);
    engine(qvRENDERSTATEDESTBLEND, 6);
    QvXboxSetCachedRenderState(0x3B, 0);  // alpha blend off
    QvXboxSetCachedRenderState(0x3C, 0);  // alpha test off
    engine(qvRENDERSTATEVERTEXALPHAENABLE, 0);
    QvXboxSetCachedRenderState(0x93, 0x900);  // cull clockwise
    engine(qvRENDERSTATECULLMODE, 2);
    QvXboxSetCachedRenderState(0x3A, 0x204);  // alpha function: greater
    engine(qvRENDERSTATEALPHATESTFUNCTION, 5);
}

void Glue_BindTexture(QvTexture* texture) {
    _qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, texture != nullptr ? QvTextureGetRaster(texture) : nullptr);
}
