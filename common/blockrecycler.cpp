// Spare blocks kept by size, and the allocator that rounds to size classes over them.
#include "common/blockrecycler.h"

#include <cstring>

#include "common/assert.h"

namespace Zu::Allocator {

// Lives in the spare block itself.
struct BlockRecycler::Spare {
    Spare* next;
    uint32_t size;
};

namespace {

bool Meets(const void* block, uint32_t alignment) {
    return alignment <= 1 || reinterpret_cast<uintptr_t>(block) % alignment == 0;
}

}  // namespace

BlockRecycler::BlockRecycler(IAllocator* allocator, uint32_t maxSpares, uint32_t maxBlockBytes)
    : m_pAllocator(allocator), m_maxSpares(maxSpares), m_maxBlockBytes(maxBlockBytes) {
    // A spare's link and size are written into the block, so the smallest block kept must have
    // room for them.
    static_assert(sizeof(Spare) <= kMinBlockBytes);
    ZU_ASSERT(allocator);
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

BlockRecycler::~BlockRecycler() {
    // The spares go back while the reference to their allocator is still held.
    ReleaseSpares();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* BlockRecycler::AllocateNew(uint32_t size, uint32_t alignment) {
    if (m_pAllocator == nullptr) return nullptr;
    // Counted before the call, so requests that fail are included.
    ++m_allocatorRequests;
    AllocParam params;
    if (alignment > 1) params = AllocParam(ALLOC_PARAM_ALIGNMENT, alignment);
    return m_pAllocator->Alloc(size, &params);
}

void* BlockRecycler::Allocate(uint32_t size, uint32_t alignment) {
    // Only an exact size matches; a larger spare is passed over. The link points at whichever
    // pointer leads to the spare, so the head and later entries are unlinked the same way.
    for (Spare** link = &m_pSpares; *link != nullptr; link = &(*link)->next) {
        Spare* spare = *link;
        if (spare->size != size || !Meets(spare, alignment)) continue;
        *link = spare->next;
        --m_spareCount;
        return spare;
    }
    return AllocateNew(size, alignment);
}

// Overwrites the start of the block and pushes it at the front, so the latest block is reused
// first. The limits are checked by the callers.
void BlockRecycler::Keep(void* block, uint32_t size) {
    auto* spare = static_cast<Spare*>(block);
    spare->next = m_pSpares;
    spare->size = size;
    m_pSpares = spare;
    ++m_spareCount;
}

void BlockRecycler::Recycle(void* block, uint32_t size) {
    if (block == nullptr) return;
    // The cap on spares covers all sizes together. The size must be the one the block was
    // allocated with, since it is matched later and handed to Free.
    if (m_spareCount >= m_maxSpares || size < kMinBlockBytes || size > m_maxBlockBytes) {
        if (m_pAllocator != nullptr) m_pAllocator->Free(block, size);
        return;
    }
    Keep(block, size);
}

// The count is a target, not an addition: with 2 spares of this size kept and a count of 5, 3
// blocks are allocated. After a failure the blocks already added stay kept.
bool BlockRecycler::Reserve(uint32_t size, uint32_t alignment, uint32_t count) {
    // Recycle would not keep such a size either, so only a count of 0 can be met.
    if (size < kMinBlockBytes || size > m_maxBlockBytes) return count == 0;
    for (uint32_t kept = GetSpareCount(size); kept < count; ++kept) {
        if (m_spareCount >= m_maxSpares) return false;
        void* block = AllocateNew(size, alignment);
        if (block == nullptr) return false;
        Keep(block, size);
    }
    return true;
}

void BlockRecycler::ReleaseSpares() {
    while (Spare* spare = m_pSpares) {
        // The link lives inside the block, so it is read before the block is freed.
        m_pSpares = spare->next;
        --m_spareCount;
        if (m_pAllocator != nullptr) m_pAllocator->Free(spare, spare->size);
    }
}

uint32_t BlockRecycler::GetSpareCount(uint32_t size) const {
    uint32_t count = 0;
    for (const Spare* spare = m_pSpares; spare != nullptr; spare = spare->next) count += spare->size == size ? 1 : 0;
    return count;
}

// ---- the allocator over size classes ----

namespace {

// What the header in front of each block holds.
struct BlockHeader {
    uint32_t bytes;       // the block as the recycler gave it, header included
    uint32_t recyclable;  // 1: a class block, kept when freed
};
static_assert(sizeof(BlockHeader) <= RecyclingAllocator::kHeaderBytes);

}  // namespace

// Class sizes are whole blocks, header included. In a growing table the last entry is the largest,
// so it serves as the recycler's upper size limit.
RecyclingAllocator::RecyclingAllocator(IAllocator* allocator, const uint32_t* classSizes, uint32_t numClasses,
                                       uint32_t maxSpares)
    : m_recycler(allocator, maxSpares, numClasses != 0 && classSizes != nullptr ? classSizes[numClasses - 1] : 0) {
    ZU_ASSERT(numClasses <= kMaxClasses);
    if (classSizes == nullptr) numClasses = 0;
    for (uint32_t i = 0; i < numClasses && i < kMaxClasses; ++i) {
        // Out of order, a class would never be chosen: such a table keeps
        // the classes up to the first that does not grow.
        ZU_ASSERT(i == 0 || classSizes[i] > classSizes[i - 1]);
        if (i != 0 && classSizes[i] <= classSizes[i - 1]) break;
        m_classSizes[m_numClasses++] = classSizes[i];
    }
}

RecyclingAllocator::~RecyclingAllocator() { ZU_ASSERT(m_refCount == 0); }

// The sizes grow along the table, so the first that fits is the smallest. With classes 64 and 128,
// 65 bytes gives 128, while 129 gives 0, meaning no class.
uint32_t RecyclingAllocator::ClassFor(uint64_t bytes) const {
    for (uint32_t i = 0; i < m_numClasses; ++i)
        if (bytes <= m_classSizes[i]) return m_classSizes[i];
    return 0;
}

void* RecyclingAllocator::Alloc(uint32_t size, AllocParam* params) {
    uint32_t alignment = 0;
    for (AllocParam* p = params; p != nullptr; p = p->m_pNext)
        if (p->m_type == ALLOC_PARAM_ALIGNMENT) alignment = static_cast<uint32_t>(p->m_value);
    // The caller's memory starts kHeaderBytes past a block aligned to kHeaderBytes, so it has that
    // alignment, and no larger one can be promised.
    ZU_CHECK(alignment <= kHeaderBytes, nullptr);
    // Added in 64 bits, because a size near UINT32_MAX would wrap to a tiny block.
    const uint64_t bytes = uint64_t{size} + kHeaderBytes;
    const uint32_t classBytes = ClassFor(bytes);
    if (classBytes == 0 && bytes > UINT32_MAX) return nullptr;
    // Records the rounded size, not the requested one, so that a freed class block matches later
    // requests of its class exactly.
    BlockHeader header{classBytes != 0 ? classBytes : static_cast<uint32_t>(bytes), classBytes != 0 ? 1u : 0u};
    auto* raw = static_cast<unsigned char*>(m_recycler.Allocate(header.bytes, kHeaderBytes));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &header, sizeof(header));
    return raw + kHeaderBytes;
}

// The header gives the size, so the argument is ignored and a caller that passes 0, as AvlMap
// does, works. The block must come from Alloc, or the bytes in front of it are no header.
void RecyclingAllocator::Free(void* block, uint32_t /*size*/) {
    if (block == nullptr) return;
    unsigned char* raw = static_cast<unsigned char*>(block) - kHeaderBytes;
    BlockHeader header;
    std::memcpy(&header, raw, sizeof(header));
    if (header.recyclable != 0) {
        m_recycler.Recycle(raw, header.bytes);
    } else if (IAllocator* allocator = m_recycler.GetAllocator()) {
        allocator->Free(raw, header.bytes);
    }
}

bool RecyclingAllocator::Reserve(uint32_t count) {
    bool all = true;
    // The call stands left of the &&, so the remaining classes are still tried after one fails.
    for (uint32_t i = 0; i < m_numClasses; ++i) all = m_recycler.Reserve(m_classSizes[i], kHeaderBytes, count) && all;
    return all;
}

}  // namespace Zu::Allocator
