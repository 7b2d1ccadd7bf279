/*
 * Keeps a cache of memory blocks in a fixed arena, so that data can be reused across frames and
 * the oldest gives way when room runs out. Each entry sits in one of two lists, this frame's or
 * the earlier frames', with the most recently used at the head. Allocation takes a block from a
 * small heap inside the arena and frees entries from the list tails until the request fits;
 * purging ends a frame by merging the lists. Owners learn of an eviction through their callback
 * and a nulled slot. The module must be open before entries are used, and the heap functions at
 * the end know nothing of entries.
 */
#include "vandre/src/qvresource.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvlink.h"
#include "vandre/src/plcore/qvmemory.h"

namespace {

constexpr uint32_t arenaHint = 0x4040B;
constexpr uint32_t arenaResizeHint = 0x3040B;

// numInstances is 0 or 1, since opening is refused while it is not 0 and closing stops at 0. The
// entry functions test it before they touch globals, which is null while the module is closed.
struct ResourcesModule {
    int32_t numInstances;
    QvResourcesGlobals* globals;  // the open instance's slice
};
ResourcesModule resourcesModule = {0, nullptr};

// Dereferences globals without a test, so it may be used only after globals has been set.
#define QVRESOURCESGLOBAL(variable) (resourcesModule.globals->variable)

// ---------------------------------------------------------------- entry lists

static_assert(offsetof(QvResEntry, links) == 0, "an entry is found from its link");

// The cast relies on links being the first member of the entry, and must not be used on a list
// head, which has no entry around it.
QvResEntry* EntryOf(QvLink* link) { return reinterpret_cast<QvResEntry*>(link); }

// Tells whether an address lies in the arena's memory; false for everything when there is no
// arena.
bool InArena(const void* memory) {
    const void* arena = QVRESOURCESGLOBAL(res.heapMemory);
    if (arena == nullptr) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(arena);
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
    // The first comparison keeps the unsigned subtraction from wrapping. The range is half open:
    // with a size of 1000, offset 999 is inside and 1000 is outside.
    return address >= start && address - start < QVRESOURCESGLOBAL(res.arenaSize);
}

// Shared end of every entry, whether evicted, emptied or freed by request. The callback runs
// first, while the entry's data and the owner's slot are still intact; the slot is then nulled, so
// it must stay valid memory for as long as the entry lives.
void FreeEntry(QvResEntry* entry) {
    if (entry->onDestroy != nullptr) entry->onDestroy(entry);
    if (entry->ownerSlot != nullptr) *entry->ownerSlot = nullptr;
    if (entry->links.next == nullptr) {
        // Not the arena's: a block of the engine's heap.
        QvFree(entry);
        return;
    }
    // Unlinking and the size accounting read fields stored in the block itself, so both come
    // before the block goes back to the heap.
    QvLinkRemove(&entry->links);
    QVRESOURCESGLOBAL(res.currentSize) -= static_cast<uint32_t>(entry->dataSize);
    _qvResHeapFree(entry);
}

void EmptyLists() {
    // The head is read again on every pass because FreeEntry unlinks the entry it is given.
    for (QvLink* list : {QVRESOURCESGLOBAL(res.thisFrame), QVRESOURCESGLOBAL(res.earlierFrames)})
        while (!QvLinkListEmpty(list)) FreeEntry(EntryOf(list->next));
    QVRESOURCESGLOBAL(res.evictedThisFrame) = 0;
    // currentSize adds up the dataSize of the linked entries, so it must be back at 0 once both
    // lists are empty.
    QVASSERT(QVRESOURCESGLOBAL(res.currentSize) == 0);
}

// A new arena of the given size (none for 0).
bool MakeArena(uint32_t size, uint32_t hint) {
    // Cleared first, so a failure below leaves the module without an arena instead of with a stale
    // pointer. The caller has already released the old one.
    QVRESOURCESGLOBAL(res.heapMemory) = nullptr;
    if (size == 0) return true;
    void* memory = QvMalloc(size, hint);
    if (memory == nullptr) {
        // With the size at 0, QvResourcesGetArenaSize reports that there is no arena after a
        // failed resize, when the module stays open.
        QVRESOURCESGLOBAL(res.arenaSize) = 0;
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int32_t>(size));
        return false;
    }
    if (!_qvResHeapInit(memory, size)) {
        QvFree(memory);
        QVRESOURCESGLOBAL(res.arenaSize) = 0;
        QVERROR(qvCOREPLUGINID, E_QV_INSUFFICIENTRESOURCES, 0);
        return false;
    }
    QVRESOURCESGLOBAL(res.heapMemory) = memory;
    return true;
}

// The heap's records live inside the arena memory, so freeing that one block releases them as
// well. The lists must be empty by then, as their entries lie in the same memory.
void ReleaseArena() {
    _qvResHeapClose();
    if (QVRESOURCESGLOBAL(res.heapMemory) != nullptr) QvFree(QVRESOURCESGLOBAL(res.heapMemory));
    QVRESOURCESGLOBAL(res.heapMemory) = nullptr;
}

// ---------------------------------------------------------------- heap blocks

constexpr uint32_t blockAlignment = 32;
constexpr uint32_t headerSize = sizeof(QvResHeapBlockHeader);
// A block is only split when more than this would be left over.
constexpr uint32_t splitThreshold = 64;

bool BlockUsed(const QvResHeapBlockHeader* block) {
    return (block->flags & qvRESHEAP_BLOCKUSED) != 0;
}

// Rounds a request up to the block granule; false when that overflows.
bool RoundedSize(uint32_t size, uint32_t* rounded) {
    // The largest request that passes is 0xFFFFFFE0, already a multiple of 32. Below it, 33
    // becomes 64 while 32 stays 32.
    if (size > UINT32_MAX - (blockAlignment - 1)) return false;
    *rounded = (size + blockAlignment - 1) & ~(blockAlignment - 1);
    return true;
}

// The header lies directly in front of the memory handed out, so this is the inverse of the block
// + 1 that _qvResHeapAlloc returns.
QvResHeapBlockHeader* HeaderOf(void* memory) {
    return static_cast<QvResHeapBlockHeader*>(memory) - 1;
}

// Compares addresses as integers. The block chain runs in address order, so this also tells which
// block comes first in the chain.
bool Before(const QvResHeapBlockHeader* a, const QvResHeapBlockHeader* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// Returns the block itself if it is free, or null when no free block follows. Used to move
// firstFree on after its block has been taken.
QvResHeapBlockHeader* NextFree(QvResHeapBlockHeader* block) {
    while (block != nullptr && BlockUsed(block)) block = block->next;
    return block;
}

// Cuts the block down to size bytes; the rest becomes a free block behind
// it, which swallows the next block when that one is free.
void SplitBlock(QvResHeapBlockHeader* block, uint32_t size) {
    QvResHeap* heap = block->heap;
    auto* remainder = reinterpret_cast<QvResHeapBlockHeader*>(
        reinterpret_cast<uint8_t*>(block + 1) + size);
    QvResHeapBlockHeader* next = block->next;
    const bool absorbNext = next != nullptr && !BlockUsed(next);
    // Absorbing the next block frees its header, which pays for the new one. Cutting 256 bytes to
    // 64 with a free 128 behind gives 256 - 64 + 128 = 320; without absorbing, the remainder is
    // 192 less one header.
    const uint32_t remainderSize =
        absorbNext ? block->size - size + next->size : block->size - size - headerSize;
    QvResHeapBlockHeader* after = absorbNext ? next->next : next;

    remainder->heap = heap;
    remainder->prev = block;
    remainder->next = after;
    remainder->size = remainderSize;
    remainder->flags = 0;
    if (after != nullptr) after->prev = remainder;
    block->next = remainder;
    block->size = size;
    // The absorbed header is now plain data inside the remainder, so firstFree must not go on
    // pointing at it. Other changes to firstFree are left to the callers.
    if (absorbNext && heap->firstFree == next) heap->firstFree = remainder;
}

// True for a used block that its heap's chain leads to.
bool CheckUsedBlock(QvResHeapBlockHeader* block) {
    const bool used = BlockUsed(block);
    QVASSERT(block->flags & qvRESHEAP_BLOCKUSED);
    // Looks at the nearest link only, not at the whole chain, so the cost does not grow with the
    // number of blocks.
    const bool linked = block->heap != nullptr &&
                        ((block == block->heap->firstBlock) ||
                         (block->prev != nullptr && block == block->prev->next));
    QVASSERTTEXT(linked, "(block == block->heap->firstBlock) || (block == block->prev->next)");
    return used && linked;
}

}  // namespace

// ---------------------------------------------------------------- resource entries

QvResEntry* QvResourcesAllocateResEntry(void* owner, QvResEntry** ownerRef, int32_t size,
                                        QvResEntryDestroyNotify onDestroy) {
    // Asks the heap for a block and evicts one entry per failed try until the request fits. A
    // request too large for the arena therefore empties both lists before it returns null. On
    // success and on failure the owner's slot, if given, is written.
    QVASSERT(resourcesModule.numInstances);
    QVASSERT(size >= 0);
    if (!resourcesModule.numInstances || size < 0) {
        if (ownerRef != nullptr) *ownerRef = nullptr;
        return nullptr;
    }

    // The entry record and its data share one block. A size of at most INT32_MAX plus the record
    // cannot overflow 32 unsigned bits.
    const uint32_t bytes = static_cast<uint32_t>(size) + static_cast<uint32_t>(sizeof(QvResEntry));
    void* memory;
    for (;;) {
        auto* heap = static_cast<QvResHeap*>(QVRESOURCESGLOBAL(res.heapMemory));
        memory = heap != nullptr ? _qvResHeapAlloc(heap, bytes) : nullptr;
        if (memory != nullptr) break;

        // Make room: the least recently used entry of the earlier frames
        // first, this frame's own entries only when nothing else is left.
        QvLink* earlier = QVRESOURCESGLOBAL(res.earlierFrames);
        QvLink* current = QVRESOURCESGLOBAL(res.thisFrame);
        if (!QvLinkListEmpty(earlier)) {
            // One eviction may not be enough: the freed block merges with free neighbours, and the
            // loop tries again until a single gap is large enough. The tail, head->prev, is the
            // oldest entry.
            FreeEntry(EntryOf(earlier->prev));
        } else if (!QvLinkListEmpty(current)) {
            QvResEntry* victim = EntryOf(current->prev);
            // Counted before FreeEntry, which releases the memory that dataSize is read from.
            QVRESOURCESGLOBAL(res.evictedThisFrame) += static_cast<uint32_t>(victim->dataSize);
            FreeEntry(victim);
            QVMESSAGE("Resource Arena memory thrashing.");
        } else {
            QVMESSAGE("Resource Arena memory exhausion.");
            if (ownerRef != nullptr) *ownerRef = nullptr;
            QVERROR(qvCOREPLUGINID, E_QV_INSUFFICIENTRESOURCES, size);
            return nullptr;
        }
    }

    auto* entry = static_cast<QvResEntry*>(memory);
    QvLinkAddHead(QVRESOURCESGLOBAL(res.thisFrame), &entry->links);
    entry->owner = owner;
    entry->dataSize = size;
    entry->ownerSlot = ownerRef;
    entry->onDestroy = onDestroy;
    // Counts the data alone, without the entry record or the heap's header and rounding. FreeEntry
    // subtracts the same dataSize, so it must not change while the entry lives.
    QVRESOURCESGLOBAL(res.currentSize) += static_cast<uint32_t>(size);
    if (ownerRef != nullptr) *ownerRef = entry;
    return entry;
}

// Moves the entry to the head of this frame's list, which makes it the last candidate for
// eviction. Entries outside the lists have a null link and stay as they are.
QvResEntry* QvResourcesUseResEntry(QvResEntry* entry) {
    QVASSERT(resourcesModule.numInstances);
    QVASSERT(entry);
    if (!resourcesModule.numInstances || entry == nullptr) return entry;
    if (entry->links.next != nullptr) {
        QvLinkRemove(&entry->links);
        QvLinkAddHead(QVRESOURCESGLOBAL(res.thisFrame), &entry->links);
    }
    return entry;
}

// Runs the same steps as an eviction, including the destroy callback and the nulling of the
// owner's slot. A false result means nothing was freed.
bool QvResourcesFreeResEntry(QvResEntry* entry) {
    QVASSERT(resourcesModule.numInstances);
    QVASSERT(entry);
    if (!resourcesModule.numInstances || entry == nullptr) return false;
    // An arena entry in no list has been freed already; its memory may be
    // another entry's by now.
    const bool freedTwice = entry->links.next == nullptr && InArena(entry);
    QVASSERT(!freedTwice);
    if (freedTwice) return false;
    FreeEntry(entry);
    return true;
}

bool QvResourcesEmptyArena() {
    QVASSERT(resourcesModule.numInstances);
    if (!resourcesModule.numInstances) return false;
    EmptyLists();
    return true;
}

// Resizing does not keep any entry: all are destroyed and their owners notified. While the module
// is closed only the starting size is stored.
bool QvResourcesSetArenaSize(uint32_t size) {
    // Also the size that the next start takes.
    QVSRCGLOBAL(arenaSizeAtInit) = size;
    if (!resourcesModule.numInstances) return true;

    QVRESOURCESGLOBAL(res.arenaSize) = size;
    // The entries must go first, because FreeEntry returns each block to the heap that
    // ReleaseArena then frees.
    EmptyLists();
    ReleaseArena();
    return MakeArena(size, arenaResizeHint);
}

uint32_t QvResourcesGetArenaSize() {
    QVASSERT(resourcesModule.numInstances);
    if (!resourcesModule.numInstances) return 0;
    return QVRESOURCESGLOBAL(res.arenaSize);
}

// Gives the bytes this frame has needed, including data already pushed out again. Linked entries
// of 1000 and 500 with 300 evicted make 1800, which can exceed the arena's size.
uint32_t QvResourcesGetArenaUsage() {
    QVASSERT(resourcesModule.numInstances);
    if (!resourcesModule.numInstances) return 0;
    uint32_t usage = QVRESOURCESGLOBAL(res.evictedThisFrame);
    QvLink* head = QVRESOURCESGLOBAL(res.thisFrame);
    for (QvLink* link = head->next; link != head; link = link->next)
        usage += static_cast<uint32_t>(EntryOf(link)->dataSize);
    return usage;
}

// Ends the frame without freeing anything: this frame's entries become the first ones to evict
// when the next frame needs room.
void _qvResourcesPurge() {
    QVASSERT(resourcesModule.numInstances);
    if (!resourcesModule.numInstances) return;
    QvLink* current = QVRESOURCESGLOBAL(res.thisFrame);
    QvLink* earlier = QVRESOURCESGLOBAL(res.earlierFrames);
    // The earlier frames' entries go behind this frame's, so the merged list
    // still runs from the most recently used to the oldest.
    if (!QvLinkListEmpty(earlier)) {
        QvLink* first = earlier->next;
        QvLink* last = earlier->prev;
        // With A, B in this frame and C, D in earlier ones, the result is A, B, C, D. If this
        // frame's list is empty, current->prev is the head itself and the same four assignments
        // still work.
        current->prev->next = first;
        first->prev = current->prev;
        last->next = current;
        current->prev = last;
        QvLinkInitHead(earlier);
    }
    // The heads swap roles: the emptied one collects the new frame, the merged one holds the past.
    QVRESOURCESGLOBAL(res.thisFrame) = earlier;
    QVRESOURCESGLOBAL(res.earlierFrames) = current;
    QVRESOURCESGLOBAL(res.evictedThisFrame) = 0;
}

// Sets up the module's slice at the given offset inside the engine instance and creates the arena.
// Returns null on bad arguments, when already open or when the arena cannot be made.
void* _qvResourcesOpen(void* instance, int32_t offset, int32_t size) {
    QVASSERT(instance);
    QVASSERT(offset >= 0);
    QVASSERT(size >= static_cast<int32_t>(sizeof(QvResourcesGlobals)));
    QVASSERT(resourcesModule.numInstances == 0);
    if (instance == nullptr || offset < 0 ||
        size < static_cast<int32_t>(sizeof(QvResourcesGlobals)) ||
        resourcesModule.numInstances != 0)
        return nullptr;

    const uint32_t arenaSize = QVSRCGLOBAL(arenaSizeAtInit);
    QVMESSAGE("%d bytes allocated for resources arena.", static_cast<int32_t>(arenaSize));

    auto* globals =
        reinterpret_cast<QvResourcesGlobals*>(static_cast<unsigned char*>(instance) + offset);
    QvResourcesGlobals::Res& res = globals->res;
    res.arenaSize = arenaSize;
    res.currentSize = 0;
    res.evictedThisFrame = 0;
    res.heapMemory = nullptr;
    QvLinkInitHead(&res.entryLists[0]);
    QvLinkInitHead(&res.entryLists[1]);
    res.thisFrame = &res.entryLists[0];
    res.earlierFrames = &res.entryLists[1];

    // Must be set before MakeArena, which reaches the slice through QVRESOURCESGLOBAL. The
    // instance is counted only after the arena exists, so a failure leaves the module closed.
    resourcesModule.globals = globals;
    if (!MakeArena(arenaSize, arenaHint)) {
        resourcesModule.globals = nullptr;
        return nullptr;
    }
    ++resourcesModule.numInstances;
    return instance;
}

void* _qvResourcesClose(void* instance, int32_t /*offset*/, int32_t /*size*/) {
    QVASSERT(resourcesModule.numInstances > 0);
    if (resourcesModule.globals != nullptr && resourcesModule.numInstances > 0) {
        // Runs while globals is still set, since both steps, and the owners' callbacks, work on
        // the slice.
        EmptyLists();
        ReleaseArena();
    }
    resourcesModule.globals = nullptr;
    if (resourcesModule.numInstances > 0) --resourcesModule.numInstances;
    return instance;
}

// ---------------------------------------------------------------- resource heap

bool _qvResHeapInit(void* memory, uint32_t size) {
    // Lays out the heap record at the start of the memory and one free block over the rest. Fails
    // when the start is misaligned or the memory is too small.
    QVASSERT(memory);
    if (memory == nullptr) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    if (start % alignof(QvResHeap) != 0 || size < sizeof(QvResHeap)) return false;

    // The first block begins on the first boundary past the heap record and
    // the heap ends on the last boundary inside the memory.
    const uintptr_t end = (start + size) & ~static_cast<uintptr_t>(blockAlignment - 1);
    const uintptr_t first =
        (start + sizeof(QvResHeap) + blockAlignment - 1) & ~static_cast<uintptr_t>(blockAlignment - 1);
    // Demands room for one header and 32 bytes of data. Testing end < first beforehand keeps the
    // unsigned difference from wrapping.
    if (end < first || end - first < headerSize + blockAlignment) return false;

    auto* heap = static_cast<QvResHeap*>(memory);
    auto* block = reinterpret_cast<QvResHeapBlockHeader*>(first);
    block->heap = heap;
    block->next = nullptr;
    block->prev = nullptr;
    block->size = static_cast<uint32_t>(end - first - headerSize);
    block->flags = 0;
    heap->firstBlock = block;
    heap->firstFree = block;
    return true;
}

// Does nothing, because the heap owns no memory beyond what it was initialised with.
bool _qvResHeapClose() { return true; }

// First fit: walks the chain from the lowest free block and takes the first one that is large
// enough. Returns null when none is; evicting and retrying is the caller's part.
void* _qvResHeapAlloc(QvResHeap* heap, uint32_t size) {
    QVASSERT(heap);
    uint32_t needed;
    if (heap == nullptr || !RoundedSize(size, &needed)) return nullptr;

    QvResHeapBlockHeader* block = heap->firstFree;
    while (block != nullptr && (BlockUsed(block) || block->size < needed)) block = block->next;
    if (block == nullptr) return nullptr;

    // A leftover of 64 or less stays with the block: 160 bytes for a need of 96 are kept whole,
    // 192 are split. The block's size can thus exceed the request.
    if (block->size - needed > splitThreshold) SplitBlock(block, needed);
    // The search starts behind the block, which is not yet marked as used. After a split that next
    // block is the free remainder.
    if (block == heap->firstFree) heap->firstFree = NextFree(block->next);
    block->flags |= qvRESHEAP_BLOCKUSED;
    return block + 1;
}

void* _qvResHeapCalloc(QvResHeap* heap, uint32_t count, uint32_t size) {
    // Multiplied in 64 bits, since 65536 times 65536 would wrap to 0 in 32 bits and pass as a tiny
    // request.
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    if (bytes > UINT32_MAX) return nullptr;
    void* memory = _qvResHeapAlloc(heap, static_cast<uint32_t>(bytes));
    if (memory != nullptr) std::memset(memory, 0, static_cast<size_t>(bytes));
    return memory;
}

// Shrinks or grows in place where it can and otherwise moves the data. Null memory gives null,
// unlike the standard realloc. When growth fails the old block stays valid and unchanged.
void* _qvResHeapRealloc(void* memory, uint32_t size) {
    QVASSERT(memory);
    if (memory == nullptr) return nullptr;
    QvResHeapBlockHeader* block = HeaderOf(memory);
    uint32_t needed;
    if (!CheckUsedBlock(block) || !RoundedSize(size, &needed)) return nullptr;
    QvResHeap* heap = block->heap;

    if (needed <= block->size) {
        if (block->size - needed > splitThreshold) {
            SplitBlock(block, needed);
            // The new free block may lie below the previous first one, and firstFree must stay the
            // lowest because searches begin there.
            if (heap->firstFree == nullptr || Before(block->next, heap->firstFree))
                heap->firstFree = block->next;
        }
        return memory;
    }

    const uint32_t growth = needed - block->size;
    QvResHeapBlockHeader* next = block->next;
    if (next != nullptr && !BlockUsed(next) &&
        static_cast<uint64_t>(next->size) + headerSize >= growth) {
        // Taking over the neighbour also gains its header. For growth from 64 to 160 bytes, 96 are
        // taken from the neighbour's size plus one header.
        const uint32_t available = next->size + headerSize;
        const uint32_t remaining = available - growth;
        QvResHeapBlockHeader* after = next->next;
        if (remaining > splitThreshold) {
            // Take what is needed; a smaller free block stays behind.
            auto* rest = reinterpret_cast<QvResHeapBlockHeader*>(
                reinterpret_cast<uint8_t*>(block + 1) + needed);
            const bool wasFirstFree = heap->firstFree == next;
            rest->heap = heap;
            rest->prev = block;
            rest->next = after;
            rest->size = remaining - headerSize;
            rest->flags = 0;
            if (after != nullptr) after->prev = rest;
            block->next = rest;
            block->size = needed;
            if (wasFirstFree) heap->firstFree = rest;
        } else {
            // Too little would remain for a block of its own, so the neighbour is taken whole and
            // block->size may end up above needed.
            block->next = after;
            if (after != nullptr) after->prev = block;
            block->size += available;
            if (heap->firstFree == next) heap->firstFree = NextFree(after);
        }
        return memory;
    }

    void* moved = _qvResHeapAlloc(heap, size);
    if (moved == nullptr) return nullptr;
    // Copies the whole old block. It fits, because this point is reached only when the rounded
    // request is larger than the old size.
    std::memcpy(moved, memory, block->size);
    _qvResHeapFree(memory);
    return moved;
}

// Marks the block free and merges it with a free neighbour on either side, so that gaps join up
// into larger ones. Null memory and a block that fails the check are ignored.
void _qvResHeapFree(void* memory) {
    QVASSERT(memory);
    if (memory == nullptr) return;
    QvResHeapBlockHeader* block = HeaderOf(memory);
    if (!CheckUsedBlock(block)) return;
    QvResHeap* heap = block->heap;

    block->flags &= ~qvRESHEAP_BLOCKUSED;
    if (heap->firstFree == nullptr || Before(block, heap->firstFree)) heap->firstFree = block;

    QvResHeapBlockHeader* prev = block->prev;
    if (prev != nullptr && !BlockUsed(prev)) {
        prev->size += block->size + headerSize;
        prev->next = block->next;
        if (block->next != nullptr) block->next->prev = prev;
        if (heap->firstFree == block) heap->firstFree = prev;
        // From here on the merged block stands for both, so the step below can join all three into
        // one.
        block = prev;
    }
    QvResHeapBlockHeader* next = block->next;
    if (next != nullptr && !BlockUsed(next)) {
        block->size += next->size + headerSize;
        block->next = next->next;
        if (next->next != nullptr) next->next->prev = block;
        if (heap->firstFree == next) heap->firstFree = block;
    }
}

// Walks the whole chain and reports data sizes without headers. Null result pointers are skipped.
// With no block of a kind its smallest size stays 0xFFFFFFFF and its largest 0; a null heap
// reports the same and still returns true.
bool _qvResHeapGetStats(const QvResHeap* heap, uint32_t* totalAllocated, uint32_t* totalFree,
                        uint32_t* largestAllocated, uint32_t* largestFree,
                        uint32_t* smallestAllocated, uint32_t* smallestFree) {
    QVASSERT(heap);
    uint32_t allocated = 0, free = 0, largestUsed = 0, largestUnused = 0;
    uint32_t smallestUsed = 0xFFFFFFFF, smallestUnused = 0xFFFFFFFF;
    for (const QvResHeapBlockHeader* block = heap != nullptr ? heap->firstBlock : nullptr;
         block != nullptr; block = block->next) {
        if (BlockUsed(block)) {
            allocated += block->size;
            if (block->size > largestUsed) largestUsed = block->size;
            if (block->size < smallestUsed) smallestUsed = block->size;
        } else {
            free += block->size;
            if (block->size > largestUnused) largestUnused = block->size;
            if (block->size < smallestUnused) smallestUnused = block->size;
        }
    }
    if (totalAllocated != nullptr) *totalAllocated = allocated;
    if (totalFree != nullptr) *totalFree = free;
    if (largestAllocated != nullptr) *largestAllocated = largestUsed;
    if (largestFree != nullptr) *largestFree = largestUnused;
    if (smallestAllocated != nullptr) *smallestAllocated = smallestUsed;
    if (smallestFree != nullptr) *smallestFree = smallestUnused;
    return true;
}
