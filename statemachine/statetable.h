#pragma once

// The in-memory records of a state table: one read-only block per table,
// laid out by the table builder and shared by every machine that runs it.
// The block starts with the array of state pointers (state 0 first, no
// terminator); each state points at null-terminated lists of transitions and
// of enter, update and exit messages. Records are native (pointers are
// pointer-sized); nothing here is read from or written to a file.
//
// Main thread only, like the machines that read the tables.

#include <cstdint>

namespace TOVU::StateMachineSys {

class StateMachine;

// First word of every typed datum of a transition or a message.
constexpr uint32_t c_SMIntDataID = 0x3AFD3141;
constexpr uint32_t c_SMFloatDataID = 0x3E55DDF1;

// Condition ids the base machine evaluates; classes define further ones.
enum : uint32_t {
    SM_COND_NO_CHILDREN = 1,
    SM_COND_TIME_IN_STATE = 2,
    SM_COND_IN_STATE = 3,
    SM_COND_ALWAYS = 4,
};

// Message ids the base machine handles; classes define further ones.
enum : uint32_t {
    SM_MSG_ADD_CHILDREN = 1,
    SM_MSG_REMOVE = 2,
};

// Flag bit 0 of a transition: the second word is a condition id tested by
// the machine; clear, it is an event mask.
constexpr uint16_t SM_TRANSITION_CONDITION = 0x1;

// A type id and a value word: an integer, a float, or for any other type the
// address of the payload that follows the record in the block.
struct SMTypedData {
    uint32_t m_typeID;
    union {
        int32_t m_int;
        float m_float;
        const void* m_pPayload;
    };

    // Each asserts the matching type; a mismatch answers 0.
    int32_t GetInt() const;
    float GetFloat() const;
};

struct TransitionData : SMTypedData {};
struct MessageData : SMTypedData {};

struct TransitionRecord {
    uint16_t m_targetState;
    uint16_t m_flags;
    uint32_t m_condition;  // condition id, or event mask when flag bit 0 is clear
    const TransitionData* m_pData;
};

struct MessageRecord {
    uint32_t m_messageID;
    const MessageData* m_pData;
};

struct StateRecord {
    const TransitionRecord* const* m_ppTransitions;
    const char* m_pName;
    const MessageRecord* const* m_ppEnterMessages;
    const MessageRecord* const* m_ppUpdateMessages;
    const MessageRecord* const* m_ppExitMessages;
};

// The payload of an SM_MSG_ADD_CHILDREN message: the child tables a state
// starts, in creation order.
struct AddChildrenMessageData {
    static constexpr uint32_t c_AddChildrenMessageDataID = 0xCAD3C1D3;
    enum : uint16_t { EVAL_CHECKTRANS = 0x1 };

    uint16_t m_flags;
    uint16_t m_count;
    const uint32_t* m_pTableIDs;
};

// The payload of the animation messages a state's animation becomes: play
// it restarting (7) or keeping it when it already plays (8).
struct AnimateSMAnimData {
    static constexpr uint32_t c_AnimateSMAnimDataID = 0x387EB9B0;

    const char* m_pAnimName;
};

enum : uint32_t {
    SM_MSG_PLAY_ANIM_RESTART = 7,
    SM_MSG_PLAY_ANIM = 8,
};

// The state block: its first part is the state pointer array.
typedef const StateRecord* const* StateArray;

enum : uint16_t {
    STATE_TABLE_OWNED = 1,      // the manager frees the block with the record
    STATE_TABLE_NOT_OWNED = 2,  // the builder's blocks live until shutdown
};

// The manager's record of one table.
struct StateTable {
    StateArray m_pStateArr = nullptr;
    uint32_t m_tableID = 0;
    uint32_t m_machineTypeID = 0;
    const char* m_pMachineName = nullptr;
    uint16_t m_ownership = 0;
    uint16_t m_refCount = 0;

    void AddRef() { ++m_refCount; }
    // A release below zero asserts and leaves the count at 0.
    void Release();
    bool IsReferenced() const { return m_refCount != 0; }
};

// Makes a machine of one class for a table; null when no memory was left.
typedef StateMachine* (*StateMachineCreateFn)(uint32_t tableID, void* pInitData);

}  // namespace TOVU::StateMachineSys
