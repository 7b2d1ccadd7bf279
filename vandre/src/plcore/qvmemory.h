#pragma once

// The engine's memory functions. All engine memory comes from four functions
// that the host hands in at init; the table is kept in the engine globals.
//
// Every allocation carries a 32-bit hint for the host's allocator: bits 0-15
// the allocating module's engine plug-in id, bits 16-23 a duration class,
// bit 24 a block that will be resized. The engine only passes it through.

#include <cstdint>

#include "vandre/src/plcore/qvdebug.h"

struct QvMemoryFuncTable {
    void* (*qvmalloc)(uint32_t size, uint32_t hint);
    void (*qvfree)(void* block);
    void* (*qvresize)(void* block, uint32_t newSize, uint32_t hint);
    void* (*qvcalloc)(uint32_t count, uint32_t size, uint32_t hint);
};

enum : uint32_t {
    qvMEMHINTPLUGINMASK = 0x0000FFFF,
    qvMEMHINTCLASSMASK = 0x00FF0000,
    qvMEMHINTRESIZE = 0x01000000,

    // The duration classes the engine core uses.
    qvMEMHINTSCRATCH = 0x10000,  // short buffers within one call
    qvMEMHINTOBJECT = 0x30000,   // lives with one object
    qvMEMHINTENGINE = 0x40000,   // lives as long as the engine
};

// Opens the free-list module and installs the host's table (null: the C
// library's functions, which ignore the hint). A table with an empty slot is
// refused.
bool _qvMemoryOpen(const QvMemoryFuncTable* memoryTable);
// Destroys every free list still alive.
bool _qvMemoryClose();

// The table in use.
QvMemoryFuncTable* QvOsGetMemoryInterface();

// Where the engine made its last allocation (debug variant only; null and 0
// otherwise).
const char* QvMemoryGetLastAllocFile();
uint32_t QvMemoryGetLastAllocLine();
void _qvMemorySetLastAllocSite(const char* file, uint32_t line);

#if QVDEBUG
#define _QVMEMORYSITE() _qvMemorySetLastAllocSite(__FILE__, __LINE__),
#else
#define _QVMEMORYSITE()
#endif

// The engine's own calls of the table; allocations note their site first.
#define QvMalloc(size, hint) (_QVMEMORYSITE() QvOsGetMemoryInterface()->qvmalloc((size), (hint)))
#define QvFree(block) (QvOsGetMemoryInterface()->qvfree(block))
#define QvResize(block, newSize, hint)                                                       \
    (_QVMEMORYSITE() QvOsGetMemoryInterface()->qvresize((block), (newSize), (hint)))
#define QvCalloc(count, size, hint)                                                          \
    (_QVMEMORYSITE() QvOsGetMemoryInterface()->qvcalloc((count), (size), (hint)))
