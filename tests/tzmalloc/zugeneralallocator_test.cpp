// The general allocator's object, core blocks, fences, trimming and options.

#include "tests/tzmalloc/tzmallocfixture.h"

namespace tzmalloc_test {
namespace {

constexpr size_t kMiB = 1024 * 1024;

TEST(GeneralAllocatorCore, FreshAllocatorHasNoCoreUntilTheFirstAllocation) {
    // The page recorder sits outside the inner scope so that its count of live blocks can still be
    // read after the allocator's destructor has run.
    RecordingPages pages;
    {
        TestAllocator heap;
        AssertionLog log;
        log.Attach(heap);
        // GetChunkSize reads through mpTopChunk, so the pointer must lead to something readable
        // even before there is any core. The size found there is 0, so no request can be cut from
        // it.
        EXPECT_EQ(GeneralAllocator::GetChunkSize(heap.mpTopChunk), 0u);
        EXPECT_EQ(heap.CoreBlockCount(), 0u);
        EXPECT_EQ(heap.CheckState(3), 0);
        EXPECT_TRUE(pages.requests.empty());

        ASSERT_NE(heap.Malloc(100), nullptr);
        EXPECT_EQ(pages.requests, std::vector<size_t>{8 * kMiB});

        // A request larger than the new-core size gets a block of its own,
        // whole pages with room for the block's header and fences.
        void* big = heap.Malloc(9 * kMiB);
        ASSERT_NE(big, nullptr);
        ASSERT_EQ(pages.requests.size(), 2u);
        EXPECT_EQ(pages.requests[1] % 4096, 0u);
        // The block has to hold 9 MiB plus a chunk header, the 64-byte block header and 32 bytes
        // of fences. That overhead is far below a page, so rounding up to whole pages adds at most
        // 4096 bytes.
        EXPECT_GT(pages.requests[1], 9 * kMiB);
        EXPECT_LE(pages.requests[1], 9 * kMiB + 4096);
        EXPECT_GE(heap.GetUsableSize(big), 9 * kMiB);
        EXPECT_EQ(heap.CheckState(3), 0);
        EXPECT_TRUE(log.texts.empty());
    }
    EXPECT_EQ(pages.live, 0);  // the destructor gives every block back
}

TEST(GeneralAllocatorCore, ExtendCoreShrinksByQuartersWhileNotBelowTheRequest) {
    RecordingPages pages;
    // With sizes above 5 MiB refused, 8 MiB and then 6 MiB fail. Three quarters of 6 MiB is 4.5
    // MiB, or 4718592 bytes, which is granted and ends the series.
    pages.refuseAbove = 5 * kMiB;
    TestAllocator heap;
    ASSERT_NE(heap.Malloc(100), nullptr);
    EXPECT_EQ(pages.requests, (std::vector<size_t>{8 * kMiB, 6 * kMiB, 4718592}));
}

TEST(GeneralAllocatorCore, ExtendCoreGivesUpBelowTheRoundedRequest) {
    RecordingPages pages;
    // A limit of zero refuses all the sizes asked for, so the series runs to its lower end. After
    // 3538944 the next step would be 2654208, which is less than the 3149824 bytes needed.
    pages.refuseAbove = 0;
    TestAllocator heap;
    AssertionLog log;
    log.Attach(heap);
    EXPECT_EQ(heap.Malloc(3 * kMiB), nullptr);
    // 3 MiB plus block overhead rounds to 3 MiB + 4096: 3.375 MiB is the last try.
    EXPECT_EQ(pages.requests, (std::vector<size_t>{8 * kMiB, 6 * kMiB, 4718592, 3538944}));
    // Running out of memory is an ordinary result told by the null pointer alone, not a failed
    // check.
    EXPECT_TRUE(log.texts.empty());
}

struct AddCoreCase {
    size_t offset;
    size_t size;
    bool added;
    // Size the block records once the given size is cut down to whole 4096-byte pages, so 8224
    // becomes 8192. Refused rows hold 0 here and the test does not read it.
    size_t usedSize;
    const char* text;  // null: no failed check
};

class AddCoreTest : public ::testing::TestWithParam<AddCoreCase> {};

TEST_P(AddCoreTest, ChecksTheCoreItIsGiven) {
    const AddCoreCase& c = GetParam();
    // The core is declared before the allocator so that it is destroyed after it; the allocator's
    // destructor still finds its block in valid memory.
    FixedCore core(4 * 4096);
    TestAllocator heap;
    AssertionLog log;
    log.Attach(heap);
    EXPECT_EQ(heap.AddCore(core.data() + c.offset, c.size), c.added);
    if (c.text != nullptr)
        EXPECT_EQ(log.texts, std::vector<std::string>{c.text});
    else
        EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(heap.CoreBlockCount(), c.added ? 1u : 0u);
    if (c.added) {
        // The list head is a member of the allocator, not a block of its own, so with one block
        // added its successor is that block.
        EXPECT_EQ(heap.mHeadCoreBlock.mpNextCoreBlock->mnSize, c.usedSize);
        EXPECT_EQ(heap.CheckState(3), 0);
    }
}

// A size that is not a multiple of 32 is reported but is no reason for refusal by itself: 8208
// draws the report and is still added with 8192 bytes, while 200 draws the same report and holds
// no whole page.
INSTANTIATE_TEST_SUITE_P(
    GeneralAllocatorCore, AddCoreTest,
    ::testing::Values(AddCoreCase{0, 100, false, 0, "nCoreSize >= (4 * kMinChunkSize)"},
                      AddCoreCase{0, 200, false, 0, "(nCoreSize % kMinChunkSize) == 0"},
                      AddCoreCase{0, 4096 - 32, false, 0, nullptr},  // less than a page remains
                      AddCoreCase{8, 8192, false, 0, "GetIsAligned(pCore, kMinAlignment)"},
                      AddCoreCase{0, 8192 + 32, true, 8192, nullptr},
                      AddCoreCase{0, 8192 + 16, true, 8192, "(nCoreSize % kMinChunkSize) == 0"}));

TEST(GeneralAllocatorCore, AddCoreLaysOutOneFreeChunkAndTwoFences) {
    FixedCore core(8192);
    TestAllocator heap;
    ASSERT_TRUE(heap.AddCore(core.data(), 8192));
    char* p = reinterpret_cast<char*>(core.data());

    auto* block = reinterpret_cast<CoreBlock*>(p);
    EXPECT_EQ(block->mpFirstChunk, p + sizeof(CoreBlock));
    EXPECT_EQ(block->mnSize, 8192u);
    EXPECT_EQ(block->mnSize2, 8192u);

    // The only chunk is the top chunk, from the first chunk to the fence.
    auto* chunk = reinterpret_cast<Chunk*>(p + 64);
    EXPECT_EQ(heap.mpTopChunk, chunk);
    // The flag says that the chunk before is in use although there is none. Without it, releasing
    // the first chunk would try to merge backwards into the block header.
    EXPECT_EQ(chunk->mnSize, (8192u - 64 - 32) | GeneralAllocator::kChunkFlagPrevInUse);
    EXPECT_EQ(GeneralAllocator::GetFenceChunk(block), reinterpret_cast<Chunk*>(p + 8160));

    auto* fence = reinterpret_cast<Chunk*>(p + 8160);
    EXPECT_EQ(fence->mnPriorSize, 8096u);
    // A chunk's in-use state is kept in the chunk after it. The first fence therefore has the flag
    // clear while the top chunk is free.
    EXPECT_EQ(fence->mnSize, 16u);  // the chunk before it is free
    auto* fence2 = reinterpret_cast<Chunk*>(p + 8176);
    EXPECT_EQ(fence2->mnPriorSize, 16u);
    // This is size 16 with the in-use flag for the first fence. A fence that counts as in use
    // stops a merge from running past the end of the block.
    EXPECT_EQ(fence2->mnSize, 17u);
    EXPECT_TRUE(heap.GetChunkIsFenceChunk(fence));
    EXPECT_FALSE(heap.GetChunkIsFenceChunk(chunk));
}

TEST(GeneralAllocatorCore, AddCoreRefusesMemoryItAlreadyHolds) {
    FixedCore core(8192);
    TestAllocator heap;
    AssertionLog log;
    log.Attach(heap);
    ASSERT_TRUE(heap.AddCore(core.data(), 8192));
    // The second half of the held block is aligned and exactly one page long, so the overlap is
    // the one check it can fail.
    EXPECT_FALSE(heap.AddCore(core.data() + 4096, 4096));
    EXPECT_EQ(log.texts, std::vector<std::string>{"!FindCoreBlockForAddress(pCore)"});
    EXPECT_EQ(heap.CoreBlockCount(), 1u);
}

// More core blocks than the lookup table holds, added out of address order
// with an unused page between neighbours: every block is found, no gap is,
// blocks in any of them are released, a pointer into a gap is refused, and
// trimming gives every block back.
TEST(GeneralAllocatorCore, PointersAreFoundInEveryCoreBlockBeyondTheLookupTable) {
    constexpr size_t kPage = 4096;
    constexpr size_t kBlocks = GeneralAllocator::kCoreBlockTableCapacity + 44;  // coprime with 7
    FixedCore memory(2 * kBlocks * kPage);
    FixedCore::FreeLog freed;
    TestAllocator heap;
    AssertionLog log;
    log.Attach(heap);
    // The loop that fills the heap below ends at the first null result, so the allocator must not
    // be able to fetch more core by itself.
    heap.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
    auto blockAt = [&](size_t i) { return memory.data() + 2 * i * kPage; };
    // Stepping by 7 modulo a count coprime with 7 visits each index once. A repeated index would
    // offer memory already held, and AddCore would refuse it.
    for (size_t k = 0; k < kBlocks; ++k)
        ASSERT_TRUE(heap.AddCore(blockAt(k * 7 % kBlocks), kPage, true, false, FixedCore::RecordFree, &freed));

    for (size_t i = 0; i < kBlocks; ++i) {
        EXPECT_EQ(heap.FindCoreBlockForAddress(blockAt(i)), reinterpret_cast<CoreBlock*>(blockAt(i)));
        // The last byte of the page must still be found and the next byte must not, which pins the
        // end of the range as exclusive.
        EXPECT_EQ(heap.FindCoreBlockForAddress(blockAt(i) + kPage - 1), reinterpret_cast<CoreBlock*>(blockAt(i)));
        EXPECT_EQ(heap.FindCoreBlockForAddress(blockAt(i) + kPage), nullptr);
    }
    EXPECT_EQ(heap.FindCoreBlockForAddress(memory.data() - 16), nullptr);

    std::vector<void*> blocks;
    for (void* p; (p = heap.Malloc(1000)) != nullptr;) blocks.push_back(p);
    EXPECT_EQ(blocks.size(), 3 * kBlocks);  // three to a page
    // The address is aligned and lies 64 bytes into the unused page behind the last block, so
    // neither it nor the chunk header 16 bytes before it belongs to a block.
    heap.Free(blockAt(kBlocks - 1) + kPage + 64);
    EXPECT_EQ(log.texts, std::vector<std::string>{"FindCoreBlockForAddress(pChunk)"});
    log.texts.clear();
    // At 1024 bytes these chunks are above the fast-bin limit, so they merge as they are released
    // and leave all blocks wholly free for the trim below.
    for (void* p : blocks) heap.Free(p);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
    EXPECT_EQ(heap.CheckState(3), 0);

    EXPECT_EQ(heap.TrimCore(0), kBlocks * kPage);
    EXPECT_EQ(freed.cores.size(), kBlocks);
    EXPECT_EQ(heap.CoreBlockCount(), 0u);
    // A table entry that outlived its block would make this lookup return memory already given
    // back.
    EXPECT_EQ(heap.FindCoreBlockForAddress(blockAt(kBlocks - 1)), nullptr);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST(GeneralAllocatorCore, TrimGivesBackWhollyFreeBlocksButNeverTheFirstAutomaticOne) {
    RecordingPages pages;
    TestAllocator heap;
    AssertionLog log;
    log.Attach(heap);
    // A new-core size of 64 KiB keeps the first block too small for the 200000-byte request, which
    // forces the second block.
    heap.SetOption(GeneralAllocator::kOptionNewCoreSize, 65536);

    void* small = heap.Malloc(1000);
    void* big = heap.Malloc(200000);  // needs a second block
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.CoreBlockCount(), 2u);

    // Releasing the big block frees its whole block, past the trim threshold.
    heap.Free(big);
    EXPECT_EQ(heap.CoreBlockCount(), 1u);
    ASSERT_EQ(pages.releases.size(), 1u);
    EXPECT_GE(pages.releases[0], 200000u);
    EXPECT_EQ(heap.CheckState(3), 0);
    // Bin(1) marks the lack of a real top chunk. The top chunk must be chosen anew here, or the
    // pointer would still lead into the released block.
    EXPECT_NE(heap.mpTopChunk, heap.Bin(1));  // a new top chunk was found

    heap.Free(small);
    // The remaining block is now wholly free too, yet even a trim that asks to keep nothing
    // returns 0 bytes for it.
    EXPECT_EQ(heap.TrimCore(0), 0u);
    EXPECT_EQ(heap.CoreBlockCount(), 1u);
    EXPECT_TRUE(log.texts.empty());
}

TEST(GeneralAllocatorCore, CallerCoreFollowsItsFreeArgumentForTrimAndShutdown) {
    FixedCore kept(8192);
    FixedCore given(8192);
    FixedCore::FreeLog freeLog;
    {
        TestAllocator heap;
        heap.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
        // The two blocks differ only in the third argument: false keeps the caller's memory away
        // from the free function, true hands it over when the block is dropped.
        ASSERT_TRUE(heap.AddCore(kept.data(), 8192, false, false, FixedCore::RecordFree, &freeLog));
        ASSERT_TRUE(heap.AddCore(given.data(), 8192, true, false, FixedCore::RecordFree, &freeLog));

        EXPECT_EQ(heap.TrimCore(0), 8192u);
        EXPECT_EQ(freeLog.cores, std::vector<void*>{given.data()});
        EXPECT_EQ(freeLog.sizes, std::vector<size_t>{8192});
        EXPECT_EQ(heap.CoreBlockCount(), 1u);
        EXPECT_NE(heap.Malloc(100), nullptr);  // the kept block serves
        EXPECT_EQ(heap.CheckState(3), 0);
    }
    EXPECT_EQ(freeLog.cores.size(), 1u);  // the kept block is only dropped at shutdown
}

struct OptionCase {
    int option;
    // Braces allow a size_t constant here only if its value fits an int. 16 MiB does, while a
    // constant above INT_MAX would not compile.
    int value;
    // A pointer to member lets a row name the setting it checks, so one test body serves both
    // options.
    size_t TestAllocator::*field;
    size_t expected;
};

class SetOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SetOptionTest, StoresCoreSizes) {
    const OptionCase& c = GetParam();
    TestAllocator heap;
    heap.SetOption(c.option, c.value);
    EXPECT_EQ(heap.*(c.field), c.expected);
}

// Sizes are rounded up to pages, so 10000 becomes 12288 and 5000 becomes 8192. Zero restores a
// default, and the 16 MiB cap comes out as 8 MiB.
INSTANTIATE_TEST_SUITE_P(
    GeneralAllocatorCore, SetOptionTest,
    ::testing::Values(
        OptionCase{GeneralAllocator::kOptionNewCoreSize, 100, &TestAllocator::mnNewCoreSize, 4096},
        OptionCase{GeneralAllocator::kOptionNewCoreSize, 10000, &TestAllocator::mnNewCoreSize, 12288},
        OptionCase{GeneralAllocator::kOptionNewCoreSize, 0, &TestAllocator::mnNewCoreSize, 8 * kMiB},
        OptionCase{GeneralAllocator::kOptionCappedCoreSize, 16 * kMiB, &TestAllocator::mnCappedCoreSize, 8 * kMiB},
        OptionCase{GeneralAllocator::kOptionCappedCoreSize, 5000, &TestAllocator::mnCappedCoreSize, 8192},
        OptionCase{GeneralAllocator::kOptionCappedCoreSize, 0, &TestAllocator::mnCappedCoreSize, 2 * kMiB}));

TEST(GeneralAllocatorCore, FastBinLimitIsClampedAndCanBeSwitchedOff) {
    TestAllocator heap;
    EXPECT_EQ(heap.GetMaxFastBinChunkSize(), 144u);
    heap.SetOption(GeneralAllocator::kOptionMaxFastBinRequest, 200);
    // A request of 200 needs 200 + 4 + 16 bytes, a chunk of 224, which is over the upper limit of
    // 176.
    EXPECT_EQ(heap.GetMaxFastBinChunkSize(), 176u);
    heap.SetOption(GeneralAllocator::kOptionMaxFastBinRequest, 0);
    EXPECT_EQ(heap.GetMaxFastBinChunkSize(), 0u);

    void* p = heap.Malloc(20);
    // The guard keeps the released chunk from merging into the top chunk, where it would have no
    // bin to be found in.
    void* guard = heap.Malloc(20);
    heap.Free(p);
    EXPECT_EQ(heap.GetChunkLocation(GeneralAllocator::GetChunkPtrFromDataPtr(p)),
              GeneralAllocator::kChunkLocationBin);
    heap.Free(guard);
    EXPECT_EQ(heap.CheckState(3), 0);
}

TEST_F(FixedHeapTest, HighFenceSplitsTheTopChunkBetweenLowAndHighRequests) {
    heap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
    char* top = reinterpret_cast<char*>(heap.mpTopChunk);
    const size_t topSize = GeneralAllocator::GetChunkSize(heap.mpTopChunk);
    EXPECT_EQ(heap.mpHighFence, top + topSize / 2);

    // Both chunks are 128 bytes. Taking the low one moves the middle of the rest up by 64 bytes,
    // and taking the high one from the other end moves it down by 64 again.
    void* low = heap.Malloc(100);
    void* high = heap.Malloc(100, GeneralAllocator::kAllocationFlagHigh);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(reinterpret_cast<char*>(ChunkOf(low)), top);
    EXPECT_EQ(reinterpret_cast<char*>(ChunkOf(high)) + 128, top + topSize);  // ends at the fence chunk

    // The fence follows the middle of the remaining top chunk.
    EXPECT_EQ(heap.mpHighFence, reinterpret_cast<char*>(heap.mpTopChunk) +
                                    GeneralAllocator::GetChunkSize(heap.mpTopChunk) / 2);
    heap.Free(low);
    heap.Free(high);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(FixedHeapTest, HighRequestIsRetriedLowWhenTheTopChunkCannotServeIt) {
    heap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
    // A large chunk freed below the fence can serve only low requests; the
    // top chunk is too small for this one, so it comes from the low side.
    void* a = heap.Malloc(40000);
    // The guard holds the 40032-byte chunk apart from the top chunk. Merged, the two would form a
    // top chunk large enough to serve the high request directly.
    void* guard = heap.Malloc(100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(guard, nullptr);
    heap.Free(a);
    void* retried = heap.Malloc(30000, GeneralAllocator::kAllocationFlagHigh);
    EXPECT_EQ(retried, a);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty());
}

TEST(GeneralAllocatorCore, SecondCoreBlockSwitchesTheHighFenceOffForGood) {
    RecordingPages pages;
    TestAllocator heap;
    heap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
    ASSERT_NE(heap.Malloc(100), nullptr);
    EXPECT_NE(heap.mpHighFence, nullptr);
    // The request is twice the default core size, so it cannot fit the first block and brings in a
    // second one.
    ASSERT_NE(heap.Malloc(16 * kMiB), nullptr);
    EXPECT_EQ(heap.mpHighFence, nullptr);
    EXPECT_TRUE(heap.mbHighFenceDisabled);
    // The disabled flag outlasts the option: asking for high allocation again must not set up a
    // fence.
    heap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
    EXPECT_EQ(heap.mpHighFence, nullptr);
}

TEST(GeneralAllocatorCore, ShutdownReleasesTheCoreAndInitStartsAgain) {
    RecordingPages pages;
    TestAllocator heap;
    AssertionLog log;
    log.Attach(heap);
    // These blocks are left in use on purpose. Shutdown gives back their core all the same, and
    // the pointers are dead afterwards.
    for (int i = 0; i < 50; ++i) ASSERT_NE(heap.Malloc(i * 40), nullptr);
    void* freed = heap.Malloc(300);
    heap.Free(freed);  // leaves chunks in the bins

    EXPECT_TRUE(heap.Shutdown());
    EXPECT_EQ(pages.live, 0);
    EXPECT_EQ(heap.CoreBlockCount(), 0u);
    EXPECT_EQ(GeneralAllocator::GetChunkSize(heap.mpTopChunk), 0u);
    EXPECT_EQ(heap.GetLargestFreeBlock(), 0u);  // no bin remembers the released core

    // After Shutdown the object is empty but reusable; the next request fetches a single new
    // block, as the live count of 1 shows.
    EXPECT_TRUE(heap.Init());
    void* p = heap.Malloc(1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pages.live, 1);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty());
}

}  // namespace
}  // namespace tzmalloc_test
