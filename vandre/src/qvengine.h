#pragma once

// The engine instance: one static globals record per process. Only the fields
// that the debug, memory and free-list modules use are here so far; the
// fields in between and the engine plug-in slices that follow the record join
// them as the lifecycle is built.

#include <cstdint>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvmemory.h"

struct QvGlobals {
    QvDebugHandler debugHandler;  // null: reports are dropped
    int32_t traceState;           // 32-bit boolean
    QvMemoryFuncTable memoryTable;
    // Every fixed-size engine object comes through these: free-list entries,
    // or plain heap blocks when free lists are off.
    QvFreeListAllocFunction objectAlloc;
    QvFreeListFreeFunction objectFree;
};

extern QvGlobals qvEngineGlobals;

#define QVSRCGLOBAL(variable) (qvEngineGlobals.variable)

// 0x37002: version 3.7.0.2.
uint32_t QvEngineGetVersion();
