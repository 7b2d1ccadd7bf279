/*
 * Checks that GFTime follows the kernel clock in milliseconds and that Init and Shutdown have to
 * alternate. Each misuse is reported through the assert handler and leaves the state as it was.
 */
#include "framework/toolkits/time/gftime.h"

#include <gtest/gtest.h>

#include "tests/support/configuration.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"

namespace {

TEST(GFTime, FollowsTheKernelTicksBetweenInitAndShutdown) {
    test::ManualClock clock;
    test::RecordingAssertHandler asserts;
    clock.AdvanceMilliseconds(1234);
    GFTime::Init();
    EXPECT_TRUE(GFTime::IsInited());
    EXPECT_EQ(GFTime::GetTime(), 1234u);
    clock.AdvanceMilliseconds(16);
    EXPECT_EQ(GFTime::GetTime(), 1250u);
    GFTime::Shutdown();
    EXPECT_FALSE(GFTime::IsInited());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST(GFTime, MisuseAssertsAndChangesNothing) {
    test::ManualClock clock;
    test::RecordingAssertHandler asserts;
    clock.AdvanceMilliseconds(7);
    EXPECT_EQ(GFTime::GetTime(), 7u);  // still answered
    GFTime::Shutdown();
    EXPECT_FALSE(GFTime::IsInited());
    GFTime::Init();
    GFTime::Init();
    EXPECT_TRUE(GFTime::IsInited());
    GFTime::Shutdown();
    // The reports come in call order: GetTime before Init, Shutdown before Init, then the second
    // Init. The last Shutdown pairs with the first Init and reports nothing.
    ASSERT_EQ(asserts.reports.size(), test::Reported(3));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].expression, "gIsInited");
        EXPECT_EQ(asserts.reports[1].expression, "gIsInited");
        EXPECT_EQ(asserts.reports[2].expression, "!gIsInited");
    }
}

}  // namespace
