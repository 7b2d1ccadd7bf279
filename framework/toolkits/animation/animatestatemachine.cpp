// The animation state machine: animation messages and conditions of state
// tables on an animated entity.
#include "framework/toolkits/animation/animatestatemachine.h"

#include "common/assert.h"
#include "framework/toolkits/animation/animated.h"
#include "statemachine/statemachinemanager.h"

namespace TOVU::StateMachineSys {

// The parameter block carries an untyped pointer tagged with this class's id. The tag is tested
// before the cast, and on a mismatch the machine is still built but bound to no entity, so its
// operations answer false.
AnimateStateMachine::AnimateStateMachine(uint32_t tableID, const TypedPtrData* pSMParams) : InterruptableSM(tableID) {
    ZU_CHECK(pSMParams, );
    ZU_ASSERT(pSMParams->GetSMClassID() == AnimateStateMachine::kStateMachine_AnimateStateMachine);
    if (pSMParams->GetSMClassID() == kStateMachine_AnimateStateMachine) m_pAnimated = static_cast<Animated*>(pSMParams->GetValue());
    ZU_ASSERT(m_pAnimated);
}

AnimateStateMachine::~AnimateStateMachine() { m_pAnimated = nullptr; }

// Construction happens in place in memory from Allocate, and a failed allocation gives null.
// pInitData must point to a TypedPtrData, since the cast cannot check it.
StateMachine* AnimateStateMachine::Create(uint32_t tableID, void* pInitData) {
    void* pMemory = Allocate(sizeof(AnimateStateMachine));
    if (pMemory == nullptr) return nullptr;
    return new (pMemory) AnimateStateMachine(tableID, static_cast<const TypedPtrData*>(pInitData));
}

void AnimateStateMachine::CreateChild(uint32_t gameTimeMs, float delta, uint32_t tableID) {
    StateMachineManager* pManager = StateMachineManager::GetSingletonPtr();
    ZU_CHECK(pManager, );
    // The explicit Animated* matters: the address passes through an untyped pointer and the
    // constructor casts it back to exactly that type. The block is a local, and this class reads
    // it only during construction.
    TypedPtrData params = {kStateMachine_AnimateStateMachine, static_cast<Animated*>(m_pAnimated.Get())};
    StateMachine* pChild = pManager->CreateStateMachineForTable(tableID, &params);
    // Without a child, neither the creation hook nor AddChild runs, and the parent stays as it
    // was.
    if (pChild == nullptr) return;
    OnChildCreated(pChild);
    AddChild(gameTimeMs, delta, pChild);
}

// The caller must have checked the entity. A looping animation that is already current is left
// running, a non-looping one is left until it is done and then played again, and a different one
// starts at once.
bool AnimateStateMachine::ShouldPlay(bool force, bool isCurrent) {
    if (force) return true;
    Animated* pAnimated = m_pAnimated.Get();
    if (!pAnimated->IsAnimLooping()) return !(isCurrent && !pAnimated->IsAnimDone());
    return !isCurrent;
}

bool AnimateStateMachine::PlayAnim(const char* name, bool blend, bool force, bool option, float speed) {
    Animated* pAnimated = m_pAnimated.Get();
    ZU_ASSERT(m_pAnimated);
    if (pAnimated == nullptr) return false;
    const bool play = ShouldPlay(force, pAnimated->IsAnimPlaying(name));
    // The speed is set whether or not the animation starts, so one that is kept also takes the new
    // speed. A kept animation answers true.
    pAnimated->SetAnimSpeed(speed);
    return play ? pAnimated->SetAnimation(name, blend, option) : true;
}

bool AnimateStateMachine::PlayAnimIndex(int32_t index, bool blend, bool force, bool option, float speed) {
    Animated* pAnimated = m_pAnimated.Get();
    ZU_ASSERT(m_pAnimated);
    if (pAnimated == nullptr) return false;
    const bool play = ShouldPlay(force, pAnimated->IsAnimPlayingIndex(index));
    pAnimated->SetAnimSpeed(speed);
    // Here a kept animation answers false, unlike in PlayAnim, so false does not by itself mean
    // that the start failed.
    return play && pAnimated->PlayAnimByIndex(index, blend, option);
}

bool AnimateStateMachine::PlaySecondaryAnim(const char* name, int32_t slot, int32_t filter, bool blend, bool force,
                                            bool stopWhenDone) {
    Animated* pAnimated = m_pAnimated.Get();
    ZU_ASSERT(m_pAnimated);
    if (pAnimated == nullptr) return false;
    // Looping is not consulted for secondary slots: the same animation is kept as long as the slot
    // does not report it done. Keeping it answers true here and false in the index variant.
    if (!force && pAnimated->IsSecondaryAnimPlaying(name, slot) && !pAnimated->IsSecondaryAnimDone(slot)) return true;
    return pAnimated->PlaySecondaryAnim(name, slot, filter, blend, stopWhenDone);
}

bool AnimateStateMachine::PlaySecondaryAnimIndex(int32_t index, int32_t slot, int32_t filter, bool blend, bool force,
                                                 bool stopWhenDone) {
    Animated* pAnimated = m_pAnimated.Get();
    ZU_ASSERT(m_pAnimated);
    if (pAnimated == nullptr) return false;
    if (!force && pAnimated->IsSecondaryAnimPlayingIndex(index, slot) && !pAnimated->IsSecondaryAnimDone(slot))
        return false;
    return pAnimated->PlaySecondaryAnimByIndex(index, slot, filter, blend, stopWhenDone);
}

void AnimateStateMachine::StopSecondaryAnim(int32_t slot) {
    ZU_ASSERT(m_pAnimated);
    if (Animated* pAnimated = m_pAnimated.Get()) pAnimated->StopSecondaryAnim(slot);
}

bool AnimateStateMachine::IsAnimDone() {
    ZU_ASSERT(m_pAnimated);
    Animated* pAnimated = m_pAnimated.Get();
    // With the entity gone this is false, so a transition waiting for the end of the animation
    // does not fire on its account.
    return pAnimated != nullptr && pAnimated->IsAnimDone();
}

bool AnimateStateMachine::IsSecondaryAnimDone(int32_t slot) {
    ZU_ASSERT(m_pAnimated);
    Animated* pAnimated = m_pAnimated.Get();
    return pAnimated != nullptr && pAnimated->IsSecondaryAnimDone(slot);
}

bool AnimateStateMachine::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                        const MessageData* pMsgData) {
    switch (messageID) {
        case SM_MSG_PLAY_ANIM_RESTART:
        case SM_MSG_PLAY_ANIM: {
            ZU_ASSERT(pMsgData && pMsgData->m_typeID == AnimateSMAnimData::c_AnimateSMAnimDataID);
            // The type is tested again outside the assert, so wrong data is skipped even where
            // asserts do not stop the program. The message still answers true.
            const bool typed = pMsgData && pMsgData->m_typeID == AnimateSMAnimData::c_AnimateSMAnimDataID;
            if (typed && pMsgData->m_pPayload != nullptr) {
                const auto* pAnim = static_cast<const AnimateSMAnimData*>(pMsgData->m_pPayload);
                // Only the restart message forces the start. Both pass speed 1.0, which PlayAnim
                // applies even to a kept animation, so a speed set by SM_MSG_SET_ANIM_SPEED lasts
                // only until the next play message.
                PlayAnim(pAnim->m_pAnimName, true, messageID == SM_MSG_PLAY_ANIM_RESTART, false, 1.0f);
            }
            return true;
        }
        case SM_MSG_APPLY_ROOT_MOTION:
            ZU_ASSERT(m_pAnimated);
            if (Animated* pAnimated = m_pAnimated.Get()) pAnimated->ApplyRootMotion();
            // Answers false even when the motion was applied, unlike the other animation messages,
            // and the base class is not asked either.
            return false;
        case SM_MSG_SET_ANIM_SPEED: {
            ZU_ASSERT(pMsgData && pMsgData->m_typeID == StateMachineSys::c_SMFloatDataID);
            const bool typed = pMsgData && pMsgData->m_typeID == c_SMFloatDataID;
            ZU_ASSERT(m_pAnimated);
            Animated* pAnimated = m_pAnimated.Get();
            // The speed is read from the message data itself, not through m_pPayload as the
            // animation's name is.
            if (typed && pAnimated != nullptr) pAnimated->SetAnimSpeed(pMsgData->m_float);
            return true;
        }
        default:
            return InterruptableSM::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    }
}

bool AnimateStateMachine::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                             const TransitionData* pTransData) {
    switch (conditionID) {
        case SM_COND_ANIM_DONE:
            return IsAnimDone();
        case SM_COND_SECONDARY_ANIM_DONE: {
            ZU_ASSERT(pTransData && pTransData->m_typeID == c_SMIntDataID);
            // The slot number comes with the transition's data. Without an integer there the
            // condition is false, so the transition is not taken.
            const bool typed = pTransData && pTransData->m_typeID == c_SMIntDataID;
            return typed && IsSecondaryAnimDone(pTransData->m_int);
        }
        default:
            return InterruptableSM::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
}

}  // namespace TOVU::StateMachineSys
