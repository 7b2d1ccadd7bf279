/*
 * Exercises the debug stream from formatted write to delivery: flushed text goes to the registered
 * callbacks and to the debugger output, which a recording monitor captures. The stream's buffer
 * and the callback log are shared by the whole program, so the fixture clears the log before a
 * test and takes added callbacks off afterwards. The tests fix the piece size, the callback limit,
 * the order after a removal, writes made during delivery and the route from a report to a
 * callback.
 */
#include "framework/core/macros/debugstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report.h"
#include "framework/core/macros/reportchannels.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Each callback slot writes "tag:text" deliveries into one shared log.
std::vector<std::string> g_log;
// The tag is a template argument so that each tag yields its own plain function pointer; the
// callback signature has no room for user data to tell the slots apart.
template <char Tag>
void Collect(const char* text) {
    g_log.push_back(std::string(1, Tag) + ":" + text);
}

// Writes to the stream while it is being delivered to.
void Echo(const char* text) {
    g_log.push_back(std::string("echo:") + text);
    GetDebugOStream() << "inner" << std::flush;
}

class DebugStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        base = GetDebugBuf().GetOutputCallbackCount();
    }
    // The buffer outlives the fixture, so callbacks left here would also run in later tests.
    void TearDown() override {
        // Leaves only the debugger-output callback the buffer began with.
        while (GetDebugBuf().GetOutputCallbackCount() > base)
            GetDebugBuf().RemoveOutputCallback(
                GetDebugBuf().GetOutputCallback(GetDebugBuf().GetOutputCallbackCount() - 1));
        ReportInit();
    }

    test::RecordingDebugMonitor monitor;
    test::RecordingReportTarget reports;
    uint32_t base = 0;
};

TEST_F(DebugStreamTest, FlushDeliversOneTextToEveryCallbackAndTheDebugger) {
    ASSERT_EQ(base, 1u);
    GetDebugBuf().AddOutputCallback(Collect<'a'>);
    // A null entry between two live ones must not be called or cut the delivery short.
    GetDebugBuf().AddOutputCallback(nullptr);
    GetDebugBuf().AddOutputCallback(Collect<'a'>);  // twice is twice
    GetDebugOStream() << "x=" << 5 << " %s\n" << std::flush;
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:x=5 %s\n", "a:x=5 %s\n"}));
    EXPECT_EQ(monitor.output, "x=5 %s\n");
    EXPECT_EQ(monitor.writes, 1);
}

// 1500 characters arrive as 1023 and then 477; the extra 2 in each size is the "a:" that Collect
// puts in front.
TEST_F(DebugStreamTest, LongTextArrivesInPiecesOf1023) {
    GetDebugBuf().AddOutputCallback(Collect<'a'>);
    GetDebugOStream() << std::string(1500, 'q') << std::flush;
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0].size(), 2u + 1023u);
    EXPECT_EQ(g_log[1].size(), 2u + 477u);
}

// One slot is already taken by the buffer's own callback, so '1' to '7' fill the limit of 8 and
// '8' is refused. Removing '3' puts the last one, '7', in its place, which gives the order 1 2 7 4
// 5 6.
TEST_F(DebugStreamTest, NinthCallbackIsIgnoredAndRemovalMovesTheLastIntoTheGap) {
    ReportInit();
    ReportAddTarget(0, &reports);
    debug_buf& buf = GetDebugBuf();
    const DebugOutputCallback cbs[] = {Collect<'1'>, Collect<'2'>, Collect<'3'>, Collect<'4'>,
                                       Collect<'5'>, Collect<'6'>, Collect<'7'>, Collect<'8'>};
    for (DebugOutputCallback cb : cbs) buf.AddOutputCallback(cb);
    EXPECT_EQ(buf.GetOutputCallbackCount(), 8u);
    ASSERT_EQ(reports.writes.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(reports.writes[0].text,
                  "debug_buf can only keep track of 8 output callbacks; extra ones will be ignored.\n");
    }

    buf.RemoveOutputCallback(Collect<'3'>);
    buf.RemoveOutputCallback(Collect<'8'>);  // never added: not there
    GetDebugOStream() << "t" << std::flush;
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:t", "2:t", "7:t", "4:t", "5:t", "6:t"}));
}

// Echo runs first and flushes "inner" while "outer" is still going out. An empty flush still calls
// both callbacks, so the log grows from 2 entries to 4, and the bare "a:" shows that nothing was
// left over.
TEST_F(DebugStreamTest, ReentrantDeliveryIsDropped) {
    GetDebugBuf().AddOutputCallback(Echo);
    GetDebugBuf().AddOutputCallback(Collect<'a'>);
    GetDebugOStream() << "outer" << std::flush;
    EXPECT_EQ(g_log, (std::vector<std::string>{"echo:outer", "a:outer"}));
    EXPECT_EQ(monitor.output, "outer");
    GetDebugOStream() << std::flush;  // the inner text did not survive
    EXPECT_EQ(g_log.size(), 4u);
    EXPECT_EQ(g_log[3], "a:");
}

TEST_F(DebugStreamTest, ReportReachesEveryCallbackInOneDelivery) {
    InitReportChannels();
    GetDebugBuf().AddOutputCallback(Collect<'a'>);
    ReportPrintf(2, "%s\n", "one line 100%");
    ReportPrintf(0, "%s\n", "nameless");  // subsystem 0 has no name
    ShutdownReportChannels();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a:[Stream] one line 100%\n", "a:nameless\n"}));
}

}  // namespace
