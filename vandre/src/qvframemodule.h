#pragma once

// Engine-internal: the frame module's state, shared with the code that
// streams frame hierarchies.

#include <cstdint>

#include "vandre/src/plcore/qvplugin.h"
#include "vandre/src/qvframe.h"

struct QvFrameModule {
    int32_t globalsOffset;
    int32_t numInstances;
    QvFrameGlobals* globals;  // the open instance's slice; null while closed
};

extern QvFrameModule frameModule;

// The frame plug-in registry: the bare frame rounded up to 16 bytes, then
// every plug-in's data.
extern QvPluginRegistry frameTKList;
