#pragma once

// A manager over a recording allocator, tables given as data and built by
// the table builder, and a machine class that logs the messages it is sent,
// for the state-machine tests.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "statemachine/statemachine.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/statemachinetree.h"
#include "tests/support/recording.h"

namespace test {

// A transition's or a message's data: absent, an integer or a float.
struct SMDatum {
    bool present = false;
    TOVU::StateMachineSys::SMDataSpec spec;

    static SMDatum Int(int32_t v) { return {true, TOVU::StateMachineSys::SMDataSpec::Int(v)}; }
    static SMDatum Float(float v) { return {true, TOVU::StateMachineSys::SMDataSpec::Float(v)}; }
};

struct SMMessageSpec {
    uint32_t id;
    SMDatum data;
};

struct SMTransitionSpec {
    std::string target;
    uint32_t condition;  // condition id, or the event mask
    SMDatum data;
    bool eventMask = false;
};

struct SMStateSpec {
    std::string name;
    std::vector<SMTransitionSpec> transitions;
    std::vector<SMMessageSpec> enter;
    std::vector<SMMessageSpec> update;
    std::vector<SMMessageSpec> exit;
    std::vector<std::string> children;  // child table names, started last on entry
    bool checkTransitions = false;
};

}  // namespace test

namespace smtest {

using namespace TOVU::StateMachineSys;

// Message ids of the logging machine: any id from kLogged up is logged as
// "<machine>.<id>"; the action ids below do something as well.
enum : uint32_t {
    kLogged = 10,
    kRemoveParent = 50,  // the tree removes this machine's parent
    kRemoveRoot = 51,    // the tree's RemoveRoot
    kSetFlag = 52,       // sets g_flag
    kLogBusy = 53,       // logs whether the tree counts as busy
    kCondFlag = 60,      // condition: holds while g_flag is set
};

inline std::vector<std::string> g_log;
inline bool g_flag = false;

template <uint32_t ClassID>
class LogSM : public StateMachine {
public:
    explicit LogSM(uint32_t tableID) : StateMachine(tableID) {}
    ~LogSM() override { g_log.push_back("~" + Name()); }
    uint32_t GetClassID() const override { return ClassID; }

    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override {
        if (messageID < kLogged) return StateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
        g_log.push_back(Name() + "." + std::to_string(messageID));
        if (messageID == kRemoveParent) GetTree()->Remove(GetParent());
        if (messageID == kRemoveRoot) GetTree()->RemoveRoot();
        if (messageID == kSetFlag) g_flag = true;
        if (messageID == kLogBusy) g_log.push_back(GetTree()->IsAnyBusy() ? "busy" : "idle");
        return true;
    }
    bool EvaluateTransition(uint32_t gameTimeMs, float delta, uint32_t conditionID,
                            const TransitionData* pTransData) override {
        if (conditionID == kCondFlag) return g_flag;
        return StateMachine::EvaluateTransition(gameTimeMs, delta, conditionID, pTransData);
    }
    void OnChildCreated(StateMachine* pChild) override {
        g_log.push_back(Name() + " made " + (pChild->GetMachineName() ? pChild->GetMachineName() : "?"));
    }

private:
    std::string Name() const { return GetMachineName() != nullptr ? GetMachineName() : "?"; }
};

typedef LogSM<0x1001> LogA;
typedef LogSM<0x1002> LogB;

inline test::SMTransitionSpec To(const char* target, uint32_t condition, test::SMDatum data = {}) {
    return {target, condition, data, false};
}
inline test::SMMessageSpec Msg(uint32_t id, test::SMDatum data = {}) { return {id, data}; }

class StateMachineTest : public ::testing::Test {
protected:
    explicit StateMachineTest(uint32_t capacity = StateMachineManager::kGameCapacity)
        : manager(std::make_unique<StateMachineManager>(capacity, capacity, &allocator)) {
        g_log.clear();
        g_flag = false;
    }
    ~StateMachineTest() override {
        tree.RemoveRoot();
        manager.reset();
        EXPECT_TRUE(allocator.live.empty()) << "machines or blocks left behind";
    }

    uint32_t Table(const char* name, const std::vector<test::SMStateSpec>& states, bool classB = false) {
        return Build(name, classB ? 0x1002 : 0x1001, classB ? &StateMachine::Create<LogB> : &StateMachine::Create<LogA>,
                     states);
    }
    // Builds and registers the table (named after itself); answers its id.
    uint32_t Build(const char* name, uint32_t classID, StateMachineCreateFn fn,
                   const std::vector<test::SMStateSpec>& states) {
        StateMachineBuilder builder(name, &allocator);
        for (const test::SMStateSpec& spec : states) {
            StateBuilder* pState = builder.AddState(names.emplace_back(spec.name).c_str(), -1);
            for (const test::SMTransitionSpec& t : spec.transitions) {
                const SMDataSpec& d = t.data.spec;
                pState->AddTransition(t.target.c_str(), t.condition, t.data.present ? &d.m_int : nullptr,
                                      d.m_typeID, d.m_size);
            }
            auto addAll = [](const std::vector<test::SMMessageSpec>& messages, auto add) {
                for (const test::SMMessageSpec& m : messages)
                    add(m.id, m.data.spec.m_typeID, m.data.spec.m_size, m.data.present ? &m.data.spec.m_int : nullptr);
            };
            addAll(spec.enter, [&](auto... a) { pState->AddEnterMessage(a...); });
            addAll(spec.update, [&](auto... a) { pState->AddUpdateMessage(a...); });
            addAll(spec.exit, [&](auto... a) { pState->AddExitMessage(a...); });
            for (const std::string& child : spec.children)
                pState->AddChildStateMachine(child.c_str(), spec.checkTransitions);
        }
        if (!builder.RegisterStateMachine(classID, fn, name)) return 0;
        // The builder marks every transition as a condition; event-mask ones
        // are made by clearing that bit in the finished image.
        StateArray pStates = manager->GetStateTableFromID(builder.GetTableID())->m_pStateArr;
        for (size_t s = 0; s < states.size(); ++s)
            for (size_t t = 0; t < states[s].transitions.size(); ++t)
                if (states[s].transitions[t].eventMask)
                    const_cast<TransitionRecord*>(pStates[s]->m_ppTransitions[t])->m_flags &= ~SM_TRANSITION_CONDITION;
        return builder.GetTableID();
    }
    StateMachine* Root(const char* tableName) {
        StateMachine* pMachine =
            manager->CreateStateMachineForTable(StateMachineManager::GetStateTableIDFromName(tableName), nullptr);
        tree.Insert(0, 0.0f, pMachine, nullptr, false);
        return pMachine;
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> log;
        log.swap(g_log);
        return log;
    }
    std::vector<std::string> AssertTexts() const { return asserts.Expressions(); }

    test::RecordingDebugMonitor monitor;
    test::RecordingAssertHandler asserts;
    test::RecordingAllocator allocator;
    std::unique_ptr<StateMachineManager> manager;
    std::deque<std::string> names;  // state names outlive the tables that point at them
    StateMachineTree tree;
};

}  // namespace smtest
