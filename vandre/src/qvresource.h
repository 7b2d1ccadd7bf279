#pragma once

// The resource arena: one fixed block of memory, sized at the engine's init,
// from which the rendering code takes short-lived data it can rebuild. Every
// allocation is an entry with an owner and a destroy notification. When the
// arena runs out of room, entries not used in this frame are evicted first,
// least recently used first; the owner's pointer to an evicted entry is
// cleared so that the data is rebuilt on its next use. The raster module
// ends a frame (`_qvResourcesPurge`) each time it shows one.
//
// Inside the arena the memory is a resource heap: first-fit blocks, each
// behind a 32-byte header on a 32-byte boundary, split when more than 64
// bytes would be left over and merged with free neighbours when freed.

#include <cstdint>

#include "vandre/src/qvengine.h"

struct QvResEntry;

// Called before an entry's memory goes back to the arena.
typedef void (*QvResEntryDestroyNotify)(QvResEntry* resEntry);

// The header before every allocation's data; the data follows it.
struct QvResEntry {
    QvLink links;      // in this frame's or the earlier frames' list; null when in none
    int32_t dataSize;  // the data size asked for
    void* owner;       // the caller's, never looked at
    QvResEntry** ownerSlot;  // the caller's pointer to the entry, cleared when it goes away
    QvResEntryDestroyNotify onDestroy;
};

// The data of an entry.
inline void* QvResEntryData(QvResEntry* resEntry) { return resEntry + 1; }

// The resource module's slice of the engine globals.
struct QvResourcesGlobals {
    struct Res {
        uint32_t arenaSize;
        uint32_t currentSize;       // the data sizes of every entry
        uint32_t evictedThisFrame;  // evicted from this frame's list since the last purge
        void* heapMemory;           // null without an arena
        QvLink entryLists[2];
        QvLink* thisFrame;          // one of entryLists
        QvLink* earlierFrames;      // the other, most recently used first
    } res;
};

// An entry of size data bytes, or null (the caller's pointer is then cleared
// too). On success *ownerRef (when given) is the entry.
QvResEntry* QvResourcesAllocateResEntry(void* owner, QvResEntry** ownerRef, int32_t size,
                                        QvResEntryDestroyNotify onDestroy);
// Marks the entry used in this frame.
QvResEntry* QvResourcesUseResEntry(QvResEntry* entry);
// Notifies the owner, clears its pointer and gives the memory back.
bool QvResourcesFreeResEntry(QvResEntry* entry);
// Frees every entry.
bool QvResourcesEmptyArena();
// While the engine is not started: the size for the next start. While it is:
// a new, empty arena of that size.
bool QvResourcesSetArenaSize(uint32_t size);
uint32_t QvResourcesGetArenaSize();
// Bytes used in this frame, counting what this frame's entries lost to
// eviction.
uint32_t QvResourcesGetArenaUsage();

// Ends a frame: every entry becomes an earlier frame's.
void _qvResourcesPurge();

// The module as an engine plug-in (its slice is a QvResourcesGlobals).
void* _qvResourcesOpen(void* instance, int32_t offset, int32_t size);
void* _qvResourcesClose(void* instance, int32_t offset, int32_t size);

// The resource heap, laid out inside the memory it is given.
struct QvResHeapBlockHeader;

struct QvResHeap {
    QvResHeapBlockHeader* firstBlock;
    QvResHeapBlockHeader* firstFree;  // no free block lies before it; null when none may be free
};

enum : uint32_t {
    qvRESHEAP_BLOCKUSED = 0x1,
};

struct QvResHeapBlockHeader {
    QvResHeap* heap;
    QvResHeapBlockHeader* next;  // neighbours in address order
    QvResHeapBlockHeader* prev;
    uint32_t size;   // usable bytes after the header, a multiple of 32
    uint32_t flags;  // qvRESHEAP_BLOCKUSED
};

static_assert(sizeof(QvResHeapBlockHeader) == 32, "heap blocks keep a 32-byte header");

// Lays the heap out in the memory; false when it leaves fewer than 32 usable bytes.
bool _qvResHeapInit(void* memory, uint32_t size);
bool _qvResHeapClose();
void* _qvResHeapAlloc(QvResHeap* heap, uint32_t size);
void* _qvResHeapCalloc(QvResHeap* heap, uint32_t count, uint32_t size);
// Null, with the old memory unchanged, when no block fits.
void* _qvResHeapRealloc(void* memory, uint32_t size);
void _qvResHeapFree(void* memory);
bool _qvResHeapGetStats(const QvResHeap* heap, uint32_t* totalAllocated, uint32_t* totalFree,
                        uint32_t* largestAllocated, uint32_t* largestFree,
                        uint32_t* smallestAllocated, uint32_t* smallestFree);
