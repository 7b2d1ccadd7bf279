#include "common/blockrecycler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using Zu::Allocator::ALLOC_PARAM_ALIGNMENT;

TEST(BlockRecycler, AnEndedBlockServesTheNextRequestOfItsSizeOnly) {
    test::RecordingAllocator heap;
    {
        BlockRecycler recycler(&heap, 4, 256);
        EXPECT_EQ(heap.refs, 1u);
        void* a = recycler.Allocate(64, 16);
        ASSERT_NE(a, nullptr);
        recycler.Recycle(a, 64);
        EXPECT_EQ(recycler.GetSpareCount(), 1u);
        EXPECT_EQ(recycler.Allocate(64, 16), a);
        void* b = recycler.Allocate(96, 16);  // no spare of its size
        EXPECT_NE(b, a);
        EXPECT_EQ(recycler.GetAllocatorRequests(), 2u);
        EXPECT_EQ(heap.sizes, (std::vector<uint32_t>{64, 96}));
        recycler.Recycle(a, 64);
        recycler.Recycle(b, 96);
        recycler.Recycle(nullptr, 64);
        EXPECT_EQ(recycler.GetSpareCount(64), 1u);
        EXPECT_EQ(recycler.GetSpareCount(96), 1u);
        EXPECT_TRUE(heap.freeSizes.empty());
    }
    // Its end gives every spare back, and its reference.
    EXPECT_TRUE(heap.live.empty());
    EXPECT_EQ(heap.refs, 0u);
}

TEST(BlockRecycler, BlocksPastTheBoundsGoBackAtOnce) {
    test::RecordingAllocator heap;
    BlockRecycler recycler(&heap, 2, 128);
    struct Case {
        uint32_t size;
        bool kept;
    };
    const Case cases[] = {
        {32, true},
        {128, true},
        {48, false},                                  // the spares are full
        {BlockRecycler::kMinBlockBytes - 1, false},   // cannot hold the link
        {129, false},                                 // larger than a spare may be
    };
    for (const Case& c : cases) {
        void* block = recycler.Allocate(c.size, 0);
        ASSERT_NE(block, nullptr);
        const size_t freesBefore = heap.freeSizes.size();
        recycler.Recycle(block, c.size);
        EXPECT_EQ(heap.freeSizes.size() - freesBefore, c.kept ? 0u : 1u) << c.size;
    }
    EXPECT_EQ(recycler.GetSpareCount(), 2u);
    recycler.ReleaseSpares();
    EXPECT_EQ(recycler.GetSpareCount(), 0u);
    EXPECT_TRUE(heap.live.empty());
}

TEST(BlockRecycler, ReserveMakesSparesAheadWithinTheBounds) {
    test::RecordingAllocator heap;
    BlockRecycler recycler(&heap, 3, 256);
    EXPECT_TRUE(recycler.Reserve(80, 16, 2));
    EXPECT_TRUE(recycler.Reserve(80, 16, 2));  // already kept: nothing more asked
    EXPECT_EQ(recycler.GetAllocatorRequests(), 2u);
    EXPECT_EQ(heap.chains[0], (std::vector<std::pair<uint32_t, uintptr_t>>{{ALLOC_PARAM_ALIGNMENT, 16}}));
    // Taking the reserved blocks asks nothing more.
    void* a = recycler.Allocate(80, 16);
    void* b = recycler.Allocate(80, 16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(recycler.GetAllocatorRequests(), 2u);
    recycler.Recycle(a, 80);
    recycler.Recycle(b, 80);
    EXPECT_FALSE(recycler.Reserve(64, 16, 2));  // one room left
    EXPECT_EQ(recycler.GetSpareCount(64), 1u);
    EXPECT_FALSE(recycler.Reserve(512, 16, 1));  // larger than a spare may be
    EXPECT_TRUE(recycler.Reserve(512, 16, 0));
    recycler.ReleaseSpares();
    heap.refuse = true;
    EXPECT_FALSE(recycler.Reserve(80, 16, 1));
    EXPECT_EQ(recycler.Allocate(80, 16), nullptr);
    EXPECT_EQ(recycler.GetSpareCount(), 0u);
}

TEST(BlockRecycler, ASpareOffTheAlignmentIsLeftForAnother) {
    test::RecordingAllocator heap;
    BlockRecycler recycler(&heap, 4, 256);
    // Two spares of one size, on 16 and on 64 bytes: an owner's blocks.
    alignas(64) static unsigned char storage[128];
    recycler.Recycle(storage + 64, 32);
    recycler.Recycle(storage + 16, 32);
    EXPECT_EQ(recycler.Allocate(32, 32), storage + 64);
    EXPECT_EQ(recycler.Allocate(32, 16), storage + 16);
    EXPECT_EQ(recycler.GetAllocatorRequests(), 0u);
}

// Machines and their like are freed without their size: the allocator over
// the recycler finds it in front of the block, and rounds each request up to
// a class so that an ended block serves any request of about its size.
TEST(RecyclingAllocator, ClassesShareBlocksAndLargeRequestsPassThrough) {
    test::RecordingAllocator heap;
    const uint32_t classes[] = {64, 128};
    {
        RecyclingAllocator allocator(&heap, classes, 2, 8);
        AllocParam none;
        void* a = allocator.Alloc(40, &none);  // 40 + header: the 64 class
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % RecyclingAllocator::kHeaderBytes, 0u);
        std::memset(a, 0xAB, 40);
        allocator.Free(a, 0);
        EXPECT_EQ(allocator.Alloc(48, &none), a);  // the same class, the same block
        void* big = allocator.Alloc(200, &none);
        ASSERT_NE(big, nullptr);
        allocator.Free(big, 0);
        EXPECT_EQ(heap.sizes, (std::vector<uint32_t>{64, 200 + RecyclingAllocator::kHeaderBytes}));
        EXPECT_EQ(heap.freeSizes, (std::vector<uint32_t>{200 + RecyclingAllocator::kHeaderBytes}));
        allocator.Free(a, 0);
        allocator.Free(nullptr, 0);

        EXPECT_TRUE(allocator.Reserve(2));
        EXPECT_EQ(allocator.GetRecycler().GetSpareCount(64), 2u);
        EXPECT_EQ(allocator.GetRecycler().GetSpareCount(128), 2u);
        const uint64_t asked = allocator.GetRecycler().GetAllocatorRequests();
        void* c = allocator.Alloc(100, &none);
        void* d = allocator.Alloc(1, &none);
        EXPECT_EQ(allocator.GetRecycler().GetAllocatorRequests(), asked);
        allocator.Free(c, 0);
        allocator.Free(d, 0);
    }
    EXPECT_TRUE(heap.live.empty());
}

TEST(RecyclingAllocator, AnAlignmentPastTheHeaderIsRefused) {
    test::RecordingAssertHandler asserts;
    test::RecordingAllocator heap;
    const uint32_t classes[] = {64};
    RecyclingAllocator allocator(&heap, classes, 1, 8);
    AllocParam sixteen(ALLOC_PARAM_ALIGNMENT, 16);
    void* block = allocator.Alloc(8, &sixteen);
    EXPECT_NE(block, nullptr);
    allocator.Free(block, 8);
    AllocParam thirtyTwo(ALLOC_PARAM_ALIGNMENT, 32);
    EXPECT_EQ(allocator.Alloc(8, &thirtyTwo), nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"alignment <= kHeaderBytes"}));
    EXPECT_EQ(heap.sizes.size(), 1u);
}

}  // namespace
