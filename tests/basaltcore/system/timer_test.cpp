#include "basaltcore/system/timer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "basaltcore/system/thread.h"
#include "platform/kernel/clock.h"
#include "tests/basaltcore/system/systemfixture.h"

namespace {

namespace kernel = platform::kernel;

using Messages = std::vector<std::string>;

struct TaskCall {
    int task;
    uintptr_t argument;
    int32_t lateness;
    bool operator==(const TaskCall&) const = default;
};

// Tasks run on the main thread only, so a plain list is enough.
std::vector<TaskCall> g_calls;

template <int N>
void Task(uintptr_t argument, int32_t lateness) {
    g_calls.push_back({N, argument, lateness});
}

template <int... N>
void RemoveTasks(std::integer_sequence<int, N...>) {
    (SYSTASK_remove(&Task<N>), ...);
}

template <int... N>
void AddTasks(std::integer_sequence<int, N...>) {
    (SYSTASK_add(&Task<N>, 1, 1000, N), ...);
}

int CallsOf(int task) {
    int calls = 0;
    for (const TaskCall& call : g_calls) calls += call.task == task;
    return calls;
}

// A task that moves the clock one tick at a time, up to `limit` ticks after
// `start`, and only once the timer has counted the tick before: a wait that
// runs it never sees the clock more than one tick ahead of the count.
struct ClockDriver {
    int64_t start;
    int64_t period;
    int32_t limit;
    int runs = 0;

    static void Run(uintptr_t argument, int32_t) {
        ClockDriver* self = reinterpret_cast<ClockDriver*>(argument);
        ++self->runs;
        int32_t next = TIMER_getcount() + 1;
        if (next > self->limit) return;
        int64_t target = self->start + next * self->period;
        int64_t now = kernel::ClockNow();
        if (target > now) kernel::AdvanceClock(target - now);
    }
};

// A task that moves the clock straight to tick `tick` once and waits until
// the timer has counted up to it.
struct ClockJump {
    int64_t start;
    int64_t period;
    int32_t tick;
    bool done = false;

    static void Run(uintptr_t argument, int32_t) {
        ClockJump* self = reinterpret_cast<ClockJump*>(argument);
        if (self->done) return;
        self->done = true;
        kernel::AdvanceClock(self->start + self->tick * self->period - kernel::ClockNow());
        test::WaitUntil([self] { return TIMER_getcount() >= self->tick; });
    }
};

class BasaltTimer : public test::SystemFixture {
protected:
    void SetUp() override {
        SystemFixture::SetUp();
        g_calls.clear();
    }
    void TearDown() override {
        RemoveTasks(std::make_integer_sequence<int, 20>{});
        SYSTASK_remove(&ClockDriver::Run);
        SYSTASK_remove(&ClockJump::Run);
        SystemFixture::TearDown();
    }

    void RunTasks(int times) {
        for (int i = 0; i < times; ++i) SYSTASK_run();
    }
};

// ---------------------------------------------------------------- timer

TEST_F(BasaltTimer, FrequenciesOutsideOneToThousandAreRefusedAndStartNothing) {
    for (int32_t frequency : {0, 1001, -1}) {
        SCOPED_TRACE(frequency);
        recorder.aborts.clear();
        EXPECT_EQ(TIMER_init(frequency), 0);
        EXPECT_EQ(TIMER_getfrequency(), 0);
        EXPECT_EQ(AbortMessages(), Messages{"Bad frequency specified.  Valid range is 1 to 1000.\n"});
    }
}

TEST_F(BasaltTimer, TicksKeepTheirFixedGridOverTheAllowedFrequencies) {
    for (int32_t frequency : {1, 2, 3, 7, 60, 100, 333, 999, 1000}) {
        SCOPED_TRACE(frequency);
        StartTimer(frequency);
        EXPECT_EQ(TIMER_getfrequency(), frequency);
        // The period is 10,000,000 / frequency in whole 100-ns units.
        EXPECT_EQ(period, 10'000'000 / frequency);
        ASSERT_EQ(TIMER_getcount(), 0);

        kernel::AdvanceClock(period - 1);
        kernel::AdvanceClock(1);
        ASSERT_TRUE(test::WaitUntil([] { return TIMER_getcount() >= 1; }));
        EXPECT_EQ(TIMER_getcount(), 1);

        // A late wake-up at 3.5 periods catches up the missed ticks...
        kernel::AdvanceClock(2 * period + period / 2);
        ASSERT_TRUE(test::WaitUntil([] { return TIMER_getcount() >= 3; }));
        EXPECT_EQ(TIMER_getcount(), 3);
        // ...and the next tick still comes exactly 4 periods after the start.
        ASSERT_TRUE(AdvanceToTick(4));
        EXPECT_EQ(TIMER_getcount(), 4);

        // A long stall: every missed tick is counted, none twice.
        ASSERT_TRUE(AdvanceToTick(104));
        EXPECT_EQ(TIMER_getcount(), 104);

        TIMER_shutdown();
        EXPECT_EQ(TIMER_getfrequency(), 0);
    }
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltTimer, ShutdownNeedsARunningTimerAndASecondInitRestartsCleanly) {
    TIMER_shutdown();
    EXPECT_EQ(AbortMessages(), Messages{"Call TIMER_init first\n"});
    recorder.aborts.clear();

    StartTimer(100);
    ASSERT_TRUE(AdvanceToTick(2));
    // Restarting replaces the running timer instead of adding a second one.
    StartTimer(50);
    EXPECT_EQ(TIMER_getcount(), 0);
    ASSERT_TRUE(AdvanceToTick(1));
    ASSERT_TRUE(AdvanceToTick(2));
    EXPECT_EQ(TIMER_getcount(), 2);

    TIMER_shutdown();
    EXPECT_EQ(TIMER_getfrequency(), 0);
    EXPECT_EQ(TIMER_getcount(), 0);
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltTimer, DeltaAlarmAndReset) {
    StartTimer(100);
    ASSERT_TRUE(AdvanceToTick(3));
    EXPECT_EQ(TIMER_getdelta(), 3);
    ASSERT_TRUE(AdvanceToTick(5));
    EXPECT_EQ(TIMER_getdelta(), 2);
    EXPECT_EQ(TIMER_getdelta(), 0);

    TIMER_setalarm(2);
    EXPECT_FALSE(TIMER_alarmreached());
    ASSERT_TRUE(AdvanceToTick(6));
    EXPECT_FALSE(TIMER_alarmreached());
    ASSERT_TRUE(AdvanceToTick(7));
    EXPECT_TRUE(TIMER_alarmreached());

    TIMER_reset();
    EXPECT_EQ(TIMER_getcount(), 0);
    EXPECT_EQ(TIMER_getdelta(), 0);
    TIMER_setalarm(1);
    EXPECT_FALSE(TIMER_alarmreached());
}

TEST_F(BasaltTimer, WaitRunsTheTasksWhileItWaitsAndAnswersTheOvershoot) {
    StartTimer(100);
    ClockDriver driver{start, period, 3};
    SYSTASK_add(&ClockDriver::Run, SYSTASK_EVERY_RUN, 0, reinterpret_cast<uintptr_t>(&driver));

    EXPECT_EQ(TIMER_wait(0), 0);
    EXPECT_EQ(driver.runs, 0);

    EXPECT_EQ(TIMER_wait(3), 0);
    EXPECT_EQ(TIMER_getcount(), 3);
    EXPECT_GE(driver.runs, 3);

    driver.limit = 5;
    EXPECT_EQ(TIMER_wait(2), 0);
    EXPECT_EQ(TIMER_getcount(), 5);
    SYSTASK_remove(&ClockDriver::Run);

    // The clock jumps two ticks past the target inside the wait: the wait
    // answers by how much it overshot.
    ClockJump jump{start, period, 9};
    SYSTASK_add(&ClockJump::Run, SYSTASK_EVERY_RUN, 0, reinterpret_cast<uintptr_t>(&jump));
    EXPECT_EQ(TIMER_wait(2), 2);
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltTimer, WaitAlarmRunsTheTasksUntilTheAlarm) {
    StartTimer(100);
    ClockDriver driver{start, period, 4};
    SYSTASK_add(&ClockDriver::Run, SYSTASK_EVERY_RUN, 0, reinterpret_cast<uintptr_t>(&driver));
    TIMER_setalarm(4);
    EXPECT_EQ(TIMER_waitalarm(), 1);
    EXPECT_EQ(TIMER_getcount(), 4);
    EXPECT_GE(driver.runs, 4);
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltTimer, WithoutATimerWaitsGiveUpInsteadOfHangingAndTasksDoNotRun) {
    SYSTASK_add(&Task<0>, SYSTASK_EVERY_RUN, 0, 0);
    EXPECT_EQ(TIMER_wait(2), -2);
    TIMER_setalarm(1);
    EXPECT_EQ(TIMER_waitalarm(), 0);
    SYSTASK_run();
    EXPECT_TRUE(g_calls.empty());
    const char* const kInit = "Call TIMER_init first\n";
    EXPECT_EQ(AbortMessages(), (Messages{kInit, kInit, kInit}));
}

// ---------------------------------------------------------------- system tasks

TEST_F(BasaltTimer, PeriodZeroRunsOnceATickAndAllOnesAtEveryRun) {
    StartTimer(100);
    SYSTASK_add(&Task<0>, 0, 0, 10);
    SYSTASK_add(&Task<1>, SYSTASK_EVERY_RUN, 0, 11);
    SYSTASK_add(&Task<2>, 3, 0, 12);
    RunTasks(3);
    EXPECT_EQ(CallsOf(0), 1);
    EXPECT_EQ(CallsOf(1), 3);
    EXPECT_EQ(CallsOf(2), 1);

    ASSERT_TRUE(AdvanceToTick(1));
    RunTasks(2);
    EXPECT_EQ(CallsOf(0), 2);
    EXPECT_EQ(CallsOf(1), 5);
    EXPECT_EQ(CallsOf(2), 1);

    ASSERT_TRUE(AdvanceToTick(3));
    RunTasks(1);
    EXPECT_EQ(CallsOf(0), 3);
    EXPECT_EQ(CallsOf(2), 2);
    EXPECT_EQ(g_calls.front(), (TaskCall{0, 10, 0}));
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltTimer, DelayedTaskFirstRunsAfterTheDelayAndIsToldHowLateItIs) {
    StartTimer(100);
    SYSTASK_add(&Task<0>, 4, 5, 77);
    ASSERT_TRUE(AdvanceToTick(4));
    SYSTASK_run();
    EXPECT_TRUE(g_calls.empty());

    ASSERT_TRUE(AdvanceToTick(7));
    SYSTASK_run();
    EXPECT_EQ(g_calls, (std::vector<TaskCall>{{0, 77, 2}}));

    // Next due 4 ticks after that call.
    ASSERT_TRUE(AdvanceToTick(10));
    SYSTASK_run();
    EXPECT_EQ(g_calls.size(), 1u);
    ASSERT_TRUE(AdvanceToTick(11));
    SYSTASK_run();
    EXPECT_EQ(g_calls.back(), (TaskCall{0, 77, 0}));
}

TEST_F(BasaltTimer, AddingARegisteredFunctionUpdatesItsSlotAndSixteenIsTheLimit) {
    StartTimer(100);
    SYSTASK_add(&Task<0>, 1, 100, 1);
    SYSTASK_add(&Task<0>, SYSTASK_EVERY_RUN, 0, 2);  // same slot: argument, period, due
    AddTasks(std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>{});
    EXPECT_TRUE(recorder.aborts.empty());

    SYSTASK_run();
    SYSTASK_run();
    EXPECT_EQ(g_calls, (std::vector<TaskCall>{{0, 2, 0}, {0, 2, 0}}));

    SYSTASK_add(&Task<16>, 1, 0, 16);
    EXPECT_EQ(AbortMessages(), Messages{"The list is full\n"});
    // A refused add leaves no trace: the next one takes a freed slot.
    recorder.aborts.clear();
    SYSTASK_remove(&Task<7>);
    SYSTASK_add(&Task<16>, SYSTASK_EVERY_RUN, 0, 16);
    EXPECT_TRUE(recorder.aborts.empty());
    g_calls.clear();
    SYSTASK_run();
    EXPECT_EQ(g_calls, (std::vector<TaskCall>{{0, 2, 0}, {16, 16, 0}}));
    SYSTASK_remove(&Task<99>);  // not registered: nothing happens
}

uint32_t RunTasksOnThisThread(uintptr_t) {
    SYSTASK_run();
    return 0;
}

TEST_F(BasaltTimer, TasksRunOnlyOnTheMainThread) {
    StartTimer(100);
    SYSTASK_add(&Task<0>, SYSTASK_EVERY_RUN, 0, 0);
    XBOXTHREAD other = {};
    ASSERT_TRUE(THREAD_create(&other, &RunTasksOnThisThread, 0, 0, 0, 0));
    EXPECT_TRUE(THREAD_waitexit(&other, 0));
    THREAD_destroy(&other);
    EXPECT_TRUE(g_calls.empty());
    SYSTASK_run();
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(recorder.aborts.empty());
}

void WaitingTask(uintptr_t, int32_t) {
    g_calls.push_back({100, 0, 0});
    SYSTASK_run();  // what a task that waits does
    g_calls.push_back({101, 0, 0});
}

TEST_F(BasaltTimer, ATaskThatWaitsIsNotReenteredButTheOtherTasksRunInsideIt) {
    StartTimer(100);
    SYSTASK_add(&WaitingTask, SYSTASK_EVERY_RUN, 0, 0);
    SYSTASK_add(&Task<1>, 0, 0, 0);
    SYSTASK_run();
    SYSTASK_remove(&WaitingTask);
    EXPECT_EQ(g_calls, (std::vector<TaskCall>{{100, 0, 0}, {1, 0, 0}, {101, 0, 0}}));
}

TEST_F(BasaltTimer, TaskDueTimesSurviveAShutdownAndANewInit) {
    StartTimer(100);
    ASSERT_TRUE(AdvanceToTick(3));
    SYSTASK_add(&Task<0>, 1, 5, 0);
    TIMER_shutdown();

    StartTimer(100);
    ASSERT_TRUE(AdvanceToTick(4));
    SYSTASK_run();
    EXPECT_TRUE(g_calls.empty());
    // The task clock went on from 3: due at its 8th tick, the new timer's 5th.
    ASSERT_TRUE(AdvanceToTick(5));
    SYSTASK_run();
    EXPECT_EQ(g_calls, (std::vector<TaskCall>{{0, 0, 0}}));
}

// ---------------------------------------------------------------- processor

TEST_F(BasaltTimer, CpuInfoNeedsDetectFirst) {
    // The record lives for the whole process: only a first run sees it empty.
    const CPUINFO* info = CPU_getinfo();
    ASSERT_NE(info, nullptr);
    if (recorder.aborts.empty()) {
        EXPECT_EQ(info->clockRate, 733'000'000u);
    } else {
        EXPECT_EQ(AbortMessages(), Messages{"Call CPU_detect first\n"});
        EXPECT_EQ(info->clockRate, 0u);
        EXPECT_STREQ(info->name, "");
    }
    recorder.aborts.clear();

    EXPECT_EQ(CPU_detect(), 733'000'000u);
    info = CPU_getinfo();
    EXPECT_EQ(info->clockRate, 733'000'000u);
    EXPECT_STREQ(info->name, "Pentium3");
    EXPECT_TRUE(recorder.aborts.empty());
}

}  // namespace
