/*
 * Drives a time slicer through a hand-moved clock and checks how it divides what is left of a
 * frame, less a reserve, among its registered clients. Clients append their budgets to a shared
 * log or a global list, so the tests read both the amounts and the calling order. Since time moves
 * only when a test advances the clock, each budget can be compared as an exact cycle count. Failed
 * registrations and removals are read from a recording assert handler.
 */
#include "framework/mainloop/timeslicer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"

namespace {

using TOVU::Framework::TimeSlicer;

// A client that notes its budgets under its name.
struct Job {
    std::string name;
    // Borrowed from the fixture, so a Job must not run after its fixture is gone.
    std::vector<std::pair<std::string, uint32_t>>* log;
    void Run(uint32_t budget) { log->push_back({name, budget}); }
};

std::vector<uint32_t> g_plainBudgets;
void PlainClient(uint32_t budget) { g_plainBudgets.push_back(budget); }

class TimeSlicerTest : public ::testing::Test {
protected:
    // A plain function has no object to hold its log, so its budgets go to a global. googletest
    // builds a new fixture for each test, and clearing here keeps one test's budgets out of the
    // next.
    TimeSlicerTest() { g_plainBudgets.clear(); }

    // The client refers to the job by address, so the job must stay where it is while registered.
    // Two calls for one job give equal clients, which lets a test deregister with a freshly made
    // one.
    TimeSlicer::Client ClientOf(Job& job) { return TimeSlicer::Client(&job, &Job::Run); }
    Job MakeJob(const char* name) { return Job{name, &log}; }
    // Clock units (100 ns) for a number of cycles, rounded up so that the
    // counter has reached them.
    static int64_t UnitsFor(uint64_t cycles) {
        return static_cast<int64_t>((cycles * 10'000'000 + platform::kernel::kCycleCounterFrequency - 1) /
                                    platform::kernel::kCycleCounterFrequency);
    }

    test::ManualClock clock;
    test::RecordingAssertHandler asserts;
    test::RecordingDebugMonitor monitor;
    std::vector<std::pair<std::string, uint32_t>> log;
    // Declared last, so the slicer is built after the clock and the recorders and destroyed before
    // them.
    TimeSlicer slicer;
};

TEST_F(TimeSlicerTest, OneClientGetsTheRestOfTheFrameLessTheReserve) {
    EXPECT_EQ(TimeSlicer::CYCLES_PER_FRAME, 12234456u);
    EXPECT_EQ(TimeSlicer::RESERVE_CYCLES, 122344u);
    slicer.Update();  // no client: nothing happens
    TimeSlicer::Client plain(&PlainClient);
    slicer.RegisterClient(plain);
    clock.AdvanceMilliseconds(10);  // 7,333,333 cycles
    slicer.Update();
    ASSERT_EQ(g_plainBudgets.size(), 1u);
    EXPECT_EQ(g_plainBudgets[0], 12234456u - 7333333u - 122344u);

    // The next frame boundary after the mark, when more than a frame passed.
    clock.AdvanceMilliseconds(20);  // 30 ms since the mark
    // Update did not move the mark: the 10 ms before it still count. Two frames less 30 ms leave
    // 24,468,912 - 21,999,999 = 2,468,913 cycles.
    EXPECT_EQ(slicer.GetRemainingCycles(), 2u * 12234456u - 21999999u);
    slicer.MarkFrame();
    EXPECT_EQ(slicer.GetRemainingCycles(), 12234456u);
    slicer.DeRegisterClient(plain);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(TimeSlicerTest, ClientsShareEquallyAndGetNothingInsideTheReserve) {
    Job a = MakeJob("a"), b = MakeJob("b"), c = MakeJob("c");
    slicer.RegisterClient(ClientOf(a));
    slicer.RegisterClient(ClientOf(b));
    slicer.RegisterClient(ClientOf(c));
    slicer.Update();
    const uint32_t share = (12234456u - 122344u) / 3;  // the remainder is not handed out
    EXPECT_EQ(log, (std::vector<std::pair<std::string, uint32_t>>{{"a", share}, {"b", share}, {"c", share}}));

    // Between a frame less the reserve and a whole frame since the mark.
    log.clear();
    // A clock unit is about 73.3 cycles. Rounded down, 165,165 units would stop 12 cycles short of
    // the reserve and still leave a little to share out.
    clock.Advance(UnitsFor(12234456u - 122344u + 10));
    ASSERT_LT(slicer.GetRemainingCycles(), 122344u);
    slicer.Update();
    EXPECT_EQ(log, (std::vector<std::pair<std::string, uint32_t>>{{"a", 0}, {"b", 0}, {"c", 0}}));
}

TEST_F(TimeSlicerTest, SameClientsAreKeptOnceAndRemovalKeepsTheOrder) {
    Job a = MakeJob("a"), b = MakeJob("b"), c = MakeJob("c");
    slicer.RegisterClient(ClientOf(a));
    slicer.RegisterClient(ClientOf(a));  // same object and method
    slicer.RegisterClient(TimeSlicer::Client(&PlainClient));
    slicer.RegisterClient(TimeSlicer::Client(&PlainClient));
    slicer.RegisterClient(ClientOf(b));
    slicer.RegisterClient(ClientOf(c));
    // One removal is enough after two registrations. Moving the last client into the gap would log
    // c before b.
    slicer.DeRegisterClient(ClientOf(a));
    slicer.Update();
    const uint32_t share = (12234456u - 122344u) / 3;
    EXPECT_EQ(log, (std::vector<std::pair<std::string, uint32_t>>{{"b", share}, {"c", share}}));
    EXPECT_EQ(g_plainBudgets, std::vector<uint32_t>{share});
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(TimeSlicerTest, ANinthClientAssertsAndAStrangerCannotBeRemoved) {
    std::vector<Job> jobs;
    // All jobs are made before the first is registered, because a growing vector would move them
    // away from the addresses the clients hold.
    for (int i = 0; i < 9; ++i) jobs.push_back(MakeJob(std::to_string(i).c_str()));
    for (Job& job : jobs) slicer.RegisterClient(ClientOf(job));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_clientArr.Size() < m_clientArr.MaxSize()"}));

    Job stranger = MakeJob("stranger");
    slicer.DeRegisterClient(ClientOf(stranger));
    ASSERT_EQ(asserts.reports.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[1].message,
                  "ERROR in TOVU::Framework::TimeSlicer::DeRegisterClient. client not registered");
        EXPECT_EQ(asserts.reports[1].kind, static_cast<uint32_t>(FATAL));
    }

    slicer.Update();
    ASSERT_EQ(log.size(), 8u);  // the ninth got no time; nothing was removed
    EXPECT_EQ(log.front().first, "0");
    EXPECT_EQ(log.back().first, "7");
}

// Uses no fixture, since the fixture's own slicer would already be the single instance.
TEST(TimeSlicer, IsOneInstance) {
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(TimeSlicer::GetSingletonPtr(), nullptr);
    {
        TimeSlicer first;
        EXPECT_EQ(&TimeSlicer::GetSingleton(), &first);
    }
    EXPECT_EQ(TimeSlicer::GetSingletonPtr(), nullptr);
    EXPECT_TRUE(asserts.reports.empty());
}

}  // namespace
