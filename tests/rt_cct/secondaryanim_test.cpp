// Secondary slots: playing and stopping by slot index, fades and their
// weights, auto-stop, and laying slots over the primary pose.
#include "rt_cct/highlevel/secondaryanim.h"

#include <cmath>

#include "rt_cct/highlevel/chrcntlupdate.h"
#include "rt_cct/skeletonfilter.h"
#include "tests/rt_cct/chrcntltreefixture.h"

namespace test {
namespace {

// The length of one frame in seconds, so that an update by it plays one frame.
constexpr float kTick = 1.0f / 59.94f;

// The head view plays the primary animation and two more views of the same character hang behind
// it through nextViewInfo as slots 0 and 1. The translation ranges 0, 100 and 200 show which state
// wrote a bone.
class SecondaryTest : public TreeFixture {
protected:
    // s0 loops with every translation at 0 + frame; s1 plays 10 frames once
    // with translations at 100 + frame; s2 loops at 200 + frame. Two slots.
    AnimViewInfo* Chain(const std::vector<CctTransitionDesc>& transitions = {}) {
        Setup({RampAnim("a", 30, 0.0f), RampAnim("b", 10, 100.0f, 0), RampAnim("c", 30, 200.0f)},
              {AnimNode(0, 0), AnimNode(1, 0), AnimNode(2, 0)}, transitions);
        AnimViewInfo* tail = view;
        // Each new view is linked behind the current tail, so slot order is the order of creation.
        // Each also gets a skeleton filter, which lets it cover only part of the skeleton.
        for (int i = 0; i < 2; ++i) {
            AnimViewInfo* slot = View(character);
            ChrCntl_AttachSkeletonFilter(slot, &allocator);
            tail->nextViewInfo = slot;
            tail = slot;
        }
        // Leaves both slots empty, so that SecondaryAnim_GetAnim gives -1 until something is
        // played.
        SecondaryAnim_EndAll(view);
        ChrCntl_SetState(view, Hash(0));
        return view;
    }
    void TearDown() override {
        // The filters came from the fixture's allocator and go back to it, and the links are cut,
        // before the base class tears down.
        for (auto& v : views) {
            ChrCntl_DetachSkeletonFilter(v.get(), &allocator);
            v->nextViewInfo = nullptr;
        }
        TreeFixture::TearDown();
    }
    AnimViewInfo* Slot(int i) { return SecondaryAnim_GetViewInfo(view, i); }
};

TEST_F(SecondaryTest, SlotsCountFromZeroAndAMissingSlotRefuses) {
    AnimViewInfo* v = Chain();
    EXPECT_TRUE(SecondaryAnim_HasSecondary(v));
    EXPECT_NE(Slot(1), nullptr);
    EXPECT_EQ(Slot(2), nullptr);
    EXPECT_EQ(Slot(-1), nullptr);
    EXPECT_EQ(SecondaryAnim_GetAnim(v, 0), -1);
    EXPECT_FALSE(SecondaryAnim_Play(v, Hash(1), 2, -1, true));
    EXPECT_FALSE(SecondaryAnim_SetAutoStop(v, 2));
    EXPECT_FALSE(SecondaryAnim_ClearAutoStop(v, 2));
    SecondaryAnim_Stop(v, 2);
    EXPECT_TRUE(asserts.reports.empty());
    // A missing slot counts as done, so a caller waiting for the end is not left waiting. Unlike
    // the calls above, this one reports it.
    EXPECT_TRUE(SecondaryAnim_IsDone(v, 2));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pSecViewInfo"}));
    EXPECT_FALSE(SecondaryAnim_HasSecondary(nullptr));
    EXPECT_FALSE(SecondaryAnim_Play(nullptr, Hash(1), 0, -1, false));
    EXPECT_FALSE(SecondaryAnim_Play(v, CHRCNTL_NO_STATE, 0, -1, false));
    // Slot 1 can play while slot 0 is empty.
    EXPECT_TRUE(SecondaryAnim_Play(v, Hash(1), 1, -1, false));
    EXPECT_EQ(SecondaryAnim_GetAnim(v, 1), int32_t(Hash(1)));
}

TEST_F(SecondaryTest, FadeWeightsEaseInOverTheFadeAndOutOverPointThreeSeconds) {
    AnimViewInfo* v = Chain();
    ASSERT_TRUE(SecondaryAnim_Play(v, Hash(2), 0, -1, true));
    AnimViewInfo* s = Slot(0);
    EXPECT_EQ(s->fadeMode, 1);
    EXPECT_FLOAT_EQ(s->fadeDuration, 0.3f);
    s->fadeTime = 0.15f;
    // Halfway through, the weight is 0.7071 and not 0.5. The fade-out below gives the same value
    // at its middle, so the squares of the two add up to 1.
    EXPECT_NEAR(SecondaryAnim_FadeWeight(s, 0.3f), 0.7071f, 1e-4f);
    s->fadeTime = 0.3f;
    // Asking for the weight also moves the fade on: at full time it switches fadeMode to 0. From
    // then on the result is 0, which means no weighting and not an invisible slot, so fadeMode has
    // to be looked at too.
    SecondaryAnim_FadeWeight(s, 0.3f);
    EXPECT_EQ(s->fadeMode, 0);  // steady: laid over unweighted
    EXPECT_EQ(SecondaryAnim_FadeWeight(s, 0.3f), 0.0f);

    s->fadeMode = 1;  // a fade of no length is steady at once
    s->fadeDuration = 0.0f;
    s->fadeTime = 0.0f;
    EXPECT_EQ(SecondaryAnim_FadeWeight(s, 0.3f), 1.0f);
    EXPECT_EQ(s->fadeMode, 0);

    SecondaryAnim_Stop(v, 0);
    s->fadeTime = 0.15f;
    EXPECT_NEAR(SecondaryAnim_FadeWeight(s, 0.3f), 0.7071f, 1e-4f);
    s->fadeTime = 0.3f;
    // Reaching the end of the fade-out also empties the slot.
    EXPECT_EQ(SecondaryAnim_FadeWeight(s, 0.3f), 0.0f);
    EXPECT_EQ(SecondaryAnim_GetAnim(v, 0), -1);
}

// The transition's blend of 30 frames replaces the default fade of 0.3 seconds with 30 / 59.94,
// about 0.5005, and its entry mode makes the slot hold its first frame.
TEST_F(SecondaryTest, PlayingAgainWhileFadingOutResumesTheFadeIn) {
    CctTransitionDesc in{"", "s2"};
    in.blendLength = 30.0f;
    in.entryMode = 1;
    AnimViewInfo* v = Chain({in});
    ASSERT_TRUE(SecondaryAnim_Play(v, Hash(2), 0, -1, true));
    AnimViewInfo* s = Slot(0);
    EXPECT_NEAR(s->fadeDuration, 30.0f / 59.94f, 1e-6f);
    EXPECT_EQ(s->holdFirstFrame, 1u);
    SecondaryAnim_Stop(v, 0);
    s->fadeTime = 0.1f;
    ASSERT_TRUE(SecondaryAnim_Play(v, Hash(2), 0, -1, true));
    // After 0.1 of 0.3 seconds a third of the fade-out has passed, so the fade-in resumes at two
    // thirds of its own length: 0.6667 x 0.5005, about 0.334 seconds. Starting from zero would
    // make the slot drop out for a moment.
    EXPECT_NEAR(s->fadeTime, (1.0f - 0.1f / 0.3f) * s->fadeDuration, 1e-6f);
    // Played without a fade, the slot is steady even over a fade-out.
    SecondaryAnim_Stop(v, 0);
    ASSERT_TRUE(SecondaryAnim_Play(v, Hash(1), 0, -1, false));
    EXPECT_EQ(s->fadeMode, 0);
}

TEST_F(SecondaryTest, AutoStopFadesOutAFinishedStateButNeverALoopingOne) {
    AnimViewInfo* v = Chain();
    ASSERT_TRUE(SecondaryAnim_Play(v, Hash(1), 0, -1, false));
    ASSERT_TRUE(SecondaryAnim_SetAutoStop(v, 0));
    ASSERT_TRUE(SecondaryAnim_Play(v, Hash(2), 1, -1, false));
    ASSERT_TRUE(SecondaryAnim_SetAutoStop(v, 1));
    int finishedAt = -1, fadingAt = -1;
    // 60 updates are about one second: enough for the 10 frames of s1, the update that notices the
    // end and a fade-out of 0.3 seconds, about 18 updates.
    for (int i = 0; i < 60; ++i) {
        ChrCntl_Update(v, kTick);
        if (finishedAt < 0 && SecondaryAnim_IsDone(v, 0)) finishedAt = i;
        if (fadingAt < 0 && Slot(0)->fadeMode == -1) fadingAt = i;
    }
    EXPECT_GE(finishedAt, 0);
    // The end is visible after one update and the fade-out starts in the next, so the finished
    // state can be seen for one update.
    EXPECT_EQ(fadingAt, finishedAt + 1);
    EXPECT_EQ(SecondaryAnim_GetAnim(v, 0), -1);  // its fade-out completed
    EXPECT_EQ(SecondaryAnim_GetAnim(v, 1), int32_t(Hash(2)));
    EXPECT_NE(Slot(1)->flags & CHRCNTL_VIEW_AUTO_STOP, 0u);
}

TEST_F(SecondaryTest, ASteadySlotOverridesItsFilteredBonesAndNeverMovesTheCharacter) {
    AnimViewInfo* v = Chain();
    ChrCntl_Update(v, kTick);
    const ChrCntl_RootMotion alone = v->rootMotion;
    // The 2 limits the slot to part of the skeleton: bone 2 takes the slot's values from 200 up,
    // while bone 1 and the root keep the primary's, below 100.
    ASSERT_TRUE(SecondaryAnim_Play(v, Hash(2), 0, 2, false));
    ChrCntl_Update(v, kTick);
    AnimFrame* pose = ChrCntl_EvaluateChain(v);
    ASSERT_NE(pose, nullptr);
    EXPECT_LT(pose->bones[1].translation.x, 100.0f);  // outside the filter
    EXPECT_GE(pose->bones[2].translation.x, 200.0f);
    EXPECT_LT(pose->root.translation.x, 100.0f);
    EXPECT_NEAR(v->rootMotion.translation.x, alone.translation.x + 1.0f, 1e-3f);  // the primary's own ramp
}

// Playing at once clears the finished and hold marks on the head view, not on the slot, so a
// caller loses whatever the head had marked there.
TEST_F(SecondaryTest, PlayNowEntersAtOnceAndClearsTheHeadsMarks) {
    AnimViewInfo* v = Chain();
    v->flags |= CHRCNTL_VIEW_FINISHED_MARKS | CHRCNTL_VIEW_HOLD_LAST_FRAME;
    Slot(0)->flags |= CHRCNTL_VIEW_AUTO_STOP;
    EXPECT_TRUE(SecondaryAnim_PlayNowByName(v, "s1", 0, -1));
    EXPECT_EQ(Slot(0)->stateHash, Hash(1));
    EXPECT_EQ(v->flags & (CHRCNTL_VIEW_FINISHED_MARKS | CHRCNTL_VIEW_HOLD_LAST_FRAME), 0u);
    EXPECT_NE(Slot(0)->flags & CHRCNTL_VIEW_AUTO_STOP, 0u);  // the slot's own marks stay
    EXPECT_FALSE(SecondaryAnim_PlayNowByName(v, "nothing", 0, -1));
    EXPECT_FALSE(SecondaryAnim_PlayNow(nullptr, Hash(1), 0, -1));
    EXPECT_TRUE(SecondaryAnim_PlayByName(v, "s2", 1, -1, true));
    // Reaches both slots, the one entered at once and the one started with a fade-in.
    SecondaryAnim_FadeOutAll(v);
    EXPECT_EQ(Slot(0)->fadeMode, -1);
    EXPECT_EQ(Slot(1)->fadeMode, -1);
}

}  // namespace
}  // namespace test
