#include "framework/core/memory/globalheapallocator.h"

#include <atomic>
#include <new>
#include <thread>

#include "common/assert.h"
#include "common/neverdestroyed.h"
#include "platform/debugmon/debugmon.h"
#include "tzmalloc/zugeneralallocator.h"

using Zu::Allocator::AllocParam;
using Zu::Allocator::GeneralAllocator;

namespace {

constexpr uint32_t kDefaultAlignment = 16;
// Alignment offsets are kept to the heap's own granule (its chunk alignment).
constexpr uint32_t kOffsetGranule = GeneralAllocator::kMinAlignment;

// Text written when a thread calls into the heap while it is inside it.
constexpr const char* kReentryText =
    "GlobalHeapAllocator: heap entered again by the thread inside it; call refused\n";

// The heap's lock. Taking it free is one atomic exchange and giving it back
// a plain store: an atomic read-modify-write on the way out would wait for
// every store of the heap operation to drain first. A waiter spins briefly and
// then yields its processor until the lock is free; the heap's operations are
// short, so nobody waits long enough to need putting to sleep.
//
// The lock is not recursive: nothing the heap calls allocates, and a call
// made from inside the heap (from a failure or trace function, say) would
// find the heap half way through a change. Such a call is refused, not let in
// and not left to wait for itself.
class HeapMutex {
public:
    // False only for a call from the thread that holds the lock.
    bool Lock() {
        if (m_locked.exchange(true, std::memory_order_acquire) && !LockContended()) return false;
        m_owner.store(ThreadTag(), std::memory_order_relaxed);
        return true;
    }
    void Unlock() {
        m_owner.store(nullptr, std::memory_order_relaxed);
        m_locked.store(false, std::memory_order_release);
    }

private:
    static constexpr int kSpins = 64;

    // One address per thread: what the lock records as its holder.
    static const void* ThreadTag() {
        static thread_local char t_tag;
        return &t_tag;
    }

    bool LockContended() {
        // Only the holder can have written its own tag, so this read is exact
        // for the calling thread whatever the others do.
        if (m_owner.load(std::memory_order_relaxed) == ThreadTag()) {
            platform::debugmon::OutputString(kReentryText);
            return false;
        }
        for (int spins = 0;; ++spins) {
            if (!m_locked.load(std::memory_order_relaxed) &&
                !m_locked.exchange(true, std::memory_order_acquire))
                return true;
            if (spins < kSpins)
                __builtin_ia32_pause();
            else
                std::this_thread::yield();
        }
    }

    std::atomic<bool> m_locked{false};
    std::atomic<const void*> m_owner{nullptr};
};

struct Heap {
    GeneralAllocator* primary;
    HeapMutex* lock;
    // Blocks asked for, counted under the lock; read by measurements at any time.
    std::atomic<uint64_t> requests{0};
};

// A plain load and store: the lock already orders the writers.
void CountRequestLocked(Heap& heap) {
    heap.requests.store(heap.requests.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

Heap& TheHeap() {
    // Built on first use, whichever comes first: an allocation operator, the
    // engine table or GetGlobalAllocator. No core is given: the heap takes its
    // own from the platform's pages when it first needs it. The primary heap
    // and its lock are never destroyed: static destructors that run at exit
    // still release memory into them, so giving their core back at exit
    // would pull it from under those releases. The process's end returns the
    // pages.
    static NeverDestroyed<GeneralAllocator> s_primary(nullptr, 0, true, false);
    static NeverDestroyed<HeapMutex> s_lock;
    static Heap s_heap = {&*s_primary, &*s_lock, {}};
    return s_heap;
}

// Every call into the heap holds its lock: device workers allocate too. The
// heap is exactly a GeneralAllocator, so its operations are called directly.
class HeapLock {
public:
    explicit HeapLock(Heap& heap) : m_heap(heap), m_held(heap.lock->Lock()) {}
    ~HeapLock() {
        if (m_held) m_heap.lock->Unlock();
    }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;
    bool Held() const { return m_held; }

private:
    Heap& m_heap;
    bool m_held;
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
    if (!hold.Held()) return nullptr;
    CountRequestLocked(heap);
    return heap.primary->GeneralAllocator::MallocAligned(size, alignment, offset, static_cast<int>(flags));
}

void GlobalHeapAllocator::FreeBlock(void* block) {
    if (block == nullptr) return;
    Heap& heap = TheHeap();
    HeapLock hold(heap);
    if (hold.Held()) heap.primary->GeneralAllocator::Free(block);
}

void* GlobalHeapAllocator::Resize(void* block, uint32_t size, uint32_t flags) {
    Heap& heap = TheHeap();
    HeapLock hold(heap);
    if (!hold.Held()) return nullptr;
    CountRequestLocked(heap);
    return heap.primary->GeneralAllocator::Resize(block, size, static_cast<int>(flags));
}

void* GlobalHeapAllocator::Calloc(uint32_t count, uint32_t size, uint32_t flags) {
    Heap& heap = TheHeap();
    HeapLock hold(heap);
    if (!hold.Held()) return nullptr;
    CountRequestLocked(heap);
    return heap.primary->GeneralAllocator::Calloc(count, size, static_cast<int>(flags));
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
    // The heap would move the offset up to its granule, leaving the caller's
    // position unaligned: refuse rather than hand out a misaligned block.
    ZU_CHECK(alignmentOffset % kOffsetGranule == 0, nullptr);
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

// Never destroyed, like the heap: containers and pools destroyed at exit
// after it was built still release through it.
GlobalHeapAllocator& TheAllocator() {
    static NeverDestroyed<GlobalHeapAllocator> s_allocator;
    return *s_allocator;
}

}  // namespace

uint64_t GlobalHeapAllocator::RequestCount() { return TheHeap().requests.load(std::memory_order_relaxed); }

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
