// The character update: clock and frame advance, evaluating a view and its
// chain, root motion, the double-buffered matrices, and changing state.
#include "rt_cct/highlevel/chrcntlupdate.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "rt_cct/highlevel/bonematrices.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "rt_cct/highlevel/gamemovement.h"
#include "rt_cct/highlevel/secondaryanim.h"

// Steps one view per call, then turns the evaluated pose into root motion and bone matrices.
// ChrCntl_Update moves the clocks first, evaluates the primary view with its slots laid over it,
// scales the root delta to the step and flips the matrix buffer before building. The accumulators
// are shared by every view: ChrCntl_EvaluateView zeroes them, nodes add to them while the state is
// evaluated, and the sums are folded into the view's frame straight afterwards. Evaluations
// therefore must not be interleaved. The state-changing calls end in an immediate entry or a
// transition, after which the finished marks are cleared.
ChrCntl_Accumulators g_chrCntlAccumulators{};

namespace {

enum : uint32_t { kEntryAtFrame = 0x1 };

// Copies the bits instead of converting the number, so 0x3F800000 gives 1.0.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The state's length as the end rule sees it: with the last transition's
// entry mode 1, its blend length joins.
float EndLength(const AnimViewInfo* v) {
    // Adding the record count before the modulo keeps the index from going negative: a
    // historyIndex of 0 selects the final record.
    const int32_t last = (v->historyIndex + CHRCNTL_HISTORY_RECORDS - 1) % CHRCNTL_HISTORY_RECORDS;
    const ChrCntl_StateHistory& record = v->stateHistory[last];
    // With 30 frames and a blend length of 5, entry mode 1 gives 35; other modes give 30.
    return record.transition[3] == 1 ? v->frameCount + AsFloat(record.transition[1]) : v->frameCount;
}

void ClearFinishedMarks(AnimViewInfo* v) { v->flags &= ~uint32_t(CHRCNTL_VIEW_FINISHED_MARKS); }

// Enters at once, without looking for a transition. CHRCNTL_NO_STATE leaves the state and the hold
// alone but still clears the finished marks, and the answer is false.
bool EnterAt(AnimViewInfo* v, uint32_t stateHash, uint32_t entryFlags, float entryFrame) {
    bool entered = false;
    if (stateHash != CHRCNTL_NO_STATE) {
        ChrCntl_EnterState(v, stateHash, (entryFlags & kEntryAtFrame) != 0, entryFrame);
        v->flags &= ~uint32_t(CHRCNTL_VIEW_HOLD_LAST_FRAME);
        entered = true;
    }
    ClearFinishedMarks(v);
    return entered;
}

bool NameToHash(AnimViewInfo* v, const char* name, uint32_t* hash) {
    return name != nullptr && ChrCntl_FindAnim(name, v, hash);
}

}  // namespace

void ChrCntl_ResetAccumulators() { g_chrCntlAccumulators = ChrCntl_Accumulators{}; }
void ChrCntl_AddLengthCorrection(float frames) { g_chrCntlAccumulators.lengthAccumulator += frames; }
void ChrCntl_AddTimeCorrection(float frames) { g_chrCntlAccumulators.timeCorrection += frames; }

float ChrCntl_AdjustLength(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values,
                           float newLength, float oldLength, float t, uint32_t flags) {
    if (newLength == oldLength) return t;
    // Going from 30 to 24 frames adds 6 here, which ChrCntl_EvaluateView later takes off the
    // view's frame. An unchanged length has already returned without touching the node's value or
    // the flags.
    if (flags & CHRCNTL_EVAL_BACKWARDS) ChrCntl_AddLengthCorrection(oldLength - newLength);
    if (ChrCntl_TimeRunsBackwards(flags)) t = newLength - 1.0f;
    viewInfo->flags |= CHRCNTL_VIEW_LENGTH_CHANGED | CHRCNTL_VIEW_RECOUNT;
    *ChrCntl_GetNodeValue(values, node->valueIndex) = newLength;
    return t;
}

// --- The update --------------------------------------------------------------

void ChrCntl_Update(AnimViewInfo* viewInfo, float dt) {
    ZU_CHECK(viewInfo, );
    AnimViewInfo* v = viewInfo;
    v->flags &= ~uint32_t(CHRCNTL_VIEW_MATRICES_REACQUIRED);
    if (dt == 0.0f) {
        // The pose again, without time passing: no events, no movement.
        if (v->state != nullptr) {
            // The flag is up only during this evaluation; left set, it would carry over into later
            // timed updates.
            v->flags |= CHRCNTL_VIEW_NO_EVENTS;
            AnimFrame* pose = ChrCntl_EvaluateChain(v);
            v->flags &= ~uint32_t(CHRCNTL_VIEW_NO_EVENTS);
            if (pose != nullptr) {
                // Replaces the previous step's motion, which would otherwise still be in the view
                // and could be applied a second time.
                ChrCntl_IdentityRootMotion(&v->rootMotion);
                ChrCntl_SwapAndBuildBoneMatrices(v, pose);
            }
        }
        // A zero step uses up the pending skip, so the next timed update advances the primary
        // view's frame normally.
        v->flags &= ~uint32_t(CHRCNTL_VIEW_SKIP_ADVANCE);
        return;
    }
    float remaining = 0.0f;
    const bool clamped = ChrCntl_AdvanceClock(v, dt, &remaining);
    AnimFrame* pose = ChrCntl_EvaluateChain(v);
    if (pose == nullptr) return;
    // Game movement is computed only when the view asks for it; if that computation answers false,
    // the pose's own root delta is used instead.
    if (!(v->flags & CHRCNTL_VIEW_GAME_MOVEMENT) || !ChrCntl_ComputeGameMovement(v, &v->rootMotion))
        ChrCntl_CopyRootMotion(&pose->root, &v->rootMotion);
    CHRCNTL_DEBUG_PRINT(v, "CT %f +++++ [%f, %f, %f]", double(v->curTime), double(v->rootMotion.translation.x),
                        double(v->rootMotion.translation.y), double(v->rootMotion.translation.z));
    // The root delta per frame becomes the motion of the whole step.
    const float s = clamped ? remaining : ChrCntl_GetFramesPerSecond(v) * dt;
    ChrCntl_ScaleRootMotion(&v->rootMotion, s, v->scale);
    ChrCntl_SwapAndBuildBoneMatrices(v, pose);
}

bool ChrCntl_AdvanceClock(AnimViewInfo* viewInfo, float dt, float* remaining) {
    ZU_ASSERT(viewInfo);
    bool clamped = false;
    for (AnimViewInfo* v = viewInfo; v != nullptr; v = v->nextViewInfo) {
        if (dt < 0.0f) {
            v->flags |= CHRCNTL_VIEW_BACKWARDS;
        } else {
            v->flags &= ~uint32_t(CHRCNTL_VIEW_BACKWARDS);
            if (v->state != nullptr && v->frame == 0.0f) {
                // Priming: its poses are not kept, so the pool may start over.
                ChrCntl_ResetFramePool();
                // Evaluates frame 0 before the advance moves off it. This comes before frameCount
                // is read below, so a length changed by the evaluation already counts in this
                // step.
                ChrCntl_EvaluateView(v, nullptr);
            }
        }
        if (v != viewInfo) SecondaryAnim_CheckAutoStop(v);
        const float f = ChrCntl_GetFramesPerSecond(v) * dt;
        const float last = v->frameCount - 1.0f;
        // Frames run from 0 to frameCount - 1. At frame 28 of 30, a step of 3 would pass 29, so
        // only 1 frame is handed to ChrCntl_AdvanceFrame.
        if ((v->flags & CHRCNTL_VIEW_HOLD_LAST_FRAME) && v->frame + f >= last) {
            ChrCntl_AdvanceFrame(v, last - v->frame);
            clamped = true;
            // Read after the advance on purpose of the value it needs: a non-looping state that
            // ended is back on its old frame, so unless the transition check moved it, the
            // difference is still what was left, 1 in the case of frame 28 of 30.
            if (remaining != nullptr) *remaining = last - v->frame;
        } else {
            ChrCntl_AdvanceFrame(v, f);
        }
        // A one-frame view that has moved past frame 0 is held from the next step on, where the
        // branch above limits its advance.
        if (v->frame > 0.0f && v->frame + f >= last && v->frameCount == 1.0f)
            v->flags |= CHRCNTL_VIEW_HOLD_LAST_FRAME;
        if (v->fadeMode != 0) v->fadeTime += dt;
        // Saved before curTime moves, so the two times bracket this step. They also run on for a
        // paused or finished view, because the early return in ChrCntl_AdvanceFrame stops only the
        // frame.
        v->prevTime = v->curTime;
        v->curTime += dt;
    }
    return clamped;
}

int32_t ChrCntl_AdvanceFrame(AnimViewInfo* v, float d) {
    ZU_CHECK(v, 0);
    // A looping state never stays finished.
    if (v->loopedAnims != 0) v->flags &= ~uint32_t(CHRCNTL_VIEW_STATE_DONE);
    // Returns before the transition check too, so a finished or paused view takes no transition
    // from here until the flag is cleared.
    if (v->flags & (CHRCNTL_VIEW_STATE_DONE | CHRCNTL_VIEW_PAUSED)) return 0;
    if (v->state == nullptr) {
        v->frame += d;
        return 0;
    }
    int32_t event = CHRCNTL_EVENT_ADVANCE;
    v->flags &= ~uint32_t(CHRCNTL_VIEW_USE_PREV_FRAME);
    // A one-shot skip: the frame stays where it is for this call, but the transition check still
    // runs with the plain advance event.
    if (v->flags & CHRCNTL_VIEW_SKIP_ADVANCE) {
        v->flags &= ~uint32_t(CHRCNTL_VIEW_SKIP_ADVANCE);
    } else {
        const bool looping = v->loopedAnims != 0;
        const float old = v->frame;
        v->frame += d;
        if (!looping) v->frame = std::min(v->frame, v->frameCount - 1.0f);
        const float length = EndLength(v);
        // For a forward step over 30 frames, 29 plus 2 wraps to 1, and the drop reveals the end. A
        // step of 32 from frame 5 lands on 7 with no drop, so steps of a full length or more are
        // tested separately. A non-looping frame was clamped above and ends by reaching the last
        // frame.
        const bool ended = ChrCntl_WrapFrame(old, length) > ChrCntl_WrapFrame(v->frame, length) ||
                           d >= v->frameCount || (!looping && v->frame == v->frameCount - 1.0f);
        if (ended) {
            if (!looping) {
                v->flags |= CHRCNTL_VIEW_STATE_DONE;
                v->frame = old;
            } else {
                // The value 0x7 includes CHRCNTL_VIEW_STATE_DONE, so ChrCntl_IsStateDone can see
                // the wrap. The next advance clears that bit while loopedAnims is nonzero, and
                // playback goes on.
                v->flags |= CHRCNTL_VIEW_LOOP_ENDED;
            }
            event = CHRCNTL_EVENT_STATE_ENDED;
        }
    }
    return ChrCntl_CheckTransitions(v, event);
}

AnimFrame* ChrCntl_EvaluateView(AnimViewInfo* v, ChrCntl_RootMotion* root) {
    ZU_CHECK(v, nullptr);
    v->flags &= ~uint32_t(CHRCNTL_VIEW_EVALUATED);
    // Must precede ChrCntl_EvalState, or corrections left by another view would shift this one's
    // frame.
    ChrCntl_ResetAccumulators();
    uint32_t flags = 0;
    if (v->flags & CHRCNTL_VIEW_PLAY_BACKWARDS) flags |= CHRCNTL_EVAL_BACKWARDS;
    if (v->flags & CHRCNTL_VIEW_TAKE_ROOT) flags |= CHRCNTL_EVAL_ROOT_FROM_SECOND;
    if (v->frame < v->frameCount) flags |= CHRCNTL_EVAL_BEFORE_END;
    // -1 marks the index as not yet set; if the evaluation leaves it so, it becomes 0 below.
    v->modelIndex = -1;
    v->rootScale = {1.0f, 1.0f, 1.0f};
    v->movementStamp = v->stateChangeNumber;
    AnimFrame* pose = ChrCntl_EvalState(v, static_cast<const ChrCntl_Node*>(v->state), v->nodeValues, v->frame,
                                        v->prevFrame, flags, v->historyIndex);
    if (v->modelIndex == -1) v->modelIndex = 0;
    if (pose != nullptr && root != nullptr) *root = pose->root;
    ChrCntl_RecountFrames(v);
    // Keeps the distance to the end when a length changed: frame 28 of 30 becomes 22 of 24.
    // Evaluating the same frame again does not shift it.
    if (v->frame != v->prevFrame) v->frame -= g_chrCntlAccumulators.lengthAccumulator;
    v->frame += g_chrCntlAccumulators.timeCorrection;
    // Stored after the corrections, so the next evaluation does not take them for playback
    // movement.
    v->prevFrame = v->frame;
    return pose;
}

AnimFrame* ChrCntl_EvaluateChain(AnimViewInfo* viewInfo) {
    if (viewInfo == nullptr || viewInfo->state == nullptr) return nullptr;
    // Poses from earlier evaluations may be overwritten from here on, so the returned pose must be
    // used before the next reset.
    ChrCntl_ResetFramePool();
    viewInfo->loopedAnims = 0;
    ChrCntl_RootMotion primaryRoot;
    // Gives a neutral root in case the view yields no pose of its own but the slots still do.
    ChrCntl_IdentityRootMotion(&primaryRoot);
    AnimFrame* pose = ChrCntl_EvaluateView(viewInfo, &primaryRoot);
    pose = SecondaryAnim_LaySlots(viewInfo, pose);
    // Secondary slots never move the character.
    if (pose != nullptr) {
        pose->root.quat = primaryRoot.quat;
        pose->root.translation = primaryRoot.translation;
    }
    return pose;
}

void ChrCntl_SwapAndBuildBoneMatrices(AnimViewInfo* v, const AnimFrame* pose) {
    if (v == nullptr) return;
    const ChrCntl_Skeleton* skeleton = ChrCntl_GetSkeleton(v);
    if (skeleton == nullptr || v->boneMatrixBlock == nullptr) return;
    // The block holds two sets of numBones matrices. With 40 bones the pointer alternates between
    // offsets 0 and 40, and it must flip before the build so that the set in use until now is
    // kept.
    v->boneMatrices =
        v->boneMatrices == v->boneMatrixBlock ? v->boneMatrixBlock + skeleton->numBones : v->boneMatrixBlock;
    ChrCntl_BuildBoneMatrices(v, pose);
}

void ChrCntl_RebuildViewPose(AnimViewInfo* v) {
    if (v == nullptr || v->state == nullptr) return;
    ChrCntl_ResetFramePool();
    v->flags |= CHRCNTL_VIEW_NO_EVENTS;
    AnimFrame* pose = ChrCntl_EvaluateView(v, nullptr);
    v->flags &= ~uint32_t(CHRCNTL_VIEW_NO_EVENTS);
    if (pose == nullptr) return;
    // No time has passed, so the rebuilt pose must not bring movement with it.
    ChrCntl_IdentityRootMotion(&v->rootMotion);
    if (ChrCntl_GetSkeleton(v) != nullptr) ChrCntl_BuildBoneMatrices(v, pose);
}

// --- Changing state ------------------------------------------------------------

bool ChrCntl_IsStateDone(const AnimViewInfo* viewInfo) {
    ZU_CHECK(viewInfo, false);
    // A state of at most one frame counts as done immediately, whatever its flags say.
    return (viewInfo->flags & (CHRCNTL_VIEW_STATE_DONE | CHRCNTL_VIEW_STATE_ENDED)) != 0 ||
           viewInfo->frameCount <= 1.0f;
}

bool ChrCntl_RequestState(AnimViewInfo* viewInfo, uint32_t stateHash, bool useTransitions, bool takeRoot) {
    if (viewInfo == nullptr) return false;
    // Set before the change and kept afterwards, even when the hash is CHRCNTL_NO_STATE;
    // ChrCntl_EvaluateView reads it on each evaluation.
    if (takeRoot) viewInfo->flags |= CHRCNTL_VIEW_TAKE_ROOT;
    else viewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_TAKE_ROOT);
    return ChrCntl_ChangeState(viewInfo, stateHash, useTransitions, 0, 0.0f);
}

bool ChrCntl_ChangeState(AnimViewInfo* viewInfo, uint32_t stateHash, bool useTransitions, uint32_t entryFlags,
                         float entryFrame) {
    if (viewInfo == nullptr) return false;
    AnimViewInfo* v = viewInfo;
    if (stateHash == CHRCNTL_NO_STATE) {
        ClearFinishedMarks(v);
        return false;
    }
    CHRCNTL_DEBUG_PRINT(v, "============> %s SCN %d", ChrCntl_GetCurrentStateNameText(v), int(v->stateChangeNumber));
    const bool useStart = (entryFlags & kEntryAtFrame) != 0;
    // Direct entry is the fallback when no transition is triggered, so a valid hash answers true
    // either way.
    if (!useTransitions || !ChrCntl_TriggerTransitionTo(v, stateHash, useStart, entryFrame))
        ChrCntl_EnterState(v, stateHash, useStart, entryFrame);
    v->flags &= ~uint32_t(CHRCNTL_VIEW_HOLD_LAST_FRAME);
    ClearFinishedMarks(v);
    return true;
}

bool ChrCntl_ChangeStateWithParams(AnimViewInfo* viewInfo, uint32_t stateHash, float startRule, float delay,
                                   float blendLength, uint32_t carryOnMode, uint32_t entryMode) {
    if (viewInfo == nullptr) return false;
    bool changed = false;
    if (stateHash != CHRCNTL_NO_STATE) {
        ChrCntl_TransitionWithParams(viewInfo, stateHash, startRule, delay, blendLength, carryOnMode, entryMode);
        // A hold left from the old state would clamp the new one at its end.
        viewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_HOLD_LAST_FRAME);
        changed = true;
    }
    ClearFinishedMarks(viewInfo);
    return changed;
}

bool ChrCntl_SetState(AnimViewInfo* viewInfo, uint32_t stateHash) {
    return ChrCntl_SetStateEx(viewInfo, stateHash, 0, 0.0f);
}

bool ChrCntl_SetStateEx(AnimViewInfo* viewInfo, uint32_t stateHash, uint32_t entryFlags, float entryFrame) {
    if (viewInfo == nullptr) return false;
    return EnterAt(viewInfo, stateHash, entryFlags, entryFrame);
}

bool ChrCntl_SetStateByName(AnimViewInfo* viewInfo, const char* name) {
    return ChrCntl_SetStateByNameEx(viewInfo, name, 0, 0.0f);
}

bool ChrCntl_SetStateByNameEx(AnimViewInfo* viewInfo, const char* name, uint32_t entryFlags, float entryFrame) {
    if (viewInfo == nullptr) return false;
    uint32_t hash = CHRCNTL_NO_STATE;
    // Resets the hash after a failed lookup, so EnterAt only clears the marks and answers false.
    if (!NameToHash(viewInfo, name, &hash)) hash = CHRCNTL_NO_STATE;
    return EnterAt(viewInfo, hash, entryFlags, entryFrame);
}

bool ChrCntl_SetStateByNameFlagged(AnimViewInfo* viewInfo, const char* name) {
    return ChrCntl_SetStateByNameEx(viewInfo, name, kEntryAtFrame, 0.0f);
}

void ChrCntl_EnableAutoTransitions(AnimViewInfo* viewInfo, bool on) {
    if (viewInfo == nullptr) return;
    // The flag is stored inverted: enabling clears the bit.
    if (on) viewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_NO_AUTO_TRANSITIONS);
    else viewInfo->flags |= CHRCNTL_VIEW_NO_AUTO_TRANSITIONS;
}
