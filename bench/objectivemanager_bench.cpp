// One running tick of the objective manager: 64 active score objectives
// watch metric 0 ("TIME_ELAPSED"), so each of the tick's four additions
// (one per client) makes all 64 keepers count the growth and their
// objectives evaluate. Beside it a plain loop makes the same additions over
// plain arrays and takes the same decisions per watcher: whether its parent
// is active (growth while inactive is absorbed), nothing once complete, the
// condition at or above the target or at or below it by the flag, the
// succeeded bit kept and a change of it handled by the complete and
// deactivate flags. What the plain loop leaves out is the shape the
// manager's contract fixes: keepers linked through themselves inside their
// owners, and a parent of any kind asked through its interface. Both run
// interleaved in one benchmark, so the ratio is taken within one run.
// Counters: microseconds per tick of each side, their ratio, the
// allocations per tick of ours, and both sides' final scores (equal when
// they did the same work).

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <memory>
#include <vector>

#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/logicmessages.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "common/assert.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/scoring/objectives.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

constexpr int kObjectives = 64;
constexpr int kClients = ObjectiveManager::eMAX_RECORDS;
constexpr float kFrameSeconds = 1.0f / 60.0f;
// Never reached in the run: every objective keeps evaluating.
constexpr float kTarget = 1.0e9f;
constexpr int kBatch = 50;

// The list holds 16 objectives without growing; the set-up's other 48 grow
// it once, which the manager reports as an assertion. Nothing else asserts.
class QuietAsserts : public IAssertHandler {
public:
    uint32_t ReportFormat(const AssertRecord*, const char*, ...) override { return 0; }
    uint32_t ReportFormatV(const AssertRecord*, const char*, va_list) override { return 0; }
    uint32_t ReportExpression(const AssertRecord*, const char*) override { return 0; }
};

struct Scene {
    bench::StartedEngine engine;
    bench::LogicMessages messages;
    SimManager sim{1024, 1024, GetDefaultAllocator()};
    std::unique_ptr<ObjectiveManager> manager;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<ScoreObjective*> objectives;
    CMsg tick;

    // The plain loop's arrays: the metric per client, and per watcher its
    // score, last total, target, flags and state.
    float current[kClients] = {};
    float score[kObjectives] = {};
    float lastTotal[kObjectives] = {};
    float target[kObjectives] = {};
    uint32_t flags[kObjectives] = {};
    bool active[kObjectives] = {};
    bool complete[kObjectives] = {};
    bool succeeded[kObjectives] = {};
    bool ready = false;

    Scene() {
        if (!engine.started || !messages.ok) return;
        tick = CMsg(iMsgRunningTick, uintptr_t{0});
        manager = std::make_unique<ObjectiveManager>();
        QuietAsserts quiet;
        IAssertHandler* previous = SetAssertHandler(&quiet);
        for (int i = 0; i < kObjectives; ++i) {
            test::AttributePacketBuilder b;
            b.Create("ScoreObjective").Instance(Guid(0x0B, 0, 0, uint32_t(i + 1))).CreationFlags(1);
            b.Section("ObjectiveBase").F32(2, kTarget).U32(6, 1);
            b.Section("ScoreObjective").U32(0, eGM_TIME_ELAPSED);
            packets.push_back(b.Build());
            const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
            auto* objective = new ScoreObjective(packet);
            objective->HandleAttributes(packet);
            objectives.push_back(objective);
            target[i] = kTarget;
            flags[i] = objective->GetFlags();
            active[i] = objective->IsActive();
        }
        SetAssertHandler(previous);
        manager->Start();
        g_gameTime.unscaledDeltaSeconds = kFrameSeconds;
        ready = manager->NumObjectives() == uint32_t(kObjectives) && objectives.back()->IsActive();
        for (int i = 0; i < 5; ++i) {
            Ours();
            Plain();
        }
    }
    ~Scene() {
        for (ScoreObjective* objective : objectives) delete objective;
        manager.reset();
    }

    void Ours() { manager->HandleEvents(tick); }

    // The same work by hand: each client's addition, then every watcher
    // takes the growth of client 0's total (time counts once) and, while its
    // parent is active, the parent judges it as an objective does.
    void Plain() {
        for (int client = 0; client < kClients; ++client) {
            current[client] += kFrameSeconds;
            const float total = current[0];
            for (int k = 0; k < kObjectives; ++k) {
                if (active[k]) {
                    score[k] += total - lastTotal[k];
                    if (!complete[k]) {
                        const bool holds = (flags[k] & ObjectiveBase::FLAG_SUCCEED_AT_OR_BELOW) != 0
                                               ? score[k] <= target[k]
                                               : score[k] >= target[k];
                        if (holds != succeeded[k]) {
                            succeeded[k] = holds;
                            if ((flags[k] & ObjectiveBase::FLAG_COMPLETE_ON_CHANGE) != 0) complete[k] = true;
                            if ((flags[k] & ObjectiveBase::FLAG_DEACTIVATE_ON_CHANGE) != 0) active[k] = false;
                        }
                    }
                }
                lastTotal[k] = total;
            }
            benchmark::DoNotOptimize(succeeded);
        }
    }
};

void BM_ObjectiveManagerTick(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the objectives could not be made");
        return;
    }
    uint64_t allocations = 0, ticks = 0;
    // A tick takes about as long as reading the thread's clock: each timing
    // covers a batch of ticks, so the clock's own cost does not count.
    const std::vector<double> totals = bench::RunInterleaved(state, 0,
                                                             {[&] {
                                                                  const uint64_t before = bench::HeapCalls();
                                                                  for (int i = 0; i < kBatch; ++i) scene.Ours();
                                                                  allocations += bench::HeapCalls() - before;
                                                                  ticks += kBatch;
                                                              },
                                                              [&] {
                                                                  for (int i = 0; i < kBatch; ++i) scene.Plain();
                                                              }});
    const double perTick = 1e6 / double(state.iterations()) / kBatch;
    state.counters["us_per_tick"] = totals[0] * perTick;
    state.counters["plain_us_per_tick"] = totals[1] * perTick;
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
    state.counters["allocs_per_tick"] = ticks > 0 ? double(allocations) / double(ticks) : 0.0;
    state.counters["score"] = double(scene.objectives[0]->GetValue());
    state.counters["plain_score"] = double(scene.score[0]);
}
BENCHMARK(BM_ObjectiveManagerTick)->UseManualTime()->Iterations(400);

}  // namespace

BENCHMARK_MAIN();
