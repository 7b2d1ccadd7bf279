// The game clock, made from packets and ticked, and its "TOD" command.
#include "modules/timeofday/timeofdaymanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/modules/console/consoleregistry.h"
#include "tests/support/configuration.h"
#include "tests/support/consoleoutput.h"
#include "tests/framework/modules/behaviourfixture.h"

namespace {

// Reads the clock through GetTime and returns it as "year/days hh:mm:ss", so a test can compare
// all five fields at once. The days print without padding and count from 0, so a new clock reads
// "1950/0 00:00:00".
std::string Clock(const TimeOfDayManager& tod) {
    TimeOfDay t;
    tod.GetTime(&t);
    // Five 32-bit integers of at most 11 characters, four separators and the terminator take 60
    // bytes, so even a wildly wrong clock prints whole.
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d %02d:%02d:%02d", t.year, t.days, t.hours, t.minutes, t.seconds);
    return text;
}

class TimeOfDayTest : public test::BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // looked for here before going on.
        if (HasFatalFailure()) return;
        CClassFactory::Register("TimeOfDayManager", CreateFromPacket<TimeOfDayManager>, sizeof(TimeOfDayManager));
    }
    void TearDown() override {
        // The step is global and Ticks leaves it set, so it is cleared before another test can run
        // with it.
        g_gameTime.gameDeltaSeconds = 0.0f;
        BehaviourTest::TearDown();
    }
    // Builds the manager from a packet for instance 1. Attributes added by fill replace the
    // defaults; without fill the clock starts at 1950/0 00:00:00 with a scale of 60.
    TimeOfDayManager* Make(const std::function<void(test::AttributePacketBuilder&)>& fill = nullptr) {
        test::AttributePacketBuilder b = Packet("TimeOfDayManager", 1);
        if (fill) fill(b);
        return MakeFrom<TimeOfDayManager>(b, 1);
    }
    // Plays count frames of the given length. The message itself carries only 0, so the length has
    // to be in g_gameTime before the first send.
    static void Ticks(int count, float seconds) {
        g_gameTime.gameDeltaSeconds = seconds;
        for (int i = 0; i < count; ++i) CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
    }
};

TEST_F(TimeOfDayTest, HalfAMinuteOfPlayIsHalfAnHourOfClockTime) {
    TimeOfDayManager* tod = Make();
    ASSERT_NE(tod, nullptr);
    EXPECT_EQ(Clock(*tod), "1950/0 00:00:00");
    // 600 ticks of 0.05 s are 30 s of play; at the default scale of 60 that makes 1800 s on the
    // clock.
    Ticks(600, 0.05f);
    EXPECT_EQ(Clock(*tod), "1950/0 00:30:00");
    EXPECT_EQ(tod->GetTicks(), 1800u * TimeOfDayManager::TICKS_PER_SECOND);
    EXPECT_EQ(tod->GetSecondsOfDay(), 1800u);
}

TEST_F(TimeOfDayTest, SetValuesAreClampedAndEachRestartsTheElapsedTime) {
    TimeOfDayManager* tod = Make([](test::AttributePacketBuilder& b) {
        // Attributes 1 to 5 are year, days, hours, minutes and seconds. The -5 travels as a huge
        // unsigned value and must be read back as signed: it clamps to 0, where an unsigned clamp
        // would give 59.
        b.U32(1, 5000).U32(2, 400).U32(3, 25).U32(4, static_cast<uint32_t>(-5)).U32(5, 60);
    });
    EXPECT_EQ(Clock(*tod), "3000/364 23:00:59");
    tod->SetTime(-1, -1, 7, 8, 9);
    EXPECT_EQ(Clock(*tod), "0/0 07:08:09");
    // Two seconds make 2400 elapsed ticks. Setting the minutes then drops them instead of adding
    // them to the start time, which is why the seconds below read 09 and not 11.
    tod->Advance(2.0f);
    const std::vector<uint8_t> minutes = Packet("TimeOfDayManager", 1).U32(4, 30).Build();
    tod->HandleAttributes(test::AsPacket(minutes));
    EXPECT_EQ(tod->GetTicks(), 0u);
    EXPECT_EQ(Clock(*tod), "0/0 07:30:09");
}

TEST_F(TimeOfDayTest, TicksCarryTheirFractionAndSplitIntoDaysHoursMinutesAndSeconds) {
    TimeOfDayManager* tod = Make();
    tod->Advance(0.25f);
    EXPECT_EQ(tod->GetTicks(), 300u);
    tod->SetTime(1950, 0, 0, 0, 0);
    // At 1200 ticks a second this is half a tick: the first call shows none, and the second
    // completes one from the kept fraction.
    tod->Advance(1.0f / 2400.0f);
    EXPECT_EQ(tod->GetTicks(), 0u);
    tod->Advance(1.0f / 2400.0f);
    EXPECT_EQ(tod->GetTicks(), 1u);
    tod->SetTime(1950, 0, 0, 0, 0);
    tod->Advance(3600.0f);
    EXPECT_EQ(Clock(*tod), "1950/0 01:00:00");
    tod->SetTime(1950, 0, 0, 0, 0);
    tod->Advance(86400.0f);
    EXPECT_EQ(Clock(*tod), "1950/1 00:00:00");
    EXPECT_EQ(tod->GetSecondsOfDay(), 0u);
    // The day count is not folded into years, and the sum needs 64 bits.
    tod->SetTime(1950, 364, 23, 59, 59);
    // One second reaches midnight and the other 999 give 00:16:39 on day 365.
    tod->Advance(1000.0f);
    // The days alone are 364 * 103,680,000 = 37,739,520,000 ticks, far beyond 32 bits, hence the
    // ull factors.
    EXPECT_EQ(tod->GetClockTicks(), 364ull * TimeOfDayManager::TICKS_PER_DAY + 86399ull * 1200 + 1200000ull);
    EXPECT_EQ(Clock(*tod), "1950/365 00:16:39");
    // A clock time that is not a number leaves the clock where it is.
    const uint32_t before = tod->GetTicks();
    tod->Advance(std::numeric_limits<float>::quiet_NaN());
    tod->Advance(std::numeric_limits<float>::infinity());
    EXPECT_EQ(tod->GetTicks(), before);
}

TEST_F(TimeOfDayTest, AScaleOfZeroStopsTheClock) {
    // Attribute 0 is the scale. At the default of 60 these ten ticks would add 30 s, or 36,000
    // ticks.
    TimeOfDayManager* tod = Make([](test::AttributePacketBuilder& b) { b.F32(0, 0.0f); });
    Ticks(10, 0.05f);
    EXPECT_EQ(tod->GetTicks(), 0u);
}

// The command and its shortcut come with the development tools; Final
// registers neither.
TEST_F(TimeOfDayTest, TheTodCommandComesWithTheDevelopmentTools) {
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(ConsoleFindCommand("tod") != nullptr, test::kDevelopmentTools);
    EXPECT_EQ(ConsoleFindShortcut(KeyBinding(KEY_F12, 0, KEYMOD_CTRL)) != nullptr, test::kDevelopmentTools);
}

// What the command shows, through the console's own interface (not built in
// Final).
#if !defined(HALDEN_FINAL)
struct Typed : test::ColouredOutput {
    // Returns whether the console ran the line, not whether the command liked its parameter;
    // complaints show up in text, which gathers over successive runs.
    bool Run(const std::string& line) {
        return ConsoleDebugScript().Run(out, line.c_str(), static_cast<uint32_t>(line.size()));
    }
};

TEST_F(TimeOfDayTest, TheTodCommandShowsTheClockInOneOrFourLines) {
    TimeOfDayManager* tod = Make([](test::AttributePacketBuilder& b) { b.U32(3, 6).U32(4, 5).U32(2, 2); });
    ASSERT_NE(ConsoleFindCommand("tod"), nullptr);
    EXPECT_STREQ(ConsoleFindShortcut(KeyBinding(KEY_F12, 0, KEYMOD_CTRL)), "TOD toggle\r");
    Typed help;
    ConsoleFindCommand("TOD")->m_pHelpFunc(help.out);
    EXPECT_EQ(help.text, "{13}TOD on/full/off\n{4}  Example: TOD on\n");
    // The elapsed line shows the fraction as 2.50, while the time line cuts to whole seconds, 02.
    tod->Advance(2.5f);

    Typed typed;
    EXPECT_TRUE(typed.Run("TOD ON"));
    EXPECT_EQ(GetTimeOfDayDisplayState(), 1);
    EXPECT_EQ(ConsoleRetainedLines(nullptr), std::vector<std::string>{"Time: 06:05.02"});
    EXPECT_TRUE(typed.Run("tod full"));
    EXPECT_EQ(ConsoleRetainedLines(nullptr),
              (std::vector<std::string>{"Elapsed: 2.50", "Scale: 60.00", "Days: 2", "Time: 06:05.02"}));
    EXPECT_TRUE(typed.Run("TOD toggle"));  // from full: off
    EXPECT_EQ(GetTimeOfDayDisplayState(), 0);
    EXPECT_TRUE(ConsoleRetainedLines(nullptr).empty());
    EXPECT_TRUE(typed.Run("TOD toggle"));
    EXPECT_EQ(GetTimeOfDayDisplayState(), 1);

    EXPECT_TRUE(typed.Run("TOD maybe"));  // ran, and the command refused
    EXPECT_TRUE(typed.Run("TOD"));
    EXPECT_TRUE(typed.Run("TOD on off"));
    // The three refusals in order: a wrong word is an unknown parameter, while no parameter or two
    // are bad syntax. None of them changes the display state.
    EXPECT_EQ(typed.text, "{1}unknown parameter for TOD command\n{1}bad syntax for TOD command\n"
                          "{1}bad syntax for TOD command\n");
    EXPECT_EQ(GetTimeOfDayDisplayState(), 1);

    // The display belongs to the command: it stays, empty, without a manager.
    sim.reset();
    EXPECT_EQ(ConsoleFindCommand("TOD"), nullptr);
    EXPECT_EQ(ConsoleRetainedLines(nullptr), std::vector<std::string>{""});
    // Destroying the simulation took the manager with it, so a new one is needed before Make. The
    // new manager then fills the display that was left on, with no command typed.
    MakeSim(1024, 1024);
    tod = Make();
    EXPECT_EQ(ConsoleRetainedLines(nullptr), std::vector<std::string>{"Time: 00:00.00"});
    // The display state outlives the manager, so it is switched off here rather than left on for
    // later tests.
    EXPECT_TRUE(typed.Run("TOD off"));
    EXPECT_TRUE(ConsoleRetainedLines(nullptr).empty());
}
#endif

}  // namespace
