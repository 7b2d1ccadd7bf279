// The least playing of views and secondary slots, bone modifiers and bone
// matrices.
#include "rt_cct/highlevel/chrcntlplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "rt_cct/highlevel/chrcntleval.h"
#include "rt_cct/highlevel/eventsout.h"
#include "rt_cct/highlevel/gamemovement.h"

namespace {

// The state's hash doubles as an animation key. A state that has no animation of the same hash
// gives null, and then Advance leaves the view alone and ChrCntl_GetRootMotion returns false.
const ChrCntl_Anim* CurrentAnim(const AnimViewInfo* viewInfo) {
    if (viewInfo->character == nullptr || viewInfo->stateHash == CHRCNTL_NO_STATE) return nullptr;
    return ChrCntl_FindAnimByKey(viewInfo->character, viewInfo->stateHash);
}

// The ended flag makes ChrCntl_IsStateDone true from here on. Auto-stop is dropped with the state,
// so it does not carry over to whatever plays next.
void EndState(AnimViewInfo* viewInfo) {
    viewInfo->state = nullptr;
    viewInfo->stateHash = CHRCNTL_NO_STATE;
    viewInfo->lastAnim = nullptr;
    viewInfo->loopedAnims = 0;
    viewInfo->flags |= CHRCNTL_VIEW_STATE_ENDED;
    viewInfo->flags &= ~static_cast<uint32_t>(CHRCNTL_VIEW_AUTO_STOP);
}

void Advance(AnimViewInfo* viewInfo, float dt) {
    const ChrCntl_Anim* anim = CurrentAnim(viewInfo);
    if (anim == nullptr || (viewInfo->flags & CHRCNTL_VIEW_STATE_DONE) != 0) return;
    const float length = viewInfo->frameCount;
    // Frames count from 0, so a clip of 30 frames rests on frame 29. Lengths of 1 or less rest on
    // frame 0.
    const float last = length > 1.0f ? length - 1.0f : 0.0f;
    const float before = viewInfo->frame;
    float now = before + dt * ChrCntl_GetFramesPerSecond(viewInfo);
    viewInfo->prevTime = viewInfo->curTime;
    viewInfo->curTime += dt;
    // fmod keeps the sign of its input, hence the correction: with length 30, 31.5 wraps to 1.5,
    // and -2 stays -2 until the length makes it 28. A looping clip of length 0 is kept out, since
    // fmod by 0 gives not-a-number.
    if (anim->looping != 0 && length > 0.0f) {
        now = std::fmod(now, length);
        if (now < 0.0f) now += length;
    } else if (now >= last) {
        now = last;
        viewInfo->flags |= CHRCNTL_VIEW_STATE_DONE;
    }
    viewInfo->prevFrame = before;
    viewInfo->frame = now;
    // The window includes the last frame of a clip that reached it.
    const float window = (viewInfo->flags & CHRCNTL_VIEW_STATE_DONE) != 0 ? length : now;
    if ((viewInfo->flags & CHRCNTL_VIEW_NO_EVENTS) == 0)
        ChrCntl_FireAnimEvents(anim, viewInfo, window, before, anim->looping != 0 ? length : 0.0f);
}

// Only keyframed and uncompressed clips carry a root track.
enum : uint32_t { kCodecKeyframes = 0, kCodecUncompressed = 3 };
bool HasRootTrack(const ChrCntl_Anim* anim) {
    return anim->codec == kCodecKeyframes || anim->codec == kCodecUncompressed;
}

// Adds the root deltas of key frames from..to: the sample at key frame k is
// the root's change from k to k + 1, taken in the share of that step played.
void AddRootMotion(AnimViewInfo* viewInfo, const ChrCntl_Anim* anim, float from, float to, vec4flt* translation,
                   vec4flt* rotation) {
    const SkaHeader* header = nullptr;
    // Walks whole key frames, cutting the first and last to the part played. From 2.5 to 4.25 it
    // takes half of key 2, all of key 3 and a quarter of key 4. Equal ends add nothing.
    for (float at = from; at < to;) {
        const float key = std::floor(at);
        const float end = std::min(key + 1.0f, to);
        const float share = end - at;
        // The result points to a process-wide scratch transform, so it has to be used up before
        // the next sample is taken.
        const AnimTransform* delta = ChrCntl_SampleRoot(viewInfo, anim, key, &header);
        translation->x += delta->translation.x * share;
        translation->y += delta->translation.y * share;
        translation->z += delta->translation.z * share;
        vec4flt turn = delta->quat;
        ChrCntl_QuatScaleAngle(&turn, share);
        // The running rotation is both input and output of the product, so its old value is copied
        // to keep the two apart.
        const vec4flt before = *rotation;
        QuatMultiply(&before, &turn, rotation);
        at = end;
    }
}

uint8_t* ModifierTable(const AnimViewInfo* viewInfo) {
    return viewInfo != nullptr ? viewInfo->boneModifiers[0] : nullptr;
}

}  // namespace

// Accepts the key of an animation or the hash of a state, and refuses an unknown one before
// changing the view, so the current state plays on.
bool ChrCntl_RequestState(AnimViewInfo* viewInfo, uint32_t stateHash, bool /*useTransitions*/, bool takeRoot) {
    if (viewInfo == nullptr || viewInfo->character == nullptr) return false;
    const ChrCntl_Anim* anim = ChrCntl_FindAnimByKey(viewInfo->character, stateHash);
    if (anim == nullptr && !ChrCntl_HasState(viewInfo->character, stateHash)) return false;
    if (takeRoot)
        viewInfo->flags |= CHRCNTL_VIEW_TAKE_ROOT;
    else
        viewInfo->flags &= ~static_cast<uint32_t>(CHRCNTL_VIEW_TAKE_ROOT);
    ChrCntl_EnterState(viewInfo, stateHash, false, 0.0f);
    // Left set, the done flag would stop Advance at once, and either flag would make
    // ChrCntl_IsStateDone report the new state as finished.
    viewInfo->flags &= ~static_cast<uint32_t>(CHRCNTL_VIEW_STATE_DONE | CHRCNTL_VIEW_STATE_ENDED);
    // A state without an animation of its own counts as one frame, which ChrCntl_IsStateDone
    // treats as done from the start.
    viewInfo->frameCount = anim != nullptr ? ChrCntl_GetAnimFrameCount(anim) : 1.0f;
    // Equal frames mean that root motion asked for before the first update is zero, with nothing
    // left from the previous state.
    viewInfo->frame = viewInfo->prevFrame = 0.0f;
    viewInfo->curTime = viewInfo->prevTime = 0.0f;
    viewInfo->lastAnim = anim;
    viewInfo->loopedAnims = anim != nullptr && anim->looping != 0 ? 1u : 0u;
    return true;
}

void ChrCntl_Update(AnimViewInfo* viewInfo, float dt) {
    if (viewInfo == nullptr) return;
    Advance(viewInfo, dt);
    for (AnimViewInfo* slot = viewInfo->nextViewInfo; slot != nullptr; slot = slot->nextViewInfo) {
        Advance(slot, dt);
        // Only slots stop themselves; the main view holds its last frame. Advance has already
        // fired the final events by the time the state is ended.
        if ((slot->flags & CHRCNTL_VIEW_AUTO_STOP) != 0 && ChrCntl_IsStateDone(slot)) EndState(slot);
    }
}

// A null view counts as done, so a caller waiting on it does not wait forever. So does a
// single-frame clip, even a looping one.
bool ChrCntl_IsStateDone(const AnimViewInfo* viewInfo) {
    if (viewInfo == nullptr) return true;
    return (viewInfo->flags & (CHRCNTL_VIEW_STATE_DONE | CHRCNTL_VIEW_STATE_ENDED)) != 0 || viewInfo->frameCount <= 1.0f;
}

// Slot 0 is the first view after the main one, and slot 2 lies two links further on. A negative
// slot or one past the end of the chain gives null.
AnimViewInfo* SecondaryAnim_GetViewInfo(AnimViewInfo* viewInfo, int32_t slot) {
    if (viewInfo == nullptr || slot < 0) return nullptr;
    AnimViewInfo* p = viewInfo->nextViewInfo;
    for (int32_t i = 0; p != nullptr && i < slot; ++i) p = p->nextViewInfo;
    return p;
}

void SecondaryAnim_InitSlot(AnimViewInfo* slotViewInfo) {
    if (slotViewInfo == nullptr) return;
    EndState(slotViewInfo);
    // EndState marks the slot as ended, but a slot that has not played anything yet should not
    // carry that mark.
    slotViewInfo->flags &= ~static_cast<uint32_t>(CHRCNTL_VIEW_STATE_ENDED);
}

bool SecondaryAnim_Play(AnimViewInfo* viewInfo, uint32_t stateHash, int32_t slot, int32_t /*filterBone*/,
                        bool /*fadeIn*/) {
    AnimViewInfo* pSecViewInfo = SecondaryAnim_GetViewInfo(viewInfo, slot);
    if (pSecViewInfo == nullptr) return false;
    // Auto-stop applies to one play only, so SecondaryAnim_SetAutoStop has to be called after
    // this. The flag is cleared even when the state is then refused.
    pSecViewInfo->flags &= ~static_cast<uint32_t>(CHRCNTL_VIEW_AUTO_STOP);
    return ChrCntl_RequestState(pSecViewInfo, stateHash, false, false);
}

void SecondaryAnim_Stop(AnimViewInfo* viewInfo, int32_t slot) {
    AnimViewInfo* pSecViewInfo = SecondaryAnim_GetViewInfo(viewInfo, slot);
    // An empty slot is left alone, so stopping it does not mark it as ended.
    if (pSecViewInfo != nullptr && pSecViewInfo->stateHash != CHRCNTL_NO_STATE) EndState(pSecViewInfo);
}

// On a slot that is already done, the stop takes effect in the next ChrCntl_Update.
bool SecondaryAnim_SetAutoStop(AnimViewInfo* viewInfo, int32_t slot) {
    AnimViewInfo* pSecViewInfo = SecondaryAnim_GetViewInfo(viewInfo, slot);
    if (pSecViewInfo == nullptr) return false;
    pSecViewInfo->flags |= CHRCNTL_VIEW_AUTO_STOP;
    return true;
}

bool SecondaryAnim_ClearAutoStop(AnimViewInfo* viewInfo, int32_t slot) {
    AnimViewInfo* pSecViewInfo = SecondaryAnim_GetViewInfo(viewInfo, slot);
    if (pSecViewInfo == nullptr) return false;
    pSecViewInfo->flags &= ~static_cast<uint32_t>(CHRCNTL_VIEW_AUTO_STOP);
    return true;
}

bool SecondaryAnim_IsDone(AnimViewInfo* viewInfo, int32_t slot) {
    AnimViewInfo* pSecViewInfo = SecondaryAnim_GetViewInfo(viewInfo, slot);
    ZU_ASSERT(pSecViewInfo);
    if (pSecViewInfo == nullptr) return true;
    return ChrCntl_IsStateDone(pSecViewInfo);
}

// -1 means there is no such slot; an existing but empty slot returns CHRCNTL_NO_STATE as a signed
// value.
int32_t SecondaryAnim_GetAnim(AnimViewInfo* viewInfo, int32_t slot) {
    AnimViewInfo* pSecViewInfo = SecondaryAnim_GetViewInfo(viewInfo, slot);
    if (pSecViewInfo == nullptr) return -1;
    return static_cast<int32_t>(pSecViewInfo->stateHash);
}

// Appends without looking for the same transform, so adding one twice makes two entries. A full
// table drops the request.
void ChrCntl_AddBoneModifier(AnimViewInfo* viewInfo, uint32_t transform, int32_t bone, uint32_t flags) {
    uint8_t* table = ModifierTable(viewInfo);
    if (table == nullptr) return;
    const int16_t count = viewInfo->boneModifierCounts[0];
    ZU_ASSERT_MSG(count < CHRCNTL_MAX_BONE_MODIFIERS, "ERROR: Too many bone modifications registered, ignoring request");
    if (count >= CHRCNTL_MAX_BONE_MODIFIERS) return;
    const ChrCntl_BoneModifier entry = {transform, bone, flags};
    std::memcpy(table + count * sizeof(ChrCntl_BoneModifier), &entry, sizeof(entry));
    viewInfo->boneModifierCounts[0] = static_cast<int16_t>(count + 1);
}

// Removes the first match only and fills the gap with the last entry, so order and indices change:
// taking index 1 out of five moves entry 4 to 1 and leaves four.
void ChrCntl_RemoveBoneModifier(AnimViewInfo* viewInfo, uint32_t transform) {
    uint8_t* table = ModifierTable(viewInfo);
    if (table == nullptr) return;
    const int32_t count = viewInfo->boneModifierCounts[0];
    for (int32_t i = 0; i < count; ++i) {
        ChrCntl_BoneModifier entry;
        std::memcpy(&entry, table + i * sizeof(entry), sizeof(entry));
        if (entry.transform != transform) continue;
        // When the match is the last entry, source and destination would be the same bytes, which
        // memcpy does not allow.
        if (i != count - 1)
            std::memcpy(table + i * sizeof(entry), table + (count - 1) * sizeof(entry), sizeof(entry));
        viewInfo->boneModifierCounts[0] = static_cast<int16_t>(count - 1);
        return;
    }
}

int32_t ChrCntl_GetNumBoneModifiers(const AnimViewInfo* viewInfo) {
    return ModifierTable(viewInfo) != nullptr ? viewInfo->boneModifierCounts[0] : 0;
}

// Points into the live table, so a later removal can put a different entry behind the same
// pointer.
const ChrCntl_BoneModifier* ChrCntl_GetBoneModifier(const AnimViewInfo* viewInfo, int32_t index) {
    if (index < 0 || index >= ChrCntl_GetNumBoneModifiers(viewInfo)) return nullptr;
    return reinterpret_cast<const ChrCntl_BoneModifier*>(ModifierTable(viewInfo) + index * sizeof(ChrCntl_BoneModifier));
}

bool ChrCntl_GetBoneMatrix(const AnimViewInfo* viewInfo, int32_t bone, mat44flt* out) {
    if (viewInfo == nullptr || out == nullptr || viewInfo->boneMatrices == nullptr) return false;
    if (bone < 0 || bone >= viewInfo->maxBones) return false;
    *out = viewInfo->boneMatrices[bone];
    return true;
}

// Gives the motion of the latest step, prevFrame to frame, so take it once per update. All
// refusals come before the first write, leaving the outputs as they were when false is returned.
bool ChrCntl_GetRootMotion(AnimViewInfo* viewInfo, vec4flt* translation, vec4flt* rotation) {
    if (viewInfo == nullptr || translation == nullptr || rotation == nullptr) return false;
    if ((viewInfo->flags & CHRCNTL_VIEW_TAKE_ROOT) == 0) return false;
    const ChrCntl_Anim* anim = CurrentAnim(viewInfo);
    if (anim == nullptr || !HasRootTrack(anim)) return false;
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, translation);
    QuatSetIdentity(rotation);
    const float from = viewInfo->prevFrame, to = viewInfo->frame;
    // With 30 frames, a step from 29 to 1.5 is summed as 29 to 30 and then 0 to 1.5.
    if (to >= from) {
        AddRootMotion(viewInfo, anim, from, to, translation, rotation);
    } else {
        // A loop came round: the clip's tail, then its start.
        AddRootMotion(viewInfo, anim, from, viewInfo->frameCount, translation, rotation);
        AddRootMotion(viewInfo, anim, 0.0f, to, translation, rotation);
    }
    // Scaling the finished sum once equals scaling each share. The rotation is not scaled.
    translation->x *= viewInfo->rootScale.x;
    translation->y *= viewInfo->rootScale.y;
    translation->z *= viewInfo->rootScale.z;
    return true;
}
