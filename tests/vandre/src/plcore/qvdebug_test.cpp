/*
 * Checks the debug reports from the caller down to the handler: how a line is put together, where
 * it is cut, and when it is dropped. The fixture's recording handler collects each report with its
 * type and text, and the tests compare these. Whether assertions, messages and the banner are
 * reported depends on the build, so those expectations branch on kReportsChecks.
 */
#include "vandre/src/plcore/qvdebug.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/vandre/qvdoubles.h"
#include "vandre/src/qvengine.h"

namespace {

class QvDebugTest : public ::testing::Test {
protected:
    test::RecordingEngineDebugHandler debug;
};

TEST_F(QvDebugTest, ReportLineNamesPlaceKindAndFunction) {
    // An unknown type is still delivered under its own number, but its text is replaced as a
    // whole, place and function included.
    const struct {
        int32_t type;
        const char* text;
    } cases[] = {
        {qvDEBUGASSERT, "src/a.c(42): ASSERT: QvFn: text"},
        {qvDEBUGERROR, "src/a.c(42): ERROR: QvFn: text"},
        {qvDEBUGMESSAGE, "src/a.c(42): MESSAGE: QvFn: text"},
        {qvDEBUGTRACE, "src/a.c(42): TRACE: QvFn: text"},
        {7, "Invalid Type"},
        {0, "Invalid Type"},
    };
    for (const auto& c : cases) {
        debug.reports.clear();
        _qvDebugReport(c.type, "src/a.c", 42, "QvFn", "text");
        ASSERT_EQ(debug.reports.size(), 1u);
        EXPECT_EQ(debug.reports[0].type, c.type);
        EXPECT_EQ(debug.reports[0].text, c.text);
    }
}

TEST_F(QvDebugTest, MessagesAreNeverFormatsAndLinesAreBounded) {
    // The percent signs have to arrive as they are. Used as a format, this text would read
    // arguments that were not passed, and %n would write through one.
    _qvDebugReport(qvDEBUGMESSAGE, "f.c", 1, "F", "100% %s %n %d");
    ASSERT_EQ(debug.reports.size(), 1u);
    EXPECT_EQ(debug.reports[0].text, "f.c(1): MESSAGE: F: 100% %s %n %d");

    const std::string longText(1000, 'y');
    _qvDebugReport(qvDEBUGMESSAGE, "f.c", 1, "F", longText.c_str());
    // The prefix counts towards the limit: 20 characters for place, kind and function leave room
    // for 491 of the 1000. The format buffer has its own, larger limit of 615.
    EXPECT_EQ(debug.reports.back().text.size(), 511u);
    EXPECT_EQ(std::string(_qvDebugFormat("%s", longText.c_str())).size(), 615u);

    // Without a handler reports are dropped.
    QVSRCGLOBAL(debugHandler) = nullptr;
    _qvDebugReport(qvDEBUGERROR, "f.c", 1, "F", "lost");
    QVSRCGLOBAL(debugHandler) = &test::RecordingEngineDebugHandler::Handle;
    // Still the two reports made earlier in this test; the one sent without a handler is not kept
    // for later.
    EXPECT_EQ(debug.reports.size(), 2u);
}

TEST_F(QvDebugTest, AssertionsReportTheConditionAndGoOn) {
    int value = 3;
    bool wentOn = false;
    // This must stay directly above the first assertion, and the four statements after it must
    // stay on consecutive lines: the message is expected at line + 3.
    [[maybe_unused]] const int line = __LINE__ + 1;
    QVASSERT(value > 5 && value != 3);
    wentOn = true;
    QVASSERT(value == 3);
    QVMESSAGE("value %d of %s", value, "three");
    EXPECT_TRUE(wentOn);
    if constexpr (test::kReportsChecks) {
        // Two reports from three macros, because the assertion that holds says nothing. The failed
        // one is reported with its condition as written in the source.
        ASSERT_EQ(debug.reports.size(), 2u);
        EXPECT_EQ(debug.reports[0].type, qvDEBUGASSERT);
        EXPECT_EQ(debug.reports[0].text, std::string(__FILE__) + "(" + std::to_string(line) +
                                             "): ASSERT: TestBody: value > 5 && value != 3");
        EXPECT_EQ(debug.reports[1].type, qvDEBUGMESSAGE);
        EXPECT_EQ(debug.reports[1].text, std::string(__FILE__) + "(" + std::to_string(line + 3) +
                                             "): MESSAGE: TestBody: value 3 of three");
    } else {
        EXPECT_TRUE(debug.reports.empty());
    }
}

TEST_F(QvDebugTest, InstallingAHandlerPrintsTheBannerOnce) {
    // The banner is printed when a handler is installed where there was none, so the recording one
    // is taken out first. The return value is the handler in place before the call.
    QVSRCGLOBAL(debugHandler) = nullptr;
    EXPECT_EQ(QvDebugSetHandler(&test::RecordingEngineDebugHandler::Handle), nullptr);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(debug.reports.size(), 4u);
        for (const auto& report : debug.reports) EXPECT_EQ(report.type, qvDEBUGMESSAGE);
        EXPECT_EQ(debug.reports[0].text, " ");
        const std::string& title = debug.reports[1].text;
        const std::string head = "Vandre(TM) V3.7.0.2(Apr  6 2005) Debugging Session: ";
        ASSERT_EQ(title.compare(0, head.size(), head), 0) << title;
        // What follows the fixed head may be a date or nothing at all, so only its form is
        // checked.
        const std::string date = title.substr(head.size());
        EXPECT_TRUE(date.empty() || test::IsDateText(date)) << date;
        // The rule under the title is as long as the title, whatever the date adds to it.
        EXPECT_EQ(debug.reports[2].text, std::string(title.size(), '-'));
        EXPECT_EQ(debug.reports[3].text, " ");
    } else {
        EXPECT_TRUE(debug.reports.empty());
    }

    // The same handler again, or none, changes nothing.
    debug.reports.clear();
    EXPECT_EQ(QvDebugSetHandler(&test::RecordingEngineDebugHandler::Handle),
              &test::RecordingEngineDebugHandler::Handle);
    // Null cannot remove a handler: the call returns the current one and leaves it installed.
    EXPECT_EQ(QvDebugSetHandler(nullptr), &test::RecordingEngineDebugHandler::Handle);
    EXPECT_EQ(QVSRCGLOBAL(debugHandler), &test::RecordingEngineDebugHandler::Handle);
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvDebugTest, TraceStateIsSetAndClearedAtOpen) {
    // Opening the module puts the trace state back to 0, so a state set before that is lost.
    QvDebugSetTraceState(1);
    EXPECT_EQ(QVSRCGLOBAL(traceState), 1);
    EXPECT_TRUE(_qvDebugOpen());
    EXPECT_EQ(QVSRCGLOBAL(traceState), 0);
    EXPECT_TRUE(_qvDebugClose());
}

}  // namespace
