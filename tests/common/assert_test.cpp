#include "common/assert.h"

#include <gtest/gtest.h>

#include "tests/support/recording.h"

namespace {

// Each site below is its own static enable byte; one helper per site keeps
// the bytes apart between tests.
void AssertSiteA(bool cond) { ZU_ASSERT(cond); }
void AssertSiteB(bool cond) { ZU_ASSERT(cond); }
void AssertSiteC(bool cond) { ZU_ASSERT(cond); }
void AssertSiteMsg(int n) { ZU_ASSERT_MSG(n > 0, "n=%d", n); }
int g_calls = 0;
bool CountedCall(bool result) {
    ++g_calls;
    return result;
}
void VerifySite(bool result) { ZU_VERIFY(CountedCall(result)); }
void WarningSite(int n) { ZU_WARNING(n < 10, "n is %d", n); }
void FatalSite() { ZU_FATAL("broken %s", "badly"); }
void FatalAssertSite(int n) { ZU_FATAL_ASSERT(n == 0, "n was %d", n); }

TEST(AssertSite, FailureFillsTheRecordWithExpressionFileLineAndKind) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;
    AssertSiteMsg(-2);
    WarningSite(12);
    ASSERT_EQ(handler.reports.size(), 2u);
    EXPECT_EQ(handler.reports[0].expression, "n > 0");
    EXPECT_EQ(handler.reports[0].kind, ASSERT);
    EXPECT_EQ(handler.reports[0].message, "n=-2");
    EXPECT_NE(handler.reports[0].file.find("assert_test.cpp"), std::string::npos);
    EXPECT_GT(handler.reports[0].line, 0u);
    EXPECT_EQ(handler.reports[1].expression, "Warning");
    EXPECT_EQ(handler.reports[1].kind, WARNING);
    EXPECT_EQ(handler.reports[1].message, "n is 12");
}

TEST(AssertSite, AnswerBitsBreakAndDisableTheSite) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;

    // Answered 3: breaks once, never reports again.
    handler.answers = {3};
    AssertSiteA(false);
    AssertSiteA(false);
    EXPECT_EQ(monitor.breaks, 1);
    EXPECT_EQ(handler.reports.size(), 1u);

    // Answered 2: silent from then on, without a break.
    handler.reports.clear();
    handler.answers = {2};
    AssertSiteB(false);
    AssertSiteB(false);
    EXPECT_EQ(monitor.breaks, 1);
    EXPECT_EQ(handler.reports.size(), 1u);
    EXPECT_FALSE(handler.reports[0].formatted);

    // Answered 0: reports again next time.
    handler.reports.clear();
    handler.answers = {0, 0};
    AssertSiteC(false);
    AssertSiteC(false);
    AssertSiteC(true);
    EXPECT_EQ(handler.reports.size(), 2u);
    EXPECT_EQ(monitor.breaks, 1);
}

TEST(AssertSite, VerifyMakesItsCallEvenWhenDisabled) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;
    handler.answers = {2};
    g_calls = 0;
    VerifySite(false);
    VerifySite(false);
    VerifySite(true);
    EXPECT_EQ(g_calls, 3);
    ASSERT_EQ(handler.reports.size(), 1u);
    EXPECT_EQ(handler.reports[0].kind, VERIFY);
    EXPECT_EQ(handler.reports[0].expression, "CountedCall(result)");
}

TEST(AssertSite, WithoutHandlerAssertBreaksAndWarningIsSilent) {
    test::RecordingDebugMonitor monitor;
    IAssertHandler* previous = SetAssertHandler(nullptr);
    AssertSiteMsg(-1);
    EXPECT_EQ(monitor.breaks, 1);
    WarningSite(50);
    EXPECT_EQ(monitor.breaks, 1);
    FatalSite();
    EXPECT_EQ(monitor.halts, 1);
    SetAssertHandler(previous);
}

TEST(AssertSite, FatalSitesReportThenHaltWhateverTheAnswer) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;
    handler.answers = {0, 2};
    FatalSite();
    FatalAssertSite(0);
    FatalAssertSite(4);
    EXPECT_EQ(monitor.halts, 2);
    ASSERT_EQ(handler.reports.size(), 2u);
    EXPECT_EQ(handler.reports[0].kind, FATAL);
    EXPECT_EQ(handler.reports[0].expression, "expr");
    EXPECT_EQ(handler.reports[0].message, "broken badly");
    EXPECT_EQ(handler.reports[1].kind, FATAL_ASSERT);
    EXPECT_EQ(handler.reports[1].expression, "n == 0");
    EXPECT_EQ(handler.reports[1].message, "n was 4");
}

TEST(AssertHandlerSlot, SetReturnsThePreviousHandler) {
    IAssertHandler* original = GetAssertHandler();
    test::RecordingAssertHandler first;
    EXPECT_EQ(GetAssertHandler(), &first);
    IAssertHandler* previous = SetAssertHandler(nullptr);
    EXPECT_EQ(previous, &first);
    EXPECT_EQ(SetAssertHandler(previous), nullptr);
    EXPECT_EQ(GetAssertHandler(), &first);
    (void)original;
}

TEST(AssertMessage, FormatWithoutHandlerReturnsZero) {
    IAssertHandler* previous = SetAssertHandler(nullptr);
    AssertRecord record;
    AssertInfo(&record, "x", "f.cpp", 3, ASSERT);
    EXPECT_EQ(AssertMessage::Format(AssertMessage(&record), "%d", 1), 0u);
    SetAssertHandler(previous);
}

}  // namespace
