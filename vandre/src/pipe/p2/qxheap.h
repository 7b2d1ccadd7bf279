#pragma once

// The pipeline heap: the scratch allocator of pipeline execution. Blocks are
// carved out of large super blocks taken from the engine's memory functions,
// each behind a 32-byte header, neighbours merge on free, and the whole heap
// is emptied at once by a reset before the next object renders. Super blocks
// only accumulate until the heap is destroyed.
//
// Rendering thread only; no locks. Failures report E_QV_NOMEM with the byte
// count and return null (false), leaving the heap consistent.

#include <cstdint>

struct qxHeapFreeBlock;

// In front of every block of an area; a block's user pointer is header + 32.
struct qxHeapBlockHeader {
    qxHeapBlockHeader* prev;      // previous header of the chain, or null
    qxHeapBlockHeader* next;      // next header, or null
    uint32_t size;                // bytes after the header, a multiple of 32
    qxHeapFreeBlock* freeEntry;   // null while the block is allocated
};

// At the start of each super block's allocation.
struct qxHeapSuperBlockDescriptor {
    void* start;                        // usable area, 128-byte aligned
    uint32_t size;                      // bytes of the area
    qxHeapSuperBlockDescriptor* next;   // older super block, or null
};

struct qxHeapFreeBlock {
    uint32_t size;  // copy of the block's size
    qxHeapBlockHeader* header;
};

struct QxHeap {
    uint32_t superBlockSize;  // of the first super block; the least of every later one
    qxHeapSuperBlockDescriptor* head;  // newest super block
    qxHeapBlockHeader* firstHeader;    // first header of the chain, set at reset
    qxHeapFreeBlock* freeBlocks;       // engine memory
    uint32_t entriesAlloced;           // grows 32 at a time
    uint32_t entriesUsed;
    bool dirty;  // something was allocated since the last reset
};

enum : uint32_t {
    qxHEAPHEADERSIZE = 32,
    qxHEAPALIGNMENT = 32,
    qxHEAPSPLITTHRESHOLD = 256,  // smaller remainders stay with the block
    qxHEAPAREAALIGNMENT = 128,
    qxHEAPMINCREATESIZE = 1024,
    qxHEAPENTRYGROWTH = 32,
    // A reset area: a sentinel, one free block's header and a sentinel.
    qxHEAPAREAOVERHEAD = 3 * qxHEAPHEADERSIZE,
    // Larger requests are refused: their rounding and their super block's
    // size must stay within 32 bits.
    qxHEAPMAXREQUEST = 0x80000000u - 4096,
};

static_assert(sizeof(qxHeapBlockHeader) == qxHEAPHEADERSIZE,
              "user pointers sit 32 bytes after their header");

// Size below 1024 becomes 1024; rounded up to 32. Null on failure.
QxHeap* QxHeapCreate(uint32_t size);
// Frees everything; null is ignored.
void QxHeapDestroy(QxHeap* heap);

// 32-byte aligned blocks; sizes round up to 32. The heap grows by a super
// block of max(size + 96, first size) when nothing fits.
void* QxHeapAlloc(QxHeap* heap, uint32_t size);
void QxHeapFree(QxHeap* heap, void* block);
// Keeps the contents; in place when it can. On failure the old block stays
// valid and null is returned.
void* QxHeapRealloc(QxHeap* heap, void* block, uint32_t newSize);
// Every block becomes free at once; false when an entry could not be made.
bool _qxHeapReset(QxHeap* heap);
