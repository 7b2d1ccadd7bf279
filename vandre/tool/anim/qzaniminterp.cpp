// Interpolators: playing an animation, time control, copies, blends, adds,
// delta animations and sub-interpolators.
#include <cmath>
#include <cstring>

#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/tool/anim/qzanimkeyframes.h"

using qzanim::AnimStride;
using qzanim::KeyFrame;
using qzanim::KeyFrameIndex;

namespace {

// Plays keyframe animations by keeping, per node, a slot with links to two stored keyframes and
// the pose interpolated between them. Starting an animation fills the slots from the front of the
// keyframe array. A forward step then advances the time, brings in later keyframes in array order,
// interpolates the slots and fires callbacks, while a backward step follows the prevFrame links
// and leaves pNextFrame null so that the next forward step replays from the start. Copies, blends
// and adds work on the slots alone and need equal slot sizes, with sub-interpolators matched to
// their parent's nodes by offset.
constexpr uint32_t interpolatorHint = qvMEMHINTOBJECT | qzID_ANIMANIMATION;
constexpr float neverFires = -1.0f;

// Slot addresses depend on currentInterpKeyFrameSize, which Start may change, so a pointer from
// here must not be kept across a change of animation.
QzAnimInterpFrameHeader* Slot(const QzAnimInterpolator* interpolator, int32_t node) {
    return static_cast<QzAnimInterpFrameHeader*>(QzAnimInterpolatorGetInterpFrame(interpolator, node));
}

// An interpolator with slots of slotSize native bytes.
QzAnimInterpolator* CreateNative(int32_t numNodes, int32_t slotSize) {
    QVCHECK(numNodes >= 1 && slotSize >= 0, nullptr);
    // The size is summed in 64 bits because numNodes x slotSize can exceed 32. QvMalloc is given a
    // 32-bit size, so a larger total is treated as a failed allocation instead of being cut down
    // to a small block.
    const uint64_t bytes = sizeof(QzAnimInterpolator) +
                           static_cast<uint64_t>(numNodes) * static_cast<uint64_t>(slotSize);
    QzAnimInterpolator* interpolator =
        bytes <= UINT32_MAX
            ? static_cast<QzAnimInterpolator*>(QvMalloc(static_cast<uint32_t>(bytes), interpolatorHint))
            : nullptr;
    if (interpolator == nullptr) {
        QVERROR(qzANIMPLUGINID, E_QV_NOMEM, static_cast<int>(bytes));
        return nullptr;
    }
    *interpolator = QzAnimInterpolator{};
    interpolator->animCallBackTime = neverFires;
    interpolator->maxInterpKeyFrameSize = slotSize;
    // Until an animation is started the slots are spaced by their full capacity. An interpolator
    // used purely as the output of a blend or add therefore has to be created with exactly its
    // inputs' keyframe size, or SameSlotSize refuses it.
    interpolator->currentInterpKeyFrameSize = slotSize;
    interpolator->currentAnimKeyFrameSize = -1;
    interpolator->numNodes = numNodes;
    // A full interpolator is its own parent; QzAnimInterpolatorCreateSubInterpolator overwrites
    // this link together with the offset and the flag.
    interpolator->parentInterpolator = interpolator;
    return interpolator;
}

// keyFrameMulRecipCB is not taken over: QzAnimAnimationMakeDelta reads it from the animation's
// scheme.
void TakeCallBacks(QzAnimInterpolator* interpolator, const QzAnimInterpInfo* info) {
    interpolator->keyFrameApplyCB = info->keyFrameApplyCB;
    interpolator->keyFrameBlendCB = info->keyFrameBlendCB;
    interpolator->keyFrameInterpolateCB = info->keyFrameInterpolateCB;
    interpolator->keyFrameAddCB = info->keyFrameAddCB;
}

// Starts the animation at time 0 on an interpolator already checked to
// take it.
void Start(QzAnimInterpolator* interpolator, QzAnimAnimation* animation) {
    const QzAnimInterpInfo* info = animation->interpInfo;
    const int32_t numNodes = interpolator->numNodes;
    // The animation, the slot spacing and the callbacks must be in place before the first loop
    // below, since Slot and QzAnimKeyFrameInterpolate read them from the interpolator.
    interpolator->pCurrentAnim = animation;
    interpolator->currentTime = 0.0f;
    // Slots are packed at the scheme's size, not at the capacity: with a maximum of 64 bytes and
    // keyframes of 40, slot 3 starts at byte 120, not 192.
    interpolator->currentInterpKeyFrameSize = QzAnimKeyFrameNativeSize(info->interpKeyFrameSize);
    interpolator->currentAnimKeyFrameSize = AnimStride(animation);
    TakeCallBacks(interpolator, info);
    for (int32_t i = 0; i < numNodes; ++i)
        QzAnimKeyFrameInterpolate(interpolator, Slot(interpolator, i), KeyFrame(animation, i),
                                  KeyFrame(animation, numNodes + i), 0.0f);
    // The links are written after the interpolation callback has run, so they hold whatever the
    // callback wrote into the slot's header.
    for (int32_t i = 0; i < numNodes; ++i) {
        QzAnimInterpFrameHeader* slot = Slot(interpolator, i);
        slot->keyFrame1 = KeyFrame(animation, i);
        slot->keyFrame2 = KeyFrame(animation, numNodes + i);
    }
    // With 3 nodes, keyframes 0..2 and 3..5 are now in the slots and keyframe 6 is next. An
    // animation of exactly 6 keyframes has none left to bring in.
    interpolator->pNextFrame = KeyFrame(animation, 2 * static_cast<int64_t>(numNodes));
}

// Restarts the current animation, keeping the current time.
void Restart(QzAnimInterpolator* interpolator) {
    // Start resets the time and poses the slots at 0, so the caller has to follow this with
    // BringInKeyFrames and InterpolateAll to reach the restored time.
    const float time = interpolator->currentTime;
    Start(interpolator, interpolator->pCurrentAnim);
    interpolator->currentTime = time;
}

// Brings in the stored keyframes needed up to the current time, in array
// order. A keyframe whose predecessor is no node's keyFrame2 means broken
// links: the search gives up after one pass over the nodes. A predecessor is
// only read when it lies before the keyframe in the array.
void BringInKeyFrames(QzAnimInterpolator* interpolator) {
    const QzAnimAnimation* animation = interpolator->pCurrentAnim;
    const int32_t numNodes = interpolator->numNodes;
    const int32_t stride = interpolator->currentAnimKeyFrameSize;
    const uint8_t* const first = static_cast<const uint8_t*>(animation->pFrames);
    const uint8_t* const end = first + static_cast<int64_t>(animation->numFrames) * stride;
    uint8_t* next = static_cast<uint8_t*>(interpolator->pNextFrame);
    // The cursor carries on from one keyframe to the next. When consecutive keyframes belong to
    // consecutive nodes, the matching slot is found at the first try instead of by a scan from
    // node 0.
    int32_t cursor = 0;
    // A null pNextFrame fails the first test, and a position one past the last keyframe fails the
    // second, so neither is dereferenced.
    while (next >= first && next < end) {
        QzAnimKeyFrameHeader* nextFrame = reinterpret_cast<QzAnimKeyFrameHeader*>(next);
        const QzAnimKeyFrameHeader* prevFrame =
            static_cast<const QzAnimKeyFrameHeader*>(nextFrame->prevFrame);
        const uint8_t* prev = reinterpret_cast<const uint8_t*>(prevFrame);
        QVASSERT(prev >= first && prev < next);
        // This test has to come before the time check below, which reads through prevFrame.
        if (prev < first || prev >= next) return;
        // A keyframe is due once the time reaches the one it follows. For a node with keyframes at
        // 0, 1 and 2 seconds, the third comes in at time 1.0, making the pair 1 and 2. As the
        // array is sorted by that time, the first keyframe not yet due ends the search.
        if (interpolator->currentTime < prevFrame->time) return;

        QzAnimInterpFrameHeader* found = nullptr;
        for (int32_t step = 0; step < numNodes && found == nullptr; ++step) {
            QzAnimInterpFrameHeader* slot = Slot(interpolator, cursor);
            cursor = cursor + 1 < numNodes ? cursor + 1 : 0;
            if (slot->keyFrame2 == prevFrame) found = slot;
        }
        if (found == nullptr) {
            QVMESSAGE("Infinite loop: no node's keyFrame2 is %p, the prevFrame of keyframe %lld",
                      static_cast<const void*>(prevFrame),
                      static_cast<long long>((next - first) / stride));
            // pNextFrame still points at the keyframe that found no slot, and the nodes keep the
            // pairs they have, which the caller goes on to interpolate.
            return;
        }
        found->keyFrame1 = found->keyFrame2;
        found->keyFrame2 = nextFrame;
        next += stride;
        // Progress is saved after each keyframe, so every way out of the loop leaves pNextFrame in
        // step with the slots.
        interpolator->pNextFrame = next;
    }
}

void InterpolateAll(QzAnimInterpolator* interpolator) {
    const QzAnimKeyFrameInterpolateCallBack interpolate = interpolator->keyFrameInterpolateCB;
    QVCHECK(interpolate);
    // pCurrentAnim is read unchecked; AddAnimTime, the caller, has already refused an interpolator
    // without one through PlayableStep.
    void* const customData = interpolator->pCurrentAnim->customData;
    const float time = interpolator->currentTime;
    for (int32_t i = 0; i < interpolator->numNodes; ++i) {
        QzAnimInterpFrameHeader* slot = Slot(interpolator, i);
        // The output is the slot that also holds the links, and they are not written again here. A
        // scheme's callback must leave keyFrame1 and keyFrame2 as they were, or the next
        // BringInKeyFrames will not find its predecessor.
        interpolate(slot, slot->keyFrame1, slot->keyFrame2, time, customData);
    }
}

void FireCallBacks(QzAnimInterpolator* interpolator, bool due, bool looped) {
    if (due && interpolator->animCallBack != nullptr) {
        // Returning null removes the callback. The field is cleared after the call, so a callback
        // that installs another one and then returns null loses the new one too. The interpolator
        // can be accessed again after the call, so a callback must not destroy it.
        if (interpolator->animCallBack(interpolator, interpolator->animCallBackData) == nullptr)
            interpolator->animCallBack = nullptr;
    }
    if (looped && interpolator->loopCallBack != nullptr) {
        if (interpolator->loopCallBack(interpolator, interpolator->loopCallBackData) == nullptr)
            interpolator->loopCallBack = nullptr;
    }
}

// NaN fails the comparison with 0 and infinity fails isfinite, so neither can reach currentTime,
// where it would spoil later steps.
bool PlayableStep(const QzAnimInterpolator* interpolator, float time) {
    return interpolator != nullptr && interpolator->pCurrentAnim != nullptr && time >= 0.0f &&
           std::isfinite(time);
}

// The offset of an interpolator's first node in its parent (0 for a full one).
int32_t Offset(const QzAnimInterpolator* interpolator) {
    // The offset counts from the direct parent and is not summed over nested parents. Operands
    // combined with each other must therefore have offsets that refer to the same interpolator.
    return interpolator->subInterpolatorFlag ? interpolator->parentOffset : 0;
}

bool SameSlotSize(const QzAnimInterpolator* a, const QzAnimInterpolator* b) {
    return a->currentInterpKeyFrameSize == b->currentInterpKeyFrameSize;
}

// Nodes first..first + count - 1 of the parent lie inside the interpolator.
bool Covers(const QzAnimInterpolator* interpolator, int64_t first, int64_t count) {
    const int64_t offset = Offset(interpolator);
    // Node numbers here are the parent's. An interpolator with offset 2 and 5 nodes covers 2..6,
    // so first 3 with count 4 fits and first 3 with count 5 does not.
    return first >= offset && first + count <= offset + interpolator->numNodes;
}

void CopySlots(QzAnimInterpolator* out, const QzAnimInterpolator* in, int32_t first,
               int32_t end) {
    // The early return also keeps memcpy away from overlapping ranges, for which its behaviour is
    // undefined.
    if (end <= first || out == in) return;  // blending in place copies nothing
    // One block copy is possible because the slots are contiguous and the callers have checked
    // that both sides use the same slot size. The keyframe links in the slot headers are copied
    // along with the poses.
    std::memcpy(Slot(out, first), Slot(in, first),
                static_cast<size_t>(end - first) * static_cast<size_t>(out->currentInterpKeyFrameSize));
}

}  // namespace

QzAnimInterpolator* QzAnimInterpolatorCreate(int32_t numNodes, int32_t maxInterpKeyFrameSize) {
    QVCHECK(maxInterpKeyFrameSize >= 0, nullptr);
    return CreateNative(numNodes, QzAnimKeyFrameNativeSize(maxInterpKeyFrameSize));
}

bool QzAnimInterpolatorDestroy(QzAnimInterpolator* interpolator) {
    QVCHECK(interpolator, false);
    // The slots are part of the same block and go with it. The animation is not freed and remains
    // the caller's.
    QvFree(interpolator);
    return true;
}

bool QzAnimInterpolatorSetCurrentAnim(QzAnimInterpolator* interpolator,
                                      QzAnimAnimation* animation) {
    QVCHECK(interpolator && animation, false);
    // Halving numFrames avoids the overflow that doubling numNodes could cause: 7 keyframes give
    // 3, enough for 3 nodes but not for 4. A count below the animation's own N passes as well, yet
    // Start takes keyframes numNodes onwards as the second ones, so the caller has to give the
    // matching count.
    QVCHECK(animation->numFrames / 2 >= interpolator->numNodes, false);
    QVCHECK(QzAnimKeyFrameNativeSize(animation->interpInfo->interpKeyFrameSize) <=
                interpolator->maxInterpKeyFrameSize,
            false);
    // The interpolator keeps pointers to the animation and into its keyframes, so the animation
    // must stay alive for as long as it is played.
    Start(interpolator, animation);
    return true;
}

QzAnimAnimation* QzAnimInterpolatorGetCurrentAnim(const QzAnimInterpolator* interpolator) {
    QVCHECK(interpolator, nullptr);
    return interpolator->pCurrentAnim;
}

bool QzAnimInterpolatorSetKeyFrameCallBacks(QzAnimInterpolator* interpolator, int32_t typeID) {
    QVCHECK(interpolator, false);
    const QzAnimInterpInfo* info = QzAnimGetInterpolatorInfo(typeID);
    if (info == nullptr) return false;
    // The callbacks write whole keyframes of the scheme into the slots.
    QVCHECK(QzAnimKeyFrameNativeSize(info->interpKeyFrameSize) <= interpolator->maxInterpKeyFrameSize, false);
    // The slot spacing and the current animation stay as they are. This gives a pure output
    // interpolator the callbacks that blends and adds take from outAnim.
    TakeCallBacks(interpolator, info);
    return true;
}

void QzAnimInterpolatorSetAnimCallBack(QzAnimInterpolator* interpolator, QzAnimCallBack callBack,
                                       float time, void* data) {
    QVCHECK(interpolator);
    interpolator->animCallBack = callBack;
    interpolator->animCallBackTime = time;
    interpolator->animCallBackData = data;
}

void QzAnimInterpolatorSetAnimLoopCallBack(QzAnimInterpolator* interpolator,
                                           QzAnimCallBack callBack, void* data) {
    QVCHECK(interpolator);
    interpolator->loopCallBack = callBack;
    interpolator->loopCallBackData = data;
}

bool QzAnimInterpolatorAddAnimTime(QzAnimInterpolator* interpolator, float time) {
    QVCHECK(PlayableStep(interpolator, time), false);
    // Nothing has moved, so no callback can be due and the slots already hold this pose.
    if (time == 0.0f) return true;
    const float duration = interpolator->pCurrentAnim->duration;
    const float callBackTime = interpolator->animCallBackTime;
    // The start of the step is excluded and its end included, so a callback time that one step
    // lands on does not fire again in the next: at 0.5, a step from 0.4 to 0.5 fires and one from
    // 0.5 to 0.6 does not. It must be worked out before currentTime changes.
    bool due = interpolator->currentTime < callBackTime &&
               callBackTime <= interpolator->currentTime + time;
    bool looped = false;

    interpolator->currentTime += time;
    // An animation without a positive duration never wraps. A step of any
    // size wraps in one reduction: the callback is due if its time was
    // reached after the first wrap, the latest of all the wraps.
    if (duration > 0.0f && interpolator->currentTime > duration) {
        due = due || callBackTime <= interpolator->currentTime - duration;
        // With a duration of 2, a step of 5 from 1.5 gives 6.5, which reduces to 0.5. A sum of 4
        // reduces to 0 and is set to 2, the end of the animation.
        float reduced = std::fmod(interpolator->currentTime, duration);
        if (reduced == 0.0f) reduced = duration;  // exactly at the end: no further wrap
        interpolator->currentTime = reduced;
        looped = true;
        // Keyframes are brought in forwards through the array, so a wrapped time can be reached
        // only by starting over from the first ones.
        Restart(interpolator);
    }
    // A backward step left the array position unknown. Replaying from the start finds it again at
    // the cost of passing every keyframe up to the current time.
    if (interpolator->pNextFrame == nullptr) Restart(interpolator);

    BringInKeyFrames(interpolator);
    InterpolateAll(interpolator);
    FireCallBacks(interpolator, due, looped);
    return true;
}

bool QzAnimInterpolatorSubAnimTime(QzAnimInterpolator* interpolator, float time) {
    QVCHECK(PlayableStep(interpolator, time), false);
    QzAnimAnimation* animation = interpolator->pCurrentAnim;
    const float duration = animation->duration;
    const float callBackTime = interpolator->animCallBackTime;
    // The mirror of the forward test: the time stepped onto counts and the time left behind does
    // not.
    bool due = callBackTime < interpolator->currentTime &&
               interpolator->currentTime - time <= callBackTime;
    bool looped = false;

    interpolator->currentTime -= time;
    if (interpolator->currentTime >= 0.0f) {
        // Step each node back along its links; a link that does not lead to
        // an earlier keyframe ends the walk.
        for (int32_t i = 0; i < interpolator->numNodes; ++i) {
            QzAnimInterpFrameHeader* slot = Slot(interpolator, i);
            while (interpolator->currentTime < slot->keyFrame1->time) {
                const int64_t at = KeyFrameIndex(animation, slot->keyFrame1);
                const int64_t prev = KeyFrameIndex(animation, slot->keyFrame1->prevFrame);
                // The index must fall at every move, which guarantees that the walk ends even when
                // links form a circle.
                if (prev < 0 || prev >= at) break;
                // The pair moves back by one keyframe: at time 0.5, the pair at 1 and 2 seconds
                // becomes the one at 0 and 1. keyFrame2 has to take the old keyFrame1 before that
                // is overwritten.
                slot->keyFrame2 = slot->keyFrame1;
                slot->keyFrame1 = KeyFrame(animation, prev);
            }
            QzAnimKeyFrameInterpolate(interpolator, slot, slot->keyFrame1, slot->keyFrame2,
                                      interpolator->currentTime);
        }
        // The slots no longer match any position in the forward order, so the next forward step
        // with a time above 0 has to restart.
        interpolator->pNextFrame = nullptr;
    } else {
        float remembered = 0.0f;
        if (duration > 0.0f) {
            // fmod keeps the sign of the time, hence the correction: with a duration of 2, going
            // back 1 from 0.5 gives -0.5 and then 1.5. An animation without a positive duration
            // goes to time 0 instead.
            remembered = std::fmod(interpolator->currentTime, duration);
            if (remembered < 0.0f) remembered += duration;
        }
        Start(interpolator, animation);
        QzAnimInterpolatorAddAnimTime(interpolator, remembered);
        due = due || interpolator->currentTime < callBackTime;
        looped = true;
    }
    FireCallBacks(interpolator, due, looped);
    return true;
}

bool QzAnimInterpolatorSetCurrentTime(QzAnimInterpolator* interpolator, float time) {
    QVCHECK(interpolator, false);
    // A jump is played as a step, so it wraps and fires callbacks like one. A NaN time makes the
    // comparison below false and is then refused by QzAnimInterpolatorSubAnimTime.
    const float step = time - interpolator->currentTime;
    return step >= 0.0f ? QzAnimInterpolatorAddAnimTime(interpolator, step)
                        : QzAnimInterpolatorSubAnimTime(interpolator, -step);
}

bool QzAnimInterpolatorCopy(QzAnimInterpolator* outAnim, const QzAnimInterpolator* inAnim) {
    QVCHECK(outAnim && inAnim, false);
    QVCHECK(outAnim->numNodes == inAnim->numNodes && SameSlotSize(outAnim, inAnim), false);
    // Poses and keyframe links are copied, but outAnim keeps its own animation, time and
    // pNextFrame. Its links may then point into inAnim's animation, so it should be started anew
    // before it plays on.
    CopySlots(outAnim, inAnim, 0, outAnim->numNodes);
    return true;
}

bool QzAnimInterpolatorBlend(QzAnimInterpolator* outAnim, QzAnimInterpolator* inAnim1,
                             QzAnimInterpolator* inAnim2, float alpha) {
    QVCHECK(outAnim && inAnim1 && inAnim2, false);
    QVCHECK(outAnim->numNodes == inAnim1->numNodes && outAnim->numNodes == inAnim2->numNodes &&
                SameSlotSize(outAnim, inAnim1) && SameSlotSize(outAnim, inAnim2),
            false);
    QVASSERT(alpha >= 0.0f && alpha <= 1.0f);
    // The blend callback is outAnim's. If it has none, the dispatcher writes nothing, so an output
    // that never had an animation needs QzAnimInterpolatorSetKeyFrameCallBacks first.
    for (int32_t i = 0; i < outAnim->numNodes; ++i)
        QzAnimKeyFrameBlend(outAnim, Slot(outAnim, i), Slot(inAnim1, i), Slot(inAnim2, i), alpha);
    return true;
}

bool QzAnimInterpolatorAddTogether(QzAnimInterpolator* outAnim, QzAnimInterpolator* inAnim1,
                                   QzAnimInterpolator* inAnim2) {
    QVCHECK(outAnim && inAnim1 && inAnim2, false);
    QVCHECK(outAnim->numNodes == inAnim1->numNodes && outAnim->numNodes == inAnim2->numNodes &&
                SameSlotSize(outAnim, inAnim1) && SameSlotSize(outAnim, inAnim2),
            false);
    for (int32_t i = 0; i < outAnim->numNodes; ++i)
        QzAnimKeyFrameAddTogether(outAnim, Slot(outAnim, i), Slot(inAnim1, i), Slot(inAnim2, i));
    return true;
}

bool QzAnimAnimationMakeDelta(QzAnimAnimation* animation, int32_t numNodes, float time) {
    QVCHECK(animation && animation->interpInfo->keyFrameMulRecipCB, false);
    QzAnimInterpolator* work =
        CreateNative(numNodes, QzAnimKeyFrameNativeSize(animation->interpInfo->interpKeyFrameSize));
    if (work == nullptr) return false;
    if (!QzAnimInterpolatorSetCurrentAnim(work, animation)) {
        QzAnimInterpolatorDestroy(work);
        return false;
    }
    // The reference pose has to be complete in the work slots before the loop below starts to
    // change the stored keyframes it is interpolated from.
    QzAnimInterpolatorSetCurrentTime(work, time);

    const QzAnimKeyFrameMulRecipCallBack mulRecip = animation->interpInfo->keyFrameMulRecipCB;
    for (int32_t i = 0; i < numNodes; ++i) {
        int64_t at = i;
        for (;;) {
            QzAnimKeyFrameHeader* frame = KeyFrame(animation, at);
            mulRecip(frame, Slot(work, i));
            // The last keyframe of a node lies exactly at the duration, which spares a search
            // through the rest of the array. The time is read after the callback, so
            // keyFrameMulRecipCB must leave the keyframe's header alone.
            if (frame->time == animation->duration) break;
            int64_t next = at + 1;
            // The node's next keyframe is the one whose prevFrame is this one, and it lies later
            // in the array. With 2 nodes and 6 evenly interleaved keyframes, node 0 goes through
            // 0, 2 and 4.
            while (next < animation->numFrames && KeyFrame(animation, next)->prevFrame != frame)
                ++next;
            if (next >= animation->numFrames) break;
            at = next;
        }
    }
    QzAnimInterpolatorDestroy(work);
    return true;
}

QzAnimInterpolator* QzAnimInterpolatorCreateSubInterpolator(QzAnimInterpolator* parentAnim,
                                                            int32_t startNode, int32_t numNodes,
                                                            int32_t maxInterpKeyFrameSize) {
    QVCHECK(parentAnim, nullptr);
    QVCHECK(startNode >= 0 && startNode < parentAnim->numNodes, nullptr);
    QVCHECK(numNodes >= 1 && numNodes <= parentAnim->numNodes, nullptr);
    QVCHECK(static_cast<int64_t>(startNode) + numNodes <= parentAnim->numNodes, nullptr);
    QVCHECK(maxInterpKeyFrameSize >= -1, nullptr);
    // The parent's size is already native. Converting it again would add the header difference
    // twice: on a 64-bit target 40 becomes 48, and a second pass would make it 56.
    const int32_t slotSize = maxInterpKeyFrameSize == -1
                                 ? parentAnim->maxInterpKeyFrameSize
                                 : QzAnimKeyFrameNativeSize(maxInterpKeyFrameSize);
    QzAnimInterpolator* sub = CreateNative(numNodes, slotSize);
    if (sub == nullptr) return nullptr;
    // The new interpolator has slots, a time and an animation of its own; the parent link and
    // offset just say which nodes it stands for.
    sub->parentInterpolator = parentAnim;
    sub->parentOffset = startNode;
    sub->subInterpolatorFlag = 1;
    return sub;
}

bool QzAnimInterpolatorBlendSubInterpolator(QzAnimInterpolator* outAnim,
                                            QzAnimInterpolator* inAnim1,
                                            QzAnimInterpolator* inAnim2, float alpha) {
    QVCHECK(outAnim && inAnim1 && inAnim2, false);
    QVCHECK(SameSlotSize(outAnim, inAnim1) && SameSlotSize(outAnim, inAnim2), false);
    QVASSERT(alpha >= 0.0f && alpha <= 1.0f);

    if (outAnim->subInterpolatorFlag) {
        const int32_t first = Offset(outAnim);
        const int32_t count = outAnim->numNodes;
        // Both inputs, full or sub, have to contain the output's nodes. For an output over nodes
        // 3..6, a full input is read at slots 3..6 and a sub-interpolator with offset 2 at slots
        // 1..4.
        QVCHECK(Covers(inAnim1, first, count) && Covers(inAnim2, first, count), false);
        const int32_t offset1 = Offset(inAnim1);
        const int32_t offset2 = Offset(inAnim2);
        for (int32_t n = first; n < first + count; ++n)
            QzAnimKeyFrameBlend(outAnim, Slot(outAnim, n - first), Slot(inAnim1, n - offset1),
                                Slot(inAnim2, n - offset2), alpha);
        return true;
    }

    // The full input gives every node outside the sub-range.
    const bool subFirst = inAnim1->subInterpolatorFlag != 0;
    // When neither input is a sub-interpolator, inAnim2 takes this role with offset 0.
    const QzAnimInterpolator* sub = subFirst ? inAnim1 : inAnim2;
    QzAnimInterpolator* full = subFirst ? inAnim2 : inAnim1;
    const int32_t s = Offset(sub);
    const int32_t c = sub->numNodes;
    QVCHECK(full->numNodes == outAnim->numNodes && static_cast<int64_t>(s) + c <= outAnim->numNodes,
            false);
    // With 8 nodes and a sub-range of 3..4, slots 0..2 and 5..7 are copied and 3..4 blended. The
    // copies do nothing when outAnim is the full input itself.
    CopySlots(outAnim, full, 0, s);
    for (int32_t n = s; n < s + c; ++n) {
        // The inputs keep their places whichever of them is the sub-interpolator, so alpha means
        // the same in both cases.
        void* in1 = subFirst ? Slot(inAnim1, n - s) : Slot(inAnim1, n);
        void* in2 = subFirst ? Slot(inAnim2, n) : Slot(inAnim2, n - s);
        QzAnimKeyFrameBlend(outAnim, Slot(outAnim, n), in1, in2, alpha);
    }
    CopySlots(outAnim, full, s + c, outAnim->numNodes);
    return true;
}

bool QzAnimInterpolatorAddSubInterpolator(QzAnimInterpolator* outAnim,
                                          QzAnimInterpolator* mainAnim,
                                          QzAnimInterpolator* subAnim) {
    QVCHECK(outAnim && mainAnim && subAnim, false);
    QVCHECK(SameSlotSize(outAnim, mainAnim) && SameSlotSize(outAnim, subAnim), false);
    const int32_t subOffset = Offset(subAnim);
    // For a sub-range of 5..7, a full outAnim is written at slots 5..7 and a sub-interpolator at
    // 0..2, so the latter has to begin at the same node as subAnim. mainAnim is read at 5..7 in
    // both cases.
    const int32_t o = outAnim->subInterpolatorFlag ? 0 : subOffset;
    QVCHECK(static_cast<int64_t>(o) + subAnim->numNodes <= outAnim->numNodes &&
                static_cast<int64_t>(subOffset) + subAnim->numNodes <= mainAnim->numNodes,
            false);
    for (int32_t i = 0; i < subAnim->numNodes; ++i)
        QzAnimKeyFrameAddTogether(outAnim, Slot(outAnim, i + o), Slot(mainAnim, i + subOffset),
                                  Slot(subAnim, i));
    return true;
}

void QzAnimKeyFrameInterpolate(QzAnimInterpolator* interpolator, void* out, void* in1, void* in2,
                               float time) {
    // The animation is required as well as the callback because its customData is passed on; the
    // other dispatchers work on an interpolator that has callbacks but no animation.
    QVCHECK(interpolator && interpolator->pCurrentAnim && interpolator->keyFrameInterpolateCB);
    interpolator->keyFrameInterpolateCB(out, in1, in2, time,
                                        interpolator->pCurrentAnim->customData);
}

void QzAnimKeyFrameBlend(QzAnimInterpolator* interpolator, void* out, void* in1, void* in2,
                         float alpha) {
    QVCHECK(interpolator && interpolator->keyFrameBlendCB);
    interpolator->keyFrameBlendCB(out, in1, in2, alpha);
}

void QzAnimKeyFrameApply(QzAnimInterpolator* interpolator, void* result, void* iFrame) {
    QVCHECK(interpolator && interpolator->keyFrameApplyCB);
    interpolator->keyFrameApplyCB(result, iFrame);
}

void QzAnimKeyFrameAddTogether(QzAnimInterpolator* interpolator, void* out, void* in1, void* in2) {
    QVCHECK(interpolator && interpolator->keyFrameAddCB);
    interpolator->keyFrameAddCB(out, in1, in2);
}
