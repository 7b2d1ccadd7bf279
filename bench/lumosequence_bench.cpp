// UI step queues: one UI tick over 16 screen sequences, each refilled with
// an open sequence's worth of steps (four that hand over at once, one that
// finishes the tick), against the same work on a queue of std::function per
// sequence. Counters: heap calls per tick (ours must be 0 once running).
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "bench/countingnew.h"
#include "bench/startedengine.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "lumo_layer/lumomanager.h"
#include "lumo_layer/lumosequence.h"

namespace {

// Both benchmarks refill every queue with the same two step functions, run one tick over them, and
// sample the heap counter around the two parts together. In the first, Events opens the message
// system before the sequences are made, and a single message is sent for the tick. In the second,
// the loop written here is the runner and follows the steps' result codes. Each step adds to
// g_work, which is handed to DoNotOptimize at the end so the sums are not dropped.
constexpr int kSequences = 16;
constexpr int kStepsPerTick = 5;

uint64_t g_work = 0;

uint32_t HandOver(void*, uint32_t ticks, uintptr_t data) {
    g_work += ticks + data;
    return LumoSequence::DONE_NEXT;
}
uint32_t Finish(void*, uint32_t ticks, uintptr_t data) {
    g_work += ticks + data;
    return LumoSequence::DONE;
}

class Events {
    bench::StartedEngine engine;

public:
    Events() {
        // The && keeps Open from being called when the engine did not start, and the destructor
        // closes only what this line managed to open.
        started = engine.started && CEventHandler::Open(0, 0);
        if (started) CEventHandler::RegisterMsg(iMsgLumoTick, "iMsgLumoTick", nullptr);
    }
    ~Events() {
        if (!started) return;
        CEventHandler::UnRegisterMsg(iMsgLumoTick);
        CEventHandler::Close();
    }
    bool started = false;
};

void BM_LumoSequenceTick(benchmark::State& state) {
    Events events;
    if (!events.started) {
        state.SkipWithError("the message system did not start");
        return;
    }
    {
        // This inner block destroys the sequences while the message system is still open.
        std::vector<std::unique_ptr<LumoSequence>> sequences;
        for (int i = 0; i < kSequences; ++i) sequences.push_back(std::make_unique<LumoSequence>("menu", 0));
        const CMsg tick(iMsgLumoTick);
        uint64_t heapCalls = 0;
        for (auto _ : state) {
            // Read after the sequences are built and before the refill, so pushes count and
            // construction does not.
            const uint64_t before = bench::HeapCalls();
            for (auto& sequence : sequences) {
                for (int s = 0; s < kStepsPerTick - 1; ++s) sequence->Push(nullptr, HandOver, 1);
                sequence->Push(nullptr, Finish, 1);
            }
            CEventHandler::SendMsgIfLinked(tick);
            heapCalls += bench::HeapCalls() - before;
        }
        state.counters["heap_calls_per_tick"] = static_cast<double>(heapCalls) / static_cast<double>(state.iterations());
    }
    benchmark::DoNotOptimize(g_work);
}
BENCHMARK(BM_LumoSequenceTick);

// The peer: a deque of std::function steps per sequence, run the same way.
void BM_StdFunctionQueueTick(benchmark::State& state) {
    using Step = std::function<uint32_t(uint32_t)>;
    std::vector<std::deque<Step>> sequences(kSequences);
    std::vector<uint32_t> ticks(kSequences, 0);
    uint64_t heapCalls = 0;
    for (auto _ : state) {
        const uint64_t before = bench::HeapCalls();
        for (auto& sequence : sequences) {
            for (int s = 0; s < kStepsPerTick - 1; ++s)
                sequence.emplace_back([](uint32_t t) { return HandOver(nullptr, t, 1); });
            sequence.emplace_back([](uint32_t t) { return Finish(nullptr, t, 1); });
        }
        for (int i = 0; i < kSequences; ++i) {
            // Starting from DONE_NEXT lets the first step run. Four HandOver results keep the loop
            // going and Finish ends it, so one tick makes 16 x 5 = 80 calls.
            uint32_t result = LumoSequence::DONE_NEXT;
            while (result == LumoSequence::DONE_NEXT && !sequences[i].empty()) {
                // The step is popped only after it returns, since pop_front destroys the function
                // object being called.
                result = sequences[i].front()(ticks[i]);
                if (result != LumoSequence::NOT_DONE) {
                    ticks[i] = 0;
                    sequences[i].pop_front();
                } else {
                    ++ticks[i];
                }
            }
        }
        heapCalls += bench::HeapCalls() - before;
    }
    state.counters["heap_calls_per_tick"] = static_cast<double>(heapCalls) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(g_work);
}
BENCHMARK(BM_StdFunctionQueueTick);

}  // namespace
