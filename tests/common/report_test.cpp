/*
 * Drives the report system through its free functions and looks at what two recording targets, the
 * debug output and the assertion handler received. A report must pass the level, verbosity and
 * subsystem filters and the exclusion bits in its own code before it reaches the enabled targets,
 * and the printing calls generally return whether it was delivered. Filters, counts and target
 * slots are global state, so the fixture calls ReportInit before and after a test.
 */
#include "common/report.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

class Report : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &target0);
        ReportAddTarget(1, &target1);
    }
    void TearDown() override { ReportInit(); }

    size_t Delivered() const { return target0.writes.size(); }

    test::RecordingReportTarget target0;
    test::RecordingReportTarget target1;
};

TEST_F(Report, VerbosityFilterAppliesToInfoAndDebugOnly) {
    // Not a plain upper bound: setting 0 lets an info report of verbosity 1 through, yet setting 1
    // holds back one marked REPORT_VERBOSITY_0. The warning and error rows pass despite their
    // verbosity 3.
    struct Case {
        uint32_t setting;
        uint32_t code;
        bool passes;
    } cases[] = {
        {REPORT_VERBOSITY_0, REPORT_DEBUG | REPORT_VERBOSITY_3, false},
        {REPORT_VERBOSITY_3, REPORT_DEBUG | REPORT_VERBOSITY_3, true},
        {REPORT_VERBOSITY_0, REPORT_INFO | REPORT_VERBOSITY_1, true},
        {REPORT_VERBOSITY_0, REPORT_INFO | REPORT_VERBOSITY_2, false},
        {REPORT_VERBOSITY_1, REPORT_INFO | REPORT_VERBOSITY_0, false},
        {REPORT_VERBOSITY_1, REPORT_INFO | REPORT_VERBOSITY_1, true},
        {REPORT_VERBOSITY_1, REPORT_DEBUG | REPORT_VERBOSITY_2, false},
        {REPORT_VERBOSITY_2, REPORT_INFO | REPORT_VERBOSITY_2, true},
        {REPORT_VERBOSITY_2, REPORT_INFO | REPORT_VERBOSITY_3, false},
        {REPORT_VERBOSITY_0, REPORT_WARNING | REPORT_VERBOSITY_3, true},
        {REPORT_VERBOSITY_1, REPORT_ERROR | REPORT_VERBOSITY_3, true},
    };
    for (const Case& c : cases) {
        ReportSetVerbosity(c.setting);
        EXPECT_EQ(ReportPrintf(c.code, "x"), c.passes)
            << std::hex << "setting " << c.setting << " code " << c.code;
    }
}

TEST_F(Report, OnlyDebugAndWarningLevelsCanBeSwitchedOff) {
    // The whole level mask is given, yet errors, critical errors and info still get through below.
    ReportDisableLevel(REPORT_LEVEL_MASK);
    EXPECT_FALSE(ReportIsLevelEnabled(REPORT_DEBUG));
    EXPECT_FALSE(ReportIsLevelEnabled(REPORT_WARNING));
    EXPECT_FALSE(ReportPrintf(REPORT_DEBUG, "d"));
    EXPECT_FALSE(ReportWarning("w"));
    EXPECT_TRUE(ReportError("e"));
    EXPECT_TRUE(ReportCritical("c"));
    EXPECT_TRUE(ReportDefaultPrintf("i"));
    EXPECT_EQ(ReportGetCount(REPORT_WARNING), 0u);
    ReportEnableLevel(REPORT_WARNING);
    EXPECT_TRUE(ReportWarning("w"));
}

TEST_F(Report, SubsystemFilter) {
    ReportDisableSubsystem(3);
    EXPECT_FALSE(ReportPrintf(3, "audio"));
    EXPECT_TRUE(ReportPrintf(2, "stream"));
    EXPECT_TRUE(ReportIsSubsystemEnabled(REPORT_SUBSYSTEM_ALL));
    ReportDisableSubsystem(REPORT_SUBSYSTEM_ALL);
    EXPECT_FALSE(ReportIsSubsystemEnabled(REPORT_SUBSYSTEM_ALL));
    EXPECT_FALSE(ReportPrintf(2, "stream"));
    // Enabling the whole set also brings back 3, which had been disabled by itself earlier.
    ReportEnableSubsystem(REPORT_SUBSYSTEM_ALL);
    EXPECT_TRUE(ReportPrintf(3, "audio"));
}

TEST_F(Report, TargetsReceiveTheMaskedCodeUnlessExcludedOrDisabled) {
    // Bit 0x0200 excludes target 1, as 0x0100 does target 0. The target sees the code without that
    // bit, the verbosity and the bits 0x80000000, 0x08000000 and 0x00C00000; the colour, the
    // level, the no-count mark and subsystem 5 remain.
    uint32_t code = 0x80000000u | 0x70000000u | 0x08000000u | REPORT_VERBOSITY_1 | 0x00C00000u |
                    REPORT_WARNING | 0x0200 | REPORT_NO_COUNT | 5;
    EXPECT_TRUE(ReportPrintf(code, "to zero only"));
    ASSERT_EQ(target0.writes.size(), 1u);
    EXPECT_TRUE(target1.writes.empty());
    EXPECT_EQ(target0.writes[0].code, 0x70000000u | REPORT_WARNING | REPORT_NO_COUNT | 5u);
    EXPECT_EQ(target0.writes[0].text, "to zero only");
    EXPECT_EQ(target0.writes[0].length, 12);
    EXPECT_FALSE(target0.writes[0].flush);

    ReportDisableTarget(0);
    EXPECT_FALSE(ReportIsTargetEnabled(0));
    EXPECT_TRUE(ReportPrintf(0, "to one"));
    EXPECT_EQ(target1.writes.size(), 1u);
    EXPECT_EQ(target0.writes.size(), 1u);
}

TEST_F(Report, FullyExcludedReportIsNeitherFormattedNorCounted) {
    uint32_t before = ReportGetCount(REPORT_ERROR);
    // 0x0300 excludes both installed targets, so nobody is left to receive the text and the count
    // stays put.
    EXPECT_FALSE(ReportPrintf(REPORT_ERROR | 0x0300, "%s", "gone"));
    EXPECT_EQ(ReportGetCount(REPORT_ERROR), before);
    EXPECT_TRUE(target0.writes.empty());
    EXPECT_TRUE(target1.writes.empty());
}

TEST_F(Report, NoTargetInstalledGoesToDebugOutputCountedButUndelivered) {
    test::RecordingDebugMonitor monitor;
    ReportInit();
    // False means that no target got the text; it still counts as a warning and reaches the debug
    // output.
    EXPECT_FALSE(ReportWarning("loose %d", 4));
    EXPECT_EQ(monitor.output, "loose 4");
    EXPECT_EQ(ReportGetCount(REPORT_WARNING), 1u);
}

TEST_F(Report, ReportOnceDeliversATextOnceButCountsEachTime) {
    EXPECT_TRUE(ReportOnce(REPORT_WARNING, "same %d", 1));
    // The repeat is held back but still counted, which is why two deliveries stand against a count
    // of 3 below.
    EXPECT_FALSE(ReportOnce(REPORT_WARNING, "same %d", 1));
    EXPECT_TRUE(ReportOnce(REPORT_WARNING, "SAME %d", 1));  // case matters
    EXPECT_EQ(Delivered(), 2u);
    EXPECT_EQ(ReportGetCount(REPORT_WARNING), 3u);
    EXPECT_TRUE(ReportOnceDefault("fresh"));
    EXPECT_FALSE(ReportOnceDefault("fresh"));
}

TEST_F(Report, OnceSetForgetsAtItsLimitAndInitEmptiesIt) {
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(ReportOnceDefault("text %d", i));
    // A 257th new text is still delivered; the set stays at 256 hashes, so
    // exactly one earlier text became new again.
    EXPECT_TRUE(ReportOnceDefault("text 256"));
    EXPECT_FALSE(ReportOnceDefault("text 256"));
    int redelivered = 0;
    // A redelivered text enters the full set again and pushes out another, which may itself come
    // later in this loop, so more than one call can return true.
    for (int i = 0; i < 256; ++i)
        if (ReportOnceDefault("text %d", i)) ++redelivered;
    EXPECT_GE(redelivered, 1);
    ReportInit();
    // ReportInit also emptied the target slots; without this line the next call would return false
    // even for a new text.
    ReportAddTarget(0, &target0);
    EXPECT_TRUE(ReportOnceDefault("text 256"));
}

TEST_F(Report, ContinueUsesThePreviousCodeWithoutCounting) {
    // 0x0100 keeps this from target 0, and the continuation inherits that exclusion along with the
    // level and subsystem 4.
    ReportPrintf(REPORT_ERROR | 0x0100 | 4, "first");
    uint32_t errors = ReportGetCount(REPORT_ERROR);
    EXPECT_TRUE(ReportContinue("second %s", "line"));
    EXPECT_EQ(ReportGetCount(REPORT_ERROR), errors);
    ASSERT_EQ(target1.writes.size(), 2u);
    EXPECT_TRUE(target0.writes.empty());
    EXPECT_EQ(target1.writes[1].text, "second line");
    EXPECT_EQ(target1.writes[1].code, REPORT_ERROR | REPORT_NO_COUNT | 4u);
}

TEST_F(Report, LongTextsAreCutAndFlaggedWithMinusOne) {
    // 4095 characters still arrive whole. A text of 5000 is cut to 4095, and length -1 tells the
    // target that it is incomplete.
    std::string exact(4095, 'a');
    EXPECT_TRUE(ReportDefaultPrintf("%s", exact.c_str()));
    EXPECT_EQ(target0.writes.back().length, 4095);
    EXPECT_EQ(target0.writes.back().text, exact);
    std::string over(5000, 'b');
    EXPECT_TRUE(ReportDefaultPrintf("%s", over.c_str()));
    EXPECT_EQ(target0.writes.back().length, -1);
    EXPECT_EQ(target0.writes.back().text, std::string(4095, 'b'));
}

TEST_F(Report, RefusedInputNamesWhatWasReadAndWhyAndAnswersFalse) {
    // Unlike ReportPrintf, this call answers false although the text was delivered and counted.
    EXPECT_FALSE(ReportRefusedInput(REPORT_ERROR | 3u, "Impact table", "surfaces.imp", "the %s does not fit the table",
                                    "row count"));
    ASSERT_EQ(Delivered(), 1u);
    EXPECT_EQ(target0.writes.back().text, "Impact table surfaces.imp: the row count does not fit the table\n");
    EXPECT_EQ(target0.writes.back().code, REPORT_ERROR | 3u);
    EXPECT_EQ(ReportGetCount(REPORT_ERROR), 1u);
}

TEST_F(Report, EmptyTextIsDroppedUnlessFlushed) {
    EXPECT_FALSE(ReportDefaultPrintf("%s", ""));
    EXPECT_TRUE(target0.writes.empty());
    EXPECT_TRUE(ReportFlushDefaultPrintf("%s", ""));
    ASSERT_EQ(target0.writes.size(), 1u);
    EXPECT_TRUE(target0.writes[0].flush);
    EXPECT_EQ(target0.flushes, 1);
    EXPECT_EQ(target1.flushes, 1);
    ReportUpdateTargets();
    EXPECT_EQ(target0.updates, 1);
}

TEST_F(Report, TargetAndSubsystemIndexLimits) {
    test::RecordingAssertHandler handler;
    EXPECT_TRUE(ReportIsTargetEnabled(0));
    // An out-of-range index is ignored by these calls without an assertion; 7 is the last valid
    // slot, and it counts as enabled with no target in it.
    ReportDisableTarget(REPORT_MAX_TARGETS);
    EXPECT_FALSE(ReportIsTargetEnabled(REPORT_MAX_TARGETS));
    ReportEnableTarget(REPORT_MAX_TARGETS);
    EXPECT_TRUE(ReportIsTargetEnabled(7));
    EXPECT_EQ(ReportGetSubsystemName(9), nullptr);
    EXPECT_TRUE(handler.reports.empty());

    // Index 0 is REPORT_SUBSYSTEM_ALL, which cannot be named, so this is the first of the three
    // assertions.
    ReportSetSubsystemName(0, "All");
    ReportAddTarget(8, &target1);       // out of range: asserts, stores nothing
    ReportAddTarget(0, &target1);       // slot taken: asserts
    ASSERT_EQ(handler.reports.size(), test::Reported(3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(handler.reports[0].expression,
                  "m_bInit && (idx != REPORT_SUBSYSTEM_ALL) && (idx < static_cast<ReportSubsystemIdx>(REPORT_MAX_TARGETS))");
        EXPECT_EQ(handler.reports[1].expression,
                  "m_bInit && (idx < REPORT_MAX_TARGETS) && pTarget && (m_tgtArr[idx] == 0)");
    }
}

TEST_F(Report, ShutdownEmptiesTheSlotsAndInitResetsEverything) {
    ReportSetSubsystemName(1, "Sim");
    ReportShutdown();
    {
        test::RecordingAssertHandler handler;
        EXPECT_FALSE(ReportDefaultPrintf("after shutdown"));
        // One call fails two checks: the first on initialisation alone, the second on the
        // subsystem index, which needs m_bInit as well.
        EXPECT_EQ(handler.Expressions(),
                  test::Reported({"m_bInit",
                                  "m_bInit && (idx < static_cast<ReportSubsystemIdx>(REPORT_MAX_TARGETS))"}));
    }
    ReportInit();
    EXPECT_EQ(ReportGetSubsystemName(1), nullptr);
    EXPECT_EQ(ReportGetVerbosity(), 0u);
    EXPECT_EQ(ReportGetCount(REPORT_INFO), 0u);
}

TEST(ReportColour, LevelsNamesAndDecoding) {
    EXPECT_STREQ(ReportGetLevelName(REPORT_CRITICAL_ERROR), "CRITICAL_ERROR");
    EXPECT_STREQ(ReportGetLevelName(0x30000), "");
    EXPECT_EQ(ReportGetLevelColour(REPORT_ERROR), 0x21000000u);
    // Bits 28 to 30 give red, green and blue at 128, bits 24 to 26 at 255. Full strength wins
    // where both are set: 0x11000000 is 255, 0, 0, while 0x21000000 pairs full red with half
    // green.
    struct Case {
        uint32_t code;
        uint8_t r, g, b;
    } cases[] = {
        {0, 0, 0, 0},
        {0x70000000u, 128, 128, 128},
        {0x03000000u, 255, 255, 0},
        {0x21000000u, 255, 128, 0},
        {0x11000000u, 255, 0, 0},
        {0x44000000u, 0, 0, 255},
    };
    for (const Case& c : cases) {
        uint8_t r, g, b;
        ReportColourToRGB(c.code, &r, &g, &b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
}

TEST_F(Report, IndentWritesFourBlanksPerLevel) {
    // The blanks come as one write per level, not as a single write of eight.
    EXPECT_EQ(ReportIndent(2), 2u);
    ASSERT_EQ(target0.writes.size(), 2u);
    EXPECT_EQ(target0.writes[0].text, "    ");
}

}  // namespace
