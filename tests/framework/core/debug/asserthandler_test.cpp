/*
 * Checks how an AssertHandler turns a failed check into a printed line, a dialog and an answer.
 * The fixture installs the handler, a recording report target and, through the dialog seam, Decide
 * in place of the dialog. A test calls Fail or a formatted report, then compares the answer with
 * what target and dialogs have recorded. Answers are 0 to continue, 1 to break, 2 to disable the
 * site, and 3 for both of the last two. The display switches, handler and seam are process-wide,
 * so TearDown restores them.
 */
#include "framework/core/debug/asserthandler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/report.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// What Decide saw in one call. The texts are copied, so they can be compared after the report has
// returned.
struct DialogCall {
    int32_t mode;
    std::string prefix;
    std::string text;
    uint32_t lineCount;
};

class AssertHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(0, &target);
        AssertDialogSeam seam;
        seam.replace = &AssertHandlerTest::Decide;
        seam.context = this;
        SetAssertDialogSeam(&seam);
        previous = SetAssertHandler(&handler);
    }
    void TearDown() override {
        SetAssertHandler(previous);
        SetAssertDialogSeam(nullptr);
        gDisplayWarnings = true;
        gDisplayAsserts = true;
        ReportInit();
    }

    // Notes the call first, then reports again from inside if nested is set, and last gives
    // decision as the answer. Returning false leaves the answer unwritten, as if no dialog could
    // open. nested stays set during the inner report, so a handler that let it through would
    // recurse here without end.
    static bool Decide(void* context, int32_t mode, const AssertRecord*, const char* prefix,
                       const char* text, uint32_t* answer) {
        auto* self = static_cast<AssertHandlerTest*>(context);
        self->dialogs.push_back({mode, prefix, text, GetAssertLineCount()});
        if (self->nested) {
            AssertRecord inner(self->nested, "inner.cpp", 1, ASSERT);
            self->nestedAnswer = self->handler.ReportExpression(&inner, self->nested);
        }
        if (!self->decides) return false;
        *answer = self->decision;
        return true;
    }

    uint32_t Fail(const char* expr, uint32_t kind) {
        AssertRecord record(expr, "src\\game\\b.cpp", 12, kind);
        return handler.ReportExpression(&record, expr);
    }

    AssertHandler handler;
    IAssertHandler* previous = nullptr;
    test::RecordingReportTarget target;
    std::vector<DialogCall> dialogs;
    bool decides = true;
    uint32_t decision = 0;
    const char* nested = nullptr;
    uint32_t nestedAnswer = 0;
};

TEST_F(AssertHandlerTest, PlainAssertionPrintsOneLineAndOpensTheAnswerableDialog) {
    decision = 2;
    EXPECT_EQ(Fail("x > 0", ASSERT), 2u);
    ASSERT_EQ(target.writes.size(), 1u);
    // The line is path, "(12): ", prefix, a space and the bracketed text, hence two spaces after
    // "ASSERT:". A warning has an empty prefix, which leaves two spaces after "(12):".
    EXPECT_EQ(target.writes[0].text, "src\\game\\b.cpp (12): ASSERT:  [x > 0]\n");
    EXPECT_EQ(target.writes[0].code, static_cast<uint32_t>(REPORT_WARNING));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].mode, 1);
    EXPECT_EQ(dialogs[0].prefix, "ASSERT: ");
    EXPECT_EQ(dialogs[0].text, "[x > 0]");
}

TEST_F(AssertHandlerTest, FormattedReportCountsOneExtraCallLevel) {
    AssertRecord record("n < 0", "a.cpp", 7, VERIFY);
    uint32_t answer = AssertMessage::Format(AssertMessage(&record), "n=%d", 3);
    EXPECT_EQ(answer, 0u);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, "[n < 0] n=3");
    EXPECT_EQ(dialogs[0].prefix, "VERIFY: ");
    // The count is raised only while the forwarding call runs, so the dialog can skip that extra
    // stack entry; it is back at 0 afterwards. The direct call below adds nothing.
    EXPECT_EQ(dialogs[0].lineCount, 1u);
    EXPECT_EQ(GetAssertLineCount(), 0u);

    handler.ReportFormat(&record, "direct %s", "call");
    EXPECT_EQ(dialogs[1].text, "[n < 0] direct call");
    EXPECT_EQ(dialogs[1].lineCount, 0u);
}

// A fatal kind returns 1 even though Decide writes 0, so the dialog has no say in it. An unknown
// kind such as 17 is treated as VERIFY.
TEST_F(AssertHandlerTest, KindsChooseDialogModeAndPrefix) {
    struct Case {
        uint32_t kind;
        const char* prefix;
        int32_t mode;
        uint32_t answer;  // the dialog would choose 0
    } cases[] = {
        {FATAL, "FATAL: ", 2, 1},
        {FATAL_ASSERT, "FATAL_ASSERT: ", 2, 1},
        {ASSERT, "ASSERT: ", 1, 0},
        {VERIFY, "VERIFY: ", 1, 0},
        {17, "VERIFY: ", 1, 0},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        EXPECT_EQ(Fail("e", c.kind), c.answer) << c.kind;
        ASSERT_EQ(dialogs.size(), 1u) << c.kind;
        EXPECT_EQ(dialogs[0].mode, c.mode) << c.kind;
        EXPECT_EQ(dialogs[0].prefix, c.prefix) << c.kind;
    }
}

TEST_F(AssertHandlerTest, WarningsPrintButNeverOpenTheDialog) {
    EXPECT_EQ(Fail("Warning", WARNING), 1u);
    EXPECT_TRUE(dialogs.empty());
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].text, "src\\game\\b.cpp (12):  [Warning]\n");
    DisableWarningDisplay();
    Fail("Warning", WARNING);
    // Still the one line from before: with warnings hidden nothing is printed.
    EXPECT_EQ(target.writes.size(), 1u);
    EnableWarningDisplay();
}

TEST_F(AssertHandlerTest, WithAssertsHiddenEveryAssertionIsAnsweredDisable) {
    gDisplayAsserts = false;
    // decision is 0 here, so the 2 comes from the handler itself. Even FATAL gets it, which
    // answers 1 while asserts are shown.
    EXPECT_EQ(Fail("a", ASSERT), 2u);
    EXPECT_EQ(Fail("a", FATAL), 2u);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(AssertHandlerTest, WithoutADialogTheAnswerIsBreak) {
    decides = false;
    EXPECT_EQ(Fail("a", ASSERT), 1u);
    // No engine to draw with: the dialog cannot open and the launch answer
    // does not apply. The retail build has no dialog to open and always
    // gives the launch answer.
    SetAssertDialogSeam(nullptr);
    SetAssertDialogAnswer(true, 2);
    EXPECT_EQ(Fail("a", ASSERT), test::kDevelopmentTools ? 1u : 2u);
    SetAssertDialogAnswer(false, 0);
}

TEST_F(AssertHandlerTest, AReportFromInsideAReportBreaksWithoutReporting) {
    nested = "inner";
    Fail("outer", ASSERT);
    EXPECT_EQ(nestedAnswer, 1u);
    // Only the outer report reached the dialog and the target; the inner one got its 1 at once.
    // The later report opens a dialog again, so the guard is released when the outer one ends.
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(target.writes.size(), 1u);
    nested = nullptr;
    Fail("again", ASSERT);
    EXPECT_EQ(dialogs.size(), 2u);
}

TEST_F(AssertHandlerTest, LongMessagesAreCutAt1023Characters) {
    std::string message(3000, 'm');
    AssertRecord record("e", "a.cpp", 1, ASSERT);
    handler.ReportFormat(&record, "%s", message.c_str());
    ASSERT_EQ(dialogs.size(), 1u);
    // The bracketed expression counts toward the limit: "[e] " takes 4 characters and 1019 of the
    // 3000 m's remain.
    EXPECT_EQ(dialogs[0].text.size(), 1023u);
    EXPECT_EQ(dialogs[0].text.substr(0, 5), "[e] m");
}

TEST_F(AssertHandlerTest, TheAssertStreamHolds1023CharactersAndEveryReportEmptiesIt) {
    std::ostream& stream = GetAssertStream();
    ASSERT_NE(AssertStreamBuf::GetSingletonPtr(), nullptr);
    // The stream is shared by the process, so both its error state and its text are cleared before
    // use.
    stream.clear();
    AssertStreamBuf::GetSingleton().Reset();
    stream << "pos=" << 3;
    EXPECT_STREQ(GetAssertStreamText(), "pos=3");
    // "pos=3" takes 5 of the 1023 characters, so 1018 x's fit and the rest fail the stream. It
    // then ignores further output until clear is called.
    stream << std::string(2000, 'x');
    EXPECT_TRUE(stream.fail());
    EXPECT_EQ(std::strlen(GetAssertStreamText()), 1023u);
    stream.clear();
    Fail("a", ASSERT);
    EXPECT_STREQ(GetAssertStreamText(), "");
    stream << "next";
    EXPECT_STREQ(GetAssertStreamText(), "next");
    AssertStreamBuf::GetSingleton().Reset();
}

TEST_F(AssertHandlerTest, SitesReachTheInstalledHandler) {
    test::RecordingDebugMonitor monitor;
    decision = 3;
    // One site run twice, which is why this is a loop: two separate statements would be two sites.
    // Answer 3 breaks once and disables the site, so the second round stays silent.
    for (int i = 0; i < 2; ++i) ZU_ASSERT(i < 0);
    // The first failure answers break and skip; the retail build has no sites.
    EXPECT_EQ(dialogs.size(), test::Reported(1));
    EXPECT_EQ(monitor.breaks, test::kReportsChecks ? 1 : 0);
}

}  // namespace
