#include "framework/toolkits/debugtools/timingsystem.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/clock.h"

namespace {

class TimingSystemTest : public ::testing::Test {
protected:
    void SetUp() override { platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual); }
    void TearDown() override { platform::kernel::SetClockMode(platform::kernel::ClockMode::Real); }
    static void AdvanceMs(int64_t ms) {
        platform::kernel::AdvanceClock(ms * platform::kernel::kClockUnitsPerMillisecond);
    }
    TimingSystem timing;
};

TEST_F(TimingSystemTest, TimingsNestAndCloseByName) {
    timing.BeginFrame();
    timing.BeginTiming(nullptr, "Sim");
    AdvanceMs(2);
    timing.BeginTiming("Sim", "Inner");
    AdvanceMs(1);
    timing.EndTiming("Inner");
    timing.EndTiming("Unknown");  // ignored
    timing.EndTiming("Sim");
    timing.EndFrame();

    ASSERT_EQ(timing.GetNumTimings(), 2u);
    EXPECT_STREQ(timing.GetTiming(1).parent, "Sim");
    EXPECT_EQ(timing.GetTiming(0).end - timing.GetTiming(0).begin, 3 * platform::kernel::kClockUnitsPerMillisecond);
    EXPECT_EQ(timing.GetTiming(1).end - timing.GetTiming(1).begin, platform::kernel::kClockUnitsPerMillisecond);
    EXPECT_EQ(timing.GetFrameCount(), 1u);

    // A new frame starts with no timings; the table stops at its cap.
    timing.BeginFrame();
    for (uint32_t i = 0; i < TimingSystem::MAX_TIMINGS + 3; ++i) timing.BeginTiming(nullptr, "t");
    EXPECT_EQ(timing.GetNumTimings(), TimingSystem::MAX_TIMINGS);
    EXPECT_STREQ(timing.GetTiming(TimingSystem::MAX_TIMINGS).name, "");
}

TEST_F(TimingSystemTest, LongNamesAreCutToTheFieldAndStillCloseTheirTiming) {
    const std::string name(TimingSystem::MAX_NAME + 8, 'n');
    timing.BeginFrame();
    timing.BeginTiming(name.c_str(), name.c_str());
    AdvanceMs(1);
    timing.EndTiming(name.c_str());
    ASSERT_EQ(timing.GetNumTimings(), 1u);
    EXPECT_EQ(timing.GetTiming(0).name, name.substr(0, TimingSystem::MAX_NAME - 1));
    EXPECT_EQ(timing.GetTiming(0).parent, name.substr(0, TimingSystem::MAX_NAME - 1));
    EXPECT_EQ(timing.GetTiming(0).end - timing.GetTiming(0).begin, platform::kernel::kClockUnitsPerMillisecond);
}

TEST_F(TimingSystemTest, TheLimitWaitsOutTheRestOfTheFrameInWholeMilliseconds) {
    struct Case {
        uint32_t hz;
        int64_t frameMs;
        int64_t waitUnits;
    };
    // The rest of the share, cut to whole milliseconds: 11.67 ms waits 11,
    // 0.67 ms nothing (a longer wait would end the frame after its share).
    const int64_t ms = platform::kernel::kClockUnitsPerMillisecond;
    for (const Case& c : {Case{0, 5, 0}, Case{60, 5, 11 * ms}, Case{60, 16, 0}, Case{60, 20, 0}, Case{30, 20, 13 * ms}}) {
        timing.SetFrameRateLimit(c.hz);
        timing.BeginFrame();
        AdvanceMs(c.frameMs);
        timing.EndFrame();
        EXPECT_EQ(timing.GetLastWait(), c.waitUnits) << c.hz << " Hz, " << c.frameMs << " ms";
    }
}

TEST(TimerCountersTest, InitTakesTheCycleCounterAsTheStart) {
    platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
    platform::kernel::AdvanceClock(platform::kernel::kClockUnitsPerSecond);
    TI_vInit();
    EXPECT_EQ(TI_GetStartTime(), platform::kernel::kCycleCounterFrequency);
    for (uint32_t i = 0; i <= TI_NUMBER_OF_COUNTERS; ++i) EXPECT_EQ(TI_GetCounter(i), 0u);
    TI_vShutdown();
    platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
}

}  // namespace
