#pragma once

// Plug-in-internal: the delta-morph module's state, shared by its geometry
// and atomic halves.

#include <cstdint>

struct QpDMorphModule {
    int32_t numInstances = 0;  // engine instances that opened the plug-in
    int32_t geometryOffset = -1;
    int32_t atomicOffset = -1;
};

extern QpDMorphModule qpDMorphModule;
