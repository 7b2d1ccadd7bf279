/*
 * Runs the kernel's thread calls on real threads and checks what each thread leaves behind: its
 * exit code, a record in the test's locals or an Event it sets. Entries receive the address of
 * those locals as their integer argument, so the locals have to outlive the thread's use of them.
 * Threads that must stay alive are parked on an Event until the test lets them go, which keeps the
 * results independent of scheduling. Tests about time limits hold a ManualClock, so no real time
 * has to pass.
 */
#include "platform/kernel/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "tests/platform/kernel/waitfor.h"
#include "tests/support/kernelfixture.h"

namespace {

using namespace platform::kernel;

// Filled in by the started thread and read by the test only after the join, so the fields need no
// atomics. An entry that never ran would leave zeros for the id and the argument, and both checks
// would fail.
struct Probe {
    ThreadId seenId = 0;
    uintptr_t seenArgument = 0;
    int seenPriority = -100;
};

TEST(KernelThread, RunsTheEntryWithAPointerSizedArgumentAndKeepsItsExitCode) {
    Probe probe;
    ThreadId id = 0;
    ThreadHandle thread = StartThread(
        [](uintptr_t argument) -> uint32_t {
            auto* p = reinterpret_cast<Probe*>(argument);
            p->seenId = CurrentThreadId();
            p->seenArgument = argument;
            p->seenPriority = GetCurrentThreadPriority();
            return 259;
        },
        reinterpret_cast<uintptr_t>(&probe), 0, kThreadPriorityHighest, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(JoinThread(thread, kWaitInfinite));
    uint32_t code = 0;
    // The return value says whether the thread ended and the code comes through the pointer, so a
    // code such as 259 is plain data and does not affect the answer.
    EXPECT_TRUE(ThreadHasEnded(thread, &code));
    EXPECT_EQ(code, 259u);
    EXPECT_EQ(probe.seenArgument, reinterpret_cast<uintptr_t>(&probe));
    EXPECT_EQ(probe.seenPriority, kThreadPriorityHighest);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(probe.seenId, id);
    EXPECT_EQ(GetThreadId(thread), id);
    EXPECT_NE(id, CurrentThreadId());
    EXPECT_TRUE(CloseThread(thread));
}

TEST(KernelThread, ExitCurrentThreadUnwindsAndSetsTheExitCode) {
    // Static so that the captureless entry and its local Guard can name it. A static keeps its
    // value when the test is repeated in one process, hence the reset on the next line.
    static std::atomic<bool> unwound;
    unwound = false;
    ThreadHandle thread = StartThread(
        [](uintptr_t) -> uint32_t {
            struct Guard {
                ~Guard() { unwound = true; }
            } guard;
            // The entry has no return statement after this, so the call must not come back. The 7
            // becomes the exit code, and guard's destructor runs only if the stack is unwound on
            // the way out.
            ExitCurrentThread(7);
        },
        0, 0, 0);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(JoinThread(thread, kWaitInfinite));
    uint32_t code = 0;
    EXPECT_TRUE(ThreadHasEnded(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(unwound);
    CloseThread(thread);
}

TEST(KernelThread, ClosingTheHandleLeavesTheThreadRunning) {
    Event go(ResetMode::Manual), finished(ResetMode::Manual);
    Event* events[] = {&go, &finished};
    ThreadHandle thread = StartThread(
        [](uintptr_t p) -> uint32_t {
            auto** e = reinterpret_cast<Event**>(p);
            e[0]->Wait(kWaitInfinite);
            e[1]->Set();
            return 0;
        },
        reinterpret_cast<uintptr_t>(events), 0, 0);
    ASSERT_NE(thread, nullptr);
    // The thread cannot pass its wait before go is set, so a zero time-out reports it as still
    // running however the threads are scheduled.
    EXPECT_FALSE(JoinThread(thread, 0));
    EXPECT_FALSE(ThreadHasEnded(thread, nullptr));
    EXPECT_TRUE(CloseThread(thread));
    go.Set();
    // With the handle closed there is nothing left to join, so this event is the evidence that the
    // thread carried on.
    EXPECT_TRUE(finished.Wait(kWaitInfinite));
}

TEST(KernelThread, JoinTimeOutFollowsTheManualClock) {
    test::ManualClock clock;
    Event release(ResetMode::Manual);
    ThreadHandle worker = StartThread(
        [](uintptr_t p) -> uint32_t {
            reinterpret_cast<Event*>(p)->Wait(kWaitInfinite);
            return 0;
        },
        reinterpret_cast<uintptr_t>(&release), 0, 0);
    ASSERT_NE(worker, nullptr);
    struct Join {
        ThreadHandle worker;
        // Starts at -1 so that "no answer yet" differs from 0 for a time-out and 1 for a completed
        // join.
        std::atomic<int> answer{-1};
    } join{worker};
    ThreadHandle joiner = StartThread(
        [](uintptr_t p) -> uint32_t {
            auto* j = reinterpret_cast<Join*>(p);
            j->answer = JoinThread(j->worker, 20) ? 1 : 0;
            return 0;
        },
        reinterpret_cast<uintptr_t>(&join), 0, 0);
    ASSERT_NE(joiner, nullptr);
    // The two waits are the worker's on release and the joiner's on the worker. Advancing the
    // clock before the joiner blocks would start its 20 ms from the later time, and since nothing
    // advances the clock again, the endless join below would hang.
    ASSERT_TRUE(test::WaitFor([] { return BlockedWaitCount() == 2; }));
    clock.AdvanceMilliseconds(20);
    EXPECT_TRUE(JoinThread(joiner, kWaitInfinite));
    EXPECT_EQ(join.answer, 0);
    release.Set();
    EXPECT_TRUE(JoinThread(worker, kWaitInfinite));
    CloseThread(joiner);
    CloseThread(worker);
}

TEST(KernelThread, PrioritiesAreStoredAsGiven) {
    Event release(ResetMode::Manual);
    ThreadHandle thread = StartThread(
        [](uintptr_t p) -> uint32_t {
            reinterpret_cast<Event*>(p)->Wait(kWaitInfinite);
            // The priority travels back as the exit code: -3 becomes 4294967293 as uint32_t and
            // turns into -3 again in the cast below.
            return GetCurrentThreadPriority();
        },
        reinterpret_cast<uintptr_t>(&release), 0, kThreadPriorityIdle);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), kThreadPriorityIdle);
    // The thread is still parked on release, so the last value in this list, -3, is the one it
    // reads once it wakes.
    for (int priority : {kThreadPriorityTimeCritical, 5, 7, -3}) {
        EXPECT_TRUE(SetThreadPriority(thread, priority));
        EXPECT_EQ(GetThreadPriority(thread), priority);
    }
    release.Set();
    EXPECT_TRUE(JoinThread(thread, kWaitInfinite));
    uint32_t code = 0;
    ThreadHasEnded(thread, &code);
    EXPECT_EQ(static_cast<int>(code), -3);  // the thread saw its own priority
    CloseThread(thread);

    EXPECT_FALSE(SetThreadPriority(nullptr, 1));
    EXPECT_EQ(GetThreadPriority(nullptr), kThreadPriorityNormal);
    // These calls change the thread that runs the tests, so its priority is saved and put back for
    // the tests that follow.
    int saved = GetCurrentThreadPriority();
    SetCurrentThreadPriority(kThreadPriorityAboveNormal);
    EXPECT_EQ(GetCurrentThreadPriority(), kThreadPriorityAboveNormal);
    SetCurrentThreadPriority(saved);
}

TEST(KernelThread, NullArgumentsAreRefused) {
    EXPECT_EQ(StartThread(nullptr, 0, 0, 0), nullptr);
    EXPECT_FALSE(CloseThread(nullptr));
    EXPECT_FALSE(JoinThread(nullptr, kWaitInfinite));
    EXPECT_FALSE(ThreadHasEnded(nullptr, nullptr));
    EXPECT_EQ(GetThreadId(nullptr), 0u);
}

TEST(KernelThread, StackSizesSmallAndLargeBothStart) {
    for (size_t stack : {size_t{4096}, size_t{32} << 20}) {
        ThreadHandle thread = StartThread(
            [](uintptr_t) -> uint32_t {
                // The array takes 65536 bytes, sixteen times the smaller request of 4096, so that
                // request must not be taken as a hard limit.
                volatile char use[64 * 1024];
                use[0] = 1;
                return use[0];
            },
            0, stack, 0);
        ASSERT_NE(thread, nullptr) << stack;
        EXPECT_TRUE(JoinThread(thread, kWaitInfinite));
        CloseThread(thread);
    }
}

TEST(KernelThread, SleepDoesNotWaitForTheManualClock) {
    test::ManualClock clock;
    SleepMilliseconds(60'000);  // would hang if it waited for the clock
    SleepMilliseconds(0);
    YieldThread();
    EXPECT_EQ(clock.Now(), 0);
}

TEST(KernelThread, AWholeMillisecondSleepMovesTheManualClockByItsLength) {
    test::ManualClock clock;
    SleepWholeMilliseconds(0);
    EXPECT_EQ(clock.Now(), 0);
    SleepWholeMilliseconds(16);
    // Now() counts clock units while MillisecondTicks() counts milliseconds, so one 16 ms sleep
    // reads as 16 times the unit factor here and as plain 16 below.
    EXPECT_EQ(clock.Now(), 16 * platform::kernel::kClockUnitsPerMillisecond);
    EXPECT_EQ(MillisecondTicks(), 16u);
}

}  // namespace
