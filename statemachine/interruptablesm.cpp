// Interrupt masks, the descendants' cache and the receiver search.
#include "statemachine/interruptablesm.h"

#include "common/assert.h"
#include "statemachine/statemachinetree.h"

namespace TOVU::StateMachineSys {

namespace {

// The integer of a datum that must carry one; null or another type asserts.
bool IntData(const SMTypedData* pData, int32_t* pValue) {
    // Null is tested before the type is read. On failure *pValue is untouched, and both callers
    // return false without using it.
    const bool isInt = pData != nullptr && pData->m_typeID == c_SMIntDataID;
    ZU_CHECK(isInt, false);
    *pValue = pData->m_int;
    return true;
}

}  // namespace

InterruptableSM::InterruptableSM(uint32_t tableID) : StateMachine(tableID) {}

InterruptableSM::~InterruptableSM() {
    // The tree above must forget what this machine accepted.
    if (m_interruptMask != 0 || m_interruptsCache != 0) MarkDirty(GetParent());
}

void InterruptableSM::MarkDirty(StateMachine* pFrom) {
    for (StateMachine* pMachine = pFrom; pMachine != nullptr; pMachine = pMachine->GetParent()) {
        InterruptableSM* pSM = AsInterruptable(pMachine);
        // Stopping here is right only because a dirty machine's ancestors are dirty too. Code that
        // clears a mark must keep that rule, or a change below would never reach the root.
        if (pSM->m_interruptsCacheDirty != 0) break;
        pSM->m_interruptsCacheDirty = 1;
    }
}

// A clean machine answers from its stored cache without visiting its children. With an own mask of
// 1 and children returning 2 and 4, the cache becomes 6 and the result 7.
uint32_t InterruptableSM::RefreshCache() {
    if (m_interruptsCacheDirty != 0) {
        m_interruptsCacheDirty = 0;
        m_interruptsCache = 0;
        for (StateMachine* pChild = GetFirstChild(); pChild != nullptr; pChild = pChild->GetNext())
            m_interruptsCache |= AsInterruptable(pChild)->RefreshCache();
    }
    return m_interruptMask | m_interruptsCache;
}

// The children are asked first when the cache shows a match below, so a machine receives only what
// no descendant accepts. With mask 1 here and mask 2 in a child, bits 3 go to the child.
InterruptableSM* InterruptableSM::FindReceiver(uint32_t bits) {
    ZU_ASSERT(m_interruptsCacheDirty == 0);
    if ((m_interruptsCache & bits) != 0) {
        for (StateMachine* pChild = GetFirstChild(); pChild != nullptr; pChild = pChild->GetNext())
            if (InterruptableSM* pFound = AsInterruptable(pChild)->FindReceiver(bits)) return pFound;
        return nullptr;
    }
    return (m_interruptMask & bits) != 0 ? this : nullptr;
}

void InterruptableSM::Interrupt(uint32_t bits) {
    // FindReceiver trusts the caches, so they must be refreshed first.
    RefreshCache();
    // The receiver gets every raised bit, including those outside its mask, added to what is
    // already pending.
    if (InterruptableSM* pReceiver = FindReceiver(bits)) pReceiver->m_interruptFlags |= bits;
}

void InterruptableSM::InterruptRoot(uint32_t bits) {
    StateMachineTree* pTree = GetTree();
    StateMachine* pRoot = pTree != nullptr ? pTree->GetRoot() : nullptr;
    if (pRoot != nullptr) AsInterruptable(pRoot)->Interrupt(bits);
}

void InterruptableSM::SetInterruptMask(uint32_t mask) {
    m_interruptMask = mask;
    // The cache holds only descendants' masks, so a machine's own cache is unaffected and marking
    // starts at the parent.
    MarkDirty(GetParent());
}

void InterruptableSM::AddInterruptMask(uint32_t bits) {
    m_interruptMask |= bits;
    MarkDirty(GetParent());
}

void InterruptableSM::RemoveInterruptMask(uint32_t bits) {
    m_interruptMask &= ~bits;
    MarkDirty(GetParent());
}

// One matching bit is enough, but all the named bits are cleared: flags 5 tested with 6 give true
// and leave 1.
bool InterruptableSM::TestAndClearFlags(uint32_t bits) {
    const bool pending = TestFlags(bits);
    ClearFlags(bits);
    return pending;
}

bool InterruptableSM::HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                                    const MessageData* pMsgData) {
    // Relies on the four message ids being consecutive; the default case below can then only be
    // SM_MSG_INTERRUPT_ROOT.
    if (messageID < SM_MSG_ADD_INTERRUPT_MASK || messageID > SM_MSG_INTERRUPT_ROOT)
        return StateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
    int32_t value = 0;
    if (!IntData(pMsgData, &value)) return false;
    // The cast keeps the bit pattern, so -1 stands for all 32 bits.
    const uint32_t bits = static_cast<uint32_t>(value);
    switch (messageID) {
    case SM_MSG_ADD_INTERRUPT_MASK: AddInterruptMask(bits); break;
    case SM_MSG_REMOVE_INTERRUPT_MASK: RemoveInterruptMask(bits); break;
    case SM_MSG_SET_INTERRUPT_MASK: SetInterruptMask(bits); break;
    default: InterruptRoot(bits); break;
    }
    return false;
}

bool InterruptableSM::EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                         const TransitionData* pTransData) {
    if (conditionID != SM_COND_INTERRUPT_PENDING && conditionID != SM_COND_INTERRUPT_PENDING_CLEAR)
        return StateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    int32_t value = 0;
    if (!IntData(pTransData, &value)) return false;
    const uint32_t bits = static_cast<uint32_t>(value);
    // The clearing condition uses up its bits as it is tested, so a later condition in the same
    // update no longer sees them.
    return conditionID == SM_COND_INTERRUPT_PENDING ? TestFlags(bits) : TestAndClearFlags(bits);
}

StateMachine* InterruptableSM::Evaluate(uint32_t gameTimeMs, float delta, uint32_t eventBits,
                                        int32_t* pUnwindCount, int32_t depth) {
    // Transitions read the pending bits inside this call, so the reset has to follow it. Bits that
    // arrive during the call are reset as well.
    StateMachine* pSelf = StateMachine::Evaluate(gameTimeMs, delta, eventBits, pUnwindCount, depth);
    // Null: the machine removed itself and is gone.
    if (pSelf != nullptr) m_interruptFlags = 0;
    return pSelf;
}

void InterruptableSM::AddChild(uint32_t gameTimeMs, float delta, StateMachine* pChild) {
    // Marking starts at this machine, not its parent, because its own cache must take in the new
    // child's mask.
    MarkDirty(this);
    StateMachine::AddChild(gameTimeMs, delta, pChild);
}

}  // namespace TOVU::StateMachineSys
