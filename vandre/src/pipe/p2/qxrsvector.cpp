// Render-state vectors: defaults, copies and the driver's current states.
#include "vandre/src/pipe/p2/qxrsvector.h"

#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvrenderstate.h"

namespace {

// Fills, copies and frees saved sets of render states, built around one default vector in the
// pipeline module's globals. Before the engine starts, that default can take the constant table
// below; afterwards new vectors begin as copies of it and may then be overlaid with the states the
// driver reports.
constexpr uint32_t vectorHint = qvMEMHINTOBJECT | uint32_t{qvRENDERPIPELINEPLUGINID};

// The values are positional, so they must follow the field order of QxRenderStateVector. The flags
// come to 0x1 | 0x2 | 0x4 = 0x7, which leaves vertex alpha off.
constexpr QxRenderStateVector builtInDefaults = {
    qxRSVFLAGPERSPECTIVE | qxRSVFLAGZTEST | qxRSVFLAGZWRITE,
    qvSHADEMODEGOURAUD,
    5,  // source alpha
    6,  // inverse source alpha
    nullptr,
    1,  // wrap
    1,
    2,  // linear
    0xFFFFFFFF,
    0,
    0xFFFFFFFF,
};

bool EngineStarted() { return QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED; }

QxRenderStateVector* ModuleDefault() {
    QxPipelineGlobals* globals = _qxPipelineGlobals();
    return globals != nullptr ? &globals->defaultRenderState : nullptr;
}

uint32_t StateWord(QvRenderState state, uint32_t fallback) {
    // Seeded with the fallback, so a read that writes nothing hands the fallback back.
    uint32_t value = fallback;
    QvRenderStateGet(state, &value);
    return value;
}

}  // namespace

QxRenderStateVector* QxRenderStateVectorSetDefaultRenderStateVector(QxRenderStateVector* vector) {
    if (vector == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NULLP);
        return nullptr;
    }
    QxRenderStateVector* moduleDefault = ModuleDefault();
    if (EngineStarted() && moduleDefault != nullptr) {
        if (vector != moduleDefault) *vector = *moduleDefault;
        return vector;
    }
    // Also reached when the engine runs but the globals are missing: moduleDefault is then null,
    // which vector can't equal here, so the call fails without writing.
    if (vector != moduleDefault) {
        QVERROR(qvCOREPLUGINID, E_QV_PLUGINNOTINIT);
        return nullptr;
    }
    *vector = builtInDefaults;
    return vector;
}

QxRenderStateVector* QxRenderStateVectorGetDefaultRenderStateVector() {
    QxRenderStateVector* moduleDefault = ModuleDefault();
    if (!EngineStarted() || moduleDefault == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_PLUGINNOTINIT);
        return nullptr;
    }
    // The live default, not a copy: changes made through this pointer carry into vectors created
    // later.
    return moduleDefault;
}

QxRenderStateVector* QxRenderStateVectorCreate(bool current) {
    QxRenderStateVector* moduleDefault = ModuleDefault();
    if (!EngineStarted() || moduleDefault == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_PLUGINNOTINIT);
        return nullptr;
    }
    auto* vector =
        static_cast<QxRenderStateVector*>(QvMalloc(sizeof(QxRenderStateVector), vectorHint));
    if (vector == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int32_t>(sizeof(QxRenderStateVector)));
        return nullptr;
    }
    *vector = *moduleDefault;
    if (current) QxRenderStateVectorLoadDriverState(vector);
    return vector;
}

void QxRenderStateVectorDestroy(QxRenderStateVector* vector) {
    if (vector == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NULLP);
        return;
    }
    // Frees the vector alone, not the raster it points to. The module default lives inside the
    // globals and must not be passed here.
    QvFree(vector);
}

QxRenderStateVector* QxRenderStateVectorLoadDriverState(QxRenderStateVector* vector) {
    if (vector == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NULLP);
        return nullptr;
    }
    static constexpr struct {
        QvRenderState state;
        uint32_t flag;
    } flagStates[] = {
        {qvRENDERSTATETEXTUREPERSPECTIVE, qxRSVFLAGPERSPECTIVE},
        {qvRENDERSTATEZTESTENABLE, qxRSVFLAGZTEST},
        {qvRENDERSTATEZWRITEENABLE, qxRSVFLAGZWRITE},
        {qvRENDERSTATEVERTEXALPHAENABLE, qxRSVFLAGVERTEXALPHA},
    };
    // Flags start from zero, so unlike the other fields they keep no earlier value. With
    // perspective and z-write on and the other two states zero, the result is 0x1 | 0x4 = 0x5.
    vector->flags = 0;
    for (const auto& entry : flagStates)
        if (StateWord(entry.state, 0) != 0) vector->flags |= entry.flag;

    vector->shadeMode = StateWord(qvRENDERSTATESHADEMODE, vector->shadeMode);
    vector->srcBlend = StateWord(qvRENDERSTATESRCBLEND, vector->srcBlend);
    vector->destBlend = StateWord(qvRENDERSTATEDESTBLEND, vector->destBlend);
    QvRaster* raster = vector->textureRaster;
    QvRenderStateGet(qvRENDERSTATETEXTURERASTER, &raster);
    vector->textureRaster = raster;

    uint32_t addressing = vector->addressModeU;
    // One combined mode sets both axes. When that read fails, U and V are read separately, each
    // falling back to its own earlier value.
    if (QvRenderStateGet(qvRENDERSTATETEXTUREADDRESS, &addressing)) {
        vector->addressModeU = vector->addressModeV = addressing;
    } else {
        vector->addressModeU = StateWord(qvRENDERSTATETEXTUREADDRESSU, vector->addressModeU);
        vector->addressModeV = StateWord(qvRENDERSTATETEXTUREADDRESSV, vector->addressModeV);
    }
    vector->filterMode = StateWord(qvRENDERSTATETEXTUREFILTER, vector->filterMode);
    vector->borderColor = StateWord(qvRENDERSTATEBORDERCOLOUR, vector->borderColor);
    vector->fogType = StateWord(qvRENDERSTATEFOGTYPE, vector->fogType);
    vector->fogColor = StateWord(qvRENDERSTATEFOGCOLOUR, vector->fogColor);
    return vector;
}
