// The state machine: switching and entering states, the history ring,
// transitions (checks, start rules, the default one, built ones), condition
// expressions, and evaluating a state blended through its history.
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "common/byteorder.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "rt_cct/highlevel/chrcntlupdate.h"

namespace {

// kEventAny in a record lets it answer whichever event is being checked. kEventBuilt goes into the
// transitions that Built makes in code.
enum : uint32_t {
    kEventAny = 0xFFFFFFFCu,
    kEventBuilt = 0xFFFFFFFDu,
    kViewBackwards = 0x1,
};

// The first is the room reserved for a target's values while StartFrame measures it; the second is
// the blend, in frames, used when no record leads to a requested state.
constexpr int32_t kStartRuleValues = 256;
constexpr float kDefaultBlendLength = 10.0f;

// A transition's words, read from its 52-byte record.
struct Transition {
    // The hash of the state being left, or CHRCNTL_ANY_HASH to match from whichever state is
    // current.
    uint32_t from;
    // The window, both ends included, in which the wrapped frame of the state being left must lie.
    float earliest, latest;
    uint32_t event;
    uint32_t target;
    float startRule;
    // Kept as raw words because floats and integers are mixed; PushHistory copies them into the
    // history record unchanged.
    uint32_t blendWords[4];  // delay, blend length (f32), carry-on mode, entry mode
};

// Reinterprets the bits and does not convert the number: 0x41200000 becomes 10.0.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
uint32_t AsBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Fields are read one by one as little-endian words, so the record needs no alignment. The word at
// offset 16 and the bytes from 44 on are not used.
Transition ReadTransition(const uint8_t* record) {
    Transition t;
    t.from = LoadLE32(record);
    t.earliest = AsFloat(LoadLE32(record + 4));
    t.latest = AsFloat(LoadLE32(record + 8));
    t.event = LoadLE32(record + 12);
    t.target = LoadLE32(record + 20);
    t.startRule = AsFloat(LoadLE32(record + 24));
    for (int i = 0; i < 4; ++i) t.blendWords[i] = LoadLE32(record + 28 + 4 * i);
    return t;
}

Transition Built(uint32_t from, uint32_t target, float earliest, float latest, uint32_t event, float startRule,
                 float delay, float blendLength, uint32_t carryOnMode, uint32_t entryMode) {
    return Transition{from, earliest, latest, event, target, startRule,
                      {AsBits(delay), AsBits(blendLength), carryOnMode, entryMode}};
}

const ChrCntl_Node* AsNode(const void* state) { return static_cast<const ChrCntl_Node*>(state); }
// A null root counts as not empty, so callers test for null separately.
bool IsEmptyState(const ChrCntl_Node* root) { return root != nullptr && root->emptyState && root->numChildren == 0; }
float Delay(const ChrCntl_StateHistory& r) { return AsFloat(r.transition[0]); }
float BlendLength(const ChrCntl_StateHistory& r) { return AsFloat(r.transition[1]); }
// Stands in for a zero length, so that cycle and ratio computations do not divide by zero.
float Divisor(float length) { return length == 0.0f ? 1.0f : length; }

void CopyValues(const ChrCntl_FloatArray* from, ChrCntl_FloatArray* to) {
    if (from == nullptr || to == nullptr) return;
    // Emptied before reserving, so a failed reservation leaves no values instead of those of an
    // older state.
    to->count = 0;
    if (!ChrCntl_ReserveFloatArray(to, from->count)) return;
    if (from->count > 0) std::memcpy(to->data, from->data, size_t(from->count) * sizeof(float));
    to->count = from->count;
}

// The current state into the ring; with a transition its blend words and the
// new state's start frame.
void PushHistory(AnimViewInfo* v, float frame, const Transition* transition, float start) {
    // Must run before ChrCntl_SwitchState, which overwrites the state, node values and frame count
    // saved here. The slot written is the oldest in the ring.
    ChrCntl_StateHistory& record = v->stateHistory[v->historyIndex];
    record.state = v->state;
    CopyValues(v->nodeValues, record.nodeValues);
    record.frame = frame;
    record.frameCount = v->frameCount;
    if (transition != nullptr) {
        std::memcpy(record.transition, transition->blendWords, sizeof record.transition);
        record.start = start;
        record.hasTransition = 1;
    } else {
        record.start = 0.0f;
        // Without transition data Previous stops at this record, so evaluation does not blend
        // across a hard cut.
        record.hasTransition = 0;
    }
    // Now names the next slot to write; the newest record is the one before it.
    v->historyIndex = uint16_t((v->historyIndex + 1) % CHRCNTL_HISTORY_RECORDS);
}

float StartFrame(AnimViewInfo* v, const Transition& t) {
    // One number encodes the rule. Positive is a frame counted from 1, so 5 starts at frame 4; 0
    // continues at the current frame number; -1 keeps the current phase; any other negative is a
    // fixed phase, so -0.25 of a 40-frame target starts at frame 10; not-a-number starts at 0.
    const float rule = t.startRule;
    if (std::isnan(rule)) return 0.0f;
    if (rule > 0.0f) return rule - 1.0f;
    if (rule == 0.0f) return v->frame;
    // A phase of the target: its length from a scratch value array.
    const ChrCntl_Node* root = AsNode(ChrCntl_FindStateNode(v->character, t.target));
    // The target has not been entered yet, so it is measured in a temporary array and the view's
    // own values stay intact. If the array cannot be had, the length stays 1.
    ChrCntl_FloatArray* scratch = ChrCntl_CreateFloatArray();
    float length = 1.0f;
    if (scratch != nullptr && ChrCntl_ReserveFloatArray(scratch, kStartRuleValues)) {
        ChrCntl_EnterNode(v, root, scratch);
        length = ChrCntl_NodeLength(v, root, scratch);
    }
    ChrCntl_DestroyFloatArray(scratch);
    float phase = -rule;
    if (rule == -1.0f) {
        // The fraction of the current cycle: frame 45 of a 30-frame state is 1.5 cycles, phase
        // 0.5, and a 40-frame target then starts at 20.
        const float cycles = v->frame / Divisor(v->frameCount);
        phase = cycles - std::floor(cycles);
    }
    return phase * length;
}

// The order matters: the start frame is worked out from the old state, the old state is saved,
// then the switch happens. The frame is set last because the switch recounts the length and may
// move it.
void ApplyTransition(AnimViewInfo* v, const Transition& t, bool useStart, float start) {
    const float s = useStart ? start : StartFrame(v, t);
    float outgoing = v->frame;
    // One-shot: the flag makes the saved state continue from its previous frame, and is cleared so
    // that the next transition uses the current one.
    if (v->flags & CHRCNTL_VIEW_USE_PREV_FRAME) {
        outgoing = v->prevFrame;
        v->flags &= ~uint32_t(CHRCNTL_VIEW_USE_PREV_FRAME);
    }
    PushHistory(v, outgoing, &t, s);
    ChrCntl_SwitchState(v, t.target);
    v->frame = v->prevFrame = s;
}

bool FromCurrent(const AnimViewInfo* v, const Transition& t) {
    return t.from == CHRCNTL_ANY_HASH || t.from == v->stateHash;
}

// Conditions run parallel to the transitions by index; no table or a null entry means the
// transition is unconditional.
const ChrCntl_Condition* ConditionOf(const ChrCntl_Character* c, int32_t i) {
    return c->conditions != nullptr ? c->conditions[i] : nullptr;
}

// The record before depth d, or null (rule: not past the slot being written,
// with a state and transition data).
const ChrCntl_StateHistory* Previous(const AnimViewInfo* v, int32_t depth) {
    // Taking the remainder twice keeps the index in range when depth runs below zero in the
    // recursion: depth 0 gives the last slot.
    const int32_t index = ((depth - 1) % CHRCNTL_HISTORY_RECORDS + CHRCNTL_HISTORY_RECORDS) % CHRCNTL_HISTORY_RECORDS;
    // Reaching the write slot means the whole ring has been walked; this also bounds the recursion
    // of EvalWithHistory.
    if (index == v->historyIndex) return nullptr;
    const ChrCntl_StateHistory& r = v->stateHistory[index];
    if (r.state == nullptr || !r.hasTransition) return nullptr;
    return &r;
}

// The previous frame moved by as much as wrapping moved the frame: a window
// that crossed the loop's end starts before the new loop's 0, where the
// events at the loop's end and start are found, and a wrap is seen once.
// Wrapped on its own it would lie ahead of the frame and pass no event.
float MovedWith(float tPrev, float t, float wrapped) { return tPrev - (t - wrapped); }

// Works back from the current state. The record before depth describes how this state was entered:
// until the delay has passed the old state plays alone, after the blend this state plays alone,
// and in between both are evaluated and mixed. The old state is evaluated by the same function, so
// unfinished transitions nest.
AnimFrame* EvalWithHistory(AnimViewInfo* v, const ChrCntl_Node* root, ChrCntl_FloatArray* values, float t,
                           float tPrev, float length, uint32_t flags, int32_t depth) {
    const ChrCntl_StateHistory* r = Previous(v, depth);
    const int32_t previousDepth = depth - 1;
    if (r == nullptr) {
        if (t < 0.0f) return ChrCntl_EvalNode(v, root, values, 0.0f, ChrCntl_WrapFrame(tPrev, length), flags, 1.0f);
        const float x = ChrCntl_WrapFrame(t, length);
        // With a length of 30, moving from 29 to 31 gives x = 1 and a previous frame of -1, so the
        // step of 2 is kept.
        return ChrCntl_EvalNode(v, root, values, x, MovedWith(tPrev, t, x), flags, 1.0f);
    }
    // Frames since the transition began, since the view's frame was set to the record's start at
    // the switch.
    const float e = t - r->start;
    const float delay = Delay(*r), blend = BlendLength(*r);
    if (e < delay) {
        // Translates this state's clock to the old one's: left at frame 12 with start 3, t = 5
        // plays the old state at 14.
        const float offset = r->frame - r->start;
        // The old state is evaluated under the number it had when current. Each decrement needs
        // its matching increment after the call, which is why the pose is held in a local before
        // returning.
        --v->stateChangeNumber;
        AnimFrame* pose = EvalWithHistory(v, AsNode(r->state), r->nodeValues, t + offset, tPrev + offset,
                                          r->frameCount, flags | CHRCNTL_EVAL_SYNCHRONISED, previousDepth);
        ++v->stateChangeNumber;
        return pose;
    }
    const float rootLength = length;
    if (e >= delay + blend) {
        // Entry mode 1 holds the target at its first frame during the blend, so its clock starts
        // after it. With delay 2, blend 10 and start 0, t = 15 shows frame 3 in that mode and 13
        // otherwise.
        const float shift = delay + (r->transition[3] == 1 ? blend : 0.0f);
        const float x = ChrCntl_WrapFrame(t - shift, rootLength);
        return ChrCntl_EvalNode(v, root, values, x, MovedWith(tPrev - shift, t - shift, x), flags, 1.0f);
    }
    const float old = ChrCntl_CarryOnFrame(r->frame, r->frameCount, e, r->transition[2]);
    // Passes for the state change whose number was stamped; nested older states run under lower
    // numbers. Frames become seconds: with e = 4, delay 2, blend 10 and 30 frames per second, the
    // blend ends 8/30 s from now and began 2/30 s ago.
    if (v->movementStamp == v->stateChangeNumber) {
        const float fps = ChrCntl_GetFramesPerSecond(v);
        v->transitionEnd = (delay + blend - e) / fps + v->curTime;  // the blend's end time
        v->transitionStart = v->curTime - (e - delay) / fps;
        v->transitionWord = r->transition[2];
    }
    --v->stateChangeNumber;
    // The old state's previous frame lies back by the same step as this state's, so its playback
    // window has equal width.
    AnimFrame* oldPose = EvalWithHistory(v, AsNode(r->state), r->nodeValues, old, old - (t - tPrev), r->frameCount,
                                         flags | CHRCNTL_EVAL_SYNCHRONISED, previousDepth);
    ++v->stateChangeNumber;
    // Counts from the end of the delay: e = 7 with delay 2 and blend 10 gives 0.5.
    const float w = blend > 0.0f ? (e - delay) / blend : 1.0f;
    // ChrCntl_EvalState clears this flag beforehand, so here it was raised during this evaluation.
    // The saved frame is scaled to keep its phase: 15 of 30 becomes 20 of 40.
    if (v->flags & CHRCNTL_VIEW_LENGTH_CHANGED) {
        auto* record = const_cast<ChrCntl_StateHistory*>(r);
        const float was = record->frameCount;
        record->frameCount = ChrCntl_NodeLength(v, AsNode(r->state), r->nodeValues);
        record->frame *= record->frameCount / Divisor(was);
    }
    // Entry mode 1 holds frame 0 here, matching the shift used once the blend is over, so the
    // target moves on from there without a jump.
    const float x = ChrCntl_WrapFrame(r->transition[3] == 1 ? 0.0f : t - delay, rootLength);
    // Reset between the two evaluations, so that a root scale left by the old state does not carry
    // into the new one.
    v->rootScale = {1.0f, 1.0f, 1.0f};
    AnimFrame* newPose = ChrCntl_EvalNode(v, root, values, x, x - (t - tPrev), flags, 1.0f);
    // The old pose goes first, so w runs from old to new. If either pose is null the result is
    // null.
    return ChrCntl_BlendFrames(v, oldPose, newPose, w, flags);
}

float Operand(const ChrCntl_Condition* node, int32_t i, AnimViewInfo* v) {
    // A missing operand reads as 0.
    return i < node->count ? ChrCntl_EvalCondition(node->operands[i], v) : 0.0f;
}

}  // namespace

// Makes the state current without saving the old one or choosing a start frame; callers push
// history before and set the frame after.
void ChrCntl_SwitchState(AnimViewInfo* v, uint32_t stateHash) {
    const ChrCntl_Node* root = AsNode(ChrCntl_FindStateNode(v->character, stateHash));
    // Compared before the hash is overwritten. Re-entering the same state leaves this flag alone,
    // yet still counts as a state change below.
    if (stateHash != v->stateHash) v->flags |= CHRCNTL_VIEW_STATE_CHANGED;
    v->stateHash = stateHash;
    ++v->stateChangeNumber;
    v->state = root;
    // The old state's values are dropped before the new tree is entered with the same array.
    if (v->nodeValues != nullptr) v->nodeValues->count = 0;
    // ChrCntl_RecountFrames does nothing without the recount flag, and the new-state flag tells it
    // to spare the newest history record. It clears both.
    v->flags |= uint32_t(CHRCNTL_VIEW_NEW_STATE) | CHRCNTL_VIEW_RECOUNT;
    v->flags &= ~uint32_t(kViewBackwards);
    ChrCntl_EnterNode(v, root, v->nodeValues);
    if (root != nullptr) ChrCntl_NodeLength(v, root, v->nodeValues);
    ChrCntl_RecountFrames(v);
    v->lastChoice = -1;
}

void ChrCntl_RecountFrames(AnimViewInfo* v) {
    if (!(v->flags & CHRCNTL_VIEW_RECOUNT)) return;
    const ChrCntl_Node* root = AsNode(v->state);
    float length = 1.0f;
    if (root != nullptr && !IsEmptyState(root)) length = ChrCntl_NodeLength(v, root, v->nodeValues);
    const float old = v->frameCount;
    // Keeps the position within the cycle: frame 70 of length 30 has played 2 cycles, so a new
    // length of 40 moves it to 90, still 10 frames into the third.
    if (length != old) {
        // Whole cycles already played stretch to the new length.
        v->frame += (length - old) * std::floor(v->frame / Divisor(old));
        if (!(v->flags & CHRCNTL_VIEW_NEW_STATE)) {
            const int32_t previous = (v->historyIndex + CHRCNTL_HISTORY_RECORDS - 1) % CHRCNTL_HISTORY_RECORDS;
            ChrCntl_StateHistory& r = v->stateHistory[previous];
            if (r.hasTransition) {
                // Start, delay and blend are measured on the current state's clock, so they
                // stretch with its length: from 30 to 45, a delay of 2 becomes 3 and a blend of 10
                // becomes 15.
                const float k = length / Divisor(old);
                r.start *= k;
                r.transition[0] = AsBits(Delay(r) * k);
                r.transition[1] = AsBits(BlendLength(r) * k);
            }
        }
    }
    // A new state's first count leaves the record it just pushed as it is.
    v->flags &= ~(uint32_t(CHRCNTL_VIEW_NEW_STATE) | CHRCNTL_VIEW_RECOUNT);
    v->frameCount = length;
}

// A hard cut: the old state goes into the ring without transition data, so nothing blends. The
// frame is set to 0 after the switch, whose recount could have moved it.
void ChrCntl_EnterState(AnimViewInfo* viewInfo, uint32_t stateHash, bool useFrame, float frame) {
    ZU_CHECK(viewInfo, );
    const float had = viewInfo->frame;
    PushHistory(viewInfo, viewInfo->frame, nullptr, 0.0f);
    ChrCntl_SwitchState(viewInfo, stateHash);
    viewInfo->prevFrame = useFrame ? frame : had;
    viewInfo->frame = 0.0f;
}

// Takes the first record that passes every test, so table order is priority. Returns its index
// plus 1, or 0 when none was taken.
int32_t ChrCntl_CheckTransitions(AnimViewInfo* v, int32_t event) {
    if (v == nullptr || v->character == nullptr || (v->flags & CHRCNTL_VIEW_NO_AUTO_TRANSITIONS)) return 0;
    const ChrCntl_Character* c = v->character;
    // The view's frame can run past the length by whole cycles; windows are compared with the
    // position inside one cycle.
    const float t = ChrCntl_WrapFrame(v->frame, v->frameCount);
    for (int32_t i = 0; i < c->numTransitions && c->transitions != nullptr; ++i) {
        const Transition tr = ReadTransition(c->transitions + size_t(i) * CCT_TRANSITION_SIZE);
        if (!FromCurrent(v, tr) || !ChrCntl_HasState(c, tr.target)) continue;
        if (tr.event != kEventAny && tr.event != uint32_t(event)) continue;
        const ChrCntl_Condition* condition = ConditionOf(c, i);
        if (condition != nullptr && ChrCntl_EvalCondition(condition, v) == 0.0f) continue;
        if (!(tr.earliest <= t && t <= tr.latest)) continue;
        // The search ends here, since the current state that the remaining records would be
        // matched against has just changed.
        ApplyTransition(v, tr, false, 0.0f);
        return i + 1;
    }
    return 0;
}

// Looks only for a record whose blend suits the current frame; its event and condition are not
// consulted. It never refuses, and the view must not be null.
bool ChrCntl_TriggerTransitionTo(AnimViewInfo* v, uint32_t targetHash, bool useStart, float start) {
    const ChrCntl_Character* c = v->character;
    const float t = ChrCntl_WrapFrame(v->frame, v->frameCount);
    for (int32_t i = 0; c != nullptr && c->transitions != nullptr && i < c->numTransitions; ++i) {
        const Transition tr = ReadTransition(c->transitions + size_t(i) * CCT_TRANSITION_SIZE);
        if (FromCurrent(v, tr) && tr.target == targetHash && tr.earliest <= t && t <= tr.latest) {
            ApplyTransition(v, tr, useStart, start);
            return true;
        }
    }
    // Start rule 1 means frame 0; there is no delay and the blend is 10 frames with both modes 0.
    ApplyTransition(v, Built(v->stateHash, targetHash, 0.0f, 0.0f, kEventBuilt, 1.0f, 0.0f, kDefaultBlendLength, 0, 0),
                    useStart, start);
    return true;
}

void ChrCntl_TransitionWithParams(AnimViewInfo* v, uint32_t targetHash, float startRule, float delay,
                                  float blendLength, uint32_t carryOnMode, uint32_t entryMode) {
    // ApplyTransition tests neither window nor event, so the values given for them here do not
    // hold the switch back.
    ApplyTransition(v, Built(v->stateHash, targetHash, 0.0f, v->frameCount + 1.0f, kEventBuilt, startRule, delay,
                             blendLength, carryOnMode, entryMode),
                    false, 0.0f);
}

// Only looks a record up, without switching. The window and event are not checked, and the result
// points into the character's own table, so it must not outlive it or be freed.
const uint8_t* ChrCntl_FindTransitionTo(AnimViewInfo* v, uint32_t targetHash) {
    const ChrCntl_Character* c = v->character;
    for (int32_t i = 0; c != nullptr && c->transitions != nullptr && i < c->numTransitions; ++i) {
        const uint8_t* record = c->transitions + size_t(i) * CCT_TRANSITION_SIZE;
        const Transition tr = ReadTransition(record);
        if (!FromCurrent(v, tr) || tr.target != targetHash) continue;
        const ChrCntl_Condition* condition = ConditionOf(c, i);
        if (condition == nullptr || ChrCntl_EvalCondition(condition, v) != 0.0f) return record;
    }
    return nullptr;
}

// Every result is a float, with 0 for false and 1 for true, though variables and constants can
// yield other values. A null node is false.
float ChrCntl_EvalCondition(const ChrCntl_Condition* node, AnimViewInfo* v) {
    // Conditions are at most CCT_MAX_TREE_DEPTH deep (checked when the character loads).
    if (node == nullptr) return 0.0f;
    switch (node->op) {
    // All operands must be non-zero; with none the answer is 1. Evaluation stops at the first
    // zero.
    case 0:
        for (int32_t i = 0; i < node->count; ++i)
            if (Operand(node, i, v) == 0.0f) return 0.0f;
        return 1.0f;
    // Some operand must equal exactly 1. An operand of 0.5 thus passes the case above but not this
    // one, and no operands give 0.
    case 1:
        for (int32_t i = 0; i < node->count; ++i)
            if (Operand(node, i, v) == 1.0f) return 1.0f;
        return 0.0f;
    // True for an odd number of operands equal to 1, so three true operands give 1 and two give 0.
    // Every operand is evaluated.
    case 2: {
        int32_t ones = 0;
        for (int32_t i = 0; i < node->count; ++i) ones += Operand(node, i, v) == 1.0f;
        return ones % 2 == 1 ? 1.0f : 0.0f;
    }
    // Negates the first operand; a node without operands gives 0 although a missing operand reads
    // as 0.
    case 3: return node->count > 0 && Operand(node, 0, v) == 0.0f ? 1.0f : 0.0f;
    case 10: return ChrCntl_GetVariable(node->variable, v);
    case 11: return node->constant;
    default: break;
    }
    // Operators past the known range give 0 before any operand is evaluated.
    if (node->op > 11) return 0.0f;
    const float a = Operand(node, 0, v);
    const float b = Operand(node, 1, v);
    switch (node->op) {
    case 4: return a == b ? 1.0f : 0.0f;
    case 5: return a != b ? 1.0f : 0.0f;
    case 6: return a > b ? 1.0f : 0.0f;
    case 7: return !(a >= b) ? 1.0f : 0.0f;  // also when either is not a number
    case 8: return a >= b ? 1.0f : 0.0f;
    default: return a <= b ? 1.0f : 0.0f;
    }
}

// Settles a pending length change before evaluating, so that the blend arithmetic in
// EvalWithHistory sees one consistent length. Returns null for a missing or empty state.
AnimFrame* ChrCntl_EvalState(AnimViewInfo* v, const ChrCntl_Node* root, ChrCntl_FloatArray* values, float t,
                             float tPrev, uint32_t flags, int32_t depth) {
    if (root == nullptr || IsEmptyState(root)) return nullptr;
    if (v->flags & CHRCNTL_VIEW_LENGTH_CHANGED) {
        v->flags &= ~uint32_t(CHRCNTL_VIEW_LENGTH_CHANGED);
        // Without this flag the recount would return at once.
        v->flags |= CHRCNTL_VIEW_RECOUNT;
        const float old = v->frameCount;
        ChrCntl_RecountFrames(v);
        // The recount moved the view's own frame, but t is this call's copy and has to be adjusted
        // to the new length separately.
        t = ChrCntl_AdjustLength(v, root, values, v->frameCount, old, t, flags);
        // Cleared again in case measuring raised them, so that a length change seen later in
        // EvalWithHistory comes from the evaluation itself.
        v->flags &= ~uint32_t(CHRCNTL_VIEW_LENGTH_CHANGED | CHRCNTL_VIEW_RECOUNT);
    }
    return EvalWithHistory(v, root, values, t, tPrev, v->frameCount, flags, depth);
}

// Passing the view's history index as depth asks about the newest record. The delay counts as
// transitioning and the end is included: with start 0, delay 2 and blend 10, frame 12 answers true
// and 13 false.
bool ChrCntl_IsTransitioning(const AnimViewInfo* v, int32_t depth) {
    const ChrCntl_StateHistory* r = Previous(v, depth);
    return r != nullptr && v->frame - r->start <= Delay(*r) + BlendLength(*r);
}
