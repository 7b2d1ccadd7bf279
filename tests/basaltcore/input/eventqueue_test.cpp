/*
 * Exercises the event queue on its own, without an interface or pads. The fixture installs the
 * recording allocator, builds the queue in raw storage with Make and destroys it by an explicit
 * destructor call, so a test can go through several queues in turn. Numbered events go in through
 * AddEvent, which answers 0 when the event is kept and 1 when it is dropped, and Read takes them
 * out until GetEvent answers null. The ring holds one event fewer than it has slots.
 */
#include "basaltcore/input/eventqueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/basaltcore/input/inputfixture.h"

namespace {

using namespace BasaltInput;
using ::testing::ElementsAre;

const std::string kFull = test::InputPrint("Warning in EventQueue::AddEvent: event queue full!\n");

class InputEventQueue : public test::InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // Creating an interface would normally install the allocator; here it must be done before
        // Make, because the queue takes its slots from it.
        SetAllocator(&allocator);
    }
    void TearDown() override {
        // The queue goes first: its slots would otherwise still count as live blocks in the next
        // check, and the base TearDown gives up the allocator.
        if (queue != nullptr) queue->~EventQueue();
        EXPECT_TRUE(allocator.blockSizes.empty());
        InputFixture::TearDown();
    }

    // Does not destroy an earlier queue. Before calling it again, a test has to run the destructor
    // and clear the pointer.
    EventQueue* Make(uint32_t capacity) {
        queue = ::new (storage) EventQueue(capacity);
        return queue;
    }

    static Event Numbered(uint32_t n) {
        Event event;
        event.mControlIndex = n;
        // Time and index differ, so a mix-up of the two shows: event 7 carries time 70.
        event.mTime = static_cast<int32_t>(n * 10);
        return event;
    }

    std::vector<uint32_t> Read() {
        std::vector<uint32_t> numbers;
        while (const Event* event = queue->GetEvent()) numbers.push_back(event->mControlIndex);
        return numbers;
    }

    alignas(EventQueue) unsigned char storage[sizeof(EventQueue)];
    EventQueue* queue = nullptr;
};

TEST_F(InputEventQueue, HoldsOneEventFewerThanItsSlotsAndDropsTheRestWithAWarning) {
    Make(4);
    EXPECT_EQ(allocator.names, std::vector<std::string>{"InputEventContainer"});
    for (uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(queue->AddEvent(Numbered(n)), 0) << n;
    EXPECT_TRUE(s_prints.empty());
    EXPECT_EQ(queue->AddEvent(Numbered(4)), 1);
    EXPECT_EQ(queue->AddEvent(Numbered(5)), 1);
    EXPECT_THAT(s_prints, ElementsAre(kFull, kFull));
    // A full queue refuses the newest events; the unread ones, 1 to 3, are not overwritten.
    EXPECT_THAT(Read(), ElementsAre(1u, 2u, 3u));
    EXPECT_EQ(queue->GetEvent(), nullptr);

    // Room again once read; the order holds as the ring wraps.
    for (uint32_t round = 0; round < 5; ++round) {
        // Five rounds of two push ten events through four slots, so the positions must wrap more
        // than once.
        EXPECT_EQ(queue->AddEvent(Numbered(10 + round)), 0);
        EXPECT_EQ(queue->AddEvent(Numbered(20 + round)), 0);
        EXPECT_THAT(Read(), ElementsAre(10 + round, 20 + round));
    }
}

TEST_F(InputEventQueue, EventsCarryAllTheirWordsAndFlushDropsTheUnread) {
    Make(8);
    Event event = Numbered(7);
    // Just a recognisable address to compare later; no Device lives there and the test never
    // follows it.
    event.mpDevice = reinterpret_cast<Device*>(&storage);
    event.mAction = kEventReleased;
    event.mControlKind = kControlButton;
    ASSERT_EQ(queue->AddEvent(event), 0);
    ASSERT_EQ(queue->AddEvent(Numbered(8)), 0);
    const Event* read = queue->GetEvent();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mpDevice, event.mpDevice);
    EXPECT_EQ(read->mAction, kEventReleased);
    EXPECT_EQ(read->mControlKind, kControlButton);
    EXPECT_EQ(read->mControlIndex, 7u);
    EXPECT_EQ(read->mTime, 70);
    EXPECT_THAT(read->mReserved, ElementsAre(0u, 0u, 0u));

    queue->Flush();
    EXPECT_EQ(queue->GetEvent(), nullptr);
    ASSERT_EQ(queue->AddEvent(Numbered(9)), 0);
    EXPECT_THAT(Read(), ElementsAre(9u));
}

TEST_F(InputEventQueue, QueuesThatCannotHoldAnEvent) {
    // One slot: always full.
    Make(1);
    // One slot less the one kept free leaves room for 1 - 1 = 0 events, yet such a queue still
    // warns, unlike one without slots.
    EXPECT_EQ(queue->AddEvent(Numbered(1)), 1);
    EXPECT_EQ(queue->GetEvent(), nullptr);
    EXPECT_THAT(s_prints, ElementsAre(kFull));
    queue->~EventQueue();
    queue = nullptr;

    // No slots (refused, too large for one block, or none asked for): events
    // are dropped without a warning each.
    struct Case {
        uint32_t capacity;
        bool refuse;
        // Number of allocation requests expected. A refused request counts, since the allocator
        // notes the name before refusing; 0xFFFFFFFF slots need more bytes than a 32-bit size can
        // express, so no request is made.
        size_t requests;
        std::vector<std::string> aborts;
    } cases[] = {
        {4, true, 1, {}},
        {0xFFFFFFFFu, false, 0, {}},
        {0, false, 0, {"Invalid Event Queue Size, must be Non-Zero\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        s_prints.clear();
        recorder.aborts.clear();
        allocator.names.clear();
        allocator.refused.clear();
        if (c.refuse) allocator.refused.insert("InputEventContainer");
        Make(c.capacity);
        EXPECT_EQ(allocator.names.size(), c.requests);
        EXPECT_FALSE(queue->HasSlots());
        EXPECT_EQ(queue->AddEvent(Numbered(1)), 1);
        EXPECT_EQ(queue->GetEvent(), nullptr);
        queue->Flush();
        EXPECT_TRUE(s_prints.empty());
        std::vector<std::string> aborts;
        for (const auto& abort : recorder.aborts) aborts.push_back(abort.text);
        EXPECT_EQ(aborts, c.aborts);
        // Leaves the storage free for the next Make, and the cleared pointer keeps TearDown from
        // destroying the queue twice.
        queue->~EventQueue();
        queue = nullptr;
    }
}

}  // namespace
