// The library's allocator: the effect manager's, else the global heap.
#include "pyra/src/vfxalloc.h"

#include "framework/core/memory/globalheapallocator.h"

namespace {

Zu::Allocator::IAllocator* g_pAllocator = nullptr;
uint64_t g_allocCount = 0;

}  // namespace

void VFXSetAllocator(Zu::Allocator::IAllocator* pAllocator) {
    if (pAllocator == g_pAllocator) return;
    if (pAllocator != nullptr) pAllocator->AddRef();
    if (g_pAllocator != nullptr) g_pAllocator->Release();
    g_pAllocator = pAllocator;
}

Zu::Allocator::IAllocator* VFXGetAllocator() { return g_pAllocator; }

void* VFXAlloc(uint32_t size, uint32_t alignment) {
    void* block;
    if (g_pAllocator == nullptr) {
        block = GlobalHeapAllocator::MallocAligned(size, alignment, 0, 0);
    } else {
        Zu::Allocator::AllocParam aligned(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, alignment);
        block = g_pAllocator->Alloc(size, &aligned);
    }
    if (block != nullptr) ++g_allocCount;
    return block;
}

void VFXFree(void* block) {
    if (block == nullptr) return;
    if (g_pAllocator == nullptr)
        GlobalHeapAllocator::FreeBlock(block);
    else
        g_pAllocator->Free(block, 0);
}

uint64_t VFXAllocCount() { return g_allocCount; }
