#pragma once

// Spare blocks for objects that are made and ended over and over (a state
// machine at each change of machine, a shot's tracer): a block its owner is
// done with is kept as a spare, by the size it was asked with, and handed out
// again for the next request of that size, so such objects take no new memory
// once one has ended. A load can make spares ahead (Reserve), so that the
// first of a kind takes none in a running frame either. Spares past the
// recycler's bounds, and all of them at ReleaseSpares or destruction, go back
// to the allocator the blocks came from.
//
// BlockRecycler serves owners that know each block's size; RecyclingAllocator
// is an allocator over one for callers that free without a size: it rounds
// each request up to one of its owner's size classes, so that blocks pass
// between objects of about the same size, and notes the class in front of
// the block.
//
// The spares are linked through their own first bytes: neither class
// allocates for itself. No locking: a recycler belongs to one owner on one
// thread. Failures: an allocator without a block answers null (Reserve
// false); a block too small to hold the link, or larger than the bound, is
// freed rather than kept.

#include <cstdint>

#include "common/allocator.h"

namespace Zu::Allocator {

class BlockRecycler {
public:
    // A spare holds its link and its size.
    static constexpr uint32_t kMinBlockBytes = 2 * sizeof(void*);

    // Keeps at most `maxSpares` spares, each of at most `maxBlockBytes`. The
    // allocator (asserted) is referenced while the recycler lives.
    BlockRecycler(IAllocator* allocator, uint32_t maxSpares, uint32_t maxBlockBytes);
    ~BlockRecycler();
    BlockRecycler(const BlockRecycler&) = delete;
    BlockRecycler& operator=(const BlockRecycler&) = delete;

    // A spare of exactly `size` whose address meets `alignment` (a power of
    // two; 0 or 1: any), else a new block from the allocator asked with that
    // alignment; null when it has none.
    void* Allocate(uint32_t size, uint32_t alignment);
    // Keeps a block that Allocate gave for `size` as a spare while the
    // bounds allow, else frees it. Null is ignored.
    void Recycle(void* block, uint32_t size);
    // Makes new spares of `size` and `alignment` until `count` of that size
    // are kept; false when a bound or the allocator stops it short (the
    // spares made stay).
    bool Reserve(uint32_t size, uint32_t alignment, uint32_t count);
    // Frees every spare.
    void ReleaseSpares();

    uint32_t GetSpareCount() const { return m_spareCount; }
    uint32_t GetSpareCount(uint32_t size) const;
    // Blocks asked of the allocator so far; a spare handed out again is none.
    uint64_t GetAllocatorRequests() const { return m_allocatorRequests; }
    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    struct Spare;

    void* AllocateNew(uint32_t size, uint32_t alignment);
    void Keep(void* block, uint32_t size);

    IAllocator* m_pAllocator;
    Spare* m_pSpares = nullptr;
    uint32_t m_spareCount = 0;
    uint32_t m_maxSpares;
    uint32_t m_maxBlockBytes;
    uint64_t m_allocatorRequests = 0;
};

class RecyclingAllocator : public IAllocator {
public:
    // Every block starts this far into what the recycler gives, so it keeps
    // the allocator's 16-byte alignment.
    static constexpr uint32_t kHeaderBytes = 16;

    // `classSizes`: ascending block sizes (header included), copied; a
    // request larger than the last goes to the allocator unrounded and is
    // freed, never kept. At most kMaxClasses of them.
    static constexpr uint32_t kMaxClasses = 16;
    RecyclingAllocator(IAllocator* allocator, const uint32_t* classSizes, uint32_t numClasses, uint32_t maxSpares);
    ~RecyclingAllocator() override;

    // An alignment above kHeaderBytes asserts and answers null.
    void* Alloc(uint32_t size, AllocParam* params) override;
    // The size is not needed.
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override { return m_refCount == 0 ? 0 : --m_refCount; }

    // Makes spares until every class keeps `count`; false as BlockRecycler's.
    bool Reserve(uint32_t count);
    const BlockRecycler& GetRecycler() const { return m_recycler; }

private:
    // The class a request of `size` bytes (header included) falls in; 0 when none holds it.
    uint32_t ClassFor(uint64_t bytes) const;

    BlockRecycler m_recycler;
    uint32_t m_classSizes[kMaxClasses] = {};
    uint32_t m_numClasses = 0;
    uint32_t m_refCount = 0;
};

}  // namespace Zu::Allocator

using Zu::Allocator::BlockRecycler;
using Zu::Allocator::RecyclingAllocator;
