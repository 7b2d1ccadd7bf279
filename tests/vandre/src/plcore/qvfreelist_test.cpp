/*
 * Checks the free list allocator together with the memory module beneath it. A list cuts blocks
 * from the memory table into equal entries and marks those in use in a bit map at the head of each
 * block; the blocks hang in a ring that starts in the list's record. The fixture opens the module
 * over a recording table, which logs what is requested, can refuse requests and knows what is
 * still live. Entries are taken and released through two engine globals, which lead either to the
 * free lists or to plain heap calls.
 */
#include "vandre/src/plcore/qvfreelist.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

// The size test comes first because the subtraction would wrap round for a text shorter than its
// tail.
[[maybe_unused]] bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The format has to hold exactly one conversion that fits a uintptr_t, such as those built with
// PRIXPTR.
[[maybe_unused]] std::string Hex(const char* format, const void* address) {
    char text[64];
    std::snprintf(text, sizeof text, format, reinterpret_cast<uintptr_t>(address));
    return text;
}

class QvFreeListTest : public ::testing::Test {
protected:
    // The mode is chosen before the module opens, since an earlier test may have turned free lists
    // off.
    void SetUp() override {
        UseFreeLists(true);
        ASSERT_TRUE(_qvMemoryOpen(&memory.table));
    }

    // Closing destroys the lists that a test left behind, so the check for live blocks has to come
    // after it. Free lists are turned on again for whatever runs next.
    void TearDown() override {
        _qvMemoryClose();
        UseFreeLists(true);
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    // What the engine's init does with its flags.
    static void UseFreeLists(bool on) {
        _qvFreeListEnable(on);
        QVSRCGLOBAL(objectAlloc) = on ? _qvFreeListAllocReal : MallocWrapper;
        QVSRCGLOBAL(objectFree) = on ? _qvFreeListFreeReal : FreeWrapper;
    }

    static void* Alloc(QvFreeList* freeList, uint32_t hint = 0x30404) {
        return QVSRCGLOBAL(objectAlloc)(freeList, hint);
    }
    static QvFreeList* Free(QvFreeList* freeList, void* entry) {
        return QVSRCGLOBAL(objectFree)(freeList, entry);
    }

    // The ring is closed through the link inside the list's record, which is no block itself, so
    // the walk ends when it comes back there. An empty ring gives an empty vector.
    static std::vector<QvFreeListLink*> Blocks(QvFreeList* freeList) {
        std::vector<QvFreeListLink*> blocks;
        for (QvFreeListLink* b = freeList->blocks.next; b != &freeList->blocks; b = b->next)
            blocks.push_back(b);
        return blocks;
    }
    // The used map follows directly after the block's link; the padding and the entries come after
    // it.
    static uint8_t* MapOf(QvFreeListLink* block) {
        return reinterpret_cast<uint8_t*>(block) + sizeof(QvFreeListLink);
    }

    // The blocks the table handed out of exactly this size.
    size_t AllocationsOfSize(uint32_t size) const {
        size_t count = 0;
        for (const test::RecordedAllocation& a : memory.allocations) count += a.size == size;
        return count;
    }

    test::RecordingEngineDebugHandler debug;
    test::RecordingMemoryTable memory;
};

TEST_F(QvFreeListTest, EntriesAreRoundedUpToTheAlignment) {
    struct Case {
        uint32_t requested, alignment, entrySize, effectiveAlignment;
    };
    // Sizes go up to the next multiple of the alignment: 20 becomes 32 at 16 and stays 20 at 4.
    // Alignment 0 counts as 8, so 12 becomes 16.
    const Case cases[] = {
        {20, 16, 32, 16},
        {20, 4, 20, 4},
        {1, 8, 8, 8},
        {12, 0, 16, 8},  // unspecified: a machine word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " / " << c.alignment);
        debug.reports.clear();
        QvFreeList* freeList = QvFreeListCreate(c.requested, 4, c.alignment, 0x30404);
        ASSERT_NE(freeList, nullptr);
        EXPECT_EQ(freeList->entrySize, c.entrySize);
        EXPECT_EQ(freeList->alignment, c.effectiveAlignment);
#if QVDEBUG  // only the debug variant's record keeps the size asked for
        EXPECT_EQ(freeList->entryRequestedSize, c.requested);
#endif
        if constexpr (test::kReportsChecks) {
            const auto messages = debug.TextsOf(qvDEBUGMESSAGE);
            if (c.alignment == 0) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_TRUE(EndsWith(messages[0],
                                     ": unspecified alignment, defaulting to 8, might be wasting space"))
                    << messages[0];
            } else {
                EXPECT_TRUE(messages.empty());
            }
        }
        auto* first = static_cast<uint8_t*>(Alloc(freeList));
        auto* second = static_cast<uint8_t*>(Alloc(freeList));
        // Two entries taken in a row lie exactly one rounded size apart, with nothing stored
        // between them.
        EXPECT_EQ(second - first, static_cast<ptrdiff_t>(c.entrySize));
        EXPECT_TRUE(QVFREELISTALIGNED(first, freeList));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % c.effectiveAlignment, 0u);
        EXPECT_TRUE(QvFreeListDestroy(freeList));
    }
}

TEST_F(QvFreeListTest, UsedMapHasOneBitPerEntryTopBitFirst) {
    QvFreeList* freeList = QvFreeListCreate(16, 10, 8, 0x30404);
    ASSERT_NE(freeList, nullptr);
    // Ten entries at one bit each need (10 + 7) / 8 = 2 bytes.
    EXPECT_EQ(freeList->usedMapSize, 2u);
    ASSERT_EQ(Blocks(freeList).size(), 1u);
    QvFreeListLink* block = Blocks(freeList)[0];

    std::vector<uint8_t*> entries;
    for (int i = 0; i < 10; ++i) entries.push_back(static_cast<uint8_t*>(Alloc(freeList)));
    for (int i = 1; i < 10; ++i) EXPECT_EQ(entries[i] - entries[0], 16 * i);
    // The last six bits of the second byte are never handed out.
    EXPECT_EQ(MapOf(block)[0], 0xFF);
    // Entries 8 and 9 are the two top bits of the second byte, 0x80 + 0x40.
    EXPECT_EQ(MapOf(block)[1], 0xC0);
    EXPECT_EQ(Blocks(freeList).size(), 1u);

    // The first clear bit is taken again.
    Free(freeList, entries[3]);
    // Entry 3 has the bit 0x80 >> 3 = 0x10, and clearing it turns 0xFF into 0xEF.
    EXPECT_EQ(MapOf(block)[0], 0xEF);
    EXPECT_EQ(Alloc(freeList), entries[3]);

    // A full list grows by one block, linked at the head, its first entry taken.
    void* eleventh = Alloc(freeList);
    const auto blocks = Blocks(freeList);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1], block);
    EXPECT_EQ(MapOf(blocks[0])[0], 0x80);
    EXPECT_EQ(MapOf(blocks[0])[1], 0x00);
    EXPECT_GT(static_cast<uint8_t*>(eleventh), reinterpret_cast<uint8_t*>(blocks[0]));
    QvFreeListDestroy(freeList);
}

TEST_F(QvFreeListTest, BlocksAndRecordsComeFromTheTableWithTheirHints) {
    QvFreeList* freeList = QvFreeListCreateAndPreallocateSpace(20, 10, 16, 2, nullptr, 0x30404);
    ASSERT_NE(freeList, nullptr);

    // The record is an entry of the free list of free lists, whose block is
    // asked for with the duration class alone; the list's blocks carry the
    // full hint: link, a 2-byte map, up to 15 bytes of padding, 10 entries.
    const uint32_t recordBlock = sizeof(QvFreeListLink) + 2 + (alignof(QvFreeList) - 1) +
                                 16 * sizeof(QvFreeList);
    // An entry of 20 bytes becomes 32 at alignment 16, so the ten take 320 bytes.
    const uint32_t listBlock = sizeof(QvFreeListLink) + 2 + 15 + 10 * 32;
    ASSERT_EQ(memory.allocations.size(), 3u);
    EXPECT_EQ(memory.allocations[0].size, recordBlock);
    EXPECT_EQ(memory.allocations[0].hint, 0x30000u);
    EXPECT_EQ(memory.allocations[1].size, listBlock);
    EXPECT_EQ(memory.allocations[1].hint, 0x30404u);
    EXPECT_EQ(memory.allocations[2].size, listBlock);
    EXPECT_EQ(QvFreeListGetFlags(freeList), qvFREELISTFLAGFREEBLOCKS);

    // A second list's record shares the record block.
    QvFreeList* second = QvFreeListCreateAndPreallocateSpace(8, 4, 8, 0, nullptr, 0x40000);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(memory.allocations.size(), 3u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(second) - reinterpret_cast<uint8_t*>(freeList),
              static_cast<ptrdiff_t>(sizeof(QvFreeList)));

    QvFreeListDestroy(second);
    QvFreeListDestroy(freeList);
    // Destroying the last list has also given back the block that held the records, before the
    // module is closed.
    EXPECT_TRUE(memory.live.empty());
}

#if QVDEBUG
TEST_F(QvFreeListTest, AllocatedAndReleasedEntriesAreFilled) {
    QvFreeList* freeList = QvFreeListCreate(20, 4, 16, 0x30404);
    ASSERT_NE(freeList, nullptr);
    auto* entry = static_cast<uint8_t*>(Alloc(freeList));
    // A second entry in use keeps the block alive. Without it the release below would give the
    // block back, and the checks after it would read freed memory.
    void* keepsBlock = Alloc(freeList);
    ASSERT_NE(keepsBlock, nullptr);
    // Taking an entry fills all 32 bytes of the rounded size, but releasing fills only the 20
    // bytes asked for, so the last 12 keep what the caller wrote.
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(entry[i], 0xDD) << i;

    std::memset(entry, 0x11, 32);
    EXPECT_EQ(Free(freeList, entry), freeList);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(entry[i], 0xEE) << i;
    for (uint32_t i = 20; i < 32; ++i) EXPECT_EQ(entry[i], 0x11) << i;
    QvFreeListDestroy(freeList);
}

TEST_F(QvFreeListTest, CreatorPositionIsKept) {
    // The create call has to stay on the very next line, since that is the position it is expected
    // to record. The preallocating call records none and leaves null and 0.
    const int line = __LINE__ + 1;
    QvFreeList* created = QvFreeListCreate(16, 4, 8, 0);
    QvFreeList* reserved = QvFreeListCreateAndPreallocateSpace(16, 4, 8, 0, nullptr, 0);
    ASSERT_NE(created, nullptr);
    ASSERT_NE(reserved, nullptr);
    EXPECT_STREQ(created->creatorFile, __FILE__);
    EXPECT_EQ(created->creatorLine, static_cast<uint32_t>(line));
    EXPECT_EQ(reserved->creatorFile, nullptr);
    EXPECT_EQ(reserved->creatorLine, 0u);
}
#endif

TEST_F(QvFreeListTest, ReleasingTheLastEntryGivesTheBlockBackAtOnce) {
    QvFreeList* freeList = QvFreeListCreate(16, 8, 8, 0x30404);
    ASSERT_NE(freeList, nullptr);
    // Eight entries need a map of 1 byte, and alignment 8 needs at most 7 bytes of padding.
    const uint32_t blockSize = sizeof(QvFreeListLink) + 1 + 7 + 8 * 16;
    EXPECT_EQ(AllocationsOfSize(blockSize), 1u);

    for (int round = 1; round <= 3; ++round) {
        void* entry = Alloc(freeList);
        ASSERT_NE(entry, nullptr);
        // The reserved block serves the first round; each later one needs a new block.
        EXPECT_EQ(AllocationsOfSize(blockSize), static_cast<size_t>(round == 1 ? 1 : round));
        const uint32_t freesBefore = memory.frees;
        Free(freeList, entry);
        // The block goes back within the release itself, with no purge, even though it was the one
        // reserved at creation. An entry address is therefore dead as soon as the last entry of
        // its block is released.
        EXPECT_EQ(memory.frees, freesBefore + 1);
        EXPECT_TRUE(Blocks(freeList).empty());
    }
    QvFreeListDestroy(freeList);
}

TEST_F(QvFreeListTest, PurgeGivesBackEmptyBlocksOnly) {
    QvFreeList* freeList = QvFreeListCreateAndPreallocateSpace(24, 4, 8, 3, nullptr, 0x30404);
    QvFreeList* other = QvFreeListCreateAndPreallocateSpace(40, 4, 8, 2, nullptr, 0x30404);
    ASSERT_NE(freeList, nullptr);
    ASSERT_NE(other, nullptr);
    void* entry = Alloc(freeList);
    ASSERT_NE(entry, nullptr);

    // The result is blocks given back times the entry size.
    EXPECT_EQ(QvFreeListPurge(freeList), 2 * 24);
    ASSERT_EQ(Blocks(freeList).size(), 1u);
    // Every block left holds a used entry.
    EXPECT_EQ(QvFreeListPurge(freeList), 0);
    // This was the last used entry, so its block goes back at once and the list is left without
    // blocks. The purge of all lists then finds just the two blocks of the other list, 2 * 40 =
    // 80.
    EXPECT_EQ(Free(freeList, entry), freeList);

    EXPECT_EQ(QvFreeListPurgeAllFreeLists(), 2 * 40);
    EXPECT_TRUE(Blocks(other).empty());
    QvFreeListDestroy(other);
    QvFreeListDestroy(freeList);
}

TEST_F(QvFreeListTest, InPlaceRecordOutlivesItsList) {
    // The caller owns this record and has to keep it in place for as long as the list is in use.
    QvFreeList storage;
    QvFreeList* freeList = QvFreeListCreateAndPreallocateSpace(16, 4, 8, 2, &storage, 0x40000);
    ASSERT_EQ(freeList, &storage);
    EXPECT_EQ(memory.allocations.size(), 2u);  // the two blocks, no record
    EXPECT_EQ(QvFreeListGetFlags(freeList), qvFREELISTFLAGSTATIC | qvFREELISTFLAGFREEBLOCKS);

    // Flags are only added, and the in-place bit never.
    QvFreeList* heapList = QvFreeListCreate(16, 4, 8, 0);
    ASSERT_NE(heapList, nullptr);
    // The in-place bit has to tell the truth about who owns the record, so it cannot be turned on
    // for a heap record, and passing 0 does not clear it on this one.
    QvFreeListSetFlags(heapList, qvFREELISTFLAGSTATIC);
    EXPECT_EQ(QvFreeListGetFlags(heapList), qvFREELISTFLAGFREEBLOCKS);
    QvFreeListSetFlags(freeList, 0);
    EXPECT_EQ(QvFreeListGetFlags(freeList), qvFREELISTFLAGSTATIC | qvFREELISTFLAGFREEBLOCKS);
    QvFreeListDestroy(heapList);

    const uint32_t freesBefore = memory.frees;
    EXPECT_TRUE(QvFreeListDestroy(freeList));
    // Just the two blocks are freed. The record stays with the caller and can still be read.
    EXPECT_EQ(memory.frees, freesBefore + 2);
    EXPECT_EQ(storage.entrySize, 16u);
}

TEST_F(QvFreeListTest, WithFreeListsOffEveryEntryIsItsOwnHeapBlock) {
    // The list is created, used and destroyed in one mode, because the mode decides where its
    // record and entries come from.
    UseFreeLists(false);
    // The three blocks asked for in advance are not allocated, as entries do not come from blocks
    // in this mode.
    QvFreeList* freeList = QvFreeListCreateAndPreallocateSpace(20, 10, 16, 3, nullptr, 0x30404);
    ASSERT_NE(freeList, nullptr);
    // Only the record, a heap block of its own.
    ASSERT_EQ(memory.allocations.size(), 1u);
    EXPECT_EQ(memory.allocations[0].size, sizeof(QvFreeList));
    EXPECT_TRUE(Blocks(freeList).empty());

    void* first = Alloc(freeList, 0x30404);
    void* second = Alloc(freeList, 0x30404);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(memory.allocations.size(), 3u);
    // The heap block still has the rounded size, 32 for 20, and carries the hint given with the
    // request.
    EXPECT_EQ(memory.allocations[1].size, 32u);
    EXPECT_EQ(memory.allocations[1].hint, 0x30404u);
    EXPECT_TRUE(Blocks(freeList).empty());

    EXPECT_EQ(Free(freeList, first), freeList);
    EXPECT_EQ(Free(freeList, second), freeList);
    // What is left is the record, which goes with the list.
    EXPECT_EQ(memory.live.size(), 1u);
    QvFreeListDestroy(freeList);
}

TEST_F(QvFreeListTest, OutOfMemoryLeavesNothingBehind) {
    // Refuse the record's block, the first list block, then the second.
    for (int32_t allowed = 0; allowed <= 2; ++allowed) {
        SCOPED_TRACE(allowed);
        // The table grants this many requests and then refuses; -1 sets no limit. With 2 the
        // record's block and one list block already exist when the second list block fails, and
        // both have to be given back.
        memory.allowed = allowed;
        EXPECT_EQ(QvFreeListCreateAndPreallocateSpace(16, 4, 8, 3, nullptr, 0x30404), nullptr);
        EXPECT_TRUE(memory.live.empty());
    }

    memory.allowed = -1;
    // With one entry per block, the next entry needs a new block. When that is refused the caller
    // gets null, and the list keeps the block and the entry it had.
    QvFreeList* freeList = QvFreeListCreateAndPreallocateSpace(16, 1, 8, 1, nullptr, 0x30404);
    ASSERT_NE(freeList, nullptr);
    void* entry = Alloc(freeList);
    ASSERT_NE(entry, nullptr);
    memory.allowed = 0;
    EXPECT_EQ(Alloc(freeList), nullptr);
    EXPECT_EQ(Blocks(freeList).size(), 1u);
    memory.allowed = -1;
    Free(freeList, entry);
    QvFreeListDestroy(freeList);
}

TEST_F(QvFreeListTest, AddressesNotHandedOutAreRefused) {
    QvFreeList* freeList = QvFreeListCreate(16, 8, 8, 0x30404);
    QvFreeList* other = QvFreeListCreate(16, 8, 8, 0x30404);
    ASSERT_NE(freeList, nullptr);
    ASSERT_NE(other, nullptr);
    auto* first = static_cast<uint8_t*>(Alloc(freeList));
    void* foreign = Alloc(other);
    QvFreeListLink* block = Blocks(freeList)[0];

    struct Case {
        const char* name;
        void* address;
    };
    // These addresses cover the ways a release can miss: outside the list's blocks, off an entry's
    // start, beyond the last of 8 entries of 16 bytes, and before the first one.
    const Case cases[] = {
        {"another list's entry", foreign},
        {"inside an entry", first + 1},
        {"just past the last entry", first + 8 * 16},
        {"the used map", MapOf(block)},
        {"null", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        debug.reports.clear();
        // A refused release returns null where a good one returns the list, and the map still
        // shows entry 0 in use.
        EXPECT_EQ(Free(freeList, c.address), nullptr);
        EXPECT_EQ(MapOf(block)[0], 0x80);
        if constexpr (test::kReportsChecks) {
            const auto messages = debug.TextsOf(qvDEBUGMESSAGE);
            ASSERT_EQ(messages.size(), 1u);
            const std::string expected =
                Hex("Entry 0x%08" PRIXPTR " was not allocated from this FreeList", c.address);
            EXPECT_TRUE(EndsWith(messages[0], ": _qvFreeListFreeReal: " + expected)) << messages[0];
            EXPECT_EQ(debug.TextsOf(qvDEBUGASSERT).size(), 1u);
        } else {
            EXPECT_TRUE(debug.reports.empty());
        }
    }
    // The entries given out can still be released after all the refusals.
    Free(freeList, first);
    Free(other, foreign);
}

TEST_F(QvFreeListTest, SecondReleaseIsReportedAndRefilled) {
    QvFreeList* freeList = QvFreeListCreate(24, 8, 8, 0x30404);
    ASSERT_NE(freeList, nullptr);
    auto* entry = static_cast<uint8_t*>(Alloc(freeList));
    // This keeps the block, and with it the map and the entry's bytes, in place after the first
    // release.
    void* keepsBlock = Alloc(freeList);
    ASSERT_NE(keepsBlock, nullptr);
    Free(freeList, entry);
    std::memset(entry, 0x11, 24);
    debug.reports.clear();

    // Unlike a foreign address, an entry released twice still returns the list. The address is a
    // real entry, and clearing a bit that is already clear changes nothing.
    EXPECT_EQ(Free(freeList, entry), freeList);
    const auto messages = debug.TextsOf(qvDEBUGMESSAGE);
    const auto asserts = debug.TextsOf(qvDEBUGASSERT);
    ASSERT_EQ(messages.size(), test::Reported(1));
    ASSERT_EQ(asserts.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(EndsWith(messages[0], Hex("entry 0x%" PRIXPTR " was not previously allocated", entry)))
            << messages[0];
        EXPECT_TRUE(EndsWith(asserts[0], ": _qvFreeListFreeReal: heap[heapElement] & mask")) << asserts[0];
    }
    // Only the debug variant fills what is released.
    const uint8_t fill = test::kReportsChecks ? 0xEE : 0x11;
    for (int i = 0; i < 24; ++i) EXPECT_EQ(entry[i], fill) << i;
    // Entry 0 is free and entry 1, the one that keeps the block, is still marked.
    EXPECT_EQ(MapOf(Blocks(freeList)[0])[0], 0x40);
    // The list stays whole: the entry is given out once, then the next one.
    EXPECT_EQ(Alloc(freeList), entry);
    EXPECT_NE(Alloc(freeList), static_cast<void*>(entry));
}

// Data for Visit: it records what was visited and says which entries to release during the walk.
struct Walk {
    QvFreeList* freeList;
    std::vector<void*> visited;
    std::vector<void*> releaseOnFirstVisit;
    bool releaseEach = false;
};

// The other entries go first and the current one last. An entry must not be on both lists, or it
// would be released twice.
void* Visit(void* entry, void* data) {
    Walk& walk = *static_cast<Walk*>(data);
    walk.visited.push_back(entry);
    if (walk.visited.size() == 1)
        for (void* other : walk.releaseOnFirstVisit) QVSRCGLOBAL(objectFree)(walk.freeList, other);
    if (walk.releaseEach) QVSRCGLOBAL(objectFree)(walk.freeList, entry);
    return entry;
}

TEST_F(QvFreeListTest, ForAllUsedVisitsUsedEntriesInMapOrder) {
    QvFreeList* freeList = QvFreeListCreate(16, 8, 8, 0x30404);
    ASSERT_NE(freeList, nullptr);
    std::vector<void*> entries;
    // Eight entries fill the first block, so entries 8 to 11 lie in a second one.
    for (int i = 0; i < 12; ++i) entries.push_back(Alloc(freeList));
    Free(freeList, entries[2]);
    Free(freeList, entries[9]);

    memory.allocations.clear();
    Walk walk{freeList, {}, {}, false};
    EXPECT_EQ(QvFreeListForAllUsed(freeList, Visit, &walk), freeList);
    // The newer block is at the head of the ring.
    const std::vector<void*> expected = {entries[8], entries[10], entries[11], entries[0], entries[1],
                                         entries[3], entries[4],  entries[5],  entries[6], entries[7]};
    EXPECT_EQ(walk.visited, expected);
    // One scratch copy of a used map per block.
    ASSERT_EQ(memory.allocations.size(), 2u);
    // Eight entries need a map of 1 byte. The walk works from this copy, so it has its own record
    // of what was in use when it reached the block.
    EXPECT_EQ(memory.allocations[0].size, 1u);
    EXPECT_EQ(memory.allocations[0].hint, 0x10000u);

    // Without a scratch buffer the small maps are copied on the stack: the
    // walk still visits every entry.
    memory.allowed = 0;
    walk.visited.clear();
    EXPECT_EQ(QvFreeListForAllUsed(freeList, Visit, &walk), freeList);
    EXPECT_EQ(walk.visited, expected);
    memory.allowed = -1;
    QvFreeListDestroy(freeList);
}

TEST_F(QvFreeListTest, ForAllUsedCallbackMayReleaseEntries) {
    QvFreeList* freeList = QvFreeListCreate(16, 4, 8, 0x30404);
    ASSERT_NE(freeList, nullptr);

    // Each call releases its own entry: every block empties and goes back.
    std::vector<void*> entries;
    // Four entries to a block makes three blocks holding 4, 4 and 2 entries.
    for (int i = 0; i < 10; ++i) entries.push_back(Alloc(freeList));
    Walk own{freeList, {}, {}, true};
    EXPECT_EQ(QvFreeListForAllUsed(freeList, Visit, &own), freeList);
    EXPECT_EQ(own.visited.size(), 10u);
    EXPECT_TRUE(Blocks(freeList).empty());

    // The first call releases every other entry, in its own block, the next
    // one and the one after: none of them is visited, and the emptied blocks
    // go back once the walk is done with them.
    entries.clear();
    // The newest block comes first in the ring, so the walk starts at entries[8], with the blocks
    // of entries[4] and entries[0] after it.
    for (int i = 0; i < 12; ++i) entries.push_back(Alloc(freeList));
    ASSERT_EQ(Blocks(freeList).size(), 3u);
    Walk others{freeList, {}, {}, true};
    for (void* entry : entries)
        if (entry != entries[8]) others.releaseOnFirstVisit.push_back(entry);
    EXPECT_EQ(QvFreeListForAllUsed(freeList, Visit, &others), freeList);
    // An entry released before its turn has to be skipped; otherwise the callback would be handed
    // memory that is no longer in use.
    ASSERT_EQ(others.visited.size(), 1u);
    EXPECT_EQ(others.visited[0], entries[8]);
    EXPECT_TRUE(Blocks(freeList).empty());
    QvFreeListDestroy(freeList);
}

TEST_F(QvFreeListTest, BadSizesAreRefused) {
    struct Case {
        uint32_t entrySize, entriesPerBlock, alignment;
    };
    // Empty entries, empty blocks and an alignment that is no power of two come first. In the last
    // case the entries alone take 0x10000 * 0x10000 = 2^32 bytes.
    const Case cases[] = {
        {0, 4, 8},
        {16, 0, 8},
        {16, 4, 3},
        {0xFFFFFFF0u, 2, 16},     // the rounded size needs 33 bits
        {0x10000, 0x10000, 8},    // the block would need more than 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entrySize << " x " << c.entriesPerBlock << " / "
                                        << c.alignment);
        debug.reports.clear();
        EXPECT_EQ(QvFreeListCreate(c.entrySize, c.entriesPerBlock, c.alignment, 0), nullptr);
        // The sizes are judged before anything is requested, so not even a record is allocated for
        // a bad list.
        EXPECT_TRUE(memory.allocations.empty());
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(debug.TextsOf(qvDEBUGASSERT).size(), 1u);
        }
    }
}

TEST_F(QvFreeListTest, ModuleCloseDestroysWhatIsLeftAndCallsNeedItOpen) {
    QvFreeList* freeList = QvFreeListCreate(16, 4, 8, 0);
    ASSERT_NE(freeList, nullptr);
    // The entry stays in use on purpose: closing has to give back its block all the same.
    ASSERT_NE(Alloc(freeList), nullptr);
    QvFreeList storage;
    ASSERT_NE(QvFreeListCreateAndPreallocateSpace(16, 4, 8, 1, &storage, 0), nullptr);

    // A second open is refused and leaves the lists alone.
    debug.reports.clear();
    EXPECT_FALSE(_qvMemoryOpen(&memory.table));
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.TextsOf(qvDEBUGASSERT).size(), 1u);
        EXPECT_TRUE(EndsWith(debug.TextsOf(qvDEBUGASSERT)[0], ": !_freeListModuleOpen"));
    }
    EXPECT_EQ(Blocks(freeList).size(), 1u);

    EXPECT_TRUE(_qvMemoryClose());
    // Closing also frees the block of the list whose record is in storage, so lists with in-place
    // records are tracked as well.
    EXPECT_TRUE(memory.live.empty());

    debug.reports.clear();
    EXPECT_EQ(QvFreeListCreate(16, 4, 8, 0), nullptr);
    EXPECT_EQ(QvFreeListCreateAndPreallocateSpace(16, 4, 8, 1, &storage, 0), nullptr);
    // storage is local to this test, so the record can still be passed after closing. The call has
    // to stop at the check for an open module and not use the old list.
    EXPECT_EQ(_qvFreeListAllocReal(&storage, 0), nullptr);
    EXPECT_TRUE(memory.live.empty());
    if constexpr (test::kReportsChecks) {
        const auto asserts = debug.TextsOf(qvDEBUGASSERT);
        ASSERT_EQ(asserts.size(), 3u);
        for (const std::string& text : asserts) EXPECT_TRUE(EndsWith(text, ": _freeListModuleOpen")) << text;
    }

    // The module can be opened again after closing, and TearDown then has an open module to close.
    ASSERT_TRUE(_qvMemoryOpen(&memory.table));
    QvFreeList* again = QvFreeListCreate(16, 4, 8, 0);
    ASSERT_NE(again, nullptr);
    QvFreeListDestroy(again);
}

}  // namespace
