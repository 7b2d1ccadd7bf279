// One running tick of the level's music-event selection: a table of all six
// slots whose conditions change every few ticks, so the winner moves and its
// event fires now and then. Beside it a plain loop does the same scan over
// a plain array of slots and conditions. Both run interleaved in one
// benchmark, so the ratio is taken within one run. The event post is a
// counter on both sides: the music's own cost is not the selection's.
// Counters: microseconds per tick of each side, their ratio, the
// allocations per tick of ours, and both sides' fired events (equal when
// they did the same work).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/logicmessages.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

constexpr int kBatch = 200;
constexpr uint32_t kSlots = GameMusicEvents::NUM_SLOTS;

uint32_t g_tick = 0;
uint64_t g_fired = 0;

// Slot n holds on the ticks whose bits n-1 and n are both set: the winner
// changes every few ticks without a pattern the branch predictor learns at once.
template <uint32_t slot>
bool Holds() {
    return ((g_tick * 2654435761u) >> (27 - slot) & 3u) == 3u;
}
const GameMusicCondition kConditions[kSlots] = {nullptr, Holds<1>, Holds<2>, Holds<3>, Holds<4>, Holds<5>};

bool Count(const char*) {
    ++g_fired;
    return true;
}

struct Scene {
    bench::StartedEngine engine;
    bench::LogicMessages messages;
    SimManager sim{64, 64, GetDefaultAllocator()};
    std::unique_ptr<GameMusicEvents> music;
    std::vector<uint8_t> packet;
    std::unique_ptr<SetGameMusicEvents> table;
    CMsg tick;

    // The plain loop's table, in the same sorted order.
    struct PlainSlot {
        uint32_t slot;
        const char* event;
    };
    PlainSlot plain[kSlots] = {};
    uint32_t plainCount = 0;
    uint32_t plainCurrent = GameMusicEvents::NO_SLOT;
    uint64_t plainFired = 0;
    bool ready = false;

    Scene() {
        if (!engine.started || !messages.ok) return;
        tick = CMsg(iMsgRunningTick, uintptr_t{0});
        GameMusicEvents::SetMusicEventPost(Count);
        music = std::make_unique<GameMusicEvents>();
        for (uint32_t s = 1; s < kSlots; ++s) music->SetCondition(s, kConditions[s]);
        test::AttributePacketBuilder b;
        b.Create("SetGameMusicEvents").Instance(Guid(0x6A, 0, 0, 1)).CreationFlags(1);
        b.Section("SetGameMusicEvents").Text(2, "ambient");
        const char* names[] = {"", "combat", "calm", "clear", "dead", "low"};
        for (uint32_t s = 1; s < kSlots; ++s) b.Text(1 + 2 * s, names[s]).F32(2 + 2 * s, float(s));
        packet = b.Build();
        const AttributePacket* p = AttributePacket::FromBytes(packet.data());
        table = std::make_unique<SetGameMusicEvents>(p);
        table->HandleAttributes(p);
        table->SortSlots();
        music->SetActive(table.get());
        for (uint32_t i = 0; i < table->GetSortedCount(); ++i)
            plain[plainCount++] = {table->GetSorted()[i].slot, table->GetSorted()[i].event};
        ready = plainCount == kSlots;
        for (int i = 0; i < 5; ++i) {
            Ours();
            Plain();
        }
    }
    ~Scene() {
        music.reset();
        table.reset();
        GameMusicEvents::SetMusicEventPost(nullptr);
    }

    void Ours() {
        ++g_tick;
        music->HandleEvents(tick);
    }
    void Plain() {
        ++g_tick;
        for (uint32_t i = 0; i < plainCount; ++i) {
            const uint32_t slot = plain[i].slot;
            if (slot != 0 && !kConditions[slot]()) continue;
            if (slot != plainCurrent) {
                benchmark::DoNotOptimize(plain[i].event);
                ++plainFired;
                plainCurrent = slot;
            }
            break;
        }
    }
};

void BM_GameMusicTick(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the music table could not be made");
        return;
    }
    uint64_t allocations = 0, ticks = 0;
    const uint64_t firedBefore = g_fired, plainBefore = scene.plainFired;
    // Each side walks the same ticks, from its own count.
    uint32_t base[2] = {g_tick, g_tick};
    const std::vector<double> totals = bench::RunInterleaved(state, 0,
                                                             {[&] {
                                                                  g_tick = base[0];
                                                                  const uint64_t before = bench::HeapCalls();
                                                                  for (int i = 0; i < kBatch; ++i) scene.Ours();
                                                                  allocations += bench::HeapCalls() - before;
                                                                  ticks += kBatch;
                                                                  base[0] = g_tick;
                                                              },
                                                              [&] {
                                                                  g_tick = base[1];
                                                                  for (int i = 0; i < kBatch; ++i) scene.Plain();
                                                                  base[1] = g_tick;
                                                              }});
    const double perTick = 1e6 / double(state.iterations()) / kBatch;
    state.counters["us_per_tick"] = totals[0] * perTick;
    state.counters["plain_us_per_tick"] = totals[1] * perTick;
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
    state.counters["allocs_per_tick"] = ticks > 0 ? double(allocations) / double(ticks) : 0.0;
    state.counters["fired"] = double(g_fired - firedBefore);
    state.counters["plain_fired"] = double(scene.plainFired - plainBefore);
}
BENCHMARK(BM_GameMusicTick)->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
