// The sites as the Final configuration compiles them, checked in every
// configuration: no texts, no reports, but verified calls are still made.
#undef HALDEN_DEBUG
#undef HALDEN_RELEASE
#define HALDEN_FINAL 1
#include "common/assert.h"

#include <gtest/gtest.h>


#include "tests/support/recording.h"

namespace {

int g_verified = 0;
int g_evaluated = 0;
bool Verified() {
    ++g_verified;
    return false;
}
// Named only inside assertions that compile to nothing here.
[[maybe_unused]] bool Evaluated() {
    ++g_evaluated;
    return false;
}

int g_checked = 0;
bool Checked(bool result) {
    ++g_checked;
    return result;
}
int CheckSite(int n) {
    ZU_CHECK(Checked(n > 0), -1);
    return n;
}
void FatalAssertSite(int n) { ZU_FATAL_ASSERT(Checked(n == 0), "n was %d", Evaluated()); }
void CheckVoidSite(bool ok, int* passed) {
    ZU_CHECK_MSG(ok, , "never formatted %d", Evaluated());
    ++*passed;
}

TEST(AssertFinal, ChecksStillReturnWithoutReport) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;
    g_evaluated = 0;
    g_checked = 0;
    int passed = 0;
    EXPECT_EQ(CheckSite(2), 2);
    EXPECT_EQ(CheckSite(0), -1);
    EXPECT_EQ(g_checked, 2);  // each condition once, passing or failing
    CheckVoidSite(false, &passed);
    CheckVoidSite(true, &passed);
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(g_evaluated, 0);
    EXPECT_TRUE(handler.reports.empty());
    EXPECT_EQ(monitor.breaks, 0);
}

TEST(AssertFinal, VerifiedCallsStayAndAssertionsVanish) {
    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler handler;
    ZU_VERIFY(Verified());
    ZU_VERIFY(Verified());
    ZU_ASSERT(Evaluated());
    ZU_ASSERT_MSG(Evaluated(), "text %d", 1);
    ZU_WARNING(Evaluated(), "text");
    EXPECT_EQ(g_verified, 2);
    EXPECT_EQ(g_evaluated, 0);
    EXPECT_TRUE(handler.reports.empty());
    EXPECT_EQ(monitor.breaks, 0);

    g_checked = 0;
    FatalAssertSite(0);
    EXPECT_EQ(monitor.halts, 0);
    FatalAssertSite(3);
    EXPECT_EQ(monitor.halts, 1);
    EXPECT_EQ(g_checked, 2);  // the fatal condition is still tested, once
    EXPECT_EQ(g_evaluated, 0);  // but its message is never formatted
    ZU_FATAL("stop");
    EXPECT_EQ(monitor.halts, 2);
    EXPECT_TRUE(handler.reports.empty());
    EXPECT_EQ(monitor.writes, 0);
}

}  // namespace
