/*
 * Checks the report channels from setup to shutdown: a report gets its subsystem's name in front
 * and ends in the debug output, which the monitor records. The report system is global, so the
 * fixture sets the channels up and takes them down around each test.
 */
#include "framework/core/macros/reportchannels.h"

#include <gtest/gtest.h>

#include "common/debugoutput.h"
#include "tests/support/recording.h"

namespace {

class ReportChannels : public ::testing::Test {
protected:
    void SetUp() override { InitReportChannels(); }
    void TearDown() override {
        ShutdownReportChannels();
        ReportInit();
    }
    test::RecordingDebugMonitor monitor;
};

TEST_F(ReportChannels, SetsUpTwoTargetsNamesAndVerbosity) {
    EXPECT_TRUE(ReportIsTargetEnabled(0));
    EXPECT_FALSE(ReportIsTargetEnabled(1));
    EXPECT_EQ(ReportGetVerbosity(), static_cast<uint32_t>(REPORT_VERBOSITY_2));
    const char* names[] = {nullptr, "Sim", "Stream", "Audio", "Effects", "Lua", "Igc", "Events"};
    EXPECT_EQ(ReportGetSubsystemName(0), nullptr);
    for (uint8_t i = 1; i < 8; ++i) EXPECT_STREQ(ReportGetSubsystemName(i), names[i]);
}

TEST_F(ReportChannels, StreamTargetPrefixesTheSubsystemName) {
    EXPECT_TRUE(ReportPrintf(3, "bank %s loaded\n", "music"));
    EXPECT_TRUE(ReportPrintf(0, "plain %d%%\n", 5));
    EXPECT_EQ(monitor.output, "[Audio] bank music loaded\nplain 5%\n");
}

// Target 0 goes off first, so the single line can only come from target 1. The "%s" passed as an
// argument must come out as it is, since formatted text may not be formatted again.
TEST_F(ReportChannels, PrintTargetWritesTheSameFormWhenEnabled) {
    ReportDisableTarget(0);
    ReportEnableTarget(1);
    ReportPrintf(1, "tick %s\n", "%s");
    EXPECT_EQ(monitor.output, "[Sim] tick %s\n");
}

// TearDown shuts the channels down once more, so a second shutdown has to be harmless.
TEST_F(ReportChannels, ShutdownRemovesTheTargets) {
    ShutdownReportChannels();
    ReportInit();
    ReportPrintf(1, "loose\n");
    EXPECT_EQ(monitor.output, "loose\n");  // no target: the debug output, unprefixed
}

}  // namespace
