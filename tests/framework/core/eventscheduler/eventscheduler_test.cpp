/*
 * Drives the delayed-message scheduler with a hand-stepped clock and checks what is delivered,
 * when, and who destroys the data. Tests queue events with a delay in seconds, then call Frame,
 * which advances the time and runs one logic poll; handlers append what they receive to the shared
 * `log`. Owned payloads count their destructions, so a leak or a double delete shows up as a wrong
 * number. Messages have to be registered before the scheduler sends them, and the scheduler is
 * deleted before they are unregistered.
 */
#include "framework/core/eventscheduler/eventscheduler.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/toolkits/time/gametime.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/recording.h"

namespace {

// Data the scheduler owns; counts its destructions.
class Payload : public OwnedMsgData {
public:
    // The counter is a local of the test body, so a payload has to be destroyed before that body
    // returns.
    explicit Payload(int* destroyed) : m_destroyed(destroyed) {}
    ~Payload() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

class EventSchedulerTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        ReportInit();
        ReportSetVerbosity(REPORT_VERBOSITY_2);  // as the report set-up leaves it
        ReportAddTarget(3, &reports);
        InitTime();
        CEventHandler::RegisterMsg(ping, "iMsgPing", nullptr);
        CEventHandler::RegisterMsg(pong, "iMsgPong", nullptr);
        // The limit that the full-scheduler test fills exactly: 256 events may be pending, and the
        // next one is refused.
        scheduler = new EventScheduler(256);
    }
    void TearDown() override {
        // The scheduler goes first, while messages, clock and reports are still up, because its
        // destructor drops pending events along with their owned data. After a test that deleted
        // it and set the pointer to null, this line does nothing.
        delete scheduler;
        CEventHandler::UnRegisterMsg(ping);
        CEventHandler::UnRegisterMsg(pong);
        ShutdownTime();
        ReportInit();
        test::FrameworkTest::TearDown();
    }
    // One logic poll after `ms` of running time.
    static void Frame(uint32_t ms) {
        AdvanceMs(ms);
        QVS::Logic::Poll();
    }

    CEventId ping;
    CEventId pong;
    EventScheduler* scheduler = nullptr;
    test::RecordingReportTarget reports;
    std::string log;
};

// Delays are cut to whole milliseconds, so 0.0301, 0.0302 and 0.0309 s all fall due at tick 30 and
// keep the order of sending (1, 2, 9), not the order of their fractions. The 50 ms event was sent
// first but comes out last.
TEST_F(EventSchedulerTest, DueOrderWithTiesInSendOrderOnTheRunningTick) {
    test::LoggingHandler receiver("r", &log);
    receiver.logData = true;
    receiver.Link(ping);
    scheduler->SendDelayedMsgSimple(ping, 0.0501f, 3, false);  // due 50 ms
    scheduler->SendDelayedMsgSimple(ping, 0.0302f, 1, false);  // due 30
    scheduler->SendDelayedMsgSimple(ping, 0.0301f, 2, false);  // due 30, sent later
    scheduler->SendDelayedMsgSimple(ping, 0.0309f, 9, false);  // due 30 too: truncated
    EXPECT_EQ(scheduler->GetNumPending(), 4u);
    Frame(29);
    EXPECT_EQ(log, "");
    Frame(1);
    EXPECT_EQ(log, "r:iMsgPing=1 r:iMsgPing=2 r:iMsgPing=9 ");
    log.clear();
    MainLoop::Logic::SetPausedMode();
    // The 40 ms spent paused do not count: the game clock stays at 30, the next 19 ms bring it to
    // 49, and one more reaches the event due at 50.
    Frame(40);
    EXPECT_EQ(log, "") << "paused: no delivery and the game clock stands";
    MainLoop::Logic::SetRunningMode();
    Frame(19);
    EXPECT_EQ(log, "");
    Frame(1);
    EXPECT_EQ(log, "r:iMsgPing=3 ");
    EXPECT_EQ(scheduler->GetNumPending(), 0u);
    ASSERT_FALSE(reports.writes.empty());
    EXPECT_EQ(reports.writes[0].text, "EventScheduler::SendDelayedMsg push(iMsgPing) at 50\n");
    EXPECT_EQ(reports.writes[0].code & 0xFF, 1u);
}

TEST_F(EventSchedulerTest, NoDelaySendsAtOnceAndDestroysOwnedData) {
    test::LoggingHandler linked("l", &log);
    linked.Link(ping);
    test::LoggingHandler unlinked("u", &log);
    int destroyed = 0;
    // Zero and negative delays both skip the queue. With no target the message goes to the linked
    // handlers; with a target it reaches that handler although it is not linked. The payload is
    // destroyed before the call returns, and owned data of 0 leaves nothing to destroy.
    scheduler->SendDelayedMsg(ping, nullptr, 0.0f, reinterpret_cast<uintptr_t>(new Payload(&destroyed)), true);
    scheduler->SendDelayedMsg(ping, &unlinked, -1.0f, 0, true);
    EXPECT_EQ(log, "l:iMsgPing u:iMsgPing ");
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(scheduler->GetNumPending(), 0u);
}

TEST_F(EventSchedulerTest, TinyDelayFromADeliveryGoesOutInTheSameTick) {
    test::LoggingHandler receiver("r", &log);
    receiver.Link(ping);
    receiver.Link(pong);
    receiver.action = [&](const CMsg& msg) {
        // 0.0004 s truncates to 0 ms, so the pong is due at tick 10, which is the tick being
        // delivered. It joins the running poll instead of waiting for the next Frame.
        if (msg.Id == GetMsgId(ping)) scheduler->SendDelayedMsgSimple(pong, 0.0004f, 0, false);
    };
    scheduler->SendDelayedMsgSimple(ping, 0.01f, 0, false);
    Frame(10);
    EXPECT_EQ(log, "r:iMsgPing r:iMsgPong ");
}

TEST_F(EventSchedulerTest, EventsOfADestroyedTargetAreDroppedWithTheirDataOnce) {
    int destroyed = 0;
    auto* target = new test::LoggingHandler("t", &log);
    test::LoggingHandler other("o", &log);
    other.Link(ping);
    scheduler->SendDelayedMsg(ping, target, 0.01f, reinterpret_cast<uintptr_t>(new Payload(&destroyed)), true);
    scheduler->SendDelayedMsg(ping, nullptr, 0.01f, reinterpret_cast<uintptr_t>(new Payload(&destroyed)), true);
    // Destroying a handler removes the events aimed at it, so no later poll can call into freed
    // memory. Their data goes at this moment, not at the due time.
    delete target;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(scheduler->GetNumPending(), 1u) << "untargeted events stay";
    Frame(10);
    EXPECT_EQ(log, "o:iMsgPing ");
    EXPECT_EQ(destroyed, 2);
}

TEST_F(EventSchedulerTest, NullTargetReachesHandlersLinkedAtDelivery) {
    scheduler->SendDelayedMsgSimple(ping, 0.01f, 0, false);
    test::LoggingHandler late("late", &log);
    late.Link(ping);
    Frame(10);
    EXPECT_EQ(log, "late:iMsgPing ");
}

TEST_F(EventSchedulerTest, PendingEventKeepsItsMessageRegistered) {
    CEventId transient;
    CEventHandler::RegisterMsg(transient, "iMsgTransient", nullptr);
    scheduler->SendDelayedMsgSimple(transient, 0.01f, 0, false);
    // The queued event still holds the message, so registering the same name again yields an id
    // that matches the one the event will be delivered with.
    CEventHandler::UnRegisterMsg(transient);
    test::LoggingHandler receiver("r", &log);
    CEventId again;
    CEventHandler::RegisterMsg(again, "iMsgTransient", nullptr);
    receiver.Link(again);
    Frame(10);
    EXPECT_EQ(log, "r:iMsgTransient ");
    // Unlinked before the message is unregistered, while `again` is still a valid id.
    receiver.UnLinkMsg(again);
    CEventHandler::UnRegisterMsg(again);
}

TEST_F(EventSchedulerTest, FullSchedulerReportsAndDropsTheEvent) {
    int destroyed = 0;
    for (uint32_t i = 0; i < 256; ++i) scheduler->SendDelayedMsgSimple(ping, 1.0f, i, false);
    EXPECT_EQ(scheduler->GetNumPending(), 256u);
    reports.writes.clear();
    scheduler->SendDelayedMsg(ping, nullptr, 1.0f, reinterpret_cast<uintptr_t>(new Payload(&destroyed)), true);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(scheduler->GetNumPending(), 256u);
    ASSERT_EQ(reports.writes.size(), 2u);
    // The push line comes first even for an event that is then dropped, so the drop message is the
    // second write. The refused payload is destroyed by the call, as the caller has already given
    // it up.
    EXPECT_EQ(reports.writes[1].text, "EventScheduler::SendDelayedMsg: 256 events pending, iMsgPing dropped\n");

    test::LoggingHandler receiver("r", &log);
    receiver.Link(ping);
    // 20 frames of 50 ms make the 1000 ms after which all 256 events are due.
    for (int i = 0; i < 20; ++i) Frame(50);
    EXPECT_EQ(scheduler->GetNumPending(), 0u);
    scheduler->SendDelayedMsgSimple(ping, 1.0f, 0, false);
    EXPECT_EQ(scheduler->GetNumPending(), 1u) << "the nodes came back to the pool";
}

TEST_F(EventSchedulerTest, RemoveClearAndDestroyDropOwnedData) {
    int destroyed = 0;
    test::LoggingHandler target("t", &log);
    auto payload = [&] { return reinterpret_cast<uintptr_t>(new Payload(&destroyed)); };
    scheduler->SendDelayedMsg(ping, &target, 1.0f, payload(), true);
    scheduler->SendDelayedMsg(pong, &target, 1.0f, payload(), true);
    scheduler->SendDelayedMsg(pong, nullptr, 1.0f, payload(), true);
    // With a message given, just that message is removed for the target: the ping goes and the
    // target's pong stays. A null handler matches nothing, not even the untargeted pong, so two
    // events are left for ClearEvents.
    scheduler->RemoveEventsForHandler(&target, &ping);
    EXPECT_EQ(destroyed, 1);
    scheduler->RemoveEventsForHandler(nullptr);
    EXPECT_EQ(scheduler->GetNumPending(), 2u);
    scheduler->ClearEvents();
    EXPECT_EQ(destroyed, 3);
    scheduler->SendDelayedMsg(ping, nullptr, 1.0f, payload(), true);
    delete scheduler;
    // Keeps TearDown from deleting the scheduler a second time.
    scheduler = nullptr;
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(log, "");
}

}  // namespace
