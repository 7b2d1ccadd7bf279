// NPC senses and memory, one frame: 32 combat NPCs of one team round a
// player among 500 boxes. Our side: the NPC scheduler's running tick (the
// knowledge updates of its current slot, half the NPCs, with their sight
// rays through the kit and the target choice) and one gunshot that every
// NPC hears (disturbance, notice, last sound). Bullet's side: as many
// btCollisionWorld::rayTest calls as the frame's sight tests, between the
// same points on the same world: two per knowledge update, the refresh's and
// the target choice's (no sweeps: the tick's tests are all rays). Our tick
// casts the second only when the first was not asked in the same update, so
// it casts one ray per update here. Both run interleaved in one run.
// Counters: microseconds per frame of each side, their ratio (and the ratio
// against Bullet doing only the rays we cast), allocations per frame of ours
// (operator new and the kit's blocks), the sight tests and the rays cast per
// frame, and the sight answers that differ from Bullet's (must stay 0).

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bulletpeer.h"
#include "bench/charactermessages.h"
#include "bench/characterscene.h"
#include "bench/countingnew.h"
#include "bench/hostileplayer.h"
#include "bench/interleaved.h"
#include "bench/placedentity.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/disturbance.h"
#include "modules/npc/npcscheduler.h"
#include "modules/sentient/aisound.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitbase.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/platform/physics/kitscene.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace PhysicsKit;

constexpr int kNPCs = 32;
constexpr int kBoxes = 500;
constexpr uint32_t kSlots = 2;
// Each knowledge update looks at the player twice: the refresh and the
// target choice's sight test.
constexpr int kRaysPerUpdate = 2;
// Of them our tick casts the refresh's.
constexpr int kCastsPerUpdate = 1;


struct Scene : bench::CharacterScene {
    World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    std::vector<std::vector<uint8_t>> packets;
    bench::HostilePlayer* player = nullptr;
    std::vector<CombatNPC*> npcs;
    NPCScheduler* scheduler = nullptr;
    DisturbanceManager* disturbances = nullptr;
    // Each NPC's ray to the player, as its sight test casts it.
    std::vector<btVector3> eyes, aims;
    std::vector<uint32_t> slots;
    uint32_t peerSlot = 0;
    int mismatches = 0;
    int hits = 0;
    bool ready = false;

    Scene() {
        if (!engine.started || !messages.ok || world == nullptr) return;
        g_gameTime.gameMs = 1000;
        RegisterDefaultGroups();
        Sentient::RegisterTeamGroups();
        RegisterAISoundMsg();
        scheduler = new NPCScheduler(kSlots);
        disturbances = new DisturbanceManager();
        AddBoxes();
        player = Make<bench::HostilePlayer>("BenchPlayer", 1, {0, 0, 0});
        for (int n = 0; n < kNPCs; ++n) {
            // Two rings of 8 to 28 m, so that some boxes stand in the way.
            const float a = float(n) * 0.7853982f + (n >= 16 ? 0.39f : 0.0f);
            const float r = 8.0f + float(n % 16) * 1.25f;
            npcs.push_back(Make<CombatNPC>("CombatNPC", uint32_t(2 + n), {std::sin(a) * r, 0.0f, std::cos(a) * r}));
        }
        for (CombatNPC* npc : npcs) {
            QvV3d eye, min, max;
            npc->GetViewPoint(&eye, nullptr);
            player->CopyPosition(min, max);
            eyes.emplace_back(eye.x, eye.y, eye.z);
            aims.emplace_back((min.x + max.x) * 0.5f, min.y + 0.75f * (max.y - min.y), (min.z + max.z) * 0.5f);
            slots.push_back(npc->GetCombatKnowledge()->GetSchedulerSlot());
        }
        for (size_t i = 0; i < npcs.size(); ++i) {
            const bool seen = npcs[i]->GetCombatPerception()->CanSeeEntity(player, false, nullptr);
            bench::BodiesOnly peer(eyes[i], aims[i]);
            world->GetBulletWorld()->rayTest(eyes[i], aims[i], peer);
            if (seen == peer.hasHit()) ++mismatches;
        }
        // The records are made by the first frames; from then on a frame is steady.
        for (int i = 0; i < 4; ++i) {
            Ours();
            Peer();
        }
        ready = npcs.size() == size_t(kNPCs) && player != nullptr;
    }
    ~Scene() {
        for (CombatNPC* npc : npcs) delete npc;
        delete player;
        delete disturbances;
        delete scheduler;
        UnregisterAISoundMsg();
        PhysicsManager::Destroy();
    }

    template <class T>
    T* Make(const char* className, uint32_t n, const QvV3d& at) {
        return bench::MakePlaced<T>(packets, className, Guid(0xC5, 0, 0, n), at);
    }
    // Boxes of 1 m over 80 x 80 m round the player, clear of where the
    // characters stand.
    void AddBoxes() {
        auto* box = new BoxShape({0.5f, 0.5f, 0.5f, 0}, 0.0f);
        for (int i = 0; i < kBoxes; ++i) {
            const float x = -40.0f + float((i * 37) % 80) + 0.5f;
            const float z = -40.0f + float((i * 53) % 80) + 0.5f;
            if (test::AddBody(*world, box, test::Point(x, 0.5f + float(i % 3), z), MOTION_FIXED,
                              CollisionFilter::MakeFilterInfo(1, 0, 0)) == nullptr)
                return;
        }
        box->RemoveReference();
    }

    void Ours() {
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{0}), scheduler);
        AISoundData shot;
        shot.m_pSource = player;
        shot.m_info[0] = CombatPerception::SOUND_GUNFIRE;
        shot.m_position = player->GetPosition();
        CEventHandler::SendMsg(CMsg(iMsgAISound, shot.AsMsgData()));
    }
    // The rays of the NPCs of the slot whose turn it is.
    void Peer() {
        btCollisionWorld* bullet = world->GetBulletWorld();
        for (size_t i = 0; i < eyes.size(); ++i) {
            if (slots[i] != peerSlot) continue;
            for (int k = 0; k < kRaysPerUpdate; ++k) {
                bench::BodiesOnly peer(eyes[i], aims[i]);
                bullet->rayTest(eyes[i], aims[i], peer);
                hits += peer.hasHit() ? 1 : 0;
            }
        }
        peerSlot = (peerSlot + 1) % kSlots;
    }
};

uint64_t Allocations() { return bench::HeapCalls() + PhysicsKit::BulletBlocksTaken(); }

void BM_NPCSensesFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the NPCs or the world could not be made");
        return;
    }
    bench::SideAllocations ours;
    const std::vector<double> totals = bench::RunInterleaved(
        state, 0, {bench::Counted([&] { scene.Ours(); }, Allocations, ours), [&] { scene.Peer(); }});
    bench::SetComparisonCounters(state, totals, "us_per_frame", "bullet_us_per_frame");
    state.counters["allocs_per_frame"] = ours.PerCall();
    state.counters["rays_per_frame"] = double(kNPCs / int(kSlots) * kRaysPerUpdate);
    state.counters["rays_cast_per_frame"] = double(kNPCs / int(kSlots) * kCastsPerUpdate);
    state.counters["ratio_vs_cast"] =
        totals[1] > 0.0 ? totals[0] / (totals[1] * double(kCastsPerUpdate) / double(kRaysPerUpdate)) : 0.0;
    state.counters["mismatches"] = double(scene.mismatches);
    benchmark::DoNotOptimize(scene.hits);
}
BENCHMARK(BM_NPCSensesFrame)->UseManualTime()->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
