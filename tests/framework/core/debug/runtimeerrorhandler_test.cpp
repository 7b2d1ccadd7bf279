/*
 * Drives the runtime error handler and the engine's debug handler and checks where a message ends
 * up: with the installed assert handler, on a report target, or as a break counted by the monitor.
 * The tests call the handlers directly and read back what the recorders kept. The installed
 * handler and the two display switches are global state, so a test that swaps the handler puts the
 * old one back, and TearDown restores the switches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/debug/asserthandler.h"
#include "tests/support/recording.h"

namespace {

// The size test has to come first: the subtraction is unsigned and would wrap for a tail longer
// than the text. "ab" against "abc" is false without reaching compare.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class RuntimeErrorHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &target);
    }
    void TearDown() override {
        // Some tests switch these off. Restoring them here also covers a test that a failed ASSERT
        // ends early.
        gDisplayWarnings = true;
        gDisplayAsserts = true;
        ReportInit();
    }

    test::RecordingDebugMonitor monitor;
    test::RecordingReportTarget target;
};

TEST_F(RuntimeErrorHandlerTest, RaisesAFatalAssertionAndBreaksOnlyWhenAsked) {
    struct Case {
        uint32_t answer;
        int breaks;
    };
    // Answers 1 and 3 break, 0 and 2 do not, so the break follows the lowest bit of the answer.
    for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{2, 0}, Case{3, 1}}) {
        test::RecordingAssertHandler handler;
        handler.defaultAnswer = c.answer;
        // The monitor lives as long as the test, so without this reset answer 3 would be checked
        // against a count of 2.
        monitor.breaks = 0;
        // As the runtime's abort routine calls it.
        RuntimeErrorHandler("%s", "Runtime error detected!\nMessage: disk\nFile f.cpp:3\n");
        ASSERT_EQ(handler.reports.size(), 1u) << c.answer;
        const test::RecordedAssert& report = handler.reports[0];
        EXPECT_EQ(report.expression, "false");
        EXPECT_EQ(report.kind, static_cast<uint32_t>(FATAL_ASSERT));
        // The file is the one that raises the assertion, not the f.cpp named inside the message.
        EXPECT_TRUE(EndsWith(report.file, "asserthandler.cpp")) << report.file;
        EXPECT_EQ(report.message, "Runtime error detected!\nMessage: disk\nFile f.cpp:3\n");
        EXPECT_EQ(monitor.breaks, c.breaks) << c.answer;
    }
    EXPECT_EQ(GetAssertLineCount(), 0u);
}

TEST_F(RuntimeErrorHandlerTest, FormatsIntoItsBufferAndNeverReformatsTheText) {
    test::RecordingAssertHandler handler;
    RuntimeErrorHandler("n=%d", 3);
    // The argument itself holds conversions. Were the finished text used as a format again, %s
    // would read an argument that was not passed and %n would write through one.
    RuntimeErrorHandler("%s", "100%s %n done");
    const std::string longText(2000, 'q');
    RuntimeErrorHandler("%s", longText.c_str());
    ASSERT_EQ(handler.reports.size(), 3u);
    EXPECT_EQ(handler.reports[0].message, "n=3");
    EXPECT_EQ(handler.reports[1].message, "100%s %n done");
    // 2000 characters are cut to 1023, which leaves room for the terminator in 1024 bytes.
    EXPECT_EQ(handler.reports[2].message, std::string(1023, 'q'));
}

TEST_F(RuntimeErrorHandlerTest, WithoutAnAssertHandlerItBreaks) {
    IAssertHandler* previous = SetAssertHandler(nullptr);
    RuntimeErrorHandler("%s", "lost");
    EngineDebugHandler(9, "unknown level");
    SetAssertHandler(previous);
    // One break from each call: the runtime error, and a level the engine handler does not know.
    EXPECT_EQ(monitor.breaks, 2);
}

// Through the program's own handler: a fatal assertion's dialog sets no
// answer, so the break stands unless asserts are switched off.
TEST_F(RuntimeErrorHandlerTest, ThroughTheAssertHandlerTheReportLineIsPrintedAndItBreaks) {
    AssertHandler handler;
    IAssertHandler* previous = SetAssertHandler(&handler);
    RuntimeErrorHandler("%s", "bad chunk");
    ASSERT_EQ(target.writes.size(), 1u);
    const std::string& line = target.writes[0].text;
    // Only the end of the line is compared, so the test does not depend on the source position
    // printed before it.
    EXPECT_TRUE(EndsWith(line, "): FATAL_ASSERT:  [false] bad chunk\n")) << line;
    EXPECT_EQ(target.writes[0].code, static_cast<uint32_t>(REPORT_WARNING));
    EXPECT_EQ(monitor.breaks, 1);

    gDisplayAsserts = false;
    RuntimeErrorHandler("%s", "bad chunk");
    // The count runs on from the first call, so a value still at 1 means the second call did not
    // break.
    EXPECT_EQ(monitor.breaks, 1);
    SetAssertHandler(previous);
}

// An engine error is printed once: as the warning's report line where an
// assert handler takes it, else as a line of its own at level ERROR.
TEST_F(RuntimeErrorHandlerTest, EngineErrorRaisesAWarningAndIsPrintedOnce) {
    {
        test::RecordingAssertHandler handler;
        EngineDebugHandler(2, "a.c(4): ERROR: fn: 50% lost");
        ASSERT_EQ(handler.reports.size(), 1u);
        EXPECT_EQ(handler.reports[0].expression, "Warning");
        EXPECT_EQ(handler.reports[0].kind, static_cast<uint32_t>(WARNING));
        EXPECT_EQ(handler.reports[0].message, "a.c(4): ERROR: fn: 50% lost");
        // The recorder prints nothing itself, so a line here would be a second one from the engine
        // handler.
        EXPECT_TRUE(target.writes.empty());
    }
    {
        AssertHandler handler;
        IAssertHandler* previous = SetAssertHandler(&handler);
        EngineDebugHandler(2, "a.c(4): ERROR: fn: 50% lost");
        SetAssertHandler(previous);
        ASSERT_EQ(target.writes.size(), 1u);
        EXPECT_TRUE(EndsWith(target.writes[0].text, "):  [Warning] a.c(4): ERROR: fn: 50% lost\n"))
            << target.writes[0].text;
    }
    target.writes.clear();
    IAssertHandler* previous = SetAssertHandler(nullptr);
    EngineDebugHandler(2, "b.c(5): ERROR: fn: gone");
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].code, static_cast<uint32_t>(REPORT_ERROR));
    EXPECT_EQ(target.writes[0].text, "b.c(5): ERROR: fn: gone\n");

    // With warnings hidden nothing is printed.
    gDisplayWarnings = false;
    EngineDebugHandler(2, "again");
    SetAssertHandler(previous);
    // The one write is still the "b.c(5)" line; "again" added none.
    EXPECT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(monitor.breaks, 0);
}

TEST_F(RuntimeErrorHandlerTest, MessagesAndTracesOnlyLog) {
    test::RecordingAssertHandler handler;
    EngineDebugHandler(3, "message");
    EngineDebugHandler(4, "trace");
    ASSERT_EQ(target.writes.size(), 2u);
    EXPECT_EQ(target.writes[0].text, "message\n");
    EXPECT_EQ(target.writes[1].text, "trace\n");
    EXPECT_EQ(target.writes[1].code, static_cast<uint32_t>(REPORT_WARNING));
    EXPECT_TRUE(handler.reports.empty());

    gDisplayWarnings = false;
    EngineDebugHandler(3, "hidden");
    EXPECT_EQ(target.writes.size(), 2u);
    EXPECT_EQ(monitor.breaks, 0);
}

// Sees the line count during the report and calls back into the engine handler.
class ReenteringHandler : public IAssertHandler {
public:
    uint32_t ReportFormat(const AssertRecord*, const char*, ...) override { return 0; }
    // Runs while the outer report is still in progress. If the nested level 1 call were raised
    // instead of dropped, it would come back here without end.
    uint32_t ReportFormatV(const AssertRecord*, const char*, va_list) override {
        lineCounts.push_back(GetAssertLineCount());
        EngineDebugHandler(1, "nested");
        EngineDebugHandler(3, "nested log");
        return 0;
    }
    uint32_t ReportExpression(const AssertRecord*, const char*) override { return 0; }

    std::vector<uint32_t> lineCounts;
};

TEST_F(RuntimeErrorHandlerTest, CallsDuringAReportAreDroppedAndTheLineCountIsRaised) {
    ReenteringHandler handler;
    IAssertHandler* previous = SetAssertHandler(&handler);
    EngineDebugHandler(1, "outer");
    EngineDebugHandler(1, "second");
    SetAssertHandler(previous);
    // One entry for each outer call, each seeing a count of 1. A nested report that got through
    // would add further entries.
    EXPECT_EQ(handler.lineCounts, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(GetAssertLineCount(), 0u);
    EXPECT_TRUE(target.writes.empty());
    EXPECT_EQ(monitor.breaks, 0);
}

}  // namespace
