#pragma once

// Render-state vectors: a saved set of the engine's common render states.
// The pipeline module keeps a default one, filled when it opens; every other
// vector needs a started engine (E_QV_PLUGINNOTINIT before). Rendering
// thread only.

#include <cstdint>

struct QvRaster;

enum : uint32_t {
    qxRSVFLAGPERSPECTIVE = 0x1,   // render state 5
    qxRSVFLAGZTEST = 0x2,         // 6
    qxRSVFLAGZWRITE = 0x4,        // 8
    qxRSVFLAGVERTEXALPHA = 0x8,   // 12
};

struct QxRenderStateVector {
    uint32_t flags;
    uint32_t shadeMode;      // render state 7
    uint32_t srcBlend;       // 10
    uint32_t destBlend;      // 11
    QvRaster* textureRaster; // 1
    uint32_t addressModeU;   // 2, or 3
    uint32_t addressModeV;   // 2, or 4
    uint32_t filterMode;     // 9
    uint32_t borderColor;    // 13
    uint32_t fogType;        // 16
    uint32_t fogColor;       // 15
};

// Before the engine starts only the module's own default vector may be
// passed, and it gets the built-in defaults; after, the module's default is
// copied into vector. Null (E_QV_NULLP, E_QV_PLUGINNOTINIT) on failure.
QxRenderStateVector* QxRenderStateVectorSetDefaultRenderStateVector(QxRenderStateVector* vector);
QxRenderStateVector* QxRenderStateVectorGetDefaultRenderStateVector();
// current false: a copy of the default; true: the current render states.
QxRenderStateVector* QxRenderStateVectorCreate(bool current);
void QxRenderStateVectorDestroy(QxRenderStateVector* vector);
// Reads the current render states into vector.
QxRenderStateVector* QxRenderStateVectorLoadDriverState(QxRenderStateVector* vector);
