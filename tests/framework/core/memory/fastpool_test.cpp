/*
 * Tests fixed-size block pools, groups of such pools and the reference-counted allocators built on
 * them. The pools carve their entries out of a region the caller owns, here a buffer in the
 * fixture, so the tests can compare exact addresses. Refusals show up as recorded asserts, while
 * an exhausted pool with no failure handler also halts through the debug monitor. With a handler
 * set, requests the pools can't meet go to it, and so do the blocks it supplied when they are
 * freed.
 */
#include "framework/core/memory/fastpool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Hands out heap blocks and records what it was asked and given back.
class RecordingFailureHandler : public PoolFailureHandler {
public:
    // Frees what was never handed back, so a test that stops early does not leak.
    ~RecordingFailureHandler() override {
        for (void* block : live) ::operator delete(block);
    }
    // The alignment is only recorded; the block has whatever alignment plain operator new gives.
    void* HandleFailure(uint32_t size, uint32_t alignment) override {
        requests.emplace_back(size, alignment);
        void* block = ::operator new(size);
        live.insert(block);
        return block;
    }
    void ReleaseMemory(void* pMemory) override {
        released.push_back(pMemory);
        // Taken out of the live set before the delete, or the destructor would free the block a
        // second time.
        live.erase(pMemory);
        ::operator delete(pMemory);
    }
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    std::vector<void*> released;
    std::set<void*> live;
};

class FastPoolTest : public ::testing::Test {
protected:
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const test::RecordedAssert& a : asserts.reports) texts.push_back(a.message);
        return texts;
    }
    // A fatal error stopped the program exactly once, with its message where
    // the build reports.
    void ExpectOutOfMemory() {
        EXPECT_EQ(Messages(), test::Reported({"ERROR: out of memory in Pool::Allocate\n"}));
        EXPECT_EQ(monitor.halts, 1);
        // Both records are cleared so that the test can go on and check later asserts from an
        // empty start.
        monitor.halts = 0;
        asserts.reports.clear();
    }

    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler asserts;
    // Aligned beyond what the pools here ask for, so entries start right at the region and
    // expected addresses are plain offsets from it.
    alignas(64) unsigned char region[1024] = {};
};

// A stride is the size rounded up to the alignment, but at least 8, since a free entry stores the
// link to the next one. Size 12 at alignment 8 gives 16; size 3 at alignment 4 rounds to 4 and is
// then raised to 8.
TEST_F(FastPoolTest, StridesRoundToTheAlignmentAndHoldALink) {
    struct Case {
        uint32_t size, align, stride;
    };
    const Case cases[] = {
        {12, 8, 16}, {3, 4, 8}, {12, 4, 12}, {16, 4, 16}, {1, 16, 16}, {8, 4, 8}, {0, 4, 8}, {20, 2, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FastPool::GetAlignedEntrySize(c.size, c.align), c.stride) << c.size << "/" << c.align;
        EXPECT_EQ(FastPool::GetRegionSize(c.size, c.align, 3), 3u * c.stride);
    }
    // The largest sizes round past 32 bits and are not cut back to 0.
    EXPECT_EQ(FastPool::GetAlignedEntrySize(0xFFFFFFFF, 4), 0x100000000ull);
    // The product is 2^64 - 2^32, which just fits in 64 bits.
    EXPECT_EQ(FastPool::GetRegionSize(0xFFFFFFFF, 4, 0xFFFFFFFF), 0x100000000ull * 0xFFFFFFFF);
    FastPool pool;
    // One entry is larger than the whole region, so the pool is valid but holds no entries;
    // creation itself does not fail.
    ASSERT_NE(pool.Create(region, sizeof region, 0xFFFFFFFF, 4), nullptr);
    EXPECT_EQ(pool.GetNumEntries(), 0u);
}

// Size 12 at alignment 8 has a stride of 16, so 100 bytes hold 6 entries in 96 bytes. Fresh
// entries go out from the highest address down, at offsets 80 and then 64, but a freed block is
// handed out again before any fresh one.
TEST_F(FastPoolTest, BlocksComeFromTheTopAndFreedBlocksFirst) {
    FastPool pool;
    ASSERT_EQ(pool.Create(region, 100, 12, 8), &pool);
    EXPECT_EQ(pool.GetNumEntries(), 6u);  // the last 4 bytes are never used
    void* first = pool.Allocate();
    EXPECT_EQ(first, region + 5 * 16);
    void* second = pool.Allocate();
    EXPECT_EQ(second, region + 4 * 16);
    pool.Free(first);
    EXPECT_EQ(pool.Allocate(), first);
    EXPECT_EQ(pool.GetNumUsed(), 2u);
    uint32_t entrySize = 0;
    // Free bytes count the requested entry size, not the stride: 4 free entries give 4 * 12 = 48,
    // not 64.
    EXPECT_EQ(pool.GetFreeBytes(&entrySize), 4u * 12);
    EXPECT_EQ(entrySize, 12u);

    std::set<void*> handed = {first, second};
    // Inserting into the set fails for an address already in it, so this shows that no block is
    // handed out twice. Together with the two above, these four use up the pool.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(handed.insert(pool.Allocate()).second);
    EXPECT_EQ(*handed.begin(), region);
    EXPECT_EQ(pool.Allocate(), nullptr);
    ExpectOutOfMemory();
}

// Zero breaks both rules, 12 is large enough but no power of two, and 2 is a power of two but too
// small. A failed Create leaves the object usable as an empty pool whose Allocate asserts and
// returns null.
TEST_F(FastPoolTest, BadAlignmentsLeaveNoPool) {
    const std::pair<uint32_t, std::vector<std::string>> cases[] = {
        {0, {"Alignment must be a power of two", "Alignment must be at least 4"}},
        {12, {"Alignment must be a power of two"}},
        {2, {"Alignment must be at least 4"}},
    };
    for (const auto& [align, messages] : cases) {
        asserts.reports.clear();
        FastPool pool;
        EXPECT_EQ(pool.Create(region, sizeof region, 16, align), nullptr) << align;
        EXPECT_EQ(pool.GetNumEntries(), 0u);
        EXPECT_EQ(pool.GetNumFree(), 0u);
        EXPECT_EQ(pool.Allocate(), nullptr);
        std::vector<std::string> expected = messages;
        expected.push_back("Invalid Pool - may have been deleted");
        EXPECT_EQ(Messages(), test::Reported(expected)) << align;
    }
    // Allocating from an invalid pool is an assert, not the fatal out-of-memory error.
    EXPECT_EQ(monitor.halts, 0);
}

// 64 bytes at a stride of 16 give 4 entries, so region + 64 is the first address outside.
// Allocating all 4 afterwards shows that no refused pointer got into the free list, because each
// block still lies inside the region.
TEST_F(FastPoolTest, FreeRefusesNullForeignAndDestroyedWithoutTouchingTheList) {
    FastPool pool;
    pool.Create(region, 64, 16, 4);
    unsigned char foreign[16];
    pool.Free(nullptr);
    pool.Free(foreign);
    pool.Free(region + 64);  // one past the end
    ASSERT_EQ(Messages().size(), test::Reported(3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Messages()[0], "Attempting to free a NULL pointer");
        // A search limited to position 0 tests only how the message begins; the rest is not
        // compared.
        EXPECT_EQ(Messages()[1].rfind("Pointer ", 0), 0u);
    }
    EXPECT_EQ(pool.GetNumFree(), 4u);
    for (int i = 0; i < 4; ++i) {
        void* block = pool.Allocate();
        EXPECT_GE(block, static_cast<void*>(region));
        EXPECT_LT(block, static_cast<void*>(region + 64));
    }
    pool.Destroy();
    asserts.reports.clear();
    pool.Free(region);
    EXPECT_EQ(Messages(), test::Reported({"Invalid Pool - may have been deleted"}));
    EXPECT_EQ(pool.GetNumFree(), 0u);
}

// The region holds exactly one entry, so the second request goes to the handler with the requested
// size 12, not the stride 16. Freeing that block must go back to the handler and leave the pool's
// free count at 0.
TEST_F(FastPoolTest, AFailureHandlerServesExhaustionAndTakesItsMemoryBack) {
    RecordingFailureHandler handler;
    FastPool pool;
    pool.Create(region, 16, 12, 8);
    pool.SetFailureHandler(&handler);
    void* inPool = pool.Allocate();
    void* overflow = pool.Allocate();
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(handler.requests, (std::vector<std::pair<uint32_t, uint32_t>>{{12, 8}}));
    pool.Free(overflow);
    EXPECT_EQ(handler.released, std::vector<void*>{overflow});
    EXPECT_EQ(pool.GetNumFree(), 0u);
    pool.Free(inPool);
    EXPECT_EQ(pool.GetNumFree(), 1u);
    EXPECT_TRUE(asserts.reports.empty());
}

// The group needs 2 * 16 + 8 * 32 = 288 bytes for entries, plus one FastPool and one pointer per
// pool. The 32-byte pool comes first at offset 0, and the 16-byte pool follows at offset 256.
TEST_F(FastPoolTest, AGroupLaysOutItsPoolsAndBookkeepingInOneRegion) {
    const PoolSpec specs[] = {{16, 4, 2}, {32, 4, 8}};
    const uint64_t required = FastPoolGroup::GetRequiredMemorySize(specs, 2);
    EXPECT_EQ(required, 2 * 16 + 8 * 32 + 2 * (sizeof(FastPool) + sizeof(FastPool*)));
    EXPECT_EQ(FastPoolGroup::GetRequiredMemorySize(specs, 0), 0u);

    FastPoolGroup group;
    ASSERT_EQ(group.Create(region, static_cast<uint32_t>(required), specs, 2), &group);
    // Areas in reverse spec order, bookkeeping at the end of the region.
    const auto* end = region + required;
    EXPECT_EQ(group.GetPool(1)->Allocate(), region + 7 * 32);
    EXPECT_EQ(static_cast<void*>(group.GetPool(0)), end - 2 * sizeof(FastPool*) - 2 * sizeof(FastPool));
    EXPECT_EQ(static_cast<void*>(group.GetPool(1)), end - 2 * sizeof(FastPool*) - sizeof(FastPool));
    EXPECT_EQ(group.GetLargestEntrySize(), 32u);

    // Two 16-byte blocks, then spill-over into the 32-byte pool.
    void* a = group.Allocate(10);
    void* b = group.Allocate(10);
    void* c = group.Allocate(10);
    EXPECT_EQ(a, region + 8 * 32 + 16);
    EXPECT_EQ(b, region + 8 * 32);
    // Both 16-byte blocks are out, so the request moves to the next larger pool. Entry 7 there was
    // taken directly above, which leaves entry 6.
    EXPECT_EQ(c, region + 6 * 32);
    group.Free(b);
    EXPECT_EQ(group.Allocate(16), b);
    uint32_t largest = 0;
    // The 16-byte pool is empty again and the 32-byte pool has lent out 2 of 8, so 6 * 32 = 192
    // bytes remain.
    EXPECT_EQ(group.GetFreeBytes(&largest), 6u * 32);
    EXPECT_EQ(largest, 32u);
    EXPECT_TRUE(asserts.reports.empty());
    group.Destroy();
    EXPECT_EQ(group.Allocate(4), nullptr);
    EXPECT_EQ(Messages(), test::Reported({"Invalid Pool - may have been deleted"}));
}

// 33 bytes is one more than the largest entry. Without a handler this is fatal; with one, the
// handler gets the size and an alignment of 16, although the specs ask only for 4 and 8.
TEST_F(FastPoolTest, AGroupSendsWhatNoPoolFitsToItsFailureHandler) {
    const PoolSpec specs[] = {{16, 4, 1}, {32, 8, 1}};
    FastPoolGroup group;
    ASSERT_NE(group.Create(region, sizeof region, specs, 2), nullptr);
    EXPECT_EQ(group.Allocate(33), nullptr);
    ExpectOutOfMemory();

    RecordingFailureHandler handler;
    group.SetFailureHandler(&handler);
    void* big = group.Allocate(33);
    EXPECT_EQ(handler.requests, (std::vector<std::pair<uint32_t, uint32_t>>{{33, 16}}));
    group.Free(big);
    EXPECT_EQ(handler.released, std::vector<void*>{big});
    EXPECT_TRUE(asserts.reports.empty());
}

// One byte less than required is refused and leaves the group without pools. In the valid group,
// the last byte of the region is inside the group's bounds but past the entries, so it draws a
// different message from a foreign pointer.
TEST_F(FastPoolTest, AGroupRefusesSmallRegionsAndPointersOutsideItsPools) {
    const PoolSpec specs[] = {{16, 4, 2}, {32, 4, 8}};
    const auto required = static_cast<uint32_t>(FastPoolGroup::GetRequiredMemorySize(specs, 2));
    FastPoolGroup group;
    EXPECT_EQ(group.Create(region, required - 1, specs, 2), nullptr);
    EXPECT_EQ(Messages(), test::Reported({"Region not large enough"}));
    EXPECT_EQ(group.GetNumPools(), 0);
    EXPECT_EQ(group.Allocate(4), nullptr);
    asserts.reports.clear();
    asserts.reports.clear();

    ASSERT_NE(group.Create(region, required, specs, 2), nullptr);
    unsigned char foreign[8];
    group.Free(foreign);
    group.Free(region + required - 1);  // inside the bookkeeping
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(messages[0].find("is not within the bounds of the pool group"), std::string::npos);
        EXPECT_NE(messages[1].find("is not within the bounds of one of the pools"), std::string::npos);
    }
    // All 2 + 8 entries are still free, so neither refused Free changed a pool.
    EXPECT_EQ(group.GetFreeBytes(), 2u * 16 + 8u * 32);
}

// 64 bytes hold two 24-byte entries, and the upper one, at offset 24, goes out first. The
// allocator starts with one reference and deletes itself when the last is released, so it has to
// come from new.
TEST_F(FastPoolTest, ThePoolAllocatorServesEntriesAndDiesWithItsLastReference) {
    auto* allocator = new FastPoolIAllocator(region, 64, 24, 8);
    void* block = allocator->Alloc(24, nullptr);
    EXPECT_EQ(block, region + 24);
    EXPECT_EQ(allocator->Alloc(25, nullptr), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "size <= m_pool.GetEntrySize()");
    }
    EXPECT_EQ(allocator->GetPool().GetNumFree(), 1u);
    allocator->Free(block, 24);
    EXPECT_EQ(allocator->GetPool().GetNumFree(), 2u);
    EXPECT_EQ(allocator->AddRef(), 2u);
    EXPECT_EQ(allocator->Release(), 1u);
    EXPECT_EQ(allocator->Release(), 0u);  // deleted here; the leak checker sees it otherwise
}

// The group allocator serves the smallest pool that fits even when a larger
// one lists first, and an exhausted pool refuses rather than spilling over.
TEST_F(FastPoolTest, TheGroupAllocatorKeepsEachRequestInItsSmallestPool) {
    const PoolSpec specs[] = {{64, 8, 2}, {16, 8, 1}};
    ASSERT_LE(FastPoolGroup::GetRequiredMemorySize(specs, 2), sizeof(region));
    auto* allocator = new FastPoolGroupIAllocator(region, sizeof(region), specs, 2);
    // Pools keep their spec index, so index 1 is the 16-byte pool even though it is listed second.
    FastPool* small = allocator->GetGroup().GetPool(1);
    FastPool* large = allocator->GetGroup().GetPool(0);
    void* block = allocator->Alloc(12, nullptr);
    EXPECT_TRUE(small->Contains(block));
    // The only 16-byte entry is out. The 64-byte pool has two free, but unlike
    // FastPoolGroup::Allocate this allocator does not turn to it.
    EXPECT_EQ(allocator->Alloc(12, nullptr), nullptr);
    ExpectOutOfMemory();
    EXPECT_EQ(large->GetNumFree(), 2u);
    EXPECT_TRUE(large->Contains(allocator->Alloc(17, nullptr)));
    // 65 exceeds both entry sizes, so no pool is found and the request ends in an assert without
    // taking a block.
    EXPECT_EQ(allocator->Alloc(65, nullptr), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "pool");
    }
    EXPECT_EQ(large->GetNumFree(), 1u);
    allocator->Free(block, 12);
    EXPECT_EQ(small->GetNumFree(), 1u);
    EXPECT_EQ(allocator->Release(), 0u);
}

}  // namespace
