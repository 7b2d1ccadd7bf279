#pragma once

// The memory manager's private records, shared by its allocator and its
// vertex-buffer files. Records hold pointers, so their pool entries are
// sized with sizeof.

#include <cstdint>
#include <vector>

#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"

// Entries are taken from the pools with this hint (they live with one object).
constexpr uint32_t xbMemoryEntryHint = 0x30411;

struct XbSystemBlock;

// A free block also sits in its system block's own list, so that a free
// finds its neighbours among a few blocks rather than the whole list.
struct XbFreeBlock {
    uint32_t start;
    uint32_t size;
    XbFreeBlock* next;
    XbFreeBlock* previous;
    XbSystemBlock* system;
    XbFreeBlock* nextInSystem;
    XbFreeBlock* previousInSystem;
};

struct XbSystemBlock {
    uint32_t start;
    uint32_t size;
    XbSystemBlock* next;
    XbSystemBlock* previous;
    XbFreeBlock* freeBlocks;  // the free blocks inside it, in no order
};

struct XbDynamicEntry {
    QvXbVertexBuffer* vertexBuffer;
    uint32_t size;  // the byte count requested when the entry was added
    XbDynamicEntry* next;
    XbDynamicEntry* previous;
};

struct XbPoolSettings {
    uint32_t entriesPerBlock;
    uint32_t blocksPreallocated;
};

// Settings outlive the module: they are read at every open.
struct XbMemorySettings {
    uint32_t granularity = 0x40000;
    XbPoolSettings freeBlocks{256, 1};
    XbPoolSettings systemBlocks{128, 1};
    XbPoolSettings vertexBuffers{341, 1};
    XbPoolSettings dynamicEntries{256, 1};
};

struct XbMemoryModule {
    bool open = false;
    uint32_t granularity = 0;
    QvXbMemoryCounters counters{};
    XbFreeBlock* freeHead = nullptr;  // loose largest-first
    XbSystemBlock* systemHead = nullptr;  // newest first
    // The same blocks by address, so that a free finds its block in log time
    // however many blocks large requests have made.
    std::vector<XbSystemBlock*> systemByStart;
    XbDynamicEntry* dynamicHead = nullptr;  // oldest first
    XbDynamicEntry* dynamicTail = nullptr;
    // One removed entry's record, kept for the next entry: a list that
    // empties and fills again every frame would otherwise give its pool's
    // block back to the heap and take a new one each time.
    XbDynamicEntry* spareEntry = nullptr;
    QvXbVertexBuffer* current = nullptr;
    uint32_t lockGeneration = 0;
    QvFreeList* freeBlocks = nullptr;
    QvFreeList* systemBlocks = nullptr;
    QvFreeList* vertexBuffers = nullptr;
    QvFreeList* dynamicEntries = nullptr;
    QvFreeList freeBlockSpace{};
    QvFreeList systemBlockSpace{};
    QvFreeList vertexBufferSpace{};
    QvFreeList dynamicEntrySpace{};
};

extern XbMemorySettings g_xbMemorySettings;
extern XbMemoryModule g_xbMemory;
