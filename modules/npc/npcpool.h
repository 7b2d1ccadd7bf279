#pragma once

// The NPC code's shared fixed pools: one pool of Count blocks of T for the
// whole program, made on its first use and never destroyed (records may be
// given back during program exit). An exhausted pool reports "ERROR: out of
// memory in Pool::Allocate" and answers null, so that callers can skip the
// record instead of stopping the game. Main thread only.

#include <algorithm>
#include <cstdint>
#include <new>

#include "common/assert.h"
#include "framework/core/memory/fastpool.h"

// The cell a std::list of pointers allocates: two links and the value. The
// pool refuses a request above its entry size, so a mismatch shows at once.
template <class T>
struct NPCListCell {
    void* pNext;
    void* pPrev;
    T* pValue;
};

namespace npcpool {

class ReportingFailureHandler : public PoolFailureHandler {
public:
    void* HandleFailure(uint32_t /*size*/, uint32_t /*alignment*/) override {
        ZU_WARNING(false, "ERROR: out of memory in Pool::Allocate\n");
        return nullptr;
    }
};

inline ReportingFailureHandler g_failureHandler;

}  // namespace npcpool

// Blocks are sizeof (T), aligned to max (4, alignof (T)); null only when the
// region itself could not be had.
template <class T, uint32_t Count>
FastPoolIAllocator* NPCSharedPool() {
    static FastPoolIAllocator* s_pPool = [] {
        constexpr uint32_t align = std::max<uint32_t>(4, alignof(T));
        const uint64_t regionSize = FastPool::GetRegionSize(sizeof(T), align, Count);
        auto* region = new (std::nothrow) uint8_t[regionSize];
        ZU_CHECK_MSG(region != nullptr, static_cast<FastPoolIAllocator*>(nullptr), "region");
        auto* pool = new (std::nothrow) FastPoolIAllocator(region, static_cast<uint32_t>(regionSize), sizeof(T), align);
        ZU_CHECK_MSG(pool != nullptr, pool, "pool");
        pool->GetPool().SetFailureHandler(&npcpool::g_failureHandler);
        return pool;
    }();
    return s_pPool;
}
