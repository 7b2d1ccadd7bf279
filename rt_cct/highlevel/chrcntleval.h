#pragma once

// Evaluating a character: the per-update pool of poses and the operations
// that combine poses, the blend trees of states (node values, lengths,
// entering, evaluation), sampling an animation by codec, and the state
// machine (entering states, transitions, blending through the history ring).
//
// Main thread only. Poses come from a pool of 32 that the update driver
// empties once per update; every pose of the previous update is then stale.
// A missing child, animation or pose yields null, which the pose operations
// pass on; an exhausted pool makes every operation return its first input.

#include <cstdint>

#include "rt_cct/highlevel/chrcntl.h"

enum : uint32_t {
    // Evaluation flags passed down a tree.
    CHRCNTL_EVAL_ROOT_ONLY = 0x4,
    CHRCNTL_EVAL_SYNCHRONISED = 0x8,
    CHRCNTL_EVAL_LENGTHS_ONLY = 0x20,
    CHRCNTL_EVAL_SECOND_SAMPLE = 0x40,
    CHRCNTL_EVAL_ROOT_FROM_SECOND = 0x80,
    CHRCNTL_NODE_TYPES = 25,
    CHRCNTL_POSE_POOL = 32,
    // View flags of the state machine.
    CHRCNTL_VIEW_USE_PREV_FRAME = 0x2,
    CHRCNTL_VIEW_STATE_CHANGED = 0x20,
    CHRCNTL_VIEW_NEW_STATE = 0x400,
    CHRCNTL_VIEW_SNAP_INTERPOLATION = 0x1000000,
};

constexpr float kChrCntlAbsentW = 1.5f;  // a quaternion w at or above this: no bone

// --- Poses --------------------------------------------------------------------
void ChrCntl_ResetFramePool();
AnimFrame* ChrCntl_AllocFrame();
int32_t ChrCntl_FramesInUse();
// A frame or choice read as an index: truncated, limited to lo..hi, lo for
// not-a-number.
inline int32_t ChrCntl_ToIndex(float v, int32_t lo, int32_t hi) {
    if (!(v > float(lo))) return lo;
    if (!(v < float(hi))) return hi;
    return int32_t(v);
}
inline bool ChrCntl_BoneAbsent(const AnimTransform& t) { return t.quat.w >= kChrCntlAbsentW; }

AnimFrame* ChrCntl_BlendFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, float w, uint32_t flags);
AnimFrame* ChrCntl_AddFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, uint32_t flags);
AnimFrame* ChrCntl_DifferenceFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, uint32_t flags);
AnimFrame* ChrCntl_OverrideFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, uint32_t flags);
AnimFrame* ChrCntl_BoneBlendFrames(AnimViewInfo* viewInfo, const AnimFrame* a, const AnimFrame* b, float w, uint32_t flags);
AnimFrame* ChrCntl_WeightFrame(AnimViewInfo* viewInfo, const AnimFrame* a, float w, uint32_t flags);

// --- Blend trees --------------------------------------------------------------
// The slot, grown to hold it (new entries 0); a scratch slot when it cannot be.
float* ChrCntl_GetNodeValue(ChrCntl_FloatArray* values, int32_t index);
bool ChrCntl_TimeRunsBackwards(uint32_t flags);
float ChrCntl_WrapFrame(float t, float length);
float ChrCntl_RemapFrame(float oldLength, float newLength, float t, float timeScale, uint32_t flags);
float ChrCntl_CarryOnFrame(float start, float length, float elapsed, uint32_t mode);
bool ChrCntl_PlaybackWrapped(float t, float tPrev, uint32_t flags);

AnimFrame* ChrCntl_EvalNode(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values, float t,
                            float tPrev, uint32_t flags, float timeScale);
float ChrCntl_NodeLength(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values);
void ChrCntl_EnterNode(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values);
AnimFrame* ChrCntl_EvalTimeScaled(AnimViewInfo* viewInfo, const ChrCntl_Node* node, ChrCntl_FloatArray* values,
                                  float t, float tPrev, uint32_t flags, float rate, float timeScale);
AnimFrame* ChrCntl_EvalFrameInterpolated(AnimViewInfo* viewInfo, const ChrCntl_Node* node,
                                         ChrCntl_FloatArray* values, float t, float tPrev, uint32_t flags,
                                         float rate, float timeScale);

// --- Sampling -----------------------------------------------------------------
AnimFrame* ChrCntl_SampleAnim(AnimViewInfo* viewInfo, const ChrCntl_Anim* anim, float t, uint32_t flags);
// The root of an animation at a whole frame, in a process-wide scratch
// transform; the keyframe header used is handed back when `header` is given.
const AnimTransform* ChrCntl_SampleRoot(AnimViewInfo* viewInfo, const ChrCntl_Anim* anim, float frame,
                                        const SkaHeader** header);
// -1 (none) by default; a bone index collapses that bone in every sample.
void ChrCntl_SetDebugBone(int32_t bone);

// --- State machine ------------------------------------------------------------
void ChrCntl_SwitchState(AnimViewInfo* viewInfo, uint32_t stateHash);
bool ChrCntl_TriggerTransitionTo(AnimViewInfo* viewInfo, uint32_t targetHash, bool useStart, float start);
void ChrCntl_TransitionWithParams(AnimViewInfo* viewInfo, uint32_t targetHash, float startRule, float delay,
                                  float blendLength, uint32_t carryOnMode, uint32_t entryMode);
// The transition record (52 bytes in the character) or null.
const uint8_t* ChrCntl_FindTransitionTo(AnimViewInfo* viewInfo, uint32_t targetHash);
float ChrCntl_EvalCondition(const ChrCntl_Condition* node, AnimViewInfo* viewInfo);
AnimFrame* ChrCntl_EvalState(AnimViewInfo* viewInfo, const ChrCntl_Node* root, ChrCntl_FloatArray* values, float t,
                             float tPrev, uint32_t flags, int32_t depth);
bool ChrCntl_IsTransitioning(const AnimViewInfo* viewInfo, int32_t depth);
// Recomputes frameCount from the state's root when flag 0x10 is set.
void ChrCntl_RecountFrames(AnimViewInfo* viewInfo);
