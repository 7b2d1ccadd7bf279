// The physics kit's pooled memory: the pool table, the first-fit walk and
// aligned heap blocks.

#include "physics/physicsmemory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/core/memory/globalheapallocator.h"
#include "physics/collisionfilter.h"
#include "physics/physicsassert.h"
#include "platform/physics/kitserial.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"

const PhysicsKit::ClassInfo PhysicsMemory::s_class = {"PhysicsMemory",
                                                      &PhysicsKit::Memory::s_class};

namespace {

using PhysicsKit::ReferencedObject;

// A pool's block size: the tuned size, raised to the chunk of every layer
// object the pool serves, so that those objects are pooled in this build.
template <typename... Served>
constexpr uint32_t Raised(uint32_t tuned) {
    return static_cast<uint32_t>(
        std::max<size_t>({size_t{tuned}, ReferencedObject::ChunkBytes(sizeof(Served))...}));
}

constexpr uint32_t kEndClass = HK_MEMORY_CLASS_MAX;

// Requests above this are refused before the heap's 32-bit size can wrap.
constexpr size_t kLargestHeapBlock = 0x7FFFFFFF;

size_t RoundUp16(size_t bytes) { return (bytes + 15u) & ~size_t{15u}; }

}  // namespace

// Pools of one class stand together, smallest block first: the first-fit walk
// goes in this order. The "phantom" pool is never reached (the class's larger
// pools before it take every request it could), but is kept with the table.
constexpr std::array<PhysicsMemory::PoolInfo, PhysicsMemory::kNumPools> kPoolTable = {{
    {18, 512, 16, "small array"},
    {18, 64, 64, "medium array"},
    {18, 128, 256, "large array"},
    {18, 8, 1280, "huge array"},
    {26, 128, 64, "small agent"},
    {26, 32, 240, "large agent"},
    {34, 1024, 16, "cdinfo small"},
    {34, 256, 64, "cdinfo medium"},
    {34, 128, 80, "cdinfo large"},
    {34, 8, 260, "cdinfo xlarge"},
    {34, 1, 19880, "cdinfo huge"},
    {34, 256, 208, "phantom"},
    {16, 512, Raised<CollisionFilter, PhysicsKit::PointerRegistry>(208), "base class"},
    {32, 1024, Raised<PhysicsKit::SphereShape>(16), "sphere shape"},
    {32, 128, Raised<PhysicsKit::CapsuleShape>(48), "capsule shape"},
    {32, 1024, Raised<PhysicsKit::TransformShape>(80), "transform shape"},
    {47, 128, 112, "character"},
    {40, 128, Raised<PhysicsKit::RigidBody>(160), "entity"},
    {41, 128, 208, "motion"},
    {38, 128, Raised<PhysicsKit::FakeRigidBodyDeactivator>(96), "deactivator"},
    {45, 128, 168, "simisland"},
    {21, 4, Raised<PhysicsKit::BufferedStreamWriter>(84), "stream"},
    {19, 9, 32, "small singleton"},
    {19, 1, Raised<PhysicsKit::ZeroVector>(68), "large singleton"},
    {22, 4, 20, "monitor"},
    {12, 1, 20, "tools"},
    {42, 1, Raised<PhysicsKit::World>(592), "world"},
    {28, 2, 144, "small broadphase"},
    {29, 4, 16, "small contact"},
    {29, 4, 288, "large contact"},
}};

namespace {
// A pool away from its class's first pool would never be walked.
constexpr bool ClassesStayTogether() {
    for (size_t i = 1; i < kPoolTable.size(); ++i) {
        for (size_t j = 0; j + 1 < i; ++j) {
            if (kPoolTable[j].m_Type == kPoolTable[i].m_Type &&
                kPoolTable[i - 1].m_Type != kPoolTable[i].m_Type)
                return false;
        }
    }
    return true;
}
static_assert(ClassesStayTogether());
}  // namespace

const std::array<PhysicsMemory::PoolInfo, PhysicsMemory::kNumPools> PhysicsMemory::s_aPoolInfos =
    kPoolTable;

// ---- the failure handler ----

void* PhysicsPoolFailureHandler::HandleFailure(uint32_t size, uint32_t alignment) {
    return m_memory.AlignedAllocate(alignment, size);
}

void PhysicsPoolFailureHandler::ReleaseMemory(void* pMemory) {
    m_memory.AlignedDeallocate(pMemory);
}

// ---- life ----

PhysicsMemory::PhysicsMemory(IAllocator* heap)
    : m_pHeap(heap != nullptr ? heap : GetGlobalAllocator()), m_failureHandler(*this) {
    for (PoolRecord& record : m_pools) record = PoolRecord{kEndClass, 0, nullptr, nullptr};
    for (PoolRecord*& entry : m_classIndex) entry = &m_pools[kNumPools];
    m_pStackArea = AlignedAllocate(kBlockAlignment, kStackAreaBytes);
    SetStackArea(m_pStackArea, m_pStackArea != nullptr ? kStackAreaBytes : 0);
}

PhysicsMemory::~PhysicsMemory() {
    SetStackArea(nullptr, 0);
    AlignedDeallocate(m_pStackArea);
    FreePools(false);
}

// ---- pools ----

bool PhysicsMemory::InitPools() {
    bool made = true;
    // Made once; a second call only answers whether every pool is there.
    for (int iPool = 0; iPool < kNumPools; ++iPool) {
        if (m_pools[iPool].m_pPool != nullptr) {
            for (int i = 0; i < kNumPools; ++i) made = made && m_pools[i].m_pPool != nullptr;
            return made;
        }
    }
    PoolRecord& end = m_pools[kNumPools];
    end = PoolRecord{kEndClass, 0, nullptr, nullptr};
    for (PoolRecord*& entry : m_classIndex) entry = &end;

    for (int iPool = 0; iPool < kNumPools; ++iPool) {
        const PoolInfo& info = s_aPoolInfos[iPool];
        PoolRecord& record = m_pools[iPool];
        record = PoolRecord{info.m_Type, info.m_BlockSize, nullptr, nullptr};
        const uint64_t regionSize = uint64_t{RoundUp16(info.m_BlockSize)} * info.m_NumBlocks;
        record.m_pRegion = AlignedAllocate(kBlockAlignment, regionSize);
        if (record.m_pRegion != nullptr) {
            FastPool* pool = new (std::nothrow) FastPool;
            if (pool != nullptr &&
                pool->Create(record.m_pRegion, static_cast<uint32_t>(regionSize), info.m_BlockSize,
                             kBlockAlignment) != nullptr) {
                record.m_pPool = pool;
            } else {
                delete pool;
            }
        }
        PHYSICS_ASSERT(record.m_pPool != nullptr, "s_aPoolInfos[iPool].m_pPool");
        if (record.m_pPool == nullptr) {
            AlignedDeallocate(record.m_pRegion);
            record.m_pRegion = nullptr;
            made = false;
            continue;
        }
        record.m_pPool->SetFailureHandler(&m_failureHandler);
        const int32_t cl = static_cast<int32_t>(info.m_Type);
        PHYSICS_ASSERT(cl >= 0 && cl < HK_MEMORY_CLASS_MAX, "cl >= 0 && cl < HK_MEMORY_CLASS_MAX");
        if (cl < 0 || cl >= HK_MEMORY_CLASS_MAX) continue;
        if (m_classIndex[cl] == &end) {
            m_classIndex[cl] = &record;
        } else {
            PHYSICS_ASSERT_MSG(iPool > 0 && s_aPoolInfos[iPool - 1].m_Type == info.m_Type,
                               "s_aPoolInfos[iPool-1].m_Type == cl", "Orphaned pool <%s>",
                               info.m_Name);
        }
    }
    return made;
}

void PhysicsMemory::ShutdownPools() { FreePools(true); }

void PhysicsMemory::FreePools(bool keepBusy) {
    for (int iPool = 0; iPool < kNumPools; ++iPool) {
        PoolRecord& record = m_pools[iPool];
        if (record.m_pPool == nullptr) continue;
        if (keepBusy && record.m_pPool->GetNumUsed() > 0) continue;
        delete record.m_pPool;
        AlignedDeallocate(record.m_pRegion);
        record.m_pPool = nullptr;
        record.m_pRegion = nullptr;
    }
}

PhysicsMemory::PoolRecord* PhysicsMemory::FindPool(size_t bytes, int32_t cl) {
    // The end record's class matches no class, so the walk stops there at the latest.
    for (PoolRecord* record = m_classIndex[cl]; record->m_Type == static_cast<uint32_t>(cl);
         ++record) {
        if (record->m_pPool != nullptr && record->m_BlockSize >= bytes) return record;
    }
    return nullptr;
}

const FastPool* PhysicsMemory::GetPool(int index) const {
    return index >= 0 && index < kNumPools ? m_pools[index].m_pPool : nullptr;
}

int PhysicsMemory::GetFirstPoolIndex(int32_t cl) const {
    if (cl < 0 || cl >= HK_MEMORY_CLASS_MAX) return -1;
    const int index = static_cast<int>(m_classIndex[cl] - m_pools);
    return index < kNumPools ? index : -1;
}

// ---- the kit's operations ----

void* PhysicsMemory::Allocate(size_t bytes) { return AlignedAllocate(kBlockAlignment, bytes); }

void PhysicsMemory::Deallocate(void* block) { AlignedDeallocate(block); }

void* PhysicsMemory::AlignedAllocate(size_t alignment, size_t bytes) {
    // Below 16 the distance word would not fit in front of the block.
    if (alignment < kBlockAlignment) alignment = kBlockAlignment;
    const bool powerOfTwo = (alignment & (alignment - 1)) == 0;
    PHYSICS_ASSERT(powerOfTwo, "(alignment & (alignment - 1)) == 0");
    // The whole request must fit the heap's 32-bit size.
    const bool fits = powerOfTwo && alignment <= kLargestHeapBlock &&
                      bytes <= kLargestHeapBlock - alignment;
    void* p = fits ? m_pHeap->Alloc(static_cast<uint32_t>(bytes + alignment), nullptr) : nullptr;
    PHYSICS_ASSERT(p, "p");
    if (p == nullptr) return nullptr;
    // The first multiple of the alignment strictly above the start, with the
    // distance back to the start in the word just below it.
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + alignment) & ~(uintptr_t{alignment} - 1);
    const uint32_t distance = static_cast<uint32_t>(aligned - start);
    std::memcpy(reinterpret_cast<void*>(aligned - sizeof distance), &distance, sizeof distance);
    return reinterpret_cast<void*>(aligned);
}

void PhysicsMemory::AlignedDeallocate(void* block) {
    if (block == nullptr) return;
    uint32_t distance;
    std::memcpy(&distance, static_cast<unsigned char*>(block) - sizeof distance, sizeof distance);
    m_pHeap->Free(static_cast<unsigned char*>(block) - distance, 0);
}

void* PhysicsMemory::AllocateChunk(size_t bytes, int32_t cl) {
    PHYSICS_ASSERT(cl >= 0 && cl < HK_MEMORY_CLASS_MAX, "cl >= 0 && cl < HK_MEMORY_CLASS_MAX");
    PoolRecord* record = cl >= 0 && cl < HK_MEMORY_CLASS_MAX ? FindPool(bytes, cl) : nullptr;
    void* pData = record != nullptr ? record->m_pPool->Allocate()
                                    : AlignedAllocate(kBlockAlignment, bytes);
    PHYSICS_ASSERT(pData, "pData");
    return pData;
}

void PhysicsMemory::DeallocateChunk(void* block, size_t bytes, int32_t cl) {
    if (block == nullptr) return;
    PHYSICS_ASSERT(cl >= 0 && cl < HK_MEMORY_CLASS_MAX, "cl >= 0 && cl < HK_MEMORY_CLASS_MAX");
    PoolRecord* record = cl >= 0 && cl < HK_MEMORY_CLASS_MAX ? FindPool(bytes, cl) : nullptr;
    // A pool hands a block outside its region (an overflow block) to the
    // failure handler, which frees it to the heap.
    if (record != nullptr)
        record->m_pPool->Free(block);
    else
        AlignedDeallocate(block);
}
