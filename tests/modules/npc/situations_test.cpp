// The situation pass: the order and flags of the evaluations, the target's
// situations at their limits, the cover and abseil candidates and the
// probes' rotating indices.
#include "modules/npc/combatknowledge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/modules/waypoint/waypoint.h"
#include "modules/npc/combatnpc.h"
#include "tests/modules/npc/tacticalfixture.h"

namespace {

using test::TacticalTest;

// Records which evaluation ran, in order.
class RecordingKnowledge : public CombatKnowledge {
public:
    // Each override only notes its name and sets no situation bit, so the bits left after an
    // update show the clearing alone.
    void EvaluateEnemies() override { ran.push_back("enemies"); }
    void EvaluateTarget() override { ran.push_back("target"); }
    void EvaluateCover() override { ran.push_back("cover"); }
    void ReserveAbseilNode() override { ran.push_back("abseil"); }
    void EvaluateSideProbe() override { ran.push_back("side probe"); }
    void EvaluateAimPoint() override { ran.push_back("aim point"); }
    void EvaluateWaypointProbe() override { ran.push_back("waypoint"); }
    void EvaluateSideStep() override { ran.push_back("side step"); }
    std::vector<std::string> ran;
};

// The bits come out in ascending order, so a list compared with this result must name its
// situations in ascending value too.
std::vector<uint32_t> SetBits(const CombatKnowledge& k) {
    std::vector<uint32_t> bits;
    for (uint32_t i = 0; i < CombatKnowledge::NUM_SIT_ENTRIES; ++i)
        if (k.IsSituationSet(i)) bits.push_back(i);
    return bits;
}

TEST(Situations, TheUpdateClearsEveryBitThenRunsTheFlaggedEvaluationsInOrder) {
    RecordingKnowledge k;
    k.SetSituation(127);
    k.SetSituation(3);
    // Ten flags go up but eight evaluations run: COVER_SEARCH and TARGET_LOCKED start none of
    // their own, as the second half of the test confirms.
    k.SetEvaluationFlags(0x3FF);
    k.UpdateSituations();
    EXPECT_TRUE(SetBits(k).empty());
    EXPECT_EQ(k.ran, (std::vector<std::string>{"enemies", "target", "cover", "abseil", "side probe", "aim point",
                                               "waypoint", "side step"}));
    k.ran.clear();
    k.ClearEvaluationFlags(0x3FF);
    // The side step is named before the target here, yet the target must run first: the order
    // belongs to the update, not to the flags.
    k.SetEvaluationFlags(CombatKnowledge::EVALUATE_SIDE_STEP | CombatKnowledge::EVALUATE_TARGET |
                         CombatKnowledge::COVER_SEARCH | CombatKnowledge::TARGET_LOCKED);
    k.UpdateSituations();
    EXPECT_EQ(k.ran, (std::vector<std::string>{"target", "side step"}));
}

// The NPC stands at the origin; the target's position sets its situations.
TEST_F(TacticalTest, TheTargetsSituationsHoldAtTheirLimits) {
    struct Case {
        QvV3d at;
        float range;
        bool armed;  // the target holds an item
        std::vector<uint32_t> expected;
    };
    using K = CombatKnowledge;
    // Offsets are compared by squared distance, so 20.1 m gives 404.01 and counts as far. The rows
    // at height 3.6 and -4 use z = 19 to isolate the height test: their distances, about 19.3 and
    // 19.4 m, are under the far limit but outside close and reach. The reach follows the rifle's
    // range, which is why the same 7.5 m is within it at range 20 and outside it at range 10.
    const std::vector<Case> cases = {
        {{0, 0, 20.0f}, 50, true, {K::SIT_HAS_TARGET}},  // 400.0 is not above 400.0
        {{0, 0, 20.1f}, 50, true, {K::SIT_HAS_TARGET, K::SIT_TARGET_FAR}},
        {{0, 0, 5.9f}, 50, true, {K::SIT_HAS_TARGET, K::SIT_TARGET_CLOSE, K::SIT_TARGET_IN_REACH}},
        {{0, 3.6f, 19.0f}, 50, true, {K::SIT_HAS_TARGET}},  // level: 3.6 is not above 3.6000001
        {{0, 4.0f, 1.0f}, 50, true, {K::SIT_HAS_TARGET, K::SIT_TARGET_CLOSE, K::SIT_TARGET_ABOVE, K::SIT_TARGET_IN_REACH}},
        {{0, -4.0f, 19.0f}, 50, true, {K::SIT_HAS_TARGET, K::SIT_TARGET_BELOW}},
        {{0, 0, 7.5f}, 20, true, {K::SIT_HAS_TARGET, K::SIT_TARGET_IN_REACH}},  // reach 7.5000005
        {{0, 0, 7.5f}, 10, true, {K::SIT_HAS_TARGET}},                          // reach 5.0
        {{0, 0, 4.9f}, 10, false,
         {K::SIT_HAS_TARGET, K::SIT_TARGET_CLOSE, K::SIT_TARGET_UNARMED, K::SIT_TARGET_IN_REACH}},
    };
    // The number keeps instances apart: NPCs and their rifles take 1 to 9 and the foes 101 to 109,
    // since everything made in the loop stays until teardown.
    uint32_t n = 1;
    for (const Case& c : cases) {
        CombatNPC* npc = ArmedNPC(n, {0, 0, 0}, c.range);
        test::TestCharacter* foe = MakeCharacter(100 + n, c.at, 1);
        ASSERT_TRUE(npc && foe);
        if (c.armed) foe->SetStateFlag(Sentient::STATE_FLAG_ACTIVE_ITEM);
        CombatKnowledge* k = npc->GetCombatKnowledge();
        // The record is written by hand instead of by the senses. EvaluateEnemies then picks the
        // target from the records, so it has to come before EvaluateTarget, which judges that
        // target.
        k->AddRecord()->Note(npc, foe);
        k->EvaluateEnemies();
        ASSERT_EQ(k->GetTargetEntity(), foe);
        k->EvaluateTarget();
        EXPECT_EQ(SetBits(*k), c.expected) << "case " << n;
        EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_CALM});  // placed, not sensed
        npc->SetPosition({0, 0, 1000.0f + 50.0f * float(n)});  // out of the next cases' way
        foe->SetPosition({0, 0, 1000.0f + 50.0f * float(n)});
        ++n;
    }
}

// Here the record comes from Update and its senses, not from AddRecord, and that is what separates
// combat from the calm state of the placed targets above. Update must run before UpdateSituations,
// or there is nothing sensed to report.
TEST_F(TacticalTest, ASensedTargetPutsTheNPCInCombat) {
    CombatNPC* npc = ArmedNPC(1, {0, 0, 0});
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(npc && foe);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    SetSeconds(3.0f);
    k->Update(3.0f);
    k->UpdateSituations();
    EXPECT_TRUE(k->IsSituationSet(CombatKnowledge::SIT_TARGET_SENSED));
    EXPECT_EQ(k->GetAlertState(), uint32_t{CombatKnowledge::ALERT_COMBAT});
}

TEST_F(TacticalTest, TheCoverSearchRunsWhileDueAndCompromiseIsReported) {
    CombatNPC* npc = MakeNPC(1);
    CoverHintNode* node = CoverNode(1, {0, 0, 3});
    ASSERT_TRUE(npc && node);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    // With the other evaluations off, SetBits can hold cover situations only, which lets the test
    // compare the whole list.
    k->ClearEvaluationFlags(0x3FF);
    k->SetEvaluationFlags(CombatKnowledge::EVALUATE_COVER | CombatKnowledge::COVER_SEARCH);
    SetSeconds(1.0f);
    for (int i = 0; i < 2; ++i) {  // the search time does not move: every update searches
        k->UpdateSituations();
        EXPECT_EQ(k->GetCandidateCoverNode(), node);
        EXPECT_EQ(SetBits(*k), (std::vector<uint32_t>{CombatKnowledge::SIT_COVER_AVAILABLE,
                                                      CombatKnowledge::SIT_COVER_NEAR}));
    }
    CoverHintNode* far = CoverNode(2, {0, 0, 3.8f});
    ASSERT_NE(far, nullptr);
    // The nearer node has to leave the manager for the farther one to become the candidate. At 3.8
    // m it is still available but no longer near, while the first node at 3 m was both.
    cover->Remove(node);
    k->UpdateSituations();
    EXPECT_EQ(k->GetCandidateCoverNode(), far);
    EXPECT_EQ(SetBits(*k), (std::vector<uint32_t>{CombatKnowledge::SIT_COVER_AVAILABLE}));  // beyond 3.7 m

    // The clock stays at 1 second, so the newly set search time is not reached. The old candidate
    // must be dropped, not kept from the previous update.
    k->ScheduleCoverSearch();  // in the future: no candidate
    k->UpdateSituations();
    EXPECT_EQ(k->GetCandidateCoverNode(), nullptr);
    EXPECT_TRUE(SetBits(*k).empty());

    // A held node with an enemy it does not cover from is compromised.
    test::TestCharacter* foe = MakeCharacter(3, {0, 0, -8}, 1);
    ASSERT_NE(foe, nullptr);
    // The node faces +z and the foe stands behind it at z = -8. The search is still not due, so
    // the unsafe bit concerns the held node and not a candidate. The foe's record is enough: no
    // target has been chosen.
    k->SetCoverNode(far);
    k->AddRecord()->Note(npc, foe);
    k->UpdateSituations();
    EXPECT_EQ(far->IsCompromised(npc, k), k->IsSituationSet(CombatKnowledge::SIT_COVER_NODE_UNSAFE));
    // The comparison above would also pass if both sides were false; this line pins the value to
    // true.
    EXPECT_TRUE(k->IsSituationSet(CombatKnowledge::SIT_COVER_NODE_UNSAFE));
}

TEST_F(TacticalTest, AnAbseilNodeIsACandidateWithinFortyMetres) {
    CombatNPC* npc = MakeNPC(1);
    ASSERT_NE(npc, nullptr);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->ClearEvaluationFlags(0x3FF);
    k->SetEvaluationFlags(CombatKnowledge::EVALUATE_ABSEIL);
    AbseilHintNode* near = AbseilNode(1, {39, 0, 0});
    ASSERT_NE(near, nullptr);
    k->UpdateSituations();
    EXPECT_EQ(k->GetCandidateAbseilNode(), near);
    EXPECT_TRUE(k->IsSituationSet(CombatKnowledge::SIT_ABSEIL_AVAILABLE));
    EXPECT_FALSE(near->InUse());  // found, not reserved
    // Without the removal the node at 39 m would still be found, and the one at 41 m would prove
    // nothing. The candidate must also fall back to null.
    abseil->RemoveNode(near);
    ASSERT_NE(AbseilNode(2, {41, 0, 0}), nullptr);
    k->UpdateSituations();
    EXPECT_EQ(k->GetCandidateAbseilNode(), nullptr);
    EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_ABSEIL_AVAILABLE));
}

// The NPC faces +z with its right along +x (or -x); a wall on one side
// blocks the side step there.
TEST_F(TacticalTest, TheSideStepAlternatesSidesFromTheFirstAndNeedsRoom) {
    CombatNPC* npc = MakeNPC(1);
    ASSERT_NE(npc, nullptr);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->ClearEvaluationFlags(0x3FF);
    k->SetEvaluationFlags(CombatKnowledge::EVALUATE_SIDE_STEP);
    // The right vector is read from the NPC so that the wall lands on side 1 whichever way the x
    // axis runs.
    const QvV3d right = npc->GetRight();
    Wall(QvV3dScaled(right, -2.0f), {0.4f, 2, 0.4f});  // side 1 lies at -right
    // The first update already reports side 1, then the sides alternate. Only side 1 is walled, so
    // the clear bit must switch off and on again with the index.
    const std::vector<std::pair<uint32_t, bool>> expected = {{1, false}, {0, true}, {1, false}, {0, true}};
    for (const auto& [index, clear] : expected) {
        k->UpdateSituations();
        EXPECT_EQ(k->GetSideStepIndex(), index);
        EXPECT_EQ(k->IsSituationSet(CombatKnowledge::SIT_SIDE_STEP_CLEAR), clear) << index;
    }
}

// The armed NPC at the origin, its target 8 m ahead.
TEST_F(TacticalTest, TheFireProbesRotateAndTheAimPointRestartsLowAfterAClearLine) {
    CombatNPC* npc = ArmedNPC(1, {0, 0, 0});
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(npc && foe);
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->AddRecord()->Note(npc, foe);
    // The target is set directly because the enemy evaluation, which would choose it, is switched
    // off next. The mask lowers nine flags and leaves TARGET_LOCKED as it stands.
    k->SetTargetEntity(foe);
    k->ClearEvaluationFlags(0x3FF & ~uint32_t{CombatKnowledge::TARGET_LOCKED});
    k->SetEvaluationFlags(CombatKnowledge::EVALUATE_AIM_POINT | CombatKnowledge::EVALUATE_SIDE_PROBE);
    for (int i = 0; i < 2; ++i) {
        k->UpdateSituations();
        EXPECT_TRUE(k->IsSituationSet(CombatKnowledge::SIT_AIM_POINT_CLEAR));
        EXPECT_EQ(k->GetAimPointIndex(), 0u);  // a clear line keeps the lowest height
        EXPECT_NEAR(k->GetAimPoint().z, 8.0f, 0.5f);
    }
    EXPECT_EQ(k->GetSideProbeIndex(), 2u);
    // Taken before the wall goes up, to compare with the aim point after four blocked updates.
    const QvV3d kept = k->GetAimPoint();
    Wall({0, 1, 4}, {3, 3, 0.2f});
    // The side probe moves on at every update, clear or not: it stood at 2 and wraps to 0, 1, 2,
    // 0. The aim index moves only while the line is blocked, so it leaves 0 for 1, 2, 0, 1.
    const uint32_t sideExpected[] = {0, 1, 2, 0};
    const uint32_t aimExpected[] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        k->UpdateSituations();
        EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_AIM_POINT_CLEAR));
        EXPECT_FALSE(k->IsSituationSet(CombatKnowledge::SIT_SIDE_PROBE_CLEAR));
        EXPECT_EQ(k->GetAimPointIndex(), aimExpected[i]);
        EXPECT_EQ(k->GetSideProbeIndex(), sideExpected[i]);
    }
    EXPECT_EQ(k->GetAimPoint().z, kept.z);  // the last clear point stays
}

TEST_F(TacticalTest, TheWaypointProbeTriesOnePointOfTheSetPerUpdate) {
    CombatNPC* npc = MakeNPC(1);
    test::TestCharacter* foe = MakeCharacter(2, {0, 0, 8}, 1);
    ASSERT_TRUE(npc && foe);
    WaypointSystem waypoints(8);
    const uint32_t set = WaypointSystem::NameToID("flank");
    std::vector<WayPoint*> points;
    for (float x : {-3.0f, 0.0f, 3.0f}) {
        WayPoint* w = waypoints.CreatePoint(1);
        ASSERT_NE(w, nullptr);
        w->position = {x, 0, 0};
        // The shared id is what makes the three points one set; the stream number 1 given at
        // creation is what unloads them later.
        w->id = set;
        points.push_back(w);
    }
    // The line from (3, 0, 0) to the foe at (0, 0, 8) crosses z = 4 at x = 1.5, right at the wall.
    // The other two lines cross there at x = -1.5 and 0 and pass beside it.
    Wall({1.5f, 1, 4}, {0.6f, 3, 0.2f});  // the third point sees nothing
    CombatKnowledge* k = npc->GetCombatKnowledge();
    k->AddRecord()->Note(npc, foe);
    k->SetTargetEntity(foe);
    k->ClearEvaluationFlags(0x3FF & ~uint32_t{CombatKnowledge::TARGET_LOCKED});
    k->SetEvaluationFlags(CombatKnowledge::EVALUATE_WAYPOINT_PROBE);
    k->UpdateSituations();  // no set yet
    EXPECT_EQ(k->GetProbeWaypoint(), nullptr);
    k->SetWaypointSet(set);
    // The third update tries the blocked point and reports null instead of skipping ahead; the
    // fourth wraps to the first point.
    WayPoint* const expected[] = {points[0], points[1], nullptr, points[0]};
    for (WayPoint* w : expected) {
        k->UpdateSituations();
        EXPECT_EQ(k->GetProbeWaypoint(), w);
        EXPECT_EQ(k->IsSituationSet(CombatKnowledge::SIT_WAYPOINT_VIEW), w != nullptr);
    }
    // The index names the point to try next: after the fourth update tried point 0, it is 1.
    EXPECT_EQ(k->GetWaypointIndex(), 1u);
    waypoints.UnloadStream(1);  // an empty set probes nothing
    k->UpdateSituations();
    EXPECT_EQ(k->GetProbeWaypoint(), nullptr);
    // An empty set drops the last probe, points[0], but neither advances nor resets the index.
    EXPECT_EQ(k->GetWaypointIndex(), 1u);
}

}  // namespace
