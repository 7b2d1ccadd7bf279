// The state machine: transition checks (windows, events, conditions, the
// off switch), start rules, history blending, the history ring, the default
// and built transitions, and condition operators.
#include <cmath>
#include <cstring>

#include "common/byteorder.h"
#include "rt_cct/cctblendstack.h"
#include "tests/rt_cct/chrcntltreefixture.h"

namespace test {
namespace {

// Drives a view through the state machine one call at a time and reads the outcome back from its
// frame, state hash and history ring. The ramp animations store base plus frame in bone 0's x, so
// one number shows which states were sampled, at which frames and with what weight. A null pose
// reads as NAN, which fails any float comparison. Most tests start from Two(), which leaves the
// view in s0 with transitions enabled; they then set view->frame by hand, because no clock runs
// here.
float Bone0X(const AnimFrame* pose) { return pose ? pose->bones[0].translation.x : NAN; }

class StateTest : public TreeFixture {
protected:
    // s0 plays a 30-frame ramp from 0, s1 a 40-frame ramp from 100.
    void Two(std::vector<CctTransitionDesc> transitions) {
        Setup({RampAnim("a", 30, 0.0f), RampAnim("b", 40, 100.0f)}, {AnimNode(0, 1), AnimNode(1, 1)},
              transitions);
        // Transition checks return 0 while this flag is set, so it has to be cleared before any
        // test expects one to fire.
        view->flags &= ~uint32_t(CHRCNTL_VIEW_NO_AUTO_TRANSITIONS);
        ChrCntl_EnterState(view, Hash(0), true, 0.0f);
    }
    // historyIndex is the slot to be written next, so the newest record lies one behind it. Adding
    // the ring size before subtracting keeps index 0 from going negative: it reads the last slot.
    const ChrCntl_StateHistory& LastRecord() const {
        return view->stateHistory[(view->historyIndex + CHRCNTL_HISTORY_RECORDS - 1) % CHRCNTL_HISTORY_RECORDS];
    }
    // A record keeps its transition delay and blend length as raw 32-bit words; copying the bytes
    // recovers the float without a numeric conversion.
    static float F(uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

TEST_F(StateTest, WindowEventsConditionsAndTheOffSwitch) {
    CctTransitionDesc windowed{"s0", "s1", 10.0f, 20.0f};
    // 0xFFFFFFFE is -2 as a signed event, so the check with -4 leaves it alone and the one with -2
    // fires it.
    CctTransitionDesc finished{"s0", "s1", 0.0f, 100.0f, 0xFFFFFFFEu};
    CctTransitionDesc gameEvent{"s0", "s1", 0.0f, 100.0f, 5u};
    CctTransitionDesc guarded{"s0", "s1", 0.0f, 100.0f, 6u};
    guarded.condition = {{7, 0.0f, 0, {{11, 2.0f}, {11, 1.0f}}}};  // 2 < 1: false
    // No state has this name, so even a matching event returns 0 and the view stays in s0.
    CctTransitionDesc missing{"s0", "nowhere", 0.0f, 100.0f, 7u};
    struct Case {
        std::vector<CctTransitionDesc> transitions;
        float frame;
        int32_t event;
        // The result is the 1-based position of the transition taken, 0 for none. With {guarded,
        // gameEvent} and event 5 the second entry fires, giving 2.
        int32_t fired;
    } cases[] = {
        {{windowed}, 20.0f, -4, 1},   {{windowed}, 20.5f, -4, 0}, {{windowed}, 9.0f, -1, 0},
        {{windowed}, 45.0f, -4, 1},  // wrapped into 30 frames: 15
        {{finished}, 5.0f, -4, 0},    {{finished}, 5.0f, -2, 1},  {{gameEvent}, 5.0f, -4, 0},
        {{gameEvent}, 5.0f, 5, 1},    {{guarded}, 5.0f, 6, 0},    {{missing}, 5.0f, 7, 0},
        {{guarded, gameEvent}, 5.0f, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " " << c.event);
        Two(c.transitions);
        view->frame = c.frame;
        EXPECT_EQ(ChrCntl_CheckTransitions(view, c.event), c.fired);
        EXPECT_EQ(view->stateHash, Hash(c.fired ? 1 : 0));
        // Each case builds a new character and bank, so the old pair is released in the order the
        // fixture's destructor uses. Clearing motionBank keeps that destructor from unbinding the
        // same bank again.
        TearDown();
        ChrCntl_UnbindMotionBank(motionBank, character);
        motionBank = nullptr;
    }
    // Frame 15 lies inside the 10 to 20 window, so the flag alone accounts for the 0.
    Two({windowed});
    view->frame = 15.0f;
    view->flags |= CHRCNTL_VIEW_NO_AUTO_TRANSITIONS;
    EXPECT_EQ(ChrCntl_CheckTransitions(view, -4), 0);
}

TEST_F(StateTest, StartRules) {
    // The rule picks the new state's first frame. -1 keeps the phase: 45 wraps to 15 of 30, half
    // way, so 20 of 40. 0 keeps the frame number, a positive rule counts from one (5 gives 4), and
    // another negative is a fraction of the new length (0.25 * 40 = 10). NAN starts at 0.
    struct Case {
        float rule, frame, start;
    } cases[] = {{-1.0f, 45.0f, 20.0f}, {0.0f, 7.0f, 7.0f}, {5.0f, 7.0f, 4.0f}, {-0.25f, 7.0f, 10.0f},
                 {NAN, 7.0f, 0.0f}};
    Two({});
    for (const Case& c : cases) {
        // Going back to s0 gives every case a 30-frame outgoing state; otherwise later cases would
        // leave s1, with its 40 frames.
        ChrCntl_EnterState(view, Hash(0), true, 0.0f);
        view->frame = c.frame;
        ChrCntl_TransitionWithParams(view, Hash(1), c.rule, 0.0f, 5.0f, 0, 0);
        EXPECT_FLOAT_EQ(view->frame, c.start) << c.rule;
        EXPECT_FLOAT_EQ(view->prevFrame, c.start);
        EXPECT_FLOAT_EQ(view->frameCount, 40.0f);
        EXPECT_FLOAT_EQ(LastRecord().start, c.start);
    }
}

TEST_F(StateTest, HistoryBlendsTheOutgoingState) {
    Two({});
    view->frame = 12.0f;
    // Rule 1 starts s1 at frame 0. The delay of 3 and blend of 6 put the blend between frames 3
    // and 9, and the mode 2 is stored in transition[2].
    ChrCntl_TransitionWithParams(view, Hash(1), 1.0f, 3.0f, 6.0f, 2, 0);
    const ChrCntl_StateHistory& r = LastRecord();
    EXPECT_FLOAT_EQ(r.frame, 12.0f);
    EXPECT_FLOAT_EQ(F(r.transition[0]), 3.0f);
    EXPECT_EQ(r.transition[2], 2u);
    EXPECT_TRUE(r.hasTransition);
    // view->frame is set along with t, so the transition queries after each call refer to the same
    // moment as the pose.
    auto eval = [&](float t) {
        ChrCntl_ResetFramePool();
        view->frame = t;
        return Bone0X(ChrCntl_EvalState(view, Root(1), view->nodeValues, t, t - 1.0f, 0, view->historyIndex));
    };
    EXPECT_FLOAT_EQ(eval(1.0f), 13.0f);                        // inside the delay: the old state alone
    // Three of the six blend frames have passed, hence 0.5. s0 stays at its recorded 12, though it
    // still moved on to 13 during the delay; s1 is at 6 - 3 = 3, so x is 57.5.
    EXPECT_NEAR(eval(6.0f), 0.5f * 12.0f + 0.5f * 103.0f, 1e-4f);  // weight 0.5, the old frame held
    EXPECT_TRUE(ChrCntl_IsTransitioning(view, view->historyIndex));
    EXPECT_FLOAT_EQ(eval(12.0f), 109.0f);  // over: the new state at t - delay
    EXPECT_FALSE(ChrCntl_IsTransitioning(view, view->historyIndex));
}

TEST_F(StateTest, EntryModeOneStartsTheNewStateAtZero) {
    Two({});
    view->frame = 12.0f;
    // With no delay and a blend of 4, frame 2 is the half-way point: 0.5 * 14 + 0.5 * 100 = 57. s1
    // only begins to advance once the blend is over, so at frame 10 it is at 6.
    ChrCntl_TransitionWithParams(view, Hash(1), 1.0f, 0.0f, 4.0f, 1, 1);
    view->frame = 2.0f;
    const float x = Bone0X(ChrCntl_EvalState(view, Root(1), view->nodeValues, 2.0f, 1.0f, 0, view->historyIndex));
    EXPECT_NEAR(x, 0.5f * 14.0f + 0.5f * 100.0f, 1e-4f);  // carried on to 14; the new one at 0
    view->frame = 10.0f;
    EXPECT_FLOAT_EQ(Bone0X(ChrCntl_EvalState(view, Root(1), view->nodeValues, 10.0f, 9.0f, 0, view->historyIndex)),
                    106.0f);  // over: t - delay - blend length
}

TEST_F(StateTest, NineEntriesWrapTheRingAndEntriesCarryNoTransition) {
    Two({});
    const uint16_t first = view->historyIndex;
    for (int i = 0; i < 9; ++i) ChrCntl_EnterState(view, Hash(i % 2), false, 0.0f);
    // Nine entries in eight slots leave the index one past where it began.
    EXPECT_EQ(view->historyIndex, (first + 9) % 8);
    for (const ChrCntl_StateHistory& r : view->stateHistory) EXPECT_FALSE(r.hasTransition);
    EXPECT_FALSE(ChrCntl_IsTransitioning(view, view->historyIndex));
    // Blending walks back through transitions only until the slot being written.
    for (int i = 0; i < 9; ++i) ChrCntl_TransitionWithParams(view, Hash(i % 2), 1.0f, 0.0f, 100.0f, 0, 0);
    // Every blend lasts 100 frames, so at frame 1 none has finished, and a walk back without a
    // stop would circle the ring.
    view->frame = 1.0f;
    EXPECT_NE(ChrCntl_EvalState(view, static_cast<const ChrCntl_Node*>(view->state), view->nodeValues, 1.0f, 0.0f, 0, view->historyIndex), nullptr);
}

TEST_F(StateTest, TriggerFallsBackToTheDefaultTransition) {
    // The only record leads from s1 to s0, so leaving s0 for s1 has to use the default: start 0,
    // no delay, a blend of 10.
    Two({{"s1", "s0", 0.0f, 100.0f}});
    view->frame = 8.0f;
    EXPECT_TRUE(ChrCntl_TriggerTransitionTo(view, Hash(1), false, 0.0f));
    EXPECT_EQ(view->stateHash, Hash(1));
    EXPECT_FLOAT_EQ(view->frame, 0.0f);
    EXPECT_FLOAT_EQ(F(LastRecord().transition[1]), 10.0f);
    EXPECT_FLOAT_EQ(F(LastRecord().transition[0]), 0.0f);
    // From s1 the record to s0 applies; it is also the one found.
    EXPECT_NE(ChrCntl_FindTransitionTo(view, Hash(0)), nullptr);
    EXPECT_EQ(ChrCntl_FindTransitionTo(view, Hash(1)), nullptr);
    view->frame = 5.0f;
    EXPECT_TRUE(ChrCntl_TriggerTransitionTo(view, Hash(0), true, 3.0f));
    EXPECT_FLOAT_EQ(view->frame, 3.0f);
    // A blend of 0 instead of 10 shows that the record was used and not the default.
    EXPECT_FLOAT_EQ(F(LastRecord().transition[1]), 0.0f);
}

TEST_F(StateTest, ConditionOperators) {
    Two({});
    // Operator 11 is a constant leaf that returns its value, as the 4.5 case shows.
    auto c = [](float v) { return CctConditionDesc{11, v}; };
    struct Case {
        CctConditionDesc condition;
        // Logic operators return 1 or 0, and 0.5 counts as false in operator 1. Operator 0 without
        // operands is true, operator 2 is true for three true operands and false for two, and
        // operator 7 is true when an operand is NAN, unlike a plain C++ less-than.
        float result;
    } cases[] = {
        {{0, 0, 0, {c(1), c(2)}}, 1}, {{0, 0, 0, {c(1), c(0)}}, 0}, {{0, 0, 0, {}}, 1},
        {{1, 0, 0, {c(0.5f), c(0)}}, 0}, {{1, 0, 0, {c(0), c(1)}}, 1},
        {{2, 0, 0, {c(1), c(1), c(1)}}, 1}, {{2, 0, 0, {c(1), c(1)}}, 0},
        {{3, 0, 0, {c(0)}}, 1}, {{3, 0, 0, {c(2)}}, 0},
        {{4, 0, 0, {c(2), c(2)}}, 1}, {{5, 0, 0, {c(2), c(2)}}, 0}, {{6, 0, 0, {c(3), c(2)}}, 1},
        {{7, 0, 0, {c(3), c(2)}}, 0}, {{7, 0, 0, {c(NAN), c(2)}}, 1}, {{8, 0, 0, {c(2), c(2)}}, 1},
        {{9, 0, 0, {c(3), c(2)}}, 0}, {{10, 0, 99, {}}, 0}, {c(4.5f), 4.5f}, {{12, 0, 0, {c(1)}}, 0},
    };
    for (const Case& k : cases) {
        CctCharacterDesc desc;
        desc.skeletons.push_back(CctChainSkeleton(1));
        // The transition is there only to carry the condition, which is then read back as
        // conditions[0] and evaluated directly, without a transition check.
        desc.transitions.push_back({"", "s0"});
        desc.transitions[0].condition = {k.condition};
        ChrCntl_Character* ch = CctImageCharacter(&Load(BuildCctCharacter(desc))->image);
        EXPECT_FLOAT_EQ(ChrCntl_EvalCondition(ch->conditions[0], view), k.result) << int(k.condition.op);
    }
}

// A global, because the variable table takes a plain function pointer that cannot capture a test's
// local.
float g_speedVariable = 1.0f;
float SpeedVariable(AnimViewInfo*, int32_t) { return g_speedVariable; }

// A length change stretches the cycles already played and scales the
// transition that led into the state; a blend inside its window hands game
// movement its timing.
TEST_F(StateTest, RecountStretchesPlayedCyclesAndTheLeadingTransition) {
    const ChrCntl_VariableFn variables[] = {{"speed", SpeedVariable}};
    ChrCntl_SetVariableFunctions(variables, 1);
    g_speedVariable = 1.0f;
    CctNodeDesc speed{19, 0, {4, 0, 0}};
    speed.children = {AnimNode(1, 1)};
    Setup({RampAnim("a", 30, 0.0f), RampAnim("b", 40, 100.0f)}, {AnimNode(0, 1), speed});
    ChrCntl_EnterState(view, Hash(0), true, 0.0f);
    view->frame = 12.0f;
    ChrCntl_TransitionWithParams(view, Hash(1), 1.0f, 3.0f, 6.0f, 0, 0);
    EXPECT_FLOAT_EQ(view->frameCount, 40.0f);

    view->movementStamp = view->stateChangeNumber;
    view->curTime = 10.0f;
    view->frame = 6.0f;
    ChrCntl_EvalState(view, Root(1), view->nodeValues, 6.0f, 5.0f, 0, view->historyIndex);
    const float fps = ChrCntl_GetFramesPerSecond(view);
    // At frame 6 the blend from 3 to 9 is half done, so it began 3 frames before curTime and ends
    // 3 frames after it, converted to seconds by the frame rate.
    EXPECT_FLOAT_EQ(view->transitionEnd, 3.0f / fps + 10.0f);
    EXPECT_FLOAT_EQ(view->transitionStart, 10.0f - 3.0f / fps);

    g_speedVariable = 0.5f;
    ChrCntl_EnterNode(view, Root(1), view->nodeValues);
    view->frame = 45.0f;
    view->flags |= 0x10;
    ChrCntl_RecountFrames(view);
    // Half speed doubles the 40 frames to 80. Frame 45 was 5 frames into the second cycle, and 45
    // + 40 = 85 still is; the delay and blend double with the length, from 3 and 6 to 6 and 12.
    EXPECT_FLOAT_EQ(view->frameCount, 80.0f);
    EXPECT_FLOAT_EQ(view->frame, 85.0f);  // one whole cycle played, stretched by 40
    EXPECT_FLOAT_EQ(F(LastRecord().transition[0]), 6.0f);
    EXPECT_FLOAT_EQ(F(LastRecord().transition[1]), 12.0f);
    EXPECT_FLOAT_EQ(LastRecord().start, 0.0f);
}

// Every node type, curve type, keyframe class and condition operator on one
// path: the character walks its transitions from state to state.
TEST_F(StateTest, AnimatedCharacterWalksThroughEveryState) {
    // This test keeps its own bank and leaves the fixture's motionBank null, so it must unbind the
    // bank itself at the end.
    ChrCntl_Character* ch = Character(CctAnimatedCharacter(kTreeBones));
    ChrCntl_MotionBank* bank = Bank(CctAnimatedBank(kTreeBones));
    ChrCntl_BindMotionBank(bank, ch);
    AnimViewInfo* v = View(ch, true);
    ASSERT_TRUE(lastInit);
    v->flags &= ~uint32_t(CHRCNTL_VIEW_NO_AUTO_TRANSITIONS);
    ChrCntl_EnterState(v, CommonHash("idle"), true, 0.0f);
    int poses = 0, fired = 0;
    for (int step = 0; step < 400; ++step) {
        // Poses come from a shared pool, so it is emptied before each step to keep 400 evaluations
        // from using it up.
        ChrCntl_ResetFramePool();
        v->prevFrame = v->frame;
        v->frame += 0.75f;
        poses += ChrCntl_EvalState(v, static_cast<const ChrCntl_Node*>(v->state), v->nodeValues, v->frame,
                                   v->prevFrame, 0x80, v->historyIndex) != nullptr;
        EXPECT_FALSE(v->blendStack->IsNonEmpty());
        // Multiples of 7 send event 5, other multiples of 5 send -2 and the rest send -4; step 35
        // therefore sends 5.
        fired += ChrCntl_CheckTransitions(v, step % 7 == 0 ? 5 : (step % 5 == 0 ? -2 : -4)) != 0;
    }
    EXPECT_GT(poses, 200);  // the odd nodes of "misc" and exhausted pools give none
    EXPECT_GT(fired, 8);
    ChrCntl_UnbindMotionBank(bank, ch);
}

}  // namespace
}  // namespace test
