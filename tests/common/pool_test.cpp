/*
 * Exercises a fixed-size free list, a pool that grows in chunks, and the list that links pools
 * together. The fixtures route report text into a recording target and failed checks into a
 * recording handler, so tests can compare exact texts and expressions. Pool tests allocate and
 * free in a set order, since freed entries come back newest first and serial numbers count
 * successful allocations. The registry tests add probe pools that log their visits, and they must
 * tolerate other pools living in the same program.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/freelist.h"
#include "common/mempool.h"
#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

struct Rec {
    uint32_t a, b, c;
};
// The strides and address offsets expected below are worked out from these 12 bytes.
static_assert(sizeof(Rec) == 12);

struct alignas(16) Wide {
    float v[4];
};

// Reads the 4-byte stamp a pool keeps directly behind the object: the allocation serial while in
// use, 0xCDCDCDCD while free. memcpy avoids dereferencing a uint32_t pointer into the raw entry.
uint32_t StampOf(const void* entry, size_t objectSize) {
    uint32_t stamp;
    std::memcpy(&stamp, static_cast<const uint8_t*>(entry) + objectSize, sizeof stamp);
    return stamp;
}

// Report text goes to a recording target for the length of each test.
class WithReports : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &target);
    }
    // ReportInit empties the target slots, so no pointer to the fixture's target outlives it.
    void TearDown() override { ReportInit(); }

    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& w : target.writes) out.push_back(w.text);
        return out;
    }

    test::RecordingReportTarget target;
    test::RecordingAssertHandler handler;
};

// ---------------------------------------------------------------------------
// FreeList

class FreeListTest : public WithReports {};

TEST_F(FreeListTest, GivesOutEveryObjectThenReportsStarvation) {
    struct Case {
        const char* name;
        bool assertOnFailure;
        const char* text;
    } cases[] = {
        {"nodes", false, "FreeList<nodes,256>::Alloc FAILED! Pool of 256 items was starved.\n"},
        {nullptr, true, "FreeList<?,256>::Alloc FAILED! Pool of 256 items was starved.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        target.writes.clear();
        handler.reports.clear();
        auto* list = new FreeList<Rec, 256>(c.name);
        std::set<Rec*> seen;
        for (int i = 0; i < 256; ++i) {
            Rec* p = list->Alloc(c.assertOnFailure);
            ASSERT_NE(p, nullptr);
            seen.insert(p);
        }
        EXPECT_EQ(seen.size(), 256u);
        EXPECT_TRUE(target.writes.empty());

        EXPECT_EQ(list->Alloc(c.assertOnFailure), nullptr);
        EXPECT_EQ(Texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(handler.Expressions(),
                  test::Reported(c.assertOnFailure ? std::vector<std::string>{"0"}
                                                   : std::vector<std::string>{}));
        delete list;
    }
}

TEST_F(FreeListTest, FreeAcceptsOnlyObjectsOfTheArray) {
    // Guard words on both sides show that a refused object writes nothing.
    struct Owner {
        uint32_t before[8];
        FreeList<Rec, 4> list{"guarded"};
        uint32_t after[8];
    } owner;
    std::memset(owner.before, 0xAB, sizeof owner.before);
    std::memset(owner.after, 0xAB, sizeof owner.after);

    Rec* objects[4];
    for (Rec*& p : objects) p = owner.list.Alloc(false);
    // The order in which Alloc hands objects out is not relied on: after sorting, objects[0] and
    // objects[3] are the array's first and last element.
    std::sort(std::begin(objects), std::end(objects));
    const uintptr_t first = reinterpret_cast<uintptr_t>(objects[0]);
    const uintptr_t last = reinterpret_cast<uintptr_t>(objects[3]);

    // One object below the array, one past its end (first + 48) and one inside it but off the
    // 12-byte grid. The range check speaks first, so only first + 1 gets as far as the modulo
    // check, where the remainder is 1.
    for (uintptr_t bad : {first - sizeof(Rec), last + sizeof(Rec), first + 1}) {
        SCOPED_TRACE(bad - first);
        handler.reports.clear();
        owner.list.Free(reinterpret_cast<Rec*>(bad));
        EXPECT_EQ(handler.Expressions(),
                  test::Reported({bad == first + 1 ? "(addr - first) % sizeof(T) == 0"
                                                   : "(addr >= first) && (addr <= last)"}));
        EXPECT_EQ(owner.list.Alloc(false), nullptr);  // still empty
    }
    for (uint32_t w : owner.before) EXPECT_EQ(w, 0xABABABABu);
    for (uint32_t w : owner.after) EXPECT_EQ(w, 0xABABABABu);

    // The first and the last object go back and come out again, newest first.
    handler.reports.clear();
    owner.list.Free(objects[0]);
    owner.list.Free(objects[3]);
    EXPECT_TRUE(handler.reports.empty());
    EXPECT_EQ(owner.list.Alloc(false), objects[3]);
    EXPECT_EQ(owner.list.Alloc(false), objects[0]);
    EXPECT_EQ(owner.list.Alloc(false), nullptr);
}

// ---------------------------------------------------------------------------
// MemPool

class MemPoolTest : public WithReports {};

TEST_F(MemPoolTest, StrideFollowsWordAlignment) {
    // Strides are the 20 bytes of word alignment rounded up to a multiple of nWordAlign * 4: 20
    // stays 20 for 4, becomes 24 for 8 and 32 for 16.
    struct Case {
        uint32_t nWordAlign;
        uint32_t stride;
        bool asserts;
    } cases[] = {
        {1, 20, false}, {2, 24, false}, {4, 32, false},
        // Anything else asserts and falls back to word alignment.
        {3, 20, true}, {0, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nWordAlign);
        handler.reports.clear();
        MemPool<Rec> pool(8, 1, "stride", c.nWordAlign);
        EXPECT_EQ(pool.GetStride(), c.stride);
        EXPECT_EQ(handler.Expressions(),
                  test::Reported(c.asserts ? std::vector<std::string>{"(nWordAlign == 1) || "
                                                                      "(nWordAlign == 2) || "
                                                                      "(nWordAlign == 4)"}
                                           : std::vector<std::string>{}));
        // A fresh chunk is handed out in address order, one stride apart.
        auto* p0 = reinterpret_cast<uint8_t*>(pool.Alloc(sizeof(Rec)));
        auto* p1 = reinterpret_cast<uint8_t*>(pool.Alloc(sizeof(Rec)));
        EXPECT_EQ(p1 - p0, ptrdiff_t(c.stride));
    }
}

TEST_F(MemPoolTest, EntriesKeepTheAlignmentOfTheirType) {
    MemPool<Wide> pool(5, 1, "wide", 1);
    // Word alignment is requested, yet the type's own 16 wins: the stride must be a multiple of
    // 16, or the second entry would already be misaligned.
    EXPECT_EQ(pool.GetStride(), 32u);
    for (int i = 0; i < 5; ++i) {
        Wide* p = pool.Alloc(sizeof(Wide));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    }
}

TEST_F(MemPoolTest, StampsEntriesWithSerialNumbers) {
    MemPool<Rec> pool(4, 2, "stamps");
    Rec* p[3];
    for (Rec*& e : p) e = pool.Alloc(sizeof(Rec));
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(StampOf(p[i], sizeof(Rec)), i);
    // The fourth entry was never handed out; it lies one stride behind p[2] and still carries the
    // free stamp.
    const uint8_t* fourth = reinterpret_cast<uint8_t*>(p[2]) + pool.GetStride();
    EXPECT_EQ(StampOf(fourth, sizeof(Rec)), 0xCDCDCDCDu);
    pool.Free(p[1]);
    EXPECT_EQ(StampOf(p[1], sizeof(Rec)), 0xCDCDCDCDu);
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), p[1]);
    // Serials count allocations, not slots: the reused entry gets 3, not its former 1.
    EXPECT_EQ(StampOf(p[1], sizeof(Rec)), 3u);
    EXPECT_EQ(pool.GetNumUsed(), 3u);
    EXPECT_EQ(pool.GetNumFree(), 1u);
    EXPECT_EQ(pool.GetTotal(), 4u);
}

TEST_F(MemPoolTest, ChunkLimitReturnsNullUntilAnEntryComesBack) {
    MemPool<Rec> pool(4, 1, "limit");
    std::vector<Rec*> entries;
    for (int i = 0; i < 4; ++i) entries.push_back(pool.Alloc(sizeof(Rec)));
    for (Rec* e : entries) ASSERT_NE(e, nullptr);
    // Running into the chunk limit is an ordinary result, null without an assertion, unlike a
    // wrong size or a bad Free.
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), nullptr);
    EXPECT_EQ(pool.GetNumChunks(), 1u);
    pool.Free(entries[2]);
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), entries[2]);
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), nullptr);
    EXPECT_TRUE(handler.reports.empty());
}

TEST_F(MemPoolTest, PoolsThatCannotGrowReturnNull) {
    struct Case {
        // Either zero is enough: no chunk may be added, or a chunk would hold no entry. The chunk
        // count stays 0 in both cases.
        uint32_t entriesPerChunk, maxChunks;
    } cases[] = {{4, 0}, {0, 4}};
    for (const Case& c : cases) {
        MemPool<Rec> pool(c.entriesPerChunk, c.maxChunks, "empty");
        EXPECT_EQ(pool.Alloc(sizeof(Rec)), nullptr);
        EXPECT_EQ(pool.GetNumChunks(), 0u);
    }
}

TEST_F(MemPoolTest, RequestLargerThanAnEntryAssertsAndReturnsNull) {
    MemPool<Rec> pool(4, 1, "size");
    EXPECT_EQ(pool.Alloc(sizeof(Rec) + 1), nullptr);
    EXPECT_EQ(handler.Expressions(), test::Reported({"size == sizeof(T)"}));
    EXPECT_EQ(pool.GetNumUsed(), 0u);
    // Not counted: the next entry still gets serial 0.
    EXPECT_EQ(StampOf(pool.Alloc(sizeof(Rec)), sizeof(Rec)), 0u);
}

TEST_F(MemPoolTest, FreeRefusesWhatIsNotALiveEntry) {
    MemPool<Rec> pool(4, 1, "refuse");
    Rec* a = pool.Alloc(sizeof(Rec));
    Rec* b = pool.Alloc(sizeof(Rec));
    Rec outside{};
    pool.Free(b);
    handler.reports.clear();

    pool.Free(nullptr);  // ignored without a report
    EXPECT_TRUE(handler.reports.empty());
    // Foreign memory and a pointer 4 bytes into a live entry fail the lookup of the entry's index.
    // b is found, but its stamp says it is free already, so the stamp check refuses it.
    pool.Free(&outside);
    pool.Free(reinterpret_cast<uint8_t*>(a) + 4);
    pool.Free(b);  // already free
    EXPECT_EQ(handler.Expressions(), test::Reported({"index != kNoLink", "index != kNoLink",
                                                              "GetStamp(pEntry) != kFreeStamp"}));
    EXPECT_EQ(pool.GetNumUsed(), 1u);
    EXPECT_EQ(pool.GetNumFree(), 3u);
    // The free list is intact: three distinct entries, then the limit.
    std::set<Rec*> handed{a};
    // Had the second Free linked b again, b would come out twice and the set would stay below 4.
    for (int i = 0; i < 3; ++i) handed.insert(pool.Alloc(sizeof(Rec)));
    EXPECT_EQ(handed.size(), 4u);
    EXPECT_EQ(handed.count(nullptr), 0u);
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), nullptr);
}

// The leak callback receives just the entry, so it records into a global, which the test clears
// before use.
std::vector<void*> g_leaked;
void RecordLeak(void* entry) { g_leaked.push_back(entry); }

TEST_F(MemPoolTest, ReportLeaksNamesEntriesStillInUse) {
    MemPool<Rec> pool(4, 2, "leaky");
    Rec* e0 = pool.Alloc(sizeof(Rec));
    Rec* e1 = pool.Alloc(sizeof(Rec));
    pool.Free(e0);
    g_leaked.clear();
    // e0 went back, so the one leak is e1, named in the message by its serial 1.
    pool.ReportLeaks(RecordLeak);
    ASSERT_EQ(handler.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(handler.reports[0].kind, WARNING);
        EXPECT_EQ(handler.reports[0].message, "Mempool leaky alloc: 1\n");
    }
    EXPECT_EQ(g_leaked, std::vector<void*>{e1});

    handler.reports.clear();
    pool.Free(e1);
    pool.ReportLeaks(nullptr);
    EXPECT_TRUE(handler.reports.empty());
}

TEST_F(MemPoolTest, CompactGivesBackOnlyCompletelyFreeChunks) {
    // Three chunks of 4 will hold e[0] to e[3], e[4] to e[7] and e[8] to e[11].
    MemPool<Rec> pool(4, 3, "compact");
    EXPECT_EQ(pool.GetNumChunks(), 0u);
    pool.Compact();  // nothing to do
    EXPECT_EQ(pool.GetNumChunks(), 0u);

    Rec* e[12];
    // The entries hold numbers derived from their index, so the checks after Compact can tell
    // whether a live one was overwritten.
    for (uint32_t i = 0; i < 12; ++i) {
        e[i] = pool.Alloc(sizeof(Rec));
        ASSERT_NE(e[i], nullptr);
        *e[i] = Rec{i, i * 2, i * 3};
    }
    ASSERT_EQ(pool.GetNumChunks(), 3u);

    // Nothing completely free yet.
    pool.Free(e[11]);
    // The first and the last chunk now have one hole each but keep live entries, so Compact may
    // release neither.
    pool.Free(e[0]);
    pool.Compact();
    EXPECT_EQ(pool.GetNumChunks(), 3u);

    // The middle chunk empties. Free entries of the last chunk sit at the head
    // and the tail of the free list, so the list must follow that chunk down.
    for (int i = 4; i < 8; ++i) pool.Free(e[i]);
    // The free list now runs 10, 7, 6, 5, 4, 0, 11 from its head; dropping the middle chunk must
    // cut out 7 to 4 and leave 10, 0, 11.
    pool.Free(e[10]);
    pool.Compact();
    EXPECT_EQ(pool.GetNumChunks(), 2u);
    EXPECT_EQ(pool.GetTotal(), 8u);
    EXPECT_EQ(pool.GetNumFree(), 3u);
    EXPECT_EQ(pool.GetNumUsed(), 5u);
    // The last chunk changes its place in the pool's order, not in memory: pointers to live
    // entries stay valid across Compact.
    for (uint32_t i : {1u, 2u, 3u, 8u, 9u}) {
        EXPECT_EQ(e[i]->a, i);
        EXPECT_EQ(e[i]->c, i * 3);
    }
    handler.reports.clear();
    // Five entries are live, and they are reported even though no callback is given.
    pool.ReportLeaks(nullptr);
    EXPECT_EQ(handler.reports.size(), test::Reported(5));

    // The kept free entries come out newest first, then the pool grows again.
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), e[10]);
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), e[0]);
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), e[11]);
    // 5 live, 3 reused and 4 fresh entries make 12, the limit of three chunks.
    std::set<Rec*> fresh;
    for (int i = 0; i < 4; ++i) fresh.insert(pool.Alloc(sizeof(Rec)));
    EXPECT_EQ(fresh.size(), 4u);
    EXPECT_EQ(fresh.count(nullptr), 0u);
    EXPECT_EQ(pool.GetNumChunks(), 3u);
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), nullptr);

    // Entries of a chunk that moved down still go back to the right place.
    pool.Free(e[9]);
    EXPECT_EQ(pool.Alloc(sizeof(Rec)), e[9]);
}

TEST_F(MemPoolTest, CompactOfAnAllFreePoolEmptiesIt) {
    MemPool<Rec> pool(2, 2, "drain");
    Rec* e[4];
    for (Rec*& p : e) p = pool.Alloc(sizeof(Rec));
    for (Rec* p : e) pool.Free(p);
    pool.Compact();
    EXPECT_EQ(pool.GetNumChunks(), 0u);
    EXPECT_EQ(pool.GetTotal(), 0u);
    EXPECT_EQ(pool.GetNumFree(), 0u);
    // The limit applies to the chunks held now, so an emptied pool can grow again.
    EXPECT_NE(pool.Alloc(sizeof(Rec)), nullptr);
    EXPECT_EQ(pool.GetNumChunks(), 1u);
}

// ---------------------------------------------------------------------------
// MemPoolBase: the allocation trap

class MemPoolBaseTest : public WithReports {};

TEST_F(MemPoolBaseTest, TrapReportsTheChosenAllocationOnly) {
    MemPool<Rec> untrapped(16, 1, "quiet");
    for (int i = 0; i < 10; ++i) untrapped.Alloc(sizeof(Rec));
    EXPECT_TRUE(target.writes.empty());

    MemPool<Rec> pool(16, 1, "trapped");
    // The index is compared with the serial, which starts at 0, so 5 traps the sixth allocation.
    pool.SetTrapIndex(5);
    for (int i = 0; i < 5; ++i) pool.Alloc(sizeof(Rec));
    EXPECT_TRUE(target.writes.empty());
    Rec* sixth = pool.Alloc(sizeof(Rec));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Trap on alloc 5 in pool of trapped\n"});
    EXPECT_EQ(StampOf(sixth, sizeof(Rec)), 5u);
    for (int i = 0; i < 5; ++i) pool.Alloc(sizeof(Rec));
    EXPECT_EQ(target.writes.size(), 1u);
    EXPECT_TRUE(handler.reports.empty());
}

// ---------------------------------------------------------------------------
// PoolRegistry

class PoolRegistry : public WithReports {};

std::vector<std::string> g_visits;

// Constructing a probe links it into the pool list through its base. Its overrides only log, and
// "report+fn" versus "report" shows whether a callback was passed.
class ProbePool : public MemPoolBase {
public:
    explicit ProbePool(const char* name) { m_pName = name; }
    void Compact() override { g_visits.push_back(std::string("compact ") + m_pName); }
    void ReportLeaks(ReportFunc pfn) override {
        g_visits.push_back(std::string(pfn ? "report+fn " : "report ") + m_pName);
    }
};

// The names of our probes in visiting order (other pools of the program are skipped).
std::vector<std::string> Walk() {
    g_visits.clear();
    MemPoolBase::CompactAndReportAll();
    std::vector<std::string> names;
    // A probe logs two entries per walk, so one kind is kept. "compact " has 8 characters:
    // "compact B" yields "B".
    for (const std::string& v : g_visits)
        if (v.rfind("compact ", 0) == 0) names.push_back(v.substr(8));
    return names;
}

TEST_F(PoolRegistry, WalksNewestFirstCompactingThenReporting) {
    ProbePool a("A"), b("B");
    g_visits.clear();
    MemPoolBase::CompactAndReportAll();
    const std::vector<std::string> expected{"compact B", "report B", "compact A", "report A"};
    // This check must stop the test first, as begin() + 4 is invalid on a shorter log.
    ASSERT_GE(g_visits.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(g_visits.begin(), g_visits.begin() + 4), expected);
}

TEST_F(PoolRegistry, PoolsDestroyedOutOfOrderUnlinkCleanly) {
    auto* a = new ProbePool("A");
    auto* b = new ProbePool("B");
    auto* c = new ProbePool("C");
    EXPECT_EQ(Walk(), (std::vector<std::string>{"C", "B", "A"}));

    // Deleting through the base pointer relies on a virtual destructor, and the pool must leave
    // the list wherever it sits, or the next walk would follow a dangling link.
    delete static_cast<MemPoolBase*>(b);  // the middle
    EXPECT_EQ(Walk(), (std::vector<std::string>{"C", "A"}));

    auto* d = new ProbePool("D");
    EXPECT_EQ(Walk(), (std::vector<std::string>{"D", "C", "A"}));

    delete a;  // the oldest
    EXPECT_EQ(Walk(), (std::vector<std::string>{"D", "C"}));
    delete d;  // the head
    EXPECT_EQ(Walk(), (std::vector<std::string>{"C"}));
    delete c;
    EXPECT_TRUE(Walk().empty());
}

TEST_F(PoolRegistry, BasePoolIsNamedBaseClassUntilTheDerivedPoolNamesIt) {
    struct Unnamed : MemPoolBase {
        void Compact() override {}
        void ReportLeaks(ReportFunc) override {}
    } unnamed;
    unnamed.ReportTrap();
    // A null name leaves the base's default in place, so the real pool's trap prints BaseClass as
    // well.
    MemPool<Rec> pool(4, 1, nullptr);
    pool.SetTrapIndex(0);
    pool.Alloc(sizeof(Rec));
    ASSERT_EQ(target.writes.size(), 2u);
    EXPECT_EQ(target.writes[0].text, "Trap on alloc 0 in pool of BaseClass\n");
    EXPECT_EQ(target.writes[1].text, "Trap on alloc 0 in pool of BaseClass\n");
}

TEST_F(PoolRegistry, CompactAndReportAllCompactsRealPoolsAndReportsTheirLeaks) {
    auto* pool = new MemPool<Rec>(2, 4, "registered");
    Rec* e[4];
    for (Rec*& p : e) p = pool->Alloc(sizeof(Rec));
    pool->Free(e[0]);
    pool->Free(e[1]);
    pool->Free(e[2]);
    // Chunks hold 2 entries: with e[0] and e[1] back the first chunk is entirely free, while e[3],
    // serial 3, keeps the second alive and is the one leak.
    MemPoolBase::CompactAndReportAll();
    EXPECT_EQ(pool->GetNumChunks(), 1u);
    // Pools elsewhere in the program may report too, so messages are picked by this pool's name.
    std::vector<std::string> ours;
    for (const auto& r : handler.reports)
        if (r.message.find("registered") != std::string::npos) ours.push_back(r.message);
    EXPECT_EQ(ours, test::Reported({"Mempool registered alloc: 3\n"}));
    delete static_cast<MemPoolBase*>(pool);  // the deleting destructor frees the chunks too
}

}  // namespace
