#pragma once

// The machine every game machine derives from: game code raises an
// interrupt (a set of bits) on a tree of running machines, and the deepest
// machine that accepts one of the bits, the earliest child first among
// siblings, sees all of them pending during its next update. Tables declare
// what a state accepts with messages 3-5 and raise interrupts with message
// 6; transitions test pending bits with conditions 5 (the bits stay) and 6
// (the bits are reset when it holds). Pending bits are reset after every
// update the machine survives.
//
// Each machine caches the union of its descendants' masks; a change marks
// the caches above it dirty, stopping at the first one already dirty, so an
// interrupt walks only the changed part of the tree. Every machine of a
// tree that receives interrupts must be one of these.
//
// Main thread only. Messages and conditions without integer data assert,
// change nothing and do not hold.

#include <cstdint>

#include "statemachine/statemachine.h"

namespace TOVU::StateMachineSys {

enum : uint32_t {
    SM_MSG_ADD_INTERRUPT_MASK = 3,
    SM_MSG_REMOVE_INTERRUPT_MASK = 4,
    SM_MSG_SET_INTERRUPT_MASK = 5,
    SM_MSG_INTERRUPT_ROOT = 6,
};

enum : uint32_t {
    SM_COND_INTERRUPT_PENDING = 5,
    SM_COND_INTERRUPT_PENDING_CLEAR = 6,
};

class InterruptableSM : public StateMachine {
public:
    static constexpr uint32_t kClassID = 0x5795DD28;

    explicit InterruptableSM(uint32_t tableID);
    ~InterruptableSM() override;

    uint32_t GetClassID() const override { return kClassID; }
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override;
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override;
    StateMachine* Evaluate(uint32_t gameTimeMs, float delta, uint32_t eventBits, int32_t* pUnwindCount,
                           int32_t depth) override;
    void AddChild(uint32_t gameTimeMs, float delta, StateMachine* pChild) override;

    // ORs the bits into the receiver's pending word; nothing when no machine
    // of this subtree accepts any of them.
    void Interrupt(uint32_t bits);
    // Interrupt on the root of this machine's tree (nothing without one).
    void InterruptRoot(uint32_t bits);

    void SetInterruptMask(uint32_t mask);
    void AddInterruptMask(uint32_t bits);
    void RemoveInterruptMask(uint32_t bits);
    uint32_t GetInterruptMask() const { return m_interruptMask; }

    bool TestFlags(uint32_t bits) const { return (m_interruptFlags & bits) != 0; }
    void ClearFlags(uint32_t bits) { m_interruptFlags &= ~bits; }
    bool TestAndClearFlags(uint32_t bits);
    uint32_t GetInterruptFlags() const { return m_interruptFlags; }

private:
    static InterruptableSM* AsInterruptable(StateMachine* pMachine) {
        return static_cast<InterruptableSM*>(pMachine);
    }
    // Sets the dirty mark from the machine up, stopping at the first dirty one.
    static void MarkDirty(StateMachine* pFrom);
    // The machine's mask united with its refreshed cache.
    uint32_t RefreshCache();
    InterruptableSM* FindReceiver(uint32_t bits);

    uint32_t m_interruptFlags = 0;
    uint32_t m_interruptMask = 0;
    uint32_t m_interruptsCache = 0;
    uint32_t m_interruptsCacheDirty = 0;
};

}  // namespace TOVU::StateMachineSys
