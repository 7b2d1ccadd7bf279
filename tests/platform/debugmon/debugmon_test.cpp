#include "platform/debugmon/debugmon.h"

#include <gtest/gtest.h>

#include "tests/support/recording.h"

namespace {

TEST(DebugMonitor, TracerPidTellsWhetherADebuggerIsAttached) {
    struct Case {
        const char* status;
        bool attached;
    } cases[] = {
        {"Name:\tx\nTracerPid:\t0\nUid:\t0\n", false},
        {"Name:\tx\nTracerPid:\t4711\nUid:\t0\n", true},
        {"TracerPid: 1", true},
        {"Name:\tx\n", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::debugmon::TracerPidAttached(c.status), c.attached) << c.status;
    EXPECT_FALSE(platform::debugmon::TracerPidAttached(nullptr));
}

TEST(DebugMonitor, InstallReturnsThePreviousMonitorAndNullRestoresTheRealOne) {
    platform::debugmon::Monitor* real = &platform::debugmon::Get();
    {
        test::RecordingDebugMonitor recorder;
        EXPECT_EQ(&platform::debugmon::Get(), &recorder);
        platform::debugmon::OutputString("hello");
        platform::debugmon::Break();
        EXPECT_EQ(recorder.output, "hello");
        EXPECT_EQ(recorder.breaks, 1);
    }
    EXPECT_EQ(&platform::debugmon::Get(), real);
    platform::debugmon::Monitor* previous = platform::debugmon::Install(nullptr);
    EXPECT_EQ(previous, real);
}

TEST(DebugMonitor, RealBreakWithoutDebuggerReturns) {
    // Tests do not run under a tracer: a break must be a no-op, not a trap.
    if (platform::debugmon::IsDebuggerPresent()) GTEST_SKIP() << "running under a debugger";
    platform::debugmon::Break();
    SUCCEED();
}

}  // namespace
