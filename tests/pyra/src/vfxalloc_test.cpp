// The library's allocator: the one it was given, referenced while held, with
// the alignment asked for.
#include "pyra/src/vfxalloc.h"

#include <gtest/gtest.h>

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

}  // namespace
