/*
 * Checks the allocator that holds garbage-collected values and the counters that record
 * allocations and frees. The allocator tests create values in the global pool, drop them through
 * reference counts and a player flush, and compare what a walk over the pool finds with what
 * should still be live. Refused frees are judged by the player's recorded asserts and by the item
 * count. The last test works on two global counter sets, so it resets both before and after.
 */
#include "lumo/lumomemstats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <set>

#include "lumo/lumovaluepools.h"
#include "tests/lumo/lumotestvalues.h"

namespace {

using test::LargeGCValue;
using test::SmallGCValue;

class LumoValueGCAllocatorTest : public test::LumoValueTest {
protected:
    std::multiset<void*> Walk() {
        // A multiset keeps repeated addresses, so an item the walk returns twice makes the
        // comparison fail instead of vanishing.
        std::multiset<void*> seen;
        for (void* item = gpGCPoolManager->FirstAllocated(); item; item = gpGCPoolManager->NextAllocated(item))
            seen.insert(item);
        return seen;
    }
};

TEST_F(LumoValueGCAllocatorTest, LayoutTakesItsBoundsFromTheKindSizes) {
    const uint32_t largest = *std::max_element(std::begin(gLumoValueSizes), std::end(gLumoValueSizes));
    EXPECT_GE(largest, sizeof(LargeGCValue));
    EXPECT_EQ(LumoValueGCAllocator::MaxValueSize(), largest);
    EXPECT_EQ(LumoValueGCAllocator::MinValueSize(), 16u);  // the None value's header
    EXPECT_EQ(gpGCPoolManager->GetMaxSize(), largest);
    EXPECT_EQ(gpGCPoolManager->GetMinSize(), 16u);
}

TEST_F(LumoValueGCAllocatorTest, WalkVisitsEachLiveValueOnceAndSkipsFreedOnes) {
    SmallGCValue* a = new SmallGCValue(LumoVFT_Object);
    LargeGCValue* b = new LargeGCValue(LumoVFT_Array);
    SmallGCValue* c = new SmallGCValue(LumoVFT_Object);
    // The casts give the braced list one element type, since a and b are pointers to different
    // classes.
    for (LumoValue* v : {static_cast<LumoValue*>(a), static_cast<LumoValue*>(b), static_cast<LumoValue*>(c)})
        v->AddRef();
    EXPECT_TRUE(a->getIsAllocated());
    EXPECT_EQ(Walk(), (std::multiset<void*>{a, b, c}));
    b->Release();
    // The walk is compared only after the flush, which carries out the free that the last Release
    // left pending.
    player.Flush();
    EXPECT_EQ(Walk(), (std::multiset<void*>{a, c}));
    gpGCPoolManager->CheckAllocatedCount();
    a->Release();
    c->Release();
    player.Flush();
    EXPECT_TRUE(Walk().empty());
    EXPECT_TRUE(player.asserts.empty()) << player.AssertTexts()[0];
}

TEST_F(LumoValueGCAllocatorTest, WalkCrossesPages) {
    std::vector<SmallGCValue*> values;
    for (int i = 0; i < 1200; ++i) {  // about three pages
        values.push_back(new SmallGCValue(LumoVFT_Object));
        values.back()->AddRef();
    }
    EXPECT_GT(gpGCPoolManager->GetPageCount(), 2u);
    EXPECT_EQ(Walk().size(), values.size());
    player.Flush();
    // Dropping the even indexes leaves gaps all through the pages: 600 of the 1200 values must
    // remain.
    for (size_t i = 0; i < values.size(); i += 2) values[i]->Release();
    player.Flush();
    EXPECT_EQ(Walk().size(), values.size() / 2);
    for (size_t i = 1; i < values.size(); i += 2) values[i]->Release();
    player.Flush();
    EXPECT_TRUE(Walk().empty());
}

TEST_F(LumoValueGCAllocatorTest, WrongSizeAndSecondFreeAreRefused) {
    void* item = gpGCPoolManager->MemAlloc(sizeof(SmallGCValue));
    SmallGCValue* value = ::new (item) SmallGCValue(LumoVFT_Object);
    value->AddRef();
    const uint32_t held = gpGCPoolManager->GetItemsAllocated();
    // The block was allocated with sizeof(SmallGCValue), so a free naming 16 bytes is reported and
    // leaves the value alive and counted.
    gpGCPoolManager->MemFree(value, 16);
    EXPECT_EQ(player.AssertTexts(), test::Reported({"MemFree was passed the wrong size for this object!"}));
    EXPECT_EQ(gpGCPoolManager->GetItemsAllocated(), held);
    value->Release();
    player.Flush();  // the proper free
    player.ClearRecords();
    gpGCPoolManager->MemFree(item, sizeof(SmallGCValue));
    EXPECT_EQ(player.AssertTexts(),
              test::Reported({"MemFree Was called on a value that was already deallocted!"}));
    EXPECT_EQ(gpGCPoolManager->GetItemsAllocated(), held - 1);
}

TEST(LumoMemStatsTest, FrameResetLeavesTheTotals) {
    gLumoMemStats.Reset();
    gLumoFrameMemStats.Reset();
    LumoMemStats::CountGCAlloc(32);
    // The first four fields hold allocations, frees, bytes allocated and bytes freed overall, the
    // last four the same for collected values; one collected allocation of 32 bytes fills both
    // halves.
    const LumoMemStats expected = {1, 0, 32, 0, 1, 0, 32, 0};
    EXPECT_EQ(gLumoMemStats, expected);
    EXPECT_EQ(gLumoFrameMemStats, expected);
    gLumoFrameMemStats.Reset();
    LumoMemStats::CountFree(8);
    LumoMemStats totals, frame;
    LumoGetMemStats(&totals);
    LumoGetFrameMemStats(&frame);
    EXPECT_EQ(totals, (LumoMemStats{1, 1, 32, 8, 1, 0, 32, 0}));
    EXPECT_EQ(frame, (LumoMemStats{0, 1, 0, 8, 0, 0, 0, 0}));
    EXPECT_EQ(frame + expected, totals);
    gLumoMemStats.Reset();
    gLumoFrameMemStats.Reset();
}

}  // namespace
