// The objective kinds driven by their messages and by metrics, and the
// debug metric widget.
#include "modules/scoring/objectives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/toolkits/debugtools/debugtools.h"
#include "tests/modules/scoring/scoringfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Drives simple, score and ratio objectives through the messages named in their packets and
// through the manager's metrics, then checks their state, the completion messages sent and the
// texts shown. Each objective is made from a packet whose commands choose its target, options and
// message slots. Signal sends a message by name, and the fixture's listener writes each "done" it
// hears to the log. The last test covers the debug widget, which ticks the manager, feeds it a
// metric and draws the lists.
class ObjectivesTest : public test::ScoringTest {
protected:
    void SetUp() override {
        ScoringTest::SetUp();
        if (HasFatalFailure()) return;
        out->Listen("done");
    }
    // A simple objective with text "Find", messages go/stop/eval/again/finish
    // and completion "done".
    static test::AttributePacketBuilder Wired(const char* className, uint32_t n) {
        test::AttributePacketBuilder b = Objective(className, n);
        b.Text(1, "Find").Text(10, "go").Text(11, "stop").Text(12, "eval").Text(13, "again").Text(14, "finish").Text(15, "done");
        return b;
    }
};

TEST_F(ObjectivesTest, ASimpleObjectiveStartsActiveAndCompletesOnItsThirdEvaluation) {
    auto* obj = MakeFrom<SimpleObjective>(Wired("SimpleObjective", 1).F32(2, 3.0f).U32(3, 1).U32(6, 1).U32(7, 1), 1);
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(obj->IsActive());
    Signal("eval");
    Signal("stop");
    Signal("eval");  // inactive: not counted
    // Reactivating keeps the value, so the count goes on from 1 and the second evaluation after
    // this reaches the target of 3. It also shows the progress text again, hence two such entries
    // below.
    Signal("go");
    EXPECT_FLOAT_EQ(obj->GetValue(), 1.0f);
    Signal("eval");
    EXPECT_FALSE(obj->IsComplete());
    Signal("eval");
    EXPECT_TRUE(obj->IsComplete());
    EXPECT_TRUE(obj->IsSucceeded());
    Signal("eval");
    Signal("finish");
    EXPECT_TRUE(obj->IsComplete());
    EXPECT_TRUE(obj->IsSucceeded());
    EXPECT_EQ(log, "done:0 ");
    EXPECT_THAT(Shown(), ElementsAre("Find -- in progress", "Find -- in progress", "Find -- succeeded"));
}

TEST_F(ObjectivesTest, AnObjectiveAtOrBelowZeroFailsOnItsFirstEvaluation) {
    // Command 5 turns the comparison round: the objective succeeds while its value is at or below
    // the target, here the default 0. The first evaluation raises the value to 1, which fails it
    // for good.
    auto* obj = MakeFrom<SimpleObjective>(Wired("SimpleObjective", 1).U32(3, 1).U32(5, 1).U32(6, 1).U32(7, 1), 1);
    EXPECT_TRUE(obj->IsSucceeded());  // 0 <= 0 from creation
    Signal("eval");
    EXPECT_TRUE(obj->IsComplete());
    EXPECT_FALSE(obj->IsSucceeded());
    // A failed objective is complete too, but it sends no completion message.
    EXPECT_EQ(log, "");
    EXPECT_THAT(Shown(), ElementsAre("Find -- in progress", "Find -- failed"));
}

TEST_F(ObjectivesTest, CompletingTwiceShowsOneMessageAndSendsTheCompletionOnce) {
    auto* obj = MakeFrom<SimpleObjective>(Wired("SimpleObjective", 1).U32(3, 1), 1);
    Signal("go");
    Signal("finish");
    Signal("finish");
    EXPECT_TRUE(obj->IsComplete());
    EXPECT_EQ(log, "done:0 ");
    EXPECT_THAT(Shown(), ElementsAre("Find -- in progress", "Find -- succeeded"));
}

// Wired to complete itself on its own completion message, the objective
// completes once rather than without end.
TEST_F(ObjectivesTest, ACompletionMessageThatCompletesTheObjectiveAgainIsSentOnce) {
    test::AttributePacketBuilder b = Objective("SimpleObjective", 1);
    // The completion message is also the one that completes, so sending it calls the objective
    // again from within its own completion. It must count as complete before it sends.
    b.Text(14, "done").Text(15, "done");
    auto* obj = MakeFrom<SimpleObjective>(b, 1);
    Signal("done");
    EXPECT_TRUE(obj->IsComplete());
    EXPECT_EQ(log, "done:0 done:0 ");  // the signal itself, then the one completion
}

TEST_F(ObjectivesTest, AMessageInSeveralSlotsRunsEachOperationInSlotOrder) {
    test::AttributePacketBuilder b = Objective("SimpleObjective", 1);
    // Slot 10 runs before slot 12. The other way round, the evaluation would meet an inactive
    // objective and not be counted, and the target of 1 would not be reached.
    b.F32(2, 1.0f).U32(7, 1).Text(10, "both").Text(12, "both").Text(15, "done");
    auto* obj = MakeFrom<SimpleObjective>(b, 1);
    Signal("both");  // activate, then evaluate: counted and completed
    EXPECT_TRUE(obj->IsComplete());
    EXPECT_EQ(log, "done:0 ");
}

TEST_F(ObjectivesTest, AScoreObjectiveCountsKillsOnlyWhileActiveAndKeepsItsScoreAcrossADeactivation) {
    objectives->Start();
    test::AttributePacketBuilder b = Wired("ScoreObjective", 1);
    b.F32(2, 10.0f).Section("ScoreObjective").U32(0, eGM_ENEMY_KILLS);
    auto* obj = MakeFrom<ScoreObjective>(b, 1);
    // These 4 kills come before the activation and do not count. Afterwards 1 + 1 from two clients
    // gives 2, the 5 during the pause are skipped, and one more gives 3.
    objectives->AddToMetric(eGM_ENEMY_KILLS, 4.0f, 0);
    Signal("go");
    objectives->AddToMetric(eGM_ENEMY_KILLS, 1.0f, 0);
    objectives->AddToMetric(eGM_ENEMY_KILLS, 1.0f, 1);
    EXPECT_FLOAT_EQ(obj->GetValue(), 2.0f);
    Signal("stop");
    objectives->AddToMetric(eGM_ENEMY_KILLS, 5.0f, 0);
    Signal("go");
    objectives->AddToMetric(eGM_ENEMY_KILLS, 1.0f, 0);
    EXPECT_FLOAT_EQ(obj->GetValue(), 3.0f);
    Signal("again");
    EXPECT_FLOAT_EQ(obj->GetValue(), 0.0f);
    EXPECT_TRUE(obj->IsDormant());
}

TEST_F(ObjectivesTest, ARatioWithoutDenominatorGrowthIsMinusOne) {
    objectives->Start();
    test::AttributePacketBuilder b = Wired("RatioObjective", 1);
    // With a target of -1 and the at-or-below comparison, the "no denominator" value of -1 itself
    // counts as success. Four rounds fired then make the ratio 2 / 4 = 0.5, which lies above the
    // target.
    b.F32(2, -1.0f).U32(5, 1).U32(6, 1).Section("RatioObjective").U32(0, eGM_ROUNDS_HIT).U32(1, eGM_ROUNDS_FIRED);
    auto* obj = MakeFrom<RatioObjective>(b, 1);
    objectives->AddToMetric(eGM_ROUNDS_HIT, 2.0f, 0);
    EXPECT_FLOAT_EQ(obj->GetValue(), -1.0f);
    EXPECT_TRUE(obj->IsSucceeded());
    objectives->AddToMetric(eGM_ROUNDS_FIRED, 4.0f, 0);
    EXPECT_FLOAT_EQ(obj->GetValue(), 0.5f);
    EXPECT_FALSE(obj->IsSucceeded());
}

TEST_F(ObjectivesTest, ALaterPacketMovesAnActiveObjectiveButKeepsItsState) {
    auto* low = MakeFrom<SimpleObjective>(Wired("SimpleObjective", 1).U32(0, 1), 1);
    auto* high = MakeFrom<SimpleObjective>(Objective("SimpleObjective", 2).U32(0, 5), 2);
    Signal("go");
    Signal("eval");
    ASSERT_EQ(objectives->GetObjective(0), high);
    // Priority 9 lifts the objective above the one with 5. The starts-active command in this
    // packet does not restart it, so the evaluated value of 1 stays.
    const std::vector<uint8_t> update = Objective("SimpleObjective", 1).U32(0, 9).F32(2, 7.0f).U32(6, 1).Build();
    low->HandleAttributes(test::AsPacket(update));
    EXPECT_EQ(objectives->GetObjective(0), low);
    EXPECT_FLOAT_EQ(low->GetTarget(), 7.0f);
    EXPECT_TRUE(low->IsActive());
    EXPECT_FALSE(low->IsDormant());
    EXPECT_FLOAT_EQ(low->GetValue(), 1.0f);
}

TEST_F(ObjectivesTest, ResetAllPutsEveryObjectiveBackAndRestartsThoseThatStartActive) {
    auto* obj = MakeFrom<SimpleObjective>(Wired("SimpleObjective", 1).F32(2, 1.0f).U32(6, 1).U32(7, 1), 1);
    Signal("eval");
    ASSERT_TRUE(obj->IsComplete());
    objectives->ResetAll();
    EXPECT_FALSE(obj->IsComplete());
    // Active again without a "go", because command 6 marks it as starting active.
    EXPECT_TRUE(obj->IsActive());
    EXPECT_FLOAT_EQ(obj->GetValue(), 0.0f);
}

TEST_F(ObjectivesTest, UnknownCommandsAreReportedAndTheRestIsApplied) {
    test::AttributePacketBuilder b = Objective("SimpleObjective", 1);
    // Command 16 is one past the last slot, 15. It is placed first to show that the target after
    // it is still read.
    b.U32(16, 1).F32(2, 4.0f);
    auto* obj = MakeFrom<SimpleObjective>(b, 1);
    EXPECT_FLOAT_EQ(obj->GetTarget(), 4.0f);
    EXPECT_THAT(reports.Text(), HasSubstr("Unknown attribute type"));
}

TEST_F(ObjectivesTest, TheWidgetDrawsTheObjectivesAndMetricsAndFeedsAMetric) {
    objectives->Start();
    MakeFrom<SimpleObjective>(Wired("SimpleObjective", 1).F32(2, 3.0f).U32(6, 1), 1);
    test::AttributePacketBuilder w;
    w.Create("DebugMetricWidget").Instance(Guid(0xE, 0, 0, 9)).CreationFlags(1);
    // The commands apply in packet order: the 7 arrives before a metric is chosen and is dropped,
    // while the 2.5 follows the choice and is added.
    w.Section("DebugMetricWidget").F32(4, 7.0f).U32(3, eGM_PLAYER_SCORE).F32(4, 2.5f).U32(0, 1).U32(1, 1);
    MakeFrom<DebugMetricWidget>(w, 9);
    EXPECT_FLOAT_EQ(objectives->GetMetric(eGM_PLAYER_SCORE, 0), 2.5f);  // the 7 came before a metric
    ClearDebugTexts();
    // A zero delta keeps this tick from adding time, so the TIME_ELAPSED row can be compared
    // exactly.
    g_gameTime.unscaledDeltaSeconds = 0.0f;
    CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
    std::vector<std::string> lines;
    for (const DebugDrawnText& t : GetDebugDrawnTexts())
        lines.push_back(std::to_string(t.x) + "," + std::to_string(t.y) + " " + t.text);
    ASSERT_EQ(lines.size(), test::kDevelopmentTools ? 14u : 0u) << "Final draws no debug text";
    // The indexed checks stay inside this branch because the vector is empty in the other builds.
    if constexpr (test::kDevelopmentTools) {
        EXPECT_EQ(lines[0], "75,30 Objectives");
        EXPECT_EQ(lines[1], "75,45 ACT FAIL INC T - 3.00, V - 0.00, Find");
        EXPECT_EQ(lines[2], "75,75 Metrics");
        EXPECT_EQ(lines[3], "75,90 0.000000 TIME_ELAPSED");
        // Metric rows start at y = 90 in lines[3] and step by 15, so lines[11] is at 90 + 8 * 15 =
        // 210.
        EXPECT_EQ(lines[11], "75,210 2.500000 PLAYER_SCORE");
        EXPECT_EQ(lines[13], "75,240 0.000000 ");
    }

    w = test::AttributePacketBuilder();
    w.Section("DebugMetricWidget").U32(2, 0);
    // The built bytes are a temporary that lives until the end of this statement, long enough for
    // the call that reads the packet.
    Find<DebugMetricWidget>(Guid(0xE, 0, 0, 9))->HandleAttributes(test::AsPacket(w.Build()));
    // The widget's command only unlinks the tick; the manager stays active and still accepts
    // metrics.
    EXPECT_FALSE(objectives->IsTicking());
    EXPECT_TRUE(objectives->IsActive());
    ClearDebugTexts();
}

}  // namespace
