// Blend trees: node values, the three per-type operation tables over the 25
// node types, and the shared pieces (wrapping, remapping, carry-on frames,
// time-scaled evaluation, two-way blends, selectors, clips).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "modules/vehicleai/randomfloat.h"
#include "rt_cct/cctblendstack.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "rt_cct/highlevel/chrcntlupdate.h"
#include "rt_cct/highlevel/eventsout.h"
#include "rt_cct/highlevel/gamemovement.h"

namespace {

using Node = ChrCntl_Node;
using Values = ChrCntl_FloatArray;

// The values are positions in kEvaluate, kLength and kEnter, so a new or moved type needs the
// matching change in all three tables.
enum NodeType : uint8_t {
    kAnimation = 0,
    kTransition = 1,
    kSequence = 2,
    kRandomSelector = 3,
    kReversedSequence = 4,
    kBlendByVariable = 5,
    kRangeSelector = 6,
    kBlendByConstant = 7,
    kSpeed = 8,
    kOffsetClamp = 9,
    kRootScale = 10,
    kEvents = 11,
    kEmpty = 12,
    kAdditive = 13,
    kSubtractive = 14,
    kWeightByConstant = 15,
    kWeightByVariable = 16,
    kRepeat = 17,
    kOverride = 18,
    kSpeedByVariable = 19,
    kSpeedInterpolated = 20,
    kBlendLongest = 21,
    kClip = 22,
    kScrub = 23,
    kCustom = 24,
};

// Copies the four bytes of the parameter word unchanged, with no numeric conversion; Slot reads
// the same kind of word as an integer. Which reader fits a word depends on the node type, and i is
// not range checked.
float F(const Node* n, int i) {
    float v;
    std::memcpy(&v, &n->params[i], 4);
    return v;
}
int32_t Slot(const Node* n, int i) { return int32_t(n->params[i]); }
float ParentF(const Node* n, int i) {
    float v;
    std::memcpy(&v, &n->parentData[i], 4);
    return v;
}

// Covers a node with too few children; a child inside the count can still be null, so callers test
// the result either way.
const Node* Child(const Node* n, int i) { return i < n->numChildren ? n->children[i] : nullptr; }
// Touching a slot can grow the array and move every slot, so no reference to
// one outlives its read: reads copy, writes go through SetValue.
float Value(Values* values, int32_t index) { return *ChrCntl_GetNodeValue(values, index); }
// The value arrives by copy, so it may be computed from another slot even when this call grows the
// array.
void SetValue(Values* values, int32_t index, float value) { *ChrCntl_GetNodeValue(values, index) = value; }
float LengthSlot(const Node* n, Values* values) { return Value(values, n->valueIndex); }
// A length to divide by: 0 counts as 1.
float Divisor(float length) { return length == 0.0f ? 1.0f : length; }

float Variable(AnimViewInfo* viewInfo, const Node* n, int i) { return ChrCntl_GetVariable(Slot(n, i), viewInfo); }

// (variable − offset) / divisor, 0 when the divisor is 0.
float Ratio(AnimViewInfo* viewInfo, const Node* n) {
    // With offset 10 and divisor 20, a variable of 15 gives 0.25. The result is not clamped here:
    // the weight and scrub nodes clamp it themselves, and TwoWayBlend treats anything outside 0..1
    // as one child alone.
    const float divisor = F(n, 2);
    return divisor == 0.0f ? 0.0f : (Variable(viewInfo, n, 0) - F(n, 1)) / divisor;
}

// Recomputes the whole subtree and refreshes its length slots, unlike CachedLength, which just
// reads one. A missing child counts as 1 in both.
float ChildLength(AnimViewInfo* viewInfo, const Node* child, Values* values) {
    return child ? ChrCntl_NodeLength(viewInfo, child, values) : 1.0f;
}
// The length a parent reads from the child's slot (computed top-down before).
float CachedLength(const Node* child, Values* values) {
    // Valid once ChrCntl_NodeLength has filled the slot. A slot nobody has written reads 0, which
    // is why callers that divide by this pass it through Divisor.
    return child ? LengthSlot(child, values) : 1.0f;
}

// Moves the child to its own time x but keeps the parent's step: with t 12, tPrev 11 and x 3, the
// child sees 3 with a previous time of 2.
AnimFrame* EvalAt(AnimViewInfo* v, const Node* child, Values* values, float x, float t, float tPrev,
                  uint32_t flags, float timeScale) {
    return child ? ChrCntl_EvalNode(v, child, values, x, x - (t - tPrev), flags, timeScale) : nullptr;
}

// A speed node's length: child length × factor, truncated unless the child's
// word says otherwise, 1 when that is 0.
float ScaledLength(const Node* child, float childLength, float factor) {
    // A child of 25 frames at factor 0.5 gives 12.5, cut to 12, or kept at 12.5 when the child's
    // first parent word is non-zero. A child of 1 frame at 0.5 is cut to 0 and so becomes 1.
    float length = childLength * factor;
    const bool truncate = child == nullptr || !child->hasParentData || child->parentData[0] == 0;
    if (truncate) length = std::trunc(length);
    return length == 0.0f ? 1.0f : length;
}

void DivideRoot(AnimFrame* pose, float rate) {
    if (pose != nullptr) ChrCntl_DivideRootMotion(&pose->root, rate);
}

// Passes on which stretch of the animation a pose came from, so movement can be followed alongside
// it. Without a pose there is nothing to report.
void TrackSample(AnimViewInfo* v, const ChrCntl_Anim* anim, float step, float timeScale, float start,
                 float position, uint32_t flags, float loopLength, const AnimFrame* pose) {
    if (pose == nullptr) return;
    ChrCntl_MoveParms parms{anim, step, timeScale, start, position,
                            uint8_t((flags & CHRCNTL_EVAL_SYNCHRONISED) != 0), loopLength};
    ChrCntl_TrackGameMovement(v, &parms, pose);
}

// --- Evaluate ---------------------------------------------------------------

AnimFrame* EvalAnimation(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                         float timeScale) {
    if (n->anim == nullptr) return nullptr;
    // -1 means no model has been set yet. The first animation reached in the tree sets it and
    // later ones leave it alone.
    if (v->modelIndex == -1) v->modelIndex = int16_t(n->anim->modelIndex);
    AnimFrame* pose = ChrCntl_SampleAnim(v, n->anim, t, flags);
    (void)tPrev;
    TrackSample(v, n->anim, 1.0f, timeScale, 0.0f, t, flags, LengthSlot(n, values), pose);
    return pose;
}

AnimFrame* EvalTransition(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                          float timeScale) {
    // With start 10 and blend 4, frames below 10 show the old child, 10 up to 14 mix, and from 14
    // on the new child plays alone. The weight at frame 10 is 1/5 and at 13 is 4/5, so no whole
    // frame of the mix repeats a pure pose.
    const float start = F(n, 0), blend = F(n, 1);
    const bool wrapOld = F(n, 2) == 1.0f, holdNew = F(n, 3) == 1.0f;
    const Node* c0 = Child(n, 0);
    const Node* c1 = Child(n, 1);
    if (t < start) return EvalAt(v, c0, values, t, t, tPrev, flags, timeScale);
    if (t < start + blend) {
        const float length = LengthSlot(n, values);
        // One parameter picks both the carry-on mode and the wrap: mode 1 lets the old frame run
        // past the end, so it has to be wrapped back, while the other modes stay within the cycle
        // or freeze.
        float old = ChrCntl_CarryOnFrame(start, length, t - start, uint32_t(ChrCntl_ToIndex(F(n, 2), 0, 3)));
        if (wrapOld) old = ChrCntl_WrapFrame(old, length);
        AnimFrame* a = EvalAt(v, c0, values, old, t, tPrev, flags, timeScale);
        AnimFrame* b = EvalAt(v, c1, values, holdNew ? 0.0f : t - start, t, tPrev, flags, timeScale);
        return ChrCntl_BlendFrames(v, a, b, (t - start + 1.0f) / (blend + 1.0f), flags);
    }
    // A held new child stood at frame 0 through the mix, so its clock starts when the mix ends: at
    // t 14 with start 10 and blend 4 it is at 0, otherwise already at 4. LengthTransition adds up
    // the same two cases.
    return EvalAt(v, c1, values, holdNew ? t - start - blend : t - start, t, tPrev, flags, timeScale);
}

// Children played one after another.
AnimFrame* EvalChildrenInSequence(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev,
                                  uint32_t flags, float timeScale) {
    // With child lengths 10 and 20, t 15 plays the second child at 5. The test is strict, so t 10
    // already belongs to the second child. Lengths come from the slots and must have been computed
    // before.
    if (n->numChildren <= 0) return nullptr;
    float before = 0.0f;
    for (int i = 0; i < n->numChildren; ++i) {
        const float length = CachedLength(n->children[i], values);
        if (before + length > t) return EvalAt(v, n->children[i], values, t - before, t, tPrev, flags, timeScale);
        before += length;
    }
    const float last = CachedLength(n->children[n->numChildren - 1], values);
    // Time past the total stays with the last child and runs on beyond its end: with lengths 10
    // and 20, t 32 becomes 22 in the second child.
    return EvalAt(v, n->children[n->numChildren - 1], values, t - (before - last), t, tPrev, flags, timeScale);
}

AnimFrame* EvalReversed(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                        float timeScale) {
    // Mirrors time: with length 30, t 0 plays frame 29. Both times are mirrored, so the children
    // see time falling, and the flipped flag tells ChrCntl_PlaybackWrapped to expect that.
    // Flipping instead of setting the flag lets one reversed node inside another run forwards
    // again.
    const float last = LengthSlot(n, values) - 1.0f;
    AnimFrame* pose = EvalChildrenInSequence(v, n, values, last - t, last - tPrev,
                                             flags ^ CHRCNTL_EVAL_REVERSED, timeScale);
    if (pose != nullptr) ChrCntl_ReverseRootMotion(&pose->root);
    return pose;
}

// Types 5, 7 and 21.
AnimFrame* TwoWayBlend(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                       float timeScale, float w, bool longest) {
    // w is the weight of the second child. There are three paths: one child alone when w is
    // outside 0..1, a direct blend when the lengths match, and otherwise both children stretched
    // to a common length so that they finish together.
    const Node* c0 = Child(n, 0);
    const Node* c1 = Child(n, 1);
    if (c0 == nullptr || c1 == nullptr) return nullptr;
    // t is counted in the length stored in the slot, which may differ from the length found below;
    // x converts it. With a stored length of 20 and a new one of 30, t 10 becomes 15.
    const float nodeLength = Divisor(LengthSlot(n, values));
    const bool plain = (flags & CHRCNTL_EVAL_SYNCHRONISED) != 0;
    if (w <= 0.0f || w >= 1.0f) {
        const Node* only = w <= 0.0f ? c0 : c1;
        const float length = CachedLength(only, values);
        const float x = plain ? t * length / nodeLength : ChrCntl_RemapFrame(nodeLength, length, t, timeScale, flags);
        // The previous time is scaled directly rather than through ChrCntl_RemapFrame, which would
        // record a second time correction for the same step.
        const float xPrev = tPrev * length / nodeLength;
        AnimFrame* pose = ChrCntl_EvalNode(v, only, values, x, xPrev, flags, timeScale);
        if (length != LengthSlot(n, values)) ChrCntl_AdjustLength(v, n, values, length, LengthSlot(n, values), t, flags);
        return pose;
    }
    CctBlendStack* stack = v->blendStack;
    const float l0 = CachedLength(c0, values), l1 = CachedLength(c1, values);
    if (l0 == l1) {
        // The weight is on the stack just while its own child is evaluated, so code below can read
        // it. Each push is undone before the sibling starts, or the sibling would run under both
        // weights.
        if (stack) stack->Push(1.0f - w);
        AnimFrame* a = ChrCntl_EvalNode(v, c0, values, t, tPrev, flags, timeScale);
        if (stack) stack->Pop();
        if (stack) stack->Push(w);
        AnimFrame* b = ChrCntl_EvalNode(v, c1, values, t, tPrev, flags, timeScale);
        if (stack) stack->Pop();
        return ChrCntl_BlendFrames(v, a, b, w, flags);
    }
    // Lengths 20 and 40 at w 0.25 give 25, or 40 when the longest is wanted. At 25 the rates are
    // 1.25 and 0.625, so both children reach their ends at x 25.
    auto blended = [&](float a, float b) { return longest ? std::max(a, b) : a + (b - a) * w; };
    float length = blended(l0, l1);
    // The lengths-only pass lets children settle their lengths at this rate.
    ChrCntl_EvalTimeScaled(v, c0, values, t, tPrev, flags | CHRCNTL_EVAL_LENGTHS_ONLY, length / Divisor(l0), timeScale);
    ChrCntl_EvalTimeScaled(v, c1, values, t, tPrev, flags | CHRCNTL_EVAL_LENGTHS_ONLY, length / Divisor(l1), timeScale);
    // Read again because the lengths-only pass may have changed the slots, for instance when a
    // selector below picked another child. The final rates must use the settled lengths.
    const float m0 = Divisor(CachedLength(c0, values)), m1 = Divisor(CachedLength(c1, values));
    length = blended(m0, m1);
    const float x = plain ? t * length / nodeLength : ChrCntl_RemapFrame(nodeLength, length, t, timeScale, flags);
    const float xPrev = tPrev * length / nodeLength;
    if (stack) stack->Push(1.0f - w);
    AnimFrame* a = ChrCntl_EvalTimeScaled(v, c0, values, x, xPrev, flags, length / m0, timeScale);
    if (stack) stack->Pop();
    if (stack) stack->Push(w);
    AnimFrame* b = ChrCntl_EvalTimeScaled(v, c1, values, x, xPrev, flags, length / m1, timeScale);
    if (stack) stack->Pop();
    if (length != LengthSlot(n, values)) ChrCntl_AdjustLength(v, n, values, length, LengthSlot(n, values), x, flags);
    return ChrCntl_BlendFrames(v, a, b, w, flags);
}

// The weight comes from the slot that EnterBlendByVariable fills, not from the variable itself, so
// a change of the variable during play does not shift the blend here.
AnimFrame* EvalBlendByVariable(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev,
                               uint32_t flags, float timeScale) {
    return TwoWayBlend(v, n, values, t, tPrev, flags, timeScale, Value(values, Slot(n, 3)), false);
}
// Differs from the plain variable blend in the common length alone; the poses are still mixed by
// the same weight slot.
AnimFrame* EvalBlendLongest(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                            float timeScale) {
    return TwoWayBlend(v, n, values, t, tPrev, flags, timeScale, Value(values, Slot(n, 3)), true);
}
AnimFrame* EvalBlendByConstant(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev,
                               uint32_t flags, float timeScale) {
    return TwoWayBlend(v, n, values, t, tPrev, flags, timeScale, F(n, 0), false);
}

// With weights 1 and 3 the total is 4; a draw of 2.5 passes the first child (sum 1) and takes the
// second (sum 4). The strict comparison keeps children with zero or no weight from being drawn.
int32_t ChooseWeighted(const Node* n) {
    float total = 0.0f;
    for (int i = 0; i < n->numChildren; ++i)
        if (n->children[i] && n->children[i]->hasParentData) total += ParentF(n->children[i], 0);
    const float r = RandomFloat() * total;
    float sum = 0.0f;
    for (int i = 0; i < n->numChildren; ++i) {
        if (n->children[i] && n->children[i]->hasParentData) sum += ParentF(n->children[i], 0);
        if (sum > r) return i;
    }
    // Reached when the weights add up to nothing, so the first child is the fallback.
    return 0;
}

// Both bounds are inclusive and the first match wins: with ranges 0..5 and 5..10, a value of 5
// takes the first. When nothing matches, child 0 is used even if it has no range.
int32_t ChooseRange(AnimViewInfo* v, const Node* n) {
    const float value = Variable(v, n, 1);
    for (int i = 0; i < n->numChildren; ++i) {
        const Node* c = n->children[i];
        if (c == nullptr || !c->hasParentData) continue;
        if (ParentF(c, 0) <= value && value <= ParentF(c, 1)) return i;
    }
    return 0;
}

// Parameter 0 names the slot that keeps the choice between frames. The fade length is in parameter
// 2 for the random kind; the range kind has its variable in 1, a choose-every-time switch in 2 and
// the fade in 3.
AnimFrame* Selector(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                    float timeScale, bool range) {
    const int32_t choiceSlot = Slot(n, 0);
    const float fade = range ? F(n, 3) : F(n, 2);
    const bool always = range && n->params[2] != 0;
    int32_t choice = ChrCntl_ToIndex(Value(values, choiceSlot), -1, n->numChildren);
    // Also rejects a node without children, so the code below can index children with the new
    // choice, which is 0 or a valid loop index.
    if (choice < 0 || choice >= n->numChildren) return nullptr;
    bool choose = always || ChrCntl_PlaybackWrapped(t, tPrev, flags);
    // The order of these two tests matters: a view whose frame has not moved keeps its choice, but
    // one that has no last animation yet must choose regardless.
    if (v->frameCount > 1.0f && v->frame == v->prevFrame) choose = false;
    if (v->lastAnim == nullptr) choose = true;
    if (choose) {
        // Saves the outgoing child and the frame it had reached before the choice is overwritten;
        // the fade below needs both.
        if (fade > 0.0f) {
            v->lastChoice = choice;
            v->lastChoiceValue = tPrev;
        }
        choice = range ? ChooseRange(v, n) : ChooseWeighted(n);
        // Lengths are computed for the chosen child alone, so the new one's slots may be stale or
        // zero until this call. The node's length is then changed to match, which can also move t.
        const float length = ChildLength(v, n->children[choice], values);
        t = ChrCntl_AdjustLength(v, n, values, length, LengthSlot(n, values), t, flags);
        SetValue(values, choiceSlot, float(choice));
    }
    AnimFrame* pose = EvalAt(v, n->children[choice], values, t, t, tPrev, flags, timeScale);
    const int32_t last = v->lastChoice;
    // The old child is held on its last frame, with equal current and previous times, while the
    // new one fades in: with fade 8 and t 2 the new pose weighs 0.25. From t 8 on the old child is
    // no longer evaluated.
    if (fade > 0.0f && last >= 0 && last < n->numChildren && last != choice && t / fade < 1.0f) {
        AnimFrame* old = ChrCntl_EvalNode(v, n->children[last], values, v->lastChoiceValue, v->lastChoiceValue,
                                          flags, timeScale);
        pose = ChrCntl_BlendFrames(v, old, pose, t / fade, flags);
    }
    return pose;
}

AnimFrame* EvalRandomSelector(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev,
                              uint32_t flags, float timeScale) {
    return Selector(v, n, values, t, tPrev, flags, timeScale, false);
}
AnimFrame* EvalRangeSelector(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                             float timeScale) {
    return Selector(v, n, values, t, tPrev, flags, timeScale, true);
}

// The factor stretches length, so a larger one plays slower: a 30-frame child at factor 2 lasts 60
// frames, and t 40 shows its frame 20.
AnimFrame* EvalSpeed(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                     float timeScale) {
    const Node* c = Child(n, 0);
    return c ? ChrCntl_EvalTimeScaled(v, c, values, t, tPrev, flags, F(n, 0), timeScale) : nullptr;
}

// Takes the same factor as the plain speed node, but gives the child whole frames and blends the
// neighbours.
AnimFrame* EvalSpeedInterpolated(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev,
                                 uint32_t flags, float timeScale) {
    const Node* c = Child(n, 0);
    return c ? ChrCntl_EvalFrameInterpolated(v, c, values, t, tPrev, flags, F(n, 0), timeScale) : nullptr;
}

// With offset 5 and last frame 20, t 10 plays frame 15 and t 18 holds frame 20. LengthOffsetClamp
// gives this 16 frames, or fewer if the child is shorter.
AnimFrame* EvalOffsetClamp(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                           float timeScale) {
    return EvalAt(v, Child(n, 0), values, std::min(t + F(n, 0), F(n, 1)), t, tPrev, flags, timeScale);
}

AnimFrame* EvalRootScale(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                         float timeScale) {
    // Set before the child is evaluated, so the scale is already in the view for whatever runs
    // below. The returned root translation is scaled separately afterwards.
    v->rootScale = {F(n, 0), F(n, 1), F(n, 2)};
    AnimFrame* pose = EvalAt(v, Child(n, 0), values, t, t, tPrev, flags, timeScale);
    if (pose != nullptr) ChrCntl_ScaleRootTranslation(&pose->root, F(n, 0), F(n, 1), F(n, 2));
    return pose;
}

AnimFrame* EvalEvents(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                      float timeScale) {
    // A lengths-only pass stops here: it must not fire events, and the child is not visited.
    if (flags & CHRCNTL_EVAL_LENGTHS_ONLY) return nullptr;
    if (!(flags & (CHRCNTL_EVAL_SYNCHRONISED | CHRCNTL_EVAL_ROOT_ONLY))) {
        // Looks for the animation exactly three first-child steps below this node. If the chain is
        // shorter or ends in a node without an animation, no events fire, but the child is still
        // evaluated.
        const Node* link = Child(n, 0);
        for (int step = 1; step < 3 && link != nullptr; ++step) link = Child(link, 0);
        if (link != nullptr && link->anim != nullptr)
            ChrCntl_FireAnimEvents(link->anim, v, t, tPrev, LengthSlot(n, values));
    }
    return EvalAt(v, Child(n, 0), values, t, t, tPrev, flags, timeScale);
}

AnimFrame* EvalEmpty(AnimViewInfo*, const Node*, Values*, float, float, uint32_t, float) { return nullptr; }

// Types 13 and 14: each child at t wrapped into its own length.
AnimFrame* Layered(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                   float timeScale, bool additive) {
    // With three children the third is subtracted from the second, and that difference is applied
    // to the first; further children are ignored.
    if (n->numChildren < 2) return nullptr;
    AnimFrame* poses[3] = {};
    const int count = std::min<int>(n->numChildren, 3);
    for (int i = 0; i < count; ++i) {
        // The node lasts as long as its longest child, so shorter ones loop: at t 25 a 10-frame
        // child plays frame 5.
        const float x = ChrCntl_WrapFrame(t, Divisor(CachedLength(n->children[i], values)));
        poses[i] = EvalAt(v, n->children[i], values, x, t, tPrev, flags, timeScale);
    }
    AnimFrame* second = count == 3 ? ChrCntl_DifferenceFrames(v, poses[1], poses[2], flags) : poses[1];
    return additive ? ChrCntl_AddFrames(v, poses[0], second, flags) : ChrCntl_DifferenceFrames(v, poses[0], second, flags);
}
AnimFrame* EvalAdditive(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                        float timeScale) {
    return Layered(v, n, values, t, tPrev, flags, timeScale, true);
}
AnimFrame* EvalSubtractive(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                           float timeScale) {
    return Layered(v, n, values, t, tPrev, flags, timeScale, false);
}

AnimFrame* EvalWeightByConstant(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev,
                                uint32_t flags, float timeScale) {
    return ChrCntl_WeightFrame(v, EvalAt(v, Child(n, 0), values, t, t, tPrev, flags, timeScale), F(n, 0), flags);
}
AnimFrame* EvalWeightByVariable(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev,
                                uint32_t flags, float timeScale) {
    // Read from the variable on every evaluation, so unlike the two-way blend's weight it follows
    // changes during play.
    const float w = std::clamp(Ratio(v, n), 0.0f, 1.0f);
    return ChrCntl_WeightFrame(v, EvalAt(v, Child(n, 0), values, t, t, tPrev, flags, timeScale), w, flags);
}

// The calls also refresh each child's length slot, which EvalChildrenInSequence reads later.
float SumOfChildren(AnimViewInfo* v, const Node* n, Values* values) {
    float sum = 0.0f;
    for (int i = 0; i < n->numChildren; ++i) sum += ChildLength(v, n->children[i], values);
    return sum;
}

// The slot holds the extra passes after the first, so a count of 2 plays the children three times.
// A new count is picked when playback wraps.
AnimFrame* EvalRepeat(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                      float timeScale) {
    const int32_t countSlot = Slot(n, 1);
    const float lowest = F(n, 2), highest = F(n, 3);
    if (ChrCntl_PlaybackWrapped(t, tPrev, flags)) {
        const float old = Value(values, countSlot);
        const float count = highest <= lowest ? lowest : lowest + (highest - lowest + 1.0f) * RandomFloat();
        SetValue(values, countSlot, count);
        if (count != old) {
            const float length = LengthSlot(n, values);
            // Scales the stored length instead of summing the children again: with 60 frames at
            // count 1 a pass is 30, so count 2 gives 90. Equal counts skip this and leave t and
            // the length alone.
            t = ChrCntl_AdjustLength(v, n, values, (count + 1.0f) * length / Divisor(old + 1.0f), length, t, flags);
        }
    }
    const float count = Value(values, countSlot);
    // One pass of the children: 90 frames at count 2 is 30, so t 65 plays frame 5. The previous
    // time is wrapped on its own, so at the start of a pass it lies above t and the children can
    // notice the restart.
    const float cycle = Divisor(LengthSlot(n, values) / Divisor(count + 1.0f));
    return EvalChildrenInSequence(v, n, values, ChrCntl_WrapFrame(t, cycle), ChrCntl_WrapFrame(tPrev, cycle), flags,
                                  timeScale);
}

AnimFrame* EvalOverride(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                        float timeScale) {
    AnimFrame* a = EvalAt(v, Child(n, 0), values, t, t, tPrev, flags, timeScale);
    const Node* c1 = Child(n, 1);
    // The node's length is that of the first child, so the second loops within its own. The
    // second-sample flag keeps ChrCntl_RemapFrame below it from recording time corrections,
    // leaving the first child in charge of the clock.
    const float x = ChrCntl_WrapFrame(t, Divisor(CachedLength(c1, values)));
    AnimFrame* b = EvalAt(v, c1, values, x, t, tPrev, flags | CHRCNTL_EVAL_SECOND_SAMPLE, timeScale);
    return ChrCntl_OverrideFrames(v, a, b, flags);
}

// Turns a speed into a length factor: a variable of 2 gives 0.5, so the child lasts half as long.
// A variable of 0 gives 1000, and tiny positive values are capped at 10000.
void EnterSpeedByVariable(AnimViewInfo* v, const Node* n, Values* values) {
    const float variable = Variable(v, n, 1);
    SetValue(values, Slot(n, 0), variable == 0.0f ? 1000.0f : std::min(1.0f / variable, 10000.0f));
}

AnimFrame* EvalSpeedByVariable(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev,
                               uint32_t flags, float timeScale) {
    const Node* c = Child(n, 0);
    if (c == nullptr) return nullptr;
    // A non-zero parameter 2 follows the variable on every evaluation; otherwise the factor is
    // kept until playback wraps.
    if (n->params[2] != 0 || ChrCntl_PlaybackWrapped(t, tPrev, flags)) EnterSpeedByVariable(v, n, values);
    const float factor = Value(values, Slot(n, 0));
    const float length = ScaledLength(c, CachedLength(c, values), factor);
    const float nodeLength = LengthSlot(n, values);
    // Keeps the place in the child when the factor changed: with the node going from 60 to 30
    // frames, t 20 becomes 10. The stored length is updated after the evaluation, once t has been
    // converted from it.
    t = ChrCntl_RemapFrame(Divisor(nodeLength), length, t, timeScale, flags);
    AnimFrame* pose = ChrCntl_EvalTimeScaled(v, c, values, t, tPrev, flags, factor, timeScale);
    ChrCntl_AdjustLength(v, n, values, length, nodeLength, t, flags);
    return pose;
}

AnimFrame* EvalClip(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                    float timeScale) {
    const ChrCntl_Anim* anim = n->anim;
    if (anim == nullptr || (flags & CHRCNTL_EVAL_LENGTHS_ONLY)) return nullptr;
    if (v->modelIndex == -1) v->modelIndex = int16_t(anim->modelIndex);
    // Runs before the first frame is added to t, so events are given time counted from the start
    // of the clip.
    if (!(flags & (CHRCNTL_EVAL_SYNCHRONISED | CHRCNTL_EVAL_ROOT_ONLY)))
        ChrCntl_FireAnimEvents(anim, v, t, tPrev, LengthSlot(n, values));
    const float first = F(n, 0), lastFrame = F(n, 1);
    const float step = Divisor(F(n, 2));
    t += first;
    // Holds t inside the last frame, just short of the one after it.
    if (t >= lastFrame + 1.0f) t = lastFrame + 0.999f;
    // The step is the number of clip frames per animation frame: with first 10 and step 2, t 5
    // becomes 15 and lands at 7.5 in the animation.
    const float s = t / step;
    const int32_t frames = anim->numFrames;
    const float length = LengthSlot(n, values);
    float i0, i1, f;
    if (frames < 2 || s < float(frames - 1)) {
        i0 = std::floor(s);
        const float modulus = Divisor(std::trunc(length));
        i1 = std::fmod(i0 + 1.0f, modulus);
        f = s - i0;
    } else {
        // Past the last animation frame, the rest of the clip blends from that frame back to frame
        // 0. With 10 frames, step 1 and length 12, s 10 gives over 1 and span 3, so a third of the
        // way.
        i0 = float(frames - 1);
        i1 = 0.0f;
        const float over = s - float(frames) + 1.0f;
        const float span = length / step - float(frames) + 1.0f;
        f = over == 0.0f || span == 0.0f ? 0.0f : over / span;
    }
    AnimFrame* pose;
    float position = s;
    // Close to a whole frame one sample is enough, which saves the second sample and the blend.
    if (i0 == i1 || f < 0.001f) {
        pose = ChrCntl_SampleAnim(v, anim, i0, flags);
    } else if (f <= 0.999f) {
        AnimFrame* a = ChrCntl_SampleAnim(v, anim, i0, flags);
        AnimFrame* b = ChrCntl_SampleAnim(v, anim, i1, flags | CHRCNTL_EVAL_SECOND_SAMPLE);
        pose = ChrCntl_BlendFrames(v, a, b, f, flags);
    } else {
        pose = ChrCntl_SampleAnim(v, anim, i1, flags);
        position = i1;
    }
    TrackSample(v, anim, step, timeScale, first / step, position, flags, length, pose);
    // Comes after the tracking call, which receives the undivided pose together with the step.
    // Each animation frame covers step clip frames, so its root motion is shared among them.
    DivideRoot(pose, step);
    return pose;
}

void EnterScrub(AnimViewInfo* v, const Node* n, Values* values) {
    SetValue(values, Slot(n, 3), std::clamp(Ratio(v, n), 0.0f, 1.0f));
}

AnimFrame* EvalScrub(AnimViewInfo* v, const Node* n, Values* values, float, float, uint32_t flags,
                     float timeScale) {
    const Node* c = Child(n, 0);
    if (c == nullptr) return nullptr;
    EnterScrub(v, n, values);
    const float x = (CachedLength(c, values) - 1.0f) * Value(values, Slot(n, 3));
    return ChrCntl_EvalNode(v, c, values, x, x, flags, timeScale);
}

AnimFrame* EvalCustom(AnimViewInfo* v, const Node* n, Values* values, float t, float tPrev, uint32_t flags,
                      float timeScale) {
    return v->customEvaluate ? v->customEvaluate(v, n, values, t, tPrev, flags, timeScale) : nullptr;
}

// --- Length -----------------------------------------------------------------

float LengthAnimation(AnimViewInfo*, const Node* n, Values*) {
    return n->anim ? float(n->anim->numFrames) : 1.0f;
}
// With start 10, blend 4 and a new child of 20 frames, a held child gives 34 and one that plays
// during the mix gives 30.
float LengthTransition(AnimViewInfo* v, const Node* n, Values* values) {
    const float l1 = ChildLength(v, Child(n, 1), values);
    if (Child(n, 1) == nullptr) return 1.0f;
    return F(n, 3) == 1.0f ? F(n, 0) + F(n, 1) + l1 : F(n, 0) + std::max(F(n, 1), l1);
}
float LengthSum(AnimViewInfo* v, const Node* n, Values* values) { return SumOfChildren(v, n, values); }
float LengthChosen(AnimViewInfo* v, const Node* n, Values* values) {
    const int32_t choice = ChrCntl_ToIndex(Value(values, Slot(n, 0)), -1, n->numChildren);
    if (choice < 0 || choice >= n->numChildren) return 1.0f;
    return ChildLength(v, n->children[choice], values);
}
// Measures both children before looking at the weight, because TwoWayBlend reads both slots and
// the weight may later favour the other child.
float Interpolated(AnimViewInfo* v, const Node* n, Values* values, float w, bool longest) {
    const Node* c0 = Child(n, 0);
    const Node* c1 = Child(n, 1);
    if (c0 == nullptr || c1 == nullptr) return 1.0f;
    const float l0 = ChildLength(v, c0, values), l1 = ChildLength(v, c1, values);
    if (longest) return std::max(l0, l1);
    if (w <= 0.0f) return l0;
    if (w >= 1.0f) return l1;
    return l0 + (l1 - l0) * w;
}
float LengthBlendByVariable(AnimViewInfo* v, const Node* n, Values* values) {
    return Interpolated(v, n, values, Value(values, Slot(n, 3)), false);
}
float LengthBlendLongest(AnimViewInfo* v, const Node* n, Values* values) {
    return Interpolated(v, n, values, Value(values, Slot(n, 3)), true);
}
float LengthBlendByConstant(AnimViewInfo* v, const Node* n, Values* values) {
    return Interpolated(v, n, values, F(n, 0), false);
}
float LengthSpeed(AnimViewInfo* v, const Node* n, Values* values) {
    const Node* c = Child(n, 0);
    if (c == nullptr) return 1.0f;
    return ScaledLength(c, ChildLength(v, c, values), F(n, 0));
}
float LengthOffsetClamp(AnimViewInfo* v, const Node* n, Values* values) {
    if (Child(n, 0) == nullptr) return 1.0f;
    return std::min(F(n, 1) - F(n, 0) + 1.0f, ChildLength(v, Child(n, 0), values));
}
float LengthOfChild(AnimViewInfo* v, const Node* n, Values* values) { return ChildLength(v, Child(n, 0), values); }
float LengthOne(AnimViewInfo*, const Node*, Values*) { return 1.0f; }
float LengthLongest(AnimViewInfo* v, const Node* n, Values* values) {
    float longest = 0.0f;
    for (int i = 0; i < n->numChildren; ++i) longest = std::max(longest, ChildLength(v, n->children[i], values));
    return n->numChildren > 0 ? longest : 1.0f;
}
float LengthRepeat(AnimViewInfo* v, const Node* n, Values* values) {
    return (Value(values, Slot(n, 1)) + 1.0f) * SumOfChildren(v, n, values);
}
float LengthOverride(AnimViewInfo* v, const Node* n, Values* values) {
    // The result is dropped on purpose: the call fills the slot by which EvalOverride wraps the
    // second child.
    ChildLength(v, Child(n, 1), values);
    return ChildLength(v, Child(n, 0), values);
}
// Reads the factor stored by EnterSpeedByVariable, so the node should be entered before lengths
// are computed. An unset slot reads 0 and yields a length of 1.
float LengthSpeedByVariable(AnimViewInfo* v, const Node* n, Values* values) {
    const Node* c = Child(n, 0);
    if (c == nullptr) return 1.0f;
    return ScaledLength(c, ChildLength(v, c, values), Value(values, Slot(n, 0)));
}
// Both ends count, so frames 10 to 19 make 10.
float LengthClip(AnimViewInfo*, const Node* n, Values*) { return n->anim ? F(n, 1) - F(n, 0) + 1.0f : 1.0f; }
float LengthScrub(AnimViewInfo* v, const Node* n, Values* values) {
    // Called just to fill the child's slot, from which EvalScrub works out its frame; the scrub
    // node itself lasts one frame.
    ChildLength(v, Child(n, 0), values);
    return 1.0f;
}
float LengthCustom(AnimViewInfo* v, const Node* n, Values* values) {
    return v->customLength ? v->customLength(v, n, values) : 0.0f;
}

// --- Enter ------------------------------------------------------------------

void EnterBlendByVariable(AnimViewInfo* v, const Node* n, Values* values) { SetValue(values, Slot(n, 3), Ratio(v, n)); }

using EvalFn = AnimFrame* (*)(AnimViewInfo*, const Node*, Values*, float, float, uint32_t, float);
using LengthFn = float (*)(AnimViewInfo*, const Node*, Values*);
using EnterFn = void (*)(AnimViewInfo*, const Node*, Values*);

// Indexed by node type, and the entries are called without a null test. A forgotten last entry
// would still compile and leave a null pointer here.
const EvalFn kEvaluate[CHRCNTL_NODE_TYPES] = {
    EvalAnimation,     EvalTransition,     EvalChildrenInSequence, EvalRandomSelector,   EvalReversed,
    EvalBlendByVariable, EvalRangeSelector, EvalBlendByConstant,  EvalSpeed,            EvalOffsetClamp,
    EvalRootScale,     EvalEvents,         EvalEmpty,              EvalAdditive,         EvalSubtractive,
    EvalWeightByConstant, EvalWeightByVariable, EvalRepeat,        EvalOverride,         EvalSpeedByVariable,
    EvalSpeedInterpolated, EvalBlendLongest, EvalClip,             EvalScrub,            EvalCustom,
};

const LengthFn kLength[CHRCNTL_NODE_TYPES] = {
    LengthAnimation,  LengthTransition,  LengthSum,          LengthChosen,      LengthSum,
    LengthBlendByVariable, LengthChosen, LengthBlendByConstant, LengthSpeed,    LengthOffsetClamp,
    LengthOfChild,    LengthOfChild,     LengthOne,          LengthLongest,     LengthLongest,
    LengthOfChild,    LengthOfChild,     LengthRepeat,       LengthOverride,    LengthSpeedByVariable,
    LengthSpeed,      LengthBlendLongest, LengthClip,        LengthScrub,       LengthCustom,
};

// Null means nothing to set up on entry, and ChrCntl_EnterNode tests for it. The filled entries
// belong to types whose slot starts from a variable.
const EnterFn kEnter[CHRCNTL_NODE_TYPES] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, EnterBlendByVariable, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, EnterSpeedByVariable,
    nullptr, EnterBlendByVariable, nullptr, EnterScrub, nullptr,
};

// Stands in for a slot that cannot be had. It is zeroed each time it is handed out, so such reads
// give 0 and writes do not carry over to the next one.
float g_scratchValue = 0.0f;

}  // namespace

float* ChrCntl_GetNodeValue(ChrCntl_FloatArray* values, int32_t index) {
    // Slots are named by 16-bit value indices; a parameter naming one beyond
    // them reads a scratch slot rather than growing the array without bound.
    if (values == nullptr || index < 0 || index > INT16_MAX) return &(g_scratchValue = 0.0f);
    if (index >= values->count) {
        // Grown by doubling, so slots read in rising order cost linear time.
        if (index >= values->capacity && !ChrCntl_ReserveFloatArray(values, std::max(index + 1, values->capacity * 2)) &&
            !ChrCntl_ReserveFloatArray(values, index + 1))
            return &(g_scratchValue = 0.0f);
        // Clears the skipped slots too: with count 3 and index 6, slots 3 to 6 become 0, so
        // everything below count is initialised.
        for (int32_t i = values->count; i <= index; ++i) values->data[i] = 0.0f;
        values->count = index + 1;
    }
    return &values->data[index];
}

// The two flags cancel out: a reversed node in a view that plays backwards runs forwards.
bool ChrCntl_TimeRunsBackwards(uint32_t flags) {
    return ((flags & CHRCNTL_EVAL_BACKWARDS) != 0) != ((flags & CHRCNTL_EVAL_REVERSED) != 0);
}

float ChrCntl_WrapFrame(float t, float length) {
    // With length 10, t 9 stays, 10 becomes 0 and 25 becomes 5; negative times pass through. The
    // negated comparison also returns a NaN unchanged.
    if (!(t > length - 1.0f)) return t;
    if (length <= 0.0f) return t;  // nothing to wrap into
    return t - std::trunc(t / length) * length;
}

float ChrCntl_RemapFrame(float oldLength, float newLength, float t, float timeScale, uint32_t flags) {
    // These passes do not drive the clock: t stays as it is and no correction is recorded.
    if (flags & (CHRCNTL_EVAL_SYNCHRONISED | CHRCNTL_EVAL_LENGTHS_ONLY | CHRCNTL_EVAL_SECOND_SAMPLE)) return t;
    const float mapped = t * newLength / Divisor(oldLength);
    // Converts the jump back to the caller's time: t 10 mapped to 15 at time scale 0.5 records a
    // correction of 10. A scale of 0 records nothing.
    if (timeScale != 0.0f) ChrCntl_AddTimeCorrection((mapped - t) / timeScale);
    return mapped;
}

// Mode 2 freezes, mode 1 runs on, and the rest stop at the last frame of the cycle that start lies
// in: with start 12 and length 10 that is frame 19, however long elapsed is.
float ChrCntl_CarryOnFrame(float start, float length, float elapsed, uint32_t mode) {
    if (mode == 2) return start;
    if (mode == 1) return start + elapsed;
    const float cycle = Divisor(length);
    const float end = (std::floor(start / cycle) + 1.0f) * cycle - 1.0f;
    return std::min(start + elapsed, end);
}

// Running forwards, both a drop in time and a first crossing of frame 1 count, so going from 0 to
// 1 is a wrap as well. Running backwards, a rise in time is the sign. Selectors, repeats and
// variable speeds renew their stored values on this.
bool ChrCntl_PlaybackWrapped(float t, float tPrev, uint32_t flags) {
    if (ChrCntl_TimeRunsBackwards(flags)) return tPrev < t;
    return tPrev > t || (tPrev < 1.0f && t >= 1.0f);
}

AnimFrame* ChrCntl_EvalNode(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values, float t,
                            float tPrev, uint32_t flags, float timeScale) {
    if (node == nullptr || node->type >= CHRCNTL_NODE_TYPES) return nullptr;
    return kEvaluate[node->type](viewInfo, node, values, t, tPrev, flags, timeScale);
}

// Children store their lengths while the table function runs, then the node stores its own, so one
// call on the root prepares the slots that evaluation reads. An unknown type counts as 1.
float ChrCntl_NodeLength(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values) {
    if (node == nullptr) return 1.0f;
    const float length = node->type < CHRCNTL_NODE_TYPES ? kLength[node->type](viewInfo, node, values) : 1.0f;
    SetValue(values, node->valueIndex, length);
    return length;
}

void ChrCntl_EnterNode(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values) {
    // Trees are at most CCT_MAX_TREE_DEPTH deep (checked when the bank loads).
    if (node == nullptr) return;
    // Entry values such as blend weights and speed factors are inputs to the length functions, so
    // entering comes before measuring.
    if (node->type < CHRCNTL_NODE_TYPES && kEnter[node->type]) kEnter[node->type](viewInfo, node, values);
    for (int i = 0; i < node->numChildren; ++i) ChrCntl_EnterNode(viewInfo, node->children[i], values);
}

// At rate 2, t 40 becomes 20 in the child. The time scale is divided by the same rate so that
// corrections recorded below come out in outer time, and the root motion is divided because each
// child frame now spans two outer ones.
AnimFrame* ChrCntl_EvalTimeScaled(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values,
                                  float t, float tPrev, uint32_t flags, float rate, float timeScale) {
    rate = Divisor(rate);
    AnimFrame* pose = ChrCntl_EvalNode(viewInfo, node, values, t / rate, tPrev / rate, flags, timeScale / rate);
    DivideRoot(pose, rate);
    return pose;
}

AnimFrame* ChrCntl_EvalFrameInterpolated(AnimViewInfo* viewInfo, const ChrCntl_Node* node,
                                         ChrCntl_FloatArray* values, float t, float tPrev, uint32_t flags,
                                         float rate, float timeScale) {
    rate = Divisor(rate);
    // At rate 4, t 10 gives 2.5: frames 2 and 3 are blended half and half, or frame 3 is taken
    // alone when the view snaps.
    const float s = t / rate;
    const float i = std::trunc(s);
    float f = s - i;
    if (viewInfo->flags & CHRCNTL_VIEW_SNAP_INTERPOLATION) f = f < 0.5f ? 0.0f : 1.0f;
    // While time stands still, the previous time must equal the whole frame: 2.5 against a current
    // frame of 2 would look like a wrap and make selectors below choose again.
    const float prev = t == tPrev ? i : tPrev / rate;
    AnimFrame* pose;
    if (f < 0.001f) {
        pose = ChrCntl_EvalNode(viewInfo, node, values, i, prev, flags, timeScale / rate);
    } else if (f >= 0.999f) {
        pose = ChrCntl_EvalNode(viewInfo, node, values, i + 1.0f, prev, flags, timeScale / rate);
    } else {
        AnimFrame* a = ChrCntl_EvalNode(viewInfo, node, values, i, prev, flags, timeScale / rate);
        // The flag and the zero time scale both keep this second evaluation from recording a time
        // correction that the first has already made.
        AnimFrame* b = ChrCntl_EvalNode(viewInfo, node, values, i + 1.0f, prev, flags | CHRCNTL_EVAL_SECOND_SAMPLE, 0.0f);
        pose = ChrCntl_BlendFrames(viewInfo, a, b, f, flags);
    }
    DivideRoot(pose, rate);
    return pose;
}
