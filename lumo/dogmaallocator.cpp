// The size-class pool allocator: pages, free lists, tagged buffers.
#include "lumo/dogmaallocator.h"

#include <cstring>

#include "lumo/lumoplayer.h"

namespace {

// Memory in a page that has not been handed out holds this byte, while a returned item holds
// kFreedItemFill outside its links. Allocation clears neither, so callers get memory with one of
// these patterns in it.
constexpr uint8_t kFreshPageFill = 0x0D;
constexpr uint8_t kFreedItemFill = 0xCD;

// The upper half of a live buffer's tag. A freed buffer's first word holds a
// free-list link (a pointer or null) instead, so a second free of the same
// buffer cannot pass as live.
constexpr uint64_t kLiveTagMark = uint64_t{0x4C697665} << 32;

// The page header sits at the front of the page and takes its share. A page no larger than the
// header gives 0, where a plain subtraction would wrap to a huge unsigned value.
uint32_t PageCapacity(uint32_t pageSize) {
    return pageSize > sizeof(DogmaPool) ? pageSize - static_cast<uint32_t>(sizeof(DogmaPool)) : 0;
}

// Copying through memcpy lets a word be read at any address, whatever its alignment or the type
// last stored there.
uint64_t LoadWord(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

void StoreWord(uint8_t* at, uint64_t word) { std::memcpy(at, &word, sizeof word); }

}  // namespace

// Compares by subtraction, since at + size could wrap. With 64 bytes carved, a range at offset 48
// passes for size 16 and fails for size 24. Space not yet carved counts as outside.
bool DogmaPool::Holds(const void* p, uint32_t size) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(Items());
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return at >= start && at - start <= Carved() && size <= Carved() - (at - start);
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor.
void* DogmaAllocator::operator new(size_t size) noexcept {
    LUMO_CHECK(gLumoFuncs.pfnMemAlloc, nullptr);
    return gLumoFuncs.pfnMemAlloc(static_cast<uint32_t>(size));
}

void DogmaAllocator::operator delete(void* p, size_t size) {
    if (p && gLumoFuncs.pfnMemFreeSize) gLumoFuncs.pfnMemFreeSize(p, static_cast<uint32_t>(size));
}

DogmaAllocator::DogmaAllocator(uint32_t firstPageSize, uint32_t pageSize, uint32_t minSize,
                               uint32_t maxSize, uint8_t nextOffset, bool storeSize,
                               uint8_t sizeOffset, bool storePrev, uint8_t prevOffset)
    : mpFreeLists(nullptr), mpPools(nullptr), mnPageSize(pageSize), mnMaxSize(maxSize & ~(kUnit - 1)),
      mConfig{}, mnItemsAllocated(0), mnItemsInFreeLists(0), mnBytesAllocated(0),
      mnBytesInFreeLists(0), mpSizeStats(nullptr) {
    // The offsets arrive in bytes and are kept in units, so each should be a multiple of kUnit;
    // the division drops any remainder.
    mConfig.mnOffsetToStoreNext = nextOffset / kUnit;
    mConfig.mnOffsetToStoreSize = sizeOffset / kUnit;
    mConfig.mnOffsetToStorePrev = prevOffset / kUnit;
    uint32_t minUnits = (minSize + kUnit - 1) / kUnit;
    // A free item must hold every link it keeps.
    uint32_t needed = mConfig.mnOffsetToStoreNext + 1;
    if (storeSize && mConfig.mnOffsetToStoreSize + 1u > needed) needed = mConfig.mnOffsetToStoreSize + 1;
    if (storePrev && mConfig.mnOffsetToStorePrev + 1u > needed) needed = mConfig.mnOffsetToStorePrev + 1;
    LUMO_ASSERT(minUnits <= 15);
    if (minUnits > 15) minUnits = 15;
    // The links win over the requested minimum: with next in unit 0 and prev in unit 1, a one-unit
    // minimum becomes two.
    if (minUnits < needed) minUnits = needed;
    mConfig.mnMinSize = minUnits;
    mConfig.mbStoreSize = storeSize;
    mConfig.mbStorePrev = storePrev;

    LUMO_CHECK(gLumoFuncs.pfnMemAlloc, );
    const uint32_t headBytes = ClassCount() * static_cast<uint32_t>(sizeof(uint8_t*));
    mpFreeLists = static_cast<uint8_t**>(gLumoFuncs.pfnMemAlloc(headBytes));
    // Both arrays are indexed by rounded size / kUnit. Zeroing makes each free list start out
    // empty and each statistic start at 0.
    if (mpFreeLists) std::memset(mpFreeLists, 0, headBytes);
    const uint32_t statBytes = ClassCount() * static_cast<uint32_t>(sizeof(DogmaSizeStats));
    mpSizeStats = static_cast<DogmaSizeStats*>(gLumoFuncs.pfnMemAlloc(statBytes));
    if (mpSizeStats) std::memset(mpSizeStats, 0, statBytes);
    LUMO_ASSERT(mpFreeLists != nullptr && mpSizeStats != nullptr);
    // Pages serve what the largest class and a fresh page both hold; without
    // the lists everything goes to the host.
    const uint32_t pageLimit = PageCapacity(mnPageSize) & ~(kUnit - 1);
    if (mpFreeLists && mpSizeStats) mnPoolLimit = mnMaxSize < pageLimit ? mnMaxSize : pageLimit;
    // A failure here is not fatal, because AllocateItem adds a page when none fits. The first page
    // may also be smaller than mnPageSize; items too large for it go to a later page.
    NewPool(firstPageSize);
}

DogmaAllocator::~DogmaAllocator() {
    if (gLumoFuncs.pfnMemFreeSize) {
        if (mpPageIndex) gLumoFuncs.pfnMemFreeSize(mpPageIndex, mnPageIndexCapacity * sizeof(PageSpan));
        if (mpFreeLists) gLumoFuncs.pfnMemFreeSize(mpFreeLists, ClassCount() * sizeof(uint8_t*));
        if (mpSizeStats) gLumoFuncs.pfnMemFreeSize(mpSizeStats, ClassCount() * sizeof(DogmaSizeStats));
    }
    // Destroying the allocator ends the life of every item carved from its pages, returned or not.
    // Blocks that came straight from the host are not tracked and stay with their holders.
    while (mpPools) {
        // The link lives inside the page, so it must be read before the page is freed.
        DogmaPool* next = mpPools->mpNext;
        if (gLumoFuncs.pfnMemFree) gLumoFuncs.pfnMemFree(mpPools);
        mpPools = next;
    }
}

uint32_t DogmaAllocator::RoundSize(uint32_t size) const {
    // The sum is taken in 64 bits so that sizes near UINT32_MAX do not wrap to small ones. With a
    // unit of 8 and a minimum of 16, size 5 gives 16 and 17 gives 24; size 0 gives the minimum.
    const uint64_t rounded = (uint64_t{size} + kUnit - 1) & ~uint64_t{kUnit - 1};
    const uint32_t minimum = mConfig.mnMinSize * kUnit;
    if (rounded < minimum) return minimum;
    return rounded > UINT32_MAX ? UINT32_MAX & ~(kUnit - 1) : static_cast<uint32_t>(rounded);
}

// Allocation and release both ask this to choose their path, so the limit must not change once
// items are out: a block would otherwise go back by the wrong route.
bool DogmaAllocator::IsHostSize(uint64_t roundedSize) const { return roundedSize > mnPoolLimit; }

DogmaPool* DogmaAllocator::NewPool(uint32_t pageSize) {
    const uint32_t capacity = PageCapacity(pageSize);
    if (capacity == 0 || !gLumoFuncs.pfnMemAlloc) return nullptr;
    void* memory = gLumoFuncs.pfnMemAlloc(pageSize);
    if (!memory) return nullptr;
    // The fill covers the whole page, header included, so it has to come before the header fields
    // are set.
    std::memset(memory, kFreshPageFill, pageSize);
    DogmaPool* pool = static_cast<DogmaPool*>(memory);
    pool->mpNext = mpPools;
    pool->mnCapacity = capacity & ~(kUnit - 1);
    pool->mnRemaining = pool->mnCapacity;
    // The page joins the list after it is indexed. A page that is in the list but not in the index
    // could hand out items that FindPool would then refuse to take back.
    if (!IndexPool(pool)) {
        gLumoFuncs.pfnMemFree(memory);
        return nullptr;
    }
    mpPools = pool;
    return pool;
}

bool DogmaAllocator::IndexPool(DogmaPool* pool) {
    if (mnPageIndexCount == mnPageIndexCapacity) {
        // Capacity grows 16, 32, 64 and so on, which keeps copying rare as pages are added.
        const uint32_t capacity = mnPageIndexCapacity ? mnPageIndexCapacity * 2 : 16;
        LUMO_CHECK(uint64_t{capacity} * sizeof(PageSpan) <= UINT32_MAX / 2, false);
        PageSpan* index = static_cast<PageSpan*>(gLumoFuncs.pfnMemAlloc(capacity * sizeof(PageSpan)));
        if (!index) return false;
        if (mpPageIndex) {
            std::memcpy(index, mpPageIndex, mnPageIndexCount * sizeof(PageSpan));
            gLumoFuncs.pfnMemFreeSize(mpPageIndex, mnPageIndexCapacity * sizeof(PageSpan));
        }
        mpPageIndex = index;
        mnPageIndexCapacity = capacity;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(pool->Items());
    uint32_t at = mnPageIndexCount;
    // Keeps the index sorted by start address, as the search in FindPool requires. Adding 200 to
    // 100, 300 moves 300 up one slot and puts 200 between them.
    while (at > 0 && mpPageIndex[at - 1].start > start) {
        mpPageIndex[at] = mpPageIndex[at - 1];
        --at;
    }
    mpPageIndex[at] = {start, start + pool->mnCapacity, pool};
    ++mnPageIndexCount;
    return true;
}

uint8_t* DogmaAllocator::NextOf(uint8_t* item) const {
    return reinterpret_cast<uint8_t*>(LoadWord(item + mConfig.mnOffsetToStoreNext * kUnit));
}
void DogmaAllocator::SetNext(uint8_t* item, uint8_t* next) const {
    StoreWord(item + mConfig.mnOffsetToStoreNext * kUnit, reinterpret_cast<uintptr_t>(next));
}
uint8_t* DogmaAllocator::PrevOf(uint8_t* item) const {
    return reinterpret_cast<uint8_t*>(LoadWord(item + mConfig.mnOffsetToStorePrev * kUnit));
}
void DogmaAllocator::SetPrev(uint8_t* item, uint8_t* prev) const {
    StoreWord(item + mConfig.mnOffsetToStorePrev * kUnit, reinterpret_cast<uintptr_t>(prev));
}

void* DogmaAllocator::AllocateItem(uint32_t size) {
    // The rounded size picks the list and the space taken. Release must come with a size that
    // rounds to the same value, or the item would land in the list of another class.
    const uint32_t rounded = RoundSize(size);
    if (IsHostSize(rounded)) {
        LUMO_CHECK(gLumoFuncs.pfnMemAlloc, nullptr);
        // The host is given the size as asked for, not the rounded one, and DeallocateItem passes
        // that same size back. Host blocks do not enter the counters or statistics.
        return gLumoFuncs.pfnMemAlloc(size);
    }
    const uint32_t sizeClass = rounded / kUnit;
    uint8_t* item = mpFreeLists[sizeClass];
    if (item) {
        uint8_t* next = NextOf(item);
        mpFreeLists[sizeClass] = next;
        --mnItemsInFreeLists;
        mnBytesInFreeLists -= rounded;
        // The new head has no predecessor; its back link still names the item being taken and must
        // be cleared.
        if (mConfig.mbStorePrev && next) {
            LUMO_ASSERT(PrevOf(next) == item);
            SetPrev(next, nullptr);
        }
        if (mConfig.mbStoreSize) {
            uint32_t stored;
            std::memcpy(&stored, item + SizeOffsetBytes(), sizeof stored);
            LUMO_ASSERT(stored == rounded);
        }
    } else {
        DogmaPool* pool = mpPools;
        while (pool && !pool->CanFitBytes(rounded)) pool = pool->mpNext;
        // Every page is tried before a new one is made, so a page with 24 bytes left is skipped
        // for 32 but can still serve 16. mnPoolLimit is held to what a page of mnPageSize holds,
        // so the new page fits the item.
        if (!pool) pool = NewPool(mnPageSize);
        if (!pool) return nullptr;
        LUMO_CHECK(pool->CanFitBytes(rounded), nullptr);
        item = pool->Items() + pool->Carved();
        pool->mnRemaining -= rounded;
    }
    ++mnItemsAllocated;
    mnBytesAllocated += rounded;
    DogmaSizeStats& stats = mpSizeStats[sizeClass];
    ++stats.mnAllocations;
    if (++stats.mnCurrent > stats.mnPeak) stats.mnPeak = stats.mnCurrent;
    return item;
}

DogmaPool* DogmaAllocator::FindPool(const void* p, uint32_t size) const {
    if (mnPageIndexCount == 0) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    // The last page that starts at or before the pointer is the only
    // candidate. Freed pointers come in no order, so the search avoids
    // branches on the comparison.
    const PageSpan* span = mpPageIndex;
    // With starts 100 to 500 in steps of 100 and address 350, n goes 5, 3, 2, 1: the span moves to
    // 300, then stays because 400 is too high. If every start lies above the address, the span
    // stays on the first page and the test after the loop rejects it.
    for (uint32_t n = mnPageIndexCount; n > 1;) {
        const uint32_t half = n / 2;
        span = span[half].start <= at ? span + half : span;
        n -= half;
    }
    return span->start <= at && at < span->end && span->pool->Holds(p, size) ? span->pool : nullptr;
}

void DogmaAllocator::DeallocateItem(void* p, uint32_t size) {
    LUMO_CHECK_MSG(p != nullptr, , "Attempting to Deallocate NULL pointer!");
    const uint32_t rounded = RoundSize(size);
    if (IsHostSize(rounded)) {
        LUMO_CHECK(gLumoFuncs.pfnMemFreeSize, );
        gLumoFuncs.pfnMemFreeSize(p, size);
        return;
    }
    // The range must lie in the carved part of one page, checked before anything is written to it.
    LUMO_CHECK_MSG(FindPool(p, rounded) != nullptr, ,
                   "Error! Deallocate recieved pointer to object that was not allocated here!");
    DeallocateInPool(static_cast<uint8_t*>(p), rounded);
}

// Expects an item already checked to lie in a page, with its rounded size. It becomes the head of
// its class list, so the item freed last is reused first.
void DogmaAllocator::DeallocateInPool(uint8_t* item, uint32_t rounded) {
    DogmaSizeStats& stats = mpSizeStats[rounded / kUnit];
    // More frees than items of this class out: a second free or a wrong size.
    LUMO_CHECK(stats.mnCurrent > 0 && mnItemsAllocated > 0 && mnBytesAllocated >= rounded, );
    --mnItemsAllocated;
    mnBytesAllocated -= rounded;
    --stats.mnCurrent;
    // The fill must precede the links, since it covers the whole item and would wipe them.
    std::memset(item, kFreedItemFill, rounded);

    uint8_t*& head = mpFreeLists[rounded / kUnit];
    ++mnItemsInFreeLists;
    mnBytesInFreeLists += rounded;
    SetNext(item, head);
    if (mConfig.mbStoreSize) std::memcpy(item + SizeOffsetBytes(), &rounded, sizeof rounded);
    if (mConfig.mbStorePrev) {
        // The old head gains a predecessor here, which keeps the match that AllocateItem asserts
        // when it pops.
        if (head) SetPrev(head, item);
        SetPrev(item, nullptr);
    }
    head = item;
}

void* DogmaAllocator::Allocate(uint32_t size) {
    // Leaves room for the tag, so that size + kTagSize cannot wrap into a small request.
    LUMO_CHECK(size <= UINT32_MAX - 2 * kTagSize, nullptr);
    uint8_t* item = static_cast<uint8_t*>(AllocateItem(size + kTagSize));
    if (!item) return nullptr;
    // Mark and size share one word: a 24-byte buffer is tagged 0x4C69766500000018. The caller's
    // pointer starts kTagSize past the item, and the counters include the tag.
    StoreWord(item, kLiveTagMark | size);
    return item + kTagSize;
}

// Returns the size given to Allocate. The result is 64 bits wide so that -1 cannot be mistaken for
// a 32-bit size.
int64_t DogmaAllocator::TaggedSize(const void* p) {
    LUMO_CHECK_MSG(p != nullptr, -1, "Attempting to Deallocate NULL pointer!");
    const uint8_t* item = static_cast<const uint8_t*>(p) - kTagSize;
    // Inside a page the tag can be read safely; a host block is taken on trust.
    const bool inPool = FindPool(item, kTagSize) != nullptr;
    const uint64_t tag = LoadWord(item);
    LUMO_CHECK_MSG((tag & ~uint64_t{UINT32_MAX}) == kLiveTagMark, -1,
                   "Buffer Deallocated with the wrong Size!!!!");
    const uint32_t size = static_cast<uint32_t>(tag);
    // Exactly one of the two must hold: an item in a page has a pooled size, and one outside has a
    // host size.
    LUMO_CHECK_MSG(inPool != IsHostSize(RoundSize(size + kTagSize)), -1,
                   "Error! Deallocate recieved pointer to object that was not allocated here!");
    return size;
}

void DogmaAllocator::Deallocate(void* p, uint32_t size) {
    LUMO_CHECK_MSG(p != nullptr, , "Attempting to Deallocate NULL pointer!");
    LUMO_CHECK(size <= UINT32_MAX - 2 * kTagSize, );
    uint8_t* item = static_cast<uint8_t*>(p) - kTagSize;
    const uint32_t rounded = RoundSize(size + kTagSize);
    const bool host = IsHostSize(rounded);
    if (!host)
        LUMO_CHECK_MSG(FindPool(item, rounded) != nullptr, ,
                       "Error! Deallocate recieved pointer to object that was not allocated here!");
    // One comparison covers both halves, so the buffer must be live and the caller's size must
    // equal the one given to Allocate exactly; rounding to the same class is not enough.
    LUMO_CHECK_MSG(LoadWord(item) == (kLiveTagMark | size), , "Buffer Deallocated with the wrong Size!!!!");
    if (host) {
        // Clears the live mark before the host takes the block back.
        StoreWord(item, 0);
        LUMO_CHECK(gLumoFuncs.pfnMemFreeSize, );
        gLumoFuncs.pfnMemFreeSize(item, size + kTagSize);
        return;
    }
    // The page check is already done above, so this skips DeallocateItem, which would repeat the
    // search.
    DeallocateInPool(item, rounded);
}

// Counts bytes carved from pages, including items now waiting in free lists, so the total does not
// drop when items are freed. Host blocks and page headers are left out.
uint32_t DogmaAllocator::GetTotalBytesUsed() const {
    uint32_t total = 0;
    for (DogmaPool* pool = mpPools; pool; pool = pool->mpNext) total += pool->Carved();
    return total;
}

uint32_t DogmaAllocator::GetPageCount() const {
    uint32_t count = 0;
    for (DogmaPool* pool = mpPools; pool; pool = pool->mpNext) ++count;
    return count;
}
