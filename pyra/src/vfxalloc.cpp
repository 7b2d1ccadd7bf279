// The library's allocator (the effect manager's, else the global heap) and the
// spare blocks handed out again before it is asked.
#include "pyra/src/vfxalloc.h"

#include <optional>

#include "common/blockrecycler.h"
#include "common/neverdestroyed.h"
#include "framework/core/memory/globalheapallocator.h"

namespace {

Zu::Allocator::IAllocator* g_pAllocator = nullptr;
uint64_t g_allocCount = 0;

// The spares, over whichever allocator the library holds: remade at each
// switch, never destroyed, since effects may give blocks back as the process
// ends.
std::optional<BlockRecycler>& Spares() {
    static NeverDestroyed<std::optional<BlockRecycler>> s_spares;
    return *s_spares;
}

Zu::Allocator::IAllocator* Source() { return g_pAllocator != nullptr ? g_pAllocator : GetGlobalAllocator(); }

BlockRecycler& Recycler() {
    std::optional<BlockRecycler>& spares = Spares();
    if (!spares) spares.emplace(Source(), kVFXMaxSpares, kVFXMaxSpareBytes);
    return *spares;
}

}  // namespace

void VFXSetAllocator(Zu::Allocator::IAllocator* pAllocator) {
    if (pAllocator == g_pAllocator) return;
    Spares().reset();  // its spares go back to the old allocator
    if (pAllocator != nullptr) pAllocator->AddRef();
    if (g_pAllocator != nullptr) g_pAllocator->Release();
    g_pAllocator = pAllocator;
}

Zu::Allocator::IAllocator* VFXGetAllocator() { return g_pAllocator; }

void* VFXAlloc(uint32_t size, uint32_t alignment) {
    BlockRecycler& recycler = Recycler();
    const uint64_t before = recycler.GetAllocatorRequests();
    void* block = recycler.Allocate(size, alignment);
    if (block != nullptr && recycler.GetAllocatorRequests() != before) ++g_allocCount;
    return block;
}

void VFXFree(void* block) {
    if (block != nullptr) Source()->Free(block, 0);
}

void VFXRecycle(void* block, uint32_t size) { Recycler().Recycle(block, size); }

void VFXReserve(uint32_t size, uint32_t alignment, int count) {
    if (count <= 0) return;
    BlockRecycler& recycler = Recycler();
    const uint64_t before = recycler.GetAllocatorRequests();
    recycler.Reserve(size, alignment, recycler.GetSpareCount(size) + uint32_t(count));
    g_allocCount += recycler.GetAllocatorRequests() - before;
}

void VFXReleaseSpares() {
    if (Spares()) Spares()->ReleaseSpares();
}

uint32_t VFXSpareCount() { return Spares() ? Spares()->GetSpareCount() : 0; }

uint64_t VFXAllocCount() { return g_allocCount; }
