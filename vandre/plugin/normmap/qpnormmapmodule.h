#pragma once

// The normal-map module's record, shared by the plug-in and its console
// pipelines.

#include <cstdint>

#include "vandre/plugin/normmap/qpnormmap.h"

struct NormMapGlobals {
    int32_t materialOffset = -1;
    int32_t worldOffset = -1;
    int32_t numInstances = 0;
    QxPipeline* atomicPipeline = nullptr;
    QxPipeline* sectorPipeline = nullptr;
    QpLight* mainLight = nullptr;
    QpLight* ambientLight = nullptr;
};

extern NormMapGlobals _qpNormMapGlobals;

// The engine plug-in's open and close: the first open makes the pipelines
// and shaders, the last close releases them.
void* _qpNormMapOpen(void* instance, int32_t offset, int32_t size);
void* _qpNormMapClose(void* instance, int32_t offset, int32_t size);
