// The pipeline heap: super blocks, carving, merging, resizing and reset.
#include "vandre/src/pipe/p2/qxheap.h"

#include <algorithm>
#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

constexpr uint32_t heapHint = qvMEMHINTENGINE | uint32_t{qvRENDERPIPELINEPLUGINID};
constexpr uint32_t heapResizeHint = heapHint | qvMEMHINTRESIZE;

// The mask works only for an alignment that is a power of two. Sizes near the 32-bit limit would
// wrap to a small number, so callers refuse anything above qxHEAPMAXREQUEST first. Zero stays
// zero.
uint32_t RoundUp32(uint32_t size) { return (size + (qxHEAPALIGNMENT - 1)) & ~(qxHEAPALIGNMENT - 1); }

qxHeapBlockHeader* HeaderAt(void* base, uint32_t offset) {
    return reinterpret_cast<qxHeapBlockHeader*>(static_cast<unsigned char*>(base) + offset);
}

// Inside an area the blocks lie edge to edge, so a header's address, plus the header size, plus
// its block's size gives the next header in the chain. Splitting and merging must keep this true.
qxHeapBlockHeader* HeaderAfter(qxHeapBlockHeader* header, uint32_t bytes) {
    return HeaderAt(header, qxHEAPHEADERSIZE + bytes);
}

void* UserPointer(qxHeapBlockHeader* header) { return HeaderAfter(header, 0); }

// The inverse of UserPointer. It is valid only for pointers this heap handed out, because the
// bytes in front are read as a header.
qxHeapBlockHeader* HeaderOf(void* block) {
    return reinterpret_cast<qxHeapBlockHeader*>(static_cast<unsigned char*>(block) -
                                                qxHEAPHEADERSIZE);
}

// Puts the header behind `before` in the chain.
void LinkAfter(qxHeapBlockHeader* before, qxHeapBlockHeader* header) {
    // The new header takes over the old successor before that link is overwritten. Size and
    // freeEntry are left for the caller to set.
    header->prev = before;
    header->next = before->next;
    if (before->next != nullptr) before->next->prev = header;
    before->next = header;
}

// The removed header keeps its own links and size, so its size can still be read afterwards.
// Unlinking two neighbours in turn works because the first call already updates the second one's
// prev.
void Unlink(qxHeapBlockHeader* header) {
    if (header->prev != nullptr) header->prev->next = header->next;
    if (header->next != nullptr) header->next->prev = header->prev;
}

// A non-null freeEntry is the only mark of a free block. Sentinels have none, so they look used
// and merging stops at the edge of an area.
bool IsFree(const qxHeapBlockHeader* header) {
    return header != nullptr && header->freeEntry != nullptr;
}

// The last entry takes the removed one's place.
void HeapFreeBlocksDeleteEntry(QxHeap* heap, qxHeapFreeBlock* entry) {
    // Keeps the array dense without shifting it: removing entry 1 of 5 copies entry 4 into its
    // place, points that block's header at the new position and leaves 4 entries. A pointer held
    // to the last entry is stale after this.
    qxHeapFreeBlock* last = &heap->freeBlocks[heap->entriesUsed - 1];
    entry->header->freeEntry = nullptr;
    if (entry != last) {
        *entry = *last;
        entry->header->freeEntry = entry;
    }
    --heap->entriesUsed;
}

// Null when the array cannot grow; the block then stays unusable until the
// next reset.
qxHeapFreeBlock* HeapFreeBlocksNewEntry(QxHeap* heap, qxHeapBlockHeader* header) {
    if (heap->entriesUsed == heap->entriesAlloced) {
        const uint64_t bytes =
            uint64_t{heap->entriesAlloced + qxHEAPENTRYGROWTH} * sizeof(qxHeapFreeBlock);
        auto* grown = static_cast<qxHeapFreeBlock*>(
            heap->freeBlocks == nullptr
                ? QvMalloc(static_cast<uint32_t>(bytes), heapHint)
                : QvResize(heap->freeBlocks, static_cast<uint32_t>(bytes), heapResizeHint));
        if (grown == nullptr) {
            QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes));
            return nullptr;
        }
        // Growing may move the array, and every free block's header points into it, so all of
        // those pointers are set anew. Entry pointers held by a caller across this call can go
        // stale too.
        if (grown != heap->freeBlocks)
            for (uint32_t i = 0; i < heap->entriesUsed; ++i) grown[i].header->freeEntry = &grown[i];
        heap->freeBlocks = grown;
        heap->entriesAlloced += qxHEAPENTRYGROWTH;
    }
    qxHeapFreeBlock* entry = &heap->freeBlocks[heap->entriesUsed++];
    entry->size = header->size;
    entry->header = header;
    header->freeEntry = entry;
    return entry;
}

// The size is kept in the header and copied in the entry, so that the allocation search reads only
// the array. Both must change together.
void SetSize(qxHeapBlockHeader* header, uint32_t size) {
    header->size = size;
    if (header->freeEntry != nullptr) header->freeEntry->size = size;
}

qxHeapBlockHeader* AreaFirst(const qxHeapSuperBlockDescriptor* superBlock) {
    return static_cast<qxHeapBlockHeader*>(superBlock->start);
}

qxHeapBlockHeader* AreaLast(const qxHeapSuperBlockDescriptor* superBlock) {
    return HeaderAt(superBlock->start, superBlock->size - qxHEAPHEADERSIZE);
}

// Sentinel, one free block, sentinel; chained after `previous` (null: the
// first area). Returns the free block's entry, null when none could be made.
qxHeapFreeBlock* ResetArea(QxHeap* heap, qxHeapSuperBlockDescriptor* superBlock,
                           qxHeapBlockHeader* previous) {
    // Whatever the area held before is overwritten, so old blocks in it are lost. The sentinels
    // have size 0, which is how QxHeapFree recognises and refuses them.
    qxHeapBlockHeader* first = AreaFirst(superBlock);
    qxHeapBlockHeader* block = HeaderAfter(first, 0);
    qxHeapBlockHeader* last = AreaLast(superBlock);
    *first = {previous, block, 0, nullptr};
    *block = {first, last, superBlock->size - qxHEAPAREAOVERHEAD, nullptr};
    *last = {block, nullptr, 0, nullptr};
    if (previous != nullptr) previous->next = first;
    return HeapFreeBlocksNewEntry(heap, block);
}

qxHeapSuperBlockDescriptor* SuperBlockCreate(uint32_t size) {
    // The sum is made in 64 bits so that a large size is refused instead of wrapping. Descriptor
    // and area share one allocation, so freeing the descriptor frees the area as well.
    const uint64_t bytes =
        uint64_t{size} + sizeof(qxHeapSuperBlockDescriptor) + (qxHEAPAREAALIGNMENT - 1);
    void* memory = bytes <= UINT32_MAX ? QvMalloc(static_cast<uint32_t>(bytes), heapHint) : nullptr;
    if (memory == nullptr) return nullptr;
    auto* superBlock = static_cast<qxHeapSuperBlockDescriptor*>(memory);
    // Rounds the first address behind the descriptor up; the extra bytes requested above make room
    // for that. With an alignment of 16, for instance, 0x1014 would become 0x1020.
    const uintptr_t areaStart =
        (reinterpret_cast<uintptr_t>(superBlock + 1) + (qxHEAPAREAALIGNMENT - 1)) &
        ~uintptr_t{qxHEAPAREAALIGNMENT - 1};
    superBlock->start = reinterpret_cast<void*>(areaStart);
    superBlock->size = size;
    superBlock->next = nullptr;
    return superBlock;
}

uint64_t TotalSize(const QxHeap* heap) {
    uint64_t total = 0;
    for (const qxHeapSuperBlockDescriptor* s = heap->head; s != nullptr; s = s->next)
        total += s->size;
    return total;
}

// Returns the entry of the new area's free block, or null.
qxHeapFreeBlock* HeapGrow(QxHeap* heap, uint32_t size) {
    // A request too big for the usual super block gets one of its own size, so the new free block
    // always holds the request that caused the growth.
    const uint32_t superBlockSize = std::max(size + qxHEAPAREAOVERHEAD, heap->superBlockSize);
    qxHeapSuperBlockDescriptor* superBlock = SuperBlockCreate(superBlockSize);
    if (superBlock == nullptr) return nullptr;
    [[maybe_unused]] const uint64_t before = TotalSize(heap);
    // The newest area is last in the chain.
    qxHeapBlockHeader* previous = heap->head != nullptr ? AreaLast(heap->head) : nullptr;
    // The head is replaced only after the former newest area's last sentinel was taken from it,
    // because the new area is chained behind that one. If no entry can be made, the super block
    // stays in the list and is laid out again at the next reset.
    superBlock->next = heap->head;
    heap->head = superBlock;
    QVMESSAGE("Heap resized from %d to %d bytes", static_cast<int32_t>(before),
              static_cast<int32_t>(before + superBlockSize));
    return ResetArea(heap, superBlock, previous);
}

void* HeapAllocFrom(QxHeap* heap, qxHeapFreeBlock* entry, uint32_t size) {
    // The entry must be at least as large as the rounded size, or the subtraction below would
    // wrap.
    qxHeapBlockHeader* header = entry->header;
    heap->dirty = true;
    // A remainder too small to be worth a header goes to the caller with the block. The header
    // keeps the full size, so freeing returns all of it and a later resize can use the surplus.
    if (header->size - size < qxHEAPSPLITTHRESHOLD) {
        HeapFreeBlocksDeleteEntry(heap, entry);
        return UserPointer(header);
    }
    qxHeapBlockHeader* rest = HeaderAfter(header, size);
    LinkAfter(header, rest);
    // The caller gets the low part and the rest stays free. Taking 256 from a free block of 1024
    // leaves 768 minus one header.
    rest->size = header->size - size - qxHEAPHEADERSIZE;
    // The rest takes over the existing entry, so a split needs no new entry and cannot fail for
    // lack of one.
    rest->freeEntry = entry;
    entry->header = rest;
    entry->size = rest->size;
    header->size = size;
    header->freeEntry = nullptr;
    return UserPointer(header);
}

}  // namespace

QxHeap* QxHeapCreate(uint32_t size) {
    size = std::max(size, uint32_t{qxHEAPMINCREATESIZE});
    QVCHECK(size <= qxHEAPMAXREQUEST, nullptr);
    auto* heap = static_cast<QxHeap*>(QvMalloc(sizeof(QxHeap), heapHint));
    if (heap == nullptr) return nullptr;
    *heap = QxHeap{};
    heap->superBlockSize = RoundUp32(size);
    heap->head = SuperBlockCreate(heap->superBlockSize);
    heap->dirty = true;
    // The heap was cleared before this, so QxHeapDestroy can also clean up a partly built one: an
    // absent entry array and an empty super block list are both skipped.
    if (heap->head == nullptr || !_qxHeapReset(heap)) {
        QxHeapDestroy(heap);
        return nullptr;
    }
    return heap;
}

void QxHeapDestroy(QxHeap* heap) {
    if (heap == nullptr) return;
    if (heap->freeBlocks != nullptr) QvFree(heap->freeBlocks);
    for (qxHeapSuperBlockDescriptor* s = heap->head; s != nullptr;) {
        // The link is read before the memory that holds it is freed. Blocks still handed out end
        // with the heap.
        qxHeapSuperBlockDescriptor* next = s->next;
        QvFree(s);
        s = next;
    }
    QvFree(heap);
}

void* QxHeapAlloc(QxHeap* heap, uint32_t size) {
    QVCHECK(heap != nullptr, nullptr);
    if (size > qxHEAPMAXREQUEST) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int32_t>(std::min(size, uint32_t{INT32_MAX})));
        return nullptr;
    }
    // A request for 0 bytes still gets one alignment unit, because a used block of size 0 would
    // look like a sentinel.
    const uint32_t rounded = std::max(RoundUp32(size), uint32_t{qxHEAPALIGNMENT});
    // Takes the first entry that fits, from the newest to the oldest, not the tightest one.
    for (uint32_t i = heap->entriesUsed; i-- > 0;)
        if (heap->freeBlocks[i].size >= rounded)
            return HeapAllocFrom(heap, &heap->freeBlocks[i], rounded);

    qxHeapFreeBlock* entry = HeapGrow(heap, rounded);
    if (entry == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int32_t>(size));
        return nullptr;
    }
    return HeapAllocFrom(heap, entry, rounded);
}

void QxHeapFree(QxHeap* heap, void* block) {
    QVCHECK(heap != nullptr && block != nullptr, );
    qxHeapBlockHeader* header = HeaderOf(block);
    // A block freed twice or a sentinel would corrupt the chain.
    QVCHECK(header->freeEntry == nullptr && header->size != 0, );
    qxHeapBlockHeader* prev = header->prev;
    qxHeapBlockHeader* next = header->next;
    const bool prevFree = IsFree(prev);
    const bool nextFree = IsFree(next);

    // Merging with free neighbours at once keeps the freed space in one piece. Freeing 32 bytes
    // between free blocks of 64 and 128 gives one block of 224 plus the two headers that vanish.
    // One entry goes with next, and prev keeps its own.
    if (prevFree && nextFree) {
        HeapFreeBlocksDeleteEntry(heap, next->freeEntry);
        Unlink(header);
        Unlink(next);
        SetSize(prev, prev->size + header->size + next->size + 2 * qxHEAPHEADERSIZE);
    } else if (prevFree) {
        Unlink(header);
        SetSize(prev, prev->size + header->size + qxHEAPHEADERSIZE);
    } else if (nextFree) {
        // The merged block starts at the freed header, so next's entry is handed over to it. No
        // new entry is needed here.
        qxHeapFreeBlock* entry = next->freeEntry;
        Unlink(next);
        header->freeEntry = entry;
        entry->header = header;
        SetSize(header, header->size + next->size + qxHEAPHEADERSIZE);
    } else {
        HeapFreeBlocksNewEntry(heap, header);
    }
}

void* QxHeapRealloc(QxHeap* heap, void* block, uint32_t newSize) {
    QVCHECK(heap != nullptr && block != nullptr && newSize > 0, nullptr);
    qxHeapBlockHeader* header = HeaderOf(block);
    QVCHECK(header->freeEntry == nullptr && header->size != 0, nullptr);
    if (newSize > qxHEAPMAXREQUEST) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int32_t>(std::min(newSize, uint32_t{INT32_MAX})));
        return nullptr;
    }
    const uint32_t rounded = RoundUp32(newSize);
    const uint32_t current = header->size;

    if (rounded <= current) {
        // Shrinking never moves the block. The tail is split off only when it is large enough to
        // carry a header of its own; otherwise the size stays as it was.
        const uint32_t released = current - rounded;
        if (released >= qxHEAPSPLITTHRESHOLD) {
            qxHeapBlockHeader* rest = HeaderAfter(header, rounded);
            LinkAfter(header, rest);
            rest->size = released - qxHEAPHEADERSIZE;
            // Cleared first because making the entry can fail; the tail must then count as used
            // instead of carrying a leftover pointer.
            rest->freeEntry = nullptr;
            header->size = rounded;
            HeapFreeBlocksNewEntry(heap, rest);
        }
        return block;
    }

    const uint32_t delta = rounded - current;
    qxHeapBlockHeader* next = header->next;
    // Absorbing the neighbour also gains its header, so that counts towards the space. Growing
    // from 64 to 160 needs 96 more: a free neighbour of 128 covers it and keeps 32 after its
    // header has moved up.
    if (IsFree(next) && next->size + qxHEAPHEADERSIZE >= delta) {
        const uint32_t remaining = next->size + qxHEAPHEADERSIZE - delta;
        if (remaining < qxHEAPSPLITTHRESHOLD) {
            HeapFreeBlocksDeleteEntry(heap, next->freeEntry);
            Unlink(next);
            header->size = current + next->size + qxHEAPHEADERSIZE;
        } else {
            // The header moves up by delta and its new place may overlap the old one, so it is
            // copied out first. Both neighbours and the free entry still point at the old place
            // and are redirected below.
            const qxHeapBlockHeader moved = *next;
            qxHeapBlockHeader* shifted = HeaderAt(next, delta);
            *shifted = moved;
            shifted->prev->next = shifted;
            if (shifted->next != nullptr) shifted->next->prev = shifted;
            shifted->freeEntry->header = shifted;
            SetSize(shifted, moved.size - delta);
            header->size = rounded;
        }
        return block;
    }

    // The last resort is a new block. The old one is freed only after the copy, so on failure it
    // is still valid and unchanged for the caller. The old size is below the new one, so the copy
    // fits.
    void* moved = QxHeapAlloc(heap, rounded);
    if (moved == nullptr) {
        QVERROR(qvCOREPLUGINID, E_QV_NOMEM, static_cast<int32_t>(newSize));
        return nullptr;
    }
    std::memcpy(moved, block, current);
    QxHeapFree(heap, block);
    return moved;
}

bool _qxHeapReset(QxHeap* heap) {
    QVCHECK(heap != nullptr, false);
    // Drops the entries but keeps the array and its capacity for reuse. Every block handed out
    // before becomes invalid, and the super blocks are kept.
    heap->entriesUsed = 0;
    qxHeapBlockHeader* previous = nullptr;
    heap->firstHeader = nullptr;
    bool ok = true;
    // Older areas first and the newest last, so that its entry, searched
    // first, offers the largest block.
    auto layOut = [&](qxHeapSuperBlockDescriptor* superBlock) {
        // A failed area does not stop the others from being laid out and chained; the failure is
        // only remembered for the result.
        if (ResetArea(heap, superBlock, previous) == nullptr) ok = false;
        if (heap->firstHeader == nullptr) heap->firstHeader = AreaFirst(superBlock);
        previous = AreaLast(superBlock);
    };
    if (heap->head != nullptr) {
        // The list runs from newest to oldest, so with areas 3, 2, 1 the chain becomes 2, 1, 3.
        // HeapGrow relies on the head's area being last when it chains a new one behind it.
        for (qxHeapSuperBlockDescriptor* s = heap->head->next; s != nullptr; s = s->next) layOut(s);
        layOut(heap->head);
    }
    heap->dirty = false;
    return ok;
}
