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

// The engine hint's duration field and the classes that live only briefly.
constexpr uint32_t kHintDurationMask = 0x00FF0000;
constexpr uint32_t kHintDurationUnit = 0x00010000;
constexpr uint32_t kShortestShortLived = 1 * kHintDurationUnit;
constexpr uint32_t kLongestShortLived = 3 * kHintDurationUnit;

}  // namespace

uint32_t GlobalHeapOptionsFromHint(uint32_t hint) {
    const uint32_t duration = hint & kHintDurationMask;
    return (duration >= kShortestShortLived && duration <= kLongestShortLived)
               ? GeneralAllocator::kAllocationFlagHigh
               : 0;
}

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

void* GlobalHeapAllocator::Alloc(uint32_t size, const char* /*name*/, uint32_t flags,
                                 uint32_t alignment, uint32_t alignmentOffset) {
    ZU_ASSERT(alignmentOffset % kOffsetGranule == 0);
    // The heap would move the offset up to its granule, leaving the caller's
    // position unaligned: refuse rather than hand out a misaligned block.
    if (alignmentOffset % kOffsetGranule != 0) return nullptr;
    const uint32_t options = flags == 0 ? GeneralAllocator::kAllocationFlagHigh : 0;
    return MallocAligned(size, alignment, alignmentOffset, options);
}

void* GlobalHeapAllocator::Alloc(uint32_t size, const char* name, uint32_t flags) {
    return Alloc(size, name, flags, kDefaultAlignment, 0);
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

namespace {

// Kept in static storage and never destroyed, like the heap: containers and
// pools destroyed at exit after it was built still release through it.
alignas(GlobalHeapAllocator) unsigned char g_allocatorStorage[sizeof(GlobalHeapAllocator)];

GlobalHeapAllocator& TheAllocator() {
    static GlobalHeapAllocator* s_pAllocator = new (g_allocatorStorage) GlobalHeapAllocator();
    return *s_pAllocator;
}

}  // namespace

Zu::Allocator::IAllocator* GetGlobalAllocator() {
    GlobalHeapAllocator& allocator = TheAllocator();
    Zu::Allocator::SetCommonAllocator(&allocator);
    return &allocator;
}

Zu::Allocator::ICoreAllocator* GetGlobalCoreAllocator() {
    return static_cast<GlobalHeapAllocator*>(GetGlobalAllocator());
}

void* GlobalHeapMalloc(uint32_t size, uint32_t hint) {
    return GlobalHeapAllocator::MallocAligned(size, kDefaultAlignment, 0,
                                              GlobalHeapOptionsFromHint(hint));
}
void GlobalHeapFree(void* block) { GlobalHeapAllocator::FreeBlock(block); }
void* GlobalHeapResize(void* block, uint32_t size, uint32_t hint) {
    return GlobalHeapAllocator::Resize(block, size, GlobalHeapOptionsFromHint(hint));
}
void* GlobalHeapCalloc(uint32_t count, uint32_t size, uint32_t hint) {
    return GlobalHeapAllocator::Calloc(count, size, GlobalHeapOptionsFromHint(hint));
}
