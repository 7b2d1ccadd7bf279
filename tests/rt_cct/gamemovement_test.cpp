// Game movement: ramp weights, one record's motion over partial and whole
// key frames, the record table, and the update's movement end to end.
#include "rt_cct/highlevel/gamemovement.h"

#include <cmath>

#include "rt_cct/highlevel/chrcntlupdate.h"
#include "tests/rt_cct/chrcntltreefixture.h"
#include "tools/cctgen/cctstride.h"

namespace test {
namespace {

constexpr float kFps = 59.94f;

TEST(RampWeight, TrapezoidAverageOverTheWindow) {
    const ChrCntl_Ramp off{0, 0, 1.0f, 2.0f}, up{1, 0, 1.0f, 2.0f}, down{1, 1, 1.0f, 2.0f}, shut{1, 0, 2.0f, 2.0f};
    struct Case {
        const ChrCntl_Ramp* ramp;
        float t0, t1, weight;
    };
    const Case cases[] = {
        {&off, 1.2f, 1.4f, 1.0f},  {&up, 1.2f, 1.4f, 0.3f}, {&down, 1.2f, 1.4f, 0.7f},
        {&up, 2.5f, 3.0f, 1.0f},   {&down, 2.5f, 3.0f, 0.0f}, {&shut, 1.0f, 3.0f, 1.0f},
        {nullptr, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(ChrCntl_RampWeight(c.t0, c.t1, c.ramp), c.weight, 1e-5f);
}

// A view over the stride clip: four key frames whose root moves one unit
// along x from each to the next.
class GameMovementTest : public TreeFixture {
protected:
    GameMovementTest() {
        Setup({CctStrideAnim("stride")}, {AnimNode(0, 0)});
        anim = ChrCntl_FindAnimByKey(character, ChrCntl_NameHash("stride"));
        record = ChrCntl_MoveRecord{};
        record.anim = anim;
        record.step = 1.0f;
        record.rate = 1.0f;
        record.loopLength = 4.0f;
        record.rootScale = {{1.0f, 1.0f, 1.0f}, 1.0f};
        ChrCntl_IdentityRootMotion(&record.prevDelta);
        record.prevDelta.translation.x = 1.0f;
        record.curDelta = record.prevDelta;
    }
    float Motion(float from, float to, float lastTime = 0.0f, float time = 1.0f) {
        record.prevPosition = from;
        record.position = to;
        record.lastTime = lastTime;
        record.curTime = time;
        ChrCntl_RootMotion out;
        EXPECT_TRUE(ChrCntl_MoveRecordMotion(view, &record, nullptr, nullptr, &out));
        EXPECT_FALSE(std::isnan(out.translation.x));
        return out.translation.x;
    }
    const ChrCntl_Anim* anim = nullptr;
    ChrCntl_MoveRecord record;
};

TEST_F(GameMovementTest, ARecordMovesByThePartsOfTheKeyFramesItPlayed) {
    ASSERT_NE(anim, nullptr);
    EXPECT_NEAR(Motion(0.25f, 2.5f), 0.75f + 1.0f + 0.5f, 1e-5f);
    // Within one key frame: elapsed seconds x 59.94 x rate / step of its delta.
    record.rate = 0.5f;
    EXPECT_NEAR(Motion(1.25f, 1.5f, 0.0f, 0.01f), 0.01f * kFps * 0.5f, 1e-4f);
    record.rate = 1.0f;
    // Made in this update: from its start key frame to its position.
    record.startKeyFrame = 1.0f;
    EXPECT_NEAR(Motion(1.0f, 1.75f, 1.0f, 1.0f), 0.75f, 1e-5f);
}

TEST_F(GameMovementTest, ALoopWrapsThroughKeyFrameZeroAndALoopEndingInsideTheLastKeyFrameCountsOnlyItsPart) {
    EXPECT_NEAR(Motion(3.5f, 4.5f), 1.0f, 1e-5f);  // 0.5 of 3, then 0.5 of 0
    record.loopLength = 3.75f;
    EXPECT_NEAR(Motion(3.5f, 4.5f), 0.25f + 0.5f, 1e-5f);
    EXPECT_NEAR(Motion(2.5f, 1.5f), 0.5f + 1.0f + 1.0f + 0.5f, 1e-5f);  // the tail counts only from there
}

TEST_F(GameMovementTest, AZeroStepOrRateMovesNothing) {
    for (float* field : {&record.step, &record.rate}) {
        const float keep = *field;
        *field = 0.0f;
        EXPECT_EQ(Motion(0.25f, 2.5f), 0.0f);
        EXPECT_EQ(Motion(1.25f, 1.5f), 0.0f);
        *field = keep;
    }
}

TEST_F(GameMovementTest, TwelveRecordsAndTheThirteenthAnimationIsNotTracked) {
    view->flags |= CHRCNTL_VIEW_GAME_MOVEMENT;
    ChrCntl_ResetGameMovement(view);
    std::vector<ChrCntl_Anim> anims(13);
    AnimFrame pose{};
    QuatSetIdentity(&pose.root.quat);
    for (ChrCntl_Anim& a : anims) {
        const ChrCntl_MoveParms parms{&a, 1.0f, 1.0f, 0.0f, 0.5f, 0, 1.0f};
        ChrCntl_TrackGameMovement(view, &parms, &pose);
    }
    int used = 0;
    for (const ChrCntl_MoveRecord& r : view->movementRecords) used += r.anim != nullptr;
    EXPECT_EQ(used, CHRCNTL_MOVEMENT_RECORDS);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"i >= 0"}));
    // A later update frees what the one before did not touch.
    view->prevTime = view->curTime = 1.0f;
    const ChrCntl_MoveParms again{&anims[12], 1.0f, 1.0f, 0.0f, 0.5f, 0, 1.0f};
    ChrCntl_TrackGameMovement(view, &again, &pose);
    used = 0;
    for (const ChrCntl_MoveRecord& r : view->movementRecords) used += r.anim != nullptr;
    EXPECT_EQ(used, 1);
}

TEST_F(GameMovementTest, TheUpdatesMovementIsPerTickAndFailsWithoutACurrentRecord) {
    ChrCntl_RootMotion out;
    view->prevTime = 1.0f;
    view->curTime = 1.0005f;
    EXPECT_TRUE(ChrCntl_ComputeGameMovement(view, &out));  // under 1 ms: none
    EXPECT_EQ(out.translation.x, 0.0f);
    view->curTime = 1.1f;
    EXPECT_FALSE(ChrCntl_ComputeGameMovement(view, &out));

    // End to end: the stride walks one unit per key frame, whatever the step.
    view->flags |= CHRCNTL_VIEW_GAME_MOVEMENT;
    view->flags &= ~uint32_t(CHRCNTL_VIEW_SKIP_ADVANCE);
    ChrCntl_ResetGameMovement(view);
    ASSERT_TRUE(ChrCntl_SetState(view, Hash(0)));
    for (int i = 0; i < 3; ++i) ChrCntl_Update(view, 1.0f / kFps);
    EXPECT_NEAR(view->rootMotion.translation.x, 1.0f, 1e-3f);
    ChrCntl_Update(view, 2.0f / kFps);
    EXPECT_NEAR(view->rootMotion.translation.x, 2.0f, 1e-3f);
}

TEST_F(GameMovementTest, DebugPrintsGoOutOnlyForAViewThatAsksForThem) {
    view->flags |= CHRCNTL_VIEW_GAME_MOVEMENT;
    view->flags &= ~uint32_t(CHRCNTL_VIEW_SKIP_ADVANCE);
    ChrCntl_ResetGameMovement(view);
    ASSERT_TRUE(ChrCntl_SetState(view, Hash(0)));
    ChrCntl_Update(view, 1.0f / kFps);
    EXPECT_TRUE(asserts.reports.empty());
    view->debugPrint = 1;
    ChrCntl_Update(view, 1.0f / kFps);
    std::string all;
    for (const std::string& r : Reports()) all += r + "\n";
    if constexpr (!test::kReportsChecks) {
        EXPECT_EQ(all, "");  // the prints are reports, which Final leaves out
        return;
    }
    EXPECT_NE(all.find("Upd SCN 3 CT 0.033367 LT 0.016683 FN 2.000000/4.000000"), std::string::npos) << all;
    EXPECT_NE(all.find("From (0.000000 0.000000 0.000000) To (1.000000"), std::string::npos) << all;
    EXPECT_NE(all.find("CT 0.033367 +++++ [1.000000, 0.000000, 0.000000]"), std::string::npos) << all;
}

// Across a transition window the outgoing animation fades out and the
// incoming one in, each by the trapezoid average over the update.
TEST_F(GameMovementTest, TransitionMotionFadesTheOutgoingSideIntoTheIncoming) {
    ChrCntl_ResetGameMovement(view);
    view->stateChangeNumber = 2;
    view->prevTime = 1.0f;
    view->curTime = 1.0f + 1.0f / kFps;
    ChrCntl_MoveRecord out = record, in = record;
    out.stateChangeNumber = 1;
    out.transitionSource = 1;
    out.transitionStart = 0.5f;
    out.transitionEnd = 1.5f;
    out.prevPosition = 1.25f, out.position = 1.5f;
    out.lastTime = view->prevTime, out.curTime = view->curTime;
    out.weight = 1.0f;
    in.stateChangeNumber = 2;
    in.curDelta.translation = {{0.0f, 1.0f, 0.0f}, 1.0f};
    in.prevPosition = 0.25f, in.position = 0.5f;
    in.lastTime = view->prevTime, in.curTime = view->curTime;
    in.weight = 1.0f;
    view->movementRecords[0] = out;
    view->movementRecords[1] = in;
    const float rise = ((view->prevTime - 0.5f) + (view->curTime - 0.5f)) / 2.0f;
    ChrCntl_RootMotion m;
    ASSERT_TRUE(ChrCntl_ComputeGameMovement(view, &m));
    EXPECT_NEAR(m.translation.x, 1.0f - rise, 1e-4f);
    EXPECT_NEAR(m.translation.y, rise, 1e-4f);

    // An animation that stopped in this update without being a transition
    // source contributes nothing; the incoming side then counts whole.
    view->movementRecords[0].transitionSource = 0;
    view->movementRecords[0].curTime = view->prevTime;
    ASSERT_TRUE(ChrCntl_ComputeGameMovement(view, &m));
    EXPECT_NEAR(m.translation.x, 0.0f, 1e-6f);
    EXPECT_NEAR(m.translation.y, 1.0f, 1e-4f);
}

// Through a real transition the outgoing state keeps feeding its record
// under its own (lowered) state-change number, and two strides blended into
// each other still walk one unit a frame.
class GameMovementTransitionTest : public TreeFixture {};

TEST_F(GameMovementTransitionTest, TheOutgoingStateFeedsItsOwnRecordAcrossTheBlend) {
    AnimViewInfo* v = Setup({CctStrideAnim("a"), CctStrideAnim("b")}, {AnimNode(0, 0), AnimNode(1, 0)});
    v->flags |= CHRCNTL_VIEW_GAME_MOVEMENT;
    v->flags &= ~uint32_t(CHRCNTL_VIEW_SKIP_ADVANCE);
    ChrCntl_ResetGameMovement(v);
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(0)));
    for (int i = 0; i < 3; ++i) ChrCntl_Update(v, 1.0f / kFps);
    const int32_t before = int32_t(v->stateChangeNumber);
    ASSERT_TRUE(ChrCntl_RequestState(v, Hash(1), true, false));  // a blend of 10 frames
    for (int i = 0; i < 4; ++i) {
        ChrCntl_Update(v, 1.0f / kFps);
        EXPECT_NEAR(v->rootMotion.translation.x, 1.0f, 1e-3f) << i;
    }
    bool outgoing = false, incoming = false;
    for (const ChrCntl_MoveRecord& r : v->movementRecords) {
        if (r.anim == nullptr || r.curTime != v->curTime) continue;
        outgoing |= r.stateChangeNumber == before && r.transitionSource != 0;
        incoming |= r.stateChangeNumber == before + 1 && r.transitionSource == 0;
    }
    EXPECT_TRUE(outgoing);
    EXPECT_TRUE(incoming);
}

}  // namespace
}  // namespace test
