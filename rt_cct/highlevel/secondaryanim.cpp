// Secondary slots: playing, fading, auto-stop and laying them over the pose.
#include "rt_cct/highlevel/secondaryanim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "common/assert.h"
#include "common/byteorder.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "rt_cct/highlevel/chrcntlupdate.h"
#include "rt_cct/skeletonfilter.h"

namespace {

enum : uint8_t { kSubtractiveNode = 14 };
// Transition words read for a fade-in: the blend length (f32 ticks) and the
// entry mode.
constexpr uint32_t kTransitionBlendLength = 32, kTransitionEntryMode = 40;

// SecondaryAnim_EndView leaves kSteady in an emptied slot, so stateHash and not fadeMode tells
// whether a slot plays.
enum : int32_t { kFadingIn = 1, kSteady = 0, kFadingOut = -1 };

// A quarter sine: 0 stays 0, 0.5 becomes 0.707 and 1 stays 1, so the weight rises quickly and
// levels off.
float Ease(float w) { return std::sin(w * std::numbers::pi_v<float> / 2.0f); }

// Looks at the type of the root node's first child; a slot without a state or a child is not
// subtractive.
bool IsSubtractive(const AnimViewInfo* slot) {
    const auto* root = static_cast<const ChrCntl_Node*>(slot->state);
    return root != nullptr && root->numChildren > 0 && root->children != nullptr && root->children[0] != nullptr &&
           root->children[0]->type == kSubtractiveNode;
}

void SelectFilterBone(AnimViewInfo* slot, int32_t filterBone) {
    if (slot->skeletonFilter != nullptr) ChrCntl_SetSkeletonFilterBone(slot->skeletonFilter, slot, filterBone);
}

void StartFadeIn(AnimViewInfo* slot, uint32_t stateHash) {
    // Keep the old mode and time before they are overwritten. A fade-out that is half over resumes
    // at half of the new fadeDuration, and since both directions go through Ease the weight stays
    // at 0.707 instead of dropping to 0.
    const int32_t oldMode = slot->fadeMode;
    const float oldTime = slot->fadeTime;
    slot->fadeMode = kFadingIn;
    if (const uint8_t* record = ChrCntl_FindTransitionTo(slot, stateHash)) {
        // The length is stored as a little-endian float in ticks; it is loaded as an integer and
        // its bits are copied, which needs no pointer cast.
        const uint32_t bits = LoadLE32(record + kTransitionBlendLength);
        float ticks;
        std::memcpy(&ticks, &bits, 4);
        slot->fadeDuration = ticks / kChrCntlFramesPerSecond;
        slot->holdFirstFrame = LoadLE32(record + kTransitionEntryMode);
    } else {
        slot->fadeDuration = kSecondaryDefaultFadeInSeconds;
        slot->holdFirstFrame = 0;
    }
    // Coming back while fading out: resume where the fade-out stood.
    if (oldMode == kFadingOut && slot->stateHash == stateHash)
        slot->fadeTime = std::max(0.0f, (1.0f - oldTime / kSecondaryFadeOutSeconds) * slot->fadeDuration);
    else
        slot->fadeTime = 0.0f;
}

void ClearFinishedMarks(AnimViewInfo* v) { v->flags &= ~uint32_t(CHRCNTL_VIEW_FINISHED_MARKS); }

AnimViewInfo* ExistingSlot(AnimViewInfo* viewInfo, int32_t slot) { return SecondaryAnim_GetViewInfo(viewInfo, slot); }

}  // namespace

bool SecondaryAnim_HasSecondary(const AnimViewInfo* pAnimViewInfo) {
    ZU_ASSERT(pAnimViewInfo);
    return pAnimViewInfo != nullptr && pAnimViewInfo->nextViewInfo != nullptr;
}

AnimViewInfo* SecondaryAnim_GetViewInfo(AnimViewInfo* viewInfo, int32_t slot) {
    if (viewInfo == nullptr || slot < 0) return nullptr;
    AnimViewInfo* p = viewInfo->nextViewInfo;
    // Slot 0 is the first view after the one passed in; an index past the end of the chain gives
    // null.
    for (int32_t i = 0; p != nullptr && i < slot; ++i) p = p->nextViewInfo;
    return p;
}

bool SecondaryAnim_Play(AnimViewInfo* viewInfo, uint32_t stateHash, int32_t slot, int32_t filterBone, bool fadeIn) {
    if (viewInfo == nullptr) return false;
    return SecondaryAnim_PlayState(viewInfo, stateHash, fadeIn, 0, 0.0f, slot, filterBone);
}

bool SecondaryAnim_PlayState(AnimViewInfo* viewInfo, uint32_t stateHash, bool fadeIn, uint32_t entryFlags,
                             float entryFrame, int32_t slot, int32_t filterBone) {
    AnimViewInfo* pSecViewInfo = ExistingSlot(viewInfo, slot);
    if (pSecViewInfo == nullptr) return false;
    bool played = false;
    // Without a state to play, the slot goes on as it was apart from its finished marks, and the
    // answer is false.
    if (stateHash != CHRCNTL_NO_STATE) {
        SelectFilterBone(pSecViewInfo, filterBone);
        ChrCntl_EnterState(pSecViewInfo, stateHash, (entryFlags & 1) != 0, entryFrame);
        pSecViewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_PAUSED);
        pSecViewInfo->prevFrame = -1.0f;
        // Runs after the state is entered and before fadeMode is set anew, as StartFadeIn reads
        // the old mode to resume a fade-out.
        if (fadeIn) StartFadeIn(pSecViewInfo, stateHash);
        // Played without a fade it is steady, even over a fade-out.
        else pSecViewInfo->fadeMode = kSteady;
        pSecViewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_HOLD_LAST_FRAME);
        played = true;
    }
    ClearFinishedMarks(pSecViewInfo);
    return played;
}

bool SecondaryAnim_PlayByName(AnimViewInfo* viewInfo, const char* name, int32_t slot, int32_t filterBone,
                              bool fadeIn) {
    uint32_t hash = CHRCNTL_NO_STATE;
    if (viewInfo == nullptr || name == nullptr || !ChrCntl_FindAnim(name, viewInfo, &hash)) return false;
    return SecondaryAnim_PlayState(viewInfo, hash, fadeIn, 0, 0.0f, slot, filterBone);
}

// Enters the state at frame 0 and starts no fade; this function itself leaves the slot's fadeMode
// and fadeTime as they stand.
bool SecondaryAnim_PlayNow(AnimViewInfo* viewInfo, uint32_t stateHash, int32_t slot, int32_t filterBone) {
    if (viewInfo == nullptr) return false;
    AnimViewInfo* pSecViewInfo = ExistingSlot(viewInfo, slot);
    bool entered = false;
    if (pSecViewInfo != nullptr && stateHash != CHRCNTL_NO_STATE) {
        SelectFilterBone(pSecViewInfo, filterBone);
        ChrCntl_EnterState(pSecViewInfo, stateHash, false, 0.0f);
        viewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_HOLD_LAST_FRAME);
        entered = true;
    }
    ClearFinishedMarks(viewInfo);
    return entered;
}

bool SecondaryAnim_PlayNowByName(AnimViewInfo* viewInfo, const char* name, int32_t slot, int32_t filterBone) {
    uint32_t hash = CHRCNTL_NO_STATE;
    if (viewInfo == nullptr || name == nullptr || !ChrCntl_FindAnim(name, viewInfo, &hash)) return false;
    return SecondaryAnim_PlayNow(viewInfo, hash, slot, filterBone);
}

// Starts a fade-out rather than cutting; the slot empties in SecondaryAnim_LaySlots once the
// weight is down to 0. Each call begins the fade anew.
void SecondaryAnim_Stop(AnimViewInfo* viewInfo, int32_t slot) {
    if (AnimViewInfo* pSecViewInfo = ExistingSlot(viewInfo, slot)) SecondaryAnim_FadeOutView(pSecViewInfo);
}

void SecondaryAnim_FadeOutAll(AnimViewInfo* viewInfo) {
    for (AnimViewInfo* p = viewInfo ? viewInfo->nextViewInfo : nullptr; p != nullptr; p = p->nextViewInfo)
        SecondaryAnim_FadeOutView(p);
}

int32_t SecondaryAnim_GetAnim(AnimViewInfo* viewInfo, int32_t slot) {
    AnimViewInfo* pSecViewInfo = ExistingSlot(viewInfo, slot);
    return pSecViewInfo != nullptr ? int32_t(pSecViewInfo->stateHash) : -1;
}

bool SecondaryAnim_IsFadingOut(AnimViewInfo* viewInfo, int32_t slot) {
    const AnimViewInfo* pSecViewInfo = ExistingSlot(viewInfo, slot);
    // The state is checked too because SecondaryAnim_FadeOutView marks even an empty slot as
    // fading out.
    return pSecViewInfo != nullptr && pSecViewInfo->stateHash != CHRCNTL_NO_STATE && pSecViewInfo->fadeMode == kFadingOut;
}

bool SecondaryAnim_IsDone(AnimViewInfo* viewInfo, int32_t slot) {
    AnimViewInfo* pSecViewInfo = ExistingSlot(viewInfo, slot);
    // A missing slot is reported and counts as done, so a caller waiting for the end does not wait
    // for ever.
    ZU_CHECK(pSecViewInfo, true);
    // An animation of one frame or less has nothing to play through and is done at once.
    return (pSecViewInfo->flags & (CHRCNTL_VIEW_STATE_DONE | CHRCNTL_VIEW_STATE_ENDED)) != 0 ||
           pSecViewInfo->frameCount <= 1.0f;
}

bool SecondaryAnim_SetAutoStop(AnimViewInfo* viewInfo, int32_t slot) {
    AnimViewInfo* pSecViewInfo = ExistingSlot(viewInfo, slot);
    if (pSecViewInfo == nullptr) return false;
    pSecViewInfo->flags |= CHRCNTL_VIEW_AUTO_STOP;
    return true;
}

bool SecondaryAnim_ClearAutoStop(AnimViewInfo* viewInfo, int32_t slot) {
    AnimViewInfo* pSecViewInfo = ExistingSlot(viewInfo, slot);
    if (pSecViewInfo == nullptr) return false;
    pSecViewInfo->flags &= ~uint32_t(CHRCNTL_VIEW_AUTO_STOP);
    return true;
}

void SecondaryAnim_EndView(AnimViewInfo* pSecViewInfo) {
    ZU_CHECK(pSecViewInfo, );
    pSecViewInfo->fadeMode = kSteady;
    pSecViewInfo->stateHash = CHRCNTL_NO_STATE;
}

void SecondaryAnim_EndAll(AnimViewInfo* viewInfo) {
    for (AnimViewInfo* p = viewInfo ? viewInfo->nextViewInfo : nullptr; p != nullptr; p = p->nextViewInfo)
        SecondaryAnim_EndView(p);
}

void SecondaryAnim_FadeOutView(AnimViewInfo* pSecViewInfo) {
    ZU_CHECK(pSecViewInfo, );
    pSecViewInfo->fadeTime = 0.0f;
    pSecViewInfo->fadeMode = kFadingOut;
}

// Also moves the fade's state on: a finished fade-in turns steady and a finished fade-out empties
// the slot, so read fadeMode and stateHash after the call. A steady slot yields 0, which is no
// blend weight. fadeTime is read here, not advanced.
float SecondaryAnim_FadeWeight(AnimViewInfo* pSecViewInfo, float fadeOutLength) {
    ZU_CHECK(pSecViewInfo, 0.0f);
    AnimViewInfo* slot = pSecViewInfo;
    if (slot->fadeMode == kSteady) return 0.0f;
    if (slot->fadeMode == kFadingIn) {
        // A fade of no length is steady at once.
        const float w = slot->fadeDuration > 0.0f ? slot->fadeTime / slot->fadeDuration : 1.0f;
        if (w < 1.0f) return Ease(w);
        slot->fadeMode = kSteady;
        return w;
    }
    float w = 0.0f;
    // With fadeOutLength 0.2 and fadeTime 0.05, w is 0.75 and eases to 0.924. A length of 0 leaves
    // w at 0 and ends the slot at once.
    if (fadeOutLength > 0.0f) {
        w = 1.0f - slot->fadeTime / fadeOutLength;
        if (w > 0.0f) w = Ease(w);
    }
    if (w <= 0.0f) SecondaryAnim_EndView(slot);
    return w;
}

void SecondaryAnim_CheckAutoStop(AnimViewInfo* pSecViewInfo) {
    ZU_CHECK(pSecViewInfo, );
    AnimViewInfo* slot = pSecViewInfo;
    const uint32_t marks = CHRCNTL_VIEW_STATE_DONE | CHRCNTL_VIEW_AUTO_STOP;
    if (slot->loopedAnims != 0 || (slot->flags & marks) != marks) return;
    // Clearing the mark makes this happen once; otherwise each later check would set fadeTime back
    // to 0 and the fade-out could not finish.
    slot->flags &= ~uint32_t(CHRCNTL_VIEW_AUTO_STOP);
    SecondaryAnim_FadeOutView(slot);
}

AnimFrame* SecondaryAnim_LaySlots(AnimViewInfo* viewInfo, AnimFrame* pose) {
    if (viewInfo == nullptr) return pose;
    // Slots are laid in chain order, each over the result of those before it, so a later slot can
    // cover an earlier one. A null pose ends the loop and is returned.
    for (AnimViewInfo* slot = viewInfo->nextViewInfo; slot != nullptr && pose != nullptr; slot = slot->nextViewInfo) {
        if (slot->stateHash == CHRCNTL_NO_STATE) continue;
        // Set before the evaluation so that a held fade-in shows frame 0 until it turns steady.
        if (slot->holdFirstFrame == 1 && slot->fadeMode == kFadingIn) slot->frame = 0.0f;
        // Cleared so that SecondaryAnim_CheckAutoStop does not act on a value from an earlier
        // pass.
        slot->loopedAnims = 0;
        AnimFrame* slotPose = ChrCntl_EvaluateView(slot, nullptr);
        if (slotPose == nullptr) continue;
        if (slot->skeletonFilter != nullptr) ChrCntl_ApplySkeletonFilter(slot->skeletonFilter, slotPose);
        const float w = SecondaryAnim_FadeWeight(slot, kSecondaryFadeOutSeconds);
        if (slot->stateHash == CHRCNTL_NO_STATE) continue;  // its fade-out just ended
        // Subtractive comes first: such a slot is added without w, even while it fades. The others
        // blend by w during a fade and override once steady, and that test needs the mode
        // SecondaryAnim_FadeWeight has just updated.
        if (IsSubtractive(slot)) pose = ChrCntl_AddFrames(viewInfo, pose, slotPose, 0);
        else if (slot->fadeMode != kSteady) pose = ChrCntl_BoneBlendFrames(viewInfo, pose, slotPose, w, 0);
        else pose = ChrCntl_OverrideFrames(viewInfo, pose, slotPose, 0);
    }
    return pose;
}
