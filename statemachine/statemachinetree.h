#pragma once

// The tree of running machines that an entity embeds: one root, whose
// current state starts children, and so on. The tree owns its machines:
// removing one ends it (now, or when its own evaluation ends). Once per frame
// the owner calls SendEvent: a parent runs before its children, and a
// machine with children runs only while it checks transitions.
//
// Main thread only. IsBusy / IsAnyBusy guard against changes made by
// messages sent during an evaluation; they are no lock.

#include <cstdint>

#include "statemachine/statemachine.h"

namespace TOVU::StateMachineSys {

class StateMachineTree {
public:
    enum : uint32_t { EVAL_CLEARING = 0x1 };

    StateMachineTree() = default;
    StateMachineTree(const StateMachineTree&) = delete;
    StateMachineTree& operator=(const StateMachineTree&) = delete;

    StateMachine* GetRoot() const { return m_pRoot; }

    // As the root (started), as the new root adopting and restarting the old
    // one (not started itself), or under a parent of this tree (started).
    // Refused while the tree is clearing.
    void Insert(uint32_t gameTimeMs, float delta, StateMachine* pInsert, StateMachine* pParent,
                bool checkTransitions);
    // Ends the machine and, first, its children; nothing for null.
    void Remove(StateMachine* pRemove);
    // Ignored while any machine of the tree evaluates.
    void RemoveRoot();

    // The root level's unwind count; 0 for an empty tree.
    int32_t SendEvent(uint32_t gameTimeMs, float delta, uint32_t eventBits);
    int32_t EvaluateMachine(uint32_t gameTimeMs, float delta, uint32_t eventBits, StateMachine* pMachine);

    // Pre-order from the start machine (the root when null), start included.
    StateMachine* FindByClassID(uint32_t classID, StateMachine* pStart = nullptr) const;
    // The machine or one below it is evaluating.
    bool IsBusy(const StateMachine* pMachine) const;
    bool IsAnyBusy() const;

    // One line per machine ("name<TAB>state<TAB>time\n", time to one
    // decimal), indented by depth with tabs, appended to the text in the
    // buffer; never past `size` bytes, terminator included.
    void DumpToText(char* pBuffer, uint32_t size) const;

    uint32_t m_evalFlags = 0;

private:
    StateMachine* m_pRoot = nullptr;
};

}  // namespace TOVU::StateMachineSys
