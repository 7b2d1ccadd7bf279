#pragma once

// Secondary animations: further states played over a character's main
// behaviour in slots, each a full view of the same character chained behind
// the primary view (slot 0 first), with its own state, clock and skeleton
// filter. Each update lays every playing slot's pose over the primary pose
// in chain order, faded in and out with a sine ease; slots never move the
// character.
//
// Main thread only. A slot beyond the chain makes play, stop and the
// auto-stop setters do nothing and answer false; SecondaryAnim_IsDone
// asserts that the slot exists and answers done when it does not.

#include <cstdint>

#include "rt_cct/highlevel/chrcntl.h"

constexpr float kSecondaryFadeOutSeconds = 0.3f;
constexpr float kSecondaryDefaultFadeInSeconds = 0.3f;

bool SecondaryAnim_HasSecondary(const AnimViewInfo* pAnimViewInfo);
AnimViewInfo* SecondaryAnim_GetViewInfo(AnimViewInfo* viewInfo, int32_t slot);
bool SecondaryAnim_Play(AnimViewInfo* viewInfo, uint32_t stateHash, int32_t slot, int32_t filterBone, bool fadeIn);
// Entry flag 1: the state starts at `entryFrame` rather than frame 0.
bool SecondaryAnim_PlayState(AnimViewInfo* viewInfo, uint32_t stateHash, bool fadeIn, uint32_t entryFlags,
                             float entryFrame, int32_t slot, int32_t filterBone);
bool SecondaryAnim_PlayByName(AnimViewInfo* viewInfo, const char* name, int32_t slot, int32_t filterBone,
                              bool fadeIn);
// Enter the state in the slot at once, without a fade; the finished marks and
// the hold are cleared on `viewInfo`, the head of the chain.
bool SecondaryAnim_PlayNow(AnimViewInfo* viewInfo, uint32_t stateHash, int32_t slot, int32_t filterBone);
bool SecondaryAnim_PlayNowByName(AnimViewInfo* viewInfo, const char* name, int32_t slot, int32_t filterBone);
void SecondaryAnim_Stop(AnimViewInfo* viewInfo, int32_t slot);
void SecondaryAnim_FadeOutAll(AnimViewInfo* viewInfo);
// The slot's state hash; -1 when the slot does not exist or plays nothing.
int32_t SecondaryAnim_GetAnim(AnimViewInfo* viewInfo, int32_t slot);
// Whether the slot plays a state that is fading out (stopped, not yet ended).
bool SecondaryAnim_IsFadingOut(AnimViewInfo* viewInfo, int32_t slot);
bool SecondaryAnim_IsDone(AnimViewInfo* viewInfo, int32_t slot);
bool SecondaryAnim_SetAutoStop(AnimViewInfo* viewInfo, int32_t slot);
bool SecondaryAnim_ClearAutoStop(AnimViewInfo* viewInfo, int32_t slot);
// Idle at once: no fade, no state.
void SecondaryAnim_EndView(AnimViewInfo* pSecViewInfo);
void SecondaryAnim_EndAll(AnimViewInfo* viewInfo);
void SecondaryAnim_FadeOutView(AnimViewInfo* pSecViewInfo);

// Used by the update: the slot's weight this update (ending it when its
// fade-out is over), the auto-stop check, and laying the slots over `pose`.
float SecondaryAnim_FadeWeight(AnimViewInfo* pSecViewInfo, float fadeOutLength);
void SecondaryAnim_CheckAutoStop(AnimViewInfo* pSecViewInfo);
AnimFrame* SecondaryAnim_LaySlots(AnimViewInfo* viewInfo, AnimFrame* pose);
