#include "vandre/src/qvengine.h"

// Free lists are on until the engine's init says otherwise, so an entry is
// never allocated through an empty slot.
QvGlobals qvEngineGlobals = {
    nullptr, 0, {nullptr, nullptr, nullptr, nullptr}, _qvFreeListAllocReal, _qvFreeListFreeReal,
};

uint32_t QvEngineGetVersion() { return 0x37002; }
