// Fixed-size block pools, pool groups and the allocator over one pool.
#include "framework/core/memory/fastpool.h"

#include <cstring>
#include <new>

#include "common/assert.h"

namespace {

// Every pool operation is a few pointer moves; the message is shared so a
// group reports what its pools would.
constexpr const char* outOfMemory = "ERROR: out of memory in Pool::Allocate\n";

bool IsValidAlignment(uint32_t alignment) { return alignment != 0 && (alignment & (alignment - 1)) == 0; }

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    const uint64_t rest = value & (alignment - 1);
    return rest == 0 ? value : value + alignment - rest;
}

// A free block's first bytes hold the next free block; blocks may be aligned
// to 4 only, so the link is copied, never loaded through a cast.
void SetNext(void* block, void* next) { std::memcpy(block, &next, sizeof(next)); }

}  // namespace

// --- FastPool -----------------------------------------------------------------

uint64_t FastPool::GetAlignedEntrySize(uint32_t entrySize, uint32_t entryAlign) {
    const uint32_t alignment = entryAlign > POOL_BLOCK_ALIGNMENT ? entryAlign : POOL_BLOCK_ALIGNMENT;
    const uint32_t linkSize = static_cast<uint32_t>(sizeof(void*));
    return AlignUp(entrySize > linkSize ? entrySize : linkSize, alignment);
}

uint64_t FastPool::GetRegionSize(uint32_t entrySize, uint32_t entryAlign, uint32_t entryCount) {
    return GetAlignedEntrySize(entrySize, entryAlign) * entryCount;
}

FastPool* FastPool::Create(void* region, uint32_t regionSize, uint32_t entrySize, uint32_t entryAlign) {
    m_pRegion = region;
    m_memSize = regionSize;
    m_pHead = nullptr;
    m_entrySize = entrySize;
    m_entryAlign = entryAlign;
    m_numFree = 0;
    m_pFailureHandler = nullptr;

    const bool validAlignment = IsValidAlignment(entryAlign);
    ZU_ASSERT_MSG(validAlignment, "Alignment must be a power of two");
    ZU_ASSERT_MSG(entryAlign >= POOL_BLOCK_ALIGNMENT, "Alignment must be at least %d",
                  static_cast<int>(POOL_BLOCK_ALIGNMENT));
    if (!validAlignment || entryAlign < POOL_BLOCK_ALIGNMENT || region == nullptr) {
        Destroy();
        return nullptr;
    }

    // Each block links to the one below it, so the head ends at the top.
    const uint64_t stride = GetAlignedEntrySize(entrySize, entryAlign);
    const auto count = static_cast<uint32_t>(regionSize / stride);
    auto* block = static_cast<unsigned char*>(region);
    for (uint32_t i = 0; i < count; ++i, block += stride) {
        SetNext(block, m_pHead);
        m_pHead = block;
    }
    m_numFree = count;
    return this;
}

void FastPool::Destroy() {
    m_pRegion = nullptr;
    m_memSize = 0;
    m_pHead = nullptr;
    m_numFree = 0;
}

// A destroyed pool has no free list either, so it comes here too.
void* FastPool::AllocateSlow() {
    ZU_CHECK_MSG(m_pRegion, nullptr, "Invalid Pool - may have been deleted");
    if (m_pFailureHandler != nullptr) return m_pFailureHandler->HandleFailure(m_entrySize, m_entryAlign);
    ZU_FATAL("%s", outOfMemory);
    return nullptr;
}

// Blocks outside the region (or any block of a destroyed pool).
void FastPool::FreeSlow(void* pMemory) {
    ZU_ASSERT_MSG(pMemory, "Attempting to free a NULL pointer");
    ZU_ASSERT_MSG(m_pRegion, "Invalid Pool - may have been deleted");
    if (pMemory == nullptr || m_pRegion == nullptr) return;
    if (m_pFailureHandler != nullptr) {
        m_pFailureHandler->ReleaseMemory(pMemory);
        return;
    }
    // A foreign block on the free list would be handed out as pool memory.
    ZU_ASSERT_MSG(false, "Pointer %p is not within the bounds of the pool\n", pMemory);
}

uint32_t FastPool::GetNumEntries() const {
    if (m_pRegion == nullptr) return 0;
    return static_cast<uint32_t>(m_memSize / GetAlignedEntrySize(m_entrySize, m_entryAlign));
}

uint32_t FastPool::GetFreeBytes(uint32_t* pEntrySize) const {
    if (pEntrySize != nullptr) *pEntrySize = m_entrySize;
    return m_entrySize * m_numFree;
}

// --- FastPoolGroup ------------------------------------------------------------

uint64_t FastPoolGroup::GetRequiredMemorySize(const PoolSpec* poolSpecArray, int32_t numPools) {
    if (poolSpecArray == nullptr || numPools <= 0) return 0;
    uint64_t areas = 0;
    for (int32_t i = 0; i < numPools; ++i)
        areas += FastPool::GetRegionSize(poolSpecArray[i].entrySize, poolSpecArray[i].entryAlign,
                                         poolSpecArray[i].entryCount);
    return AlignUp(areas, alignof(FastPool)) +
           static_cast<uint64_t>(numPools) * (sizeof(FastPool) + sizeof(FastPool*));
}

FastPoolGroup* FastPoolGroup::Create(void* region, uint32_t regionSize, const PoolSpec* poolSpecArray,
                                     int32_t numPools) {
    m_pRegion = region;
    m_regionSize = regionSize;
    m_numPools = numPools;
    m_ppPools = nullptr;
    m_pFailureHandler = nullptr;

    bool fits = region != nullptr && numPools >= 0 && (numPools == 0 || poolSpecArray != nullptr) &&
                regionSize >= GetRequiredMemorySize(poolSpecArray, numPools);
    // The bookkeeping sits at the region's end, aligned down for its pointers;
    // it must still leave every block area whole.
    const auto start = reinterpret_cast<uintptr_t>(region);
    const uint64_t pointerBytes = static_cast<uint64_t>(numPools > 0 ? numPools : 0) * sizeof(FastPool*);
    const uint64_t poolBytes = static_cast<uint64_t>(numPools > 0 ? numPools : 0) * sizeof(FastPool);
    uint64_t areas = 0;
    uintptr_t pointers = 0;
    uintptr_t pools = 0;
    if (fits) {
        for (int32_t i = 0; i < numPools; ++i)
            areas += FastPool::GetRegionSize(poolSpecArray[i].entrySize, poolSpecArray[i].entryAlign,
                                             poolSpecArray[i].entryCount);
        pointers = (start + regionSize - pointerBytes) & ~static_cast<uintptr_t>(alignof(FastPool*) - 1);
        pools = pointers - poolBytes;
        fits = pools >= start + areas;
    }
    ZU_ASSERT_MSG(fits, "Region not large enough");
    if (!fits) {
        m_pRegion = nullptr;
        m_regionSize = 0;
        m_numPools = 0;
        return nullptr;
    }

    m_ppPools = reinterpret_cast<FastPool**>(pointers);
    auto* poolObjects = reinterpret_cast<FastPool*>(pools);
    auto* cursor = static_cast<unsigned char*>(region);
    for (int32_t i = numPools - 1; i >= 0; --i) {
        const PoolSpec& spec = poolSpecArray[i];
        const auto areaSize = static_cast<uint32_t>(FastPool::GetRegionSize(spec.entrySize, spec.entryAlign,
                                                                            spec.entryCount));
        FastPool* pool = new (&poolObjects[i]) FastPool;
        pool->Create(cursor, areaSize, spec.entrySize, spec.entryAlign);
        m_ppPools[i] = pool;
        cursor += areaSize;
    }
    return this;
}

void FastPoolGroup::Destroy() {
    for (int32_t i = 0; m_ppPools != nullptr && i < m_numPools; ++i) m_ppPools[i]->~FastPool();
    m_pRegion = nullptr;
    m_regionSize = 0;
    m_numPools = 0;
    m_ppPools = nullptr;
}

FastPool* FastPoolGroup::GetPool(int32_t index) const {
    return m_ppPools != nullptr && index >= 0 && index < m_numPools ? m_ppPools[index] : nullptr;
}

void* FastPoolGroup::Allocate(uint32_t size) {
    ZU_CHECK_MSG(m_pRegion, nullptr, "Invalid Pool - may have been deleted");
    for (int32_t i = 0; i < m_numPools; ++i) {
        FastPool* pool = m_ppPools[i];
        if (pool->GetEntrySize() >= size && pool->GetNumFree() > 0) return pool->Allocate();
    }
    if (m_pFailureHandler != nullptr)
        return m_pFailureHandler->HandleFailure(size, POOL_GROUP_FAILURE_ALIGNMENT);
    ZU_FATAL("%s", outOfMemory);
    return nullptr;
}

void FastPoolGroup::Free(void* pMemory) {
    ZU_ASSERT_MSG(pMemory, "Attempting to free a NULL pointer");
    ZU_ASSERT_MSG(m_pRegion, "Invalid Pool - may have been deleted");
    if (pMemory == nullptr || m_pRegion == nullptr) return;
    const auto address = reinterpret_cast<uintptr_t>(pMemory);
    const auto start = reinterpret_cast<uintptr_t>(m_pRegion);
    const bool inRegion = address >= start && address - start < m_regionSize;
    if (!inRegion && m_pFailureHandler != nullptr) {
        m_pFailureHandler->ReleaseMemory(pMemory);
        return;
    }
    ZU_CHECK_MSG(inRegion, , "Pointer %p is not within the bounds of the pool group\n", pMemory);
    FastPool* pSourcePool = nullptr;
    for (int32_t i = 0; i < m_numPools && pSourcePool == nullptr; ++i)
        if (m_ppPools[i]->Contains(pMemory)) pSourcePool = m_ppPools[i];
    ZU_ASSERT_MSG(pSourcePool, "Pointer %p is not within the bounds of one of the pools\n", pMemory);
    if (pSourcePool != nullptr) pSourcePool->Free(pMemory);
}

uint32_t FastPoolGroup::GetFreeBytes(uint32_t* pLargestEntrySize) const {
    uint32_t total = 0;
    for (int32_t i = 0; i < m_numPools; ++i) total += m_ppPools[i]->GetFreeBytes();
    if (pLargestEntrySize != nullptr) *pLargestEntrySize = GetLargestEntrySize();
    return total;
}

uint32_t FastPoolGroup::GetLargestEntrySize() const {
    uint32_t largest = 0;
    for (int32_t i = 0; i < m_numPools; ++i)
        if (m_ppPools[i]->GetEntrySize() > largest) largest = m_ppPools[i]->GetEntrySize();
    return largest;
}

// --- FastPoolIAllocator ---------------------------------------------------------

FastPoolIAllocator::FastPoolIAllocator(void* region, uint32_t regionSize, uint32_t entrySize,
                                       uint32_t entryAlign)
    : m_refCount(1) {
    m_pool.Create(region, regionSize, entrySize, entryAlign);
}

void* FastPoolIAllocator::Alloc(uint32_t size, Zu::Allocator::AllocParam* /*params*/) {
    // A block smaller than asked would be overrun by its user.
    ZU_CHECK(size <= m_pool.GetEntrySize(), nullptr);
    return m_pool.Allocate();
}

void FastPoolIAllocator::Free(void* block, uint32_t /*size*/) { m_pool.Free(block); }

uint32_t FastPoolIAllocator::AddRef() { return ++m_refCount; }

uint32_t FastPoolIAllocator::Release() {
    ZU_ASSERT(m_refCount > 0);
    if (m_refCount == 0) return 0;
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

FastPoolGroupIAllocator::FastPoolGroupIAllocator(void* region, uint32_t regionSize,
                                                 const PoolSpec* poolSpecArray, int32_t numPools)
    : m_refCount(1) {
    m_group.Create(region, regionSize, poolSpecArray, numPools);
}

FastPool* FastPoolGroupIAllocator::FindPool(uint32_t size) const {
    FastPool* best = nullptr;
    for (int32_t i = 0; i < m_group.GetNumPools(); ++i) {
        FastPool* pool = m_group.GetPool(i);
        if (pool == nullptr || pool->GetEntrySize() < size) continue;
        if (best == nullptr || pool->GetEntrySize() < best->GetEntrySize()) best = pool;
    }
    return best;
}

void* FastPoolGroupIAllocator::Alloc(uint32_t size, Zu::Allocator::AllocParam* /*params*/) {
    FastPool* pool = FindPool(size);
    ZU_CHECK(pool, nullptr);
    // The chosen pool reports its own exhaustion.
    return pool->Allocate();
}

void FastPoolGroupIAllocator::Free(void* block, uint32_t /*size*/) {
    if (block != nullptr) m_group.Free(block);
}

uint32_t FastPoolGroupIAllocator::AddRef() { return ++m_refCount; }

uint32_t FastPoolGroupIAllocator::Release() {
    ZU_ASSERT(m_refCount > 0);
    if (m_refCount == 0) return 0;
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}
