// The library's allocator over the global heap.
#include "pyra/src/vfxalloc.h"

#include "framework/core/memory/globalheapallocator.h"

namespace {

uint64_t g_allocCount = 0;

}  // namespace

void* VFXAlloc(uint32_t size, uint32_t alignment) {
    void* block = GlobalHeapAllocator::MallocAligned(size, alignment, 0, 0);
    if (block != nullptr) ++g_allocCount;
    return block;
}

void VFXFree(void* block) {
    if (block != nullptr) GlobalHeapAllocator::FreeBlock(block);
}

uint64_t VFXAllocCount() { return g_allocCount; }
