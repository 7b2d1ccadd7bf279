#pragma once

// A started UI player for the script benchmarks: host callbacks on the C
// library, assertions and prints dropped, the allocators, strings, globals
// and the interpreter. Started once and kept to the end of the program.

#include <cstdint>
#include <cstdlib>

#include "lumo/lumoglobals.h"
#include "lumo/lumointerpreter.h"
#include "lumo/lumoplayer.h"
#include "lumo/string/stringpool.h"

namespace bench {

inline void* LumoHostAlloc(uint32_t size) { return std::malloc(size ? size : 1); }
inline void LumoHostFree(void* block) { std::free(block); }
inline void LumoHostFreeSize(void* block, uint32_t) { std::free(block); }
inline void LumoHostAssert(const char*, const char*, int32_t) {}
inline void LumoHostPrint(const char*, ...) {}

inline void EnsureLumoPlayer() {
    static const bool started = [] {
        gLumoFuncs.pfnMemAlloc = LumoHostAlloc;
        gLumoFuncs.pfnMemFree = LumoHostFree;
        gLumoFuncs.pfnMemFreeSize = LumoHostFreeSize;
        gLumoFuncs.pfnAssertFail = LumoHostAssert;
        gLumoFuncs.pfnDebugPrint = LumoHostPrint;
        LumoSetBreakOnAssert(0);
        LumoAllocatorInit(16384, 16384, 16384, 16384);
        LumoSetCoreInitialized(true);
        ZuString::StaticInit();
        LumoInitParms parms;
        gpReleaseAtEndVector = new LumoValueVector(static_cast<uint32_t>(parms.iNewValueListSize));
        StringPool::Init(parms.iStringPoolSize);
        LumoValue::StaticInit();
        gLumoActionInterpreter.Init(parms);
        return true;
    }();
    (void)started;
}

}  // namespace bench
