#include "vandre/src/qvresource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/plcore/qvmemory.h"

namespace {

// ---------------------------------------------------------------- resource heap

struct HeapStats {
    uint32_t totalAllocated, totalFree, largestAllocated, largestFree, smallestAllocated,
        smallestFree;
};

// A heap laid out in a 32-byte-aligned buffer of 1,024 bytes.
class ResHeapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(_qvResHeapInit(memory, sizeof memory)); }

    QvResHeap* Heap() { return reinterpret_cast<QvResHeap*>(memory); }
    uint32_t OffsetOf(const void* p) const {
        return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - memory);
    }
    HeapStats Stats() {
        HeapStats s;
        EXPECT_TRUE(_qvResHeapGetStats(Heap(), &s.totalAllocated, &s.totalFree,
                                       &s.largestAllocated, &s.largestFree,
                                       &s.smallestAllocated, &s.smallestFree));
        return s;
    }
    // The block sizes in address order, used ones marked with a '*'.
    std::string Blocks() {
        std::string text;
        for (const QvResHeapBlockHeader* block = Heap()->firstBlock; block != nullptr;
             block = block->next) {
            if (!text.empty()) text += " ";
            text += std::to_string(block->size);
            if (block->flags & qvRESHEAP_BLOCKUSED) text += "*";
        }
        return text;
    }

    alignas(32) uint8_t memory[1024];
    test::RecordingEngineDebugHandler debug;
};

TEST_F(ResHeapTest, OneFreeBlockSpansTheMemory) {
    EXPECT_EQ(OffsetOf(Heap()->firstBlock), 32u);
    EXPECT_EQ(Heap()->firstFree, Heap()->firstBlock);
    EXPECT_EQ(Blocks(), "960");
    const HeapStats stats = Stats();
    EXPECT_EQ(stats.totalFree, 960u);
    EXPECT_EQ(stats.totalAllocated, 0u);
    EXPECT_EQ(stats.smallestAllocated, 0xFFFFFFFFu);
    EXPECT_EQ(stats.largestAllocated, 0u);

    // A block needs its header and 32 usable bytes; the heap record comes first.
    alignas(32) uint8_t small[96];
    EXPECT_TRUE(_qvResHeapInit(small, 96));
    EXPECT_EQ(reinterpret_cast<QvResHeap*>(small)->firstBlock->size, 32u);
    EXPECT_FALSE(_qvResHeapInit(small, 95));
    EXPECT_FALSE(_qvResHeapInit(small + 1, 90));  // the record would be misaligned
    EXPECT_FALSE(_qvResHeapInit(small, 8));
}

TEST_F(ResHeapTest, AllocationSplitsOnlyWhenMoreThan64BytesRemain) {
    // An entry header and 40 bytes of data take a 64-byte block.
    void* a = _qvResHeapAlloc(Heap(), 24 + 40);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(OffsetOf(a), 64u);
    EXPECT_EQ(Blocks(), "64* 864");
    EXPECT_EQ(OffsetOf(Heap()->firstFree), 32u + 32 + 64);

    // 864 - 800 = 64 is not enough for a split: the whole block goes.
    void* b = _qvResHeapAlloc(Heap(), 790);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Blocks(), "64* 864*");
    EXPECT_EQ(Heap()->firstFree, nullptr);
    EXPECT_EQ(_qvResHeapAlloc(Heap(), 1), nullptr);

    const HeapStats stats = Stats();
    EXPECT_EQ(stats.totalAllocated, 928u);
    EXPECT_EQ(stats.largestAllocated, 864u);
    EXPECT_EQ(stats.smallestAllocated, 64u);
    EXPECT_EQ(stats.totalFree, 0u);
    EXPECT_EQ(stats.smallestFree, 0xFFFFFFFFu);

    EXPECT_EQ(_qvResHeapAlloc(Heap(), UINT32_MAX), nullptr);
    EXPECT_EQ(_qvResHeapCalloc(Heap(), 0x10000, 0x10001), nullptr);
}

TEST_F(ResHeapTest, FreeingMergesNeighboursAndKeepsTheLowestFreeHint) {
    void* a = _qvResHeapAlloc(Heap(), 64);
    void* b = _qvResHeapAlloc(Heap(), 64);
    void* c = _qvResHeapAlloc(Heap(), 64);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Blocks(), "64* 64* 64* 672");

    _qvResHeapFree(b);
    EXPECT_EQ(Blocks(), "64* 64 64* 672");
    EXPECT_EQ(Heap()->firstFree, static_cast<QvResHeapBlockHeader*>(b) - 1);
    // First fit takes the hole again.
    EXPECT_EQ(_qvResHeapAlloc(Heap(), 32), b);
    EXPECT_EQ(Blocks(), "64* 64* 64* 672");

    _qvResHeapFree(a);
    _qvResHeapFree(c);
    EXPECT_EQ(Blocks(), "64 64* 768");  // c joined the free tail
    EXPECT_EQ(OffsetOf(Heap()->firstFree), 32u);
    _qvResHeapFree(b);
    EXPECT_EQ(Blocks(), "960");
    EXPECT_EQ(OffsetOf(Heap()->firstFree), 32u);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(ResHeapTest, FreeingAFreeBlockIsAnAssertionAndChangesNothing) {
    void* a = _qvResHeapAlloc(Heap(), 64);
    void* b = _qvResHeapAlloc(Heap(), 64);
    ASSERT_NE(b, nullptr);
    _qvResHeapFree(a);
    const std::string before = Blocks();
    _qvResHeapFree(a);
    EXPECT_EQ(Blocks(), before);
    const std::vector<std::string> asserts = debug.TextsOf(qvDEBUGASSERT);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(asserts.size(), 1u);
        EXPECT_NE(asserts[0].find("block->flags & qvRESHEAP_BLOCKUSED"), std::string::npos);
    }
    EXPECT_EQ(_qvResHeapRealloc(a, 32), nullptr);
}

TEST_F(ResHeapTest, ResizeInPlaceWhereTheNeighbourAllows) {
    auto* a = static_cast<uint8_t*>(_qvResHeapAlloc(Heap(), 256));
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x5A, 256);

    // Shrinking by more than 64 bytes gives the tail back; by less keeps it.
    EXPECT_EQ(_qvResHeapRealloc(a, 64), a);
    EXPECT_EQ(Blocks(), "64* 864");
    EXPECT_EQ(_qvResHeapRealloc(a, 10), a);
    EXPECT_EQ(Blocks(), "64* 864");

    // Growing takes from the free neighbour, leaving a smaller free block...
    EXPECT_EQ(_qvResHeapRealloc(a, 512), a);
    EXPECT_EQ(Blocks(), "512* 416");
    EXPECT_EQ(OffsetOf(Heap()->firstFree), 64u + 512);
    // ... or all of it when no more than 64 bytes would be left.
    EXPECT_EQ(_qvResHeapRealloc(a, 900), a);
    EXPECT_EQ(Blocks(), "960*");
    EXPECT_EQ(Heap()->firstFree, nullptr);
    EXPECT_EQ(a[63], 0x5A);
}

TEST_F(ResHeapTest, ResizeMovesWhenTheNeighbourIsUsed) {
    auto* a = static_cast<uint8_t*>(_qvResHeapAlloc(Heap(), 64));
    void* b = _qvResHeapAlloc(Heap(), 64);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 64; ++i) a[i] = static_cast<uint8_t>(i);

    auto* moved = static_cast<uint8_t*>(_qvResHeapRealloc(a, 200));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(moved[i], i);
    EXPECT_EQ(Blocks(), "64 64* 224* 512");

    // No room anywhere: null, and the block stays as it was.
    EXPECT_EQ(_qvResHeapRealloc(moved, 2000), nullptr);
    EXPECT_EQ(moved[63], 63);
    EXPECT_EQ(Blocks(), "64 64* 224* 512");

    auto* zeroed = static_cast<uint8_t*>(_qvResHeapCalloc(Heap(), 8, 8));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(zeroed, a);  // first fit
    for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed[i], 0);
}

}  // namespace

// ---------------------------------------------------------------- resource arena

namespace {

// What the destroy notifications saw: the entry's tag (the first data byte)
// and whether the owner's pointer still named the entry at that moment.
struct Notification {
    char tag;
    bool ownerSlotStillSet;
};
std::vector<Notification> notifications;

void NoteDestroy(QvResEntry* entry) {
    notifications.push_back({*static_cast<char*>(QvResEntryData(entry)),
                             entry->ownerSlot != nullptr && *entry->ownerSlot == entry});
}

// An arena of 1,024 bytes holds two entries of 400 bytes, not three.
class ResourceArenaTest : public test::StartedEngineTest {
protected:
    ResourceArenaTest() : StartedEngineTest(1024) {}
    void SetUp() override {
        notifications.clear();
        StartedEngineTest::SetUp();
    }

    QvResEntry* Allocate(QvResEntry** owner, char tag, int32_t size = 400) {
        QvResEntry* entry = QvResourcesAllocateResEntry(owner, owner, size, NoteDestroy);
        if (entry != nullptr) *static_cast<char*>(QvResEntryData(entry)) = tag;
        return entry;
    }

    std::string Tags() const {
        std::string tags;
        for (const Notification& note : notifications) tags += note.tag;
        return tags;
    }

    // The owners' pointers: entries still alive at the end are freed by the
    // engine's stop, after the test's own locals have gone.
    QvResEntry* a = nullptr;
    QvResEntry* b = nullptr;
    QvResEntry* c = nullptr;
    QvResEntry* d = nullptr;
};

TEST_F(ResourceArenaTest, OpenReportsTheArenaAndAllocationsFillTheEntry) {
    ASSERT_TRUE(QvEngineStop());
    ASSERT_TRUE(QvEngineStart());
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "1024 bytes allocated for resources arena."));
    }
    EXPECT_EQ(QvResourcesGetArenaSize(), 1024u);

    int ownerRecord = 0;
    QvResEntry* slot = nullptr;
    QvResEntry* entry = QvResourcesAllocateResEntry(&ownerRecord, &slot, 40, NoteDestroy);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(slot, entry);
    EXPECT_EQ(entry->owner, &ownerRecord);
    EXPECT_EQ(entry->ownerSlot, &slot);
    EXPECT_EQ(entry->dataSize, 40);
    EXPECT_EQ(entry->onDestroy, NoteDestroy);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(QvResEntryData(entry)) % 16, 0u);
    EXPECT_EQ(QvResourcesGetArenaUsage(), 40u);

    // Ending the frame leaves nothing used in the new one.
    _qvResourcesPurge();
    EXPECT_EQ(QvResourcesGetArenaUsage(), 0u);
    EXPECT_EQ(QvResourcesUseResEntry(entry), entry);
    EXPECT_EQ(QvResourcesGetArenaUsage(), 40u);

    *static_cast<char*>(QvResEntryData(entry)) = 'a';
    EXPECT_TRUE(QvResourcesFreeResEntry(entry));
    EXPECT_EQ(slot, nullptr);
    ASSERT_EQ(Tags(), "a");
    EXPECT_TRUE(notifications[0].ownerSlotStillSet);  // notified before the pointer is cleared
    EXPECT_EQ(QvResourcesGetArenaUsage(), 0u);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(ResourceArenaTest, EvictionTakesTheLeastRecentlyUsedEarlierEntryFirst) {
    ASSERT_NE(Allocate(&a, 'a', 100), nullptr);
    ASSERT_NE(Allocate(&b, 'b', 100), nullptr);
    ASSERT_NE(Allocate(&c, 'c', 100), nullptr);
    _qvResourcesPurge();
    QvResourcesUseResEntry(a);  // a is this frame's; b is now older than c

    // 600 bytes only fit once both b and c have gone, oldest first.
    ASSERT_NE(Allocate(&d, 'd', 600), nullptr);
    EXPECT_EQ(Tags(), "bc");
    EXPECT_TRUE(notifications[0].ownerSlotStillSet);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(*static_cast<char*>(QvResEntryData(a)), 'a');
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(QvResourcesGetArenaUsage(), 700u);
}

TEST_F(ResourceArenaTest, EvictingThisFramesEntriesIsThrashing) {
    ASSERT_NE(Allocate(&a, 'a'), nullptr);
    ASSERT_NE(Allocate(&b, 'b'), nullptr);
    ASSERT_NE(Allocate(&c, 'c'), nullptr);
    EXPECT_EQ(Tags(), "a");
    EXPECT_EQ(a, nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Resource Arena memory thrashing."));
    }
    // The evicted bytes count as used in this frame until it ends.
    EXPECT_EQ(QvResourcesGetArenaUsage(), 1200u);
    _qvResourcesPurge();
    EXPECT_EQ(QvResourcesGetArenaUsage(), 0u);
}

TEST_F(ResourceArenaTest, ARequestThatCannotFitEmptiesTheArenaAndFails) {
    QvResEntry* big = reinterpret_cast<QvResEntry*>(&big);  // must be cleared
    ASSERT_NE(Allocate(&a, 'a'), nullptr);
    EXPECT_EQ(Allocate(&big, 'x', 2000), nullptr);
    EXPECT_EQ(big, nullptr);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Tags(), "a");
    const QvError error = PendingError();
    EXPECT_EQ(error.errorCode, E_QV_INSUFFICIENTRESOURCES);
    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_NE(messages[0].find("Resource Arena memory thrashing."), std::string::npos);
        EXPECT_NE(messages[1].find("Resource Arena memory exhausion."), std::string::npos);
        EXPECT_TRUE(OnlyReport(qvDEBUGERROR,
                               "Insufficient resources to satisfy the allocation of 2000 bytes."));
    }
    // A negative size is refused outright.
    EXPECT_EQ(QvResourcesAllocateResEntry(nullptr, nullptr, -1, nullptr), nullptr);
}

TEST_F(ResourceArenaTest, ResizingTheStartedArenaEmptiesItAndZeroMeansNoArena) {
    ASSERT_NE(Allocate(&a, 'a'), nullptr);
    ASSERT_TRUE(QvResourcesSetArenaSize(0));
    EXPECT_EQ(Tags(), "a");
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(QvResourcesGetArenaSize(), 0u);

    // Every allocation then fails the same way, and nothing is evicted.
    notifications.clear();
    EXPECT_EQ(Allocate(&a, 'b', 1), nullptr);
    EXPECT_EQ(PendingError().errorCode, E_QV_INSUFFICIENTRESOURCES);
    EXPECT_TRUE(notifications.empty());

    ASSERT_TRUE(QvResourcesSetArenaSize(4096));
    EXPECT_EQ(QvResourcesGetArenaSize(), 4096u);
    EXPECT_NE(Allocate(&a, 'c', 3000), nullptr);
    EXPECT_EQ(memory.allocations.back().hint, 0x3040Bu);
}

TEST_F(ResourceArenaTest, ASizeSetWhileStoppedIsTakenAtTheNextStart) {
    ASSERT_TRUE(QvEngineStop());
    EXPECT_TRUE(QvResourcesSetArenaSize(4096));
    debug.reports.clear();
    memory.allocations.clear();
    ASSERT_TRUE(QvEngineStart());
    EXPECT_EQ(QvResourcesGetArenaSize(), 4096u);
    bool arenaAllocated = false;
    for (const test::RecordedAllocation& allocation : memory.allocations)
        arenaAllocated |= allocation.size == 4096 && allocation.hint == 0x4040B;
    EXPECT_TRUE(arenaAllocated);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "4096 bytes allocated for resources arena."));
    }
}

TEST_F(ResourceArenaTest, ArenasThatCannotBeMadeFail) {
    // No memory for the new arena.
    memory.allowed = 0;
    EXPECT_FALSE(QvResourcesSetArenaSize(2048));
    memory.allowed = -1;
    EXPECT_EQ(QvResourcesGetArenaSize(), 0u);
    EXPECT_EQ(PendingError().errorCode, E_QV_NOMEM);

    // Memory too small for a heap: the engine does not start.
    ASSERT_TRUE(QvEngineStop());
    QvResourcesSetArenaSize(40);
    EXPECT_FALSE(QvEngineStart());
    const QvError error = PendingError();
    EXPECT_EQ(error.errorCode, E_QV_INSUFFICIENTRESOURCES);
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(Errors().back().find("allocation of 0 bytes."), std::string::npos);
    }
    QvResourcesSetArenaSize(1024);
    EXPECT_TRUE(QvEngineStart());
}

TEST_F(ResourceArenaTest, FreeingTwiceIsRefusedAndForeignEntriesGoToTheHeap) {
    QvResEntry* entry = Allocate(&a, 'a');
    ASSERT_TRUE(QvResourcesFreeResEntry(entry));
    EXPECT_FALSE(QvResourcesFreeResEntry(entry));
    EXPECT_EQ(Tags(), "a");
    EXPECT_EQ(Asserts().size(), test::kReportsChecks ? 1u : 0u);

    // An entry the caller made outside the arena and linked nowhere.
    auto* foreign = static_cast<QvResEntry*>(QvMalloc(sizeof(QvResEntry) + 4, 0));
    ASSERT_NE(foreign, nullptr);
    std::memset(foreign, 0, sizeof(QvResEntry));
    QvResEntry* foreignSlot = foreign;
    foreign->ownerSlot = &foreignSlot;
    foreign->onDestroy = NoteDestroy;
    *static_cast<char*>(QvResEntryData(foreign)) = 'f';
    const size_t live = memory.live.size();
    EXPECT_TRUE(QvResourcesFreeResEntry(foreign));
    EXPECT_EQ(foreignSlot, nullptr);
    EXPECT_EQ(memory.live.size(), live - 1);
    EXPECT_EQ(Tags(), "af");
}

TEST_F(ResourceArenaTest, EmptyingAndStoppingNotifyEveryOwner) {
    ASSERT_NE(Allocate(&a, 'a', 10), nullptr);
    _qvResourcesPurge();
    ASSERT_NE(Allocate(&b, 'b', 10), nullptr);
    EXPECT_TRUE(QvResourcesEmptyArena());
    EXPECT_EQ(Tags(), "ba");
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(QvResourcesGetArenaUsage(), 0u);

    ASSERT_NE(Allocate(&a, 'c', 10), nullptr);
    ASSERT_TRUE(QvEngineStop());
    EXPECT_EQ(Tags(), "bac");
    EXPECT_EQ(a, nullptr);
    EXPECT_TRUE(Asserts().empty());
}

}  // namespace
