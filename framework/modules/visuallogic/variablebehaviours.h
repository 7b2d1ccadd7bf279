#pragma once

// Placed objects that build level logic out of variables and messages.
// Each reacts to its activation message (command 0, "BasePtrMsgData*"),
// works on the level's VariableManager and sends its outputs about itself,
// through the event scheduler with its delay (0 or less: at once).
//
// - VariableOperator: adds, subtracts, sets or toggles its variable (32-bit,
//   wrapping), so the variable's watchers hear of it.
// - VariableSwitch: sends the message of every case whose value the variable
//   holds, else its default message.
// - VariableWatcher: once activated, watches its variable and sends its
//   output whenever a change meets its condition (less, equal, greater); a
//   re-arm message stops the watching until the next activation.
// - VariableCombiner: once activated, sends its output when all (or any) of
//   up to eight variables are non-zero, once per activation.
// - MultiRemoveTarget: deletes the objects of up to eight instance ids and
//   can record their removal for good in the entity data manager.
//
// Variables are bound by reference (an id) or, the older form, by a name
// whose CommonHash is the id; name bindings are warned about and, when they
// disagree with the reference, ignored. An object whose variable cannot be
// found reports it and deletes itself (at the end of the tick). Main thread
// only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/entity/base.h"
#include "framework/modules/visuallogic/variablemanager.h"

class VariableOperator : public Base {
public:
    static const ClassID s_classId;  // "VariableOperator"
    enum : int32_t { OP_ADD = 0, OP_SUBTRACT = 1, OP_SET = 2, OP_TOGGLE = 3 };

    explicit VariableOperator(const AttributePacket* pPacket);
    ~VariableOperator() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    int32_t GetVariableHandle() const { return m_handle; }

private:
    CEventId m_activation;
    int32_t m_handle = -1;
    int32_t m_operation = OP_ADD;
    int32_t m_operand = 1;
};

class VariableSwitch : public Base {
public:
    static const ClassID s_classId;  // "VariableSwitch"
    enum : uint32_t { NUM_CASES = 8 };

    explicit VariableSwitch(const AttributePacket* pPacket);
    ~VariableSwitch() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

private:
    struct Case {
        int32_t value;
        CEventId message;
        float delay = 0.0f;
    };
    CEventId m_activation;
    uint32_t m_variableId = 0;
    int32_t m_handle = -1;
    CEventId m_default;
    float m_defaultDelay = 0.0f;
    Case m_cases[NUM_CASES];
};

class VariableWatcher : public Base, public IVariableWatcher {
public:
    static const ClassID s_classId;  // "VariableWatcher"
    enum : uint32_t {
        CONDITION_LESS = 0x1,
        CONDITION_EQUAL = 0x2,
        CONDITION_GREATER = 0x4,
        OPTION_POST_SPAWN = 0x1,
    };

    explicit VariableWatcher(const AttributePacket* pPacket);
    ~VariableWatcher() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    bool OnVariableChanged(int32_t handle, uint32_t value) override;

private:
    void Activate();

    CEventId m_activation;
    CEventId m_rearm;
    CEventId m_output;
    float m_delay = 0.0f;
    uint32_t m_variableId = 0;
    int32_t m_handle = -1;
    uint32_t m_conditions = CONDITION_GREATER;
    int32_t m_comparison = 0;
    uint32_t m_options = 0;
};

class VariableCombiner : public Base, public IVariableWatcher {
public:
    static const ClassID s_classId;  // "VariableCombiner"
    enum : uint32_t { NUM_SLOTS = 8 };
    enum : int32_t { MODE_ALL = 0, MODE_ANY = 1 };

    explicit VariableCombiner(const AttributePacket* pPacket);
    ~VariableCombiner() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;
    // `handle` -1 is the evaluation at activation.
    bool OnVariableChanged(int32_t handle, uint32_t value) override;

private:
    struct Slot {
        uint32_t id = 0;
        int32_t handle = -1;
    };
    void Activate();

    CEventId m_activation;
    CEventId m_output;
    float m_delay = 0.0f;
    int32_t m_mode = MODE_ALL;
    Slot m_slots[NUM_SLOTS];
};

class MultiRemoveTarget : public Base {
public:
    static const ClassID s_classId;  // "MultiRemoveTarget"
    enum : uint32_t { MAX_REMOVE = 8, OPTION_PERMANENT = 0x1 };

    explicit MultiRemoveTarget(const AttributePacket* pPacket);
    ~MultiRemoveTarget() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

private:
    CEventId m_activation;
    Guid m_targets[MAX_REMOVE];
    uint32_t m_options = 0;
};

// Enters the five classes in the class factory.
void RegisterVariableBehaviourClasses();
