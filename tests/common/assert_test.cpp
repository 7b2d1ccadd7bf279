// The sites as Debug and Release compile them, checked in every
// configuration: the reporting machinery is built everywhere, only Final's
// macros leave it unused (assert_final_test.cpp checks those).
#undef HALDEN_FINAL
#undef HALDEN_RELEASE
// This must stand before common/assert.h is included, because that header picks what the ZU_
// macros expand to from these names. Defined after the include, it would leave the sites below
// compiled as the build's own configuration has them.
#define HALDEN_DEBUG 1
#include "common/assert.h"

#include <gtest/gtest.h>

#include <iterator>

#include "tests/support/recording.h"

namespace {

// Each site below is its own static enable byte; one helper per site keeps
// the bytes apart between tests.
void AssertSiteA(bool cond) { ZU_ASSERT(cond); }
void AssertSiteB(bool cond) { ZU_ASSERT(cond); }
void AssertSiteC(bool cond) { ZU_ASSERT(cond); }
void AssertSiteMsg(int n) { ZU_ASSERT_MSG(n > 0, "n=%d", n); }
// Counts how often the expression inside ZU_VERIFY really runs, which the reports alone cannot
// show once a site has been silenced.
int g_calls = 0;
bool CountedCall(bool result) {
    ++g_calls;
    return result;
}
void VerifySite(bool result) { ZU_VERIFY(CountedCall(result)); }
void WarningSite(int n) { ZU_WARNING(n < 10, "n is %d", n); }
void FatalSite() { ZU_FATAL("broken %s", "badly"); }
void FatalAssertSite(int n) { ZU_FATAL_ASSERT(n == 0, "n was %d", n); }
int g_checked = 0;
bool Checked(bool result) {
    ++g_checked;
    return result;
}
int CheckSite(int n) {
    ZU_CHECK(Checked(n > 0), -1);
    return n;
}
const char* CheckMsgSite(const char* name) {
    ZU_CHECK_MSG(name != nullptr, "none", "name missing at %d", 7);
    return name;
}
// The parameter is unused in the body. It makes each instantiation a function of its own with its
// own static enable byte, so disabling SilencableSite<0> leaves SilencableSite<1> reporting.
template <int Site>
int SilencableSite(int n) {
    ZU_CHECK(Checked(n > 0), -1);
    return n;
}
int g_voidPassed = 0;
void CheckVoidSite(bool ok) {
    // The empty second argument leaves a bare return for a void function, so the counter below
    // moves only when ok is true.
    ZU_CHECK(ok, );
    ++g_voidPassed;
}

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
    // A warning records the fixed text "Warning" and not its condition, so only the message, here
    // with n = 12 against the limit of 10, tells what failed.
    EXPECT_EQ(handler.reports[1].expression, "Warning");
    EXPECT_EQ(handler.reports[1].kind, WARNING);
    EXPECT_EQ(handler.reports[1].message, "n is 12");
}

TEST(AssertSite, AnswerBitsBreakAndDisableTheSite) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;

    // Answered 3: breaks once, never reports again.
    handler.answers = {3};
    // 3 joins the break bit (1) and the disable bit (2). The first call reports and breaks, the
    // second finds its byte cleared, so both counts end at 1.
    AssertSiteA(false);
    AssertSiteA(false);
    EXPECT_EQ(monitor.breaks, 1);
    EXPECT_EQ(handler.reports.size(), 1u);

    // Answered 2: silent from then on, without a break.
    handler.reports.clear();
    handler.answers = {2};
    AssertSiteB(false);
    AssertSiteB(false);
    // Still the one break from site A: the monitor is not reset between the parts of this test,
    // only the reports are.
    EXPECT_EQ(monitor.breaks, 1);
    EXPECT_EQ(handler.reports.size(), 1u);
    EXPECT_FALSE(handler.reports[0].formatted);

    // Answered 0: reports again next time.
    handler.reports.clear();
    // One answer for each of the two failing calls. The third call passes, so it neither reports
    // nor needs an answer.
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
    // The first failure is answered with disable, the second is silent and the third passes: three
    // calls made, one report.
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
    // The handler slot is global, so the previous handler is kept here and put back at the end for
    // the tests that follow.
    IAssertHandler* previous = SetAssertHandler(nullptr);
    AssertSiteMsg(-1);
    EXPECT_EQ(monitor.breaks, 1);
    // 50 breaks the limit of 10, yet without a handler a warning has no effect and the count stays
    // at the assertion's 1. A fatal site still halts.
    WarningSite(50);
    EXPECT_EQ(monitor.breaks, 1);
    FatalSite();
    EXPECT_EQ(monitor.halts, 1);
    SetAssertHandler(previous);
}

TEST(AssertSite, FatalSitesReportThenHaltWhateverTheAnswer) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;
    // FatalSite takes the 0. FatalAssertSite(0) passes and takes nothing, so FatalAssertSite(4)
    // gets the 2, and even that disabling answer does not prevent its halt.
    handler.answers = {0, 2};
    FatalSite();
    FatalAssertSite(0);
    FatalAssertSite(4);
    EXPECT_EQ(monitor.halts, 2);
    ASSERT_EQ(handler.reports.size(), 2u);
    EXPECT_EQ(handler.reports[0].kind, FATAL);
    // ZU_FATAL has no condition to quote, so its record carries this fixed word.
    EXPECT_EQ(handler.reports[0].expression, "expr");
    EXPECT_EQ(handler.reports[0].message, "broken badly");
    EXPECT_EQ(handler.reports[1].kind, FATAL_ASSERT);
    EXPECT_EQ(handler.reports[1].expression, "n == 0");
    EXPECT_EQ(handler.reports[1].message, "n was 4");
}

TEST(CheckSite, FailureReportsAsAnAssertionThenReturnsTheFailValue) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;
    g_checked = 0;
    g_voidPassed = 0;
    EXPECT_EQ(CheckSite(5), 5);
    EXPECT_EQ(CheckSite(-5), -1);
    EXPECT_STREQ(CheckMsgSite("ok"), "ok");
    EXPECT_STREQ(CheckMsgSite(nullptr), "none");
    CheckVoidSite(true);
    CheckVoidSite(false);
    EXPECT_EQ(g_voidPassed, 1);
    // Only CheckSite goes through Checked, once with 5 and once with -5, so a failing check does
    // not evaluate its condition a second time for the report.
    EXPECT_EQ(g_checked, 2);

    struct Expected {
        const char* expression;
        bool formatted;
        const char* message;
    };
    // In the order the sites fail above. Only the ZU_CHECK_MSG site formats a text, so the message
    // is compared for that row alone.
    const Expected expected[] = {
        {"Checked(n > 0)", false, ""},
        {"name != nullptr", true, "name missing at 7"},
        {"ok", false, ""},
    };
    ASSERT_EQ(handler.reports.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(handler.reports[i].expression, expected[i].expression) << i;
        EXPECT_EQ(handler.reports[i].kind, ASSERT) << i;
        EXPECT_EQ(handler.reports[i].formatted, expected[i].formatted) << i;
        if (expected[i].formatted) {
            EXPECT_EQ(handler.reports[i].message, expected[i].message) << i;
        }
        EXPECT_NE(handler.reports[i].file.find("assert_test.cpp"), std::string::npos) << i;
    }
    EXPECT_EQ(monitor.breaks, 0);
}

// The answer only silences or breaks; whatever it is, the site still
// evaluates its condition and returns, so nothing goes on past it.
TEST(CheckSite, SilencedOrBreakingSiteStillReturns) {
    struct Case {
        uint32_t answer;
        int reports;
        int breaks;
        int (*site)(int);  // one per case, since a disabled byte stays disabled
    };
    const Case cases[] = {
        {ASSERT_ANSWER_DISABLE, 1, 0, &SilencableSite<0>},
        {ASSERT_ANSWER_BREAK, 3, 3, &SilencableSite<1>},
        {ASSERT_ANSWER_BREAK | ASSERT_ANSWER_DISABLE, 1, 1, &SilencableSite<2>},
    };
    for (const Case& c : cases) {
        // Built anew for each case so the counts start at zero, while the enable byte of a site
        // outlives them.
        test::RecordingDebugMonitor monitor;
        test::RecordingAssertHandler handler;
        handler.defaultAnswer = c.answer;
        g_checked = 0;
        // Three failures and one pass make four evaluations. Disable gives 1 report and 0 breaks,
        // break gives 3 and 3, both together give 1 and 1.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(c.site(0), -1) << c.answer;
        EXPECT_EQ(c.site(4), 4) << c.answer;
        EXPECT_EQ(g_checked, 4) << c.answer;
        EXPECT_EQ(static_cast<int>(handler.reports.size()), c.reports) << c.answer;
        EXPECT_EQ(monitor.breaks, c.breaks) << c.answer;
    }
}

TEST(AssertHandlerSlot, SetReturnsThePreviousHandler) {
    IAssertHandler* original = GetAssertHandler();
    test::RecordingAssertHandler first;
    // The recording handler installs itself when constructed, without a call to SetAssertHandler
    // here.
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
