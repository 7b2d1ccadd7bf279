// The character update: the frame advance and its end rules, the clock over
// the chain, root motion, the double-buffered matrices and changing state.
#include "rt_cct/highlevel/chrcntlupdate.h"

#include <algorithm>
#include <vector>

#include "rt_cct/highlevel/eventsout.h"
#include "rt_cct/highlevel/gamemovement.h"
#include "tests/rt_cct/chrcntltreefixture.h"

namespace test {
namespace {

constexpr float kFps = 59.94f;
constexpr float kTick = 1.0f / kFps;

int g_events = 0;
void Count(AnimViewInfo*, const ChrCntl_EventInfo*) { ++g_events; }

// A clip node playing all `frames` frames of animation `anim`, with events.
CctNodeDesc ClipNode(int32_t anim, int32_t frames, int16_t slot) {
    CctNodeDesc n{22, slot};
    n.anim = anim;
    n.params = {CctF(0.0f), CctF(float(frames - 1)), CctF(1.0f)};
    return n;
}

class UpdateTest : public TreeFixture {
protected:
    UpdateTest() {
        g_events = 0;
        ChrCntl_SetEventCallback(Count);
    }
    ~UpdateTest() override { ChrCntl_SetEventCallback(nullptr); }

    // s0: 30 frames once, with an event on every frame; s1: 30 frames looping.
    AnimViewInfo* Clips(const std::vector<CctTransitionDesc>& transitions = {}) {
        CctAnimDesc once = RampAnim("once", 30, 0.0f, 0);
        for (int f = 1; f <= 30; ++f) once.events.push_back({float(f), "tick"});
        AnimViewInfo* v = Setup({once, RampAnim("loop", 30, 0.0f)}, {ClipNode(0, 30, 0), ClipNode(1, 30, 0)}, transitions);
        v->flags &= ~uint32_t(CHRCNTL_VIEW_SKIP_ADVANCE);  // a new view skips its first advance
        v->eventReceiver = this;
        return v;
    }
};

TEST_F(UpdateTest, ANonLoopingStateFinishesOnTheUpdateThatWouldReachItsLastFrame) {
    AnimViewInfo* v = Clips();
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(0)));
    EXPECT_EQ(v->frameCount, 30.0f);
    for (int i = 0; i < 28; ++i) ChrCntl_Update(v, kTick);
    EXPECT_NEAR(v->frame, 28.0f, 1e-3f);
    EXPECT_FALSE(ChrCntl_IsStateDone(v));
    ChrCntl_Update(v, kTick);  // would reach 29
    EXPECT_TRUE(ChrCntl_IsStateDone(v));
    EXPECT_NEAR(v->frame, 28.0f, 1e-3f);
    ChrCntl_Update(v, kTick);
    EXPECT_NEAR(v->frame, 28.0f, 1e-3f);
    EXPECT_GT(g_events, 0);
}

TEST_F(UpdateTest, ALoopingStateAdvancedPastItsLengthEndsWithEventMinusTwoAndRunsOn) {
    CctTransitionDesc onEnd{"s1", "s0"};
    onEnd.event = uint32_t(CHRCNTL_EVENT_STATE_ENDED);
    AnimViewInfo* v = Clips({onEnd});
    ChrCntl_EnableAutoTransitions(v, true);
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(1)));
    ChrCntl_Update(v, 5.0f * kTick);
    EXPECT_EQ(v->stateHash, Hash(1));  // -4 does not fire the transition
    EXPECT_EQ(ChrCntl_AdvanceFrame(v, 31.0f), 1);
    EXPECT_EQ(v->stateHash, Hash(0));
}

TEST_F(UpdateTest, LoopingWrapMarksTheLoopWithoutStoppingIt) {
    AnimViewInfo* v = Clips();
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(1)));
    ChrCntl_Update(v, 20.0f * kTick);
    ChrCntl_Update(v, 15.0f * kTick);
    // 0x4 of the mark is taken by the evaluation as a length change.
    EXPECT_EQ(v->flags & 0x3u, 0x3u);
    EXPECT_NEAR(v->frame, 35.0f, 1e-3f);  // wrapped where it is sampled
    ChrCntl_Update(v, kTick);  // a looping state never stays finished
    EXPECT_EQ(v->flags & CHRCNTL_VIEW_STATE_DONE, 0u);
}

// A looping state sends each of its events once a loop, over the loop's end
// too: a step of 1.3 frames crosses it between frames, and the previous frame
// must lie before the new loop's 0 for the window to reach the events at its
// start and end. Wrapped on its own, it lay ahead of the frame, so after the
// first loop neither event was sent again.
TEST_F(UpdateTest, ALoopingStateSendsEachEventOnceALoopAcrossItsEnd) {
    static std::vector<float> sent;
    sent.clear();
    ChrCntl_SetEventCallback([](AnimViewInfo*, const ChrCntl_EventInfo* e) { sent.push_back(e->frame); });
    CctAnimDesc loop = RampAnim("loop", 30, 0.0f);
    loop.events = {{1.0f, "first"}, {30.0f, "last"}};
    AnimViewInfo* v = Setup({loop}, {ClipNode(0, 30, 0)}, {});
    v->flags &= ~uint32_t(CHRCNTL_VIEW_SKIP_ADVANCE);
    v->eventReceiver = this;
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(0)));
    for (int i = 0; i < 100; ++i) ChrCntl_Update(v, 1.3f * kTick);  // 130 frames: four loop ends crossed
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 1.0f), 5);   // the start and after each end
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 30.0f), 4);  // at each end
}

TEST_F(UpdateTest, PlaybackRateAndANegativeStep) {
    AnimViewInfo* v = Clips();
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(1)));
    v->playbackRate = 0.5f;
    ChrCntl_Update(v, 2.0f * kTick);
    ChrCntl_Update(v, kTick);
    EXPECT_NEAR(v->frame, 1.5f, 1e-3f);
    ChrCntl_Update(v, -kTick);
    EXPECT_NE(v->flags & CHRCNTL_VIEW_BACKWARDS, 0u);
    ChrCntl_Update(v, kTick);
    EXPECT_EQ(v->flags & CHRCNTL_VIEW_BACKWARDS, 0u);
}

TEST_F(UpdateTest, AZeroStepRebuildsThePoseWithoutTimeEventsOrMovement) {
    AnimViewInfo* v = Clips();
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(0)));
    for (int i = 0; i < 5; ++i) ChrCntl_Update(v, kTick);
    const int events = g_events;
    const float frame = v->frame, time = v->curTime;
    const mat44flt* before = v->boneMatrices;
    ChrCntl_Update(v, 0.0f);
    EXPECT_EQ(g_events, events);
    EXPECT_EQ(v->frame, frame);
    EXPECT_EQ(v->curTime, time);
    EXPECT_EQ(v->rootMotion.translation.x, 0.0f);
    EXPECT_EQ(v->rootMotion.quat.w, 1.0f);
    EXPECT_NE(v->boneMatrices, before);  // the other half of the block
}

TEST_F(UpdateTest, RootMotionIsThePoseRootScaledByTheFramesOfTheStep) {
    AnimViewInfo* v = Clips();
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(1)));
    v->scale = 2.0f;
    ChrCntl_Update(v, 3.0f * kTick);
    // The ramp's root reads back its frame: 3 at frame 3, times 3 frames, times the scale.
    EXPECT_NEAR(v->rootMotion.translation.x, 3.0f * 3.0f * 2.0f, 1e-2f);
}

TEST_F(UpdateTest, AHeldStateStopsAtItsEndAndMovesOnlyByTheFramesLeft) {
    AnimViewInfo* v = Clips();
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(0)));
    for (int i = 0; i < 26; ++i) ChrCntl_Update(v, kTick);
    ASSERT_NEAR(v->frame, 26.0f, 1e-3f);
    v->flags |= CHRCNTL_VIEW_HOLD_LAST_FRAME;
    float remaining = -1.0f;
    EXPECT_TRUE(ChrCntl_AdvanceClock(v, 5.0f * kTick, &remaining));
    EXPECT_TRUE(ChrCntl_IsStateDone(v));  // advanced only to its last frame
    EXPECT_NEAR(remaining, 3.0f, 1e-3f);

    // Through the update: the root delta at frame 26 for the 3 frames left.
    v->flags &= ~uint32_t(CHRCNTL_VIEW_STATE_DONE);
    ChrCntl_Update(v, 5.0f * kTick);
    EXPECT_NEAR(v->rootMotion.translation.x, 26.0f * 3.0f, 1e-2f);
}

TEST_F(UpdateTest, BoneMatricesAlternateHalvesAndThePreviousStayReadable) {
    AnimViewInfo* v = Clips();
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(1)));
    mat44flt* block = v->boneMatrixBlock;
    ChrCntl_Update(v, kTick);
    EXPECT_EQ(v->boneMatrices, block + kTreeBones);
    const float previous = v->boneMatrices[1].m[12];
    ChrCntl_Update(v, kTick);
    EXPECT_EQ(v->boneMatrices, block);
    EXPECT_EQ(block[kTreeBones + 1].m[12], previous);
    EXPECT_NE(v->boneMatrices[1].m[12], previous);
}

TEST_F(UpdateTest, StateChangesClearTheFinishedMarksAndRefuseNoState) {
    AnimViewInfo* v = Clips();
    struct Case {
        const char* name;
        bool (*call)(AnimViewInfo*, uint32_t);
        bool changes;
    };
    const Case cases[] = {
        {"request", [](AnimViewInfo* x, uint32_t h) { return ChrCntl_RequestState(x, h, false, true); }, true},
        {"request with transitions", [](AnimViewInfo* x, uint32_t h) { return ChrCntl_RequestState(x, h, true, false); }, true},
        {"set", [](AnimViewInfo* x, uint32_t h) { return ChrCntl_SetState(x, h); }, true},
        {"with params",
         [](AnimViewInfo* x, uint32_t h) { return ChrCntl_ChangeStateWithParams(x, h, 1.0f, 0.0f, 4.0f, 0, 0); }, true},
    };
    const uint32_t marks = CHRCNTL_VIEW_FINISHED_MARKS | CHRCNTL_VIEW_HOLD_LAST_FRAME;
    for (const Case& c : cases) {
        for (uint32_t hash : {Hash(0), uint32_t(CHRCNTL_NO_STATE)}) {
            v->flags |= marks;
            const bool changed = c.call(v, hash);
            EXPECT_EQ(changed, hash != CHRCNTL_NO_STATE) << c.name;
            EXPECT_EQ(v->flags & CHRCNTL_VIEW_FINISHED_MARKS, 0u) << c.name;
            EXPECT_EQ((v->flags & CHRCNTL_VIEW_HOLD_LAST_FRAME) != 0, hash == CHRCNTL_NO_STATE) << c.name;
        }
    }
    EXPECT_FALSE(ChrCntl_SetStateByName(v, "nothing"));
    EXPECT_TRUE(ChrCntl_SetStateByNameFlagged(v, "s1"));
    EXPECT_EQ(v->stateHash, Hash(1));
    EXPECT_FALSE(ChrCntl_RequestState(nullptr, Hash(0), false, false));
    ChrCntl_EnableAutoTransitions(v, false);
    EXPECT_NE(v->flags & CHRCNTL_VIEW_NO_AUTO_TRANSITIONS, 0u);
}

TEST_F(UpdateTest, IsStateDoneReadsEitherMarkOrAOneFrameState) {
    AnimViewInfo* v = Clips();
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(0)));
    EXPECT_FALSE(ChrCntl_IsStateDone(v));
    v->flags |= CHRCNTL_VIEW_STATE_ENDED;
    EXPECT_TRUE(ChrCntl_IsStateDone(v));
    v->flags &= ~uint32_t(CHRCNTL_VIEW_STATE_ENDED);
    v->frameCount = 1.0f;
    EXPECT_TRUE(ChrCntl_IsStateDone(v));
}

TEST_F(UpdateTest, RebuildingTheViewPoseSendsNoEventsAndResetsTheRootMotion) {
    AnimViewInfo* v = Clips();
    ASSERT_TRUE(ChrCntl_SetState(v, Hash(0)));
    ChrCntl_Update(v, 4.0f * kTick);
    const int events = g_events;
    const mat44flt* matrices = v->boneMatrices;
    ChrCntl_RebuildViewPose(v);
    EXPECT_EQ(g_events, events);
    EXPECT_EQ(v->boneMatrices, matrices);  // built in place
    EXPECT_EQ(v->rootMotion.translation.x, 0.0f);
}

}  // namespace
}  // namespace test
