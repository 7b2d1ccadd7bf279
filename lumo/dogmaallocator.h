#pragma once

// The player's size-class pool allocator. Small items are carved from large
// pages taken from the host (gLumoFuncs.pfnMemAlloc) and recycled through one
// free list per 8-byte size class, last freed first reused. Pages go back to
// the host only when the manager is destroyed. A request larger than the
// largest class, or than a fresh page can hold, goes straight to the host and
// is counted nowhere.
//
// Single-threaded: only the thread that runs the player calls it. Every
// misuse (null, a pointer from elsewhere, a wrong tag or size, a second free)
// is reported through the player's assertion path and changes nothing.

#include <cstddef>
#include <cstdint>

// Per size class: allocations ever made, items held now, most held at once.
struct DogmaSizeStats {
    uint32_t mnAllocations;
    uint32_t mnCurrent;
    uint32_t mnPeak;
};

// One page: this header, then the item area carved front to back.
struct DogmaPool {
    DogmaPool* mpNext;
    uint32_t mnCapacity;
    uint32_t mnRemaining;

    uint8_t* Items() { return reinterpret_cast<uint8_t*>(this + 1); }
    uint32_t Carved() const { return mnCapacity - mnRemaining; }
    bool CanFitBytes(uint32_t size) const { return mnRemaining >= size; }
    // True when the bytes [p, p + size) lie inside the carved part.
    bool Holds(const void* p, uint32_t size);
};

class DogmaAllocator {
public:
    // Word-tied quantities are counted in these units: size classes, the
    // configured offsets and the minimum size.
    static constexpr uint32_t kUnit = 8;
    // The size tag in front of each Allocate buffer.
    static constexpr uint32_t kTagSize = 8;

    // Offsets in bytes; they are kept in units. Allocates the free-list
    // heads, the class statistics and the first page.
    DogmaAllocator(uint32_t firstPageSize, uint32_t pageSize, uint32_t minSize, uint32_t maxSize,
                   uint8_t nextOffset, bool storeSize, uint8_t sizeOffset, bool storePrev,
                   uint8_t prevOffset);
    ~DogmaAllocator();
    DogmaAllocator(const DogmaAllocator&) = delete;
    DogmaAllocator& operator=(const DogmaAllocator&) = delete;

    // The manager object itself lives in host memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p, size_t size);

    // One item of at least `size` bytes; null only when the host gives none.
    void* AllocateItem(uint32_t size);
    // Returns an item; `size` must be the size it was asked with.
    void DeallocateItem(void* p, uint32_t size);

    // A size-tagged buffer: an item of size + kTagSize whose first word
    // records the size; the returned address is behind the tag.
    void* Allocate(uint32_t size);
    // Checks the tag against `size` and returns the buffer's item.
    void Deallocate(void* p, uint32_t size);
    // The size a live tagged buffer was allocated with; -1 after a report
    // when `p` is not one.
    int64_t TaggedSize(const void* p);

    uint32_t RoundSize(uint32_t size) const;
    // Carved bytes over all pages.
    uint32_t GetTotalBytesUsed() const;

    uint32_t GetItemsAllocated() const { return mnItemsAllocated; }
    uint32_t GetItemsInFreeLists() const { return mnItemsInFreeLists; }
    uint32_t GetBytesAllocated() const { return mnBytesAllocated; }
    uint32_t GetBytesInFreeLists() const { return mnBytesInFreeLists; }
    uint32_t GetMaxSize() const { return mnMaxSize; }
    uint32_t GetMinSize() const { return mConfig.mnMinSize * kUnit; }
    const DogmaSizeStats& GetSizeStats(uint32_t roundedSize) const { return mpSizeStats[roundedSize / kUnit]; }
    uint32_t GetPageCount() const;

protected:
    // Whether a rounded size is served by the host rather than by pages.
    bool IsHostSize(uint64_t roundedSize) const;
    // The page whose carved part holds [p, p + size), or null.
    DogmaPool* FindPool(const void* p, uint32_t size) const;
    DogmaPool* FirstPool() const { return mpPools; }
    uint32_t SizeOffsetBytes() const { return mConfig.mnOffsetToStoreSize * kUnit; }
    // Returns an item known to lie in a page.
    void DeallocateInPool(uint8_t* item, uint32_t rounded);

private:
    struct Config {
        uint32_t mnOffsetToStoreNext : 8;
        uint32_t mnOffsetToStoreSize : 8;
        uint32_t mnOffsetToStorePrev : 8;
        uint32_t mnMinSize : 4;
        uint32_t mbStoreSize : 1;
        uint32_t mbStorePrev : 1;
        uint32_t mnUnused : 2;
    };

    DogmaPool* NewPool(uint32_t pageSize);
    // Enters a page in the address-ordered index; false when no memory was given.
    bool IndexPool(DogmaPool* pool);
    uint8_t* NextOf(uint8_t* item) const;
    void SetNext(uint8_t* item, uint8_t* next) const;
    uint8_t* PrevOf(uint8_t* item) const;
    void SetPrev(uint8_t* item, uint8_t* prev) const;
    uint32_t ClassCount() const { return mnMaxSize / kUnit + 1; }

    uint8_t** mpFreeLists;
    DogmaPool* mpPools;
    uint32_t mnPageSize;
    uint32_t mnMaxSize;
    uint32_t mnPoolLimit = 0;  // largest rounded size served from pages
    Config mConfig;
    uint32_t mnItemsAllocated;
    uint32_t mnItemsInFreeLists;
    uint32_t mnBytesAllocated;
    uint32_t mnBytesInFreeLists;
    DogmaSizeStats* mpSizeStats;

    // Every page's item span by address, so finding the page of a freed
    // pointer is a binary search rather than a walk of the chain.
    struct PageSpan {
        uintptr_t start;
        uintptr_t end;
        DogmaPool* pool;
    };
    PageSpan* mpPageIndex = nullptr;
    uint32_t mnPageIndexCount = 0;
    uint32_t mnPageIndexCapacity = 0;
};

static_assert(sizeof(DogmaPool) == 16, "a page header is a link and two counts");
