#pragma once

// A manager over a recording allocator, a table builder and a machine class
// that logs the messages it is sent, for the state-machine tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "statemachine/statemachine.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/statemachinetree.h"
#include "tests/support/recording.h"
#include "tests/support/statetablebuilder.h"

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
        : manager(std::make_unique<StateMachineManager>(capacity, capacity, &allocator)),
          tables(std::make_unique<test::StateTableBlockBuilder>()) {
        g_log.clear();
        g_flag = false;
    }
    ~StateMachineTest() override {
        tree.RemoveRoot();
        tables.reset();
        manager.reset();
        EXPECT_TRUE(allocator.live.empty()) << "machines or blocks left behind";
    }

    uint32_t Table(const char* name, const std::vector<test::SMStateSpec>& states, bool classB = false) {
        return tables->Add(name, classB ? 0x1002 : 0x1001, classB ? &StateMachine::Create<LogB> : &StateMachine::Create<LogA>,
                           name, states);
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
    std::unique_ptr<test::StateTableBlockBuilder> tables;
    StateMachineTree tree;
};

}  // namespace smtest
