// The general allocator's checks, validation, snapshots, reports and block
// descriptions.

#include <cinttypes>
#include <cstdio>

#include "tests/support/recording.h"
#include "tests/tzmalloc/tzmallocfixture.h"

namespace tzmalloc_test {
namespace {

using GA = GeneralAllocator;
using BlockInfo = GA::BlockInfo;
using Snapshot = GA::Snapshot;

// Builds the expected first field of a block description. "addr: 0x" is 8 characters, the
// zero-padded pointer 16 and the delimiter 1, so the field is 25 characters long. The tests below
// cut their text at 25 for that reason.
std::string AddrField(const void* data, char delimiter = '\t') {
    char text[64];
    std::snprintf(text, sizeof(text), "addr: 0x%016zx%c", static_cast<size_t>(reinterpret_cast<uintptr_t>(data)),
                  delimiter);
    return text;
}

TEST_F(FixedHeapTest, AutomaticValidationRunsEveryNthCall) {
    heap.SetAutoHeapValidation(2, 0);  // 0 counts as every call
    void* p = heap.Malloc(1000);
    EXPECT_EQ(heap.checkStateCalls, 1);
    p = heap.Resize(p, 100);  // its released remainder is not counted again
    EXPECT_EQ(heap.checkStateCalls, 2);
    heap.Free(p);
    EXPECT_EQ(heap.checkStateCalls, 3);
    heap.Resize(nullptr, 10);  // a Malloc
    EXPECT_EQ(heap.checkStateCalls, 4);

    // Seven calls at one check in three give two more checks, so the total goes from 4 to 6.
    heap.SetAutoHeapValidation(2, 3);
    for (int i = 0; i < 7; ++i) heap.Malloc(10);
    EXPECT_EQ(heap.checkStateCalls, 6);

    // Level 0 turns automatic validation off even though the interval asks for a check on each
    // call.
    heap.SetAutoHeapValidation(0, 1);
    heap.Malloc(10);
    EXPECT_EQ(heap.checkStateCalls, 6);
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(FixedHeapTest, ValidationFindsDamageThatTheOperationsDoNotTouch) {
    // A request of 100 gets a 128 byte chunk with 16 bytes of overhead, so 112 bytes are usable
    // and p[112] is the first byte of q's chunk.
    void* p = heap.Malloc(100);
    void* q = heap.Malloc(100);
    heap.Malloc(100);
    EXPECT_TRUE(heap.ValidateHeap(3));
    // One byte past p changes q's prior size: only a level 3 walk sees it.
    static_cast<unsigned char*>(p)[112] ^= 0xFF;
    EXPECT_TRUE(heap.ValidateHeap(2));
    EXPECT_FALSE(heap.ValidateHeap(3));
    EXPECT_FALSE(log.texts.empty());
    // The log holds the text of each failed check, and the checks made by the heap walk fail with
    // the plain text "false".
    for (const std::string& text : log.texts) EXPECT_EQ(text, "false");
    // A second XOR with the same mask restores the byte exactly. This has to happen before q is
    // freed, because the release works with q's header. Clearing the log afterwards lets the last
    // check cover just the repaired heap.
    static_cast<unsigned char*>(p)[112] ^= 0xFF;
    log.texts.clear();
    EXPECT_TRUE(heap.ValidateHeap(3));
    heap.Free(q);
    EXPECT_TRUE(log.texts.empty());
}

// The Check functions return how many conditions failed, with 0 for a sound chunk. Most failing
// cases ask for more than 0 and not an exact number, since one wrong chunk can break several
// conditions at once.
TEST_F(FixedHeapTest, ChunkChecksCountWhatDoesNotHold) {
    void* p = heap.Malloc(100);
    void* q = heap.Malloc(20);
    // Keeps q from bordering the top chunk.
    heap.Malloc(20);
    heap.Free(q);
    EXPECT_EQ(heap.CheckUsedChunk(ChunkOf(p)), 0);
    // 128 is the chunk size for a request of 100: 112 usable bytes plus 16 of overhead.
    EXPECT_EQ(heap.CheckMallocedChunk(ChunkOf(p), 128, true, false), 0);
    EXPECT_EQ(heap.CheckRemallocedChunk(ChunkOf(p), 128), 0);
    EXPECT_EQ(heap.CheckFreeChunk(heap.mpTopChunk), 0);
    EXPECT_TRUE(log.texts.empty());

    EXPECT_GT(heap.CheckFreeChunk(ChunkOf(p)), 0);
    EXPECT_GT(heap.CheckRemallocedChunk(ChunkOf(p), 64), 0);  // far larger than asked
    EXPECT_GT(heap.CheckMMappedChunk(ChunkOf(p)), 0);
    // Memory outside the heap's core. CheckChunk must stop at one failure here, while
    // CheckUsedChunk has to report at least one.
    int onStack[8] = {};
    EXPECT_EQ(heap.CheckChunk(reinterpret_cast<Chunk*>(onStack)), 1);
    EXPECT_GT(heap.CheckUsedChunk(reinterpret_cast<Chunk*>(onStack)), 0);
}

// With no core added there is nothing to walk, so the result is 0 at each level and the call must
// cope with the empty heap.
TEST(GeneralAllocatorDebug, CheckStateOfAnAllocatorWithoutCoreIsClean) {
    TestAllocator heap;
    EXPECT_EQ(heap.CheckState(1), 0);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_EQ(heap.CheckState(0), 0);
}

// An exact query accepts just the pointer Malloc returned, while a loose one accepts any byte of
// the usable range. With 112 usable bytes p + 111 is the last valid address, and p - 8 fails
// because it lies in the chunk's header. A rejected address is an ordinary answer and must not
// raise an assertion, hence the empty log at the end.
TEST_F(FixedHeapTest, ValidateAddressAcceptsOnlyLiveBlocks) {
    char* p = static_cast<char*>(heap.Malloc(100));  // usable 112
    void* guard = heap.Malloc(100);
    void* released = heap.Malloc(20);
    heap.Malloc(20);
    heap.Free(released);  // in a fast bin
    // 40 bytes in is past the header of the top chunk, so the address is inside the core but
    // belongs to no allocated block.
    char* inTop = reinterpret_cast<char*>(heap.mpTopChunk) + 40;
    int onStack = 0;
    struct Case {
        const void* address;
        bool exact;
        bool valid;
    } cases[] = {
        {p, true, true},          {p + 1, true, false},      {p + 1, false, true},
        {p + 111, false, true},   {p - 8, false, false},     {inTop, false, false},
        {released, true, false},  {&onStack, false, false},  {core.data() + 8, false, false},
        {guard, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(heap.ValidateAddress(c.address, c.exact), c.valid)
            << static_cast<const char*>(c.address) - p << " exact " << c.exact;
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(FixedHeapTest, ChunkLocationTellsTopFastBinAndInUse) {
    void* p = heap.Malloc(20);
    void* q = heap.Malloc(20);
    // A released block of this size goes to a fast bin and is not merged into its neighbours, so
    // its chunk can still be located on its own.
    heap.Free(q);
    EXPECT_EQ(heap.GetChunkLocation(heap.mpTopChunk), GA::kChunkLocationTop);
    EXPECT_EQ(heap.GetChunkLocation(ChunkOf(q)), GA::kChunkLocationFastBin);
    EXPECT_EQ(heap.GetChunkLocation(ChunkOf(p)), GA::kChunkLocationNone);
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(FixedHeapTest, CopiedSnapshotListsExactlyTheAllocatedBlocks) {
    std::vector<void*> blocks;
    for (size_t size : {10, 200, 3000, 64, 700}) blocks.push_back(heap.Malloc(size));
    // f1 is released again, and the small block after it keeps it from merging with the top chunk.
    // It must be missing from the list.
    void* f1 = heap.Malloc(300);
    heap.Malloc(10);
    heap.Free(f1);

    Snapshot* snapshot = heap.TakeSnapshot(GA::kBlockTypeAllocated, true);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->mnMagicNumber, Snapshot::kSnapshotMagicNumber);
    EXPECT_FALSE(snapshot->mbLive);
    EXPECT_FALSE(snapshot->mbUserAllocated);
    EXPECT_EQ(snapshot->mnBlockInfoCount, 6u);  // the five and the last guard
    // The storage is sized for four entries more than the walk found.
    EXPECT_EQ(snapshot->mnSize, sizeof(Snapshot) + sizeof(BlockInfo) * (6 + 4));
    std::vector<const void*> listed;
    // ReportNext moves through the snapshot by itself and returns null at the end, so no
    // ReportBegin is needed for a snapshot taken directly.
    while (const BlockInfo* info = heap.ReportNext(snapshot, GA::kBlockTypeAll)) {
        EXPECT_EQ(info->mnBlockType, GA::kBlockTypeAllocated);
        EXPECT_EQ(info->mpBlock, ChunkOf(info->mpData));
        EXPECT_EQ(info->mnDataSize, heap.GetUsableSize(info->mpData));
        EXPECT_EQ(info->mnBlockSize, info->mnDataSize + 16);
        listed.push_back(info->mpData);
    }
    ASSERT_EQ(listed.size(), 6u);
    // The blocks were cut one after another from an unused heap, so address order equals
    // allocation order. The sixth entry is the guard, which is not in blocks.
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(listed[i], blocks[i]);
    heap.FreeSnapshot(snapshot);
    EXPECT_EQ(heap.CheckState(3), 0);

    // With internal chunks the snapshot's own storage shows up too.
    snapshot = heap.TakeSnapshot(GA::kBlockTypeAllocated | GA::kBlockTypeInternal, true);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->mnBlockInfoCount, 7u);
    heap.FreeSnapshot(snapshot);

    // A core is listed as one entry without a data pointer. The second ReportNext returns null
    // because the fixture adds a single core.
    snapshot = heap.TakeSnapshot(GA::kBlockTypeCore, true);
    ASSERT_NE(snapshot, nullptr);
    const BlockInfo* core0 = heap.ReportNext(snapshot, GA::kBlockTypeCore);
    ASSERT_NE(core0, nullptr);
    EXPECT_EQ(core0->mpBlock, First());
    EXPECT_EQ(core0->mnBlockSize, kCoreSize);
    EXPECT_EQ(core0->mpData, nullptr);
    EXPECT_EQ(heap.ReportNext(snapshot, GA::kBlockTypeCore), nullptr);
    heap.FreeSnapshot(snapshot);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(FixedHeapTest, SnapshotStorageFromTheCallerIsUsedOnlyWhenLargeEnough) {
    heap.Malloc(100);
    alignas(16) unsigned char small[64];
    // 64 bytes cannot hold a copied snapshot. The call reports the failed condition but still
    // succeeds, by taking the storage from the heap.
    Snapshot* snapshot = heap.TakeSnapshot(GA::kBlockTypeAllocated, true, small, sizeof(small));
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(log.texts, std::vector<std::string>{"nStorageSize >= nSizeOfSnapshot"});
    EXPECT_NE(static_cast<void*>(snapshot), small);
    heap.FreeSnapshot(snapshot);
    log.texts.clear();

    alignas(16) unsigned char storage[1024];
    snapshot = heap.TakeSnapshot(GA::kBlockTypeAllocated, true, storage, sizeof(storage));
    ASSERT_EQ(static_cast<void*>(snapshot), storage);
    EXPECT_TRUE(snapshot->mbUserAllocated);
    EXPECT_EQ(snapshot->mnBlockInfoCount, 1u);
    heap.FreeSnapshot(snapshot);  // not the heap's: nothing to release
    // The caller's buffer is left untouched by FreeSnapshot, so its magic number can still be
    // read.
    EXPECT_EQ(snapshot->mnMagicNumber, Snapshot::kSnapshotMagicNumber);

    // A live snapshot stores no block entries, so it needs room just for the Snapshot itself. 8
    // bytes are too few even for that, and the heap supplies the storage again, this time checked
    // to be an internal chunk.
    snapshot = heap.TakeSnapshot(GA::kBlockTypeAllocated, false, small, 8);
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(log.texts, std::vector<std::string>{"nStorageSize >= sizeof(Snapshot)"});
    EXPECT_TRUE(snapshot->mbLive);
    EXPECT_TRUE(GA::GetChunkIsInternal(ChunkOf(snapshot)));
    heap.FreeSnapshot(snapshot);
    EXPECT_EQ(heap.CheckState(3), 0);
}

TEST_F(FixedHeapTest, LiveReportWalksEveryChunkOfTheBlock) {
    void* a = heap.Malloc(100);
    void* b = heap.Malloc(300);
    heap.Malloc(20);
    heap.Free(b);
    // Passing no snapshot makes ReportBegin create one. mbReportOwned records that, and ReportEnd
    // then releases it, so the test makes no FreeSnapshot call.
    Snapshot* report =
        heap.ReportBegin(nullptr, GA::kBlockTypeAllocated | GA::kBlockTypeFree | GA::kBlockTypeInternal, false);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->mbReportOwned);
    size_t total = 0;
    int allocated = 0;
    int free = 0;
    // Start of the next chunk expected. Adding each reported size to it shows that the chunks
    // follow each other with no gap or overlap.
    const char* expected = First();
    while (const BlockInfo* info = heap.ReportNext(report, GA::kBlockTypeAll)) {
        EXPECT_EQ(info->mpBlock, expected);  // in address order, tiling the block
        expected += info->mnBlockSize;
        total += info->mnBlockSize;
        // The report's own internal chunk arrives with the type kBlockTypeAllocated, so this
        // branch counts it too.
        if (info->mnBlockType == GA::kBlockTypeAllocated) {
            ++allocated;
        } else {
            ASSERT_EQ(info->mnBlockType, GA::kBlockTypeFree);
            // The data of a free chunk is reported from 32 bytes past its start, against 16 for an
            // allocated one.
            EXPECT_EQ(info->mpData, static_cast<const char*>(info->mpBlock) + 32);
            EXPECT_EQ(info->mnDataSize, info->mnBlockSize - 32u);
            ++free;
        }
    }
    // The chunks fill the core except for 96 bytes, which lie outside the range that is walked.
    EXPECT_EQ(total, kCoreSize - 64 - 32);
    EXPECT_EQ(allocated, 3);  // a, the guard, and the report's own storage
    EXPECT_EQ(free, 2);       // b and the top chunk
    EXPECT_EQ(static_cast<const void*>(First()), ChunkOf(a));
    heap.ReportEnd(report);
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(FixedHeapTest, WalkHeapStopsWhenTheFunctionSaysSo) {
    for (int i = 0; i < 5; ++i) heap.Malloc(100);
    struct Counter {
        int calls = 0;
        int stopAt = 0;
        static bool Call(const BlockInfo*, void* context) {
            auto* self = static_cast<Counter*>(context);
            // Returns false on call number stopAt, which ends the walk. The count is raised before
            // the comparison, so it is at least 1 and a stopAt of 0 never stops.
            return ++self->calls != self->stopAt;
        }
    };
    Counter all;
    EXPECT_TRUE(heap.WalkHeap(Counter::Call, &all, GA::kBlockTypeAllocated, false));
    EXPECT_EQ(all.calls, 5);
    Counter copied;
    EXPECT_TRUE(heap.WalkHeap(Counter::Call, &copied, GA::kBlockTypeAllocated, true));
    EXPECT_EQ(copied.calls, 5);
    Counter stopped;
    stopped.stopAt = 2;
    // An early stop makes WalkHeap return false, and the storage of the unfinished report must
    // still be released. The state check at the end depends on that.
    EXPECT_FALSE(heap.WalkHeap(Counter::Call, &stopped, GA::kBlockTypeAllocated, false));
    EXPECT_EQ(stopped.calls, 2);
    EXPECT_FALSE(heap.WalkHeap(nullptr, nullptr, GA::kBlockTypeAll, false));
    EXPECT_EQ(heap.CheckState(3), 0);  // every report storage went back
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(FixedHeapTest, SnapshotWithAWrongMagicIsRefused) {
    alignas(16) unsigned char storage[256];
    Snapshot* snapshot = heap.TakeSnapshot(GA::kBlockTypeAllocated, false, storage, sizeof(storage));
    ASSERT_NE(snapshot, nullptr);
    snapshot->mnMagicNumber = 0;
    EXPECT_EQ(heap.ReportBegin(snapshot, GA::kBlockTypeAll, false), nullptr);
    EXPECT_EQ(heap.ReportNext(snapshot, GA::kBlockTypeAll), nullptr);
    // Two calls were refused but one text was logged, so one of the two refuses silently.
    EXPECT_EQ(log.texts, std::vector<std::string>{"pSnapshot->mnMagicNumber == Snapshot::kSnapshotMagicNumber"});
    heap.ReportEnd(snapshot);
    heap.FreeSnapshot(snapshot);
    EXPECT_EQ(heap.CheckState(3), 0);
}

// The buffer length passed in and the character count expected back, without the terminator.
struct DescribeCase {
    size_t length;
    size_t written;
};

class DescribeChunkTest : public FixedHeapTest, public ::testing::WithParamInterface<DescribeCase> {};

TEST_P(DescribeChunkTest, WritesThePartsThatFit) {
    const DescribeCase& c = GetParam();
    void* p = heap.Malloc(100);  // usable 112
    std::memset(p, 'A', 112);
    // One byte more than the length passed on, filled with a marker. With length 0 this leaves a
    // byte that shows whether anything was written.
    std::vector<char> buffer(c.length + 1, '#');
    EXPECT_EQ(heap.DescribeAllocation(p, buffer.data(), c.length), c.written);
    const std::string text(buffer.data(), c.written);
    const std::string addr = AddrField(p);
    // 28 characters: the usable size in decimal, then in hex, as 112 is 0x70. With the address
    // field they make 53.
    const std::string size = "size:        112 (      70)\t";
    if (c.written >= 25) {
        EXPECT_EQ(text.substr(0, 25), addr);
    }
    if (c.written >= 53) {
        EXPECT_EQ(text.substr(25, 28), size);
    }
    // The data part has 262 characters: 6 for the label, 255 for the dump and 1 for the delimiter,
    // and 53 + 262 = 315. In the dump 63 bytes take 189 characters of hex and 63 of text, which
    // leaves 3 spaces.
    if (c.written == 315) {
        // 63 bytes shown: hex pairs, a tab, the characters, spaces to 255.
        std::string hex;
        for (int i = 0; i < 63; ++i) hex += i == 62 ? "41\t" : "41 ";
        EXPECT_EQ(text.substr(53), "data: " + hex + std::string(63, 'A') + "   " + "\t");
    }
    // The text is terminated right after the counted characters, except with length 0, where
    // nothing may be written.
    EXPECT_EQ(buffer[c.written], c.length == 0 ? '#' : '\0');
}

// The pairs sit on both sides of each limit. A part is written whole or left out: the address
// needs a length of 26, the size 55 and the data 319, so 318 still gives 53 characters.
INSTANTIATE_TEST_SUITE_P(GeneralAllocatorDebug, DescribeChunkTest,
                         ::testing::Values(DescribeCase{0, 0}, DescribeCase{25, 0}, DescribeCase{26, 25},
                                           DescribeCase{54, 25}, DescribeCase{55, 53}, DescribeCase{318, 53},
                                           DescribeCase{319, 315}, DescribeCase{4000, 315}));

TEST_F(FixedHeapTest, DescribeChunkAddsAttributesForInternalChunks) {
    Snapshot* snapshot = heap.TakeSnapshot(GA::kBlockTypeAllocated, false);
    ASSERT_NE(snapshot, nullptr);
    char buffer[400];
    // A snapshot held by the heap lives in an internal chunk, which adds "attr: internal " and a
    // delimiter, 16 characters, for 331 in total.
    EXPECT_EQ(heap.DescribeAllocation(snapshot, buffer, sizeof(buffer)), 315u + 16);
    EXPECT_STREQ(buffer + 315, "attr: internal \t");
    // At 338 the attributes are dropped although 331 characters would fit, because that part asks
    // for some spare room.
    EXPECT_EQ(heap.DescribeAllocation(snapshot, buffer, 338), 315u);

    heap.SetTraceFieldDelimiters(';', '\n');
    EXPECT_EQ(heap.DescribeAllocation(snapshot, buffer, 26), 25u);
    EXPECT_EQ(std::string(buffer), AddrField(snapshot, ';'));
    heap.FreeSnapshot(snapshot);

    int onStack[8] = {};
    // Four ints are 16 bytes, so the header this pointer would have lies at the start of the
    // array. The address is outside the heap, and the result is an empty, terminated text.
    EXPECT_EQ(heap.DescribeAllocation(onStack + 4, buffer, sizeof(buffer)), 0u);  // not read
    EXPECT_STREQ(buffer, "");
}

TEST(GeneralAllocatorDebug, DescribeDataShowsHexAndPrintableCharacters) {
    TestAllocator heap;
    const unsigned char bytes[3] = {0x41, 0x22, 0x7F};
    char text8[16];
    char16_t text16[16];
    // Three bytes at four characters each take 12 of the 15 places before the terminator, and
    // spaces fill the rest. The quote 0x22 becomes a dot in both texts, while 0x7F does so just in
    // the 8-bit one.
    heap.DescribeData(bytes, 3, text8, text16, 16);
    EXPECT_EQ(std::string(text8), "41 22 7f\tA..   ");
    EXPECT_EQ(std::u16string(text16), u"41 22 7f\tA.\x7f   ");

    // Fewer than 5 characters: an empty text, either buffer optional.
    char tiny[4] = {'x', 'x', 'x', 'x'};
    heap.DescribeData(bytes, 3, tiny, nullptr, 4);
    EXPECT_EQ(tiny[0], '\0');
    heap.DescribeData(bytes, 3, nullptr, text16, 16);
    EXPECT_EQ(text16[8], u'\t');
}

TEST(GeneralAllocatorDebug, IsMemoryFilledWithComparesEveryByte) {
    alignas(16) unsigned char bytes[32];
    std::memset(bytes, 0x5A, sizeof(bytes));
    // The cases cover an aligned range, one unaligned at both ends, and an empty one, which counts
    // as filled whatever the value.
    EXPECT_TRUE(GA::IsMemoryFilledWith(bytes, 32, 0x5A));
    EXPECT_TRUE(GA::IsMemoryFilledWith(bytes + 1, 30, 0x5A));
    EXPECT_TRUE(GA::IsMemoryFilledWith(bytes, 0, 0x00));
    bytes[30] = 0;
    EXPECT_FALSE(GA::IsMemoryFilledWith(bytes, 31, 0x5A));  // in the bytes after the words
    EXPECT_TRUE(GA::IsMemoryFilledWith(bytes, 30, 0x5A));
    bytes[5] = 0;
    EXPECT_FALSE(GA::IsMemoryFilledWith(bytes, 8, 0x5A));   // in a word
    // Bytes 3 to 5, a range shorter than a word that ends on the changed byte.
    EXPECT_FALSE(GA::IsMemoryFilledWith(bytes + 3, 3, 0x5A));
}

TEST_F(FixedHeapTest, TraceAllocatedMemoryDescribesEachAllocatedBlock) {
    void* a = heap.Malloc(100);
    void* b = heap.Malloc(2000);
    void* released = heap.Malloc(20);
    void* c = heap.Malloc(30);
    heap.Free(released);
    std::vector<std::string> lines;
    heap.TraceAllocatedMemory(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); },
        &lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 25), AddrField(a));
    EXPECT_EQ(lines[1].substr(0, 25), AddrField(b));
    EXPECT_EQ(lines[2].substr(0, 25), AddrField(c));
    EXPECT_EQ(heap.CheckState(3), 0);
    EXPECT_TRUE(log.texts.empty());

    // Without a function the trace goes to the debug output.
    test::RecordingDebugMonitor monitor;
    heap.TraceAllocatedMemory();
    // One write for each block that is still allocated: a, b and c.
    EXPECT_EQ(monitor.writes, 3);
    EXPECT_NE(monitor.output.find(AddrField(b)), std::string::npos);
}

TEST(GeneralAllocatorDebug, DefaultAssertionFunctionWritesTheTextAndBreaks) {
    test::RecordingDebugMonitor monitor;
    // Declared before the heap, so that the heap is destroyed while its memory still exists.
    FixedCore core(8192);
    TestAllocator heap;
    ASSERT_TRUE(heap.AddCore(core.data(), 8192));
    int onStack = 0;
    heap.Free(&onStack);
    EXPECT_EQ(monitor.output, "FindCoreBlockForAddress(pChunk)");
    EXPECT_EQ(monitor.breaks, 1);

    // With a null function a failed check neither writes nor breaks, so both counts stay at 1.
    // Free still has to return without acting on the foreign address.
    heap.SetAssertionFailureFunction(nullptr, nullptr);  // silent
    heap.Free(&onStack);
    EXPECT_EQ(monitor.writes, 1);
    EXPECT_EQ(monitor.breaks, 1);
}

}  // namespace
}  // namespace tzmalloc_test
