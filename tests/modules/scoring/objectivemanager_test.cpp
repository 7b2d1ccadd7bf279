// The game metrics, their clock, the objective list and the score keepers.
#include "modules/scoring/objectivemanager.h"

#include <gtest/gtest.h>

#include "tests/modules/scoring/scoringfixture.h"
#include "tests/support/configuration.h"

namespace {

using test::ParentDouble;

// Exercises the metric table, its clock, the objective list and the score keepers against a
// manager owned by the fixture. Metrics change through AddToMetric or the running tick while the
// manager is started; each change walks the keepers that watch that metric, and a keeper adds the
// growth to its score and has its parent evaluate. Tests therefore start the manager before
// expecting anything to count. Objectives enter the list when they are made from their packets. A
// recording assert handler, live only in its scope, collects the failed checks that bad input is
// expected to cause.
class ObjectiveManagerTest : public test::ScoringTest {
protected:
    ObjectiveManager& om() { return *objectives; }
    // Time is counted from the unscaled delta, and the tick is sent to every linked handler, so it
    // counts only while the manager is linked to it.
    static void Tick(float seconds) {
        g_gameTime.unscaledDeltaSeconds = seconds;
        CEventHandler::SendMsg(CMsg(iMsgRunningTick, uintptr_t{0}));
    }
};

TEST_F(ObjectiveManagerTest, TimeCountsForEveryClientButItsAllClientsTotalIsClientZeros) {
    om().Start();
    for (int i = 0; i < 20; ++i) Tick(0.05f);
    // Twenty ticks of 0.05 s make 1.0 for each client. Summed over four clients this would be 4.0,
    // which is why elapsed time is taken from client 0 alone.
    EXPECT_FLOAT_EQ(om().GetMetricTotalAllClients(eGM_TIME_ELAPSED), 1.0f);
    EXPECT_FLOAT_EQ(om().GetMetricAllClients(eGM_TIME_ELAPSED), 1.0f);
    for (int32_t client = 0; client < ObjectiveManager::eMAX_RECORDS; ++client)
        EXPECT_FLOAT_EQ(om().GetMetric(eGM_TIME_ELAPSED, client), 1.0f);
    // Every other metric sums the four clients.
    om().AddToMetric(eGM_ENEMY_KILLS, 2.0f, 1);
    om().AddToMetric(eGM_ENEMY_KILLS, 3.0f, 3);
    EXPECT_FLOAT_EQ(om().GetMetricTotalAllClients(eGM_ENEMY_KILLS), 5.0f);
    om().Stop();
    Tick(0.05f);
    // Refused after Stop, so the total stays at 2 + 3 = 5; the tick before it adds no time either.
    om().AddToMetric(eGM_ENEMY_KILLS, 1.0f, 0);
    EXPECT_FLOAT_EQ(om().GetMetricTotalAllClients(eGM_TIME_ELAPSED), 1.0f);
    EXPECT_FLOAT_EQ(om().GetMetricTotalAllClients(eGM_ENEMY_KILLS), 5.0f);
    EXPECT_TRUE(om().HasStarted());  // until ResetAll
    om().ResetAll();
    EXPECT_FALSE(om().HasStarted());
    EXPECT_FLOAT_EQ(om().GetMetricTotalAllClients(eGM_ENEMY_KILLS), 0.0f);
}

TEST_F(ObjectiveManagerTest, RatiosAreMinusOneOnAZeroDenominator) {
    om().Start();
    EXPECT_FLOAT_EQ(om().GetMetricRatioAllClients(eGM_ROUNDS_HIT, eGM_ROUNDS_FIRED), -1.0f);
    om().AddToMetric(eGM_ROUNDS_HIT, 3.0f, 0);
    // 3 hits over 0 rounds fired gives -1, just as 0 over 0 did, so a caller can tell "no data"
    // from a true ratio of 0.
    EXPECT_FLOAT_EQ(om().GetMetricRatio(eGM_ROUNDS_HIT, eGM_ROUNDS_FIRED, 0), -1.0f);
    om().AddToMetric(eGM_ROUNDS_FIRED, 4.0f, 0);
    om().AddToMetric(eGM_ROUNDS_FIRED, 2.0f, 2);
    EXPECT_FLOAT_EQ(om().GetMetricRatio(eGM_ROUNDS_HIT, eGM_ROUNDS_FIRED, 0), 0.75f);
    // The sums are divided, not the clients' ratios averaged: 3 / (4 + 2) = 0.5. Client 1 below
    // has fired nothing and still gets -1.
    EXPECT_FLOAT_EQ(om().GetMetricRatioAllClients(eGM_ROUNDS_HIT, eGM_ROUNDS_FIRED), 0.5f);
    EXPECT_FLOAT_EQ(om().GetMetricRatio(eGM_ROUNDS_HIT, eGM_ROUNDS_FIRED, 1), -1.0f);
}

TEST_F(ObjectiveManagerTest, BankingMovesCurrentValuesIntoTheTotalsAndClearingForgetsThem) {
    om().Start();
    om().AddToMetric(eGM_PLAYER_DEATHS, 2.0f, 1);
    om().BankMetrics();
    om().AddToMetric(eGM_PLAYER_DEATHS, 3.0f, 1);
    // The second banking adds to the first, so the total is 2 + 3 = 5 while the current value is
    // back at 0.
    om().BankMetrics();
    EXPECT_FLOAT_EQ(om().GetMetric(eGM_PLAYER_DEATHS, 1), 0.0f);
    EXPECT_FLOAT_EQ(om().GetMetricTotal(eGM_PLAYER_DEATHS, 1), 5.0f);
    om().AddToMetric(eGM_PLAYER_DEATHS, 1.0f, 1);
    // Only the banked 5 is dropped. The 1 added since then is a current value and survives until
    // ClearMetrics.
    om().ClearBankedMetrics();
    EXPECT_FLOAT_EQ(om().GetMetricTotal(eGM_PLAYER_DEATHS, 1), 1.0f);
    om().ClearMetrics();
    EXPECT_FLOAT_EQ(om().GetMetricTotal(eGM_PLAYER_DEATHS, 1), 0.0f);
}

TEST_F(ObjectiveManagerTest, NothingCountsWhileInactiveAndOutOfRangeArgumentsAreRefused) {
    om().AddToMetric(eGM_ENEMY_KILLS, 1.0f, 0);
    EXPECT_FLOAT_EQ(om().GetMetric(eGM_ENEMY_KILLS, 0), 0.0f);
    {
        // The widget can link the tick while no level counts.
        test::RecordingAssertHandler asserts;
        om().SetTicking(true);
        Tick(0.05f);
        om().SetTicking(false);
        EXPECT_EQ(asserts.Expressions(), test::Reported({"m_Active"}));
    }
    EXPECT_FLOAT_EQ(om().GetMetric(eGM_TIME_ELAPSED, 0), 0.0f);

    om().Start();
    struct Case {
        int32_t metric;
        int32_t client;
        const char* assertion;
    };
    // One metric below and one above the valid range, then the same for the client. The metric is
    // checked first, and valid indices run from 0 to one less than each limit.
    const Case cases[] = {
        {eGM_BOGUS, 0, "metric > eGM_BOGUS && metric < eNUM_GAME_METRICS"},
        {eNUM_GAME_METRICS, 0, "metric > eGM_BOGUS && metric < eNUM_GAME_METRICS"},
        {0, -1, "client >= 0 && client < eMAX_RECORDS"},
        {0, ObjectiveManager::eMAX_RECORDS, "client >= 0 && client < eMAX_RECORDS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metric * 10 + c.client);
        test::RecordingAssertHandler asserts;
        om().AddToMetric(c.metric, 1.0f, c.client);
        EXPECT_EQ(om().GetMetric(c.metric, c.client), 0.0f);
        // Two reports a case: one from the refused add, one from the read, which returns 0 in
        // place of an element.
        ASSERT_EQ(asserts.reports.size(), test::Reported(2));
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(asserts.reports[0].expression, c.assertion);
        }
    }
    // Sweeps the whole table to show that no refused add landed in a neighbouring element.
    for (int32_t metric = 0; metric < eNUM_GAME_METRICS; ++metric)
        for (int32_t client = 0; client < ObjectiveManager::eMAX_RECORDS; ++client)
            EXPECT_EQ(om().GetMetricTotal(metric, client), 0.0f);
}

TEST_F(ObjectiveManagerTest, AKeeperCountsOnlyTheGrowthWhileItsParentIsActive) {
    om().Start();
    ParentDouble parent;
    ScoreKeeper keeper;
    keeper.SetParent(&parent);
    om().AddToMetric(eGM_ENEMY_KILLS, 4.0f, 0);
    keeper.SetMetric(eGM_ENEMY_KILLS);  // starts from the total now
    // The 5 kills added next raise the total from 4 to 9, but the inactive parent's keeper moves
    // its starting point along, so they are not made up for later. The score then grows by 1 + 2 =
    // 3.
    parent.active = false;
    om().AddToMetric(eGM_ENEMY_KILLS, 5.0f, 2);
    EXPECT_EQ(parent.evaluations, 0);
    parent.active = true;
    om().AddToMetric(eGM_ENEMY_KILLS, 1.0f, 0);
    om().AddToMetric(eGM_ENEMY_KILLS, 2.0f, 3);
    EXPECT_FLOAT_EQ(keeper.GetScore(), 3.0f);
    EXPECT_EQ(parent.evaluations, 2);
    // Banking leaves the totals and the score alone but still evaluates;
    // clearing lowers the total, which an active parent's score follows.
    om().BankMetrics();
    EXPECT_FLOAT_EQ(keeper.GetScore(), 3.0f);
    EXPECT_EQ(parent.evaluations, 3);
    om().AddToMetric(eGM_ENEMY_KILLS, 2.0f, 0);
    // The 2 just added brought the score to 5. Clearing drops only these unbanked kills, so the
    // total falls from 14 to the banked 12 and the score from 5 to 3.
    om().ClearMetrics();
    EXPECT_FLOAT_EQ(keeper.GetScore(), 3.0f);
    keeper.Reset();
    EXPECT_FLOAT_EQ(keeper.GetScore(), 0.0f);
    // Another metric's keeper is not told.
    ParentDouble other;
    ScoreKeeper deaths;
    deaths.SetParent(&other);
    deaths.SetMetric(eGM_PLAYER_DEATHS);
    om().AddToMetric(eGM_ENEMY_KILLS, 1.0f, 0);
    EXPECT_EQ(other.evaluations, 0);
}

// Parents that change the lists and the metrics from inside their
// evaluation: the walk takes each next link first.
TEST_F(ObjectiveManagerTest, KeeperWalksSurviveParentsThatAddKeepersMetricsOrReset) {
    om().Start();
    ParentDouble a, b, late;
    ScoreKeeper first, second, added;
    first.SetParent(&a);
    second.SetParent(&b);
    added.SetParent(&late);
    first.SetMetric(eGM_ROUNDS_FIRED);
    // A keeper joins at the front of its metric's list, so second is walked before first. The
    // keeper added during the walk lands in front of the current position, which is why the outer
    // walk does not reach it.
    second.SetMetric(eGM_ROUNDS_FIRED);
    bool once = true;
    b.onEvaluate = [&] {
        // The nested add and the reset evaluate this parent again; without the flag it would
        // recurse without end.
        if (!once) return;
        once = false;
        added.SetMetric(eGM_ROUNDS_FIRED);
        om().AddToMetric(eGM_ROUNDS_FIRED, 1.0f, 0);
        om().ResetAll();
    };
    om().AddToMetric(eGM_ROUNDS_FIRED, 1.0f, 0);
    // b: the outer walk, the nested add, the reset's clear; a: the nested
    // add, the clear, then the outer walk goes on to it; the keeper that
    // joined during the outer walk only hears the nested add and the clear.
    EXPECT_EQ(a.evaluations, 3);
    EXPECT_EQ(b.evaluations, 3);
    EXPECT_EQ(late.evaluations, 2);
}

// A parent whose evaluation adds to the metric its keeper watches: the
// nested walk counts only the growth since the outer one, and the keeper
// ends up having counted each unit once.
TEST_F(ObjectiveManagerTest, GrowthAddedFromInsideAnEvaluationCountsOnce) {
    om().Start();
    ParentDouble parent;
    ScoreKeeper keeper;
    keeper.SetParent(&parent);
    keeper.SetMetric(eGM_ENEMY_KILLS);
    bool once = true;
    parent.onEvaluate = [&] {
        if (!once) return;
        once = false;
        // The outer walk has already scored its 1 and noted the new total, so this nested walk
        // finds a growth of 1, not 2. Noting the total only after the evaluation would give a
        // score of 3.
        om().AddToMetric(eGM_ENEMY_KILLS, 1.0f, 0);
    };
    om().AddToMetric(eGM_ENEMY_KILLS, 1.0f, 0);
    EXPECT_EQ(parent.evaluations, 2);
    EXPECT_FLOAT_EQ(keeper.GetScore(), 2.0f);
    om().AddToMetric(eGM_ENEMY_KILLS, 1.0f, 0);
    EXPECT_FLOAT_EQ(keeper.GetScore(), 3.0f);
    EXPECT_FLOAT_EQ(om().GetMetricTotalAllClients(eGM_ENEMY_KILLS), 3.0f);
}

// A metric from level data outside the table is refused where it enters.
TEST_F(ObjectiveManagerTest, AKeeperGivenAnUnknownMetricWatchesNothing) {
    ParentDouble parent;
    ScoreKeeper keeper;
    keeper.SetParent(&parent);
    test::RecordingAssertHandler asserts;
    keeper.SetMetric(42);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"metric == eGM_BOGUS || known"}));
    // An unknown metric ends up as eGM_BOGUS, the value that stands for watching nothing and is
    // itself accepted without a report.
    EXPECT_EQ(keeper.GetMetric(), eGM_BOGUS);
    om().Start();
    om().NotifyAllScoreKeepers();
    EXPECT_EQ(parent.evaluations, 0);
    EXPECT_EQ(asserts.reports.size(), test::Reported(1));
}

TEST_F(ObjectiveManagerTest, KeepersThatOutliveTheManagerLeaveQuietly) {
    ParentDouble parent;
    ScoreKeeper keeper;
    keeper.SetParent(&parent);
    keeper.SetMetric(eGM_ENEMY_KILLS);
    objectives.reset();
    // The keeper was still listed when the manager was destroyed. Leaving now, and being destroyed
    // at the end of the test, must not touch the manager's list.
    keeper.SetMetric(eGM_BOGUS);
    EXPECT_EQ(keeper.GetMetric(), eGM_BOGUS);
}

TEST_F(ObjectiveManagerTest, ObjectivesAreListedByDescendingPriorityInTheOrderAdded) {
    const uint32_t priorities[] = {1, 5, 5, 3};
    std::vector<ObjectiveBase*> made;
    for (uint32_t i = 0; i < 4; ++i)
        made.push_back(MakeFrom<ObjectiveBase>(Objective("SimpleObjective", i + 1).U32(0, priorities[i]), i + 1));
    ASSERT_EQ(om().NumObjectives(), 4u);
    // Equal priorities keep their order of arrival, so the two fives come as made[1], made[2],
    // followed by 3 and 1.
    const std::vector<ObjectiveBase*> expected = {made[1], made[2], made[3], made[0]};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(om().GetObjective(i), expected[i]) << i;
    // Adding a listed objective again does not create a second entry; a duplicate would make the
    // count 5.
    om().AddObjective(made[2]);
    EXPECT_EQ(om().NumObjectives(), 4u);
    om().RemoveObjective(made[1]);
    EXPECT_EQ(om().GetObjective(0), made[2]);
    EXPECT_EQ(om().NumObjectives(), 3u);
}

TEST_F(ObjectiveManagerTest, APlatinumObjectiveIsRecordedAndASecondReplacesItWithAnAssertion) {
    ObjectiveBase* first = MakeFrom<ObjectiveBase>(Objective("SimpleObjective", 1).U32(4, 1), 1);
    EXPECT_EQ(om().GetPlatinum(), first);
    test::RecordingAssertHandler asserts;
    ObjectiveBase* second = MakeFrom<ObjectiveBase>(Objective("SimpleObjective", 2).U32(4, 1), 2);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"m_pPlatinum == 0"}));
    EXPECT_EQ(om().GetPlatinum(), second);
    // The replaced first objective is not remembered, so removing the second leaves no platinum
    // objective at all, though the first is still listed.
    om().RemoveObjective(second);
    EXPECT_EQ(om().GetPlatinum(), nullptr);
}

TEST_F(ObjectiveManagerTest, ASeventeenthObjectiveIsAddedWithAnAssertion) {
    for (uint32_t i = 1; i <= 16; ++i) MakeFrom<ObjectiveBase>(Objective("SimpleObjective", i), i);
    test::RecordingAssertHandler asserts;
    MakeFrom<ObjectiveBase>(Objective("SimpleObjective", 17), 17);
    EXPECT_EQ(om().NumObjectives(), 17u);
    ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
    if constexpr (test::kReportsChecks) {
        // The list reserves room for 16, and the seventeenth makes it grow, which changes the
        // capacity this check compares. The objective is kept all the same, so the limit is
        // reported and not enforced.
        EXPECT_EQ(asserts.reports.back().expression, "m_Objectives.capacity() == eMAX_OBJECTIVES");
    }
}

}  // namespace
