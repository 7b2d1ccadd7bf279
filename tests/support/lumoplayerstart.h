#pragma once

// The UI player started on the C library for the fuzz targets, the seed
// writer and the script benchmarks: host callbacks on malloc and free,
// assertions and prints swallowed, the pool allocators and string statics
// (StartLumoMemory, alone for targets that need only strings), and those
// with the release list, string pool, globals and interpreter
// (StartLumoPlayer). One of them, once per process.

#include <cstdint>
#include <cstdlib>

#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoplayer.h"
#include "lumo/string/stringpool.h"
#include "lumo/string/zustring.h"

namespace lumohost {

inline void* LumoHostAlloc(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
inline void LumoHostFree(void* block) { std::free(block); }
inline void LumoHostFreeSize(void* block, uint32_t) { std::free(block); }
inline void LumoHostAssert(const char*, const char*, int32_t) {}
inline void LumoHostPrint(const char*, ...) {}

inline bool StartLumoMemory() {
    gLumoFuncs.pfnMemAlloc = LumoHostAlloc;
    gLumoFuncs.pfnMemFree = LumoHostFree;
    gLumoFuncs.pfnMemFreeSize = LumoHostFreeSize;
    gLumoFuncs.pfnAssertFail = LumoHostAssert;
    gLumoFuncs.pfnDebugPrint = LumoHostPrint;
    LumoSetBreakOnAssert(0);
    LumoAllocatorInit(16384, 16384, 16384, 16384);
    ZuString::StaticInit();
    return true;
}

// The memory, then the release list, string pool, globals and interpreter.
inline bool StartLumoPlayer() {
    StartLumoMemory();
    LumoSetCoreInitialized(true);
    LumoInitParms parms;
    gpReleaseAtEndVector = new LumoValueVector(static_cast<uint32_t>(parms.iNewValueListSize));
    StringPool::Init(parms.iStringPoolSize);
    LumoValue::StaticInit();
    gLumoActionInterpreter.Init(parms);
    return true;
}

}  // namespace lumohost
