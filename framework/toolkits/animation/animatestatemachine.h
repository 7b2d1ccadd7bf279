#pragma once

// AnimateStateMachine: the interruptable machine bound to one animated
// entity. It gives state tables their animation vocabulary: a state's
// animation arrives as message 7 (restart) or 8 (keep when playing), message
// 9 applies root motion, 10 sets the animation speed, and conditions 7 and 8
// hold when the main animation or a secondary slot's has finished. Every
// child machine it creates is bound to the same entity.
//
// The entity is held through a safe pointer: once it has gone, every
// operation asserts and does nothing (answering false). Data of the wrong
// type asserts and is ignored. Main thread only, within the logic tick.

#include <cstdint>

#include "common/safeptr.h"
#include "statemachine/interruptablesm.h"
#include "statemachine/typedptrdata.h"

class Animated;

namespace TOVU::StateMachineSys {

enum : uint32_t {
    SM_MSG_APPLY_ROOT_MOTION = 9,
    SM_MSG_SET_ANIM_SPEED = 10,
    SM_COND_ANIM_DONE = 7,
    SM_COND_SECONDARY_ANIM_DONE = 8,
};

class AnimateStateMachine : public InterruptableSM {
public:
    static constexpr uint32_t kStateMachine_AnimateStateMachine = 0xD42A2C49;

    AnimateStateMachine(uint32_t tableID, const TypedPtrData* pSMParams);
    ~AnimateStateMachine() override;

    // The create function the manager registers under the class id.
    static StateMachine* Create(uint32_t tableID, void* pInitData);

    uint32_t GetClassID() const override { return kStateMachine_AnimateStateMachine; }
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    void CreateChild(uint32_t gameTimeMs, float delta, uint32_t tableID) override;

    bool PlayAnim(const char* name, bool blend, bool force, bool option, float speed);
    bool PlayAnimIndex(int32_t index, bool blend, bool force, bool option, float speed);
    bool PlaySecondaryAnim(const char* name, int32_t slot, int32_t filter, bool blend, bool force, bool stopWhenDone);
    bool PlaySecondaryAnimIndex(int32_t index, int32_t slot, int32_t filter, bool blend, bool force,
                                bool stopWhenDone);
    void StopSecondaryAnim(int32_t slot);
    bool IsAnimDone();
    bool IsSecondaryAnimDone(int32_t slot);

    Animated* GetAnimated() const { return m_pAnimated.Get(); }

private:
    // Whether to start the animation: forced, or the current one is another,
    // or a non-looping current one has finished.
    bool ShouldPlay(bool force, bool isCurrent);

    SafePtr<Animated> m_pAnimated;
};

}  // namespace TOVU::StateMachineSys
