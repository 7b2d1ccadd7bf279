#pragma once

// A started engine for one benchmark, over the C library's heap unless a
// memory table is given, with the plug-ins that `attach` registers between
// init and open (a clump's frame needs the world plug-in, say) and the
// resource arena's size (0: the engine's default). Its device start opens
// the driver's memory manager and initialises the state cache. Made first
// and destroyed last by a scene that holds it, the engine outlives what the
// scene builds in it.

#include <cstdint>
#include <cstdlib>

#include "vandre/src/qvengine.h"

namespace bench {

inline void* Malloc(uint32_t size, uint32_t) { return std::malloc(size); }
inline void Free(void* block) { std::free(block); }
inline void* Resize(void* block, uint32_t size, uint32_t) { return std::realloc(block, size); }
inline void* Calloc(uint32_t count, uint32_t size, uint32_t) { return std::calloc(count, size); }
inline const QvMemoryFuncTable heapTable = {Malloc, Free, Resize, Calloc};

class StartedEngine {
public:
    explicit StartedEngine(const QvMemoryFuncTable* table = &heapTable, bool (*attach)() = nullptr,
                           uint32_t arenaBytes = 0) {
        const QvEngineOpenArgs args = {0};
        started = QvEngineInit(table, 0, arenaBytes) && (attach == nullptr || attach()) && QvEngineOpen(&args) &&
                  QvEngineStart();
    }
    ~StartedEngine() {
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
    }
    StartedEngine(const StartedEngine&) = delete;
    StartedEngine& operator=(const StartedEngine&) = delete;
    bool started = false;
};

}  // namespace bench
