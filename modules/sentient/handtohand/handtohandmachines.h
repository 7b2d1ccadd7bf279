#pragma once

// The hand-to-hand state machines and their tables: an attack (one move
// against a target), a combo (up to three strikes and a finishing move,
// chained by interrupt 0x100 inside the timing windows) and a defence (the
// struck character's hit or death, re-evaluated on interrupt 0x80). Each
// drives its character's HandToHand unit and brings the fighters into
// place with a track machine child (0.16 s, move flag 1).
//
// A machine sets state flag 24 (attack, combo) or 25 (defence) of its
// character while it lives; its destructor resets the flag and ends the
// unit's move when the unit still lives. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/safeptr.h"
#include "framework/toolkits/animation/animatestatemachine.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/handtohand/handtohand.h"

class Sentient;

namespace TOVU::StateMachineSys {

// What the three machines share: the character, its unit, the flag they
// hold and the child hook that places the fighters.
class HandToHandSMBase : public AnimateStateMachine {
public:
    static constexpr float kPlacementSeconds = 0.16f;

    HandToHandSMBase(uint32_t tableID, const TypedPtrData* pSMParams, uint32_t stateFlag);
    ~HandToHandSMBase() override;

    void OnChildCreated(StateMachine* pChild) override;

    Sentient* GetCharacter() const { return m_pCharacter; }
    HandToHand* GetUnit() const { return m_pUnit.Get(); }

protected:
    // The placement the track child takes: the attacker's or the defender's.
    virtual void GetPlacement(HandToHand& unit, QvV3d& position, QvV3d& direction) const = 0;
    // Plays the animation index with the hand-to-hand arguments.
    void Play(int32_t index);
    void Motion();

    Sentient* m_pCharacter = nullptr;
    SafePtr<HandToHand> m_pUnit;

private:
    uint32_t m_stateFlag;
};

// What the attack and the combo share: the attacker's side of the fight,
// against a target that a parent sets.
class HandToHandStrikeSM : public HandToHandSMBase {
public:
    using HandToHandSMBase::HandToHandSMBase;

    void SetTarget(HandToHand* pTarget) { m_pTarget = pTarget; }
    bool IsStarted() const { return m_started; }

protected:
    void GetPlacement(HandToHand& unit, QvV3d& position, QvV3d& direction) const override {
        unit.GetAttackerPlacement(position, direction);
    }

    SafePtr<HandToHand> m_pTarget;
    bool m_started = false;
};

class HandToHandAttackSM : public BoundMachine<HandToHandAttackSM, 3417658890u, HandToHandStrikeSM> {
public:
    static constexpr const char* kTableName = "HandToHandAttackST";

    HandToHandAttackSM(uint32_t tableID, const TypedPtrData* pSMParams);
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

    void SetAttackType(uint32_t attackType) { m_attackType = attackType; }

private:
    uint32_t m_attackType = 0;
};

class HandToHandComboSM : public BoundMachine<HandToHandComboSM, 2980333421u, HandToHandStrikeSM> {
public:
    static constexpr const char* kTableName = "HandToHandComboST";
    // The attacker's request for the next strike or the finishing move.
    enum : uint32_t { INTERRUPT_NEXT_STRIKE = 0x100 };

    HandToHandComboSM(uint32_t tableID, const TypedPtrData* pSMParams);
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

private:
    // The tests both requests share; `consume` takes the request away
    // before the window tests.
    bool RequestAllowed(bool consume);
    bool NextStrikeAllowed();
    bool FinishAllowed();
};

class HandToHandDefendSM : public BoundMachine<HandToHandDefendSM, 5526948u, HandToHandSMBase> {
public:
    static constexpr const char* kTableName = "HandToHandDefendST";
    // A new blow arrived while defending.
    enum : uint32_t { INTERRUPT_NEW_BLOW = 0x80 };

    HandToHandDefendSM(uint32_t tableID, const TypedPtrData* pSMParams);
    static bool BuildStateTable(IAllocator* pAllocator);

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;

protected:
    void GetPlacement(HandToHand& unit, QvV3d& position, QvV3d& direction) const override {
        unit.GetDefenderPlacement(position, direction);
    }

private:
    float BlowDamage() const;
    // The blow's damage to the own character; with the attacker as its
    // instigator when the blow does not kill.
    void SendDamage(bool withInstigator);
};

// Builds the three tables, each once; false when one could not be built.
bool BuildHandToHandStateTables(IAllocator* pAllocator);

}  // namespace TOVU::StateMachineSys
