// The general allocator's allocation, release, resizing, aligned, zeroed and
// multiple allocation, and its behaviour on pointers and memory it did not
// hand out intact.

#include <cstdint>
#include <map>
#include <random>

#include "tests/tzmalloc/tzmallocfixture.h"

namespace tzmalloc_test {
namespace {

using GA = GeneralAllocator;

// A chunk is the request plus 4 bytes plus the 16-byte header, rounded up to 16 and never below
// 32. So 12 gives 32, and 13 gives 33, which becomes 48.
struct SizeCase {
    size_t request;
    size_t chunkSize;
};

// FixedHeapTest already is a test class, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class MallocSizeTest : public FixedHeapTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MallocSizeTest, RoundsRequestsPlusFourBytesToChunks) {
    const SizeCase& c = GetParam();
    void* p = heap.Malloc(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(heap.GetBlockSize(p), c.chunkSize);
    EXPECT_EQ(heap.GetUsableSize(p), c.chunkSize - 16);
    // Usable space is at least 4 bytes more than was asked for. A request of 12 gets 16 bytes and
    // one of 13 gets 32.
    EXPECT_GE(heap.GetUsableSize(p), c.request + 4);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

INSTANTIATE_TEST_SUITE_P(GeneralAllocatorAlloc, MallocSizeTest,
                         ::testing::Values(SizeCase{0, 32}, SizeCase{1, 32}, SizeCase{12, 32},
                                           SizeCase{13, 48}, SizeCase{108, 128}, SizeCase{109, 144},
                                           SizeCase{1000, 1024}));

TEST_F(FixedHeapTest, ReleasedSmallBlockComesBackFromItsFastBin) {
    void* p = heap.Malloc(100);  // chunk 128: fast bin 6
    void* guard = heap.Malloc(100);
    heap.Free(p);
    EXPECT_EQ(heap.GetChunkLocation(ChunkOf(p)), GA::kChunkLocationFastBin);
    EXPECT_TRUE(heap.GetFastBinChunksExist());
    // 108 is the largest request that still fits a 128-byte chunk, so it is served from the same
    // fast bin as the released block of 100.
    EXPECT_EQ(heap.Malloc(108), p);
    heap.Free(guard);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, RequestsOutOfRangeAreRefused) {
    EXPECT_EQ(heap.Malloc(0xFFFFFFE0 - 4), nullptr);
    // Adding 20 bytes of overhead to SIZE_MAX would wrap round to 19 and look like a tiny request,
    // so the range must be checked before the sum is used.
    EXPECT_EQ(heap.Malloc(SIZE_MAX), nullptr);  // no wrap to a small request
    EXPECT_EQ(log.texts, (std::vector<std::string>{"RequestIsWithinRange(nSize)", "RequestIsWithinRange(nSize)"}));
    log.texts.clear();
    // One byte less than the first refused request passes the range check. Failing for lack of
    // room then gives null without a report.
    EXPECT_EQ(heap.Malloc(0xFFFFFFE0 - 5), nullptr);  // in range, but nothing holds it
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(heap.CheckState(3), 0);
}

TEST_F(FixedHeapTest, ReleasedNeighboursMergeAndTheTopChunkGrows) {
    void* a = heap.Malloc(300);  // chunk 320, above the fast-bin limit
    void* b = heap.Malloc(300);
    void* c = heap.Malloc(300);
    const size_t topSize = GA::GetChunkSize(heap.mpTopChunk);
    heap.Free(a);
    heap.Free(b);
    // Releasing b merges it backwards into a, so the joined chunk of 2 * 320 bytes starts at a's
    // header and b's header no longer counts.
    EXPECT_EQ(GA::GetChunkSize(ChunkOf(a)), 640u);
    EXPECT_EQ(heap.GetChunkLocation(ChunkOf(a)), GA::kChunkLocationBin);
    // The location search reports a free chunk it did not find in its own bin.
    EXPECT_EQ(log.texts, std::vector<std::string>{"GetChunkIsInUse(pChunk)"});
    log.texts.clear();
    heap.Free(c);  // merges with both sides into the top chunk
    EXPECT_EQ(heap.mpTopChunk, ChunkOf(a));
    // The gain is three chunks of 320 bytes, a and b already joined and c between them and the
    // top.
    EXPECT_EQ(GA::GetChunkSize(heap.mpTopChunk), topSize + 960);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, SmallBlocksStaySeparateUntilTheFastBinsAreCleared) {
    void* x = heap.Malloc(20);
    void* y = heap.Malloc(20);
    void* guard = heap.Malloc(20);
    heap.Free(x);
    heap.Free(y);
    // x still measures 48 bytes although its neighbour y is free as well, because chunks in fast
    // bins are not merged on release.
    EXPECT_EQ(GA::GetChunkSize(ChunkOf(x)), 48u);
    EXPECT_EQ(heap.GetChunkLocation(ChunkOf(y)), GA::kChunkLocationFastBin);
    heap.ClearFastBins();
    EXPECT_FALSE(heap.GetFastBinChunksExist());
    // Clearing the fast bins joins the two 48-byte chunks. The guard keeps the result out of the
    // top chunk, so it can be looked up in a bin.
    EXPECT_EQ(GA::GetChunkSize(ChunkOf(x)), 96u);
    EXPECT_EQ(heap.GetChunkLocation(ChunkOf(x)), GA::kChunkLocationBin);  // the unsorted list
    log.texts.clear();
    heap.Free(guard);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, LastRemainderKeepsRunsOfSmallRequestsTogether) {
    void* big = heap.Malloc(2000);
    void* guard = heap.Malloc(100);
    heap.Free(big);
    // The freed chunk has 2032 bytes and cannot serve 4000, so the search moves it from the
    // unsorted list to its bin and takes the memory elsewhere.
    heap.Malloc(4000);  // files the freed chunk in its bin
    void* first = heap.Malloc(200);   // split off the filed chunk
    void* second = heap.Malloc(200);  // from its remainder
    EXPECT_EQ(first, big);
    // Each request of 200 takes 224 bytes. The second starts where the first ends because it is
    // cut from the remainder of the same chunk, which leaves 1584 bytes.
    EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(first) + heap.GetBlockSize(first));
    heap.Free(guard);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, LargeBinsHandOutTheBestFit) {
    // Three free chunks of one large bin, separated by blocks in use.
    std::vector<void*> blocks;
    for (size_t size : {3000, 2600, 2800}) {
        blocks.push_back(heap.Malloc(size));
        // The small blocks stay in use so that the three large chunks cannot merge with each other
        // or with the top chunk.
        heap.Malloc(100);
    }
    for (void* p : blocks) heap.Free(p);
    heap.Malloc(10000);  // sorts them into their bins
    // The request needs 2720 bytes. The chunk of 2624 is too small and the one of 3024 would waste
    // more than the one of 2832, which came from the request of 2800.
    EXPECT_EQ(heap.Malloc(2700), blocks[2]);
    // This needs 2528 bytes, so the 2624-byte chunk is now the closest fit, ahead of the 3024-byte
    // one.
    EXPECT_EQ(heap.Malloc(2500), blocks[1]);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, ResizeGrowsInPlaceNextToTheTopChunk) {
    void* p = heap.Malloc(100);
    std::memset(p, 0x5A, 100);
    // Nothing lies between the block and the top chunk, so the missing bytes are taken from the
    // top and the contents need not be copied.
    EXPECT_EQ(heap.Resize(p, 1000), p);
    EXPECT_GE(heap.GetUsableSize(p), 1000u);
    EXPECT_TRUE(GA::IsMemoryFilledWith(p, 100, 0x5A));
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, ResizeShrinksAndReleasesTheRemainder) {
    void* p = heap.Malloc(1000);
    // Without the guard the bytes given back would join the top chunk, and the remainder could not
    // be measured by itself.
    void* guard = heap.Malloc(100);
    EXPECT_EQ(heap.Resize(p, 100), p);
    EXPECT_EQ(heap.GetBlockSize(p), 128u);
    Chunk* remainder = GA::GetNextChunk(ChunkOf(p));
    EXPECT_FALSE(GA::GetChunkIsInUse(remainder));
    EXPECT_EQ(GA::GetChunkSize(remainder), 1024u - 128);
    // Less than a minimum chunk to give back: the block keeps its size.
    EXPECT_EQ(heap.Resize(p, 96), p);
    EXPECT_EQ(heap.GetBlockSize(p), 128u);
    heap.Free(guard);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, ResizeMergesAFreeNextChunk) {
    void* p = heap.Malloc(300);
    void* next = heap.Malloc(300);
    void* guard = heap.Malloc(300);
    heap.Free(next);
    // Two chunks of 320 bytes give 640, enough for the 528 needed. The free neighbour must leave
    // its list before it is absorbed, or a later request could hand out the same bytes.
    EXPECT_EQ(heap.Resize(p, 500), p);
    EXPECT_GE(heap.GetUsableSize(p), 500u);
    heap.Free(guard);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, ResizeTakesTheNextChunkWhenTheNewBlockIsThere) {
    void* p = heap.Malloc(0);      // chunk 32
    void* next = heap.Malloc(44);  // chunk 64, released into its fast bin
    void* guard = heap.Malloc(0);
    heap.Free(next);
    // A chunk in a fast bin still counts as in use, so it cannot be merged directly. The
    // replacement block that Resize asks for turns out to be this neighbour, and the two are
    // joined rather than copied.
    EXPECT_EQ(heap.Resize(p, 32), p);
    // The joined chunk has 32 + 64 = 96 bytes and is cut to 32 + 16 = 48. The 4 extra bytes that
    // Malloc adds are not kept here.
    EXPECT_EQ(heap.GetBlockSize(p), 48u);
    heap.Free(guard);
    heap.Free(p);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, ResizeMovesABlockThatCannotGrowAndKeepsItsContents) {
    void* p = heap.Malloc(100);
    void* guard = heap.Malloc(100);
    std::memset(p, 0xAB, 100);
    void* q = heap.Resize(p, 500);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    // The new block is larger than the old one, so the old contents are compared and not the bytes
    // behind them.
    EXPECT_TRUE(GA::IsMemoryFilledWith(q, 100, 0xAB));
    EXPECT_EQ(heap.GetChunkLocation(ChunkOf(p)), GA::kChunkLocationFastBin);  // the old block was released
    heap.Free(guard);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, ResizeEdgeCases) {
    // Resizing null acts as a plain allocation: 50 + 4 + 16 is 70, rounded up to 80.
    void* p = heap.Resize(nullptr, 50);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap.GetBlockSize(p), 80u);

    EXPECT_EQ(heap.Resize(p, SIZE_MAX), nullptr);
    EXPECT_EQ(log.texts, std::vector<std::string>{"RequestIsWithinRange(nNewSize)"});
    EXPECT_EQ(heap.GetBlockSize(p), 80u);  // untouched

    // Growing past what the heap holds fails and leaves the block alone.
    log.texts.clear();
    void* guard = heap.Malloc(10);
    // A failed resize returns null while the old block stays valid, so the caller still owns p and
    // must release it later.
    EXPECT_EQ(heap.Resize(p, 200000), nullptr);
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(heap.GetBlockSize(p), 80u);
    heap.Free(guard);
    heap.Free(p);
    EXPECT_EQ(heap.CheckState(3), 0);
}

struct AlignedCase {
    size_t size;
    size_t alignment;
    // Added to the returned address before the alignment is checked, so the data at that offset is
    // aligned and the block itself need not be.
    size_t offset;
};

class MallocAlignedTest : public FixedHeapTest, public ::testing::WithParamInterface<AlignedCase> {};

TEST_P(MallocAlignedTest, AlignsDataPlusOffset) {
    const AlignedCase& c = GetParam();
    // Blocks in use on both sides show that the parts cut off in front and behind are given back
    // without harm to the neighbours.
    void* before = heap.Malloc(40);
    void* p = heap.MallocAligned(c.size, c.alignment, c.offset);
    void* after = heap.Malloc(40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(p) + c.offset) % c.alignment, 0u);
    EXPECT_GE(heap.GetUsableSize(p), c.size);
    // The allowance of 48 bytes covers a leftover too small to be split off, so a tail of 48 bytes
    // or more must have been returned.
    EXPECT_LT(heap.GetBlockSize(p), GA::RequestToChunkSize(c.size) + 48);  // the tail went back
    // Writing the full requested size before the check would expose a block that overlaps a
    // neighbour's header or a free chunk.
    std::memset(p, 0x77, c.size);
    EXPECT_EQ(heap.CheckState(3), 0);
    heap.Free(p);
    heap.Free(before);
    heap.Free(after);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

// With alignment 128 and offset 48, the address itself is 80 past a multiple of 128. With
// alignment 16384 and offset 32 it lies 32 bytes below a multiple.
INSTANTIATE_TEST_SUITE_P(GeneralAllocatorAlloc, MallocAlignedTest,
                         ::testing::Values(AlignedCase{100, 64, 0}, AlignedCase{100, 4096, 0},
                                           AlignedCase{100, 32, 16}, AlignedCase{1, 128, 48},
                                           AlignedCase{5000, 256, 0}, AlignedCase{0, 65536 / 4, 32}));

TEST_F(FixedHeapTest, MallocAlignedWithSmallAlignmentIsAPlainMalloc) {
    void* p = heap.MallocAligned(100, 16, 0);
    void* q = heap.MallocAligned(100, 0, 0);
    EXPECT_EQ(heap.GetBlockSize(p), 128u);
    // The second block follows directly after 128 bytes, so neither call left padding for an
    // alignment that blocks have anyway.
    EXPECT_EQ(static_cast<char*>(q), static_cast<char*>(p) + 128);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, MallocAlignedReportsAndRoundsBadArguments) {
    // 48 is not a power of two. The call reports that, goes on with 64, and still returns a block.
    void* p = heap.MallocAligned(100, 48, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    void* q = heap.MallocAligned(100, 64, 8);
    ASSERT_NE(q, nullptr);
    // The offset of 8 is reported and rounded up to 16, so the address plus 16 is the sum that is
    // aligned.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(q) + 16) % 64, 0u);
    EXPECT_EQ(log.texts, (std::vector<std::string>{"(nAlignment == 0) || GetIsPowerOf2(nAlignment)",
                                                   "(nAlignmentOffset % kMinAlignment) == 0"}));
    EXPECT_EQ(heap.CheckState(3), 0);
}

TEST_F(FixedHeapTest, MallocAlignedExactFitReusesAFreeChunkOfTheSize) {
    void* p = heap.MallocAligned(300, 64, 0);
    void* guard = heap.Malloc(100);
    ASSERT_EQ(heap.GetBlockSize(p), 320u);
    heap.Free(p);
    // The released chunk has exactly the 320 bytes needed and already lies on a 64-byte boundary,
    // so the search for an exact fit can return it as it is.
    EXPECT_EQ(heap.MallocAligned(300, 64, 0, GA::kAllocationFlagExactFit), p);
    heap.Free(guard);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, CallocClearsTheWholeBlockAndRefusesOverflow) {
    void* p = heap.Malloc(200);
    void* guard = heap.Malloc(10);
    // The whole block is dirtied first, all 208 usable bytes and not just the 200 requested. The
    // zeros found after Calloc must then come from Calloc itself.
    std::memset(p, 0xCD, heap.GetUsableSize(p));
    heap.Free(p);
    void* q = heap.Calloc(10, 20);
    ASSERT_EQ(q, p);  // the same chunk, reused
    EXPECT_TRUE(GA::IsMemoryFilledWith(q, heap.GetUsableSize(q), 0));

    // This product is 4294967296, which fits a size_t but is over the request limit. The next one
    // would wrap round to SIZE_MAX - 1. Both are refused with null and without a report.
    EXPECT_EQ(heap.Calloc(0x10000, 0x10000), nullptr);
    EXPECT_EQ(heap.Calloc(SIZE_MAX, 2), nullptr);
    EXPECT_TRUE(log.texts.empty());
    heap.Free(guard);
}

TEST_F(FixedHeapTest, MallocMultipleCarvesElementsFromOneBlock) {
    void** array = heap.MallocMultiple(3, size_t{24}, nullptr);
    ASSERT_NE(array, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(heap.GetBlockSize(array[i]), 48u);
        if (i > 0) {
            EXPECT_EQ(static_cast<char*>(array[i]), static_cast<char*>(array[i - 1]) + 48);
        }
        std::memset(array[i], i, 24);
    }
    // The pointer array has a chunk of its own right behind the last element: element data starts
    // 16 bytes into its 48-byte chunk, so 32 more bytes lead to the next header.
    EXPECT_EQ(reinterpret_cast<char*>(ChunkOf(array)), static_cast<char*>(array[2]) + 32);
    EXPECT_EQ(heap.CheckState(3), 0);
    // The element pointers are copied out because the array that holds them is released before the
    // first and last elements are.
    void* elements[3] = {array[0], array[1], array[2]};
    // Elements and array go back singly and in mixed order, which works because each has its own
    // chunk header.
    heap.Free(elements[1]);
    heap.Free(array);
    heap.Free(elements[0]);
    heap.Free(elements[2]);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, MallocMultipleWithSizesFillsTheCallersArray) {
    const size_t sizes[3] = {10, 100, 1000};
    void* result[3] = {};
    ASSERT_EQ(heap.MallocMultiple(3, sizes, result), result);
    EXPECT_EQ(heap.GetBlockSize(result[0]), 32u);
    EXPECT_EQ(heap.GetBlockSize(result[1]), 128u);
    // The last element may also get what is left over from the shared block, so its size has a
    // lower bound only.
    EXPECT_GE(heap.GetBlockSize(result[2]), 1024u);
    EXPECT_EQ(heap.CheckState(3), 0);
    heap.Free(result[2]);
    heap.Free(result[0]);
    heap.Free(result[1]);
    // A count of zero returns the caller's array, not null, so it cannot be mistaken for a failed
    // allocation.
    EXPECT_EQ(heap.MallocMultiple(0, sizes, result), result);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

// Adds a second core block from inside the failure function.
struct FailureHandler {
    // Core to add on the next call, not owned. It is added once and then set to null, since
    // offering the same memory again would be refused.
    FixedCore* extra = nullptr;
    int calls = 0;
    // Returned to the allocator: true asks it to try the allocation again, false makes it give up.
    bool answer = true;

    // A static function can be passed as a plain function pointer. The handler object travels as
    // the context pointer and is recovered by the cast.
    static bool Call(GeneralAllocator* pAllocator, size_t, size_t, void* pContext) {
        auto* self = static_cast<FailureHandler*>(pContext);
        ++self->calls;
        if (self->extra != nullptr) {
            pAllocator->AddCore(self->extra->data(), self->extra->size());
            self->extra = nullptr;
        }
        return self->answer;
    }
};

TEST_F(FixedHeapTest, MallocFailureFunctionCanAddCoreAndIsCalledAtMostTheMaximum) {
    FixedCore extra(262144);
    FailureHandler handler;
    handler.extra = &extra;
    heap.SetMallocFailureFunction(FailureHandler::Call, &handler);
    void* p = heap.Malloc(100000);
    ASSERT_NE(p, nullptr);
    // The retry after the first call finds the added block, so the function is not called again.
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(heap.CoreBlockCount(), 2u);

    // A function that answers true without adding room is called 255 times.
    handler.calls = 0;
    EXPECT_EQ(heap.Malloc(1000000), nullptr);
    EXPECT_EQ(handler.calls, 255);
    heap.SetOption(GA::kOptionMaxMallocFailureCount, 3);
    handler.calls = 0;
    EXPECT_EQ(heap.Malloc(1000000), nullptr);
    // A maximum of 3 gives two calls, one fewer than the option's value.
    EXPECT_EQ(handler.calls, 2);
    handler.answer = false;
    handler.calls = 0;
    EXPECT_EQ(heap.Malloc(1000000), nullptr);
    EXPECT_EQ(handler.calls, 1);
    heap.Free(p);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty());
    // The extra core is a local and dies before the fixture's allocator does. Shutdown drops the
    // block first, so the allocator does not touch it afterwards.
    heap.Shutdown();  // before the extra core goes
}

TEST(GeneralAllocatorAlloc, FailureFunctionStopsAutomaticCore) {
    RecordingPages pages;
    TestAllocator heap;
    FailureHandler handler;
    handler.answer = false;
    heap.SetMallocFailureFunction(FailureHandler::Call, &handler);
    EXPECT_EQ(heap.Malloc(100), nullptr);
    // With a failure function set, the allocator asks that function for help and does not fetch
    // pages by itself, even for its first request.
    EXPECT_TRUE(pages.requests.empty());
    EXPECT_EQ(handler.calls, 1);
}

TEST_F(FixedHeapTest, LargestFreeBlockSeesTheTopTheBinsAndTheUnsortedList) {
    EXPECT_EQ(heap.GetLargestFreeBlock(), GA::GetChunkSize(heap.mpTopChunk));
    void* big = heap.Malloc(40000);
    heap.Malloc(100);
    void* exact = heap.Malloc(200);
    heap.Malloc(100);
    heap.Free(big);
    // The request of 40000 takes 40032 bytes, more than what is left in the top chunk, so the
    // largest block has to come from a list.
    EXPECT_EQ(heap.GetLargestFreeBlock(), 40032u);  // in the unsorted list
    heap.Free(exact);
    EXPECT_EQ(heap.Malloc(200), exact);  // files the big chunk in its bin on the way
    EXPECT_EQ(heap.GetChunkLocation(ChunkOf(big)), GA::kChunkLocationBin);
    EXPECT_EQ(heap.GetLargestFreeBlock(), 40032u);
}

// ---------------------------------------------------------------------------
// Pointers and memory that are not what the allocator handed out.

TEST_F(FixedHeapTest, DoubleFreeOfAFastBinBlockIsReportedAndIgnored) {
    void* p = heap.Malloc(20);
    void* guard = heap.Malloc(20);
    heap.Free(p);
    heap.Free(p);
    EXPECT_EQ(log.texts, std::vector<std::string>{"!GetChunkIsFastBin(pChunk)"});
    EXPECT_EQ(heap.CheckState(3), 0);
    void* a = heap.Malloc(20);
    void* b = heap.Malloc(20);
    // Had the second release put the chunk into its fast bin again, both requests would have
    // returned the same address.
    EXPECT_NE(a, b);  // the block was not listed twice
    heap.Free(guard);
}

TEST_F(FixedHeapTest, DoubleFreeOfAMergedBlockIsReportedAndIgnored) {
    void* p = heap.Malloc(300);
    void* q = heap.Malloc(300);
    void* guard = heap.Malloc(300);
    heap.Free(p);
    heap.Free(p);  // free, in the unsorted list
    heap.Free(q);
    // q no longer has a chunk of its own, but its old header still leads to the guard, whose flag
    // says that the chunk before it is free.
    heap.Free(q);  // merged into p's chunk
    heap.Free(guard);
    heap.Free(guard);  // merged into the top chunk: its stale header no longer matches
    EXPECT_EQ(log.texts, (std::vector<std::string>{"GetChunkIsInUse(pChunk)", "GetChunkIsInUse(pChunk)",
                                                   "pNextChunk->mnPriorSize == nChunkSize"}));
    EXPECT_EQ(heap.CheckState(3), 0);
    // The ignored releases changed nothing: after the three valid ones the whole core is again one
    // top chunk, less the block header and the fences.
    EXPECT_EQ(GA::GetChunkSize(heap.mpTopChunk), kCoreSize - 64 - 32);
}

TEST_F(FixedHeapTest, ForeignPointersAreReportedAndIgnored) {
    void* p = heap.Malloc(200);
    // The zeros make the bytes in front of p + 32 read as a chunk header of size 0, which falls
    // below the smallest chunk size.
    std::memset(p, 0, 200);
    int onStack = 0;
    void* fromLibc = std::malloc(64);
    struct Case {
        void* pointer;
        const char* text;
    } cases[] = {
        {&onStack, "FindCoreBlockForAddress(pChunk)"},
        {fromLibc, "FindCoreBlockForAddress(pChunk)"},
        {static_cast<char*>(p) + 1, "FindCoreBlockForAddress(pChunk)"},
        {static_cast<char*>(p) + 32,
         "(nChunkSize >= kMinChunkSize) && ((char*)pChunk + nChunkSize <= (char*)GetFenceChunk(pCoreBlock))"},
        {core.data() + 16, "FindCoreBlockForAddress(pChunk)"},  // the block's own header
        {reinterpret_cast<char*>(&heap) + 4,
         "(((char*)pData <= (char*)this) || ((char*)pData >= ((char*)this + sizeof(this))))"},
    };
    for (const Case& c : cases) {
        log.texts.clear();
        heap.Free(c.pointer);
        EXPECT_EQ(log.texts, std::vector<std::string>{c.text});
        log.texts.clear();
        // Resize is tried with the other pointers only, and the same check must refuse them there.
        if (c.pointer != reinterpret_cast<char*>(&heap) + 4) {
            EXPECT_EQ(heap.Resize(c.pointer, 10), nullptr);
            EXPECT_EQ(log.texts, std::vector<std::string>{c.text});
        }
        EXPECT_EQ(heap.GetUsableSize(c.pointer), 0u);
    }
    std::free(fromLibc);
    log.texts.clear();
    EXPECT_EQ(heap.CheckState(3), 0);
    // One of the bad pointers was an address inside this block. Its size of 224 shows that the
    // refused calls left its header alone.
    EXPECT_EQ(heap.GetBlockSize(p), 224u);
    heap.Free(p);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, OverrunIntoTheNextHeaderIsReportedWithoutFurtherDamage) {
    void* p = heap.Malloc(100);  // usable 112
    void* q = heap.Malloc(100);
    void* guard = heap.Malloc(100);
    std::memset(p, 0x41, 112 + 16);  // over q's prior size and size words
    // p's own header is intact and leads to q's header, where the prior size no longer matches p's
    // 128 bytes. The mismatch is found before any merge or list change.
    heap.Free(p);
    EXPECT_EQ(log.texts, std::vector<std::string>{"pNextChunk->mnPriorSize == nChunkSize"});
    log.texts.clear();
    // q's size word is now garbage, and as a length it would reach far beyond the fence of the
    // core block.
    heap.Free(q);
    EXPECT_EQ(log.texts, std::vector<std::string>{
                             "(nChunkSize >= kMinChunkSize) && ((char*)pChunk + nChunkSize <= (char*)GetFenceChunk(pCoreBlock))"});
    log.texts.clear();
    EXPECT_FALSE(heap.ValidateHeap(3));
    EXPECT_FALSE(log.texts.empty());
    // The rest of the heap keeps working.
    log.texts.clear();
    void* r = heap.Malloc(1000);
    ASSERT_NE(r, nullptr);
    heap.Free(r);
    // The overrun ended at q's header, so the guard's own header is whole and its release raises
    // no report.
    heap.Free(guard);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, OverrunIntoTheTopChunkIsReportedAndTheTopAbandoned) {
    void* p = heap.Malloc(100);
    std::memset(p, 0x41, 112 + 16);  // over the top chunk's header
    // The top chunk's size is checked against the fence before anything is cut from it. A size
    // that reaches past the fence makes the allocator give up that chunk.
    EXPECT_EQ(heap.Malloc(1000), nullptr);  // nothing left that can be trusted
    EXPECT_EQ(log.texts, std::vector<std::string>{
                             "(char*)mpTopChunk + GetChunkSize(mpTopChunk) <= (char*)GetFenceChunk(pCoreBlock)"});
    log.texts.clear();
    heap.Free(p);
    EXPECT_EQ(log.texts, std::vector<std::string>{"pNextChunk->mnPriorSize == nChunkSize"});
}

TEST_F(FixedHeapTest, OverrunIntoTheFencesIsReportedWithoutFurtherDamage) {
    // A second block makes the first block's free chunk an ordinary free
    // chunk that an exact request takes whole, up to the fence.
    FixedCore second(65536);
    ASSERT_TRUE(heap.AddCore(second.data(), second.size()));
    const size_t whole = kCoreSize - 64 - 32;
    // Taking off the 16-byte header and the 4 extra bytes makes the request round to exactly the
    // free chunk's size, so no remainder is left before the fence.
    void* p = heap.Malloc(whole - 16 - 4);
    ASSERT_EQ(reinterpret_cast<char*>(ChunkOf(p)), First());
    ASSERT_EQ(heap.GetBlockSize(p), whole);
    EXPECT_EQ(heap.CheckState(3), 0);

    // The two fences take 16 bytes each and end the core, so the write destroys both of them and
    // stops exactly at the end of the fixture's memory.
    std::memset(p, 0x41, heap.GetUsableSize(p) + 32);  // both fence chunks
    EXPECT_FALSE(heap.ValidateHeap(3));
    EXPECT_FALSE(log.texts.empty());
    log.texts.clear();
    heap.Free(p);
    EXPECT_EQ(log.texts, std::vector<std::string>{"pNextChunk->mnPriorSize == nChunkSize"});
    log.texts.clear();
    void* q = heap.Malloc(1000);  // the second block still serves
    EXPECT_NE(q, nullptr);
    EXPECT_TRUE(log.texts.empty());
    heap.Shutdown();  // before the second core goes
}

TEST_F(FixedHeapTest, DamagedFastBinLinkIsReportedAndTheListDropped) {
    void* p = heap.Malloc(20);
    void* guard = heap.Malloc(20);
    heap.Free(p);
    // A write after release over the chunk's list link.
    const uintptr_t garbage = 0x4141414141414140u;
    std::memcpy(static_cast<char*>(p) + 8, &garbage, sizeof(garbage));
    // This request takes the chunk off the list, and the overwritten link becomes the new head.
    // The next request is the one that meets the damage.
    EXPECT_EQ(heap.Malloc(20), p);
    void* q = heap.Malloc(20);
    EXPECT_NE(q, nullptr);
    EXPECT_EQ(log.texts, std::vector<std::string>{"GetFastBinIndex(GetChunkSize(pChunk)) == nIndex"});
    log.texts.clear();
    heap.Free(q);
    heap.Free(guard);
    // The bad link went away with the dropped list and p's own header was never touched, so the
    // full check passes again.
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty()) << ::testing::PrintToString(log.texts);
}

TEST_F(FixedHeapTest, DamagedFreeChunkLinksAreReportedAndTheListDropped) {
    void* p = heap.Malloc(300);
    void* guard = heap.Malloc(300);
    heap.Free(p);  // in the unsorted list
    std::memset(p, 0x41, 16);  // both links
    // The request walks the unsorted list, meets the broken links there, and is then served from
    // the top chunk.
    void* q = heap.Malloc(1000);
    EXPECT_NE(q, nullptr);
    EXPECT_EQ(log.texts, std::vector<std::string>{"GetBinIndex(GetChunkSize(pChunk)) == nIndex"});
    log.texts.clear();
    heap.Free(q);
    heap.Free(guard);  // its free neighbour is damaged: reported, kept
    EXPECT_EQ(log.texts.size(), 1u);
}

// ---------------------------------------------------------------------------
// Many random operations, checked against a model of what each block holds.

class StressHeap {
public:
    // Keeps references to the heap and the log, so both must outlive this object.
    explicit StressHeap(GeneralAllocator& heap, AssertionLog& log) : m_heap(heap), m_log(log) {}

    void Run(int operations, bool allowHigh, unsigned seed) {
        // The same seed gives the same series of random numbers. The heap's addresses may differ,
        // and Pick goes by address order.
        std::mt19937 random(seed);
        for (int i = 0; i < operations; ++i) {
            const unsigned choice = random() % 100;
            const int flags = allowHigh && (random() & 1) ? GA::kAllocationFlagHigh : 0;
            // Nine sizes in ten are below 600 and keep the small and fast bins busy. The rest go
            // up to 199999, which forces splits, new core and failures.
            size_t size = random() % 100 < 90 ? random() % 600 : random() % 200000;
            if (choice < 45 || m_blocks.empty()) {
                void* p = nullptr;
                if (choice < 30)
                    p = m_heap.Malloc(size, flags);
                else if (choice < 38)
                    p = m_heap.MallocAligned(size, size_t{32} << (random() % 8), 16 * (random() % 4), flags);
                else
                    p = m_heap.Calloc(1, size, flags);
                // An allocation may fail when the core is full, so null is accepted. The test for
                // zeros also holds when the model is empty: a choice of 45 or more then ends in
                // the Calloc branch.
                if (p != nullptr) Add(p, size, choice >= 38);
            } else if (choice < 85) {
                auto it = Pick(random);
                Check(it->first, it->second);
                m_heap.Free(it->first);
                m_blocks.erase(it);
            } else {
                auto it = Pick(random);
                Check(it->first, it->second);
                // The entry is copied because the iterator is erased before the old size and fill
                // are used.
                const Block old = it->second;
                void* q = m_heap.Resize(it->first, size, flags);
                // Null means the old block was not touched, so it stays in the model with its old
                // size and fill.
                if (q == nullptr) continue;
                // The entry goes before Add runs, because a block resized in place comes back
                // under the same address and Add would take it for a duplicate.
                m_blocks.erase(it);
                // A resize keeps the smaller of the two sizes: from 500 to 80 bytes, 80 are
                // compared, and from 80 to 500 also 80.
                const size_t kept = old.size < size ? old.size : size;
                ASSERT_TRUE(Filled(q, kept, old.fill)) << "resize lost contents";
                Add(q, size, false);
            }
            // The full walk through the heap is slow, so it runs at i = 999, 1999 and so on. The
            // log is looked at much more often.
            if (i % 1000 == 999) {
                ASSERT_TRUE(m_heap.ValidateHeap(3)) << "after operation " << i;
            }
            // The message is built only when the assertion fails, so front() is not reached on an
            // empty list.
            ASSERT_TRUE(m_log.texts.empty()) << m_log.texts.front();
        }
        for (auto& [p, block] : m_blocks) {
            Check(p, block);
            m_heap.Free(p);
        }
        m_blocks.clear();
        ASSERT_TRUE(m_heap.ValidateHeap(3));
        ASSERT_TRUE(m_log.texts.empty());
    }

private:
    struct Block {
        size_t size;
        unsigned char fill;
    };

    void Add(void* p, size_t size, bool zeroed) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        ASSERT_GE(m_heap.GetUsableSize(p), size);
        ASSERT_EQ(m_blocks.count(p), 0u) << "block handed out twice";
        if (zeroed) {
            ASSERT_TRUE(GA::IsMemoryFilledWith(p, size, 0));
        }
        // Setting the lowest bit keeps the fill from being 0, so cleared memory cannot pass for a
        // block's contents. Counters 2 and 3 both give 3, and 256 gives 1 after the cast.
        const unsigned char fill = static_cast<unsigned char>(++m_counter | 1);
        std::memset(p, fill, size);
        m_blocks[p] = Block{size, fill};
    }
    void Check(void* p, const Block& block) {
        ASSERT_TRUE(Filled(p, block.size, block.fill)) << "block contents changed";
    }
    static bool Filled(void* p, size_t size, unsigned char fill) {
        return GA::IsMemoryFilledWith(p, size, fill);
    }
    // The model must not be empty, since the remainder by its size would divide by zero. Run
    // ensures this by allocating whenever no block is held.
    std::map<void*, Block>::iterator Pick(std::mt19937& random) {
        auto it = m_blocks.begin();
        std::advance(it, random() % m_blocks.size());
        return it;
    }

    GeneralAllocator& m_heap;
    AssertionLog& m_log;
    // Blocks in use by address, with what each should contain. A key that is already present when
    // a block is added means that two live blocks share an address.
    std::map<void*, Block> m_blocks;
    unsigned m_counter = 0;
};

TEST(GeneralAllocatorStress, RandomOperationsOnAutomaticCoreKeepTheHeapSound) {
    RecordingPages pages;
    {
        TestAllocator heap;
        AssertionLog log;
        log.Attach(heap);
        heap.SetOption(GA::kOptionNewCoreSize, 262144);  // many blocks, trimmed and re-acquired
        StressHeap(heap, log).Run(20000, false, 1);
    }
    // More than two requests and at least one release show that the run really grew and trimmed
    // the heap, not just worked inside one block.
    EXPECT_GT(pages.requests.size(), 2u);
    EXPECT_FALSE(pages.releases.empty());
    EXPECT_EQ(pages.live, 0);
}

TEST(GeneralAllocatorStress, RandomOperationsWithTheHighFenceOnFixedCore) {
    FixedCore core(4 * 1024 * 1024);
    TestAllocator heap;
    AssertionLog log;
    log.Attach(heap);
    // With no further core to be had, the heap keeps to one block. A second one would switch the
    // high fence off and leave that path untested.
    heap.SetOption(GA::kOptionEnableSystemAlloc, 0);
    ASSERT_TRUE(heap.AddCore(core.data(), core.size()));
    heap.SetOption(GA::kOptionEnableHighAllocation, 1);
    StressHeap(heap, log).Run(20000, true, 2);
}

}  // namespace
}  // namespace tzmalloc_test
