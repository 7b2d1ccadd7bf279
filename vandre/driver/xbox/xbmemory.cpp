// The driver's physical-memory allocator: system blocks, the free-block
// list, allocation headers, and the module's open and close.

#include "vandre/driver/xbox/xbmemoryimpl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gfx/d3d.h"
#include "vandre/src/plcore/qvdebug.h"

namespace gfx = platform::gfx;

// Hands out aligned ranges of physical memory, cut first-fit from free blocks that lie inside
// larger blocks taken from the device. An allocation takes its range from the first free block
// that fits, or from a new system block, and stores the range's start and length in a header just
// below the returned address. Freeing reads that header back, checks it against the sorted index
// of system blocks and merges the range with free neighbours; a merge that covers a whole system
// block returns it to the device. All state sits in one module object, which open must set up
// before either call is accepted.
XbMemorySettings g_xbMemorySettings;
XbMemoryModule g_xbMemory;

namespace {

// The header is two 32-bit words, range start then range length, ending exactly at the address
// handed out.
constexpr uint32_t headerBytes = 8;
// A gap below the header of up to this many bytes joins the allocation's range; a larger one
// becomes a free block of its own.
constexpr uint32_t maxFoldedGap = 256;
// A folded gap puts the range start up to the gap and the header below the
// address: freeing must accept every range the allocator writes.
constexpr uint32_t maxRangeLead = maxFoldedGap + headerBytes;
constexpr uint32_t systemRounding = 4096;
constexpr uint32_t minRangeLength = 4;
constexpr uint32_t maxRangeLength = 64u << 20;
constexpr uint32_t poolHint = 0x40411;

// `multiple` must be a power of two, since the mask relies on it. Sums are 64-bit, so 32-bit input
// near the top cannot wrap: callers can compare the result with UINT32_MAX. 4097 on 4096 gives
// 8192; 4096 stays 4096.
uint64_t RoundUp(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) & ~(multiple - 1);
}

// ---------------------------------------------------------- record lists

template <typename T>
void Unlink(T*& head, T* record) {
    // The record must be on this very list. One without a predecessor is taken for the head, so
    // unlinking a loose record would overwrite the head with null and lose the list.
    if (record->previous != nullptr)
        record->previous->next = record->next;
    else
        head = record->next;
    if (record->next != nullptr) record->next->previous = record->previous;
    record->next = record->previous = nullptr;
}

template <typename T>
void PushHead(T*& head, T* record) {
    record->previous = nullptr;
    record->next = head;
    if (head != nullptr) head->previous = record;
    head = record;
}

// `at` must not be null. The head needs no update, because nothing is ever put in front of it
// here.
template <typename T>
void InsertAfter(T* at, T* record) {
    record->previous = at;
    record->next = at->next;
    if (at->next != nullptr) at->next->previous = record;
    at->next = record;
}

// Threads the block onto a second list, separate from the global free list, so that a free can
// look for neighbours within one system block alone.
void LinkToSystem(XbFreeBlock* block, XbSystemBlock* system) {
    block->system = system;
    block->previousInSystem = nullptr;
    block->nextInSystem = system->freeBlocks;
    if (system->freeBlocks != nullptr) system->freeBlocks->previousInSystem = block;
    system->freeBlocks = block;
}

// A record of a free block inside `system` (none yet: linked once it has one).
XbFreeBlock* NewFreeBlock(uint32_t start, uint32_t size, XbSystemBlock* system) {
    // The record comes back on no global list: the caller still has to place it by PushHead or
    // InsertAfter, because DeleteFreeBlock unlinks it from there.
    auto* block = static_cast<XbFreeBlock*>(
        QVSRCGLOBAL(objectAlloc)(g_xbMemory.freeBlocks, xbMemoryEntryHint));
    if (block == nullptr) return nullptr;
    *block = XbFreeBlock{start, size, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (system != nullptr) LinkToSystem(block, system);
    return block;
}

// Takes the record off both lists before the pool gets it back. It writes to the system block's
// record, so that must still exist: delete free blocks first, then call GiveBack.
void DeleteFreeBlock(XbFreeBlock* block) {
    Unlink(g_xbMemory.freeHead, block);
    if (block->system != nullptr) {
        if (block->previousInSystem != nullptr)
            block->previousInSystem->nextInSystem = block->nextInSystem;
        else
            block->system->freeBlocks = block->nextInSystem;
        if (block->nextInSystem != nullptr)
            block->nextInSystem->previousInSystem = block->previousInSystem;
    }
    QVSRCGLOBAL(objectFree)(g_xbMemory.freeBlocks, block);
}

// Which of two blocks comes first in the free-block list: both walk on
// together, so the cost follows the nearer of the two answers.
XbFreeBlock* FirstInList(XbFreeBlock* a, XbFreeBlock* b) {
    // Both blocks must be on the list and differ. With a, p, b, q, the cursor from a reaches b on
    // the second step, so a is first.
    for (XbFreeBlock *x = a, *y = b;;) {
        x = x->next;
        y = y->next;
        // A cursor from b that runs off the end without meeting a also proves that a comes
        // earlier.
        if (x == b || y == nullptr) return a;
        if (y == a || x == nullptr) return b;
    }
}

// A block that grew past the head's size moves to the head.
void PromoteIfLarger(XbFreeBlock* block) {
    // Keeps large blocks near the front, where the first-fit search starts. The head need not be
    // the largest block, as allocations shrink it in place.
    XbFreeBlock* head = g_xbMemory.freeHead;
    if (block == head || block->size <= head->size) return;
    Unlink(g_xbMemory.freeHead, block);
    PushHead(g_xbMemory.freeHead, block);
}

bool StartsBefore(const XbSystemBlock* block, uint64_t start) { return block->start < start; }

XbSystemBlock* SystemBlockHolding(uint64_t start, uint64_t end) {
    // Blocks never overlap: the only candidate is the last one starting at
    // or before `start`.
    const std::vector<XbSystemBlock*>& blocks = g_xbMemory.systemByStart;
    // Searching for `start + 1` finds the first block that begins after `start`, so the one before
    // it is the candidate. With blocks at 0x10000 and 0x20000, a start of 0x20000 yields the
    // second, not the first.
    auto at = std::lower_bound(blocks.begin(), blocks.end(), start + 1, StartsBefore);
    if (at == blocks.begin()) return nullptr;
    XbSystemBlock* block = *(at - 1);
    // `end` is exclusive, so a range may finish exactly where the block does.
    return end <= uint64_t{block->start} + block->size ? block : nullptr;
}

// False when the index cannot grow; the block is then not used.
bool IndexSystemBlock(XbSystemBlock* block) {
    std::vector<XbSystemBlock*>& blocks = g_xbMemory.systemByStart;
    try {
        // Inserted in order of start, since lookup and removal both use binary search.
        blocks.insert(std::lower_bound(blocks.begin(), blocks.end(), uint64_t{block->start}, StartsBefore),
                      block);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The block must be in the index, as the erase does not check what the search found. No free-block
// record may still point to it, and its start is read before the record returns to the pool.
void GiveBack(XbSystemBlock* block) {
    std::vector<XbSystemBlock*>& blocks = g_xbMemory.systemByStart;
    blocks.erase(std::lower_bound(blocks.begin(), blocks.end(), uint64_t{block->start}, StartsBefore));
    gfx::XPhysicalFree(block->start);
    Unlink(g_xbMemory.systemHead, block);
    QVSRCGLOBAL(objectFree)(g_xbMemory.systemBlocks, block);
    --g_xbMemory.counters.BlocksCreated;
}

bool WriteHeader(uint32_t at, uint32_t rangeStart, uint32_t rangeLength) {
    // Copied bytewise because an alignment of 1 is allowed, which can put the header on an odd
    // address.
    uint8_t* header = gfx::PhysicalView(at, headerBytes);
    if (header == nullptr) return false;
    std::memcpy(header, &rangeStart, 4);
    std::memcpy(header + 4, &rangeLength, 4);
    return true;
}

// Takes a new system block into the free list; null when the device refuses
// even after discarding dynamic buffers, purging the free lists, halving and
// fitting the request.
XbFreeBlock* GrowFromSystem(uint64_t needed) {
    // Both records are obtained before device memory is asked for, so a full pool costs no
    // physical block. The free-block record stays off every list until the growth has succeeded.
    XbFreeBlock* block = NewFreeBlock(0, 0, nullptr);
    if (block == nullptr) return nullptr;
    XbSystemBlock* system = static_cast<XbSystemBlock*>(
        QVSRCGLOBAL(objectAlloc)(g_xbMemory.systemBlocks, xbMemoryEntryHint));
    // Starts with the granularity. With 1 MiB and 300 KiB needed, refusals lead through 1 MiB, 1
    // MiB again after the purge, 512 KiB, then 300 KiB, as 256 KiB would be too small.
    uint64_t size = g_xbMemory.granularity;
    bool followsRequest = false;
    bool retried = false;
    uint32_t start = 0;
    while (system != nullptr) {
        if (size < needed) {
            size = RoundUp(needed, systemRounding);
            // From here the size is the smallest that serves the request, so a further refusal
            // ends the loop instead of halving.
            followsRequest = true;
        }
        start = size <= UINT32_MAX ? gfx::XPhysicalAlloc(static_cast<uint32_t>(size), 0) : 0;
        if (start != 0) break;
        if (!retried) {
            // The purge happens once per growth, and the same size is then tried again before any
            // halving.
            retried = true;
            XbDynamicVertexBufferDiscardMemory(static_cast<uint32_t>(size), true);
            QvFreeListPurgeAllFreeLists();
        } else if (followsRequest) {
            break;
        } else {
            size /= 2;
        }
    }
    if (start != 0) {
        *system = XbSystemBlock{start, static_cast<uint32_t>(size), nullptr, nullptr, nullptr};
        // A block missing from the index could not be found when its allocations are freed, so it
        // goes straight back to the device.
        if (!IndexSystemBlock(system)) {
            gfx::XPhysicalFree(start);
            start = 0;
        }
    }
    if (start == 0) {
        if (system != nullptr) QVSRCGLOBAL(objectFree)(g_xbMemory.systemBlocks, system);
        QVSRCGLOBAL(objectFree)(g_xbMemory.freeBlocks, block);
        return nullptr;
    }
    block->start = start;
    block->size = static_cast<uint32_t>(size);
    PushHead(g_xbMemory.freeHead, block);
    PushHead(g_xbMemory.systemHead, system);
    LinkToSystem(block, system);
    ++g_xbMemory.counters.BlocksCreated;
    return block;
}

// Grows a free block by a range it touches; a block that comes to cover its
// whole system block gives it back, and `block` becomes null.
void MergeInto(XbFreeBlock*& block, uint32_t start, uint32_t size, XbSystemBlock* system) {
    // A block beginning at the range's end moves its start down; otherwise the range lies behind
    // it and only the size grows. Block 0x3000 of 0x1000 bytes plus range 0x2000 of 0x1000 becomes
    // 0x2000 of 0x2000 bytes.
    if (block->start == uint64_t{start} + size) block->start = start;
    block->size += size;
    PromoteIfLarger(block);
    if (block->start == system->start && block->size == system->size) {
        DeleteFreeBlock(block);
        GiveBack(system);
        block = nullptr;
    }
}

// Header space is added before rounding, so the eight bytes below the result always lie inside the
// block. Start 0x1000 on 256 gives 0x1100, with the header at 0x10F8.
uint32_t AlignedIn(const XbFreeBlock* block, uint32_t alignment) {
    return static_cast<uint32_t>(RoundUp(uint64_t{block->start} + headerBytes, alignment));
}

bool Fits(const XbFreeBlock* block, uint32_t size, uint32_t alignment) {
    return block->size > size && uint64_t{AlignedIn(block, alignment)} + size <=
                                     uint64_t{block->start} + block->size;
}

}  // namespace

// ------------------------------------------------------------------ settings

void _qvXbMemoryManagerSetGranularity(uint32_t bytes) {
    // 5000 becomes 8192. A value whose rounding would pass 32 bits is clamped to the highest
    // multiple of 4096, 0xFFFFF000.
    const uint64_t rounded = RoundUp(bytes, systemRounding);
    g_xbMemorySettings.granularity =
        rounded <= UINT32_MAX ? static_cast<uint32_t>(rounded) : UINT32_MAX & ~(systemRounding - 1);
}

namespace {
// Only stores the values: the pools are built from them at open, so a change made while the module
// is open waits for the next open.
uint32_t SetPool(XbPoolSettings& pool, uint32_t entriesPerBlock, uint32_t blocksPreallocated) {
    pool = XbPoolSettings{entriesPerBlock, blocksPreallocated};
    return entriesPerBlock;
}
}  // namespace

uint32_t _qvXbMemorySetFreeBlockListParams(uint32_t entriesPerBlock, uint32_t blocksPreallocated) {
    return SetPool(g_xbMemorySettings.freeBlocks, entriesPerBlock, blocksPreallocated);
}
uint32_t _qvXbMemorySetSystemBlockListParams(uint32_t entriesPerBlock, uint32_t blocksPreallocated) {
    return SetPool(g_xbMemorySettings.systemBlocks, entriesPerBlock, blocksPreallocated);
}
uint32_t _qvXbMemorySetVertexBufferListParams(uint32_t entriesPerBlock,
                                              uint32_t blocksPreallocated) {
    return SetPool(g_xbMemorySettings.vertexBuffers, entriesPerBlock, blocksPreallocated);
}
uint32_t _qvXbMemorySetDynamicVertexBufferListParams(uint32_t entriesPerBlock,
                                                     uint32_t blocksPreallocated) {
    return SetPool(g_xbMemorySettings.dynamicEntries, entriesPerBlock, blocksPreallocated);
}

// -------------------------------------------------------------- lifecycle

namespace {

// Records holding pointers sit on the pointers' alignment.
template <typename T>
QvFreeList* CreatePool(const XbPoolSettings& settings, QvFreeList* space) {
    // `space` is storage inside the module object, so the module must not be reset while a pool
    // still lives in it.
    return QvFreeListCreateAndPreallocateSpace(sizeof(T), settings.entriesPerBlock, alignof(T),
                                               settings.blocksPreallocated, space, poolHint);
}

void DestroyPool(QvFreeList*& pool) {
    if (pool != nullptr) QvFreeListDestroy(pool);
    pool = nullptr;
}

}  // namespace

bool _qvXbMemoryManagerOpen() {
    // Opens are not counted: a second one changes nothing, and a single close ends them all.
    if (g_xbMemory.open) return true;
    g_xbMemory = XbMemoryModule{};
    g_xbMemory.granularity = g_xbMemorySettings.granularity;
    const XbMemorySettings& s = g_xbMemorySettings;
    g_xbMemory.freeBlocks = CreatePool<XbFreeBlock>(s.freeBlocks, &g_xbMemory.freeBlockSpace);
    g_xbMemory.systemBlocks =
        CreatePool<XbSystemBlock>(s.systemBlocks, &g_xbMemory.systemBlockSpace);
    g_xbMemory.vertexBuffers =
        CreatePool<QvXbVertexBuffer>(s.vertexBuffers, &g_xbMemory.vertexBufferSpace);
    g_xbMemory.dynamicEntries =
        CreatePool<XbDynamicEntry>(s.dynamicEntries, &g_xbMemory.dynamicEntrySpace);
    if (g_xbMemory.freeBlocks == nullptr || g_xbMemory.systemBlocks == nullptr ||
        g_xbMemory.vertexBuffers == nullptr || g_xbMemory.dynamicEntries == nullptr) {
        QVMESSAGE("Could not create the driver's memory pools.");
        // Pools that were never created are null and skipped. The open flag stays false, so a
        // later open starts afresh.
        DestroyPool(g_xbMemory.dynamicEntries);
        DestroyPool(g_xbMemory.systemBlocks);
        DestroyPool(g_xbMemory.freeBlocks);
        DestroyPool(g_xbMemory.vertexBuffers);
        return false;
    }
    g_xbMemory.open = true;
    return true;
}

void _qvXbMemoryManagerClose() {
    if (!g_xbMemory.open) return;
    // Runs while the module still counts as open, so physical frees made from it are accepted, and
    // before the counters are checked.
    XbDynamicVertexBufferClose();
    const QvXbMemoryCounters& c = g_xbMemory.counters;
    QVASSERT(c.BlocksCreated == 0);
    QVASSERT(c.ResourcesCreated == 0);
    QVASSERT(c.BytesReserved == 0);
    if (c.ResourcesCreated != 0)
        QVMESSAGE("%u allocations (%u bytes) still live at close", c.ResourcesCreated,
                  c.BytesReserved);
    while (g_xbMemory.freeHead != nullptr) DeleteFreeBlock(g_xbMemory.freeHead);
    // Live allocations or not, every block goes back to the device.
    while (g_xbMemory.systemHead != nullptr) GiveBack(g_xbMemory.systemHead);
    DestroyPool(g_xbMemory.systemBlocks);
    DestroyPool(g_xbMemory.freeBlocks);
    DestroyPool(g_xbMemory.vertexBuffers);
    // Must follow the destruction of the pools, whose storage is part of the module. It also
    // clears the open flag.
    g_xbMemory = XbMemoryModule{};
}

QvXbMemoryCounters _qvXbMemoryGetCounters() { return g_xbMemory.counters; }

// Returns the number of free blocks on the list, not the number written: with five blocks and a
// capacity of three, three are filled in and 5 is returned. A null `out` just counts.
uint32_t _qvXbMemoryGetFreeBlocks(QvXbMemoryRange* out, uint32_t capacity) {
    uint32_t count = 0;
    for (const XbFreeBlock* block = g_xbMemory.freeHead; block != nullptr; block = block->next) {
        if (out != nullptr && count < capacity) out[count] = {block->start, block->size};
        ++count;
    }
    return count;
}

// -------------------------------------------------------------- allocation

uint32_t _qvXbMemoryPhysicalAlloc(uint32_t size, uint32_t alignment) {
    QVCHECK(g_xbMemory.open, 0u);
    QVCHECK(alignment != 0 && (alignment & (alignment - 1)) == 0, 0u);
    // The worst case: header plus the most that alignment can skip. A new system block of this
    // size therefore fits the request wherever it starts.
    const uint64_t needed = uint64_t{size} + headerBytes + alignment - 1;
    if (RoundUp(needed, systemRounding) > UINT32_MAX) {
        QVMESSAGE("A physical allocation of %u bytes on %u is too large.", size, alignment);
        return 0;
    }

    // Called before the search, so no pointer into the free list is held across it.
    XbDynamicVertexBufferDiscardMemory(size, false);

    XbFreeBlock* block = g_xbMemory.freeHead;
    while (block != nullptr && !Fits(block, size, alignment)) block = block->next;
    if (block == nullptr) block = GrowFromSystem(needed);
    if (block == nullptr) {
        QVMESSAGE("Out of memory!!!!.");
        return 0;
    }

    const uint32_t aligned = AlignedIn(block, alignment);
    const uint32_t headerAt = aligned - headerBytes;
    // The unused bytes between the block's start and the header. Start 0x1000 gives a gap of 248
    // on alignment 256, which is folded in, but 4088 on alignment 4096, which is split off.
    const uint32_t gap = headerAt - block->start;
    const uint64_t blockEnd = uint64_t{block->start} + block->size;
    const uint32_t end = aligned + size;
    if (gap <= maxFoldedGap) {
        // The header records the block's start rather than its own position, so freeing returns
        // the gap too. For 100 bytes at 0x1100 from block 0x1000, the length is 356.
        if (!WriteHeader(headerAt, block->start, end - block->start)) return 0;
    } else {
        // Created without a system block, so that a failed header write can hand it straight back
        // to the pool with no list to repair.
        XbFreeBlock* gapBlock = NewFreeBlock(block->start, gap, nullptr);
        if (gapBlock == nullptr || !WriteHeader(headerAt, headerAt, size + headerBytes)) {
            if (gapBlock != nullptr) QVSRCGLOBAL(objectFree)(g_xbMemory.freeBlocks, gapBlock);
            QVMESSAGE("Out of memory!!!!.");
            return 0;
        }
        // Goes behind the block and behind following blocks larger than the gap, so small gaps do
        // not slow the search.
        XbFreeBlock* at = block;
        while (at->next != nullptr && at->next->size > gap) at = at->next;
        InsertAfter(at, gapBlock);
        LinkToSystem(gapBlock, block->system);
    }

    // The record is reused for the tail behind the allocation; with no tail left it is deleted.
    if (end < blockEnd) {
        block->start = end;
        block->size = static_cast<uint32_t>(blockEnd - end);
        PromoteIfLarger(block);
    } else {
        DeleteFreeBlock(block);
    }
    ++g_xbMemory.counters.ResourcesCreated;
    // Counts the requested bytes alone, without header or gap; freeing subtracts the same amount.
    g_xbMemory.counters.BytesReserved += size;
    return aligned;
}

// -------------------------------------------------------------------- free

uint32_t _qvXbMemoryPhysicalFree(uint32_t address) {
    QVCHECK(g_xbMemory.open, 0u);
    // Keeps the header's address above zero when the eight bytes are subtracted.
    QVCHECK(address > headerBytes, 0u);
    // Only a header inside one of our blocks is read, and only a range that
    // stays inside that block is freed.
    XbSystemBlock* system = SystemBlockHolding(address - headerBytes, address);
    uint8_t* header = system != nullptr ? gfx::PhysicalView(address - headerBytes, headerBytes)
                                        : nullptr;
    uint32_t rangeStart = 0, rangeLength = 0;
    if (header != nullptr) {
        std::memcpy(&rangeStart, header, 4);
        std::memcpy(&rangeLength, header + 4, 4);
    }
    const uint64_t rangeEnd = uint64_t{rangeStart} + rangeLength;
    // The end may equal the address, which is how an allocation of zero bytes looks. The range
    // must also stay within the system block that holds its header.
    const bool valid = header != nullptr && rangeStart < address &&
                       address - rangeStart <= maxRangeLead && rangeLength >= minRangeLength &&
                       rangeLength < maxRangeLength && rangeEnd >= address &&
                       rangeStart >= system->start &&
                       rangeEnd <= uint64_t{system->start} + system->size;
    if (!valid) {
        QVASSERT(valid);
        QVMESSAGE("0x%08X is not a live physical allocation.", address);
        return 0;
    }

    // Neighbours are looked for inside the same system block only: the
    // device's blocks are separate memory even when their offsets touch.
    XbFreeBlock* before = nullptr;  // ends at the range's start
    XbFreeBlock* after = nullptr;   // begins at the range's end
    for (XbFreeBlock* block = system->freeBlocks; block != nullptr; block = block->nextInSystem) {
        if (uint64_t{block->start} + block->size == rangeStart) before = block;
        if (block->start == rangeEnd) after = block;
    }
    // A freed header reads as no allocation, so a second free is refused.
    std::memset(header, 0, headerBytes);
    // The range ends where the caller's bytes end, so this recovers the requested size whether or
    // not a gap was folded in.
    const uint32_t requested = static_cast<uint32_t>(rangeEnd - address);

    if (before == nullptr && after == nullptr) {
        XbFreeBlock* record = NewFreeBlock(rangeStart, rangeLength, system);
        if (record == nullptr) {
            // Without a record the range stays reserved; the counters still
            // say it is gone, so the leak shows at close.
            QVMESSAGE("Could not record 0x%08X as free.", address);
        } else if (g_xbMemory.freeHead == nullptr || g_xbMemory.freeHead->size < rangeLength) {
            PushHead(g_xbMemory.freeHead, record);
        } else {
            // The head is at least as large, so it keeps its place and the new record follows it.
            InsertAfter(g_xbMemory.freeHead, record);
        }
    } else {
        // The range joins the neighbour met first in the list; a neighbour
        // on the other side then takes in the whole.
        XbFreeBlock* first = before == nullptr  ? after
                             : after == nullptr ? before
                                                : FirstInList(before, after);
        XbFreeBlock* other = first == before ? after : before;
        MergeInto(first, rangeStart, rangeLength, system);
        // `first` is null once the merge has returned the whole system block; its record is gone
        // then and must not be used.
        if (first != nullptr && other != nullptr) {
            // Copied because deleting the record returns it to the pool, while its range is still
            // needed for the second merge.
            const XbFreeBlock folded = *first;
            DeleteFreeBlock(first);
            MergeInto(other, folded.start, folded.size, system);
        }
    }
    --g_xbMemory.counters.ResourcesCreated;
    g_xbMemory.counters.BytesReserved -= requested;
    return requested;
}
