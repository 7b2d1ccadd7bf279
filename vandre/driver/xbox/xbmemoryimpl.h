#pragma once

// The memory manager's private records, shared by its allocator and its
// vertex-buffer files. Records hold pointers, so their pool entries are
// sized with sizeof.

#include <cstdint>

#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"

// Entries are taken from the pools with this hint (they live with one object).
constexpr uint32_t xbMemoryEntryHint = 0x30411;

struct XbFreeBlock {
    uint32_t start;
    uint32_t size;
    XbFreeBlock* next;
    XbFreeBlock* previous;
};

struct XbSystemBlock {
    uint32_t start;
    uint32_t size;
    XbSystemBlock* next;
    XbSystemBlock* previous;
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
    XbDynamicEntry* dynamicHead = nullptr;  // oldest first
    XbDynamicEntry* dynamicTail = nullptr;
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
