// One frame of 1,000 state-machine trees (a root and two children over
// four-state tables: update messages, time transitions with exit and enter
// messages) beside a plain loop making the same state changes and calls from
// a plain table of the same four states. The machine allocator counts its
// calls: a frame makes none.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/countingallocator.h"
#include "statemachine/statemachine.h"
#include "statemachine/statemachinebuilder.h"
#include "statemachine/statemachinemanager.h"
#include "statemachine/statemachinetree.h"

namespace {

using namespace TOVU::StateMachineSys;

constexpr int kTrees = 1000;
constexpr float kDelta = 1.0f / 60.0f;
constexpr float kStateTime = 0.05f;  // a change every fourth frame
enum : uint32_t { kUpdate = 10, kEnter = 11, kExit = 12 };

uint64_t g_calls[16];

__attribute__((noinline)) void OnMessage(uint32_t id) { ++g_calls[id & 15]; }

using bench::CountingAllocator;

class BenchSM : public StateMachine {
public:
    explicit BenchSM(uint32_t tableID) : StateMachine(tableID) {}
    bool HandleMessage(uint32_t gameTimeMs, float delta, uint32_t eventBits, uint32_t messageID,
                       const MessageData* pMsgData) override {
        if (messageID < kUpdate) return StateMachine::HandleMessage(gameTimeMs, delta, eventBits, messageID, pMsgData);
        OnMessage(messageID);
        return true;
    }
};

// Four states a-d in a ring, each leaving after kStateTime; the first
// starts the given children.
void FourStates(const char* tableName, const std::vector<const char*>& children) {
    static const char* const names[4] = {"a", "b", "c", "d"};
    StateMachineBuilder builder(tableName, StateMachineManager::GetSingleton().GetStateMachineAllocator());
    for (int i = 0; i < 4; ++i) {
        StateBuilder* pState = builder.AddState(names[i], -1);
        pState->AddFloatTransition(names[(i + 1) % 4], SM_COND_TIME_IN_STATE, kStateTime);
        pState->AddEnterMessage(kEnter);
        pState->AddUpdateMessage(kUpdate);
        pState->AddExitMessage(kExit);
        if (i == 0)
            for (const char* child : children) pState->AddChildStateMachine(child, false);
    }
    builder.RegisterStateMachine(0xBE01, &StateMachine::Create<BenchSM>, tableName);
}

void BM_StateMachineTrees(benchmark::State& state) {
    CountingAllocator allocator;
    auto manager = std::make_unique<StateMachineManager>(512, 512, &allocator);
    FourStates("BenchLeaf", {});
    FourStates("BenchRoot", {"BenchLeaf", "BenchLeaf"});
    const uint32_t root = StateMachineManager::GetStateTableIDFromName("BenchRoot");
    std::vector<StateMachineTree> trees(kTrees);
    for (StateMachineTree& tree : trees) tree.Insert(0, 0.0f, manager->CreateStateMachineForTable(root, nullptr), nullptr, false);
    const uint64_t before = allocator.calls;
    uint64_t frames = 0;
    for (auto _ : state) {
        for (StateMachineTree& tree : trees) tree.SendEvent(0, kDelta, 0);
        ++frames;
    }
    state.counters["allocator_calls_per_frame"] = double(allocator.calls - before) / double(frames);
    state.counters["transitions"] = double(g_calls[kEnter]);
    for (StateMachineTree& tree : trees) tree.RemoveRoot();
    manager.reset();
}
BENCHMARK(BM_StateMachineTrees)->Unit(benchmark::kMicrosecond);

// The same work as a plain loop: each tree's root is looked at and not run
// (it has children and does not check transitions); each child takes its
// state's entry of a table of the four states (its update, exit and enter
// messages, its time limit and its next state), sends its update, and when
// its time passes the limit its exit and the next state's enter, and starts
// the new state's time at one delta. What it leaves out is the shape the
// machines' contract fixes: machines of any class linked in a tree, run and
// sent their messages through their virtual operations, over state records
// reached through pointers.
struct PlainState {
    uint32_t update, exit, enter;
    float limit;
    int next;
};

struct PlainMachine {
    int state = 0;
    float time = 0.0f;
    bool checkTransitions = false;
};

struct PlainTree {
    PlainMachine root;
    PlainMachine children[2];
};

void BM_SwitchLoop(benchmark::State& state) {
    PlainState table[4];
    for (int i = 0; i < 4; ++i) table[i] = {kUpdate, kExit, kEnter, kStateTime, (i + 1) & 3};
    benchmark::DoNotOptimize(table);
    std::vector<PlainTree> trees(kTrees);
    for (auto _ : state) {
        for (PlainTree& tree : trees) {
            if (tree.root.checkTransitions) continue;  // never: the root waits on its children
            for (PlainMachine& m : tree.children) {
                const PlainState& current = table[m.state];
                OnMessage(current.update);
                if (m.time > current.limit) {
                    OnMessage(current.exit);
                    m.state = current.next;
                    m.time = 0.0f;
                    OnMessage(table[m.state].enter);
                }
                m.time += kDelta;
            }
        }
        benchmark::DoNotOptimize(trees.data());
    }
}
BENCHMARK(BM_SwitchLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
