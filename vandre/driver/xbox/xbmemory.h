#pragma once

// The driver's physical memory and vertex buffers. Everything the graphics
// device reads (texture and palette pixels, vertex data) is carved from large
// blocks taken from the device's arena; a free-block list coalesces
// neighbours and gives a block back once it is wholly free. On top of it sit
// vertex buffers, the pool of dynamic vertex buffers rebuilt every frame, and
// the current vertex buffer of stream 0.
//
// Physical addresses are u32 arena offsets; the processor reaches them only
// through the device layer's view. Render thread only; nothing is locked:
// whether the device still reads a buffer is asked of the device (fences and
// internal reference counts).
//
// Failures: allocation answers 0 and creation null, with a report ("Out of
// memory!!!!." or the engine error E_QV_DEVICEERROR); a free whose header
// does not describe one of our allocations is reported and frees nothing.

#include <cstdint>

#include "platform/gfx/d3dtypes.h"

using QvXbVertexBuffer = platform::gfx::D3DVertexBuffer;

// Started and stopped with the device system. Open answers false when a pool
// cannot be made (nothing is left behind).
bool _qvXbMemoryManagerOpen();
void _qvXbMemoryManagerClose();

// Settings, read at the next open. The granularity is rounded up to 4096;
// each pool setter takes (entries per block, blocks preallocated) and answers
// the first.
void _qvXbMemoryManagerSetGranularity(uint32_t bytes);
uint32_t _qvXbMemorySetFreeBlockListParams(uint32_t entriesPerBlock, uint32_t blocksPreallocated);
uint32_t _qvXbMemorySetSystemBlockListParams(uint32_t entriesPerBlock, uint32_t blocksPreallocated);
uint32_t _qvXbMemorySetVertexBufferListParams(uint32_t entriesPerBlock, uint32_t blocksPreallocated);
uint32_t _qvXbMemorySetDynamicVertexBufferListParams(uint32_t entriesPerBlock,
                                                     uint32_t blocksPreallocated);

// `size` bytes on `alignment` (a power of two): the arena offset, or 0. Any
// allocation may release idle dynamic vertex buffers.
uint32_t _qvXbMemoryPhysicalAlloc(uint32_t size, uint32_t alignment);
// Frees an allocation; answers its requested size (0 when refused).
uint32_t _qvXbMemoryPhysicalFree(uint32_t address);

// A vertex buffer of `size` bytes (rounded up to 32), or null.
QvXbVertexBuffer* QvXbCreateVertexBuffer(uint32_t size);
// Unbinds it from streams 0 and 1 when bound, waits until the device no
// longer reads it and frees it.
void QvXbReleaseVertexBuffer(QvXbVertexBuffer* vertexBuffer);
// Fresh memory for `vertexBuffer` without waiting: the old memory goes to the
// dynamic list and is released once idle. Answers `size` writable bytes.
uint8_t* QvXbVertexBufferLockDiscard(QvXbVertexBuffer* vertexBuffer, uint32_t size);

// `size` writable bytes of a dynamic vertex buffer, which becomes the current
// vertex buffer; null on failure. The pointer lives until the next physical
// allocation or dynamic lock: a caller that keeps it compares the lock
// generation it read after locking with QvXboxDynamicLockGeneration().
uint8_t* QvXboxLockDynamicVertexBuffer(uint32_t size);
QvXbVertexBuffer* QvXboxGetCurrentVertexBuffer();
// Changes at every dynamic lock and whenever the current vertex buffer goes.
uint32_t QvXboxDynamicLockGeneration();
// Binds the current vertex buffer to stream 0 with `stride`; the device's result.
platform::gfx::HRESULT QvXboxSetCurrentStream(uint32_t stride);

// The dynamic list: append an entry; release idle buffers (all, with
// `force`) until their recorded sizes reach `size`, answering the sum; and
// release everything at close.
void XbDynamicVertexBufferAdd(QvXbVertexBuffer* vertexBuffer, uint32_t size);
uint32_t XbDynamicVertexBufferDiscardMemory(uint32_t size, bool force);
void XbDynamicVertexBufferClose();

// The counters: system blocks held, live allocations, requested bytes live.
struct QvXbMemoryCounters {
    uint32_t BlocksCreated;
    uint32_t ResourcesCreated;
    uint32_t BytesReserved;
};
QvXbMemoryCounters _qvXbMemoryGetCounters();

// The free-block list from the head, as {start, size} pairs, for tests and
// tools: at most `capacity` written, the count answered.
struct QvXbMemoryRange {
    uint32_t start;
    uint32_t size;
};
uint32_t _qvXbMemoryGetFreeBlocks(QvXbMemoryRange* out, uint32_t capacity);
