// The built-in commands as typed lines, the CpuGpu lines and the overlay
// drawn through a recording font manager.
#include "framework/modules/console/consolecommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/hash.h"
#include "framework/toolkits/debugtools/timingsystem.h"
#include "framework/toolkits/time/frametiming.h"
#include "tests/support/consoleoutput.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"
#include "tests/support/recordingfontmanager.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"

namespace {

// Hands the line over with its length, so the terminating null is not counted. The result tells
// only whether a command was found: "Cap" without a number prints bad syntax yet gives true, while
// the unregistered "CapFramerate 30" gives false.
bool Enter(test::ColouredOutput& log, const std::string& line) {
    return ConsoleDebugScript().Run(log.out, line.c_str(), static_cast<uint32_t>(line.size()));
}

// Does nothing and reports success, for tests where only a command's name or its display function
// matters.
bool Quiet(int, char**, void*, ConsoleOutput&) { return true; }

class ConsoleCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterDebugConsoleCommands();
        *GetConsoleOverlayFlag() = true;
    }
    // Unregisters before looking at the reports, so an assert raised by unregistering fails the
    // test too.
    void TearDown() override {
        UnregisterDebugConsoleCommands();
        EXPECT_TRUE(asserts.reports.empty());
    }
    test::RecordingAssertHandler asserts;
    // No command is handed this object, yet the Timing and Cap tests read their effects from it,
    // so it has to exist while lines are run.
    TimingSystem timing;
};

TEST_F(ConsoleCommandsTest, HelpListsByNameHashBreakingBeforeColumn80) {
    UnregisterDebugConsoleCommands();  // only the three below
    std::vector<std::string> names = {std::string(38, 'a') + "1", std::string(38, 'a') + "2",
                                      std::string(38, 'a') + "3"};
    for (const std::string& n : names) ConsoleRegisterCommand(n.c_str(), Quiet, nullptr, nullptr, nullptr);
    // The expected order is computed with the same hash as the listing, so the test holds
    // whichever of the three names hashes lowest.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return HashString(a.c_str()) < HashString(b.c_str()); });
    test::ColouredOutput log;
    char* none[] = {nullptr};
    // Called directly, with no words, because the built-in commands are unregistered at this
    // point.
    EXPECT_TRUE(ConsoleHelpCommand(0, none, nullptr, log.out));
    // 39 + 1 twice reaches column 80; the third name would pass it.
    EXPECT_EQ(log.text, "{13}These are the available commands:\n{4}" + names[0] + "{13} {4}" + names[1] +
                            "{13} {13}\n{4}" + names[2] +
                            "{13} {13}\n{13}You use '{4}HELP cmd1 ... cmdN{13}' to get help on specific commands\n");
    for (const std::string& n : names) ConsoleUnregisterCommand(n.c_str());
    // Puts the built-in commands back so that TearDown has them to unregister.
    RegisterDebugConsoleCommands();
}

TEST_F(ConsoleCommandsTest, HelpWithWordsPrintsEachCommandsHelp) {
    struct Case {
        const char* line;
        const char* text;
    };
    // Command names match in any case, and help may be printed under a longer name than the one
    // typed: "cap" shows CapFramerate. A word that names no command gets its own message and does
    // not fail the line.
    const Case cases[] = {
        {"help show", "{13}Show on/off\n{4}   Turn on or off the console display\n"},
        {"HELP EndVideo nosuch", "{13}No help available for '{4}EndVideo{13}'\n{1}unknown command '{13}nosuch{1}' \n"},
        {"Help cap", "{13}CapFramerate <number>\n{4}   cap framerate to <number> Hertz; do nothing if zero\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        test::ColouredOutput log;
        EXPECT_TRUE(Enter(log, c.line));
        EXPECT_EQ(log.text, c.text);
    }
}

TEST_F(ConsoleCommandsTest, ShowTakesExactlyOnOrOff) {
    struct Case {
        const char* line;
        bool before;
        bool after;
        bool error;
    };
    // In the error rows before and after are equal, as a rejected line must leave the flag alone.
    // "Show on off" starts from false so that acting on its first word would be noticed, and "Show
    // maybe" starts from true so that taking an unknown word for off would be too.
    const Case cases[] = {
        {"  Show   off  ", true, false, false}, {"Show OFF", true, false, false}, {"show on", false, true, false},
        {"Show", true, true, true},             {"Show on off", false, false, true}, {"Show maybe", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        *GetConsoleOverlayFlag() = c.before;
        test::ColouredOutput log;
        EXPECT_TRUE(Enter(log, c.line));
        EXPECT_EQ(*GetConsoleOverlayFlag(), c.after);
        EXPECT_EQ(log.text, c.error ? "{1}bad syntax for Show command\n" : "");
    }
}

// A quoted word selects a group and sets the level to -1; a number selects a level and empties the
// group. The steps build on each other, so their order matters.
TEST_F(ConsoleCommandsTest, TimingChoosesTheGroupOrTheLevel) {
    test::ColouredOutput log;
    Enter(log, "Timing \"Render\"");
    EXPECT_STREQ(GetTimingDisplayElement(), "Render");
    EXPECT_EQ(GetTimingDisplayLevel(), -1);
    // Choosing a group also sets the display flag: it is on after "Occlusion" and off after
    // "Render" or the lower-case "occlusion".
    EXPECT_FALSE(*GetTimingDisplayFlag());
    Enter(log, "Timing \"Occlusion\"");
    EXPECT_TRUE(*GetTimingDisplayFlag());
    Enter(log, "Timing pause");  // the table stays as it was
    EXPECT_EQ(timing.GetPauseState(), 1);
    EXPECT_STREQ(GetTimingDisplayElement(), "Occlusion");
    EXPECT_TRUE(*GetTimingDisplayFlag());
    Enter(log, "Timing resume");
    EXPECT_EQ(timing.GetPauseState(), -1);
    Enter(log, "Timing \"occlusion");  // no closing quote; case matters
    EXPECT_STREQ(GetTimingDisplayElement(), "occlusion");
    EXPECT_FALSE(*GetTimingDisplayFlag());
    Enter(log, "Timing \"" + std::string(36, 'g') + "\"");
    // A name of 36 characters is cut to its first 31, without a message.
    EXPECT_EQ(std::string(GetTimingDisplayElement()), std::string(31, 'g'));
    Enter(log, "Timing 2");
    EXPECT_STREQ(GetTimingDisplayElement(), "");
    EXPECT_EQ(GetTimingDisplayLevel(), 2);
    // Nothing has been printed so far, so the missing quote and the overlong name were both
    // accepted silently.
    EXPECT_EQ(log.text, "");
    Enter(log, "Timing");
    Enter(log, "Timing 1 2");
    EXPECT_EQ(log.text, "{1}bad syntax for Timing command\n{1}bad syntax for Timing command\n");
    // Neither rejected line changed the level: it is still the 2 set above.
    EXPECT_EQ(GetTimingDisplayLevel(), 2);
    // The level is read through a free function, not from the fixture, so it is set back to 0
    // instead of being left at 2.
    Enter(log, "Timing 0");
}

TEST_F(ConsoleCommandsTest, CapSetsTheFrameRateCapUnderItsShortName) {
    test::ColouredOutput log;
    EXPECT_TRUE(Enter(log, "Cap 30"));
    EXPECT_EQ(timing.GetFrameRateCap(), 30u);
    EXPECT_TRUE(Enter(log, "cap  x"));  // no digits: 0, the cap off
    EXPECT_EQ(timing.GetFrameRateCap(), 0u);
    EXPECT_FALSE(Enter(log, "CapFramerate 30"));
    EXPECT_TRUE(Enter(log, "Cap"));
    EXPECT_EQ(log.text, "{1}unknown command '{13}CapFramerate{1}' \n{1}bad syntax for CapFramerate command\n");
}

// Frame timing is reached through free functions, so it is reset on both sides of a test to keep
// measured frames from leaking into the next one.
class CpuGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameTimingReset();
        RegisterCpuGpuCommand();
    }
    void TearDown() override {
        UnregisterCpuGpuCommand();
        FrameTimingReset();
        EXPECT_TRUE(asserts.reports.empty());
    }
    test::RecordingAssertHandler asserts;
};

TEST_F(CpuGpuTest, NextCyclesOffOnFullOffAndTheDisplayFollows) {
    EXPECT_STREQ(ConsoleFindShortcut(KeyBinding(KEY_F1, 0, 0x04)), "CpuGpu next\r");
    test::ColouredOutput log;
    // The number of lines registered after each "next": 2 for on, 4 for full, and -1 here means
    // that no display may be found.
    const int expected[] = {2, 4, -1};
    for (int lines : expected) {
        EXPECT_TRUE(Enter(log, "CpuGpu next"));
        const RetainedStringDisplay* pDisplay = ConsoleFindRetainedStringDisplay(ConsoleCpuGpuLine);
        if (lines < 0) {
            EXPECT_EQ(pDisplay, nullptr);
            continue;
        }
        // Fatal, because the checks below read through the pointer.
        ASSERT_NE(pDisplay, nullptr);
        EXPECT_EQ(pDisplay->m_NumLines, lines);
        EXPECT_EQ(pDisplay->m_Colour, 14u);
        EXPECT_EQ(pDisplay->m_Flags, 1u);
    }
    // Three steps lead back to mode 0, so the cycle closes.
    EXPECT_EQ(GetCpuGpuState().mode, 0);
    EXPECT_TRUE(Enter(log, "CpuGpu on"));
    EXPECT_TRUE(Enter(log, "CpuGpu on"));  // removed and added again
    EXPECT_EQ(GetCpuGpuState().mode, 1);
    EXPECT_TRUE(Enter(log, "CpuGpu"));
    EXPECT_TRUE(Enter(log, "CpuGpu sideways"));
    // Both rejected lines leave the mode at 1, set by "on".
    EXPECT_EQ(GetCpuGpuState().mode, 1);
    EXPECT_EQ(log.text, "{1}bad syntax for CpuGpu command\n{13}CpuGpu off/on/full/next\n"
                        "{1}bad syntax for CpuGpu command\n{13}CpuGpu off/on/full/next\n");
    // The level's end takes the display with the command.
    UnregisterCpuGpuCommand();
    EXPECT_EQ(ConsoleFindRetainedStringDisplay(ConsoleCpuGpuLine), nullptr);
    // Registered again so that TearDown has a command to unregister.
    RegisterCpuGpuCommand();
}

TEST_F(CpuGpuTest, TheLinesShowMillisecondsAndTheRateNeverFromZero) {
    test::ColouredOutput log;
    Enter(log, "CpuGpu full");
    // No frame has been measured yet, so the rate reads 00.0 instead of coming from a division by
    // zero. Full mode gives the Cpu line and the Gpu line twice each.
    EXPECT_EQ(ConsoleRetainedLines(nullptr),
              (std::vector<std::string>{"Cpu 00.0 (s:00.0 r:00.0 w:00.0)", "Cpu 00.0 (s:00.0 r:00.0 w:00.0)",
                                        "Gpu 00.0  Fps 00.0", "Gpu 00.0  Fps 00.0"}));
    test::ManualClock clock;
    // A frame's time is the span between two begins, so two calls are needed with the clock moved
    // in between: 20 ms gives 1000 / 20 = 50.0 frames per second.
    FrameTimingBeginFrame();
    clock.AdvanceMilliseconds(20);
    FrameTimingBeginFrame();
    Enter(log, "CpuGpu on");
    EXPECT_EQ(ConsoleRetainedLines(nullptr),
              (std::vector<std::string>{"Cpu 20.0 (s:00.0 r:00.0 w:00.0)", "Gpu 00.0  Fps 50.0"}));
}

class ConsoleOverlayTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before going on.
        if (HasFatalFailure()) return;
        fonts = std::make_unique<test::RecordingFontManager>(&allocator);
        fonts->fontHeight = 0.05f;
        fonts->charWidth = 0.01f;
        *GetConsoleOverlayFlag() = true;
    }
    void TearDown() override {
        // The font manager was made after the base set up, so it goes before the base is torn
        // down. It was given the address of allocator, which is declared ahead of it and so
        // outlives it.
        fonts.reset();
        test::Toolkit2dTest::TearDown();
    }
    static int Block(QvCamera*, int line, void* userData, char* buffer, uint32_t size) {
        std::snprintf(buffer, size, "%s%d", static_cast<const char*>(userData), line);
        return 0;
    }
    // The same text from a second function: displays are found and removed by function, so two
    // blocks need two of them.
    static int Other(QvCamera* c, int line, void* userData, char* buffer, uint32_t size) {
        return Block(c, line, userData, buffer, size);
    }
    // Counts its calls through the user data, which shows whether the overlay ran it.
    static bool Display(QvCamera*, void* userData) {
        ++*static_cast<int*>(userData);
        return true;
    }
    test::RecordingAllocator allocator;
    std::unique_ptr<test::RecordingFontManager> fonts;
};

TEST_F(ConsoleOverlayTest, BlocksDrawTopRightAndShrinkAboveTwentyLines) {
    int displays = 0;
    ConsoleRegisterCommand("Counter", Quiet, Display, nullptr, &displays);
    // Registered second, drawn second.
    ConsoleRegisterRetainedStringDisplay(Other, 0.3f, 14, 1, RETAINED_RIGHT_ALIGNED | RETAINED_DROP_SHADOW,
                                         const_cast<char*>("R"));
    // Two lines here and one above make three, below the twenty where shrinking starts, so the
    // scale stays 0.6 and lines are 0.044 apart: 0.920, 0.876, 0.832.
    ConsoleRegisterRetainedStringDisplay(Block, 0.3f, 12, 2, 0, const_cast<char*>("L"));
    ConsoleRenderOverlay(camera);
    EXPECT_EQ(displays, 1);
    // Right-aligned: 0.95 - 2 characters x 0.01 x 0.6; the shadow 0.004 x 0.6 off.
    EXPECT_EQ(fonts->lines, (std::vector<std::string>{"0.940,0.918 0.6 0 R0", "0.938,0.920 0.6 14 R0",
                                                      "0.700,0.876 0.6 12 L0", "0.700,0.832 0.6 12 L1"}));

    float h = 0.0f, s = 0.0f;
    ConsoleOverlayMetrics(20, &h, &s);
    EXPECT_FLOAT_EQ(h, 0.044f);
    EXPECT_FLOAT_EQ(s, 0.6f);
    // Above twenty lines both values are scaled by 20 / lines: 0.044 x 20 / 25 = 0.0352 and 0.6 x
    // 20 / 25 = 0.48.
    ConsoleOverlayMetrics(25, &h, &s);
    EXPECT_NEAR(h, 0.0352f, 1e-6);
    EXPECT_NEAR(s, 0.48f, 1e-6);

    // Off: neither the display functions nor the blocks.
    fonts->lines.clear();
    *GetConsoleOverlayFlag() = false;
    ConsoleRenderOverlay(camera);
    // Still 1 from the first render, and the lines were cleared beforehand, so the second render
    // added nothing.
    EXPECT_EQ(displays, 1);
    EXPECT_TRUE(fonts->lines.empty());
    ConsoleUnregisterRetainedStringDisplay(Block);
    ConsoleUnregisterRetainedStringDisplay(Other);
    // The command was registered with the address of the local displays, so it must be gone before
    // the test returns.
    ConsoleUnregisterCommand("Counter");
}

}  // namespace
