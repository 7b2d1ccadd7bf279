// One frame of 1,000 state-machine trees (a root and two children over
// four-state tables: update messages, time transitions with exit and enter
// messages) beside a plain switch loop making the same state changes and
// calls. The machine allocator counts its calls: a frame makes none.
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

// The same work as a switch: the root has children and is not run; each
// child sends its update, and when its time passes 0.05 s its exit and the
// next state's enter, and starts the new state's time at one delta.
struct PlainMachine {
    int state = 0;
    float time = 0.0f;
};

void BM_SwitchLoop(benchmark::State& state) {
    std::vector<PlainMachine> children(2 * kTrees);
    for (auto _ : state) {
        for (PlainMachine& m : children) {
            switch (m.state) {
                case 0:
                case 1:
                case 2:
                case 3:
                    OnMessage(kUpdate);
                    if (m.time > kStateTime) {
                        OnMessage(kExit);
                        m.state = (m.state + 1) & 3;
                        m.time = 0.0f;
                        OnMessage(kEnter);
                    }
                    break;
            }
            m.time += kDelta;
        }
        benchmark::DoNotOptimize(children.data());
    }
}
BENCHMARK(BM_SwitchLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
