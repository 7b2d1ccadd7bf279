// The library's allocator: the effect manager's, else the global heap.
#include "pyra/src/vfxalloc.h"

#include "framework/core/memory/globalheapallocator.h"

namespace {

Zu::Allocator::IAllocator* g_pAllocator = nullptr;

}  // namespace

void VFXSetAllocator(Zu::Allocator::IAllocator* pAllocator) {
    if (pAllocator == g_pAllocator) return;
    if (pAllocator != nullptr) pAllocator->AddRef();
    if (g_pAllocator != nullptr) g_pAllocator->Release();
    g_pAllocator = pAllocator;
}

Zu::Allocator::IAllocator* VFXGetAllocator() { return g_pAllocator; }

void* VFXAlloc(uint32_t size, uint32_t alignment) {
    if (g_pAllocator == nullptr) return GlobalHeapAllocator::MallocAligned(size, alignment, 0, 0);
    Zu::Allocator::AllocParam aligned(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, alignment);
    return g_pAllocator->Alloc(size, &aligned);
}

void VFXFree(void* block) {
    if (block == nullptr) return;
    if (g_pAllocator == nullptr)
        GlobalHeapAllocator::FreeBlock(block);
    else
        g_pAllocator->Free(block, 0);
}
