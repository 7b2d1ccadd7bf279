#include "framework/core/memory/globalheapallocator.h"

#include <new>

#include "common/assert.h"
#include "platform/kernel/sync.h"
#include "tzmalloc/zugeneralallocator.h"

using Zu::Allocator::AllocParam;
using Zu::Allocator::GeneralAllocator;

namespace {

constexpr uint32_t kDefaultAlignment = 16;
// Alignment offsets are kept to the heap's own granule (its chunk alignment).
constexpr uint32_t kOffsetGranule = GeneralAllocator::kMinAlignment;

// The primary heap and its lock live in static storage and are never
// destroyed: static destructors that run at exit still release memory into
// them, so giving their core back at exit would pull it from under those
// releases. The process's end returns the pages.
alignas(GeneralAllocator) unsigned char g_primaryStorage[sizeof(GeneralAllocator)];
alignas(platform::kernel::RecursiveLock) unsigned char g_lockStorage[sizeof(platform::kernel::RecursiveLock)];

struct Heap {
    GeneralAllocator* primary;
    platform::kernel::RecursiveLock* lock;
};

Heap& TheHeap() {
    // Built on first use, whichever comes first: an allocation operator, the
    // engine table or GetGlobalAllocator. No core is given: the heap takes its
    // own from the platform's pages when it first needs it.
    static Heap s_heap = {new (g_primaryStorage) GeneralAllocator(nullptr, 0, true, false),
                          new (g_lockStorage) platform::kernel::RecursiveLock()};
    return s_heap;
}

// Every call into the heap holds its lock: device workers allocate too.
class HeapLock {
public:
    explicit HeapLock(Heap& heap) : m_heap(heap) { m_heap.lock->Lock(); }
    ~HeapLock() { m_heap.lock->Unlock(); }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

private:
    Heap& m_heap;
};

// The general allocator's flag 1 for engine hints whose duration class is 1 to 3.
int FlagsFromHint(uint32_t hint) {
    uint32_t duration = (hint >> 16) & 0xFF;
    return (duration >= 1 && duration <= 3) ? GeneralAllocator::kAllocationFlagHigh : 0;
}

}  // namespace

GlobalHeapAllocator::GlobalHeapAllocator() : m_refCount(1) { TheHeap(); }
GlobalHeapAllocator::~GlobalHeapAllocator() {}

void* GlobalHeapAllocator::MallocAligned(uint32_t size, uint32_t alignment, uint32_t offset,
                                         uint32_t flags) {
    Heap& heap = TheHeap();
    HeapLock hold(heap);
    return heap.primary->MallocAligned(size, alignment, offset, static_cast<int>(flags));
}

void GlobalHeapAllocator::FreeBlock(void* block) {
    if (block == nullptr) return;
    Heap& heap = TheHeap();
    HeapLock hold(heap);
    heap.primary->Free(block);
}

void* GlobalHeapAllocator::Resize(void* block, uint32_t size, uint32_t flags) {
    Heap& heap = TheHeap();
    HeapLock hold(heap);
    return heap.primary->Resize(block, size, static_cast<int>(flags));
}

void* GlobalHeapAllocator::Calloc(uint32_t count, uint32_t size, uint32_t flags) {
    Heap& heap = TheHeap();
    HeapLock hold(heap);
    return heap.primary->Calloc(count, size, static_cast<int>(flags));
}

void* GlobalHeapAllocator::Alloc(uint32_t size, AllocParam* params) {
    uint32_t align = kDefaultAlignment;
    uint32_t offset = 0;
    uint32_t flags = 0;
    for (AllocParam* p = params; p != nullptr; p = p->m_pNext) {
        switch (p->m_type) {
            case Zu::Allocator::ALLOC_PARAM_ALIGNMENT:
                align = static_cast<uint32_t>(p->m_value);
                ZU_ASSERT(!(align & (align - 1)));
                break;
            case Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET: {
                // An offset off the heap's granule grows the block by the
                // remainder and moves up to the next granule.
                offset = static_cast<uint32_t>(p->m_value);
                uint32_t r = offset % kOffsetGranule;
                if (r != 0) {
                    size += r;
                    offset += kOffsetGranule - r;
                }
                break;
            }
            case Zu::Allocator::ALLOC_PARAM_FLAGS:
                flags = GeneralAllocator::kAllocationFlagHigh;
                break;
            case Zu::Allocator::ALLOC_PARAM_SECONDARY:
                // There is no secondary heap: the primary serves the request.
                break;
            default:
                break;
        }
    }
    // An alignment that is not a power of two cannot be honoured: no block.
    if (align != 0 && (align & (align - 1)) != 0) return nullptr;
    if (align < kDefaultAlignment) align = kDefaultAlignment;
    return MallocAligned(size, align, offset, flags);
}

void GlobalHeapAllocator::Free(void* block, uint32_t /*size*/) { FreeBlock(block); }

uint32_t GlobalHeapAllocator::AddRef() { return static_cast<uint32_t>(++m_refCount); }

uint32_t GlobalHeapAllocator::Release() {
    ZU_ASSERT(m_refCount > 0);
    --m_refCount;
    if (m_refCount <= 0) {
        m_refCount = -1;
        return 0;
    }
    return static_cast<uint32_t>(m_refCount);
}

Zu::Allocator::IAllocator* GetGlobalAllocator() {
    static GlobalHeapAllocator s_allocator;
    Zu::Allocator::SetCommonAllocator(&s_allocator);
    return &s_allocator;
}

void* GlobalHeapMalloc(uint32_t size, uint32_t hint) {
    return GlobalHeapAllocator::MallocAligned(size, kDefaultAlignment, 0,
                                              static_cast<uint32_t>(FlagsFromHint(hint)));
}
void GlobalHeapFree(void* block) { GlobalHeapAllocator::FreeBlock(block); }
void* GlobalHeapResize(void* block, uint32_t size, uint32_t hint) {
    return GlobalHeapAllocator::Resize(block, size, static_cast<uint32_t>(FlagsFromHint(hint)));
}
void* GlobalHeapCalloc(uint32_t count, uint32_t size, uint32_t hint) {
    return GlobalHeapAllocator::Calloc(count, size, static_cast<uint32_t>(FlagsFromHint(hint)));
}
