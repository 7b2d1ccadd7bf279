/*
 * Takes the heap through creation, allocation, freeing, growth, resizing and reset, and compares
 * its block chain with an expected drawing at key points. The fixture owns one heap per test;
 * Chain turns the header list into text, and ExpectEntriesConsistent checks that the free-entry
 * table agrees with that list. Sizes in the drawings leave out the 32-byte header of each block,
 * and two sentinels enclose a superblock, so one that holds a single block loses 96 bytes. Tests
 * that need an allocation to fail set memory.allowed and put it back to -1 before they end.
 */
#include "vandre/src/pipe/p2/qxheap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/vandre/qvstartedengine.h"

namespace {

class QxHeapTest : public test::StartedEngineTest {
protected:
    void TearDown() override {
        // CreateFailureFreesWhatItTook leaves heap null, so this call also runs with a null
        // pointer.
        QxHeapDestroy(heap);
        StartedEngineTest::TearDown();
    }

    // The chain drawn as block sizes: "s" a sentinel, "fN" free, "aN" allocated.
    std::string Chain() const {
        // A size of 0 marks a sentinel and a null freeEntry an allocated block. Where two
        // superblocks meet, the text shows "s s".
        std::string text;
        for (const qxHeapBlockHeader* h = heap->firstHeader; h != nullptr; h = h->next) {
            if (!text.empty()) text += ' ';
            if (h->size == 0)
                text += 's';
            else
                text += (h->freeEntry != nullptr ? "f" : "a") + std::to_string(h->size);
        }
        return text;
    }

    // Every free block has an entry of its size that points back at it.
    void ExpectEntriesConsistent() const {
        uint32_t freeBlocks = 0;
        for (const qxHeapBlockHeader* h = heap->firstHeader; h != nullptr; h = h->next) {
            if (h->freeEntry == nullptr) continue;
            ++freeBlocks;
            EXPECT_EQ(h->freeEntry->header, h);
            EXPECT_EQ(h->freeEntry->size, h->size);
        }
        // The loop only goes from blocks to entries; the equal count catches a leftover entry that
        // no free block owns.
        EXPECT_EQ(freeBlocks, heap->entriesUsed);
    }

    QxHeap* heap = nullptr;
};

TEST_F(QxHeapTest, CreateRoundsUpAndLaysOutOneFreeBlock) {
    heap = QxHeapCreate(100);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->superBlockSize, 1024u);
    // 1024 less two sentinels and one header of 32 bytes each leaves 928.
    EXPECT_EQ(Chain(), "s f928 s");
    EXPECT_FALSE(heap->dirty);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap->head->start) % 128, 0u);
    QxHeapDestroy(heap);
    heap = QxHeapCreate(1030);
    // 1030 is above the smallest size and rounds up to a multiple of 32: 33 * 32 = 1056.
    EXPECT_EQ(heap->superBlockSize, 1056u);
}

TEST_F(QxHeapTest, CreateFailureFreesWhatItTook) {
    const size_t live = memory.live.size();
    // Each of these allowances must fail, so creation takes at least three allocations and is cut
    // short at a later one each time.
    for (int32_t allowed : {0, 1, 2}) {
        memory.allowed = allowed;
        EXPECT_EQ(QxHeapCreate(4096), nullptr) << allowed;
        memory.allowed = -1;
        EXPECT_EQ(memory.live.size(), live) << allowed;
    }
}

TEST_F(QxHeapTest, AllocationsSplitOnlyWhenTheRestIsWorthIt) {
    heap = QxHeapCreate(1024);
    void* one = QxHeapAlloc(heap, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 32, 0u);
    EXPECT_EQ(Chain(), "s a32 f864 s");
    EXPECT_TRUE(heap->dirty);
    // 864 - 200 leaves a remainder under 256: the whole block goes.
    void* whole = QxHeapAlloc(heap, 864 - 200);
    // 664 rounds up to 672, and 864 - 672 = 192 is too little to split off.
    EXPECT_EQ(Chain(), "s a32 a864 s");
    EXPECT_EQ(heap->entriesUsed, 0u);
    EXPECT_EQ(static_cast<char*>(whole), static_cast<char*>(one) + 64);
}

TEST_F(QxHeapTest, FreeMergesWithEveryFreeNeighbour) {
    heap = QxHeapCreate(1024);
    void* a = QxHeapAlloc(heap, 64);
    void* b = QxHeapAlloc(heap, 96);
    void* c = QxHeapAlloc(heap, 128);
    void* d = QxHeapAlloc(heap, 32);
    EXPECT_EQ(Chain(), "s a64 a96 a128 a32 f480 s");
    QxHeapFree(heap, a);
    QxHeapFree(heap, c);
    EXPECT_EQ(Chain(), "s f64 a96 f128 a32 f480 s");
    ExpectEntriesConsistent();
    // Both neighbours of b are free, so three blocks become one and two headers turn into space:
    // 64 + 32 + 96 + 32 + 128 = 352.
    QxHeapFree(heap, b);
    EXPECT_EQ(Chain(), "s f352 a32 f480 s");
    ExpectEntriesConsistent();
    QxHeapFree(heap, d);
    EXPECT_EQ(Chain(), "s f928 s");
    ExpectEntriesConsistent();
}

TEST_F(QxHeapTest, FreeingTwiceChangesNothing) {
    heap = QxHeapCreate(1024);
    void* a = QxHeapAlloc(heap, 64);
    // Keeps the first block from merging with the free rest, so its header is still in the chain
    // for the second free.
    QxHeapAlloc(heap, 64);
    QxHeapFree(heap, a);
    const std::string before = Chain();
    QxHeapFree(heap, a);
    EXPECT_EQ(Chain(), before);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts().size(), 1u);
    }
}

TEST_F(QxHeapTest, GrowthAddsASuperBlockAndReportsTheNewTotal) {
    heap = QxHeapCreate(1024);
    void* small = QxHeapAlloc(heap, 2000);
    ASSERT_NE(small, nullptr);
    // 2000 rounds up to 2016; with the 96 bytes on top the area has 2112, and 1024 + 2112 = 3136.
    EXPECT_EQ(heap->head->size, 2016u + 96);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Heap resized from 1024 to 3136 bytes"));
    }
    EXPECT_EQ(Chain(), "s f928 s s a2016 s");
    // A request below the first size still grows by the first size.
    QxHeapAlloc(heap, 500);
    // The 500 took 512 of the 928 and left 384, too little for 600. 608 + 96 = 704 is then raised
    // to 1024.
    ASSERT_NE(QxHeapAlloc(heap, 600), nullptr);
    EXPECT_EQ(heap->head->size, 1024u);
    ExpectEntriesConsistent();
}

TEST_F(QxHeapTest, RefusedRequestsReportNoMemory) {
    heap = QxHeapCreate(1024);
    EXPECT_EQ(QxHeapAlloc(heap, 0x80000000u - 4095), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    memory.allowed = 0;
    EXPECT_EQ(QxHeapAlloc(heap, 4096), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    memory.allowed = -1;
    EXPECT_EQ(Chain(), "s f928 s");
}

TEST_F(QxHeapTest, ReallocInPlaceOrByMoving) {
    heap = QxHeapCreate(1024);
    auto* block = static_cast<unsigned char*>(QxHeapAlloc(heap, 64));
    std::memset(block, 0xAB, 64);
    // The free neighbour gives up 32 bytes and stays free.
    EXPECT_EQ(QxHeapRealloc(heap, block, 96), block);
    EXPECT_EQ(Chain(), "s a96 f800 s");
    // Absorbs the neighbour whole when under 256 bytes would be left.
    EXPECT_EQ(QxHeapRealloc(heap, block, 96 + 700), block);
    // 796 rounds up to 800, and 96 + 32 + 800 = 928 are at hand, so the 128 left over go along.
    EXPECT_EQ(Chain(), "s a928 s");
    // Shrinking by 256 or more frees the tail as its own block.
    EXPECT_EQ(QxHeapRealloc(heap, block, 64), block);
    EXPECT_EQ(Chain(), "s a64 f832 s");
    // Occupies the space right behind block, so the next resize cannot extend it in place.
    QxHeapAlloc(heap, 64);
    // No room beside it: moved, contents kept, old place freed.
    auto* moved = static_cast<unsigned char*>(QxHeapRealloc(heap, block, 128));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(moved[i], 0xAB);
    EXPECT_EQ(Chain(), "s f64 a64 a128 f576 s");
    ExpectEntriesConsistent();
}

TEST_F(QxHeapTest, FailedMoveKeepsTheOldBlock) {
    heap = QxHeapCreate(1024);
    // 900 rounds up to 928 and fills the superblock, so growing to 2000 needs new memory.
    void* block = QxHeapAlloc(heap, 900);
    memory.allowed = 0;
    EXPECT_EQ(QxHeapRealloc(heap, block, 2000), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);
    EXPECT_EQ(Chain(), "s a928 s");
}

TEST_F(QxHeapTest, ResetFreesEverythingNewestAreaFirst) {
    heap = QxHeapCreate(1024);
    QxHeapAlloc(heap, 100);
    QxHeapAlloc(heap, 3000);
    // The first area has 768 left and the second is full, so this forces a third area of 928 + 96
    // = 1024 bytes.
    QxHeapAlloc(heap, 900);
    ASSERT_TRUE(_qxHeapReset(heap));
    EXPECT_FALSE(heap->dirty);
    EXPECT_EQ(Chain(), "s f3008 s s f928 s s f928 s");
    // The newest area's entry is last, so it is searched first.
    EXPECT_EQ(heap->freeBlocks[heap->entriesUsed - 1].size, 928u);
    ExpectEntriesConsistent();
}

}  // namespace
