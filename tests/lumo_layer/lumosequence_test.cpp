/*
 * Pushes scripted steps into sequences, ticks the layer, and reads from a shared log which steps
 * ran and in what order. A step's answer decides what follows: 0 keeps it for another tick, 1
 * finishes it and leaves the next step to the following tick, 2 finishes it and runs the next one
 * in the same tick. Waits, stalls and rendezvous between sequences are measured with the same
 * steps and log.
 */
#include "lumo_layer/lumosequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/lumo_layer/lumolayerfixture.h"
#include "tests/support/configuration.h"

namespace {

// A scripted step: answers its results in turn (the last one repeats) and
// logs "name:ticks" at each call.
struct Scripted {
    std::string name;
    std::vector<uint32_t> results;
    std::string* log;
    size_t calls = 0;
    static uint32_t Run(void* object, uint32_t ticks, uintptr_t) {
        auto* s = static_cast<Scripted*>(object);
        *s->log += s->name + ":" + std::to_string(ticks) + " ";
        // The index is held at the last result: {0, 0, 2} answers 0, 0, 2 and then 2 again. The
        // list must not be empty, since size() - 1 would wrap.
        const uint32_t result = s->results[std::min(s->calls, s->results.size() - 1)];
        ++s->calls;
        return result;
    }
};

class LumoSequenceTest : public test::LumoLayerTest {
protected:
    Scripted* Step(const std::string& name, std::vector<uint32_t> results) {
        // Tests hand the plain pointer to a sequence, so each step is allocated by itself and
        // stays put as the vector grows.
        steps.push_back(std::make_unique<Scripted>(Scripted{name, std::move(results), &log}));
        return steps.back().get();
    }
    void Push(LumoSequence& sequence, Scripted* step) { ASSERT_TRUE(sequence.Push(step, Scripted::Run, 0)); }
    // Ticks until the log shows the marker step, at most `limit` ticks; the count.
    int TicksUntil(const std::string& marker, int limit = 10) {
        // The result counts from 1, and -1 means the marker did not show within the limit.
        for (int i = 1; i <= limit; ++i) {
            Tick();
            if (log.find(marker) != std::string::npos) return i;
        }
        return -1;
    }

    std::string log;
    std::vector<std::unique_ptr<Scripted>> steps;
};

TEST_F(LumoSequenceTest, ResultsDecideWhenTheNextStepRunsAndTicksCountTheWaits) {
    LumoSequence sequence("menu", 0);
    Push(sequence, Step("a", {2}));
    Push(sequence, Step("b", {1}));
    Push(sequence, Step("c", {2}));
    Push(sequence, Step("d", {0, 0, 2}));
    Push(sequence, Step("e", {1}));
    Tick();
    EXPECT_EQ(log, "a:0 b:0 ");
    for (int i = 0; i < 3; ++i) Tick();
    // Tick 2 runs c and, as it answers 2, d as well; ticks 3 and 4 call d again with a growing
    // count, and its 2 on the last lets e run at once.
    EXPECT_EQ(log, "a:0 b:0 c:0 d:0 d:1 d:2 e:0 ");
    EXPECT_TRUE(sequence.IsClear());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoSequenceTest, LinksToTheTickWhileItHoldsSteps) {
    LumoSequence sequence("menu", 0);
    EXPECT_FALSE(sequence.IsLinkedToMsg(iMsgLumoTick));
    Push(sequence, Step("a", {1}));
    EXPECT_EQ(sequence.GetLinkPriority(iMsgLumoTick), 0x8000u);
    // The answer of a empties the sequence, which leaves the tick until the next push links it
    // again.
    Tick();
    EXPECT_FALSE(sequence.IsLinkedToMsg(iMsgLumoTick));
    Push(sequence, Step("b", {1}));
    EXPECT_TRUE(sequence.IsLinkedToMsg(iMsgLumoTick));
    Tick();
    EXPECT_EQ(log, "a:0 b:0 ");
}

TEST_F(LumoSequenceTest, WaitHoldsCountPlusOneTicksThenHandsOverAtOnce) {
    for (uint32_t count : {0u, 3u}) {
        SCOPED_TRACE(count);
        log.clear();
        LumoSequence sequence("menu", 0);
        ASSERT_TRUE(sequence.Wait(count));
        Push(sequence, Step("after", {1}));
        // With a count of 3 the wait holds ticks 1 to 4 and hands over on tick 5, in which "after"
        // runs: 3 + 2.
        EXPECT_EQ(TicksUntil("after"), static_cast<int>(count) + 2);
    }
}

TEST_F(LumoSequenceTest, AStallHoldsUntilUnstalledAndANopPassesAtOnce) {
    LumoSequence sequence("menu", 0);
    ASSERT_TRUE(sequence.PushNop(7));
    ASSERT_TRUE(sequence.Stall());
    Push(sequence, Step("after", {1}));
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_TRUE(sequence.IsStalled());
    EXPECT_EQ(log, "");
    sequence.Unstall();
    Tick();
    EXPECT_EQ(log, "after:0 ");
    // Not stalled: a failed check, and the flag stays clear.
    sequence.Unstall();
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_Stalled"}));
    EXPECT_FALSE(sequence.IsStalled());
}

TEST_F(LumoSequenceTest, AFullSequenceRefusesTheStepAndKeepsWhatItHolds) {
    LumoSequence sequence("menu", 0);
    EXPECT_EQ(sequence.GetCapacity(), 16);
    // The capacity of 0 asked for gave 16 places, all filled here. The steps all answer 2, so a
    // single tick empties the sequence.
    for (int i = 0; i < 16; ++i) Push(sequence, Step(std::to_string(i), {2}));
    EXPECT_FALSE(sequence.Push(Step("extra", {2}), Scripted::Run, 0));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_size < m_maxsize"}));
    Tick();
    EXPECT_EQ(log.find("extra"), std::string::npos);
    EXPECT_EQ(log.substr(0, 8), "0:0 1:0 ");
    EXPECT_TRUE(sequence.IsClear());
}

TEST_F(LumoSequenceTest, WaitForHoldsOnlyTheWaiterAndSyncHoldsBoth) {
    {
        // The other sequence reaches its step first and passes at once.
        LumoSequence waiter("child", 0), other("parent", 0);
        Push(waiter, Step("w", {0}));  // waiter is held before its copy
        waiter.WaitFor(&other);
        Push(other, Step("o-after", {1}));
        Tick();
        // steps[0] is "w", called once already; the index min(1, 0) is 0, so its next call answers
        // 2 and lets the waiter go on.
        steps[0]->results = {2};
        Push(waiter, Step("w-after", {1}));
        Tick();
        // Handlers run newest first: other passed on tick 1, the waiter passes
        // on its copy's first call.
        EXPECT_NE(log.find("o-after:0"), std::string::npos);
        EXPECT_NE(log.find("w-after:0"), std::string::npos);
        EXPECT_TRUE(waiter.IsClear());
        EXPECT_TRUE(other.IsClear());
    }
    log.clear();
    {
        LumoSequence first("a", 0), second("b", 0);
        Scripted* hold = Step("hold", {0});
        Push(second, hold);
        LumoSequence::Sync(&first, &second);
        Push(first, Step("first-after", {1}));
        Push(second, Step("second-after", {1}));
        for (int i = 0; i < 3; ++i) Tick();
        EXPECT_EQ(log.find("first-after"), std::string::npos);  // waits for second
        hold->results = {2};
        EXPECT_GT(TicksUntil("first-after"), 0);
        EXPECT_GT(TicksUntil("second-after"), -1);
        EXPECT_NE(log.find("second-after"), std::string::npos);
    }
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LumoSequenceTest, ASequenceDestroyedBeforeItsRendezvousLetsThePartnerPass) {
    LumoSequence waiter("child", 0);
    {
        // Held by pointer so that it can be destroyed in the middle of the test, while the waiter
        // still counts on it.
        auto other = std::make_unique<LumoSequence>("parent", 0);
        Push(*other, Step("held", {0}));
        waiter.WaitFor(other.get());
        Push(waiter, Step("after", {1}));
        Tick();
        EXPECT_EQ(log.find("after"), std::string::npos);
        other.reset();  // not clear: reported, its share of the record dropped
    }
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "LumoSequence parent is being deleted before it is clear");
    }
    // With the partner gone the rendezvous counts as met, so the very next tick passes it and runs
    // the step behind it.
    EXPECT_EQ(TicksUntil("after"), 1);
    EXPECT_TRUE(waiter.IsClear());
}

}  // namespace
