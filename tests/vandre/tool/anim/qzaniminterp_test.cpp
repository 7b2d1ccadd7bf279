/*
 * Plays animations through interpolators and combines the resulting poses, checking both the
 * values and the internal keyframe positions. An interpolator has a slot for each node with the
 * two keyframes around the current time and the value between them, while pNextFrame marks where
 * the next keyframes are taken from. The first fixture plays a ramp whose value equals its time,
 * so an expected value is simply the expected time. The second holds three four-node poses and
 * mixes them whole or through sub-interpolators that cover a range of their parent's nodes. An
 * interpolator points into the keyframes of its animation, so both fixtures destroy the
 * interpolators first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/vandre/qzanimfixture.h"
#include "vandre/tool/anim/qzanim.h"

namespace {

using test::scalarInterpolations;
using test::ScalarInterpFrame;
using test::ScalarKey;
using test::ScalarKeyFrame;

// The cast holds for interpolators that play the scalar scheme; the slot belongs to the
// interpolator and changes with each move in time.
ScalarInterpFrame* Slot(QzAnimInterpolator* interpolator, int32_t node) {
    return static_cast<ScalarInterpFrame*>(QzAnimInterpolatorGetInterpFrame(interpolator, node));
}

float Value(QzAnimInterpolator* interpolator, int32_t node) { return Slot(interpolator, node)->value; }

ScalarKeyFrame* Frame(QzAnimAnimation* animation, int32_t index) {
    return static_cast<ScalarKeyFrame*>(animation->pFrames) + index;
}

// Counts the calls of a callback; `keep` decides whether it stays installed.
struct CallBackRecord {
    // The record is handed over by address as callback data, so it must outlive its installation;
    // the fixture keeps its records as members for that reason.
    int calls = 0;
    bool keep = true;
    // Static, so that it fits a plain function pointer. Returning the interpolator keeps the
    // callback installed, and returning null removes it after this call.
    static QzAnimInterpolator* Fire(QzAnimInterpolator* interpolator, void* data) {
        CallBackRecord* record = static_cast<CallBackRecord*>(data);
        ++record->calls;
        return record->keep ? interpolator : nullptr;
    }
};

class QzAnimInterpTest : public test::AnimEngineTest {
protected:
    // Starts at time 0 with the loop callback installed. The size 12 is the given size of a scalar
    // keyframe, not the larger native one.
    void SetUp() override {
        AnimEngineTest::SetUp();
        // One node whose value follows the time over 1 second, in 4 keyframes.
        ramp = test::MakeScalarAnimation({{{0, 0}, {0.25f, 0.25f}, {0.5f, 0.5f}, {1, 1}}}, 1);
        ASSERT_NE(ramp, nullptr);
        interpolator = QzAnimInterpolatorCreate(1, 12);
        ASSERT_NE(interpolator, nullptr);
        ASSERT_TRUE(QzAnimInterpolatorSetCurrentAnim(interpolator, ramp));
        QzAnimInterpolatorSetAnimLoopCallBack(interpolator, CallBackRecord::Fire, &loops);
    }

    void TearDown() override {
        // Tests fill other and anim only when they need them, and a failed setup can leave the
        // rest null, hence the checks. Interpolators go before the animations whose keyframes they
        // refer to.
        for (QzAnimInterpolator* i : {interpolator, other}) if (i != nullptr) QzAnimInterpolatorDestroy(i);
        for (QzAnimAnimation* a : {ramp, anim}) if (a != nullptr) QzAnimAnimationDestroy(a);
        AnimEngineTest::TearDown();
    }

    // Clears the record before installing it again, so the count starts at 0 and a callback
    // removed earlier by a null return is back in place.
    void SetTimed(float time, bool keep = true) {
        timed = CallBackRecord{};
        timed.keep = keep;
        QzAnimInterpolatorSetAnimCallBack(interpolator, CallBackRecord::Fire, time, &timed);
    }

    QzAnimAnimation* ramp = nullptr;
    QzAnimAnimation* anim = nullptr;
    QzAnimInterpolator* interpolator = nullptr;
    QzAnimInterpolator* other = nullptr;
    CallBackRecord loops;
    CallBackRecord timed;
};

// The first two keyframes per node fill the slots at the start: with one node the slot takes
// keyframes 0 and 1, and reading goes on at 2. An interpolator that is no sub-interpolator is its
// own parent. The callback time of -1 lies before any reachable time, so it does not fire.
TEST_F(QzAnimInterpTest, CreationAndStartingValues) {
    EXPECT_EQ(interpolator->numNodes, 1);
    EXPECT_EQ(interpolator->maxInterpKeyFrameSize, static_cast<int32_t>(sizeof(ScalarInterpFrame)));
    EXPECT_EQ(interpolator->currentAnimKeyFrameSize, static_cast<int32_t>(sizeof(ScalarKeyFrame)));
    EXPECT_EQ(interpolator->parentInterpolator, interpolator);
    EXPECT_EQ(interpolator->animCallBackTime, -1.0f);
    EXPECT_EQ(QzAnimInterpolatorGetCurrentAnim(interpolator), ramp);
    EXPECT_EQ(Slot(interpolator, 0)->header.keyFrame1, &Frame(ramp, 0)->header);
    EXPECT_EQ(Slot(interpolator, 0)->header.keyFrame2, &Frame(ramp, 1)->header);
    EXPECT_EQ(interpolator->pNextFrame, Frame(ramp, 2));
    EXPECT_EQ(interpolator->loopCallBackData, &loops);  // kept across the start
}

TEST_F(QzAnimInterpTest, SetCurrentAnimRefusesWhatItCannotPlay) {
    // Two nodes need four keyframes; the ramp has four, one animation of 3 has not.
    other = QzAnimInterpolatorCreate(2, 12);
    // With two nodes the slots alone take 2 x 2 = 4 keyframes, and 3 cannot fill them. The refusal
    // leaves the interpolator as created: no animation, and a keyframe size of -1.
    anim = QzAnimAnimationCreate(test::scalarSchemeId, 3, 0, 1);
    EXPECT_FALSE(QzAnimInterpolatorSetCurrentAnim(other, anim));
    EXPECT_EQ(QzAnimInterpolatorGetCurrentAnim(other), nullptr);
    EXPECT_EQ(other->currentAnimKeyFrameSize, -1);

    // Slots of 8 given bytes hold the header alone, not a scalar keyframe.
    QzAnimInterpolator* small = QzAnimInterpolatorCreate(1, 8);
    // 8 given bytes become 16 native ones, and a scalar keyframe needs 24. Accepting it would
    // write past the slot.
    EXPECT_FALSE(QzAnimInterpolatorSetCurrentAnim(small, ramp));
    EXPECT_EQ(QzAnimInterpolatorGetCurrentAnim(small), nullptr);
    QzAnimInterpolatorDestroy(small);
}

TEST_F(QzAnimInterpTest, AdvanceWrapsAndFiresCallBacks) {
    struct Case {
        const char* what;
        float from;
        float step;
        float timedAt;
        float time;
        int loopsFired;
        int timedFired;
    };
    // The end itself is not a wrap: 0.5 + 0.5 stays at 1.0 and fires nothing. From 0.9, a step of
    // 0.3 covers 0.9 to 1.0 and then 0 to 0.2, so 0.95 and 0.1 are met but 0.5 is not. From 0.25,
    // a step of 2.5 passes the end twice and lands at 0.75, yet both callbacks fire once per call.
    // The quarter in the huge step survives, as floats near a million are 1/16 apart.
    const Case cases[] = {
        {"exactly to the end", 0.5f, 0.5f, -1, 1.0f, 0, 0},
        {"crossed before the wrap", 0.9f, 0.3f, 0.95f, 0.2f, 1, 1},
        {"reached after the wrap", 0.9f, 0.3f, 0.1f, 0.2f, 1, 1},
        {"not reached", 0.9f, 0.3f, 0.5f, 0.2f, 1, 0},
        {"more than two durations", 0.25f, 2.5f, 0.5f, 0.75f, 1, 1},
        {"a huge step", 0.0f, 1e6f + 0.25f, 0.5f, 0.25f, 1, 1},
        {"the default never fires", 0.0f, 0.7f, -1, 0.7f, 0, 0},
    };
    for (const Case& c : cases) {
        // Restarting puts the time back to 0 and keeps the loop callback installed. The records
        // are reset after the move to the starting time, so that only the step under test is
        // counted.
        QzAnimInterpolatorSetCurrentAnim(interpolator, ramp);
        QzAnimInterpolatorAddAnimTime(interpolator, c.from);
        loops = CallBackRecord{};
        SetTimed(c.timedAt);
        ASSERT_TRUE(QzAnimInterpolatorAddAnimTime(interpolator, c.step)) << c.what;
        EXPECT_NEAR(interpolator->currentTime, c.time, 1e-5f) << c.what;
        // The ramp makes value and time equal, so this shows that the slot's keyframes followed
        // the time across the wrap.
        EXPECT_NEAR(Value(interpolator, 0), c.time, 1e-5f) << c.what;
        EXPECT_EQ(loops.calls, c.loopsFired) << c.what;
        EXPECT_EQ(timed.calls, c.timedFired) << c.what;
    }
}

// Eight quarters run through two durations and meet 0.5 at the second and the sixth step. The
// count of 2 also shows that a step landing exactly on the callback time fires it and the next
// step, starting there, does not fire it again.
TEST_F(QzAnimInterpTest, ACallBackReturningNullFiresOnce) {
    for (bool keep : {false, true}) {
        QzAnimInterpolatorSetCurrentAnim(interpolator, ramp);
        SetTimed(0.5f, keep);
        for (int i = 0; i < 8; ++i) QzAnimInterpolatorAddAnimTime(interpolator, 0.25f);
        EXPECT_EQ(timed.calls, keep ? 2 : 1);
        EXPECT_EQ(interpolator->animCallBack == nullptr, !keep);
    }
    // The steps above have already wrapped and counted, so the record is cleared. Both advances
    // below pass the end, but the first removes the callback.
    loops.keep = false;
    loops.calls = 0;
    QzAnimInterpolatorAddAnimTime(interpolator, 1.0f);
    QzAnimInterpolatorAddAnimTime(interpolator, 1.0f);
    EXPECT_EQ(loops.calls, 1);
    EXPECT_EQ(interpolator->loopCallBack, nullptr);
}

TEST_F(QzAnimInterpTest, RewindWrapsBackAndReplaysOnTheNextAdvance) {
    QzAnimInterpolatorAddAnimTime(interpolator, 0.2f);
    SetTimed(0.9f);
    ASSERT_TRUE(QzAnimInterpolatorSubAnimTime(interpolator, 0.5f));
    // 0.2 - 0.5 is -0.3, and one duration is added to give 0.7. Passing the start backwards counts
    // as a loop too.
    EXPECT_NEAR(interpolator->currentTime, 0.7f, 1e-6f);
    EXPECT_NEAR(Value(interpolator, 0), 0.7f, 1e-6f);
    EXPECT_EQ(loops.calls, 1);
    EXPECT_EQ(timed.calls, 1);  // 0.9 lies between 0.7 and the wrap

    // Within the animation: the node steps back along its links.
    ASSERT_TRUE(QzAnimInterpolatorSubAnimTime(interpolator, 0.6f));
    EXPECT_NEAR(Value(interpolator, 0), 0.1f, 1e-6f);
    EXPECT_EQ(Slot(interpolator, 0)->header.keyFrame1, &Frame(ramp, 0)->header);
    // After a rewind the forward reading position no longer matches the slots. Null marks this,
    // and the next real advance replays from the start to find it again.
    EXPECT_EQ(interpolator->pNextFrame, nullptr);
    EXPECT_EQ(loops.calls, 1);

    // An advance by 0 does nothing at all; a real one replays to the same keyframes.
    scalarInterpolations = 0;
    // The zero advance must return before the replay: the counter stays at 0 and the null mark is
    // kept.
    QzAnimInterpolatorAddAnimTime(interpolator, 0);
    EXPECT_EQ(scalarInterpolations, 0);
    EXPECT_EQ(interpolator->pNextFrame, nullptr);
    QzAnimInterpolatorAddAnimTime(interpolator, 0.3f);
    // A second interpolator goes straight to the same time without a rewind. Equal keyframes and
    // an equal reading position show that the replay leaves no trace of the detour, which
    // comparing the values alone would not prove.
    other = QzAnimInterpolatorCreate(1, 12);
    QzAnimInterpolatorSetCurrentAnim(other, ramp);
    QzAnimInterpolatorAddAnimTime(other, interpolator->currentTime);
    EXPECT_EQ(Slot(interpolator, 0)->header.keyFrame1, Slot(other, 0)->header.keyFrame1);
    EXPECT_EQ(Slot(interpolator, 0)->header.keyFrame2, Slot(other, 0)->header.keyFrame2);
    EXPECT_EQ(interpolator->pNextFrame, other->pNextFrame);
    EXPECT_NEAR(Value(interpolator, 0), 0.4f, 1e-6f);
}

// Setting the time moves by the difference from the current time, forwards or backwards. With no
// difference it must succeed without interpolating, which the shared counter shows; 0.6 is then
// left by a step back to 0.3.
TEST_F(QzAnimInterpTest, SetCurrentTimeToTheCurrentTimeChangesNothing) {
    QzAnimInterpolatorSetCurrentTime(interpolator, 0.6f);
    EXPECT_NEAR(Value(interpolator, 0), 0.6f, 1e-6f);
    scalarInterpolations = 0;
    EXPECT_TRUE(QzAnimInterpolatorSetCurrentTime(interpolator, 0.6f));
    EXPECT_EQ(scalarInterpolations, 0);
    QzAnimInterpolatorSetCurrentTime(interpolator, 0.3f);
    EXPECT_NEAR(Value(interpolator, 0), 0.3f, 1e-6f);
}

TEST_F(QzAnimInterpTest, BadTimesAndDurationsNeverHang) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A negative step would turn an advance into a rewind, and no finite time results from NaN or
    // infinity. Such steps are refused before the time changes, as the check for 0 below confirms.
    for (float bad : {-0.5f, nan, inf}) {
        EXPECT_FALSE(QzAnimInterpolatorAddAnimTime(interpolator, bad)) << bad;
        EXPECT_FALSE(QzAnimInterpolatorSubAnimTime(interpolator, bad)) << bad;
    }
    EXPECT_FALSE(QzAnimInterpolatorSetCurrentTime(interpolator, nan));
    EXPECT_EQ(interpolator->currentTime, 0.0f);

    // Without a positive duration there is nothing to wrap by, and reducing a time by 0 would not
    // end. The calls succeed without looping, and a rewind of 5 after an advance of 3 stops at 0.
    for (float duration : {0.0f, -1.0f, nan}) {
        ramp->duration = duration;
        QzAnimInterpolatorSetCurrentAnim(interpolator, ramp);
        loops.calls = 0;
        EXPECT_TRUE(QzAnimInterpolatorAddAnimTime(interpolator, 3.0f)) << duration;
        EXPECT_EQ(loops.calls, 0) << duration;
        EXPECT_TRUE(QzAnimInterpolatorSubAnimTime(interpolator, 5.0f)) << duration;
        EXPECT_EQ(interpolator->currentTime, 0.0f) << duration;
    }
}

TEST_F(QzAnimInterpTest, NodesFollowTheirOwnKeyFrames) {
    // Three nodes with keyframes at different times; node n has value n + time.
    const std::vector<std::vector<ScalarKey>> nodes = {
        {{0, 0}, {0.3f, 0.3f}, {0.6f, 0.6f}, {2, 2}},
        {{0, 1}, {1, 2}, {2, 3}},
        {{0, 2}, {0.1f, 2.1f}, {0.2f, 2.2f}, {1.5f, 3.5f}, {2, 4}},
    };
    // The keyframes of the three nodes are mixed in one array, so each has to find the slot that
    // waits for it by its link to the previous one. Straight lines of slope 1 make n + time right
    // in every segment.
    anim = test::MakeScalarAnimation(nodes, 2);
    other = QzAnimInterpolatorCreate(3, 12);
    ASSERT_TRUE(QzAnimInterpolatorSetCurrentAnim(other, anim));
    // The steps add up to 2.35, so the last one wraps to 0.35 and each node has to start over from
    // its first keyframes.
    for (float step : {0.05f, 0.2f, 0.4f, 0.7f, 0.5f, 0.1f, 0.4f}) {
        QzAnimInterpolatorAddAnimTime(other, step);
        for (int32_t n = 0; n < 3; ++n)
            EXPECT_NEAR(Value(other, n), n + other->currentTime, 1e-5f) << n << " at " << other->currentTime;
    }
    // Goes back over the start, from 0.35 to 1.8, and then forward over the end to 0.1, so the
    // replay after a rewind is tested together with a wrap. No message may appear, as it would
    // mean a keyframe that found no slot.
    QzAnimInterpolatorSubAnimTime(other, 0.55f);
    QzAnimInterpolatorAddAnimTime(other, 0.3f);
    for (int32_t n = 0; n < 3; ++n) EXPECT_NEAR(Value(other, n), n + other->currentTime, 1e-5f);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(QzAnimInterpTest, BrokenLinksStopTheKeyFrameSearch) {
    // Keyframe 2 claims to follow keyframe 0, which no node holds as keyFrame2.
    Frame(ramp, 2)->header.prevFrame = Frame(ramp, 0);
    // Restarting fills the slot with keyframes 0 and 1 again. Moving to 0.75 then needs keyframe
    // 2, whose link names keyframe 0, while the slot's second keyframe is 1. The search has to
    // give up with one report, and the advance still succeeds.
    QzAnimInterpolatorSetCurrentAnim(interpolator, ramp);
    EXPECT_TRUE(QzAnimInterpolatorAddAnimTime(interpolator, 0.75f));
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_NE(Messages()[0].find("Infinite loop"), std::string::npos);
    }
    // A link outside the array is never followed.
    Frame(ramp, 2)->header.prevFrame = Frame(ramp, 0) + 17;
    // The ramp has four keyframes, so a link to index 17 lies outside them. It may be compared but
    // not read through.
    QzAnimInterpolatorSetCurrentAnim(interpolator, ramp);
    EXPECT_TRUE(QzAnimInterpolatorAddAnimTime(interpolator, 0.75f));
    debug.reports.clear();
}

TEST_F(QzAnimInterpTest, KeyFrameCallBacksOfAnotherScheme) {
    // Kept to show that a refused change leaves the installed callbacks alone; a partial change
    // would mix functions of two keyframe layouts.
    const auto blend = interpolator->keyFrameBlendCB;
    EXPECT_FALSE(QzAnimInterpolatorSetKeyFrameCallBacks(interpolator, 999));
    EXPECT_EQ(PendingErrorText(), "1B7/2");
    EXPECT_EQ(interpolator->keyFrameBlendCB, blend);
    // Slots too small for the scheme's keyframes are not given its callbacks.
    EXPECT_FALSE(QzAnimInterpolatorSetKeyFrameCallBacks(interpolator, test::rotTransSchemeId));
    EXPECT_EQ(interpolator->keyFrameBlendCB, blend);
    // 36 given bytes are the size of this scheme's keyframes, so the slots are large enough.
    // Callbacks can be installed before any animation is set.
    QzAnimInterpolator* wide = QzAnimInterpolatorCreate(2, 36);
    ASSERT_NE(wide, nullptr);
    EXPECT_TRUE(QzAnimInterpolatorSetKeyFrameCallBacks(wide, test::rotTransSchemeId));
    EXPECT_NE(wide->keyFrameBlendCB, nullptr);
    QzAnimInterpolatorDestroy(wide);
    debug.reports.clear();
}

// The poses are chosen so that a sum or a mix tells which nodes went into it: tens come from the
// base, hundreds from the delta, and the half from the time 0.5.
class QzAnimCombineTest : public test::AnimEngineTest {
protected:
    void SetUp() override {
        AnimEngineTest::SetUp();
        // Four nodes; node n holds 10 n + time; the delta animation holds 100 n.
        std::vector<std::vector<ScalarKey>> base, delta;
        for (int32_t n = 0; n < 4; ++n) {
            base.push_back({{0, 10.0f * n}, {1, 10.0f * n + 1}});
            delta.push_back({{0, 100.0f * n}, {1, 100.0f * n}});
        }
        baseAnim = test::MakeScalarAnimation(base, 1);
        deltaAnim = test::MakeScalarAnimation(delta, 1);
        // The loop variable is a reference so that the new pointers land in the array. All three
        // start on the base; the second is then switched to the delta and the first moved to 0.5,
        // leaving the third at 0 as the usual output.
        for (QzAnimInterpolator*& i : full) {
            i = QzAnimInterpolatorCreate(4, 12);
            ASSERT_TRUE(QzAnimInterpolatorSetCurrentAnim(i, baseAnim));
        }
        QzAnimInterpolatorSetCurrentAnim(full[1], deltaAnim);
        QzAnimInterpolatorAddAnimTime(full[0], 0.5f);
    }

    void TearDown() override {
        // Sub-interpolators are separate objects and are destroyed on their own, whatever happens
        // to their parent. The animations go last.
        for (QzAnimInterpolator* i : full) QzAnimInterpolatorDestroy(i);
        for (QzAnimInterpolator* i : subs) QzAnimInterpolatorDestroy(i);
        QzAnimAnimationDestroy(baseAnim);
        QzAnimAnimationDestroy(deltaAnim);
        AnimEngineTest::TearDown();
    }

    // The parent is full[0] for every range. The sub-interpolator is recorded before its animation
    // is set, so that it is released even when that step fails, and it plays from time 0,
    // independent of the parent's 0.5.
    QzAnimInterpolator* Sub(int32_t start, int32_t count, QzAnimAnimation* animation) {
        QzAnimInterpolator* sub = QzAnimInterpolatorCreateSubInterpolator(full[0], start, count, -1);
        EXPECT_NE(sub, nullptr);
        if (sub == nullptr) return nullptr;
        subs.push_back(sub);
        EXPECT_TRUE(QzAnimInterpolatorSetCurrentAnim(sub, animation));
        return sub;
    }

    // The slot values as text.
    static std::string Values(QzAnimInterpolator* interpolator) {
        // lround takes halves away from zero, so 0.5 reads as 1 and 20.5 as 21, while 0.25 reads
        // as 0. Keep this in mind when working out an expected text.
        std::string text;
        for (int32_t n = 0; n < interpolator->numNodes; ++n)
            text += (n ? " " : "") + std::to_string(static_cast<int>(std::lround(Value(interpolator, n))));
        return text;
    }

    QzAnimAnimation* baseAnim = nullptr;
    QzAnimAnimation* deltaAnim = nullptr;
    QzAnimInterpolator* full[3] = {};  // base at 0.5, delta, base at 0
    std::vector<QzAnimInterpolator*> subs;
};

TEST_F(QzAnimCombineTest, CopyBlendAndAdd) {
    ASSERT_TRUE(QzAnimInterpolatorCopy(full[2], full[0]));
    EXPECT_EQ(Values(full[2]), "1 11 21 31");  // 10 n + 0.5, rounded
    ASSERT_TRUE(QzAnimInterpolatorAddTogether(full[2], full[0], full[1]));
    // The sums are 0.5, 110.5, 220.5 and 330.5 before rounding.
    EXPECT_EQ(Values(full[2]), "1 111 221 331");
    ASSERT_TRUE(QzAnimInterpolatorBlend(full[2], full[0], full[1], 0.5f));
    // Halfway between the poses lie 0.25, 55.25, 110.25 and 165.25. The output's earlier contents
    // do not enter into it.
    EXPECT_EQ(Values(full[2]), "0 55 110 165");

    // Unequal node counts or slot sizes are refused with nothing written.
    QzAnimInterpolator* three = QzAnimInterpolatorCreate(3, 12);
    QzAnimInterpolator* wide = QzAnimInterpolatorCreate(4, 36);
    // One differs in the number of nodes, the other in the size of its slots. Each takes a turn as
    // input or output, since a mismatch in either place would read or write outside the slots.
    for (QzAnimInterpolator* odd : {three, wide}) {
        EXPECT_FALSE(QzAnimInterpolatorCopy(full[2], odd));
        EXPECT_FALSE(QzAnimInterpolatorCopy(odd, full[2]));
        EXPECT_FALSE(QzAnimInterpolatorBlend(full[2], full[0], odd, 0.5f));
        EXPECT_FALSE(QzAnimInterpolatorAddTogether(full[2], odd, full[1]));
    }
    EXPECT_EQ(Values(full[2]), "0 55 110 165");
    QzAnimInterpolatorDestroy(three);
    QzAnimInterpolatorDestroy(wide);
    debug.reports.clear();
}

TEST_F(QzAnimCombineTest, SubInterpolatorRanges) {
    // A range needs a start of at least 0, a count of at least 1, and an end within the parent's
    // four nodes. {3, 2} starts inside but would reach node 4, which does not exist.
    const struct {
        int32_t start;
        int32_t count;
    } refused[] = {{4, 1}, {-1, 1}, {0, 5}, {3, 2}, {1, 0}};
    for (const auto& r : refused)
        EXPECT_EQ(QzAnimInterpolatorCreateSubInterpolator(full[0], r.start, r.count, -1), nullptr)
            << r.start << "+" << r.count;
    // A sub-hierarchy may span its whole parent, so may its interpolator.
    QzAnimInterpolator* whole = QzAnimInterpolatorCreateSubInterpolator(full[0], 0, 4, -1);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->numNodes, 4);
    QzAnimInterpolatorDestroy(whole);
    QzAnimInterpolator* sub = Sub(1, 2, deltaAnim);
    EXPECT_EQ(sub->parentInterpolator, full[0]);
    EXPECT_EQ(sub->parentOffset, 1);
    EXPECT_EQ(sub->subInterpolatorFlag, 1);
    // The size of -1 given by Sub means that the slots are as large as the parent's, which lets
    // the two be combined.
    EXPECT_EQ(sub->maxInterpKeyFrameSize, full[0]->maxInterpKeyFrameSize);
    // The animation's own nodes go into the slots from 0 on. The offset of 1 matters only when the
    // slots are combined with a full pose.
    EXPECT_EQ(Values(sub), "0 100");  // the delta's nodes 0 and 1
    debug.reports.clear();
}

TEST_F(QzAnimCombineTest, BlendingWithASubInterpolator) {
    QzAnimInterpolator* sub = Sub(1, 2, deltaAnim);  // values 0, 100 for parent nodes 1, 2
    // The sub-interpolator second: outside its range the first input is copied.
    ASSERT_TRUE(QzAnimInterpolatorBlendSubInterpolator(full[2], full[0], sub, 0.5f));
    EXPECT_EQ(Values(full[2]), "1 5 60 31");  // (10.5 + 0) / 2, (20.5 + 100) / 2
    // The sub-interpolator first: outside its range the second input is copied.
    ASSERT_TRUE(QzAnimInterpolatorBlendSubInterpolator(full[2], sub, full[0], 0.25f));
    // The factor weighs the second input, so 0.25 leaves three quarters to the sub-interpolator:
    // 0.25 x 10.5 = 2.6 and 0.75 x 100 + 0.25 x 20.5 = 80.1. Swapping the inputs without turning
    // the factor round changes the result.
    EXPECT_EQ(Values(full[2]), "1 3 80 31");
    // The output a sub-interpolator: its own range of both inputs.
    QzAnimInterpolator* out = Sub(1, 2, baseAnim);
    ASSERT_TRUE(QzAnimInterpolatorBlendSubInterpolator(out, full[0], full[1], 1.0f));
    // A factor of 1 gives the second input alone. Slot 0 of the output stands for parent node 1,
    // so the values are those of nodes 1 and 2.
    EXPECT_EQ(Values(out), "100 200");

    // In place: the output is the full input.
    QzAnimInterpolatorCopy(full[2], full[0]);
    // Gives the same result as with a separate output, so each slot is read before it is
    // overwritten.
    ASSERT_TRUE(QzAnimInterpolatorBlendSubInterpolator(full[2], full[2], sub, 0.5f));
    EXPECT_EQ(Values(full[2]), "1 5 60 31");

    // Ranges that do not meet are refused.
    QzAnimInterpolator* tail = Sub(2, 2, baseAnim);
    // The output covers parent nodes 1 and 2 and the input 2 and 3. Sharing node 2 is not enough:
    // two sub-interpolators must cover the same range.
    EXPECT_FALSE(QzAnimInterpolatorBlendSubInterpolator(out, tail, full[0], 0.5f));
    QzAnimInterpolator* three = QzAnimInterpolatorCreate(3, 12);
    // A full output has to match the full input's number of nodes, and three is one short.
    EXPECT_FALSE(QzAnimInterpolatorBlendSubInterpolator(three, full[0], sub, 0.5f));
    QzAnimInterpolatorDestroy(three);
    debug.reports.clear();
}

TEST_F(QzAnimCombineTest, AddingASubInterpolator) {
    QzAnimInterpolator* sub = Sub(2, 2, deltaAnim);  // values 0, 100 for parent nodes 2, 3
    // Fills the output with recognisable values first, because adding leaves nodes outside the
    // range as they were, unlike blending, which copies them from the full input.
    QzAnimInterpolatorCopy(full[2], full[1]);         // 0 100 200 300
    ASSERT_TRUE(QzAnimInterpolatorAddSubInterpolator(full[2], full[0], sub));
    // Node 2 is 20.5 + 0 and node 3 is 30.5 + 100, both rounded up.
    EXPECT_EQ(Values(full[2]), "0 100 21 131");  // nodes outside the range untouched
    QzAnimInterpolator* out = Sub(2, 2, baseAnim);
    ASSERT_TRUE(QzAnimInterpolatorAddSubInterpolator(out, full[0], sub));
    // With a sub-interpolator as output the same two sums land in its slots 0 and 1.
    EXPECT_EQ(Values(out), "21 131");
    QzAnimInterpolator* wide = QzAnimInterpolatorCreate(4, 36);
    EXPECT_FALSE(QzAnimInterpolatorAddSubInterpolator(wide, full[0], sub));
    QzAnimInterpolatorDestroy(wide);
    debug.reports.clear();
}

TEST_F(QzAnimCombineTest, MakeDeltaRewritesKeyFramesAgainstThePose) {
    // Changes the keyframes in place, with the pose at time 0.5 as the reference. Interpolators
    // playing this animation keep the values computed before.
    ASSERT_TRUE(QzAnimAnimationMakeDelta(baseAnim, 4, 0.5f));
    // Each node's keyframes now hold value - (10 n + 0.5).
    for (int32_t i = 0; i < 8; ++i) {
        // Works because the array holds the four keyframes at time 0 and then the four at time 1,
        // both in node order. Node 3 at time 1, for example, is index 7: 31 - 30.5 = 0.5.
        const int32_t node = i % 4;
        const float time = i < 4 ? 0.0f : 1.0f;
        EXPECT_FLOAT_EQ(Frame(baseAnim, i)->value, time - 0.5f) << i << " node " << node;
    }
    QzAnimInterpInfo none = test::ScalarScheme();
    none.typeID = 9;
    // Making a delta needs this callback to take the pose out of each keyframe; a scheme without
    // it is refused.
    none.keyFrameMulRecipCB = nullptr;
    QzAnimRegisterInterpolationScheme(&none);
    QzAnimAnimation* plain = QzAnimAnimationCreate(9, 2, 0, 1);
    EXPECT_FALSE(QzAnimAnimationMakeDelta(plain, 1, 0));
    QzAnimAnimationDestroy(plain);
    debug.reports.clear();
}

TEST_F(QzAnimCombineTest, NullArgumentsReturnTheFailureValue) {
    // Not a null argument but treated alike: an interpolator needs at least one node.
    EXPECT_EQ(QzAnimInterpolatorCreate(0, 12), nullptr);
    EXPECT_FALSE(QzAnimInterpolatorSetCurrentAnim(nullptr, baseAnim));
    EXPECT_FALSE(QzAnimInterpolatorSetCurrentAnim(full[0], nullptr));
    EXPECT_FALSE(QzAnimInterpolatorAddAnimTime(nullptr, 1));
    EXPECT_FALSE(QzAnimInterpolatorCopy(nullptr, full[0]));
    EXPECT_FALSE(QzAnimInterpolatorBlendSubInterpolator(full[0], nullptr, full[1], 0));
    EXPECT_EQ(QzAnimInterpolatorCreateSubInterpolator(nullptr, 0, 1, -1), nullptr);
    // Valid but without an animation, so there are no keyframes and no duration to advance
    // through.
    QzAnimInterpolator* idle = QzAnimInterpolatorCreate(1, 12);
    EXPECT_FALSE(QzAnimInterpolatorAddAnimTime(idle, 1));  // no animation yet
    QzAnimInterpolatorDestroy(idle);
    debug.reports.clear();
}

}  // namespace
