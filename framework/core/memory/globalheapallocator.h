#pragma once

// The process-wide heap behind the program's global new and delete, the
// common library's default allocator and the engine's memory-function table:
// one general allocator, reached under one lock from every thread. Both
// allocator interfaces lead to it. A request it cannot meet answers null
// (the throwing operator new forms throw std::bad_alloc instead).

#include <cstddef>
#include <cstdint>

#include "common/allocator.h"

class GlobalHeapAllocator : public Zu::Allocator::IAllocator, public Zu::Allocator::ICoreAllocator {
public:
    GlobalHeapAllocator();
    ~GlobalHeapAllocator() override;

    // Walks the whole chain: alignment (code 2), alignment offset (3),
    // allocation flag (4), secondary heap (0x10001).
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam* params) override;
    // Flags 0 ask for a short-lived block (the heap's flag 1); the name is not
    // kept. An alignment offset off the heap's 16-byte granule asserts and
    // answers null, since no block could honour it.
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t alignment,
                uint32_t alignmentOffset) override;
    // Alignment 16 at offset 0.
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override;
    // Frees for both interfaces; the size is not needed.
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // The heap operations the rest of the program reaches through the engine table.
    static void* MallocAligned(uint32_t size, uint32_t alignment, uint32_t offset, uint32_t flags);
    static void FreeBlock(void* block);
    static void* Resize(void* block, uint32_t size, uint32_t flags);
    static void* Calloc(uint32_t count, uint32_t size, uint32_t flags);
    // Blocks asked of the heap so far (allocations, resizes and cleared
    // allocations, whether met or not; frees are not counted), for measuring
    // how much a piece of work allocates. Any thread.
    static uint64_t RequestCount();

private:
    int32_t m_refCount;
};

// The global heap allocator, built on the first call; every call also makes it
// the common library's allocator. It is never destroyed: releases made by
// exit-time destructors still reach it.
Zu::Allocator::IAllocator* GetGlobalAllocator();
// The same object through its second interface.
Zu::Allocator::ICoreAllocator* GetGlobalCoreAllocator();

// The heap's option flags for an engine memory hint: the short-lived flag for
// the hint's duration classes 1 to 3, none for the others.
uint32_t GlobalHeapOptionsFromHint(uint32_t hint);

// The engine's memory-function table, in this order.
void* GlobalHeapMalloc(uint32_t size, uint32_t hint);
void GlobalHeapFree(void* block);
void* GlobalHeapResize(void* block, uint32_t size, uint32_t hint);
void* GlobalHeapCalloc(uint32_t count, uint32_t size, uint32_t hint);

// `new (params) T`: a block from the global allocator described by a
// parameter chain; throws std::bad_alloc when the heap has none. Defined with
// the program's other allocation operators, so only a program that routes
// its new and delete to the heap can use it (the object is released with the
// plain delete).
void* operator new(std::size_t size, Zu::Allocator::AllocParam* params);
// Called only when the constructor of an object placed by the form above throws.
void operator delete(void* block, Zu::Allocator::AllocParam* params) noexcept;
