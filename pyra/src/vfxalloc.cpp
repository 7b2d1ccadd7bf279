// The library's allocator over the global heap.
#include "pyra/src/vfxalloc.h"

#include "framework/core/memory/globalheapallocator.h"

void* VFXAlloc(uint32_t size, uint32_t alignment) {
    return GlobalHeapAllocator::MallocAligned(size, alignment, 0, 0);
}

void VFXFree(void* block) {
    if (block != nullptr) GlobalHeapAllocator::FreeBlock(block);
}
