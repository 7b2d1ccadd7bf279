// Blend trees: node types' lengths and frames, two-way blends, selectors,
// repeats, clips, degenerate nodes; and the shared frame helpers.
#include <cmath>

#include "modules/vehicleai/roadnetwork.h"
#include "rt_cct/cctblendstack.h"
#include "tests/rt_cct/chrcntltreefixture.h"

namespace test {
namespace {

// Bone 0's translation x: the frame its animation was sampled at (the root's
// is root motion, which speed nodes divide).
float Tx(const AnimFrame* pose) { return pose ? pose->bones[0].translation.x : NAN; }

CctNodeDesc Node(uint8_t type, int16_t slot, std::vector<uint32_t> params, std::vector<CctNodeDesc> children) {
    CctNodeDesc n{type, slot, std::move(params)};
    n.children = std::move(children);
    return n;
}

TEST(ChrCntlFrames, WrapCarryOnAndWrapTest) {
    EXPECT_FLOAT_EQ(ChrCntl_WrapFrame(25.0f, 20.0f), 5.0f);
    EXPECT_FLOAT_EQ(ChrCntl_WrapFrame(19.5f, 20.0f), 19.5f);
    EXPECT_FLOAT_EQ(ChrCntl_WrapFrame(-3.0f, 20.0f), -3.0f);  // negative frames are not wrapped
    EXPECT_FLOAT_EQ(ChrCntl_CarryOnFrame(12.0f, 10.0f, 5.0f, 2), 12.0f);
    EXPECT_FLOAT_EQ(ChrCntl_CarryOnFrame(12.0f, 10.0f, 5.0f, 1), 17.0f);
    EXPECT_FLOAT_EQ(ChrCntl_CarryOnFrame(12.0f, 10.0f, 5.0f, 0), 17.0f);
    EXPECT_FLOAT_EQ(ChrCntl_CarryOnFrame(12.0f, 10.0f, 9.0f, 0), 19.0f);  // the end of the cycle
    EXPECT_FLOAT_EQ(ChrCntl_CarryOnFrame(3.0f, 0.0f, 9.0f, 0), 3.0f);     // length 0 counts as 1
    struct Case {
        float t, tPrev;
        uint32_t flags;
        bool wrapped;
    } cases[] = {{2, 5, 0, true}, {5, 2, 0, false}, {1, 0.5f, 0, true}, {5, 2, 1, true},
                 {5, 2, 3, false}, {2, 5, 2, false}};
    for (const Case& c : cases) EXPECT_EQ(ChrCntl_PlaybackWrapped(c.t, c.tPrev, c.flags), c.wrapped) << c.t << " " << c.flags;
}

class BlendTreeTest : public TreeFixture {};

TEST_F(BlendTreeTest, SequenceTransitionAndClampNodes) {
    CctNodeDesc sequence = Node(2, 0, {}, {AnimNode(0, 1), AnimNode(1, 2)});
    CctNodeDesc transition = Node(1, 0, {CctF(10), CctF(5), CctF(0), CctF(0)}, {AnimNode(0, 1), AnimNode(1, 2)});
    CctNodeDesc clamp = Node(9, 0, {CctF(3), CctF(6)}, {AnimNode(0, 1)});
    Setup({RampAnim("a", 10, 0.0f), RampAnim("b", 20, 100.0f)}, {sequence, transition, clamp});
    EXPECT_FLOAT_EQ(Length(0), 30.0f);
    EXPECT_FLOAT_EQ(Tx(Eval(0, 12.0f, 11.0f)), 102.0f);
    EXPECT_FLOAT_EQ(Tx(Eval(0, 35.0f, 34.0f)), 105.0f);  // past the end: the last child at 35 - 30
    EXPECT_FLOAT_EQ(Length(1), 30.0f);                   // 10 + max(5, 20)
    // At 12 inside the blend: weight 3 / 6; the old child carried on to 12 (its cycle ends at 9).
    EXPECT_FLOAT_EQ(Tx(Eval(1, 12.0f, 11.0f)), 0.5f * 2.0f + 0.5f * 102.0f);
    EXPECT_FLOAT_EQ(Tx(Eval(1, 4.0f, 3.0f)), 4.0f);
    EXPECT_FLOAT_EQ(Tx(Eval(1, 17.0f, 16.0f)), 107.0f);
    EXPECT_FLOAT_EQ(Length(2), 4.0f);  // min(6 - 3 + 1, 10)
    EXPECT_FLOAT_EQ(Tx(Eval(2, 1.0f, 0.0f)), 4.0f);
    EXPECT_FLOAT_EQ(Tx(Eval(2, 5.0f, 4.0f)), 6.0f);
}

TEST_F(BlendTreeTest, TwoWayBlendsPlayBothChildrenAtOnePhase) {
    CctNodeDesc byConstant = Node(7, 0, {CctF(0.25f)}, {AnimNode(0, 1), AnimNode(1, 2)});
    CctNodeDesc longest = Node(21, 0, {0, CctF(0), CctF(4), 3}, {AnimNode(0, 1), AnimNode(1, 2)});
    Setup({RampAnim("a", 20, 0.0f), RampAnim("b", 40, 100.0f)}, {byConstant, longest});
    EXPECT_FLOAT_EQ(Length(0), 25.0f);
    // Frame 5 of a 25-frame cycle: phase 0.2, so frames 4 and 8.
    AnimFrame* pose = Eval(0, 5.0f, 5.0f, CHRCNTL_EVAL_SYNCHRONISED);
    EXPECT_NEAR(Tx(pose), 0.75f * 4.0f + 0.25f * 108.0f, 1e-4f);
    EXPECT_FALSE(view->blendStack->IsNonEmpty());
    EXPECT_FLOAT_EQ(Length(1), 40.0f);
    // A variable of 0 over divisor 4 weighs 0: child 0 alone.
    EXPECT_FLOAT_EQ(Tx(Eval(1, 10.0f, 10.0f, CHRCNTL_EVAL_SYNCHRONISED)), 5.0f);
}

TEST_F(BlendTreeTest, DivisorZeroWeighsZero) {
    CctNodeDesc blend = Node(5, 0, {0, CctF(0), CctF(0), 3}, {AnimNode(0, 1), AnimNode(1, 2)});
    CctNodeDesc weight = Node(16, 0, {0, CctF(0), CctF(0)}, {AnimNode(1, 1)});
    Setup({RampAnim("a", 10, 0.0f), RampAnim("b", 10, 100.0f)}, {blend, weight});
    EXPECT_FLOAT_EQ(Tx(Eval(0, 3.0f, 3.0f)), 3.0f);
    EXPECT_FLOAT_EQ(Tx(Eval(1, 3.0f, 3.0f)), 0.0f);  // translation times weight 0
}

TEST_F(BlendTreeTest, SelectorsChooseByWeightAndRange) {
    CctNodeDesc random = Node(3, 0, {5, 0, CctF(0)}, {AnimNode(0, 1), AnimNode(1, 2)});
    random.children[0].parentData = {CctF(1.0f)};
    random.children[1].parentData = {CctF(3.0f)};
    CctNodeDesc range = Node(6, 0, {5, 0, 1, CctF(0)}, {AnimNode(0, 1), AnimNode(1, 2)});
    range.children[0].parentData = {CctF(0.0f), CctF(1.0f)};
    range.children[1].parentData = {CctF(1.0f), CctF(2.0f)};
    CctNodeDesc empty = Node(3, 0, {5, 0, CctF(0)}, {});
    Setup({RampAnim("a", 10, 0.0f), RampAnim("b", 10, 100.0f)}, {random, range, empty});
    // Playing (not paused), so a wrap chooses again.
    view->frame = 1.0f;
    view->prevFrame = 0.0f;
    // r = 0.941957: 3.77 of 4 lies past the first child's 1.
    g_randomFloatCounter = 0;
    EXPECT_FLOAT_EQ(Tx(Eval(0, 1.0f, 0.0f)), 101.0f);
    // r = 0.097407: 0.39 lies within the first child's 1.
    g_randomFloatCounter = 4;
    EXPECT_FLOAT_EQ(Tx(Eval(0, 1.0f, 0.0f)), 1.0f);
    g_randomFloatCounter = 0;
    // Variable 0 (none registered) lies in 0..1 and 1..2 is not reached: the first.
    EXPECT_FLOAT_EQ(Tx(Eval(1, 2.0f, 1.0f)), 2.0f);
    EXPECT_EQ(Eval(2, 1.0f, 0.0f), nullptr);
}

TEST_F(BlendTreeTest, SelectorFadesFromTheRememberedChoice) {
    CctNodeDesc random = Node(3, 0, {5, 0, CctF(10)}, {AnimNode(0, 1), AnimNode(1, 2)});
    random.children[0].parentData = {CctF(1.0f)};
    random.children[1].parentData = {CctF(3.0f)};
    Setup({RampAnim("a", 10, 0.0f), RampAnim("b", 10, 100.0f)}, {random});
    view->frame = 1.0f;
    view->prevFrame = 0.0f;
    g_randomFloatCounter = 4;  // the first child
    EXPECT_FLOAT_EQ(Tx(Eval(0, 1.0f, 0.0f)), 1.0f);
    g_randomFloatCounter = 0;  // the second, after a wrap from 5 to 2
    EXPECT_NEAR(Tx(Eval(0, 2.0f, 5.0f)), 0.8f * 5.0f + 0.2f * 102.0f, 1e-4f);
    EXPECT_EQ(view->lastChoice, 0);
    // The weight follows t over the fade; the old choice stays at its frame.
    EXPECT_NEAR(Tx(Eval(0, 9.0f, 8.0f)), 0.1f * 5.0f + 0.9f * 109.0f, 1e-4f);
    g_randomFloatCounter = 0;
}

TEST_F(BlendTreeTest, RepeatDrawsItsCountOnWrap) {
    CctNodeDesc repeat = Node(17, 0, {0, 7, CctF(1), CctF(3)}, {AnimNode(0, 1)});
    Setup({RampAnim("a", 10, 0.0f)}, {repeat});
    EXPECT_FLOAT_EQ(Length(0), 10.0f);  // count 0
    g_randomFloatCounter = 4;           // r = 0.097407: count 1 + 3 × r
    Eval(0, 1.0f, 0.0f);                // the first pass through frame 1 wraps
    const float count = 1.0f + 3.0f * 0.097407f;
    EXPECT_FLOAT_EQ(view->nodeValues->data[7], count);
    EXPECT_FLOAT_EQ(view->nodeValues->data[0], (count + 1.0f) * 10.0f);
    EXPECT_TRUE(view->flags & 0x4);
    g_randomFloatCounter = 0;
}

TEST_F(BlendTreeTest, RepeatKeepsItsCountWhenItsLengthSlotGrowsTheValues) {
    // Over values no slot of which was touched yet (as a transition's history
    // has), the count's slot (0) is read first; the node's own length slot,
    // far past it, then grows the values and moves every slot.
    CctNodeDesc repeat = Node(17, 40, {0, 0, CctF(1), CctF(3)}, {AnimNode(0, 1)});
    Setup({RampAnim("a", 10, 0.0f)}, {repeat});
    Length(0);
    ChrCntl_FloatArray* values = ChrCntl_CreateFloatArray();
    g_randomFloatCounter = 4;
    EXPECT_NE(ChrCntl_EvalNode(view, Root(0), values, 1.0f, 0.0f, 0, 1.0f), nullptr);
    EXPECT_FLOAT_EQ(values->data[0], 1.0f + 3.0f * 0.097407f);
    EXPECT_GE(values->count, 41);
    ChrCntl_DestroyFloatArray(values);
    g_randomFloatCounter = 0;
}

TEST_F(BlendTreeTest, SpeedNodesScaleTimeAndZeroVariablesFreeze) {
    CctNodeDesc speed = Node(8, 0, {CctF(2.0f)}, {AnimNode(0, 1)});
    CctNodeDesc byVariable = Node(19, 0, {4, 0, 0}, {AnimNode(0, 1)});
    CctNodeDesc interpolated = Node(20, 0, {CctF(2.0f)}, {AnimNode(0, 1)});
    Setup({RampAnim("a", 10, 0.0f)}, {speed, byVariable, interpolated});
    EXPECT_FLOAT_EQ(Length(0), 20.0f);
    EXPECT_FLOAT_EQ(Tx(Eval(0, 8.0f, 7.0f)), 4.0f);
    EXPECT_FLOAT_EQ(Length(1), 10000.0f);  // a factor of 1000
    EXPECT_FLOAT_EQ(view->nodeValues->data[4], 1000.0f);
    EXPECT_NEAR(Tx(Eval(1, 500.0f, 499.0f)), 0.5f, 1e-4f);
    EXPECT_NEAR(Tx(Eval(2, 7.0f, 6.0f)), 3.5f, 1e-4f);  // between frames 3 and 4
}

TEST_F(BlendTreeTest, ClipSamplesItsStretchAndWrapsToFrame0) {
    CctNodeDesc clip{22, 0, {CctF(0), CctF(5), CctF(1)}};
    clip.anim = 0;
    CctNodeDesc offset{22, 0, {CctF(2), CctF(5), CctF(1)}};
    offset.anim = 0;
    Setup({RampAnim("a", 10, 0.0f)}, {clip, offset});
    EXPECT_FLOAT_EQ(Length(0), 6.0f);
    EXPECT_NEAR(Tx(Eval(0, 1.5f, 1.0f)), 1.5f, 1e-4f);
    EXPECT_NEAR(Tx(Eval(0, 5.5f, 5.0f)), 2.5f, 1e-4f);  // frame 5 blends into frame 0
    EXPECT_NEAR(Tx(Eval(0, 9.0f, 8.0f)), 0.0f, 1e-3f);  // limited to 5.999: frame 0 past 0.999
    EXPECT_FLOAT_EQ(Length(1), 4.0f);
    EXPECT_FLOAT_EQ(Tx(Eval(1, 1.0f, 0.0f)), 3.0f);
    EXPECT_EQ(Eval(0, 1.0f, 0.0f, CHRCNTL_EVAL_LENGTHS_ONLY), nullptr);
}

TEST_F(BlendTreeTest, DegenerateNodes) {
    CctNodeDesc unknown{30, 0};
    CctNodeDesc noAnim{0, 0};
    CctNodeDesc oneChild = Node(7, 0, {CctF(0.5f)}, {AnimNode(0, 1)});
    CctNodeDesc empty{12, 0};
    Setup({RampAnim("a", 10, 0.0f)}, {unknown, noAnim, oneChild, empty});
    EXPECT_EQ(Eval(0, 1.0f, 0.0f), nullptr);
    EXPECT_FLOAT_EQ(Length(0), 1.0f);
    EXPECT_EQ(Eval(1, 1.0f, 0.0f), nullptr);
    EXPECT_FLOAT_EQ(Length(1), 1.0f);
    EXPECT_EQ(Eval(2, 1.0f, 0.0f), nullptr);
    EXPECT_EQ(Eval(3, 1.0f, 0.0f), nullptr);
}

TEST_F(BlendTreeTest, NodeValuesGrowOnRead) {
    Setup({RampAnim("a", 10, 0.0f)}, {AnimNode(0, 1)});
    ChrCntl_FloatArray* values = ChrCntl_CreateFloatArray();
    EXPECT_EQ(*ChrCntl_GetNodeValue(values, 40), 0.0f);
    EXPECT_EQ(values->count, 41);
    *ChrCntl_GetNodeValue(values, 3) = 7.0f;
    EXPECT_EQ(*ChrCntl_GetNodeValue(values, 3), 7.0f);
    ChrCntl_DestroyFloatArray(values);
}

}  // namespace
}  // namespace test
