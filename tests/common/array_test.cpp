/*
 * Exercises a growable array, a fixed-capacity array, a key-sorted registry and helpers for bit
 * counts over 32-bit words. The containers with dynamic storage take it from a recording
 * allocator, whose logs of sizes, frees and live blocks are compared with the growth and release
 * that each step should cause. Counted elements reveal a missed or doubled destructor, and an
 * assert handler collects failed checks so that a test can go on past a bad index or a refused
 * allocation. The order of the collected expressions matters, since one call can fail several
 * checks in turn.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/array.h"
#include "common/bitarray.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

using TestAllocator = test::RecordingAllocator;

// An element that keeps a count of the live instances, so a slot that is
// overwritten without being destroyed (or never destroyed) shows up.
struct Counted {
    static int live;
    int v;
    Counted() : v(-1) { ++live; }
    Counted(int x) : v(x) { ++live; }
    Counted(const Counted& o) : v(o.v) { ++live; }
    // Assignment copies v and leaves live alone, because no instance begins or ends.
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};
int Counted::live = 0;

// A default value that the tests can recognise, without a live count.
struct Tagged {
    int v = -1;
};

// No constructor and no default values, so a slot of this type can keep old bytes, which the
// insert test below relies on.
struct Plain {
    uint32_t a;
    uint32_t b;
};

template <typename T>
std::vector<int> Values(Array<T>& arr) {
    std::vector<int> out;
    for (uint32_t i = 0; i < arr.Size(); ++i) out.push_back(static_cast<int>(arr[i].v));
    return out;
}

class ArrayTest : public ::testing::Test {
protected:
    // The count is static and shared by the tests, so a leftover from a failed one must not reach
    // the next.
    void SetUp() override { Counted::live = 0; }
    // Runs after the test body has returned and its local arrays are gone. A positive count means
    // a missed destructor, a negative one a destructor run twice.
    void TearDown() override { EXPECT_EQ(Counted::live, 0); }

    // Fixture members outlive the locals of a test body, so arrays can still return their storage
    // here when they are destroyed.
    TestAllocator alloc;
    AllocParam none;
};

TEST_F(ArrayTest, GrowthDoublesFromOneAndReturnsOldBlocksWithSizeZero) {
    {
        Array<uint32_t> arr(&alloc, &none);
        EXPECT_TRUE(alloc.sizes.empty());  // no storage until the first element
        for (uint32_t i = 0; i < 9; ++i) {
            uint32_t* slot = arr.PushBack(i * 10);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(*slot, i * 10);
        }
        // Capacities run 1, 2, 4, 8, 16 at 4 bytes an element, and the ninth element needs the
        // last step. The empty chain takes no block of its own, so the log holds storage alone.
        // Four blocks were outgrown; the fifth is still in use.
        EXPECT_EQ(alloc.sizes, (std::vector<uint32_t>{4, 8, 16, 32, 64}));
        EXPECT_EQ(alloc.freeSizes, (std::vector<uint32_t>{0, 0, 0, 0}));
        ASSERT_EQ(arr.Size(), 9u);
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(arr[i], i * 10);
        EXPECT_EQ(alloc.refs, 1u);
    }
    EXPECT_TRUE(alloc.live.empty());
    EXPECT_EQ(alloc.refs, 0u);
}

TEST_F(ArrayTest, StorageIsAskedForWithAPrivateCopyOfTheChain) {
    static const char* const kName = "arr";
    AllocParam name(Zu::Allocator::ALLOC_PARAM_NAME, kName);
    AllocParam align(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 16u);
    Array<int> arr(&alloc, &name.Chain(align));
    // Changed after construction but before the first storage request, so an array that kept the
    // caller's pointer would pass on 0 instead of the name.
    name.m_value = 0;  // the caller's records are its own to change
    arr.PushBack(1);
    ASSERT_EQ(alloc.chains.size(), 2u);  // the chain copy, then the storage
    // Chain put align in front of name, so the alignment record is read first.
    EXPECT_EQ(alloc.chains[1],
              (std::vector<std::pair<uint32_t, uintptr_t>>{
                  {Zu::Allocator::ALLOC_PARAM_ALIGNMENT, 16u},
                  {Zu::Allocator::ALLOC_PARAM_NAME, reinterpret_cast<uintptr_t>(kName)}}));
    EXPECT_NE(alloc.heads[1], &align);
}

TEST_F(ArrayTest, ReserveCopiesElementsAndIgnoresSmallerRequests) {
    Array<Counted> arr(&alloc, &none);
    arr.PushBack(Counted(1));
    arr.PushBack(Counted(2));
    // Two pushes have taken the capacity to 1 and then 2, so neither this request nor the next one
    // allocates.
    arr.Reserve(2);
    arr.Reserve(1);
    EXPECT_EQ(alloc.sizes.size(), 2u);
    // Reserve takes the exact count, 5 slots, and does not round up to the 8 that doubling would
    // give.
    arr.Reserve(5);
    EXPECT_EQ(alloc.sizes.back(), 5 * sizeof(Counted));
    EXPECT_EQ(Values(arr), (std::vector<int>{1, 2}));
    EXPECT_EQ(Counted::live, 2);
    arr.PushBack(Counted(3));
    EXPECT_EQ(alloc.sizes.size(), 3u);  // fits in the reserved slots
}

TEST_F(ArrayTest, PushBackOfOwnElementSurvivesGrowth) {
    Array<std::string> arr(&alloc, &none);
    arr.PushBack(std::string(40, 'a'));
    arr.PushBack(std::string(40, 'b'));
    // The argument refers to an element inside the block that growth gives up, so its value has to
    // be secured before that block is destroyed.
    ASSERT_NE(arr.PushBack(arr[0]), nullptr);  // full: the source block is released
    EXPECT_EQ(arr[2], std::string(40, 'a'));
}

TEST_F(ArrayTest, InsertAtTheEndAppends) {
    Array<Counted> arr(&alloc, &none);
    Counted* first = arr.Insert(0);
    ASSERT_NE(first, nullptr);
    first->v = 7;
    arr.PushBack(Counted(8));
    // Index 2 equals the size, which is the highest index Insert accepts; it shifts nothing.
    Counted* last = arr.Insert(2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->v, -1);  // default-constructed
    last->v = 9;
    EXPECT_EQ(Values(arr), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(Counted::live, 3);
}

TEST_F(ArrayTest, InsertAtZeroOnPlainRecordsKeepsTheOldFirstRecordInTheNewSlot) {
    Array<Plain> arr(&alloc, &none);
    arr.PushBack({1, 10});
    arr.PushBack({2, 20});
    arr.PushBack({3, 30});
    // The records move up by one, but for this type the opened slot is not reset: it still reads
    // {1, 10} until the caller fills it. With Counted the new slot reads -1 instead.
    Plain* slot = arr.Insert(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot, &arr[0]);
    ASSERT_EQ(arr.Size(), 4u);
    const uint32_t expected[4][2] = {{1, 10}, {1, 10}, {2, 20}, {3, 30}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(arr[i].a, expected[i][0]) << i;
        EXPECT_EQ(arr[i].b, expected[i][1]) << i;
    }
}

TEST_F(ArrayTest, InsertAndRemoveKeepEveryLiveElementAccountedFor) {
    {
        Array<Counted> arr(&alloc, &none);
        for (int i = 0; i < 4; ++i) arr.PushBack(Counted(i));
        // Four pushes have filled a capacity of 4, so this insert has to grow the storage as well
        // as shift the elements.
        Counted* mid = arr.Insert(2);
        ASSERT_NE(mid, nullptr);
        EXPECT_EQ(mid->v, -1);
        mid->v = 20;
        EXPECT_EQ(Values(arr), (std::vector<int>{0, 1, 20, 2, 3}));
        EXPECT_EQ(Counted::live, 5);

        // From {0, 1, 20, 2, 3} the three calls leave {1, 20, 2, 3}, then {1, 20, 2}, then {1, 2};
        // each index refers to the array as the previous call left it.
        arr.RemoveAt(0);
        arr.RemoveAt(3);  // the last
        arr.RemoveAt(1);
        EXPECT_EQ(Values(arr), (std::vector<int>{1, 2}));
        EXPECT_EQ(Counted::live, 2);
        arr.PushBack(Counted(5));  // into a slot that held a removed element
        // The temporary is gone again by now, so 3 means the reused slot was counted as one new
        // element.
        EXPECT_EQ(Counted::live, 3);
    }
    EXPECT_TRUE(alloc.live.empty());
}

TEST_F(ArrayTest, ElementsThatOwnMemoryAreNotLeakedByInsertOrRemove) {
    Array<std::string> arr(&alloc, &none);
    for (char c : std::string("abcd")) arr.PushBack(std::string(40, c));
    *arr.Insert(1) = std::string(40, 'x');
    // The insert gave a, x, b, c, d; removing index 0 leaves x, b, c, d.
    arr.RemoveAt(0);
    ASSERT_EQ(arr.Size(), 4u);
    EXPECT_EQ(arr[0], std::string(40, 'x'));
    EXPECT_EQ(arr[3], std::string(40, 'd'));
    // Free returns the storage at once, so no block is live although arr is still in scope.
    arr.Free();
    EXPECT_EQ(arr.Size(), 0u);
    EXPECT_TRUE(alloc.live.empty());
}

TEST_F(ArrayTest, AssignmentCopiesCapacityAndElements) {
    Array<Counted> src(&alloc, &none);
    for (int i = 0; i < 3; ++i) src.PushBack(Counted(i));  // capacity 4
    Array<Counted> dst(&alloc, &none);
    dst.PushBack(Counted(99));
    alloc.sizes.clear();
    // src grew 1, 2, 4 for its three elements, and dst takes the capacity of 4 rather than the
    // size of 3. The old element 99 is destroyed, which leaves three live elements on either side.
    dst = src;
    EXPECT_EQ(alloc.sizes, (std::vector<uint32_t>{4 * sizeof(Counted)}));
    EXPECT_EQ(Values(dst), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Counted::live, 6);

    Array<Counted>& same = dst;  // through a reference: the self-assignment is the point
    // Releasing the old storage before copying would destroy the very elements to be read.
    dst = same;
    EXPECT_EQ(Values(dst), (std::vector<int>{0, 1, 2}));

    Array<Counted> empty(&alloc, &none);
    dst = empty;
    EXPECT_EQ(dst.Size(), 0u);
    EXPECT_EQ(Counted::live, 3);
    src.Free();
    // dst is still in scope, so this also shows that assigning an empty array gave its block back.
    EXPECT_TRUE(alloc.live.empty());
}

TEST_F(ArrayTest, BadIndexReportsAndStaysInsideTheStorage) {
    test::RecordingAssertHandler handler;
    Array<Tagged> arr(&alloc, &none);
    arr.PushBack({1});
    arr.PushBack({2});

    // Index 2 equals the size and is already out of range for reading; the reference returned is
    // to a default-valued substitute.
    Tagged& stray = arr[2];
    EXPECT_EQ(stray.v, -1);
    stray.v = 55;  // lands in the out-of-range slot, not in the array
    const Array<Tagged>& view = arr;
    EXPECT_EQ(view[7].v, -1);  // an earlier stray write is not read back

    // With two elements, Insert would accept index 2 as an append, so 3 is the first index it
    // refuses; for RemoveAt that is 2.
    EXPECT_EQ(arr.Insert(3), nullptr);
    arr.RemoveAt(2);
    EXPECT_EQ(Values(arr), (std::vector<int>{1, 2}));
    EXPECT_EQ(handler.Expressions(),
              test::Reported({"m_arr && (idx < m_Size)", "m_arr && (idx < m_Size)",
                                        "objIdx <= m_Size", "objIdx < m_Size"}));
    for (const test::RecordedAssert& report : handler.reports) EXPECT_EQ(report.kind, ASSERT);

    Array<Tagged> empty(&alloc, &none);
    handler.reports.clear();
    EXPECT_EQ(empty[0].v, -1);
    // One call gives two reports here: the index check fails, and then the check for storage.
    empty.RemoveAt(0);
    EXPECT_EQ(handler.Expressions(),
              test::Reported({"m_arr && (idx < m_Size)", "objIdx < m_Size", "m_arr"}));
}

TEST_F(ArrayTest, RefusedStorageLeavesTheArrayAsItWas) {
    test::RecordingAssertHandler handler;
    alloc.refuse = true;
    Array<Counted> arr(&alloc, &none);
    // The failed growth is reported first, then the check that a free slot exists; the null return
    // tells the caller that nothing was added.
    EXPECT_EQ(arr.PushBack(Counted(1)), nullptr);
    EXPECT_EQ(arr.Insert(0), nullptr);
    EXPECT_EQ(arr.Size(), 0u);
    EXPECT_EQ(handler.Expressions(),
              test::Reported({"newArr", "m_arr && (m_Size < m_Capacity)", "newArr",
                                        "m_arr"}));

    // Full storage that cannot grow: every element stays as it was.
    alloc.refuse = false;
    arr.PushBack(Counted(1));
    alloc.refuse = true;
    handler.reports.clear();
    EXPECT_EQ(arr.PushBack(Counted(2)), nullptr);
    // Storage exists this time, so Insert reports the failed growth but not a missing array.
    EXPECT_EQ(arr.Insert(0), nullptr);
    EXPECT_EQ(Values(arr), (std::vector<int>{1}));
    EXPECT_EQ(handler.Expressions(),
              test::Reported({"newArr", "m_arr && (m_Size < m_Capacity)", "newArr"}));

    Array<Counted> src(&alloc, &none);
    alloc.refuse = false;
    src.PushBack(Counted(8));
    src.PushBack(Counted(9));
    alloc.refuse = true;
    handler.reports.clear();
    // src holds two elements and arr has room for one, so new storage is needed. Its refusal must
    // come to light before the old element is given up.
    arr = src;
    EXPECT_EQ(Values(arr), (std::vector<int>{1}));
    EXPECT_EQ(handler.Expressions(), test::Reported({"m_arr"}));
}

TEST_F(ArrayTest, SizeBeyondWhatTheAllocatorCanCarryIsRefused) {
    test::RecordingAssertHandler handler;
    Array<Plain> arr(&alloc, &none);
    // 0x80000000 records of 8 bytes make 0x400000000 bytes, whose low 32 bits are zero. The
    // request must be refused before a truncated size can reach the allocator.
    arr.Reserve(0x80000000u);  // 16 GiB of records
    EXPECT_TRUE(alloc.sizes.empty());
    EXPECT_EQ(handler.Expressions(), test::Reported({"newArr"}));
}

TEST(StaticArrayTest, PushBackFillsUpToCapacityThenRefuses) {
    StaticArray<int, 3> arr;
    EXPECT_EQ(arr.Size(), 0u);
    EXPECT_TRUE(arr.PushBack(1));
    EXPECT_TRUE(arr.PushBack(2));
    EXPECT_TRUE(arr.PushBack(3));
    EXPECT_FALSE(arr.PushBack(4));
    ASSERT_EQ(arr.Size(), 3u);
    EXPECT_EQ(arr[0], 1);
    EXPECT_EQ(arr[2], 3);
}

TEST(StaticArrayTest, RemoveAtMovesLaterElementsDownAndIgnoresSlotsPastTheCount) {
    test::RecordingAssertHandler handler;
    StaticArray<int, 4> arr;
    for (int v : {1, 2, 3}) arr.PushBack(v);
    // Removal has two limits: an index from the count up to the capacity is ignored, while one at
    // or past the capacity is also reported.
    arr.RemoveAt(3);  // at the count, below the capacity: nothing, silently
    EXPECT_EQ(arr.Size(), 3u);
    EXPECT_TRUE(handler.reports.empty());
    arr.RemoveAt(0);
    ASSERT_EQ(arr.Size(), 2u);
    EXPECT_EQ(arr[0], 2);
    EXPECT_EQ(arr[1], 3);
    arr.RemoveAt(4);  // beyond the capacity
    EXPECT_EQ(arr.Size(), 2u);
    EXPECT_EQ(handler.Expressions(), test::Reported({"idx < arrSize"}));
}

TEST(StaticArrayTest, BadIndexReportsAndStaysInsideTheArray) {
    test::RecordingAssertHandler handler;
    StaticArray<int, 2> arr;
    arr.PushBack(5);
    arr[1] = 6;                // a constructed slot past the count
    EXPECT_EQ(arr.Size(), 1u);
    int& stray = arr[2];       // past the array
    EXPECT_EQ(stray, 0);
    stray = 9;
    const StaticArray<int, 2>& view = arr;
    EXPECT_EQ(view[100], 0);
    EXPECT_EQ(arr[0], 5);
    // The reports come from indices 1, 2 and 100: the check compares with the count of 1, not with
    // the capacity of 2.
    EXPECT_EQ(handler.Expressions(),
              test::Reported({"idx < Size()", "idx < Size()", "idx < Size()"}));
}

class RegArrTest : public ::testing::Test {
protected:
    TestAllocator alloc;
    AllocParam none;
    // Declared after the allocator and the chain it is given, so it is built after them and
    // destroyed before them.
    RegArr<int> reg{&alloc, &none};

    std::vector<std::pair<uint32_t, int>> Entries() {
        std::vector<std::pair<uint32_t, int>> out;
        for (uint32_t i = 0; i < reg.Size(); ++i) {
            uint32_t key = 0;
            int value = 0;
            reg.GetAt(static_cast<int32_t>(i), key, value);
            out.emplace_back(key, value);
        }
        return out;
    }
};

TEST_F(RegArrTest, KeysAddedInAnyOrderComeOutAscending) {
    // 0x90000000 has its top bit set, so a signed comparison would sort it before 0. Its remainder
    // modulo 1000 is 104, hence the value 105.
    for (uint32_t key : {50u, 0x90000000u, 10u, 30u, 0u}) {
        int* value = reg.Add(key);
        ASSERT_NE(value, nullptr) << key;
        *value = static_cast<int>(key % 1000) + 1;
    }
    EXPECT_EQ(Entries(), (std::vector<std::pair<uint32_t, int>>{
                             {0u, 1}, {10u, 11}, {30u, 31}, {50u, 51}, {0x90000000u, 105}}));
    // The subscript is a position, not a key: position 1 holds key 10.
    EXPECT_EQ(reg[1], 11);
}

TEST_F(RegArrTest, AddingAPresentKeyReturnsNullAndChangesNothing) {
    *reg.Add(10) = 1;
    *reg.Add(20) = 2;
    // Null means the key is present, so a caller may write through the result of Add without a
    // check only for a key known to be new.
    EXPECT_EQ(reg.Add(10), nullptr);
    EXPECT_EQ(reg.Add(20), nullptr);
    EXPECT_EQ(Entries(), (std::vector<std::pair<uint32_t, int>>{{10u, 1}, {20u, 2}}));
}

TEST_F(RegArrTest, FindLooksUpEveryPositionByBinarySearch) {
    EXPECT_EQ(reg.FindIndex(5), -1);  // empty
    // The keys go in unsorted and end up at positions 0 to 5 in unsigned order. The cast turns
    // 0xFFFFFFFF into -1, and the comparison below uses the same cast.
    for (uint32_t key : {40u, 10u, 30u, 20u, 0xFFFFFFFFu, 50u}) *reg.Add(key) = static_cast<int>(key);
    const struct {
        uint32_t key;
        int32_t index;
    } cases[] = {{10, 0},  {20, 1},  {30, 2},  {40, 3}, {50, 4}, {0xFFFFFFFFu, 5},
                 {0, -1},  {15, -1}, {45, -1}, {51, -1}, {0x80000000u, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(reg.FindIndex(c.key), c.index) << c.key;
        int* value = reg.Find(c.key);
        if (c.index < 0) {
            EXPECT_EQ(value, nullptr) << c.key;
        } else {
            ASSERT_NE(value, nullptr) << c.key;
            EXPECT_EQ(*value, static_cast<int>(c.key));
        }
    }
}

TEST_F(RegArrTest, RemoveDropsOnlyPresentKeys) {
    for (uint32_t key : {1u, 2u, 3u}) *reg.Add(key) = static_cast<int>(key);
    EXPECT_FALSE(reg.Remove(4));
    EXPECT_TRUE(reg.Remove(2));
    EXPECT_FALSE(reg.Remove(2));
    EXPECT_EQ(reg.Find(2), nullptr);
    EXPECT_EQ(Entries(), (std::vector<std::pair<uint32_t, int>>{{1u, 1}, {3u, 3}}));
}

TEST_F(RegArrTest, GetAtWithABadIndexReportsAndLeavesTheOutputs) {
    test::RecordingAssertHandler handler;
    *reg.Add(7) = 70;
    uint32_t key = 123;
    int value = 456;
    // An index of -1 fails both checks, since as an unsigned number it is 0xFFFFFFFF; index 1
    // fails the upper one alone, which makes three reports.
    reg.GetAt(-1, key, value);
    reg.GetAt(1, key, value);
    EXPECT_EQ(key, 123u);
    EXPECT_EQ(value, 456);
    EXPECT_EQ(handler.Expressions(),
              test::Reported({"idx >= 0",
                                        "static_cast< uint32_t >( idx ) < mArr.Size()",
                                        "static_cast< uint32_t >( idx ) < mArr.Size()"}));
}

TEST(BitArrayTest, SetAllAndClearWriteWholeWords) {
    uint32_t words[3] = {0x12345678u, 0x12345678u, 0xA5A5A5A5u};
    // 40 bits reach into a second word, so two whole words are written and the third keeps its
    // pattern as a guard.
    BitArraySetAll(words, 40);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[1], 0xFFFFFFFFu);  // the bits above 40 too
    EXPECT_EQ(words[2], 0xA5A5A5A5u);
    EXPECT_EQ(BitArrayCountSet(words, 40), 40u);
    EXPECT_EQ(BitArrayCountClear(words, 40), 0u);

    BitArrayClear(words, 33);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0xA5A5A5A5u);
    EXPECT_EQ(BitArrayCountClear(words, 33), 33u);

    // A count of zero covers no word, so words[0] keeps its value.
    BitArraySetAll(words, 0);
    EXPECT_EQ(words[0], 0u);
}

TEST(BitArrayTest, CountsOnlyTheBitsBelowTheCount) {
    // Bit i is bit (i mod 32) of word (i / 32).
    const uint32_t words[2] = {0x80000001u, 0xFFFFFF05u};
    // Word 0 has bits 0 and 31 set, and word 1 has bits 0, 2 and 8 to 31. A count of 35 therefore
    // finds 2 + 2 = 4, and 64 finds 2 + 26 = 28.
    const struct {
        uint32_t count;
        uint32_t set;
    } cases[] = {{0, 0}, {1, 1}, {31, 1}, {32, 2}, {33, 3}, {35, 4}, {40, 4}, {64, 28}};
    for (const auto& c : cases) {
        EXPECT_EQ(BitArrayCountSet(words, c.count), c.set) << c.count;
        EXPECT_EQ(BitArrayCountClear(words, c.count), c.count - c.set) << c.count;
    }
}

TEST(BitArrayTest, CopyTakesWholeWords) {
    const uint32_t src[3] = {0x11111111u, 0x22222222u, 0x33333333u};
    uint32_t dst[3] = {0, 0, 0};
    // 33 bits need two words; the second is copied whole although just one of its bits is below
    // the count.
    BitArrayCopy(dst, src, 33);
    EXPECT_EQ(dst[0], 0x11111111u);
    EXPECT_EQ(dst[1], 0x22222222u);
    EXPECT_EQ(dst[2], 0u);
}

}  // namespace
