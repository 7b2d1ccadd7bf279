#pragma once

// The physics kit's memory manager: small blocks tagged with a memory class
// come from fixed-size block pools, one set of pools per class, sized ahead
// for a level's worth of physics objects and walked first fit in table order;
// everything else (and what overflows a pool) comes from the program heap,
// aligned to 16 or more. It also gives the kit its 64 KB scratch stack area.
//
// The physics manager makes one, makes its pools, installs it in the kit and
// drops it after the kit has stopped. Every memory keeps its own pool records
// and class index. Main thread only; nothing is locked.
//
// Failures: a pool that cannot be made is left out of every walk (InitPools
// answers false); heap exhaustion asserts "p" or "pData" and answers null
// (the kit layer then refuses its operations: MemoryOperation); a
// memory class outside 0 to 52 asserts and is served by (and freed to) the
// heap.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/allocator.h"
#include "framework/core/memory/fastpool.h"
#include "platform/physics/kitbase.h"

enum : int32_t { HK_MEMORY_CLASS_MAX = PhysicsKit::kMemoryClassMax };

class PhysicsMemory;

// Serves a pool that has run dry from the heap, and takes such blocks back.
class PhysicsPoolFailureHandler : public PoolFailureHandler {
public:
    explicit PhysicsPoolFailureHandler(PhysicsMemory& memory) : m_memory(memory) {}
    void* HandleFailure(uint32_t size, uint32_t alignment) override;
    void ReleaseMemory(void* pMemory) override;

private:
    PhysicsMemory& m_memory;
};

class PhysicsMemory : public PhysicsKit::Memory {
    PHYSICSKIT_SERVICE()
public:
    static constexpr size_t kStackAreaBytes = 0x10000;
    static constexpr uint32_t kBlockAlignment = 16;

    // One pool of the table: memory class, number of blocks, block size, name.
    struct PoolInfo {
        uint32_t m_Type;
        uint32_t m_NumBlocks;
        uint32_t m_BlockSize;
        char m_Name[32];
    };
    static constexpr int kNumPools = 30;
    static const std::array<PoolInfo, kNumPools> s_aPoolInfos;

    // `heap` (not owned) gives every heap block; the program's global heap by
    // default. Takes the stack area at once.
    explicit PhysicsMemory(IAllocator* heap = nullptr);
    ~PhysicsMemory() override;

    // Makes every pool of the table; false when one could not be made.
    virtual bool InitPools();
    // Deletes the pools and frees their regions. A pool that still lends
    // blocks (objects the kit did not free) is kept until the memory itself
    // goes, since those objects hold the memory alive.
    virtual void ShutdownPools();

    void* Allocate(size_t bytes) override;
    void Deallocate(void* block) override;
    void* AlignedAllocate(size_t alignment, size_t bytes) override;
    void AlignedDeallocate(void* block) override;
    void* AllocateChunk(size_t bytes, int32_t cl) override;
    void DeallocateChunk(void* block, size_t bytes, int32_t cl) override;

    // The pool of table record `index` (null when missing or out of range),
    // and the table index of the pool the class index points at for `cl`
    // (-1 for none), for tests and the memory display.
    const FastPool* GetPool(int index) const;
    int GetFirstPoolIndex(int32_t cl) const;

private:
    struct PoolRecord {
        uint32_t m_Type;
        uint32_t m_BlockSize;
        FastPool* m_pPool;
        void* m_pRegion;
    };
    void FreePools(bool keepBusy);
    // The record that serves (bytes, cl), or null for the heap.
    PoolRecord* FindPool(size_t bytes, int32_t cl);

    IAllocator* m_pHeap;
    void* m_pStackArea = nullptr;
    PhysicsPoolFailureHandler m_failureHandler;
    // The run-time records in table order, then the end record.
    PoolRecord m_pools[kNumPools + 1];
    PoolRecord* m_classIndex[HK_MEMORY_CLASS_MAX];
};
