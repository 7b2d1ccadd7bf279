// The frame profiler on a manual clock: the tree a frame's log replays into,
// its times and history, pausing, resuming and resetting, the cap's sleep,
// and what a full log or table refuses.
#include "framework/toolkits/debugtools/timingsystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "tests/support/kernelfixture.h"
#include "tests/support/recording.h"

namespace {

constexpr uint32_t kMs = 733333;  // cycles in a millisecond, cut

class TimingSystemTest : public ::testing::Test {
protected:
    void Ms(int64_t ms) { clock.AdvanceMilliseconds(ms); }
    const TimingElement& Find(const char* name) const {
        const TimingElement* e = timing->FindElement(name);
        static const TimingElement none = {};
        EXPECT_NE(e, nullptr) << name;
        return e != nullptr ? *e : none;
    }
    // The tree as "name(calls)[children]" in order.
    static std::string Tree(const TimingElement* e) {
        std::string s = std::string(e->m_pName) + "(" + std::to_string(e->m_NumCalls) + ")";
        if (e->m_pFirstChild == nullptr) return s;
        s += "[";
        for (const TimingElement* c = e->m_pFirstChild; c != nullptr; c = c->m_pNext)
            s += Tree(c) + (c->m_pNext != nullptr ? " " : "");
        return s + "]";
    }
    // One frame: `work` between BeginFrame and EndFrame.
    template <class Work>
    void Frame(Work work) {
        timing->BeginFrame();
        work();
        timing->EndFrame();
    }

    test::ManualClock clock;
    test::RecordingAssertHandler asserts;
    std::unique_ptr<TimingSystem> timing = std::make_unique<TimingSystem>();
};

TEST_F(TimingSystemTest, AFrameBuildsTheTreeWithCallsAndHierarchicalAndSelfTimes) {
    Frame([&] {
        Ms(1);
        timing->BeginTiming(nullptr, "Sim");
        Ms(2);
        for (int i = 0; i < 2; ++i) {
            timing->BeginTiming("Sim", "Inner");
            Ms(1);
            timing->EndTiming("Inner");
        }
        timing->EndTiming("Sim");
        timing->BeginTiming(nullptr, "PostRender");
        timing->EndTiming("PostRender");
        Ms(1);
    });
    EXPECT_EQ(Tree(timing->GetRoot()), "Root(1)[Sim(1)[Inner(2)] PostRender(1)]");
    EXPECT_NEAR(timing->GetRoot()->m_HierTime, 6 * kMs, 3);
    EXPECT_NEAR(Find("Sim").m_HierTime, 4 * kMs, 3);
    EXPECT_NEAR(Find("Sim").m_SelfTime, 2 * kMs, 3);
    EXPECT_NEAR(Find("Inner").m_HierTime, 2 * kMs, 3);  // both spans
    // The root's self time is the frame outside its children.
    EXPECT_NEAR(timing->GetRoot()->m_SelfTime, 2 * kMs, 3);
    EXPECT_NEAR(timing->GetLastFrameMicroseconds(), 6000.0f, 1.0f);
    EXPECT_TRUE(asserts.reports.empty());

    // The history keeps the least and greatest time per name.
    Frame([&] {
        timing->BeginTiming(nullptr, "Sim");
        timing->BeginTiming("Sim", "Inner");
        Ms(5);
        timing->EndTiming("Inner");
        timing->EndTiming("Sim");
    });
    Frame([&] {});  // "Sim" not begun: gone from the tree, kept in the history
    EXPECT_EQ(Tree(timing->GetRoot()), "Root(1)");
    EXPECT_EQ(timing->FindElement("Sim"), nullptr);
    Frame([&] {
        timing->BeginTiming(nullptr, "Sim");
        timing->EndTiming("Sim");
    });
    const TimingHistElement* inner = nullptr;
    const TimingHistElement* sim = Find("Sim").m_pHist;
    Frame([&] {
        timing->BeginTiming(nullptr, "Sim");
        timing->BeginTiming("Sim", "Inner");
        Ms(3);
        timing->EndTiming("Inner");
        timing->EndTiming("Sim");
    });
    inner = Find("Inner").m_pHist;
    EXPECT_NEAR(inner->m_MinHierTime, 2 * kMs, 3);
    EXPECT_NEAR(inner->m_MaxHierTime, 5 * kMs, 3);
    EXPECT_EQ(Find("Sim").m_pHist, sim);
    EXPECT_NEAR(sim->m_MaxHierTime, 5 * kMs, 3);
}

TEST_F(TimingSystemTest, StartsAndEndsGoToTheFirstElementOfTheirNameDepthFirst) {
    Frame([&] {
        timing->BeginTiming(nullptr, "A");
        timing->BeginTiming("A", "X");
        Ms(1);
        timing->EndTiming("X");
        timing->EndTiming("A");
        timing->BeginTiming(nullptr, "B");
        timing->BeginTiming("B", "X");
        Ms(2);
        timing->EndTiming("X");
        timing->EndTiming("B");
        // A parent never begun this frame: neither its child's start nor end finds it.
        timing->BeginTiming("Nowhere", "Lost");
        timing->EndTiming("Lost");
    });
    EXPECT_EQ(Tree(timing->GetRoot()), "Root(1)[A(1)[X(1)] B(1)[X(1)]]");
    const TimingElement* a = timing->FindElement("A");
    const TimingElement* b = timing->FindElement("B");
    EXPECT_NEAR(a->m_pFirstChild->m_HierTime, 3 * kMs, 3);
    EXPECT_EQ(b->m_pFirstChild->m_HierTime, 0u);
    EXPECT_EQ(a->m_pFirstChild->m_pHist, b->m_pFirstChild->m_pHist);
    ASSERT_EQ(asserts.reports.size(), 2u);
    for (const test::RecordedAssert& r : asserts.reports) {
        EXPECT_EQ(r.expression, "pElement != 0");
        EXPECT_EQ(r.message, "Element Lost not found");
    }
}

TEST_F(TimingSystemTest, AnElementAddedLaterCanComeFirstForItsName) {
    // "X" under "B" is found first, then one under "A" (before "B" in the
    // walk) is added: the rest of the frame's records go to the new one.
    static const char kOtherX[] = "X";  // the same name through another pointer
    Frame([&] {
        timing->BeginTiming(nullptr, "A");
        timing->BeginTiming(nullptr, "B");
        timing->BeginTiming("B", "X");
        timing->EndTiming("X");
        timing->BeginTiming("A", kOtherX);
        Ms(1);
        timing->EndTiming("X");
        timing->EndTiming("B");
        timing->EndTiming("A");
    });
    EXPECT_EQ(Tree(timing->GetRoot()), "Root(1)[A(1)[X(1)] B(1)[X(1)]]");
    EXPECT_NEAR(timing->FindElement("A")->m_pFirstChild->m_HierTime, kMs, 3);
    EXPECT_EQ(timing->FindElement("B")->m_pFirstChild->m_HierTime, 0u);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(TimingSystemTest, PauseResumeAndResetFollowTheFrameStarts) {
    auto sim = [&](int64_t ms) {
        timing->BeginTiming(nullptr, "Sim");
        Ms(ms);
        timing->EndTiming("Sim");
    };
    Frame([&] { sim(1); });
    // Paused mid-frame: that frame's records are gone, the tree is the last frame's.
    Frame([&] {
        sim(4);
        timing->Pause();
        sim(4);
    });
    EXPECT_NEAR(Find("Sim").m_HierTime, kMs, 3);
    Frame([&] { sim(7); });
    EXPECT_EQ(timing->GetNumberOfLoggedCommands(), 2);  // the log was not emptied either
    EXPECT_NEAR(Find("Sim").m_HierTime, kMs, 3);
    // Resume requested: the rest of this frame is lost, the next one measures.
    timing->Resume();
    Frame([&] { sim(2); });
    EXPECT_NEAR(Find("Sim").m_HierTime, 2 * kMs, 3);
    // Resume while measuring loses the current frame too.
    Frame([&] {
        sim(3);
        timing->Resume();
        sim(3);
    });
    EXPECT_NEAR(Find("Sim").m_HierTime, 2 * kMs, 3);
    EXPECT_EQ(timing->GetPauseState(), -1);
    // Reset: the next measured frame is both least and greatest.
    Frame([&] { sim(9); });
    timing->Reset();
    Frame([&] { sim(5); });
    EXPECT_NEAR(Find("Sim").m_pHist->m_MinHierTime, 5 * kMs, 3);
    EXPECT_NEAR(Find("Sim").m_pHist->m_MaxHierTime, 5 * kMs, 3);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(TimingSystemTest, TheCapSleepsTheRestOfTheShareInWholeMillisecondsOutsideTheFrame) {
    struct Case {
        uint32_t cap;
        int64_t frameMs;
        int64_t sleptMs;
    };
    // 33333.3 - 20000 us: 13 ms; 16666.7 - 5000: 11 ms (11.67 cut); a frame
    // at or over its share sleeps nothing.
    for (const Case c : {Case{30, 20, 13}, Case{60, 5, 11}, Case{60, 17, 0}, Case{60, 30, 0}, Case{0, 5, 0}}) {
        timing->SetFrameRateCap(c.cap);
        timing->BeginFrame();
        Ms(c.frameMs);
        const int64_t before = clock.Now();
        timing->EndFrame();
        EXPECT_EQ(clock.Now() - before, c.sleptMs * platform::kernel::kClockUnitsPerMillisecond)
            << c.cap << " fps, " << c.frameMs << " ms";
        // The sleep is not part of the measured frame.
        EXPECT_NEAR(timing->GetLastFrameMicroseconds(), static_cast<float>(c.frameMs) * 1000.0f, 1.0f);
    }
    // Paused, the sleep follows the last measured frame (5 ms), not this one.
    timing->SetFrameRateCap(30);
    timing->Pause();
    timing->BeginFrame();
    Ms(1);
    const int64_t before = clock.Now();
    timing->EndFrame();
    EXPECT_EQ(clock.Now() - before, 28 * platform::kernel::kClockUnitsPerMillisecond);
}

TEST_F(TimingSystemTest, AFullLogDropsRecordsAndFullTablesAreReportedOnceAFrame) {
    Frame([&] {
        for (int i = 0; i < MAX_NUMBER_OF_LOGGED_COMMANDS + 1; ++i) timing->BeginTiming(nullptr, "Busy");
    });
    ASSERT_EQ(asserts.reports.size(), 1u);
    EXPECT_EQ(asserts.reports[0].expression, "m_CurrentNumberOfLoggedCommands < MAX_NUMBER_OF_LOGGED_COMMANDS");
    EXPECT_EQ(asserts.reports[0].message, "No more room in array of logged commands. Max is 200");
    EXPECT_EQ(Find("Busy").m_NumCalls, 200u);

    // 99 names and the root fill the elements; two more are refused, once.
    // The history ("Root", "Busy", n0..n97) was full one name earlier.
    static std::vector<std::string> names;
    for (int i = 0; i < 110; ++i) names.push_back("n" + std::to_string(i));
    asserts.reports.clear();
    Frame([&] {
        for (int i = 0; i < 101; ++i) timing->BeginTiming(nullptr, names[i].c_str());
    });
    EXPECT_EQ(timing->GetNumberOfElements(), 100u);
    ASSERT_EQ(asserts.reports.size(), 2u);
    EXPECT_EQ(asserts.reports[0].message, "No more room in array of historical data. Max is 100");
    EXPECT_EQ(asserts.reports[1].expression, "m_CurrentNumberOfElements < MAX_NUMBER_OF_ELEMENTS");
    EXPECT_EQ(asserts.reports[1].message, "No more room in array of elements. Max is 100");
    // A new name gets an element but no history, reported once a frame, and
    // the frame goes on.
    asserts.reports.clear();
    for (int f = 0; f < 2; ++f)
        Frame([&] {
            timing->BeginTiming(nullptr, names[105].c_str());
            timing->BeginTiming(nullptr, names[106].c_str());
            timing->EndTiming(names[105].c_str());
        });
    ASSERT_EQ(asserts.reports.size(), 2u);
    EXPECT_EQ(asserts.reports[0].expression, "m_CurrentNumberOfHistElements < MAX_NUMBER_OF_HIST_ELEMENTS");
    EXPECT_EQ(asserts.reports[0].message, "No more room in array of historical data. Max is 100");
    EXPECT_EQ(Find(names[105].c_str()).m_pHist, nullptr);
    EXPECT_EQ(Tree(timing->GetRoot()), "Root(1)[n105(1) n106(1)]");
}

TEST_F(TimingSystemTest, SpansAcrossTheLowWordsWrapAreRight) {
    // Just before 2^32 cycles (5.857 s).
    clock.AdvanceMilliseconds(5850);
    Frame([&] {
        timing->BeginTiming(nullptr, "Sim");
        Ms(20);
        timing->EndTiming("Sim");
    });
    EXPECT_NEAR(Find("Sim").m_HierTime, 20 * kMs, 20);
    EXPECT_EQ(TimingSystem::ElapsedCycles(0xFFFFFFF0u, 0x10u), 0x20u);
}

}  // namespace
