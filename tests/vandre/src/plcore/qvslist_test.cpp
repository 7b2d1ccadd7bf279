/*
 * Exercises the growable list of fixed-size entries against a memory table that records
 * allocations and can be told to refuse them. Tests read the list record's fields beside the
 * function results, so growth, failure and handover are checked on the state itself. A list made
 * in a test has to be destroyed or handed over there, because the fixture's teardown fails on
 * blocks still live after the memory layer closes.
 */
#include "vandre/src/plcore/qvslist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"

namespace {

using test::TakeError;

class QvSListTest : public ::testing::Test {
protected:
    // A pending error is read out before the test starts, so a later TakeError sees one the test
    // itself raised.
    void SetUp() override {
        ASSERT_TRUE(_qvMemoryOpen(&memory.table));
        QvError drained;
        QvErrorGet(&drained);
    }
    void TearDown() override {
        _qvMemoryClose();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    test::RecordingMemoryTable memory;
    test::RecordingEngineDebugHandler debug;
};

TEST_F(QvSListTest, CreationAsksForTwentyEntriesOfAResizableArray) {
    // Drops the records of earlier allocations, so that index 0 below is the list record and index
    // 1 its array.
    memory.allocations.clear();
    QvSList* list = _qvSListCreate(8, 0x30114);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(memory.allocations.size(), 2u);
    EXPECT_EQ(memory.allocations[0].hint, 0x30000u);  // the record
    // Room for 20 entries of 8 bytes, taken before the first entry is added.
    EXPECT_EQ(memory.allocations[1].size, 160u);
    // Creation adds the bit 0x1000000 to the caller's hint: 0x30114 becomes 0x1030114.
    EXPECT_EQ(memory.allocations[1].hint, 0x1030114u);
    EXPECT_EQ(list->numElementsFilled, 0);
    EXPECT_EQ(list->numElementsAlloced, 20);
    EXPECT_EQ(_qvSListGetArray(list), nullptr);  // empty
    // Begin and end coincide on an empty list, so a loop between them runs zero times even though
    // GetArray gives null.
    EXPECT_EQ(_qvSListGetBegin(list), _qvSListGetEnd(list));
    EXPECT_TRUE(_qvSListDestroy(list));
}

TEST_F(QvSListTest, SingleAdditionsGrowByAQuarter) {
    QvSList* list = _qvSListCreate(8, 0);
    ASSERT_NE(list, nullptr);
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 48; ++i) {
        auto* entry = static_cast<int64_t*>(_qvSListGetNewEntry(list, 0x30114));
        ASSERT_NE(entry, nullptr);
        *entry = i;
        if (capacities.empty() || capacities.back() != list->numElementsAlloced)
            capacities.push_back(list->numElementsAlloced);
    }
    // A full list grows by a quarter of its capacity, rounded down: 25 + 6 = 31, 31 + 7 = 38, 38 +
    // 9 = 47, 47 + 11 = 58. The 48th entry is the one that finds 47 slots full, which is why the
    // loop runs to 48.
    EXPECT_EQ(capacities, (std::vector<int32_t>{20, 25, 31, 38, 47, 58}));
    EXPECT_EQ(memory.allocations.back().size, 58u * 8);
    EXPECT_EQ(memory.allocations.back().hint, 0x30114u);  // the caller's hint as given
    for (int32_t i = 0; i < 48; ++i)
        EXPECT_EQ(*static_cast<int64_t*>(_qvSListGetEntry(list, i)), i);
    EXPECT_EQ(_qvSListGetEnd(list), static_cast<uint8_t*>(_qvSListGetBegin(list)) + 48 * 8);
    _qvSListDestroy(list);
}

TEST_F(QvSListTest, SeveralEntriesGrowByCountAndAQuarter) {
    QvSList* list = _qvSListCreate(4, 0);
    ASSERT_NE(_qvSListGetNewEntries(list, 14, 0), nullptr);
    EXPECT_EQ(list->numElementsAlloced, 20);  // 14 below 20: no growth
    auto* fifteenth = static_cast<uint8_t*>(_qvSListGetNewEntry(list, 0));
    auto* first = static_cast<uint8_t*>(_qvSListGetNewEntries(list, 5, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(list->numElementsAlloced, 30);  // 15 + 5 reaches 20: 5 + 20 + 5
    EXPECT_EQ(list->numElementsFilled, 20);
    // Compared with the entries pointer as it is after the growth, since growing may move the
    // array; the new block starts behind the 15 entries already there.
    EXPECT_EQ(first, list->entries + 15 * 4);
    (void)fifteenth;
    _qvSListDestroy(list);
}

TEST_F(QvSListTest, NoMemoryLeavesTheListAsItWas) {
    QvSList* list = _qvSListCreate(4, 0);
    // Nineteen at once stay below 20 and do not grow the array; the single entry after them takes
    // the last slot. Asking for 20 at once would already reach the capacity and grow it.
    ASSERT_NE(_qvSListGetNewEntries(list, 19, 0), nullptr);
    ASSERT_NE(_qvSListGetNewEntry(list, 0), nullptr);
    uint8_t* before = list->entries;
    // Zero refuses each further allocation, a positive number lets that many through, and -1 lifts
    // the limit.
    memory.allowed = 0;
    EXPECT_EQ(_qvSListGetNewEntry(list, 0), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOMEM);
    EXPECT_EQ(_qvSListGetNewEntries(list, 3, 0), nullptr);
    EXPECT_EQ(list->entries, before);
    EXPECT_EQ(list->numElementsFilled, 20);
    EXPECT_EQ(list->numElementsAlloced, 20);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.TextsOf(qvDEBUGERROR).size(), 2u);
        // The refused growth was from 20 to 25 entries of 4 bytes, hence 100 bytes.
        EXPECT_NE(debug.TextsOf(qvDEBUGERROR)[0].find("Unable to allocate 100 bytes of memory"),
                  std::string::npos);
    }
    memory.allowed = -1;
    _qvSListDestroy(list);

    // Creation frees the record again when the array cannot be had.
    memory.allowed = 1;
    EXPECT_EQ(_qvSListCreate(4, 0), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NOMEM);
    // Now the record itself is refused, so creation fails before there is anything to free.
    memory.allowed = 0;
    EXPECT_EQ(_qvSListCreate(4, 0), nullptr);
}

TEST_F(QvSListTest, RemovingEntries) {
    QvSList* list = _qvSListCreate(4, 0);
    for (int32_t i = 0; i < 6; ++i) *static_cast<int32_t*>(_qvSListGetNewEntry(list, 0)) = i;
    // The entries behind the removed one move down and keep their order, so an index held past it
    // now names the next entry.
    EXPECT_TRUE(_qvSListDestroyEntry(list, 1));
    std::vector<int32_t> left(static_cast<int32_t*>(_qvSListGetBegin(list)),
                              static_cast<int32_t*>(_qvSListGetEnd(list)));
    EXPECT_EQ(left, (std::vector<int32_t>{0, 2, 3, 4, 5}));
    _qvSListDestroyEndEntries(list, 2);
    EXPECT_EQ(_qvSListGetNumEntries(list), 3);
    _qvSListEmpty(list);
    EXPECT_EQ(_qvSListGetNumEntries(list), 0);
    EXPECT_EQ(list->numElementsAlloced, 20);  // the array stays
    // Releasing the array leaves the record in place, so the list still has to be destroyed.
    EXPECT_TRUE(_qvSListReleaseArray(list));
    _qvSListDestroy(list);
}

TEST_F(QvSListTest, BadIndexesAssertAndChangeNothing) {
    QvSList* list = _qvSListCreate(4, 0);
    for (int32_t i = 0; i < 3; ++i) *static_cast<int32_t*>(_qvSListGetNewEntry(list, 0)) = i;
    // Three entries are filled, so 3 is the first index past the end although the array has room
    // for 20.
    EXPECT_FALSE(_qvSListDestroyEntry(list, 3));
    EXPECT_FALSE(_qvSListDestroyEntry(list, -1));
    EXPECT_EQ(_qvSListGetEntry(list, 3), nullptr);
    _qvSListDestroyEndEntries(list, 4);
    _qvSListDestroyEndEntries(list, -1);
    EXPECT_EQ(_qvSListGetNewEntries(list, 0, 0), nullptr);
    EXPECT_EQ(_qvSListCreate(0, 0), nullptr);
    EXPECT_EQ(_qvSListGetNumEntries(list), 3);

    if constexpr (test::kReportsChecks) {
        const std::vector<std::string> asserts = debug.TextsOf(qvDEBUGASSERT);
        // One for each bad call above, in call order. Number 4, from the negative amount, is
        // counted but its text is not compared.
        ASSERT_EQ(asserts.size(), 7u);
        const std::string index = "(entry >= 0) && (entry < sList->numElementsFilled)";
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(asserts[i].find(index), std::string::npos) << asserts[i];
        EXPECT_NE(asserts[3].find("amount <= sList->numElementsFilled"), std::string::npos);
        EXPECT_NE(asserts[5].find("count > 0"), std::string::npos);
        EXPECT_NE(asserts[6].find("size > 0"), std::string::npos);
    }
    _qvSListDestroy(list);
}

TEST_F(QvSListTest, ToArrayHandsTheArrayOver) {
    QvSList* list = _qvSListCreate(4, 0);
    *static_cast<int32_t*>(_qvSListGetNewEntry(list, 0)) = 77;
    // The array now belongs to the caller, who frees it with _qvSListDestroyArray; the list
    // pointer must not be used again.
    auto* array = static_cast<int32_t*>(_qvSListToArray(list));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array[0], 77);
    EXPECT_EQ(memory.live.size(), 1u);  // the record is gone
    EXPECT_TRUE(_qvSListDestroyArray(array));

    // An empty list gives nothing and frees both.
    EXPECT_EQ(_qvSListToArray(_qvSListCreate(4, 0)), nullptr);
    EXPECT_TRUE(memory.live.empty());
}

}  // namespace
