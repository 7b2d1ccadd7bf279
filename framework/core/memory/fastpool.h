#pragma once

// Fixed-size block pools over memory their owner supplies. A FastPool threads
// equally sized blocks of one region into an intrusive free list and hands
// them out in constant time without touching a heap: from the region's top
// downwards at first, then the most recently freed block first. A
// FastPoolGroup lays several pools of different block sizes out in one region
// (their bookkeeping included) and serves a request from the first pool in
// spec order that fits and has a block left.
//
// When nothing is left, an optional PoolFailureHandler supplies the memory
// and later takes it back through its release hook; without one exhaustion is
// the fatal error "ERROR: out of memory in Pool::Allocate\n" and the answer is
// null. Misuse (a null or foreign pointer, a destroyed pool, a bad alignment,
// a small region) raises an assertion and changes nothing.
//
// No locking: a pool belongs to one owner on one thread. The region always
// stays the caller's; it must be aligned to the entry alignment.

#include <cstdint>
#include <cstring>

#include "common/allocator.h"

enum : uint32_t {
    // The smallest entry alignment and the minimum rounding of every entry.
    POOL_BLOCK_ALIGNMENT = 4,
    // The alignment a group asks its failure handler for.
    POOL_GROUP_FAILURE_ALIGNMENT = 16,
};

class PoolFailureHandler {
public:
    virtual ~PoolFailureHandler() = default;
    // Memory for one block that the pool could not give.
    virtual void* HandleFailure(uint32_t size, uint32_t alignment) = 0;
    // Takes back memory that HandleFailure gave out.
    virtual void ReleaseMemory(void* /*pMemory*/) {}
};

class FastPool {
public:
    FastPool() = default;
    ~FastPool() { Destroy(); }
    FastPool(const FastPool&) = delete;
    FastPool& operator=(const FastPool&) = delete;

    // The entry size rounded up to the effective alignment (the requested
    // one, at least 4); never below a pointer, which a free block holds. In
    // 64 bits: the largest sizes round past 32.
    static uint64_t GetAlignedEntrySize(uint32_t entrySize, uint32_t entryAlign);
    // Stride x count, in 64 bits: a caller checks it against what it can give.
    static uint64_t GetRegionSize(uint32_t entrySize, uint32_t entryAlign, uint32_t entryCount);

    // Threads every whole stride of the region. A bad alignment asserts and
    // leaves no pool (null); else answers this pool.
    FastPool* Create(void* region, uint32_t regionSize, uint32_t entrySize, uint32_t entryAlign);
    // Forgets the region; later use asserts "Invalid Pool - may have been deleted".
    void Destroy();

    // The common cases (a block on the free list; a block of the region
    // coming back) inline, since display lists take and return one block per
    // element; the rest (exhaustion, misuse, foreign blocks) out of line.
    void* Allocate() {
        void* block = m_pHead;
        if (block == nullptr) return AllocateSlow();
        std::memcpy(&m_pHead, block, sizeof(m_pHead));
        --m_numFree;
        return block;
    }
    void Free(void* pMemory) {
        if (!Contains(pMemory)) {
            FreeSlow(pMemory);
            return;
        }
        std::memcpy(pMemory, &m_pHead, sizeof(m_pHead));
        m_pHead = pMemory;
        ++m_numFree;
    }
    void SetFailureHandler(PoolFailureHandler* handler) { m_pFailureHandler = handler; }

    uint32_t GetEntrySize() const { return m_entrySize; }
    uint32_t GetNumFree() const { return m_numFree; }
    uint32_t GetNumEntries() const;
    uint32_t GetNumUsed() const { return GetNumEntries() - m_numFree; }
    // Entry size x free blocks; the entry size also through the out pointer.
    uint32_t GetFreeBytes(uint32_t* pEntrySize = nullptr) const;
    // True when the pointer lies in the region.
    bool Contains(const void* pMemory) const {
        const auto address = reinterpret_cast<uintptr_t>(pMemory);
        const auto start = reinterpret_cast<uintptr_t>(m_pRegion);
        return m_pRegion != nullptr && address >= start && address - start < m_memSize;
    }

private:
    void* AllocateSlow();
    void FreeSlow(void* pMemory);

    void* m_pRegion = nullptr;
    uint32_t m_memSize = 0;
    void* m_pHead = nullptr;
    uint32_t m_entrySize = 0;
    uint32_t m_entryAlign = 0;
    uint32_t m_numFree = 0;
    PoolFailureHandler* m_pFailureHandler = nullptr;
};

struct PoolSpec {
    uint32_t entrySize;
    uint32_t entryAlign;
    uint32_t entryCount;
};

class FastPoolGroup {
public:
    FastPoolGroup() = default;
    ~FastPoolGroup() { Destroy(); }
    FastPoolGroup(const FastPoolGroup&) = delete;
    FastPoolGroup& operator=(const FastPoolGroup&) = delete;

    // Every pool's block area, then room for one pool object and one pool
    // pointer per pool (the areas' end rounded up so that those are aligned);
    // 0 for no pools.
    static uint64_t GetRequiredMemorySize(const PoolSpec* poolSpecArray, int32_t numPools);

    // Block areas from the region's start in reverse spec order, then the
    // pool objects and the pointer array at its end. A region too small
    // asserts "Region not large enough" and leaves no group (null).
    FastPoolGroup* Create(void* region, uint32_t regionSize, const PoolSpec* poolSpecArray,
                          int32_t numPools);
    void Destroy();

    void* Allocate(uint32_t size);
    void Free(void* pMemory);
    void SetFailureHandler(PoolFailureHandler* handler) { m_pFailureHandler = handler; }

    // Free bytes of all pools; the largest entry size through the out pointer.
    uint32_t GetFreeBytes(uint32_t* pLargestEntrySize = nullptr) const;
    uint32_t GetLargestEntrySize() const;
    int32_t GetNumPools() const { return m_numPools; }
    FastPool* GetPool(int32_t index) const;

private:
    void* m_pRegion = nullptr;
    uint32_t m_regionSize = 0;
    int32_t m_numPools = 0;
    FastPool** m_ppPools = nullptr;
    PoolFailureHandler* m_pFailureHandler = nullptr;
};

// An allocator over one pool, for containers that must not touch the heap.
// It starts with one reference; the last Release destroys it (it must have
// been made with new). The region stays the caller's.
class FastPoolIAllocator : public Zu::Allocator::IAllocator {
public:
    FastPoolIAllocator(void* region, uint32_t regionSize, uint32_t entrySize, uint32_t entryAlign);
    ~FastPoolIAllocator() override = default;

    // A request above the entry size asserts; the parameters are not used.
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam* params) override;
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    FastPool& GetPool() { return m_pool; }

private:
    FastPool m_pool;
    uint32_t m_refCount;
};

// An allocator over a pool group laid out in the caller's region. A request
// takes a block from the smallest pool that fits and never spills into a
// larger one, so that each pool bounds exactly what its users may hold: an
// exhausted pool reports "ERROR: out of memory in Pool::Allocate\n" and the
// answer is null. It starts with one reference; the last Release destroys it
// (it must have been made with new). The region stays the caller's.
class FastPoolGroupIAllocator : public Zu::Allocator::IAllocator {
public:
    FastPoolGroupIAllocator(void* region, uint32_t regionSize, const PoolSpec* poolSpecArray,
                            int32_t numPools);
    ~FastPoolGroupIAllocator() override = default;

    // A request above every entry size asserts and answers null.
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam* params) override;
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // The smallest pool whose entries hold `size` bytes, or null.
    FastPool* FindPool(uint32_t size) const;
    FastPoolGroup& GetGroup() { return m_group; }

private:
    FastPoolGroup m_group;
    uint32_t m_refCount;
};
