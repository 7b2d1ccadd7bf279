// The stopwatch counters on a manual clock: where a start picks up, what a
// reset or a set keeps, the cycle counter's wrap, the time format and the
// ids outside the table.
#include "framework/toolkits/debugtools/timercounters.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/clock.h"
#include "tests/support/configuration.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"

namespace {

// Each test works on its own TI_State, swapped in for the current one and handed back afterwards,
// so a counter left running in one test can't reach the next. Failed checks are collected in
// asserts, which lets a test provoke misuse and then look at what was reported.
class TimerCountersTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = {};
        // The state goes in before TI_vInit and comes out after TI_vTerm, so both run on the
        // fixture's state and not on the previous one.
        previous = TI_vSetState(&state);
        TI_vInit();
    }
    void TearDown() override {
        TI_vTerm();
        TI_vSetState(previous);
    }
    test::ManualClock clock;
    test::RecordingAssertHandler asserts;
    TI_State state;
    TI_State* previous = nullptr;
};

TEST_F(TimerCountersTest, AStartGoesOnFromWhereTheCounterStopped) {
    TI_vStartCounter(0);
    EXPECT_TRUE(TI_bCounterIsRunning(0));
    clock.AdvanceMilliseconds(1);
    const uint64_t first = TI_vStopCounter(0);
    clock.AdvanceMilliseconds(5);  // standing still counts for nothing
    TI_vStartCounter(0);
    clock.AdvanceMilliseconds(2);
    // The compiler may evaluate these two calls in either order. Both give the same count because
    // the manual clock stands still between them.
    EXPECT_EQ(TI_vStopCounter(0), TI_u64ReadCounter(0));
    // A millisecond is 733333.33 cycles, cut to 733333 in first. Three of them counted together
    // come to about 2200000, against 3 * 733333 = 2199999, hence the tolerance of 1.
    EXPECT_NEAR(TI_u64ReadCounter(0), 3 * first, 1);
    EXPECT_EQ(first, 733333u);  // 1 ms of cycles
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(TimerCountersTest, ResetAndSetKeepTheRunningState) {
    TI_vSetCounter(1, 200);
    clock.AdvanceMilliseconds(3);
    EXPECT_EQ(TI_u64ReadCounter(1), 200u);
    EXPECT_FALSE(TI_bCounterIsRunning(1));
    TI_vStartCounter(2);
    clock.AdvanceMilliseconds(1);
    TI_vResetCounter(2);
    EXPECT_TRUE(TI_bCounterIsRunning(2));
    EXPECT_EQ(TI_u64ReadCounter(2), 0u);
    clock.AdvanceMilliseconds(1);
    // Only the millisecond after the reset counts; had the reset kept the earlier one, this would
    // read about 1466666.
    EXPECT_EQ(TI_u64ReadCounter(2), 733333u);
    TI_vSetCounter(2, 10);
    EXPECT_TRUE(TI_bCounterIsRunning(2));
}

TEST_F(TimerCountersTest, AWrapOfTheLowWordAddsTwoToTheThirtyTwo) {
    // Read once a second: the sixth second passes 2^32 cycles.
    uint64_t now = 0;
    // Five seconds make 3666666665 cycles, still below 4294967296, and the sixth makes 4399999998.
    // The reads come closer together than the 5.86 s a wrap takes, so at most one wrap lies
    // between two of them.
    for (int s = 0; s < 6; ++s) {
        clock.AdvanceMilliseconds(1000);
        now = TI_u64GetTime();
    }
    EXPECT_EQ(now, 6 * platform::kernel::kCycleCounterFrequency);
    EXPECT_GT(now, uint64_t{1} << 32);
}

TEST_F(TimerCountersTest, TimesFormatAsHoursMinutesSecondsAndTenths) {
    char text[TI_FORMAT_TIME_SIZE];
    // The time counts 1200 units a second: 4320000 is an hour, 72000 a minute and 600 half a
    // second. The result, 10, is the length of the text.
    EXPECT_EQ(TI_vFormatTime(4320000 + 72000 + 1200 + 600, text), 10);
    EXPECT_STREQ(text, "01:01:01.5");
    // One unit short of a second shows .9, so tenths are cut and not rounded up.
    TI_vFormatTime(1199, text);
    EXPECT_STREQ(text, "00:00:00.9");
    // The largest input needs three digits for the hours, which makes 11 characters plus the
    // terminator that the buffer has to hold.
    TI_vFormatTime(UINT32_MAX, text);
    EXPECT_STREQ(text, "994:12:19.4");
}

TEST_F(TimerCountersTest, MisuseIsReportedAndIdsOutsideTheTableTouchNothing) {
    const TI_State before = state;
    TI_vStartCounter(5);
    TI_vStartCounter(-1);
    EXPECT_FALSE(TI_bCounterIsRunning(7));
    EXPECT_EQ(TI_vStopCounter(-3), 0u);
    EXPECT_EQ(TI_u64ReadCounter(5), 0u);
    TI_vResetCounter(5);
    TI_vSetCounter(-1, 9);
    // One message per call above, in call order. The read has no text of its own, so its
    // expression stands in the list.
    const std::vector<std::string> messages = {
        "TI_vStartCounter: Invalid counter ID\n",     "TI_vStartCounter: Invalid counter ID\n",
        "TI_bCounterIsRunning: Invalid counter ID\n", "TI_vStopCounter: Invalid counter ID\n",
        "iCounterID_p < TI_NUMBER_OF_COUNTERS",      "TI_vResetCounter: Invalid counter ID\n",
        "TI_vSetCounter: Invalid counter ID\n"};
    std::vector<std::string> seen;
    for (const test::RecordedAssert& a : asserts.reports) seen.push_back(a.message);
    EXPECT_EQ(seen, test::Reported(messages));
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(asserts.reports.size(), messages.size());
        // Both starts give the same message; only the expression tells the upper bound, failed by
        // 5, from the lower one, failed by -1.
        EXPECT_EQ(asserts.reports[0].expression, "iCounterID_p < TI_NUMBER_OF_COUNTERS");
        EXPECT_EQ(asserts.reports[1].expression, "iCounterID_p >= 0");
    }
    for (int32_t id = 0; id < TI_NUMBER_OF_COUNTERS; ++id) {
        EXPECT_EQ(state.counters_m[id].u64Start_m, before.counters_m[id].u64Start_m);
        EXPECT_EQ(state.counters_m[id].boRunning_m, before.counters_m[id].boRunning_m);
    }

    // Starting a running counter or stopping a stopped one is reported, then done.
    asserts.reports.clear();
    TI_vStartCounter(0);
    clock.AdvanceMilliseconds(1);
    TI_vStartCounter(0);
    TI_vStopCounter(0);
    TI_vStopCounter(0);
    // Four calls give two reports: the second start and the second stop.
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "!spCounter->boRunning_m");
        EXPECT_EQ(asserts.reports[0].message, "TI_vStartCounter: Counter is currently running\n");
        EXPECT_EQ(asserts.reports[1].expression, "spCounter->boRunning_m");
        EXPECT_EQ(asserts.reports[1].message, "TI_vStopCounter: Counter is not currently running\n");
    }
    TI_vZeroSlots();
    EXPECT_EQ(TI_u32GetSlotWord(), 0u);
}

}  // namespace
