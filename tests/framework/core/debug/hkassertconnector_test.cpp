/*
 * Checks how HkAssertConnector passes the physics kit's assertions and warnings on to the
 * installed assert handler and what it returns to the kit. A recording handler supplies the answer
 * and a recording monitor counts the breaks. Disabling an id silences both assertions and warnings
 * for it.
 */
#include "framework/core/debug/hkassertconnector.h"

#include <gtest/gtest.h>

#include "framework/core/debug/asserthandler.h"
#include "tests/support/recording.h"

namespace {

// Stands in for the program's handler and notes the line count it saw.
class LineCountingHandler : public test::RecordingAssertHandler {
public:
    uint32_t ReportFormatV(const AssertRecord* record, const char* format, va_list args) override {
        // Read during the call, because the count is back at 0 once the report has returned.
        lineCounts.push_back(GetAssertLineCount());
        return RecordingAssertHandler::ReportFormatV(record, format, args);
    }
    std::vector<uint32_t> lineCounts;
};

TEST(HkAssertConnector, KitAssertionBecomesAFatalAssertionOnlyWhileEnabled) {
    test::RecordingDebugMonitor monitor;
    LineCountingHandler handler;
    handler.defaultAnswer = 1;
    HkAssertConnector connector;

    // The text holds a %s on purpose: used as a format, it would read an argument that nobody
    // passed.
    EXPECT_EQ(connector.OnAssert("Assert failed", 7, "bad %s shape", "kit.cpp", 99), 1);
    ASSERT_EQ(handler.reports.size(), 1u);
    EXPECT_EQ(handler.reports[0].kind, FATAL_ASSERT);
    EXPECT_EQ(handler.reports[0].expression, "PhysicsKit");
    // The kit's text is a message, not a format.
    EXPECT_EQ(handler.reports[0].message, "bad %s shape");
    EXPECT_EQ(monitor.breaks, 1);
    // The gate and the routing each add one call level.
    EXPECT_EQ(handler.lineCounts[0], 2u);
    EXPECT_EQ(GetAssertLineCount(), 0u);
    // Reported directly, one level fewer.
    connector.ReportFatal("Assert failed", 7, "direct", "kit.cpp", 98);
    EXPECT_EQ(handler.lineCounts[1], 1u);
    EXPECT_EQ(monitor.breaks, 2);

    connector.SetEnabled(7, false);
    // Disabling twice is not counted: the single enable further down is enough to bring the id
    // back.
    connector.SetEnabled(7, false);
    EXPECT_FALSE(connector.IsEnabled(7));
    EXPECT_EQ(connector.OnAssert("Assert failed", 7, "x", "kit.cpp", 1), 0);
    EXPECT_EQ(connector.ReportFatal("Assert failed", 7, "x", "kit.cpp", 1), 0);
    EXPECT_EQ(connector.OnWarning("Warning", 7, "x", "kit.cpp", 1), 0);
    EXPECT_EQ(handler.reports.size(), 2u);

    connector.SetEnabled(7, true);
    EXPECT_TRUE(connector.IsEnabled(7));
    connector.SetEnabled(8, true);  // never disabled: no change
    EXPECT_TRUE(connector.IsEnabled(8));
    handler.defaultAnswer = 2;
    // The handler's answer is returned as it is, so 1 breaks and 2 does not.
    EXPECT_EQ(connector.OnAssert("Assert failed", 7, "again", "kit.cpp", 1), 2);
    EXPECT_EQ(handler.reports.size(), 3u);
    EXPECT_EQ(monitor.breaks, 2);  // answer 2 goes on; the id stays enabled
    EXPECT_TRUE(connector.IsEnabled(7));
}

TEST(HkAssertConnector, KitWarningBecomesAWarningMessage) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;
    handler.defaultAnswer = 1;
    HkAssertConnector connector;
    // The handler answers 1, yet a warning returns 0 and does not break.
    EXPECT_EQ(connector.OnWarning("Warning", 3, "bad extent", "shape.cpp", 30), 0);
    ASSERT_EQ(handler.reports.size(), 1u);
    EXPECT_EQ(handler.reports[0].kind, WARNING);
    EXPECT_EQ(handler.reports[0].expression, "Warning");
    // The message joins title, text, file and line, since the record's expression carries only the
    // title.
    EXPECT_EQ(handler.reports[0].message, "Warning: bad extent\nshape.cpp(30)\n");
    EXPECT_EQ(monitor.breaks, 0);
}

TEST(HkAssertConnector, WithoutHandlerAKitAssertionBreaks) {
    test::RecordingDebugMonitor monitor;
    // The handler is process-wide, so the one found here is put back at the end.
    IAssertHandler* previous = SetAssertHandler(nullptr);
    HkAssertConnector connector;
    EXPECT_EQ(connector.OnAssert("Assert failed", 1, "x", "k.cpp", 2), 1);
    EXPECT_EQ(monitor.breaks, 1);
    // Without a handler a warning is dropped: it returns 0 and the break count stays at 1.
    EXPECT_EQ(connector.OnWarning("Warning", 1, "x", "k.cpp", 2), 0);
    EXPECT_EQ(monitor.breaks, 1);
    SetAssertHandler(previous);
}

}  // namespace
