// The library's allocator: the one it was given, referenced while held, with
// the alignment asked for.
#include "pyra/src/vfxalloc.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/recording.h"

namespace {

TEST(VFXAllocTest, TheHeldAllocatorGivesTheBlocksWithTheirAlignmentAndIsReleased) {
    test::RecordingAllocator heap;
    VFXSetAllocator(&heap);
    VFXSetAllocator(&heap);  // the same one: still one reference
    EXPECT_EQ(heap.refs, 1u);
    void* block = VFXAlloc(100, 64);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(heap.chains.size(), 1u);
    ASSERT_EQ(heap.chains[0].size(), 1u);
    EXPECT_EQ(heap.chains[0][0].first, uint32_t{Zu::Allocator::ALLOC_PARAM_ALIGNMENT});
    EXPECT_EQ(heap.chains[0][0].second, 64u);
    VFXFree(block);
    VFXFree(nullptr);
    EXPECT_TRUE(heap.live.empty());
    heap.refuse = true;
    EXPECT_EQ(VFXAlloc(16, 16), nullptr);

    VFXSetAllocator(nullptr);
    EXPECT_EQ(heap.refs, 0u);
    // Back on the global heap.
    void* fromHeap = VFXAlloc(32, 16);
    ASSERT_NE(fromHeap, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fromHeap) % 16, 0u);
    VFXFree(fromHeap);
}

// An alignment the block does not meet: twice the largest it does.
uint32_t AlignmentMissedBy(const void* block) {
    uint32_t alignment = 1;
    while (reinterpret_cast<uintptr_t>(block) % (alignment * 2) == 0) alignment *= 2;
    return alignment * 2;
}

TEST(VFXAllocTest, RecycledBlocksAreHandedOutAgainForTheirSizeAndGoBackWhenReleased) {
    test::RecordingAllocator heap;
    VFXSetAllocator(&heap);
    void* block = VFXAlloc(248, 16);
    ASSERT_NE(block, nullptr);
    const uint64_t asked = VFXAllocCount();
    VFXRecycle(block, 248);
    VFXRecycle(nullptr, 248);
    EXPECT_EQ(heap.live.size(), 1u) << "kept as a spare";

    // Another size, or an alignment the spare misses, asks the allocator.
    struct Case {
        uint32_t size;
        uint32_t alignment;
        bool spare;
    };
    const Case cases[] = {{208, 16, false}, {248, AlignmentMissedBy(block), false}, {248, 16, true}};
    for (const Case& c : cases) {
        void* got = VFXAlloc(c.size, c.alignment);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got == block, c.spare) << c.size << " " << c.alignment;
        if (!c.spare) VFXFree(got);
    }
    EXPECT_EQ(VFXAllocCount(), asked + 2) << "a spare handed out is not asked for";
    EXPECT_EQ(heap.live.size(), 1u);
    // Taken once, it is gone from the spares.
    void* next = VFXAlloc(248, 16);
    EXPECT_NE(next, block);
    VFXFree(next);

    // Past the spares' room, and a block too large to keep, are freed at once.
    std::vector<void*> blocks;
    for (int i = 0; i < kVFXMaxSpares + 4; ++i) blocks.push_back(VFXAlloc(64, 16));
    void* large = VFXAlloc(kVFXMaxSpareBytes + 16, 16);
    VFXRecycle(block, 248);
    for (void* b : blocks) VFXRecycle(b, 64);
    VFXRecycle(large, kVFXMaxSpareBytes + 16);
    EXPECT_EQ(heap.live.size(), size_t{kVFXMaxSpares});
    EXPECT_EQ(heap.live.count(large), 0u);
    EXPECT_EQ(heap.live.count(blocks.back()), 0u);

    // Switching the allocator gives every spare back to the old one first.
    VFXSetAllocator(nullptr);
    EXPECT_TRUE(heap.live.empty());
    void* fromHeap = VFXAlloc(64, 16);
    EXPECT_EQ(heap.live.count(fromHeap), 0u);
    VFXRecycle(fromHeap, 64);
    VFXReleaseSpares();
}

}  // namespace
