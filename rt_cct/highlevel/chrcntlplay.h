#pragma once

// Playing on a view in the least form the animated entity needs until the
// character update and the secondary-animation blending exist: a requested
// state plays from its first frame at the view's speed, loops or stops on its
// last frame, and sends the events its playback window passes. Secondary
// slots are the views chained behind the main one (slot 0 first); they play,
// finish, stop and stop themselves the same way, without fades. Bone
// modifiers are kept in the view's first table, at most 9.
//
// Main thread only; a null view answers false, -1 or nothing.

#include <cstdint>

#include "rt_cct/highlevel/chrcntl.h"

enum : uint32_t {
    CHRCNTL_VIEW_STATE_DONE = 0x1,
    CHRCNTL_VIEW_TAKE_ROOT = 0x800,
    CHRCNTL_VIEW_STATE_ENDED = 0x2000000,
    CHRCNTL_VIEW_AUTO_STOP = 0x10000000,
    CHRCNTL_NO_STATE = 0xFFFFFFFFu,
};
constexpr int32_t CHRCNTL_MAX_BONE_MODIFIERS = 9;

// One bone-modifier entry: who asked, which bone, what kind.
struct ChrCntl_BoneModifier {
    uint32_t transform;
    int32_t bone;
    uint32_t flags;
};
static_assert(sizeof(ChrCntl_BoneModifier) * CHRCNTL_MAX_BONE_MODIFIERS <= CHRCNTL_BONE_MODIFIER_TABLE_SIZE,
              "the entries fit the view's table");

// Starts the state (an animation's name hash) from its first frame; false
// for a null view or a hash the character does not have.
bool ChrCntl_RequestState(AnimViewInfo* viewInfo, uint32_t stateHash, bool useTransitions, bool takeRoot);
// Advances the view and its secondary slots by dt seconds.
void ChrCntl_Update(AnimViewInfo* viewInfo, float dt);
bool ChrCntl_IsStateDone(const AnimViewInfo* viewInfo);

AnimViewInfo* SecondaryAnim_GetViewInfo(AnimViewInfo* viewInfo, int32_t slot);
bool SecondaryAnim_Play(AnimViewInfo* viewInfo, uint32_t stateHash, int32_t slot, int32_t filterBone, bool fadeIn);
void SecondaryAnim_Stop(AnimViewInfo* viewInfo, int32_t slot);
bool SecondaryAnim_SetAutoStop(AnimViewInfo* viewInfo, int32_t slot);
bool SecondaryAnim_ClearAutoStop(AnimViewInfo* viewInfo, int32_t slot);
// The slot must exist (asserted; a missing one answers true).
bool SecondaryAnim_IsDone(AnimViewInfo* viewInfo, int32_t slot);
// The slot's state hash, -1 when the slot does not exist or plays nothing.
int32_t SecondaryAnim_GetAnim(AnimViewInfo* viewInfo, int32_t slot);
// Prepares a view made as a secondary slot: idle.
void SecondaryAnim_InitSlot(AnimViewInfo* slotViewInfo);

// A tenth entry is reported and ignored; removal moves the last entry into
// the freed place.
void ChrCntl_AddBoneModifier(AnimViewInfo* viewInfo, uint32_t transform, int32_t bone, uint32_t flags);
void ChrCntl_RemoveBoneModifier(AnimViewInfo* viewInfo, uint32_t transform);
int32_t ChrCntl_GetNumBoneModifiers(const AnimViewInfo* viewInfo);
const ChrCntl_BoneModifier* ChrCntl_GetBoneModifier(const AnimViewInfo* viewInfo, int32_t index);

// One current bone matrix; false without bone matrices or out of range.
bool ChrCntl_GetBoneMatrix(const AnimViewInfo* viewInfo, int32_t bone, mat44flt* out);
// The root motion of the last update, for a view playing with its root
// taken: the root deltas of the key frames played since the previous update
// (a looping clip's tail and start when it came round), the translation
// scaled by the view's root scale. False for other views and for clips
// without a root track.
bool ChrCntl_GetRootMotion(AnimViewInfo* viewInfo, vec4flt* translation, vec4flt* rotation);
