#pragma once

// The process-wide heap behind the program's global new and delete, the
// common library's default allocator and the engine's memory-function table:
// one general allocator, reached under one lock from every thread.

#include <cstdint>

#include "common/allocator.h"

class GlobalHeapAllocator : public Zu::Allocator::IAllocator {
public:
    GlobalHeapAllocator();
    ~GlobalHeapAllocator() override;

    // Walks the whole chain: alignment (code 2), alignment offset (3),
    // allocation flag (4), secondary heap (0x10001).
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam* params) override;
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // The heap operations the rest of the program reaches through the engine table.
    static void* MallocAligned(uint32_t size, uint32_t alignment, uint32_t offset, uint32_t flags);
    static void FreeBlock(void* block);
    static void* Resize(void* block, uint32_t size, uint32_t flags);
    static void* Calloc(uint32_t count, uint32_t size, uint32_t flags);

private:
    int32_t m_refCount;
};

// The global heap allocator, built on the first call; every call also makes it
// the common library's allocator.
Zu::Allocator::IAllocator* GetGlobalAllocator();

// The engine's memory-function table, in this order.
void* GlobalHeapMalloc(uint32_t size, uint32_t hint);
void GlobalHeapFree(void* block);
void* GlobalHeapResize(void* block, uint32_t size, uint32_t hint);
void* GlobalHeapCalloc(uint32_t count, uint32_t size, uint32_t hint);
