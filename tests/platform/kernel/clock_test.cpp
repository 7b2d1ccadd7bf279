/*
 * Reads the kernel clock in manual and real mode, along with the millisecond ticks and cycle
 * counts that follow from it. The mode is shared by the whole process: a test::ManualClock sets
 * manual mode for its scope and the earlier mode returns when it ends. Tests without one therefore
 * expect the real clock.
 */
#include "platform/kernel/clock.h"

#include <gtest/gtest.h>

#include "platform/kernel/thread.h"
#include "tests/support/kernelfixture.h"

namespace {

using namespace platform::kernel;

TEST(KernelClock, ManualClockStartsAtZeroAndMovesOnlyWhenAdvanced) {
    test::ManualClock clock;
    EXPECT_EQ(GetClockMode(), ClockMode::Manual);
    EXPECT_EQ(ClockNow(), 0);
    EXPECT_EQ(MillisecondTicks(), 0u);
    EXPECT_EQ(CycleCount(), 0u);
    // A unit is 100 ns, so 12345 units are 1.2345 ms, which truncates to one tick.
    EXPECT_TRUE(AdvanceClock(12345));
    EXPECT_EQ(ClockNow(), 12345);
    EXPECT_EQ(MillisecondTicks(), 1u);
    EXPECT_FALSE(AdvanceClock(-1));
    // Added to 12345 this would overflow the signed time, so it is refused and the clock stays
    // put.
    EXPECT_FALSE(AdvanceClock(INT64_MAX));
    EXPECT_EQ(ClockNow(), 12345);
}

TEST(KernelClock, CycleCounterRunsAtExactly733333312Hz) {
    struct Case {
        int64_t units;
        uint64_t cycles;
    } cases[] = {
        {kClockUnitsPerSecond, 733'333'312},
        {kClockUnitsPerMillisecond, 733'333},           // 733,333.312 truncated
        {1, 73},                                         // 100 ns = 73.33 cycles
        {100 * kClockUnitsPerSecond, 73'333'331'200},    // past where ns x rate overflows 64 bits
        {3600 * kClockUnitsPerSecond, 2'639'999'923'200},
    };
    for (const Case& c : cases) {
        // A new clock for each case starts at zero, so the advances do not add up.
        test::ManualClock clock;
        AdvanceClock(c.units);
        EXPECT_EQ(CycleCount(), c.cycles) << c.units;
    }
}

TEST(KernelClock, MillisecondTicksWrapAt32Bits) {
    test::ManualClock clock;
    // The advance is 2^32 + 5 ms, and the low 32 bits leave 5.
    AdvanceClock((int64_t{1} << 32) * kClockUnitsPerMillisecond + 5 * kClockUnitsPerMillisecond);
    EXPECT_EQ(MillisecondTicks(), 5u);
}

TEST(KernelClock, RealClockIsMonotonicAndCannotBeAdvanced) {
    ASSERT_EQ(GetClockMode(), ClockMode::Real);
    int64_t first = ClockNow();
    uint64_t cycles = CycleCount();
    EXPECT_FALSE(AdvanceClock(kClockUnitsPerSecond));
    // Two readings may fall in the same unit, so equal is allowed.
    EXPECT_GE(ClockNow(), first);
    EXPECT_GE(CycleCount(), cycles);
}

// A thread's running time: on the manual clock the clock itself; on the real
// clock its processor time, which a sleep does not add to and work does.
TEST(KernelClock, ThreadCyclesCountTheThreadsRunningTime) {
    {
        test::ManualClock clock;
        AdvanceClock(kClockUnitsPerSecond);
        EXPECT_EQ(ThreadCycleCount(), 733'333'312u);
    }
    ASSERT_EQ(GetClockMode(), ClockMode::Real);
    const uint64_t start = ThreadCycleCount();
    SleepMilliseconds(50);
    // 50 ms on the clock would be about 36.7 million cycles. The limit is 10 ms worth, which
    // leaves room for the calls around the sleep.
    EXPECT_LT(ThreadCycleCount() - start, 10 * 733'333u) << "the sleep counted as running";
    // Work counts: the loop ends.
    const uint64_t worked = ThreadCycleCount();
    // 733,333 cycles are one millisecond of work. A counter that stood still would hang here
    // instead of failing a check.
    while (ThreadCycleCount() - worked < 733'333u) {
    }
}

TEST(KernelClock, ManualClockFixtureRestoresThePreviousMode) {
    {
        test::ManualClock outer;
        AdvanceClock(50);
        {
            test::ManualClock inner;
            // The inner clock starts from zero although the outer one stands at 50.
            EXPECT_EQ(ClockNow(), 0);
        }
        EXPECT_EQ(GetClockMode(), ClockMode::Manual);
    }
    EXPECT_EQ(GetClockMode(), ClockMode::Real);
}

}  // namespace
