#include "framework/core/memory/globalheapallocator.h"

#include <cstdlib>
#include <cstring>

#include "common/assert.h"

using Zu::Allocator::AllocParam;

namespace {

// Every block carries a 16-byte header in front of it: the address the C
// library returned and the size asked for. The block is placed so that it
// ends exactly where the C library's block ends, which keeps overrun
// detection of memory checkers exact.
struct BlockHeader {
    void* raw;
    uint64_t size;
};
static_assert(sizeof(BlockHeader) == 16);

constexpr uint32_t kDefaultAlignment = 16;

BlockHeader* HeaderOf(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - sizeof(BlockHeader));
}

// The general allocator's flag 1 for engine hints whose duration class is 1 to 3.
uint32_t FlagsFromHint(uint32_t hint) {
    uint32_t duration = (hint >> 16) & 0xFF;
    return (duration >= 1 && duration <= 3) ? 1u : 0u;
}

}  // namespace

GlobalHeapAllocator::GlobalHeapAllocator() : m_refCount(1) {}
GlobalHeapAllocator::~GlobalHeapAllocator() {}

void* GlobalHeapAllocator::MallocAligned(uint32_t size, uint32_t alignment, uint32_t offset,
                                         uint32_t /*flags*/) {
    if (alignment < kDefaultAlignment) alignment = kDefaultAlignment;
    // An alignment that is not a power of two cannot be honoured: no block.
    if ((alignment & (alignment - 1)) != 0) return nullptr;
    // Distance from the start of the C library block to the caller's block:
    // room for the header, then padding so that block + offset is aligned.
    uint64_t lead = sizeof(BlockHeader);
    uint64_t misalign = (lead + offset) % alignment;
    if (misalign != 0) lead += alignment - misalign;
    void* raw = nullptr;
    if (posix_memalign(&raw, alignment, static_cast<size_t>(lead + size)) != 0) return nullptr;
    void* block = static_cast<char*>(raw) + lead;
    BlockHeader* header = HeaderOf(block);
    header->raw = raw;
    header->size = size;
    return block;
}

void GlobalHeapAllocator::FreeBlock(void* block) {
    if (block == nullptr) return;
    std::free(HeaderOf(block)->raw);
}

void* GlobalHeapAllocator::Resize(void* block, uint32_t size, uint32_t flags) {
    if (block == nullptr) return MallocAligned(size, kDefaultAlignment, 0, flags);
    if (size == 0) {
        FreeBlock(block);
        return nullptr;
    }
    void* moved = MallocAligned(size, kDefaultAlignment, 0, flags);
    if (moved == nullptr) return nullptr;  // the old block stays valid
    uint64_t old = HeaderOf(block)->size;
    std::memcpy(moved, block, static_cast<size_t>(old < size ? old : size));
    FreeBlock(block);
    return moved;
}

void* GlobalHeapAllocator::Calloc(uint32_t count, uint32_t size, uint32_t flags) {
    uint64_t total = static_cast<uint64_t>(count) * size;
    if (total > 0xFFFFFFFFu) return nullptr;
    void* block = MallocAligned(static_cast<uint32_t>(total), kDefaultAlignment, 0, flags);
    if (block) std::memset(block, 0, static_cast<size_t>(total));
    return block;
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
                offset = static_cast<uint32_t>(p->m_value);
                uint32_t r = offset % 8;
                if (r != 0) {
                    size += r;
                    offset += 8 - r;
                }
                break;
            }
            case Zu::Allocator::ALLOC_PARAM_FLAGS:
                flags = 1;
                break;
            case Zu::Allocator::ALLOC_PARAM_SECONDARY:
                // There is no secondary heap: the primary serves the request.
                break;
            default:
                break;
        }
    }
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
    return GlobalHeapAllocator::MallocAligned(size, kDefaultAlignment, 0, FlagsFromHint(hint));
}
void GlobalHeapFree(void* block) { GlobalHeapAllocator::FreeBlock(block); }
void* GlobalHeapResize(void* block, uint32_t size, uint32_t hint) {
    return GlobalHeapAllocator::Resize(block, size, FlagsFromHint(hint));
}
void* GlobalHeapCalloc(uint32_t count, uint32_t size, uint32_t hint) {
    return GlobalHeapAllocator::Calloc(count, size, FlagsFromHint(hint));
}
