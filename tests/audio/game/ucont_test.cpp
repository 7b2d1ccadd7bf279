// The audio containers: list order and links, the pool's free list, the
// stacks' moves, the queue's wrap and the buffer's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/game/util/ucont.h"
#include "tests/audio/game/audiofixture.h"

namespace {

// `links` has to stay the first member: Draw() and ByValue() cast a node pointer straight back to
// its Item.
struct Item {
    UListNode links;
    int value;
};

// The values from head to tail, checking the back links on the way.
std::string Draw(const UList& list) {
    // Values are joined without a separator, so the expected strings are readable only while each
    // value is a single digit.
    std::string out;
    const UListNode* prev = nullptr;
    for (const UListNode* n = list.head; n != nullptr; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        out += std::to_string(reinterpret_cast<const Item*>(n)->value);
        prev = n;
    }
    // The last node visited must be the tail; for an empty list both are null.
    EXPECT_EQ(list.tail, prev);
    return out;
}

// Positive when the listed value is higher, negative when it is lower. With 5 listed and 8
// arriving, the result is -3 and the new node goes in front.
int ByValue(const UListNode* listed, const UListNode* node) {
    return reinterpret_cast<const Item*>(listed)->value - reinterpret_cast<const Item*>(node)->value;
}
// Calls all nodes equal, so sorted insertion falls back to arrival order.
int Never(const UListNode*, const UListNode*) { return 0; }

// Six unlinked items, with values equal to their indices, and a list of only four slots, so that a
// test can fill it past its limit.
class UListTest : public ::testing::Test {
protected:
    UListTest() {
        for (int i = 0; i < 6; ++i) items[i] = Item{{nullptr, nullptr}, i};
        UList_Reset(&list, 4);
    }
    UListNode* N(int i) { return &items[i].links; }

    test::RecordingAssertHandler asserts;
    Item items[6];
    UList list{};
};

TEST_F(UListTest, PushPopAndInsertKeepBothLinks) {
    UList_PushTail(&list, N(1));
    UList_PushTail(&list, N(2));
    UList_PushHead(&list, N(0));
    EXPECT_EQ(Draw(list), "012");
    UList_InsertAt(&list, N(3), N(2));  // in front of the tail
    EXPECT_EQ(Draw(list), "0132");
    // First a node from the middle, then the tail: the second removal has to move list.tail back
    // to item 3.
    UList_DeleteAt(&list, N(1));
    UList_DeleteAt(&list, N(2));
    EXPECT_EQ(Draw(list), "03");
    EXPECT_EQ(UList_PopHead(&list), N(0));
    EXPECT_EQ(UList_PopTail(&list), N(3));
    EXPECT_EQ(Draw(list), "");
    EXPECT_EQ(list.nitems, 0);
    // With no position node given, insertion into an empty list makes the node both head and tail.
    UList_InsertAt(&list, N(4), nullptr);
    EXPECT_EQ(Draw(list), "4");
    UList_DeleteAt(&list, N(4));  // the only node
    EXPECT_EQ(Draw(list), "");
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(UListTest, SortedInsertionGoesBeforeTheFirstLowerNode) {
    // A list held in descending order: a node goes before the first lower one.
    items[0].value = 5;
    items[1].value = 3;
    items[2].value = 8;
    items[3].value = 3;
    // The list grows as 5, then 53, then 853, then 8533.
    for (int i = 0; i < 4; ++i) UList_InsertSorted(&list, N(i), ByValue);
    EXPECT_EQ(Draw(list), "8533");
    EXPECT_EQ(list.head, N(2));
    EXPECT_EQ(list.tail, N(3));  // equal values keep their arrival order

    UList other{};
    UList_Reset(&other, 4);
    UList_InsertSorted(&other, N(4), Never);
    UList_InsertSorted(&other, N(5), Never);
    EXPECT_EQ(other.head, N(4));
    EXPECT_EQ(other.tail, N(5));
}

TEST_F(UListTest, AFullListAssertsButStillLinksAndAnEmptyOneRefusesToPop) {
    for (int i = 0; i < 5; ++i) UList_PushTail(&list, N(i));
    // The count expected from test::Reported() follows the build, because assertions are recorded
    // only where kReportsChecks is set.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "!((plist)->nitems >= (plist)->nslots)");
        EXPECT_NE(asserts.reports[0].message.find("list already full: 4.\n"), std::string::npos);
    }
    // The fifth node is linked although the list has four slots: the assertion reports the
    // overflow but does not prevent it.
    EXPECT_EQ(Draw(list), "01234");

    UList empty{};
    UList_Reset(&empty, 2);
    EXPECT_EQ(UList_PopHead(&empty), nullptr);
    EXPECT_EQ(UList_PopTail(&empty), nullptr);
    // Counts from the start of the test: one for the overflow and one for each pop from the empty
    // list.
    ASSERT_EQ(asserts.reports.size(), test::Reported(3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[1].expression, "!((plist)->nitems == 0)");
        EXPECT_EQ(asserts.reports[2].expression, "!((plist)->nitems == 0)");
    }
    // A refused pop must not take the count below zero.
    EXPECT_EQ(empty.nitems, 0);
}

// ------------------------------------------------------------------ pools

struct Slot {
    // The pool keeps its free list in the first pointer of each slot, so the fields that have to
    // survive a free come after it.
    void* link;
    uint32_t index;
    uintptr_t user;
};

// UPool_Init runs this for each slot and passes its own last argument on as `user`. It leaves
// `link` alone, since that word belongs to the pool.
void SlotInit(UPool*, uint32_t index, void* slot, uintptr_t user) {
    static_cast<Slot*>(slot)->index = index;
    static_cast<Slot*>(slot)->user = user;
}

TEST(UPool, SlotsComeInOrderAndTheLastFreedIsReusedFirst) {
    Slot storage[3];
    UPool pool{};
    ASSERT_TRUE(UPool_Init(&pool, 3, sizeof(Slot), storage, SlotInit, 77));
    EXPECT_EQ(pool.flags, 0u);  // the buffer is the caller's
    EXPECT_EQ(storage[2].link, &pool);  // the pool record ends the free list
    EXPECT_EQ(storage[1].user, 77u);
    EXPECT_EQ(UPool_Alloc(&pool), &storage[0]);
    EXPECT_EQ(UPool_Alloc(&pool), &storage[1]);
    EXPECT_EQ(UPool_Alloc(&pool), &storage[2]);
    EXPECT_EQ(UPool_Alloc(&pool), nullptr);
    EXPECT_EQ(pool.nfree, 0u);
    // Freed slots go on the front of the list: after freeing 2 and then 1, the next two
    // allocations return 1 and then 2.
    UPool_Free(&pool, &storage[2]);
    UPool_Free(&pool, &storage[1]);
    EXPECT_EQ(UPool_Alloc(&pool), &storage[1]);
    EXPECT_EQ(UPool_Alloc(&pool), &storage[2]);
    EXPECT_EQ(UPool_GetItemByIndex(&pool, 2), &storage[2]);
    // The index written at init is still there after the slot was allocated, freed and allocated
    // again.
    EXPECT_EQ(storage[2].index, 2u);
    UPool_Destroy(&pool);
    EXPECT_EQ(pool.slotBuff, nullptr);
    EXPECT_EQ(pool.nslots, 0u);
}

TEST(UPool, MisuseIsRefusedAfterItsAssertion) {
    test::RecordingAssertHandler asserts;
    UPool pool{};
    EXPECT_EQ(UPool_Alloc(&pool), nullptr);
    Slot storage[2];
    EXPECT_FALSE(UPool_Init(&pool, 0, sizeof(Slot), storage, nullptr, 0));
    // A free slot must hold a pointer, and 4 bytes are too few where pointers take 8.
    EXPECT_FALSE(UPool_Init(&pool, 2, 4, storage, nullptr, 0));  // no room for the link
    ASSERT_TRUE(UPool_Init(&pool, 2, sizeof(Slot), storage, nullptr, 0));
    // Valid indices are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(UPool_GetItemByIndex(&pool, 2), nullptr);
    EXPECT_EQ(asserts.Expressions(),
              test::Reported({"ppool->slotBuff != 0", "count > 0 && slotSize >= sizeof(void*)",
                              "count > 0 && slotSize >= sizeof(void*)", "index < ppool->nslots"}));
    if constexpr (test::kReportsChecks) {
        ASSERT_FALSE(asserts.reports.empty());
        EXPECT_EQ(asserts.reports.back().message, "UPool_GetItemByIndex(2): out of bound (max 2) !\n");
    }
}

// The tests on this fixture call Start() first, because the containers take their buffers from the
// audio system's allocator.
class UContainerTest : public test::AudioTest {};

TEST_F(UContainerTest, APoolWithoutABufferTakesOneFromTheAudioAllocatorAndGivesItBack) {
    ASSERT_TRUE(Start());
    // Counted after Start(), since the system holds allocations of its own.
    const size_t live = allocator.live.size();
    UPool pool{};
    ASSERT_TRUE(UPool_Init(&pool, 4, 24, nullptr, nullptr, 0));
    // This flag records that the pool made its buffer of 4 x 24 = 96 bytes, and so has to give it
    // back in UPool_Destroy.
    EXPECT_EQ(pool.flags, UPOOL_OWNS_BUFFER);
    EXPECT_EQ(allocator.sizes.back(), 96u);
    EXPECT_EQ(allocator.live.size(), live + 1);
    UPool_Destroy(&pool);
    EXPECT_EQ(allocator.live.size(), live);

    allocator.refuse = true;
    EXPECT_FALSE(UPool_Init(&pool, 4, 24, nullptr, nullptr, 0));
    EXPECT_TRUE(Reported("UPool_Init(nslots 4, slotSize 24): *** BUFFER ALLOC FAILED *** !\n"));
    allocator.refuse = false;
}

TEST_F(UContainerTest, ABufferIsMadeOnlyWithoutATableAndIsGivenBack) {
    ASSERT_TRUE(Start());
    UBuff buff{};
    ASSERT_TRUE(UBuff_Create(&buff, 256, 0, 1));
    EXPECT_EQ(buff.data, buff.buff);
    EXPECT_EQ(buff.size, 256u);
    EXPECT_FALSE(UBuff_Create(&buff, 256, 0, 0));  // the old flags' bit 0 is set
    EXPECT_EQ(buff.buff, nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"totalsize > 0"}));
    UBuff_Destroy(&buff);
    // The same flags are refused with a third argument of 3 and accepted with 0 on the next line.
    EXPECT_FALSE(UBuff_Create(&buff, 256, 3, 0));
    ASSERT_TRUE(UBuff_Create(&buff, 64, 0, 0));
    UBuff_Destroy(&buff);
    EXPECT_EQ(buff.buff, nullptr);
    EXPECT_EQ(buff.size, 0u);
}

// ---------------------------------------------------- stacks and queues

TEST(UStackSimple, PushesAndPopsWordsAndRefusesPastItsEnds) {
    test::RecordingReportTarget reports;
    // The target is a local object, so it has to be removed again before the test returns.
    ReportAddTarget(0, &reports);
    uint32_t words[2];
    UStackSimple stack{};
    UStackSimple_Reset(&stack, words, 2);
    uint32_t v = 0;
    EXPECT_FALSE(UStackSimple_Pop(&stack, &v));
    // A null top marks the empty stack, both before the first push and after the last pop.
    EXPECT_EQ(stack.top, nullptr);
    EXPECT_TRUE(UStackSimple_Push(&stack, 10));
    EXPECT_EQ(stack.top, &words[0]);
    EXPECT_TRUE(UStackSimple_Push(&stack, 20));
    // The refused push leaves the stack as it was: the next pop still returns 20.
    EXPECT_FALSE(UStackSimple_Push(&stack, 30));
    ASSERT_TRUE(UStackSimple_Pop(&stack, &v));
    EXPECT_EQ(v, 20u);
    ASSERT_TRUE(UStackSimple_Pop(&stack, &v));
    EXPECT_EQ(v, 10u);
    EXPECT_EQ(stack.top, nullptr);
    ReportRemoveTarget(0);
    EXPECT_EQ(reports.Text(), "UStackSimple_Pop() underflow!\nUStackSimple_Push(30) overflow: max number of items 2!\n");
}

TEST(UStack, TheTopMovesByTheCountOfEachCall) {
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    uint8_t bytes[64];
    UStack stack{};
    UStack_Reset(&stack, bytes, 8, 4);
    EXPECT_EQ(UStack_Push(&stack, 2), bytes);
    // The first push puts the top at the buffer start. This one moves it by 3 items of 4 bytes, to
    // offset 12, and the count reaches 5.
    EXPECT_EQ(UStack_Push(&stack, 3), bytes + 12);
    // 5 + 4 = 9 items would exceed the limit of 8, so neither the top nor the count moves.
    EXPECT_EQ(UStack_Push(&stack, 4), nullptr);
    // A pop returns the top as it was and then moves it back by the count given, here 12 bytes.
    EXPECT_EQ(UStack_Pop(&stack, 3), bytes + 12);
    EXPECT_EQ(stack.top, bytes);
    EXPECT_EQ(UStack_Pop(&stack, 3), nullptr);
    EXPECT_EQ(UStack_Pop(&stack, 2), bytes);
    EXPECT_EQ(stack.top, nullptr);
    ReportRemoveTarget(0);
    EXPECT_EQ(reports.Text(), "UStack_Push(4) overflow: cur items 5, max items 8\nUStack_Pop(3) underflow: cur items 2\n");
}

TEST(UQueue, PushesWrapToTheBufferStart) {
    test::RecordingReportTarget reports;
    ReportAddTarget(0, &reports);
    uint8_t bytes[16];
    UQueue queue{};
    // Two items of 8 bytes fill the 16-byte buffer exactly.
    UQueue_Reset(&queue, bytes, 2, 8);
    EXPECT_EQ(UQueue_Pop(&queue), nullptr);
    EXPECT_EQ(UQueue_Push(&queue), bytes);
    EXPECT_EQ(UQueue_Push(&queue), bytes + 8);
    EXPECT_EQ(UQueue_Push(&queue), nullptr);
    EXPECT_EQ(UQueue_Pop(&queue), bytes);
    // The pop before it made room at the start, and the write position returns there after the
    // second item.
    EXPECT_EQ(UQueue_Push(&queue), bytes);  // the third write wraps
    EXPECT_EQ(UQueue_Pop(&queue), bytes + 8);
    EXPECT_EQ(UQueue_Pop(&queue), bytes);
    // Leaves one item queued with the read position at offset 8, so the checks below show that the
    // flush resets the position as well as the count.
    UQueue_Push(&queue);
    UQueue_Flush(&queue);
    EXPECT_EQ(queue.nitems, 0);
    EXPECT_EQ(queue.read, bytes);
    EXPECT_EQ(queue.write, bytes);
    ReportRemoveTarget(0);
    EXPECT_EQ(reports.Text(), "UQueue_Pop() underflow: cur items 0\nUQueue_Push() overflow: max items 2\n");
}

}  // namespace
