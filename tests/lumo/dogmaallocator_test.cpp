/*
 * Drives the pool allocator through raw items (AllocateItem, DeallocateItem) and through tagged
 * buffers (Allocate, Deallocate), which carry a size tag in front. Each test builds a LumoTestHost
 * first, because the pool takes its pages and oversized blocks from it, and deletes the pool while
 * the host still stands. Small requests are rounded to a size class and come from a free list or
 * are carved from a page; the rest go to the host. The counters, the returned addresses and the
 * host's live blocks tell these paths apart.
 */
#include "lumo/dogmaallocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/lumo_test_player.h"

namespace {

using test::LumoTestHost;

// The general manager's configuration.
DogmaAllocator* NewGeneral(uint32_t pageSize = 16384) {
    // 256 is the largest size served from pages. The false flags leave free items with just the
    // link at offset 0. The caller deletes the pool.
    return new DogmaAllocator(pageSize, pageSize, 4, 256, 0, false, 0, false, 0);
}

// Matches the start address of a live host block, so an item carved out of the middle of a page is
// not found.
bool Holds(const LumoTestHost& host, const void* p) { return host.live.count(const_cast<void*>(p)) != 0; }

TEST(DogmaAllocatorTest, SizesRoundToClassesAndLargeOnesGoToTheHost) {
    LumoTestHost host;
    DogmaAllocator* pool = NewGeneral();
    struct Case {
        uint32_t size;
        uint32_t rounded;  // 0: served by the host
    };
    const Case cases[] = {{0, 8}, {1, 8}, {3, 8}, {8, 8}, {9, 16}, {255, 256}, {256, 256}, {257, 0}, {5000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const uint32_t before = pool->GetBytesAllocated();
        // Taken after construction, when the first page already exists, so a carved item must
        // leave this count alone.
        const size_t hostBlocks = host.live.size();
        void* p = pool->AllocateItem(c.size);
        ASSERT_NE(p, nullptr);
        if (c.rounded == 0) {
            EXPECT_EQ(pool->GetBytesAllocated(), before);
            EXPECT_TRUE(Holds(host, p));
            EXPECT_EQ(host.live[p], c.size);  // the host gets the size asked, unrounded
        } else {
            EXPECT_EQ(pool->GetBytesAllocated() - before, c.rounded);
            EXPECT_EQ(host.live.size(), hostBlocks);
        }
        pool->DeallocateItem(p, c.size);
        EXPECT_EQ(pool->GetBytesAllocated(), before);
    }
    EXPECT_EQ(pool->GetItemsAllocated(), 0u);
    delete pool;
    EXPECT_TRUE(host.asserts.empty());
}

TEST(DogmaAllocatorTest, LastFreedIsFirstReusedAndFillsMarkPagesAndFreedItems) {
    LumoTestHost host;
    DogmaAllocator* pool = NewGeneral();
    uint8_t* a = static_cast<uint8_t*>(pool->AllocateItem(40));
    uint8_t* b = static_cast<uint8_t*>(pool->AllocateItem(40));
    EXPECT_EQ(b, a + 40);  // carved front to back
    EXPECT_EQ(a[0], 0x0D);
    EXPECT_EQ(b[39], 0x0D);
    pool->DeallocateItem(a, 40);
    pool->DeallocateItem(b, 40);
    for (int i = 8; i < 40; ++i) ASSERT_EQ(b[i], 0xCD) << i;  // past the free link
    EXPECT_EQ(pool->GetItemsInFreeLists(), 2u);
    // Freed last, b heads the list: the request for 33 rounds up to 40 and gets b, and the next
    // one gets a.
    EXPECT_EQ(pool->AllocateItem(33), b);
    EXPECT_EQ(pool->AllocateItem(40), a);
    // Two carved and two reused items make four allocations, though no more than two were held at
    // a time.
    EXPECT_EQ(pool->GetSizeStats(40).mnAllocations, 4u);
    EXPECT_EQ(pool->GetSizeStats(40).mnPeak, 2u);
    pool->DeallocateItem(a, 40);
    pool->DeallocateItem(b, 40);
    delete pool;
}

TEST(DogmaAllocatorTest, CarvesFromTheNewestPageThatFits) {
    LumoTestHost host;
    const uint32_t pageSize = 16 + 256;  // one header and 256 bytes of items
    DogmaAllocator* pool = NewGeneral(pageSize);
    void* big = pool->AllocateItem(200);   // first page: 56 bytes left
    void* next = pool->AllocateItem(100);  // 104 bytes: a second page
    EXPECT_EQ(pool->GetPageCount(), 2u);
    void* small = pool->AllocateItem(104);  // fits the newest page, which keeps 48
    EXPECT_EQ(static_cast<uint8_t*>(small), static_cast<uint8_t*>(next) + 104);
    void* older = pool->AllocateItem(208);  // no page fits: a third, which keeps 48
    EXPECT_EQ(pool->GetPageCount(), 3u);
    // The two newer pages have 48 bytes left each, so the search must go back to the first, where
    // exactly 56 remain.
    void* last = pool->AllocateItem(56);  // only the oldest page still fits it
    EXPECT_EQ(static_cast<uint8_t*>(last), static_cast<uint8_t*>(big) + 200);
    EXPECT_EQ(pool->GetPageCount(), 3u);
    for (auto [p, n] : {std::pair{big, 200u}, {next, 100u}, {small, 104u}, {older, 208u}, {last, 56u}})
        pool->DeallocateItem(p, n);
    EXPECT_EQ(pool->GetBytesAllocated(), 0u);
    // The total counts carved bytes, not page tails: 200 + 104 + 104 + 208 + 56 = 672 of the 768
    // in three pages.
    EXPECT_EQ(pool->GetBytesInFreeLists(), pool->GetTotalBytesUsed());
    delete pool;
    EXPECT_TRUE(host.asserts.empty());
}

TEST(DogmaAllocatorTest, CountersMatchTheCarvedTotalAfterAnySequence) {
    LumoTestHost host;
    DogmaAllocator* pool = NewGeneral(4096);
    std::mt19937 random(7);
    std::vector<std::pair<void*, uint32_t>> held;
    for (int step = 0; step < 5000; ++step) {
        if (held.empty() || random() % 3 != 0) {
            // Sizes run from 0 to 299 and the tag adds 8, so requests above 248 pass through the
            // host and the run mixes both paths.
            const uint32_t size = random() % 300;
            held.push_back({pool->Allocate(size), size});
        } else {
            const size_t i = random() % held.size();
            pool->Deallocate(held[i].first, held[i].second);
            held[i] = held.back();
            held.pop_back();
        }
        // Each carved byte belongs either to a held item or to a free list, and host blocks count
        // in neither sum.
        ASSERT_EQ(pool->GetBytesAllocated() + pool->GetBytesInFreeLists(), pool->GetTotalBytesUsed());
    }
    for (auto [p, n] : held) pool->Deallocate(p, n);
    EXPECT_EQ(pool->GetItemsAllocated(), 0u);
    delete pool;
    EXPECT_TRUE(host.asserts.empty());
}

TEST(DogmaAllocatorTest, FreeItemsKeepTheirSizeAndBothLinksWhenAsked) {
    LumoTestHost host;
    // Next link at 0, size at 8, previous link at 16.
    DogmaAllocator* pool = new DogmaAllocator(16384, 16384, 24, 128, 0, true, 8, true, 16);
    uint8_t* a = static_cast<uint8_t*>(pool->AllocateItem(30));
    uint8_t* b = static_cast<uint8_t*>(pool->AllocateItem(30));
    pool->DeallocateItem(a, 30);
    pool->DeallocateItem(b, 30);
    uint32_t size;
    std::memcpy(&size, b + 8, sizeof size);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(size & 1, 0u);
    uint8_t* prev;
    std::memcpy(&prev, a + 16, sizeof prev);
    EXPECT_EQ(prev, b);  // the older item points back at the head
    EXPECT_EQ(pool->AllocateItem(32), b);
    // Taking b made a the head, so its back link must be cleared or it would point into a buffer
    // in use.
    std::memcpy(&prev, a + 16, sizeof prev);
    EXPECT_EQ(prev, nullptr);
    EXPECT_EQ(pool->AllocateItem(32), a);
    pool->DeallocateItem(a, 32);
    pool->DeallocateItem(b, 32);
    delete pool;
    EXPECT_TRUE(host.asserts.empty());
}

TEST(DogmaAllocatorTest, TaggedBuffersRecordTheirSize) {
    LumoTestHost host;
    DogmaAllocator* pool = NewGeneral();
    void* empty = pool->Allocate(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(pool->TaggedSize(empty), 0);
    void* large = pool->Allocate(1000);  // through the host, tag and all
    // The host block begins at the tag, 8 bytes before the pointer handed out.
    EXPECT_TRUE(Holds(host, static_cast<uint8_t*>(large) - DogmaAllocator::kTagSize));
    EXPECT_EQ(pool->TaggedSize(large), 1000);
    pool->Deallocate(empty, 0);
    pool->Deallocate(large, 1000);
    EXPECT_EQ(pool->GetItemsAllocated(), 0u);
    delete pool;
    EXPECT_TRUE(host.asserts.empty());
}

// Every refused free reports and leaves the counters and the lists as they were.
TEST(DogmaAllocatorTest, MisusedFreesAreReportedAndChangeNothing) {
    LumoTestHost host;
    DogmaAllocator* pool = NewGeneral();
    void* buffer = pool->Allocate(20);
    void* freed = pool->Allocate(20);
    pool->Deallocate(freed, 20);
    uint8_t foreign[64] = {};
    struct Case {
        const char* name;
        void* p;
        uint32_t size;
        const char* message;
    };
    // The second free reads as a wrong size because the free link now lies over the tag. The
    // foreign pointer sits 8 bytes into its array so that a tag read stays inside it, and its
    // message shows that ownership is checked ahead of the size.
    const Case cases[] = {
        {"null", nullptr, 20, "Attempting to Deallocate NULL pointer!"},
        {"wrong size", buffer, 24, "Buffer Deallocated with the wrong Size!!!!"},
        {"second free", freed, 20, "Buffer Deallocated with the wrong Size!!!!"},
        {"foreign", foreign + 8, 20, "Error! Deallocate recieved pointer to object that was not allocated here!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        pool->Deallocate(c.p, c.size);
        EXPECT_EQ(host.AssertTexts(), test::Reported({c.message}));
        EXPECT_EQ(pool->GetItemsAllocated(), 1u);
        EXPECT_EQ(pool->GetItemsInFreeLists(), 1u);
    }
    host.ClearRecords();
    pool->DeallocateItem(foreign, 16);
    EXPECT_EQ(host.AssertTexts(),
              test::Reported({"Error! Deallocate recieved pointer to object that was not allocated here!"}));
    EXPECT_EQ(pool->Allocate(20), freed);  // the free list is intact
    pool->Deallocate(freed, 20);
    pool->Deallocate(buffer, 20);
    delete pool;
}

TEST(DogmaAllocatorTest, RequestsAFreshPageCannotHoldGoToTheHost) {
    LumoTestHost host;
    DogmaAllocator* pool = NewGeneral(16 + 64);
    void* p = pool->AllocateItem(100);  // below the largest class, above a page
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Holds(host, p));
    EXPECT_EQ(pool->GetItemsAllocated(), 0u);
    // 100 is within the class range, so the free must agree with the allocation's choice of the
    // host, or the block would land in a free list.
    pool->DeallocateItem(p, 100);
    EXPECT_FALSE(Holds(host, p));
    void* tagged = pool->Allocate(60);  // 68 bytes with its tag: also the host's
    pool->Deallocate(tagged, 60);
    // The one page dates from construction; neither request fitted its 64 bytes or added another.
    EXPECT_EQ(pool->GetPageCount(), 1u);
    delete pool;
    EXPECT_TRUE(host.asserts.empty());
}

TEST(DogmaAllocatorTest, ManagerTakesAndReturnsOnlyHostMemory) {
    LumoTestHost host;
    DogmaAllocator* pool = NewGeneral(1024);
    // Each takes 108 bytes with its tag, rounded to 112, so a page with 1008 usable bytes holds 9
    // and the loop needs 12 pages.
    for (int i = 0; i < 100; ++i) pool->Allocate(100);  // several pages, left allocated
    EXPECT_GT(pool->GetPageCount(), 5u);
    delete pool;
    // Buffers never freed go back with their pages when the pool is deleted.
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(host.sizeMismatches, 0u);
}

}  // namespace
