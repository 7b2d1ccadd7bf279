/*
 * Hands out fixed-size entries from larger blocks, so that small objects need not each be a heap
 * allocation. Each list keeps a ring of blocks, and a block holds a link, a bitmap of used entries
 * and then the aligned entries; allocating and freeing set and clear bits in that map. Callbacks
 * may release entries while a list is being walked, so running walks are kept on a stack that the
 * freeing code consults before it gives a block back. List records come from a free list of their
 * own, which the module creates when it opens and destroys last when it closes. The module must be
 * open before a list can be created, and nothing here takes a lock.
 */
#include "vandre/src/plcore/qvfreelist.h"

#include <cinttypes>
#include <cstddef>
#include <cstring>

#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

// A machine word, as on the console, so that entries holding pointers stay aligned.
constexpr uint32_t defaultAlignment = sizeof(void*);
// Used only for the list that holds other lists' records.
constexpr uint32_t freeListEntriesPerBlock = 16;

bool _freeListModuleOpen = false;
// When false, new lists get no blocks up front, whatever number was asked for.
bool freeListsEnabled = true;

// Every free list but the free list of free lists.
QvFreeListLink allFreeLists = {&allFreeLists, &allFreeLists};

// The records of free lists not placed in the caller's space come from here.
QvFreeList freeListFreeListRecord;
// Null until the module has finished opening; ReleaseRecord then falls back to QvFree.
QvFreeList* freeListFreeList = nullptr;

// A walk of used entries under way. It pins the block it is in and the block
// it goes to next: an emptied pinned block is given back only once the walk
// has left it, so neither can vanish under the walk.
struct FreeListWalk {
    QvFreeList* freeList;
    // Entry 0 is the block being visited and entry 1 the one after it; null where there is none.
    QvFreeListLink* pinned[2];
    // Matches pinned by index: true once the block's last entry was freed while it was pinned.
    bool emptied[2];
    // Walks nest when a callback starts another one; this leads to the walk that was running
    // before.
    FreeListWalk* outer;
};
// Top of the stack of walks. The records live in the frames of QvFreeListForAllUsed, which must
// unlink its own before it returns.
FreeListWalk* activeWalks = nullptr;

// The link is embedded in the record, so stepping back by its offset gives the list.
QvFreeList* ListFromLink(QvFreeListLink* link) {
    return reinterpret_cast<QvFreeList*>(reinterpret_cast<unsigned char*>(link) -
                                         offsetof(QvFreeList, allListsLink));
}

// A block starts with its ring link, followed by the used map.
uint8_t* UsedMap(QvFreeListLink* block) {
    return reinterpret_cast<uint8_t*>(block) + sizeof(QvFreeListLink);
}

// Rounds the end of the map up to the alignment: a map ending at 0x100A with alignment 16 puts the
// first entry at 0x1010. This relies on the alignment being a power of two.
uintptr_t FirstEntry(const QvFreeList* freeList, QvFreeListLink* block) {
    const uintptr_t mapEnd = reinterpret_cast<uintptr_t>(UsedMap(block)) + freeList->usedMapSize;
    const uintptr_t mask = freeList->alignment - 1;
    return (mapEnd + mask) & ~mask;
}

// The alignment - 1 bytes of slack leave room for the rounding in FirstEntry wherever the heap
// places the block. The sum cannot wrap, because creation refuses sizes beyond 32 bits; the two
// formulas must stay the same.
uint32_t BlockSize(const QvFreeList* freeList) {
    return static_cast<uint32_t>(sizeof(QvFreeListLink)) + freeList->usedMapSize +
           (freeList->alignment - 1) + freeList->entriesPerBlock * freeList->entrySize;
}

bool MapEmpty(const QvFreeList* freeList, QvFreeListLink* block) {
    const uint8_t* map = UsedMap(block);
    for (uint32_t i = 0; i < freeList->usedMapSize; ++i)
        if (map[i] != 0) return false;
    return true;
}

// The hint goes to QvMalloc unchanged. Only the map is cleared, so entry memory holds whatever the
// heap left there.
QvFreeListLink* AddBlock(QvFreeList* freeList, uint32_t hint) {
    auto* block = static_cast<QvFreeListLink*>(QvMalloc(BlockSize(freeList), hint));
    if (block == nullptr) return nullptr;
    std::memset(UsedMap(block), 0, freeList->usedMapSize);
    QvLinkAddHead(&freeList->blocks, block);
    return block;
}

// Looks through outer walks as well, since any of them may still have to step through the block.
bool Pinned(const QvFreeList* freeList, const QvFreeListLink* block) {
    for (const FreeListWalk* walk = activeWalks; walk != nullptr; walk = walk->outer)
        if (walk->freeList == freeList && (walk->pinned[0] == block || walk->pinned[1] == block))
            return true;
    return false;
}

// Gives an emptied block back, or leaves that to the walks that pin it.
void ReleaseEmptiedBlock(QvFreeList* freeList, QvFreeListLink* block) {
    bool pinned = false;
    // Every walk that pins the block is marked, not just the innermost, so that whichever leaves
    // it last gives it back.
    for (FreeListWalk* walk = activeWalks; walk != nullptr; walk = walk->outer) {
        if (walk->freeList != freeList) continue;
        for (int i = 0; i < 2; ++i) {
            if (walk->pinned[i] == block) {
                walk->emptied[i] = true;
                pinned = true;
            }
        }
    }
    if (pinned) return;
    QvLinkRemove(block);
    QvFree(block);
}

// A record goes back where it came from.
void ReleaseRecord(QvFreeList* freeList) {
    // A static record lies in space the caller supplied, so it is not freed here.
    if (freeList->flags & qvFREELISTFLAGSTATIC) return;
    if (freeList == freeListFreeList || freeListFreeList == nullptr)
        QvFree(freeList);
    else
        QVSRCGLOBAL(objectFree)(freeListFreeList, freeList);
}

void DestroyBlocks(QvFreeList* freeList) {
    while (!QvLinkListEmpty(&freeList->blocks)) {
        QvFreeListLink* block = freeList->blocks.next;
        QvLinkRemove(block);
        QvFree(block);
    }
}

// Clamps a byte total to INT32_MAX, since the purge calls return a signed 32-bit count.
int32_t Saturate(uint64_t value) {
    return value > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace

// Returns null on bad arguments, oversized blocks or lack of memory. An alignment of 0 passes the
// power-of-two test and is replaced by the default further down.
QvFreeList* QvFreeListCreateAndPreallocateSpace(uint32_t entrySize, uint32_t entriesPerBlock,
                                                uint32_t alignment, uint32_t numBlocksToReserve,
                                                QvFreeList* inPlaceSpace, uint32_t hint) {
    QVASSERT(_freeListModuleOpen);
    QVASSERT(entrySize > 0);
    QVASSERT(entriesPerBlock > 0);
    QVASSERT((alignment & (alignment - 1)) == 0);
    if (!_freeListModuleOpen || entrySize == 0 || entriesPerBlock == 0 ||
        (alignment & (alignment - 1)) != 0)
        return nullptr;

    if (!freeListsEnabled) numBlocksToReserve = 0;

    if (alignment == 0) {
        QVMESSAGE("unspecified alignment, defaulting to %d, might be wasting space",
                  static_cast<int>(defaultAlignment));
        alignment = defaultAlignment;
    }

    // A block is addressed with 32-bit sizes; larger ones are refused.
    const uint64_t roundedSize =
        (static_cast<uint64_t>(entrySize) + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
    // One bit per entry, rounded up to whole bytes: 20 entries need 3. With entries of 10 bytes
    // and alignment 4, each is rounded to 12, and the block takes the link plus 3 + 3 + 240 bytes.
    const uint64_t usedMapSize = (static_cast<uint64_t>(entriesPerBlock) + 7) / 8;
    const uint64_t blockSize = sizeof(QvFreeListLink) + usedMapSize + (alignment - 1) +
                               static_cast<uint64_t>(entriesPerBlock) * roundedSize;
    QVASSERT(blockSize <= UINT32_MAX);
    if (blockSize > UINT32_MAX) return nullptr;

    QvFreeList* freeList;
    uint32_t flags;
    if (inPlaceSpace != nullptr) {
        freeList = inPlaceSpace;
        flags = qvFREELISTFLAGSTATIC | qvFREELISTFLAGFREEBLOCKS;
    } else {
        // The record takes only the class bits of the hint, while the blocks get all of it.
        const uint32_t recordHint = hint & qvMEMHINTCLASSMASK;
        if (freeListFreeList != nullptr)
            freeList = static_cast<QvFreeList*>(
                QVSRCGLOBAL(objectAlloc)(freeListFreeList, recordHint));
        else
            freeList = static_cast<QvFreeList*>(QvMalloc(sizeof(QvFreeList), recordHint));
        if (freeList == nullptr) return nullptr;
        flags = qvFREELISTFLAGFREEBLOCKS;
    }

    freeList->entrySize = static_cast<uint32_t>(roundedSize);
#if QVDEBUG
    freeList->entryRequestedSize = entrySize;
    freeList->creatorFile = nullptr;
    freeList->creatorLine = 0;
#endif
    freeList->entriesPerBlock = entriesPerBlock;
    freeList->usedMapSize = static_cast<uint32_t>(usedMapSize);
    freeList->alignment = alignment;
    QvLinkInitHead(&freeList->blocks);
    freeList->flags = flags;
    QvLinkClear(&freeList->allListsLink);

    // All or nothing: if one block cannot be had, those already added and the record are given
    // back. The list is not yet in allFreeLists, so there is nothing to unlink.
    for (uint32_t i = 0; i < numBlocksToReserve; ++i) {
        if (AddBlock(freeList, hint) == nullptr) {
            DestroyBlocks(freeList);
            ReleaseRecord(freeList);
            return nullptr;
        }
    }

    QvLinkAddHead(&allFreeLists, &freeList->allListsLink);
    return freeList;
}

// Reserves one block, so the first allocations need no further memory. The file name is kept as a
// pointer and must outlive the list.
QvFreeList* _qvFreeListCreate(uint32_t entrySize, uint32_t entriesPerBlock, uint32_t alignment,
                              uint32_t hint, const char* fileName, uint32_t lineNumber) {
    QvFreeList* freeList =
        QvFreeListCreateAndPreallocateSpace(entrySize, entriesPerBlock, alignment, 1, nullptr, hint);
#if QVDEBUG
    if (freeList != nullptr) {
        freeList->creatorFile = fileName;
        freeList->creatorLine = lineNumber;
    }
#else
    (void)fileName;
    (void)lineNumber;
#endif
    return freeList;
}

bool QvFreeListDestroy(QvFreeList* freeList) {
    QVASSERT(_freeListModuleOpen);
    QVASSERT(freeList);
    if (freeList == nullptr) return false;

    QvLinkRemove(&freeList->allListsLink);
    // Blocks go before the record, because the head of their ring is inside it. Entries still in
    // use disappear with their blocks.
    DestroyBlocks(freeList);
    ReleaseRecord(freeList);
    return true;
}

void QvFreeListSetFlags(QvFreeList* freeList, uint32_t flags) {
    QVASSERT(freeList);
    if (freeList == nullptr) return;
    // Flags can be added but not cleared. The static flag is masked out because it would keep
    // ReleaseRecord from giving back an allocated record.
    freeList->flags |= flags & ~qvFREELISTFLAGSTATIC;
}

uint32_t QvFreeListGetFlags(QvFreeList* freeList) {
    QVASSERT(freeList);
    return freeList != nullptr ? freeList->flags : 0;
}

// Takes the first free entry it finds, searching from the newest block, and adds a block only when
// all are full. The memory is not zeroed.
void* _qvFreeListAllocReal(QvFreeList* freeList, uint32_t hint) {
    QVASSERT(_freeListModuleOpen);
    QVASSERT(freeList);
    if (!_freeListModuleOpen || freeList == nullptr) return nullptr;

    void* entry = nullptr;
    for (QvFreeListLink* block = freeList->blocks.next; block != &freeList->blocks && !entry;
         block = block->next) {
        uint8_t* map = UsedMap(block);
        // Counts entries and not bits, as the last map byte may be partly unused: with 10 entries,
        // only the top two bits of the second byte stand for entries.
        int64_t remaining = freeList->entriesPerBlock;
        for (uint32_t byte = 0; byte < freeList->usedMapSize && remaining > 0 && !entry; ++byte) {
            // A full byte is passed over in one step, without testing its bits.
            if (map[byte] == 0xFF) {
                remaining -= 8;
                continue;
            }
            for (uint32_t bit = 0; bit < 8 && remaining > 0; ++bit) {
                // Bits run from the top down, so entry 0 is 0x80 in byte 0 and entry 9 is 0x40 in
                // byte 1. Allocation, freeing and walks must agree on this.
                const uint8_t mask = static_cast<uint8_t>(0x80u >> bit);
                if ((map[byte] & mask) == 0) {
                    map[byte] |= mask;
                    entry = reinterpret_cast<void*>(FirstEntry(freeList, block) +
                                                    (8 * byte + bit) * freeList->entrySize);
                    break;
                }
                --remaining;
            }
        }
    }

    if (entry == nullptr) {
        QvFreeListLink* block = AddBlock(freeList, hint);
        if (block == nullptr) return nullptr;
        // The new block's map is all zero, so its first entry can be claimed without a search.
        UsedMap(block)[0] = 0x80;
        entry = reinterpret_cast<void*>(FirstEntry(freeList, block));
    }

#if QVDEBUG
    // A recognisable pattern shows up code that reads an entry before filling it in.
    std::memset(entry, 0xDD, freeList->entrySize);
#endif
    return entry;
}

// Finds the owning block by address, so the cost grows with the number of blocks. Null or a
// foreign address matches none and returns null.
QvFreeList* _qvFreeListFreeReal(QvFreeList* freeList, void* entry) {
    QVASSERT(_freeListModuleOpen);
    QVASSERT(freeList);
    if (freeList == nullptr) return nullptr;

    // Only the start of an entry of one of the list's blocks is accepted.
    const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
    QvFreeListLink* entryBlock = nullptr;
    uint32_t index = 0;
    for (QvFreeListLink* block = freeList->blocks.next; block != &freeList->blocks;
         block = block->next) {
        const uintptr_t first = FirstEntry(freeList, block);
        const uintptr_t end =
            first + static_cast<uintptr_t>(freeList->entriesPerBlock) * freeList->entrySize;
        // The remainder test turns away pointers into the middle of an entry.
        if (address >= first && address < end && (address - first) % freeList->entrySize == 0) {
            entryBlock = block;
            index = static_cast<uint32_t>((address - first) / freeList->entrySize);
            break;
        }
    }
    if (entryBlock == nullptr) {
        QVMESSAGE("Entry 0x%08" PRIXPTR " was not allocated from this FreeList", address);
        QVASSERT(entryBlock);
        return nullptr;
    }

    uint8_t* heap = UsedMap(entryBlock);
    // Entry 13 lies in byte 1 with mask 0x80 >> 5, which is 0x04.
    const uint32_t heapElement = index >> 3;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (index & 7));
#if QVDEBUG
    if ((heap[heapElement] & mask) == 0) {
        QVMESSAGE("entry 0x%" PRIXPTR " was not previously allocated", address);
        QVASSERT(heap[heapElement] & mask);
    }
#endif
    heap[heapElement] &= static_cast<uint8_t>(~mask);

#if QVDEBUG
    // Must come before the block can be given back, as the entry lies inside it.
    std::memset(entry, 0xEE, freeList->entryRequestedSize);
#endif

    // Creation sets this flag, so a list normally keeps no empty block once an entry has been
    // freed from it.
    if ((freeList->flags & qvFREELISTFLAGFREEBLOCKS) && MapEmpty(freeList, entryBlock))
        ReleaseEmptiedBlock(freeList, entryBlock);
    return freeList;
}

// Takes the same arguments as _qvFreeListAllocReal but goes straight to the heap. Such entries are
// in no block, so walks do not see them and _qvFreeListFreeReal refuses them; they belong with
// FreeWrapper.
void* MallocWrapper(QvFreeList* freeList, uint32_t hint) {
    QVASSERT(_freeListModuleOpen);
    QVASSERT(freeList);
    if (!_freeListModuleOpen || freeList == nullptr) return nullptr;
    return QvMalloc(freeList->entrySize, hint);
}

// The list is not touched, only returned as the sign of success.
QvFreeList* FreeWrapper(QvFreeList* freeList, void* entry) {
    QVASSERT(_freeListModuleOpen);
    if (!_freeListModuleOpen) return nullptr;
    QvFree(entry);
    return freeList;
}

// Gives back the blocks without used entries and keeps the list itself usable. Kept blocks end up
// in reverse order, since each is relinked at the head.
int32_t QvFreeListPurge(QvFreeList* freeList) {
    QVASSERT(_freeListModuleOpen);
    QVASSERT(freeList);
    if (freeList == nullptr || QvLinkListEmpty(&freeList->blocks)) return 0;

    // Take the whole ring apart, then give each block back or relink it at the head.
    QvFreeListLink* block = freeList->blocks.next;
    // Ends the detached chain with null; its last link would otherwise lead back to the ring head.
    freeList->blocks.prev->next = nullptr;
    QvLinkInitHead(&freeList->blocks);

    uint64_t blocksFreed = 0;
    while (block != nullptr) {
        QvFreeListLink* next = block->next;
        // A block that a walk still has to leave stays.
        if (MapEmpty(freeList, block) && !Pinned(freeList, block)) {
            QvFree(block);
            ++blocksFreed;
        } else {
            QvLinkAddHead(&freeList->blocks, block);
        }
        block = next;
    }
    return Saturate(blocksFreed * freeList->entrySize);
}

int32_t QvFreeListPurgeAllFreeLists() {
    QVASSERT(_freeListModuleOpen);
    uint64_t total = 0;
    // Purging relinks a list's blocks but not its place in this ring, so the next link stays
    // valid.
    for (QvFreeListLink* link = allFreeLists.next; link != &allFreeLists; link = link->next) {
        const int32_t purged = QvFreeListPurge(ListFromLink(link));
        if (purged > 0) total += static_cast<uint64_t>(purged);
    }
    return Saturate(total);
}

// Calls back for each used entry, block by block. Returns null on bad arguments or if a map could
// not be copied, in which case part of the list may already have been visited.
QvFreeList* QvFreeListForAllUsed(QvFreeList* freeList, QvFreeListCallback callback, void* data) {
    QVASSERT(_freeListModuleOpen);
    QVASSERT(freeList);
    QVASSERT(callback);
    if (!_freeListModuleOpen || freeList == nullptr || callback == nullptr) return nullptr;

    FreeListWalk walk = {freeList, {nullptr, nullptr}, {false, false}, activeWalks};
    // From here on, a block emptied by a callback is marked in this record instead of being freed
    // under the walk.
    activeWalks = &walk;

    QvFreeList* result = freeList;
    // Blocks added during the walk go in at the head, behind the walk.
    QvFreeListLink* block = freeList->blocks.next;
    if (block != &freeList->blocks) walk.pinned[0] = block;
    // The walk works on a copy of each block's used map, so that callbacks
    // may release entries. When the scratch copy cannot be had, an ordinary
    // map is copied on the stack instead: walks run when memory is short too
    // (a shutdown after a failed start-up releases every registry entry this
    // way), and one that stopped half way would leave its owners pointing
    // into blocks about to be freed.
    uint8_t localMap[256];
    while (block != &freeList->blocks) {
        auto* usedMap = static_cast<uint8_t*>(QvMalloc(freeList->usedMapSize, qvMEMHINTSCRATCH));
        // The stack copy holds 256 bytes, enough for blocks of up to 2048 entries.
        const bool mapOnStack = usedMap == nullptr && freeList->usedMapSize <= sizeof localMap;
        if (mapOnStack) usedMap = localMap;
        if (usedMap == nullptr) {
            result = nullptr;
            break;
        }
        // Entries that a callback allocates in this block are not in the copy and so are not
        // visited, unless they reuse the place of one that was.
        std::memcpy(usedMap, UsedMap(block), freeList->usedMapSize);
        QvFreeListLink* next = block->next;
        // The next block is pinned before any callback runs, because the loop moves on through
        // this saved pointer.
        walk.pinned[1] = next != &freeList->blocks ? next : nullptr;
        walk.emptied[1] = false;

        const uintptr_t first = FirstEntry(freeList, block);
        for (uint32_t i = 0; i < freeList->entriesPerBlock; ++i) {
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (i & 7));
            // An entry that an earlier call released is not handed out again.
            if ((usedMap[i >> 3] & mask) && (UsedMap(block)[i >> 3] & mask))
                callback(reinterpret_cast<void*>(first + static_cast<uintptr_t>(i) *
                                                             freeList->entrySize),
                         data);
        }
        // Only a copy taken from the heap goes back to it.
        if (!mapOnStack) QvFree(usedMap);

        // Leave the block, giving it back if it was emptied on the way.
        const bool emptied = walk.emptied[0];
        // The pins move on before the old block is released; while this walk still pinned it,
        // ReleaseEmptiedBlock would merely mark it again.
        walk.pinned[0] = walk.pinned[1];
        walk.emptied[0] = walk.emptied[1];
        walk.pinned[1] = nullptr;
        walk.emptied[1] = false;
        // The map is tested again, since a callback may have allocated from the block after it was
        // emptied.
        if (emptied && MapEmpty(freeList, block)) ReleaseEmptiedBlock(freeList, block);
        block = next;
    }

    // The walk comes off the stack first, so the releases below are held up only by outer walks.
    activeWalks = walk.outer;
    // Needed when the loop stopped early: the block it stopped at may have been emptied during the
    // visit to the one before. After a full walk both pins are null.
    for (int i = 0; i < 2; ++i)
        if (walk.pinned[i] != nullptr && walk.emptied[i] && MapEmpty(freeList, walk.pinned[i]))
            ReleaseEmptiedBlock(freeList, walk.pinned[i]);
    return result;
}

// Affects lists created afterwards; existing ones keep their blocks.
void _qvFreeListEnable(bool enable) { freeListsEnabled = enable; }

bool _qvFreeListModuleOpen() {
    QVASSERT(!_freeListModuleOpen);
    if (_freeListModuleOpen) return false;

    QvLinkInitHead(&allFreeLists);
    // Set before the list of records is created, because creation refuses to run while the module
    // is closed.
    _freeListModuleOpen = true;

    // The record is static and no blocks are reserved, so opening takes no block memory; the first
    // comes when a list record is needed.
    QvFreeList* freeList = QvFreeListCreateAndPreallocateSpace(
        sizeof(QvFreeList), freeListEntriesPerBlock, alignof(QvFreeList), 0,
        &freeListFreeListRecord, qvMEMHINTENGINE);
    if (freeList == nullptr) {
        _freeListModuleOpen = false;
        return false;
    }
    // It keeps the other lists' records and is not one of them.
    QvLinkRemove(&freeList->allListsLink);
    freeListFreeList = freeList;
    return true;
}

bool _qvFreeListModuleClose() {
    while (!QvLinkListEmpty(&allFreeLists)) QvFreeListDestroy(ListFromLink(allFreeLists.next));
    // Destroyed after the other lists, because ReleaseRecord hands their records back to it.
    if (freeListFreeList != nullptr) {
        QvFreeListDestroy(freeListFreeList);
        freeListFreeList = nullptr;
    }
    // Cleared last: QvFreeListDestroy asserts that the module is open, and FreeWrapper frees
    // nothing once it is closed.
    _freeListModuleOpen = false;
    return true;
}
