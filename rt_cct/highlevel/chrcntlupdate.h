#pragma once

// The character update: once per game tick it advances the clocks and
// playback frames of a view and of its secondary slots, evaluates their
// states into one pose, derives the root motion that moves the character,
// and rebuilds the bone matrices (double-buffered: the previous update's stay
// readable in the other half of the block). Also the calls through which
// game code changes a view's state, at once or through a transition, and the
// per-evaluation accumulators that blend nodes fill.
//
// Main thread only: the accumulators and the pose pool are toolkit-wide, so
// views are updated one after another. Without a pose (no state, an
// exhausted pool, missing data) an update leaves the root motion and the
// matrices as they were. A null view answers false or does nothing.

#include <cstdint>

#include "rt_cct/highlevel/chrcntl.h"

struct ChrCntl_Node;
struct ChrCntl_FloatArray;

enum : uint32_t {
    CHRCNTL_VIEW_STATE_DONE = 0x1,
    CHRCNTL_VIEW_LENGTH_CHANGED = 0x4,
    CHRCNTL_VIEW_LOOP_ENDED = 0x7,  // with the finished mark, when a looping state wraps
    CHRCNTL_VIEW_SKIP_ADVANCE = 0x8,
    CHRCNTL_VIEW_RECOUNT = 0x10,
    CHRCNTL_VIEW_PLAY_BACKWARDS = 0x40,
    CHRCNTL_VIEW_PAUSED = 0x80,
    CHRCNTL_VIEW_TAKE_ROOT = 0x800,
    CHRCNTL_VIEW_EVALUATED = 0x8000,
    CHRCNTL_VIEW_HOLD_LAST_FRAME = 0x200000,
    CHRCNTL_VIEW_STATE_ENDED = 0x2000000,
    CHRCNTL_VIEW_AUTO_STOP = 0x10000000,
    // Cleared by every state-changing call.
    CHRCNTL_VIEW_FINISHED_MARKS = CHRCNTL_VIEW_STATE_DONE | CHRCNTL_VIEW_STATE_ENDED | CHRCNTL_VIEW_AUTO_STOP,
    CHRCNTL_EVAL_BACKWARDS = 0x1,
    CHRCNTL_EVAL_REVERSED = 0x2,
    CHRCNTL_EVAL_BEFORE_END = 0x10,
    CHRCNTL_NO_STATE = 0xFFFFFFFFu,
};

// Transition-check events of the frame advance.
enum : int32_t {
    CHRCNTL_EVENT_ADVANCE = -4,
    CHRCNTL_EVENT_STATE_ENDED = -2,
};

struct ChrCntl_Accumulators {
    float lengthAccumulator;
    float timeCorrection;
};
extern ChrCntl_Accumulators g_chrCntlAccumulators;

void ChrCntl_ResetAccumulators();
void ChrCntl_AddLengthCorrection(float frames);
void ChrCntl_AddTimeCorrection(float frames);

// Stores `newLength` in the node's slot and marks the view's length as
// changed; answers t, moved to the new end when time runs backwards.
float ChrCntl_AdjustLength(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values,
                           float newLength, float oldLength, float t, uint32_t flags);

// --- The update --------------------------------------------------------------
void ChrCntl_Update(AnimViewInfo* viewInfo, float dt);
// Advances the clocks and frames of the view and its chain by dt seconds;
// true when a held view was clamped at its end (remaining: the frames it
// had left, of the last such view).
bool ChrCntl_AdvanceClock(AnimViewInfo* viewInfo, float dt, float* remaining);
// Advances the playback frame by d frames and runs the transition check;
// its result is the check's.
int32_t ChrCntl_AdvanceFrame(AnimViewInfo* viewInfo, float d);
// This view's state into a pose (null without one); its root part into
// `root` when both exist.
AnimFrame* ChrCntl_EvaluateView(AnimViewInfo* viewInfo, ChrCntl_RootMotion* root);
// The view's pose with its secondary slots laid over it, the root kept from
// the view's own pose; null without a state.
AnimFrame* ChrCntl_EvaluateChain(AnimViewInfo* viewInfo);
void ChrCntl_SwapAndBuildBoneMatrices(AnimViewInfo* viewInfo, const AnimFrame* pose);
// Re-evaluates this view alone, without events or time passing, and
// rebuilds its matrices in place.
void ChrCntl_RebuildViewPose(AnimViewInfo* viewInfo);

// --- Changing state ------------------------------------------------------------
// Every call below, given a view, finally clears the finished marks
// (0x1, 0x2000000, 0x10000000); those that change the state also end the
// hold at the last frame. A state of -1 or an unknown name changes nothing.
bool ChrCntl_IsStateDone(const AnimViewInfo* viewInfo);
bool ChrCntl_RequestState(AnimViewInfo* viewInfo, uint32_t stateHash, bool useTransitions, bool takeRoot);
// Entry flag 1: start at `entryFrame` rather than frame 0.
bool ChrCntl_ChangeState(AnimViewInfo* viewInfo, uint32_t stateHash, bool useTransitions, uint32_t entryFlags,
                         float entryFrame);
bool ChrCntl_ChangeStateWithParams(AnimViewInfo* viewInfo, uint32_t stateHash, float startRule, float delay,
                                   float blendLength, uint32_t carryOnMode, uint32_t entryMode);
bool ChrCntl_SetState(AnimViewInfo* viewInfo, uint32_t stateHash);
bool ChrCntl_SetStateEx(AnimViewInfo* viewInfo, uint32_t stateHash, uint32_t entryFlags, float entryFrame);
bool ChrCntl_SetStateByName(AnimViewInfo* viewInfo, const char* name);
bool ChrCntl_SetStateByNameEx(AnimViewInfo* viewInfo, const char* name, uint32_t entryFlags, float entryFrame);
bool ChrCntl_SetStateByNameFlagged(AnimViewInfo* viewInfo, const char* name);
void ChrCntl_EnableAutoTransitions(AnimViewInfo* viewInfo, bool on);
