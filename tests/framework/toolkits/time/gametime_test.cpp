/*
 * Drives the game and unscaled clocks by hand and checks how a frame's length turns into a delta
 * and a millisecond step. InitTime runs before each test, so both clocks start at zero; Frame then
 * moves the time on and polls the logic once. The time scale, the clocks and the loop's mode are
 * global, so a change made in a test holds for its later frames.
 */
#include "framework/toolkits/time/gametime.h"

#include <gtest/gtest.h>

#include "tests/support/configuration.h"
#include "tests/support/frameworkfixture.h"
#include "tests/support/recording.h"

namespace {

class GameTimeTest : public test::FrameworkTest {
protected:
    void SetUp() override {
        test::FrameworkTest::SetUp();
        InitTime();
    }
    void TearDown() override {
        ShutdownTime();
        test::FrameworkTest::TearDown();
    }
    // One logic poll after `ms` of frame time.
    static void Frame(uint32_t ms) {
        AdvanceMs(ms);
        QVS::Logic::Poll();
    }
};

TEST_F(GameTimeTest, DeltasAreCappedAndScaledAndTruncated) {
    struct Case {
        uint32_t frameMs;
        float scale;
        float unscaled;
        float game;
        uint32_t gameStep;
    };
    const Case cases[] = {
        {16, 1.0f, 0.016f, 0.016f, 16}, {120, 1.0f, 0.05f, 0.05f, 50}, {40, 2.0f, 0.04f, 0.05f, 50},
        {16, 0.5f, 0.016f, 0.008f, 8},  {10, 0.3f, 0.01f, 0.003f, 3},  {30, 1e30f, 0.03f, 0.05f, 50},
    };
    // The cap of 50 ms applies before scaling and again after it: 120 ms becomes 0.05 s, while 40
    // ms at scale 2 gives 0.08 s, cut to 0.05 s. The 1e30 case needs the second cap before the
    // result is turned into whole milliseconds.
    for (const Case& c : cases) {
        SetTimeScale(c.scale);
        const uint32_t game = GetGameTimeMs();
        const uint32_t unscaled = TimeManager::GetElapsedMs();
        Frame(c.frameMs);
        EXPECT_FLOAT_EQ(GetUnscaledDeltaSeconds(), c.unscaled) << c.frameMs << " at " << c.scale;
        EXPECT_FLOAT_EQ(GetGameDeltaSeconds(), c.game) << c.frameMs << " at " << c.scale;
        EXPECT_EQ(GetGameTimeMs() - game, c.gameStep);
        EXPECT_EQ(TimeManager::GetElapsedMs() - unscaled, c.frameMs < 50 ? c.frameMs : 50u);
    }
}

TEST_F(GameTimeTest, PausedAdvancesOnlyTheUnscaledClockAndFrozenNothing) {
    Frame(20);
    MainLoop::Logic::SetPausedMode();
    Frame(30);
    EXPECT_EQ(GetGameTimeMs(), 20u);
    EXPECT_EQ(TimeManager::GetElapsedMs(), 50u);
    EXPECT_FLOAT_EQ(GetGameDeltaSeconds(), 0.02f) << "the last running frame's delta stays";
    MainLoop::Logic::SetFrozenMode();
    Frame(1000);
    EXPECT_EQ(TimeManager::GetElapsedMs(), 50u);
    MainLoop::Logic::SetRunningMode();
    Frame(5);
    // The frozen 1000 ms were not consumed, so this frame is far longer than its own 5 ms and
    // counts as 50: 20 + 50 = 70.
    EXPECT_EQ(GetGameTimeMs(), 70u) << "the first frame after the freeze is capped";
}

TEST_F(GameTimeTest, ClocksAdvanceBeforeOtherPreTickReceiversAndInitResets) {
    std::string log;
    test::LoggingHandler early("e", &log);
    early.Link(iMsgRunningPreTick, 0xFFFE);
    uint32_t seen = 0;
    early.action = [&](const CMsg&) { seen = GetGameTimeMs(); };
    Frame(10);
    EXPECT_EQ(seen, 10u);

    InitTime();  // the manager exists already: only the values reset
    EXPECT_EQ(GetGameTimeMs(), 0u);
    test::RecordingAssertHandler asserts;
    SetTimeScale(-1.0f);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(asserts.reports[0].expression, "scale >= 0.0f"); }
    Frame(10);
    EXPECT_EQ(GetGameTimeMs(), 10u) << "the bad scale was not taken";
}

}  // namespace
