#pragma once

// Free lists: pools of equal-size entries carved out of heap blocks, with one
// used bit per entry. Every fixed-size engine object comes from one.
//
// A block is one heap allocation: its ring link, the used map (entry i is bit
// 7 - i % 8 of byte i / 8), padding up to the list's alignment, then the
// entries. The module keeps every free list in one list so that the engine can
// purge them all and destroy what is left at term.

#include <cstdint>

#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvlink.h"

// Blocks and the lists themselves sit in the engine's ring lists.
using QvFreeListLink = QvLink;

enum : uint32_t {
    qvFREELISTFLAGSTATIC = 0x1,      // the record lives in the caller's space
    qvFREELISTFLAGFREEBLOCKS = 0x2,  // a block goes back as soon as it is empty
};

struct QvFreeList {
    uint32_t entrySize;  // rounded up to the alignment
#if QVDEBUG
    uint32_t entryRequestedSize;
#endif
    uint32_t entriesPerBlock;
    uint32_t usedMapSize;  // bytes of one block's used map
    uint32_t alignment;    // a power of two
    QvFreeListLink blocks; // ring of blocks
    uint32_t flags;
    QvFreeListLink allListsLink;
#if QVDEBUG
    const char* creatorFile;
    uint32_t creatorLine;
#endif
};

typedef void* (*QvFreeListAllocFunction)(QvFreeList* freeList, uint32_t hint);
typedef QvFreeList* (*QvFreeListFreeFunction)(QvFreeList* freeList, void* entry);
// Called for each used entry; its result is ignored.
typedef void* (*QvFreeListCallback)(void* entry, void* data);

// True when an entry sits on its free list's alignment.
#define QVFREELISTALIGNED(entry, freeList)                                                   \
    ((reinterpret_cast<uintptr_t>(entry) & ((freeList)->alignment - 1)) == 0)

QvFreeList* QvFreeListCreateAndPreallocateSpace(uint32_t entrySize, uint32_t entriesPerBlock,
                                                uint32_t alignment, uint32_t numBlocksToReserve,
                                                QvFreeList* inPlaceSpace, uint32_t hint);
// One block reserved, the record allocated, the creator's position kept.
QvFreeList* _qvFreeListCreate(uint32_t entrySize, uint32_t entriesPerBlock, uint32_t alignment,
                              uint32_t hint, const char* fileName, uint32_t lineNumber);
#define QvFreeListCreate(entrySize, entriesPerBlock, alignment, hint)                        \
    _qvFreeListCreate((entrySize), (entriesPerBlock), (alignment), (hint), __FILE__, __LINE__)

bool QvFreeListDestroy(QvFreeList* freeList);

// Adds flags (never the in-place bit); flags cannot be removed.
void QvFreeListSetFlags(QvFreeList* freeList, uint32_t flags);
uint32_t QvFreeListGetFlags(QvFreeList* freeList);

// Entry allocation and release with free lists on.
void* _qvFreeListAllocReal(QvFreeList* freeList, uint32_t hint);
QvFreeList* _qvFreeListFreeReal(QvFreeList* freeList, void* entry);
// With free lists off: every entry is its own heap block of the entry size.
void* MallocWrapper(QvFreeList* freeList, uint32_t hint);
QvFreeList* FreeWrapper(QvFreeList* freeList, void* entry);

// Gives back every empty block; the result is the number of blocks given back
// times the entry size.
int32_t QvFreeListPurge(QvFreeList* freeList);
int32_t QvFreeListPurgeAllFreeLists();

// Calls the callback for every entry in use. It may release entries, its own
// or others of the list, while the walk goes on. Null when a scratch buffer
// cannot be had.
QvFreeList* QvFreeListForAllUsed(QvFreeList* freeList, QvFreeListCallback callback, void* data);

// The switch between free lists and plain heap blocks, set by the engine's
// init before any free list exists.
void _qvFreeListEnable(bool enable);

// The free-list module, opened and closed with the memory module.
bool _qvFreeListModuleOpen();
bool _qvFreeListModuleClose();
