#pragma once

// Builds a state table in code and registers it: a StateMachineBuilder on
// the build function's stack takes states in order (state 0 first), each
// with its transitions, its enter, update and exit messages, its child
// tables and its animation; RegisterStateMachine then lays the table out as
// one block from the manager's machine allocator (the records of
// statetable.h) and registers the block, owned by the manager, with the
// machine class that runs it.
//
// Names of tables, states, targets and animations are kept by pointer (the
// image points at the state names), so they must outlive the table: the game
// passes literals. Other data is copied into the block at build time.
//
// Main thread only. A block that cannot be had, or a builder without states,
// registers nothing and answers false with a report.

#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/stdallocator.h"
#include "statemachine/statetable.h"

namespace TOVU::StateMachineSys {

class StateMachineBuilder;

// The data of one transition or message as given: a scalar held in place,
// or the caller's bytes, copied when the table is written.
struct SMDataSpec {
    uint32_t m_typeID = 0;
    uint32_t m_size = 0;
    union {
        int32_t m_int;
        float m_float;
        const void* m_pData = nullptr;
    };

    bool IsScalar() const { return m_typeID == c_SMIntDataID || m_typeID == c_SMFloatDataID; }
    // Scalars always carry data; other types only with a data pointer.
    bool HasData() const { return IsScalar() || m_pData != nullptr; }

    static SMDataSpec Int(int32_t value);
    static SMDataSpec Float(float value);
    static SMDataSpec Bytes(uint32_t typeID, uint32_t size, const void* pData);
};

class StateBuilder {
public:
    enum : uint16_t { TRANSITION_FLAGS = SM_TRANSITION_CONDITION };

    StateBuilder(const char* name, IAllocator* pAllocator);
    virtual ~StateBuilder();
    StateBuilder(const StateBuilder&) = delete;
    StateBuilder& operator=(const StateBuilder&) = delete;

    // The bytes Write lays down for this state.
    virtual uint32_t GetSize() const;
    // Writes the state's record and lists at pDest (aligned for pointers) and
    // answers pDest; *pSizeOut receives the bytes written.
    virtual void* Write(void* pDest, uint32_t* pSizeOut) const;

    void AddTransition(const char* targetName, uint32_t conditionID, const void* pData = nullptr,
                       uint32_t dataTypeID = 0, uint32_t dataSize = 0);
    void AddIntTransition(const char* targetName, uint32_t conditionID, int32_t value);
    void AddFloatTransition(const char* targetName, uint32_t conditionID, float value);

    void AddEnterMessage(uint32_t messageID, uint32_t dataTypeID = 0, uint32_t dataSize = 0,
                         const void* pData = nullptr);
    void AddEnterMessage(uint32_t messageID, int32_t value);
    void AddEnterMessage(uint32_t messageID, float value);
    void AddUpdateMessage(uint32_t messageID, uint32_t dataTypeID = 0, uint32_t dataSize = 0,
                          const void* pData = nullptr);
    void AddUpdateMessage(uint32_t messageID, int32_t value);
    void AddUpdateMessage(uint32_t messageID, float value);
    void AddExitMessage(uint32_t messageID, uint32_t dataTypeID = 0, uint32_t dataSize = 0,
                        const void* pData = nullptr);
    void AddExitMessage(uint32_t messageID, int32_t value);
    void AddExitMessage(uint32_t messageID, float value);

    // Appends the child table's id. Every child of a state must agree on
    // evalParentTrans; a disagreement asserts and the flag, once set, stays.
    void AddChildStateMachine(const char* childTableName, bool evalParentTrans);
    // The state's animation, played on entry (restarting it when restart is
    // non-zero); the first one given stays.
    void AddUniqueEntry(const char* animName, uint8_t restart);

    const char* GetName() const { return m_pName; }

private:
    friend class StateMachineBuilder;

    struct TransitionSpec {
        const char* m_pTargetName;
        uint16_t m_targetState;  // 0 until resolved
        uint16_t m_flags;
        uint32_t m_conditionID;
        SMDataSpec m_data;
    };
    struct MessageSpec {
        uint32_t m_messageID;
        SMDataSpec m_data;
    };
    template <class T>
    using List = std::vector<T, StlIAllocatorAdapter<T>>;

    class Layout;
    void LayOut(Layout& layout) const;

    const char* m_pName;
    List<TransitionSpec> m_transitions;
    List<MessageSpec> m_enterMessages;
    List<MessageSpec> m_updateMessages;
    List<MessageSpec> m_exitMessages;
    uint16_t m_childFlags = 0;  // m_childMsgData's flags; the count is m_childArr's size
    List<uint32_t> m_childArr;
    const char* m_pAnimName = nullptr;
    uint8_t m_animRestart = 0;
    bool m_hasAnim = false;
};

class StateMachineBuilder {
public:
    // Asserts a null allocator (the default allocator serves instead); holds
    // one reference on it.
    StateMachineBuilder(const char* tableName, IAllocator* pAllocator);
    ~StateMachineBuilder();
    StateMachineBuilder(const StateMachineBuilder&) = delete;
    StateMachineBuilder& operator=(const StateMachineBuilder&) = delete;

    // stateEnum below 0 means the next number; a non-negative one must be
    // the number of states so far (asserted; the state is appended either
    // way). Null only when the allocator has no memory left.
    StateBuilder* AddState(const char* stateName, int32_t stateEnum = -1);

    // Resolves targets by exact name (the later of two same-named states
    // wins; an unknown name goes to state 0), writes the block, registers
    // the machine class and the table (owned by the manager).
    bool RegisterStateMachine(uint32_t machineClassID, StateMachineCreateFn createFn, const char* machineName);

    uint32_t GetTableID() const { return m_tableID; }
    const char* GetTableName() const { return m_pTableName; }
    // The block's size: one pointer per state, then the states' sizes.
    uint64_t GetTableSize() const;

private:
    IAllocator* m_pAllocator;
    std::vector<StateBuilder*, StlIAllocatorAdapter<StateBuilder*>> m_states;
    const char* m_pTableName;
    uint32_t m_tableID;
};

}  // namespace TOVU::StateMachineSys
