// Memory statistics and the collected-value allocator with its page walk.
#include "lumo/lumomemstats.h"

#include <cstring>
#include <initializer_list>

#include "lumo/lumoplayer.h"
#include "lumo/lumovalue.h"

// Counts allocations in two parallel records and hands out collected values that can be found
// again by walking the pages. StaticInit must run before an allocator is built, since the
// constructor passes on the size bounds it sets. MemAlloc sets the lowest bit of an item's word,
// MemFree ends with a size in that word, and ScanFrom tells live from free by that bit. Items too
// large for a page are kept in mHostItems, which the walk visits after the last page.
LumoMemStats gLumoMemStats = {};
LumoMemStats gLumoFrameMemStats = {};

namespace {

// Takes pointers to members so that one body serves the different kinds of event, and the total
// and frame records get the same change in one call.
void Count(uint32_t LumoMemStats::*counter, uint32_t LumoMemStats::*bytesCounter, uint32_t bytes) {
    for (LumoMemStats* stats : {&gLumoMemStats, &gLumoFrameMemStats}) {
        ++(stats->*counter);
        stats->*bytesCounter += bytes;
    }
}

constexpr uint32_t kAllocatedBit = 1;

// Fixed by StaticInit from the kind size table.
uint32_t sMinValueSize = 0;
uint32_t sMaxValueSize = 0;

uint32_t LoadBitfieldWord(const uint8_t* item) {
    // Copied bytewise because the word lies inside a raw item that may hold a value or a free
    // record.
    uint32_t word;
    std::memcpy(&word, item + kLumoValueBitfieldOffset, sizeof word);
    return word;
}

}  // namespace

void LumoMemStats::CountAlloc(uint32_t bytes) { Count(&LumoMemStats::mnAllocs, &LumoMemStats::mnAllocBytes, bytes); }
void LumoMemStats::CountFree(uint32_t bytes) { Count(&LumoMemStats::mnFrees, &LumoMemStats::mnFreeBytes, bytes); }
void LumoMemStats::CountGCAlloc(uint32_t bytes) {
    // A collected allocation also counts as a plain one: 32 bytes add 32 to both mnAllocBytes and
    // mnGCAllocBytes, so the GC counters are a part of the totals, not an addition to them.
    CountAlloc(bytes);
    Count(&LumoMemStats::mnGCAllocs, &LumoMemStats::mnGCAllocBytes, bytes);
}
void LumoMemStats::CountGCFree(uint32_t bytes) {
    CountFree(bytes);
    Count(&LumoMemStats::mnGCFrees, &LumoMemStats::mnGCFreeBytes, bytes);
}

void LumoMemStats::Reset() { *this = LumoMemStats{}; }

LumoMemStats LumoMemStats::operator+(const LumoMemStats& other) const {
    LumoMemStats sum = *this;
    sum += other;
    return sum;
}

LumoMemStats& LumoMemStats::operator+=(const LumoMemStats& other) {
    mnAllocs += other.mnAllocs;
    mnFrees += other.mnFrees;
    mnAllocBytes += other.mnAllocBytes;
    mnFreeBytes += other.mnFreeBytes;
    mnGCAllocs += other.mnGCAllocs;
    mnGCFrees += other.mnGCFrees;
    mnGCAllocBytes += other.mnGCAllocBytes;
    mnGCFreeBytes += other.mnGCFreeBytes;
    return *this;
}

void LumoValueGCAllocator::StaticInit() {
    sMinValueSize = 0;
    sMaxValueSize = 0;
    for (uint32_t size : gLumoValueSizes) {
        // A kind with size 0 sets no bound: sizes 0, 40 and 72 give 40 and 72 before the
        // adjustment below.
        if (size == 0) continue;
        if (sMinValueSize == 0 || size < sMinValueSize) sMinValueSize = size;
        if (size > sMaxValueSize) sMaxValueSize = size;
    }
    // The smallest item holds the free link and the size word.
    if (sMinValueSize < sizeof(LumoValue)) sMinValueSize = sizeof(LumoValue);
    if (sMaxValueSize < sMinValueSize) sMaxValueSize = sMinValueSize;
}

uint32_t LumoValueGCAllocator::MinValueSize() { return sMinValueSize; }
uint32_t LumoValueGCAllocator::MaxValueSize() { return sMaxValueSize; }

// The free link takes the table slot and the size takes the bitfield word;
// no previous link is kept.
LumoValueGCAllocator::LumoValueGCAllocator(uint32_t firstPageSize, uint32_t pageSize)
    : DogmaAllocator(firstPageSize, pageSize, sMinValueSize, sMaxValueSize, 0, true,
                     kLumoValueBitfieldOffset, false, 2 * kLumoValueBitfieldOffset) {}

void* LumoValueGCAllocator::MemAlloc(uint32_t size) {
    uint8_t* item = static_cast<uint8_t*>(AllocateItem(size));
    if (!item) return nullptr;
    // Uses the rounded size, as MemFree does, so that both take the same route for one value.
    if (IsHostSize(RoundSize(size))) mHostItems.insert(item);
    const uint32_t word = LoadBitfieldWord(item) | kAllocatedBit;
    std::memcpy(item + kLumoValueBitfieldOffset, &word, sizeof word);
    LUMO_ASSERT((LoadBitfieldWord(item) & kAllocatedBit) != 0);
    return item;
}

void LumoValueGCAllocator::MemFree(void* p, uint32_t size) {
    LUMO_CHECK_MSG(p != nullptr, , "Attempting to Deallocate NULL pointer!");
    uint8_t* item = static_cast<uint8_t*>(p);
    const uint32_t rounded = RoundSize(size);
    const bool host = IsHostSize(rounded);
    if (!host)
        LUMO_CHECK_MSG(FindPool(item, rounded) != nullptr, ,
                       "Error! Deallocate recieved pointer to object that was not allocated here!");
    // A freed item's word holds its size, not a kind: test the mark first.
    LUMO_CHECK_MSG((LoadBitfieldWord(item) & kAllocatedBit) != 0, ,
                   "MemFree Was called on a value that was already deallocted!");
    // The kind is read from the value itself, so this has to come before the item is released and
    // its word overwritten.
    LUMO_CHECK_MSG(size == LumoGetSizeOfLumoValue(static_cast<LumoValue*>(p)), ,
                   "MemFree was passed the wrong size for this object!");
    if (host) {
        mHostItems.erase(item);
        DeallocateItem(p, size);
        return;
    }
    DeallocateInPool(item, rounded);
    // The stored size clears the allocated bit, as sizes are whole units.
    const uint32_t stored = LoadBitfieldWord(item);
    LUMO_ASSERT((stored & kAllocatedBit) == 0);
    LUMO_ASSERT(stored == rounded);
}

void* LumoValueGCAllocator::ScanFrom(DogmaPool* pool, uint8_t* at) {
    while (pool) {
        uint8_t* const end = pool->Items() + pool->Carved();
        while (at < end) {
            const uint32_t word = LoadBitfieldWord(at);
            // On a page with 96 carved bytes, a free item of 32 at offset 0 moves the scan to 32,
            // where a set bit ends it.
            if (word & kAllocatedBit) return at;
            // A free item's size must step to a whole item inside the page;
            // anything else is a damaged page, whose rest is skipped.
            const bool whole = word >= GetMinSize() && word % kUnit == 0 &&
                               word <= static_cast<uint32_t>(end - at);
            LUMO_ASSERT(whole);
            if (!whole) break;
            at += word;
        }
        pool = pool->mpNext;
        if (pool) at = pool->Items();
    }
    return FirstHostItem();
}

void* LumoValueGCAllocator::FirstAllocated() {
    DogmaPool* pool = FirstPool();
    return pool ? ScanFrom(pool, pool->Items()) : FirstHostItem();
}

void* LumoValueGCAllocator::NextAllocated(void* p) {
    LUMO_CHECK(p != nullptr, nullptr);
    uint8_t* item = static_cast<uint8_t*>(p);
    auto host = mHostItems.find(item);
    if (host != mHostItems.end()) return ++host == mHostItems.end() ? nullptr : *host;
    DogmaPool* pool = FindPool(item, GetMinSize());
    LUMO_CHECK_MSG(pool != nullptr, nullptr, "Error! Deallocate recieved pointer to object that was not allocated here!");
    const uint32_t word = LoadBitfieldWord(item);
    // A live item's word holds no size, so the step comes from its kind. A page item freed since
    // the last call has its size there, so the walk can go on from it.
    const uint32_t step = (word & kAllocatedBit)
                              ? RoundSize(LumoGetSizeOfLumoValue(static_cast<LumoValue*>(p)))
                              : word;
    uint8_t* const end = pool->Items() + pool->Carved();
    // A step that leaves the carved part gives up this page and goes on with the next one, as
    // ScanFrom does.
    if (step == 0 || step > static_cast<uint32_t>(end - item)) {
        LUMO_ASSERT(step != 0 && step <= static_cast<uint32_t>(end - item));
        return pool->mpNext ? ScanFrom(pool->mpNext, pool->mpNext->Items()) : FirstHostItem();
    }
    return ScanFrom(pool, item + step);
}

void LumoValueGCAllocator::CheckAllocatedCount() {
    uint32_t nItemsFound = 0;
    for (void* item = FirstAllocated(); item; item = NextAllocated(item)) ++nItemsFound;
    // The walk covers pages and host items together, so the expected number is the sum.
    LUMO_ASSERT(nItemsFound == GetItemsAllocated() + mHostItems.size());
}
