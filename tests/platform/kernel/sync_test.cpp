/*
 * Exercises events, deadline timers, waits on several objects and the recursive lock, often with a
 * second thread blocked in a wait. Such tests start the thread, poll until BlockedWaitCount shows
 * it waiting, and only then signal or move the clock; otherwise the signal could come first and no
 * wake-up would be tested. On a manual clock, time-outs and timers come due only when the test
 * advances it. The blocked count is not tied to one object, so each test must end its waits.
 */
#include "platform/kernel/sync.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"
#include "tests/platform/kernel/waitfor.h"
#include "tests/support/kernelfixture.h"

namespace {

using namespace platform::kernel;

constexpr int64_t kMs = kClockUnitsPerMillisecond;

// A thread that runs one wait and keeps its answer.
struct WaitingThread {
    // Not owned. Tests declare the object before the WaitingThread, so the thread is joined before
    // the object is destroyed.
    Waitable* object;
    uint32_t timeoutMs;
    // -100 means no answer yet, so it must differ from every index, kWaitTimedOut and kWaitFailed.
    // It is atomic because the thread writes it while the test polls it.
    std::atomic<int> result{-100};
    ThreadHandle handle = nullptr;

    WaitingThread(Waitable* o, uint32_t timeout) : object(o), timeoutMs(timeout) {}
    // Joins without a limit, so a test that leaves its wait unanswered hangs here. Returning
    // earlier would let the thread write into a destroyed object.
    ~WaitingThread() {
        JoinThread(handle, kWaitInfinite);
        CloseThread(handle);
    }
    // The thread gets this as its argument, so the object must stay at its address until the join.
    void Start() {
        handle = StartThread(
            [](uintptr_t self) -> uint32_t {
                auto* t = reinterpret_cast<WaitingThread*>(self);
                t->result = WaitAny(&t->object, 1, t->timeoutMs);
                return 0;
            },
            reinterpret_cast<uintptr_t>(this), 0, kThreadPriorityNormal);
        ASSERT_NE(handle, nullptr);
    }
    bool Done() const { return result != -100; }
};

// Polls, because a started thread needs some time to reach its wait.
bool BlockedCountIs(size_t n) {
    return test::WaitFor([n] { return BlockedWaitCount() == n; });
}

TEST(KernelEvent, AutoResetIsConsumedByOneWaitAndDoesNotCount) {
    Event event(ResetMode::Auto);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    // The second Set finds the event already set and adds nothing, so only one wait succeeds.
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));

    Event initiallySet(ResetMode::Auto, true);
    EXPECT_TRUE(initiallySet.Wait(0));
    EXPECT_FALSE(initiallySet.Wait(0));
}

TEST(KernelEvent, ManualResetStaysSetUntilReset) {
    Event event(ResetMode::Manual);
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(KernelEvent, AutoResetSetReleasesExactlyOneOfTwoWaiters) {
    Event event(ResetMode::Auto);
    WaitingThread a(&event, kWaitInfinite), b(&event, kWaitInfinite);
    a.Start();
    b.Start();
    ASSERT_TRUE(BlockedCountIs(2));
    event.Set();
    ASSERT_TRUE(BlockedCountIs(1));
    // The released thread may still be on its way out of the wait.
    ASSERT_TRUE(test::WaitFor([&] { return a.Done() || b.Done(); }));
    // Unequal answers mean exactly one of the two is done.
    EXPECT_NE(a.Done(), b.Done());
    event.Set();
    ASSERT_TRUE(BlockedCountIs(0));
    EXPECT_TRUE(test::WaitFor([&] { return a.Done() && b.Done(); }));
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(b.result, 0);
    // Each Set was used up by one waiter, so nothing is left over.
    EXPECT_FALSE(event.Wait(0));
}

TEST(KernelEvent, ManualResetSetReleasesEveryWaiter) {
    Event event(ResetMode::Manual);
    WaitingThread a(&event, kWaitInfinite), b(&event, kWaitInfinite);
    a.Start();
    b.Start();
    ASSERT_TRUE(BlockedCountIs(2));
    event.Set();
    ASSERT_TRUE(BlockedCountIs(0));
    EXPECT_TRUE(event.Wait(0));
}

TEST(KernelEvent, TimeOutFollowsTheManualClock) {
    test::ManualClock clock;
    Event event(ResetMode::Auto);
    WaitingThread waiter(&event, 50);
    waiter.Start();
    ASSERT_TRUE(BlockedCountIs(1));
    // One unit, 100 ns, short of the 50 ms time-out.
    clock.Advance(50 * kMs - 1);
    EXPECT_EQ(BlockedWaitCount(), 1u);  // the advance returned after the waiter looked
    clock.Advance(1);
    EXPECT_EQ(BlockedWaitCount(), 0u);
    // The count is already down when Advance returns, but the thread stores its result a little
    // later, so this part has to poll.
    ASSERT_TRUE(test::WaitFor([&] { return waiter.Done(); }));
    EXPECT_EQ(waiter.result, kWaitTimedOut);
}

TEST(KernelEvent, SetBeforeTheTimeOutEndsTheWaitWithoutTheClock) {
    test::ManualClock clock;
    Event event(ResetMode::Auto);
    WaitingThread waiter(&event, 1000);
    waiter.Start();
    ASSERT_TRUE(BlockedCountIs(1));
    event.Set();
    ASSERT_TRUE(test::WaitFor([&] { return waiter.Done(); }));
    EXPECT_EQ(waiter.result, 0);
    // The clock never moved, so the event ended the wait and not the 1000 ms time-out.
    EXPECT_EQ(clock.Now(), 0);
}

TEST(KernelEvent, RealClockTimeOutEnds) {
    Event event(ResetMode::Manual);
    EXPECT_FALSE(event.Wait(1));
}

TEST(KernelWaitAny, AnswersTheLowestSignalledIndexAndConsumesOnlyIt) {
    Event first(ResetMode::Auto), second(ResetMode::Auto), third(ResetMode::Manual);
    Waitable* objects[] = {&first, &second, &third};
    second.Set();
    third.Set();
    // Indexes 1 and 2 are both signalled. The lower one is answered and cleared, and the manual
    // reset event at 2 is left for the next call.
    EXPECT_EQ(WaitAny(objects, 3, 0), 1);
    EXPECT_EQ(WaitAny(objects, 3, 0), 2);
    EXPECT_EQ(WaitAny(objects, 3, 0), 2);  // manual reset stays set
    third.Reset();
    EXPECT_EQ(WaitAny(objects, 3, 0), kWaitTimedOut);
}

TEST(KernelWaitAny, WakesForAnEventSetOnAnotherThread) {
    Event a(ResetMode::Auto), b(ResetMode::Auto);
    // WaitingThread waits on a single object, so this test carries its own pair and result.
    struct Args {
        Waitable* objects[2];
        std::atomic<int> result{-100};
    } args{{&a, &b}};
    ThreadHandle thread = StartThread(
        [](uintptr_t p) -> uint32_t {
            auto* args = reinterpret_cast<Args*>(p);
            args->result = WaitAny(args->objects, 2, kWaitInfinite);
            return 0;
        },
        reinterpret_cast<uintptr_t>(&args), 0, 0);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(BlockedCountIs(1));
    b.Set();
    // The join also keeps args valid, as it lives on this stack frame while the thread uses it.
    EXPECT_TRUE(JoinThread(thread, kWaitInfinite));
    CloseThread(thread);
    EXPECT_EQ(args.result, 1);
}

TEST(KernelWaitAny, RefusesBadArgumentsWithoutWaiting) {
    Event event(ResetMode::Auto);
    Waitable* one[] = {&event};
    Waitable* withNull[] = {&event, nullptr};
    Waitable* many[kMaxWaitObjects + 1];
    for (Waitable*& w : many) w = &event;
    // The event is not set yet and the time-out is infinite, so a call that waited instead of
    // refusing would hang the test.
    EXPECT_EQ(WaitAny(nullptr, 1, kWaitInfinite), kWaitFailed);
    EXPECT_EQ(WaitAny(one, 0, kWaitInfinite), kWaitFailed);
    EXPECT_EQ(WaitAny(withNull, 2, kWaitInfinite), kWaitFailed);
    EXPECT_EQ(WaitAny(many, kMaxWaitObjects + 1, kWaitInfinite), kWaitFailed);
    event.Set();
    // Exactly kMaxWaitObjects entries are accepted, and the same object may fill all of them. The
    // lowest index, 0, is answered.
    EXPECT_EQ(WaitAny(many, kMaxWaitObjects, kWaitInfinite), 0);
}

TEST(KernelDeadlineTimer, ComesDueAtItsAbsoluteTimeOnTheManualClock) {
    test::ManualClock clock;
    DeadlineTimer timer(ResetMode::Manual);
    EXPECT_FALSE(timer.Wait(0));  // never armed
    // Arm takes a point on the clock, not a delay. The two advances stop one unit before it and
    // then exactly on it.
    timer.Arm(100 * kMs);
    clock.Advance(100 * kMs - 1);
    EXPECT_FALSE(timer.Wait(0));
    clock.Advance(1);
    EXPECT_TRUE(timer.Wait(0));
    EXPECT_TRUE(timer.Wait(0));  // manual reset: stays signalled
    timer.Arm(clock.Now() + 10 * kMs);  // arming clears it
    EXPECT_FALSE(timer.Wait(0));
}

TEST(KernelDeadlineTimer, DueTimeInThePastSignalsAtOnce) {
    test::ManualClock clock;
    clock.Advance(kMs);
    DeadlineTimer timer(ResetMode::Auto);
    // The clock stands at 1 ms, so a due time of 0 has already passed. Automatic reset lets only
    // one wait have it.
    timer.Arm(0);
    EXPECT_TRUE(timer.Wait(0));
    EXPECT_FALSE(timer.Wait(0));
}

TEST(KernelDeadlineTimer, PeriodicExpiriesStayOnTheirGridAndLateOnesArriveOneByOne) {
    test::ManualClock clock;
    DeadlineTimer timer(ResetMode::Auto);
    // First due time, then period. Each wait takes one expiry, so three waits succeed at 35 ms; an
    // Event set three times would satisfy only one.
    timer.Arm(10 * kMs, 10 * kMs);
    clock.Advance(35 * kMs);  // expiries at 10, 20 and 30 ms are due
    EXPECT_TRUE(timer.Wait(0));
    EXPECT_TRUE(timer.Wait(0));
    EXPECT_TRUE(timer.Wait(0));
    EXPECT_FALSE(timer.Wait(0));
    // The next expiry is at 40 ms, on the grid of the first due time. Counted from the late waits
    // at 35 ms it would have been 45.
    clock.Advance(5 * kMs);  // 40 ms
    EXPECT_TRUE(timer.Wait(0));
    timer.Disarm();
    clock.Advance(100 * kMs);
    EXPECT_FALSE(timer.Wait(0));
}

TEST(KernelDeadlineTimer, BlockedWaiterWakesWhenTheClockPassesTheDueTime) {
    test::ManualClock clock;
    DeadlineTimer timer(ResetMode::Manual);
    timer.Arm(10 * kMs);
    WaitingThread waiter(&timer, kWaitInfinite);
    waiter.Start();
    ASSERT_TRUE(BlockedCountIs(1));
    clock.Advance(9 * kMs);
    // At 9 ms the timer is not due, so moving the clock must leave the waiter blocked.
    EXPECT_EQ(BlockedWaitCount(), 1u);
    clock.Advance(kMs);
    EXPECT_EQ(BlockedWaitCount(), 0u);
    ASSERT_TRUE(test::WaitFor([&] { return waiter.Done(); }));
    EXPECT_EQ(waiter.result, 0);
}

TEST(KernelDeadlineTimer, ReArmingToThePastWakesAWaiter) {
    // How a timer thread is told to stop: its timer is made due at once.
    test::ManualClock clock;
    DeadlineTimer timer(ResetMode::Manual);
    timer.Arm(1000 * kMs);
    WaitingThread waiter(&timer, kWaitInfinite);
    waiter.Start();
    ASSERT_TRUE(BlockedCountIs(1));
    // The clock stays at 0 and nobody advances it, so Arm itself has to wake the blocked thread.
    timer.Arm(0);
    ASSERT_TRUE(test::WaitFor([&] { return waiter.Done(); }));
    EXPECT_EQ(waiter.result, 0);
}

TEST(KernelDeadlineTimer, ComesDueOnTheRealClock) {
    DeadlineTimer timer(ResetMode::Auto);
    timer.Arm(ClockNow() + kMs);
    // The due time is only 1 ms ahead. A timer that missed it would hang here.
    EXPECT_TRUE(timer.Wait(kWaitInfinite));
}

TEST(KernelRecursiveLock, OwnerMayLockAgainAndOthersWaitForTheLastUnlock) {
    RecursiveLock lock;
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());
    // Answers 1 if another thread could take the lock, which it then gives back, or 0 if it was
    // refused. It needs a thread of its own because the owner's TryLock succeeds.
    auto tryFromOtherThread = [&lock] {
        ThreadHandle t = StartThread(
            [](uintptr_t p) -> uint32_t {
                auto* l = reinterpret_cast<RecursiveLock*>(p);
                if (!l->TryLock()) return 0;
                l->Unlock();
                return 1;
            },
            reinterpret_cast<uintptr_t>(&lock), 0, 0);
        // 99 would show that no exit code was delivered.
        uint32_t code = 99;
        JoinThread(t, kWaitInfinite);
        ThreadHasEnded(t, &code);
        CloseThread(t);
        return code;
    };
    // The lock is held twice here. One Unlock leaves it held once and still closed to others; the
    // second one frees it.
    EXPECT_EQ(tryFromOtherThread(), 0u);
    lock.Unlock();
    EXPECT_EQ(tryFromOtherThread(), 0u);
    lock.Unlock();
    EXPECT_EQ(tryFromOtherThread(), 1u);
}

}  // namespace
