// The library's allocator (the effect manager's, else the global heap) and the
// spare blocks handed out again before it is asked.
#include "pyra/src/vfxalloc.h"

#include "framework/core/memory/globalheapallocator.h"

namespace {

Zu::Allocator::IAllocator* g_pAllocator = nullptr;
uint64_t g_allocCount = 0;

struct Spare {
    void* block;
    uint32_t size;
};
Spare g_spares[kVFXMaxSpares];
int g_spareCount = 0;

void* TakeSpare(uint32_t size, uint32_t alignment) {
    for (int i = 0; i < g_spareCount; ++i) {
        const Spare spare = g_spares[i];
        if (spare.size != size || reinterpret_cast<uintptr_t>(spare.block) % (alignment != 0 ? alignment : 1) != 0)
            continue;
        g_spares[i] = g_spares[--g_spareCount];
        return spare.block;
    }
    return nullptr;
}

void* AllocateNew(uint32_t size, uint32_t alignment) {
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

}  // namespace

void VFXSetAllocator(Zu::Allocator::IAllocator* pAllocator) {
    if (pAllocator == g_pAllocator) return;
    VFXReleaseSpares();
    if (pAllocator != nullptr) pAllocator->AddRef();
    if (g_pAllocator != nullptr) g_pAllocator->Release();
    g_pAllocator = pAllocator;
}

Zu::Allocator::IAllocator* VFXGetAllocator() { return g_pAllocator; }

void* VFXAlloc(uint32_t size, uint32_t alignment) {
    void* block = TakeSpare(size, alignment);
    if (block != nullptr) return block;
    return AllocateNew(size, alignment);
}

void VFXFree(void* block) {
    if (block == nullptr) return;
    if (g_pAllocator == nullptr)
        GlobalHeapAllocator::FreeBlock(block);
    else
        g_pAllocator->Free(block, 0);
}

void VFXRecycle(void* block, uint32_t size) {
    if (block == nullptr) return;
    if (g_spareCount == kVFXMaxSpares || size > kVFXMaxSpareBytes) {
        VFXFree(block);
        return;
    }
    g_spares[g_spareCount++] = {block, size};
}

void VFXReserve(uint32_t size, uint32_t alignment, int count) {
    if (size == 0 || size > kVFXMaxSpareBytes) return;
    int kept = 0;
    for (int i = 0; i < g_spareCount; ++i) kept += g_spares[i].size == size ? 1 : 0;
    for (; kept < count && g_spareCount < kVFXMaxSpares; ++kept) {
        void* block = AllocateNew(size, alignment);
        if (block == nullptr) return;
        g_spares[g_spareCount++] = {block, size};
    }
}

void VFXReleaseSpares() {
    while (g_spareCount > 0) VFXFree(g_spares[--g_spareCount].block);
}

uint64_t VFXAllocCount() { return g_allocCount; }
