#pragma once

// The player's memory statistics and its collected-value allocator.
//
// LumoMemStats: eight counters kept twice, totals since start-up and the
// current frame; every allocation of player memory is counted by its caller.
//
// LumoValueGCAllocator: the pool manager of the collected values. It marks
// each handed-out item through the lowest bit of the value's bitfield word
// and keeps a free item's size in that same word, so the collector can walk
// every live value by scanning the pages without a side table.
// Single-threaded, like the rest of the player.

#include <cstdint>
#include <set>

#include "lumo/dogmaallocator.h"

struct LumoMemStats {
    uint32_t mnAllocs;
    uint32_t mnFrees;
    uint32_t mnAllocBytes;
    uint32_t mnFreeBytes;
    uint32_t mnGCAllocs;
    uint32_t mnGCFrees;
    uint32_t mnGCAllocBytes;
    uint32_t mnGCFreeBytes;

    // Count into both records.
    static void CountAlloc(uint32_t bytes);
    static void CountFree(uint32_t bytes);
    static void CountGCAlloc(uint32_t bytes);
    static void CountGCFree(uint32_t bytes);

    void Reset();
    LumoMemStats operator+(const LumoMemStats& other) const;
    LumoMemStats& operator+=(const LumoMemStats& other);
    bool operator==(const LumoMemStats&) const = default;
};

// Totals since start-up, and the current frame (zeroed by the player each frame).
extern LumoMemStats gLumoMemStats;
extern LumoMemStats gLumoFrameMemStats;

class LumoValueGCAllocator : public DogmaAllocator {
public:
    // Builds the manager with the layout and size bounds fixed by StaticInit.
    LumoValueGCAllocator(uint32_t firstPageSize, uint32_t pageSize);

    // Fixes the item layout and the smallest and largest pooled sizes from
    // the kind size table; runs before the manager is built.
    static void StaticInit();
    static uint32_t MinValueSize();
    static uint32_t MaxValueSize();

    // An item of `size` bytes marked allocated; null when the host gives none.
    void* MemAlloc(uint32_t size);
    // Returns a value's item. A null or foreign pointer, a size other than
    // its kind's, or an item not allocated is reported and nothing changes.
    void MemFree(void* p, uint32_t size);

    // Walk over the live values, each visited once: the pages, then the
    // values too large for a page class (taken from the host one by one,
    // so that the collector sees them too); null at the end.
    void* FirstAllocated();
    void* NextAllocated(void* item);
    // Walks everything and checks the count of live items (a debug check).
    void CheckAllocatedCount();

private:
    // The first live item at or after `at` in `pool` and the pages after it,
    // then the first host item.
    void* ScanFrom(DogmaPool* pool, uint8_t* at);
    void* FirstHostItem() const { return mHostItems.empty() ? nullptr : *mHostItems.begin(); }

    // Live values above the largest page class, in address order.
    std::set<uint8_t*> mHostItems;
};
