#pragma once

// The base class of every running state machine. A machine runs one state
// table: it has a current state, a time in state and the list of child
// machines its current state started. Its tree evaluates it once per frame:
// update messages, then the state's transitions in order (the first that
// holds fires: exit messages, children ended, enter messages), at most 51
// firings per evaluation. A machine that ends itself while it evaluates is
// only marked, deleted when its evaluation ends, and its parent evaluated
// again at once so that the parent sees the end in the same frame.
//
// Machines come from the manager's machine allocator (Allocate / Free);
// classes derive and handle their own message and condition ids, calling
// the base for the rest. Main thread only: the busy flag marks re-entrancy,
// it is no lock. Failed checks assert and return the failure value.

#include <cstddef>
#include <cstdint>
#include <new>

#include "statemachine/statetable.h"

namespace TOVU::StateMachineSys {

class StateMachineTree;
class StateMachineManager;

class StateMachine {
public:
    static constexpr uint32_t kClassID = 0x49ABC3A3;

    enum : uint32_t {
        EVAL_BUSY = 0x1,
        EVAL_REMOVE_PENDING = 0x2,
        EVAL_CHECK_TRANSITIONS = 0x4,
        EVAL_SKIP_UPDATE = 0x8,
    };

    // At most this many transitions past the first fire in one evaluation.
    static constexpr int32_t kMaxTransitionsPerEvaluation = 50;

    explicit StateMachine(uint32_t tableID);
    StateMachine(const StateMachine&) = delete;
    StateMachine& operator=(const StateMachine&) = delete;

    virtual uint32_t GetClassID() const { return kClassID; }
    virtual ~StateMachine();
    virtual bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                               const MessageData* pMsgData);
    virtual bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                                    const TransitionData* pTransData);
    virtual void OnChildCreated(StateMachine* /*pChild*/) {}
    // The machine, or null when it deleted itself.
    virtual StateMachine* Evaluate(uint32_t gameTimeMs, float delta, uint32_t eventBits, int32_t* pUnwindCount,
                                   int32_t depth);
    virtual void AddChild(uint32_t gameTimeMs, float delta, StateMachine* pChild);
    virtual void RemoveChild(StateMachine* pChild);
    virtual void CreateChild(uint32_t gameTimeMs, float delta, uint32_t tableID);

    // Memory of the manager's machine allocator; null when it has none left.
    static void* Allocate(size_t size);
    static void Free(void* pMemory);
    // The deleting destructor gives the memory back to the same allocator.
    static void operator delete(void* pMemory) { Free(pMemory); }
    // A create function for a class built from its table id alone.
    template <class T>
    static StateMachine* Create(uint32_t tableID, void* /*pInitData*/) {
        void* pMemory = Allocate(sizeof(T));
        return pMemory != nullptr ? new (pMemory) T(tableID) : nullptr;
    }

    // State 0 and its enter messages; the time in state is kept.
    void Start(uint32_t gameTimeMs, float delta);
    bool IsBusy() const { return (m_evalFlags & EVAL_BUSY) != 0; }
    bool ShouldEvaluate() const { return IsLeaf() || (m_evalFlags & EVAL_CHECK_TRANSITIONS) != 0; }
    bool IsLeaf() const { return m_pTree == nullptr || m_pFirstChild == nullptr; }
    bool HasChild() const { return m_pFirstChild != nullptr; }
    float GetTimeInState() const { return m_timeInState; }
    void SetCheckTransitions(bool check);
    void SetSendUpdateMessages(bool send);
    StateMachine* FindChildByClassID(uint32_t classID) const;
    // Ends every child, depth first.
    void ClearChildren();
    // Deletes the machine now, or marks it when it is evaluating or starting.
    void Destroy();
    // The tree's Remove of this machine; false when it has no tree or is
    // already marked.
    bool RemoveFromTree();

    uint32_t GetTableID() const { return m_tableID; }
    uint32_t GetCurrentState() const { return m_currentState; }
    uint32_t GetSerialNumber() const { return m_serialNumber; }
    uint32_t GetEvalFlags() const { return m_evalFlags; }
    // Null when there is no state array.
    const char* GetStateName() const;
    // Null when the table is not registered.
    const char* GetMachineName() const;
    StateMachineTree* GetTree() const { return m_pTree; }
    StateMachine* GetParent() const { return m_pParent; }
    StateMachine* GetFirstChild() const { return m_pFirstChild; }
    StateMachine* GetNext() const { return m_pNext; }

    // Appends this machine's line (after `depth` tabs) and its children's to
    // the text in the buffer; answers the size left, 0 once a line did not fit.
    uint32_t DumpLine(char* pBuffer, uint32_t bufSize, int32_t depth) const;

private:
    friend class StateMachineTree;
    friend class StateMachineManager;

    // Internal: sending the enter messages of Start, when a removal is only marked.
    static constexpr uint32_t EVAL_STARTING = 0x10;
    // Internal: the constructor found the table and holds a reference on it.
    static constexpr uint32_t EVAL_HOLDS_TABLE = 0x20;

    // Sends a null-terminated list; an enter list stops after a message that
    // marked the machine for removal (which must be the list's last).
    void SendMessages(const MessageRecord* const* ppMessages, uint32_t gameTimeMs, float delta,
                      uint32_t eventBits, bool enterList);
    const StateRecord* CurrentStateRecord() const;
    // Deletes a machine whose removal was deferred.
    void DeleteEnded();
    bool IsEnding() const { return (m_evalFlags & (EVAL_BUSY | EVAL_STARTING)) != 0; }

    uint32_t m_tableID;
    uint32_t m_currentState;
    StateArray m_pStateArr;
    uint32_t m_evalFlags;
    StateMachineTree* m_pTree;
    StateMachine* m_pParent;
    StateMachine* m_pFirstChild;
    StateMachine* m_pLastChild;
    StateMachine* m_pNext;
    uint32_t m_serialNumber;
    float m_timeInState;
    // Levels to unwind when the parent was removed under this busy machine.
    int32_t m_orphanDepth;
};

}  // namespace TOVU::StateMachineSys
