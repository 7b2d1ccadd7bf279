// The NPC gun fight, one frame: 32 rifle NPCs of one team in "GunCombatST"
// round a player in a static scene, each standing in its stationary attack
// with its shoot and burst children running (the burst waits for its fire
// animation, which a character without a model never finishes), their
// knowledge frozen: target held and in sight, chase held back, no
// team-mate in a line of fire. Our side: the 32 machine trees' updates, as
// the characters' ticks run them. Beside it a plain loop over arrays makes
// the same tests each frame: per NPC the attack state's conditions
// (hand-to-hand reach with both fighters' hand-to-hand parts, the
// step-aside walk over the team, the children's and the reload tests), the
// shoot machine's and the burst's end tests and the burst's turn towards
// the target (both directions flattened and normalised, a turn by at most
// the frame's angle when the cosine falls short). A steady burst tests its
// line of fire only as it begins, so neither side tests it per frame.
// Both run interleaved in one run. Counters: microseconds per frame of each side, their ratio
// and the allocations per frame of ours (operator new and the kit's
// blocks).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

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
#include "modules/gun/gun.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/statemachines/npcgroundmovementsm.h"
#include "modules/npc/statemachines/npcguncombatsm.h"
#include "modules/npc/statemachines/npcgunhandlingsm.h"
#include "modules/npc/statemachines/npcshootsm.h"
#include "modules/sentient/aisound.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/handtohand/handtohand.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitbase.h"
#include "statemachine/statemachinemanager.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace TOVU::StateMachineSys;

constexpr int kNPCs = 32;
constexpr uint32_t kFrameMs = 33;
constexpr float kFrameSeconds = 0.033f;

struct Scene : bench::CharacterScene {
    DefaultIAllocator smHeap;
    std::unique_ptr<StateMachineManager> machines;
    std::vector<std::vector<uint8_t>> packets;
    bench::HostilePlayer* player = nullptr;
    std::vector<CombatNPC*> npcs;
    std::vector<Gun*> guns;

    // The plain loop's arrays.
    std::vector<QvV3d> pos, at;
    std::vector<uint32_t> clip;
    std::vector<uint8_t> sameTarget, chasing, hasChild, crouched, handToHand, canReload, shootHasChild, fireDone;
    QvV3d target{0, 0, 0};
    bool targetHandToHand = false;
    float maxTurn = 0.0f;
    int plainHits = 0;
    bool ready = false;
    const char* failure = "the engine or the world could not be started";

    Scene() {
        if (!engine.started || !messages.ok || manager == nullptr) return;
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = kFrameSeconds;
        RegisterDefaultGroups();
        Sentient::RegisterTeamGroups();
        RegisterAISoundMsg();
        machines = std::make_unique<StateMachineManager>(StateMachineManager::kGameCapacity,
                                                         StateMachineManager::kGameCapacity, &smHeap);
        if (!BuildTables()) {
            failure = "a table could not be built";
            return;
        }
        player = Make<bench::HostilePlayer>("BenchPlayer", 1, {0, 0, 0});
        for (int n = 0; n < kNPCs; ++n) {
            // Round the player 8 to 12 m off, each at its own bearing, so
            // that no team-mate stands in another's line of fire.
            const float a = float(n) * 0.19634954f;
            const float r = 8.0f + float(n % 4);
            CombatNPC* npc = Make<CombatNPC>("CombatNPC", uint32_t(2 + n), {std::sin(a) * r, 0.0f, std::cos(a) * r});
            npc->TurnTowardsEntity(player, 7.0f);
            Gun* gun = MakeGun(uint32_t(100 + n));
            if (gun == nullptr || !gun->PickUp(npc, false)) {
                failure = "a gun could not be picked up";
                return;
            }
            npc->SetActiveItem(gun);
            gun->SetNPCAnimType(Gun::NPCANIMTYPE_RIFLE);
            gun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
            gun->Reload();
            CombatKnowledge* k = npc->GetCombatKnowledge();
            k->SetTargetEntity(player);
            k->SetSituation(CombatKnowledge::SIT_TARGET_SENSED);
            k->SetSituation(CombatKnowledge::SIT_TARGET_ENGAGED);
            TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(npc)};
            StateMachine* fight = machines->CreateStateMachineForTable(
                StateMachineManager::GetStateTableIDFromName(GunCombatSM::kTableName), &params);
            if (fight == nullptr) {
                failure = "a fight could not be made";
                return;
            }
            npc->GetStateMachineTree().Insert(g_gameTime.gameMs, kFrameSeconds, fight, nullptr, false);
            npcs.push_back(npc);
            guns.push_back(gun);
        }
        // The first frames take the machines into the attack; from then on
        // a frame is steady.
        for (int i = 0; i < 60; ++i) Ours();
        for (CombatNPC* npc : npcs) {
            pos.push_back(npc->GetPosition());
            at.push_back(npc->GetAt());
            sameTarget.push_back(1);
            chasing.push_back(0);
            hasChild.push_back(1);
            crouched.push_back(0);
            handToHand.push_back(npc->GetHandToHand() != nullptr);
            shootHasChild.push_back(1);
            fireDone.push_back(0);
        }
        for (Gun* gun : guns) {
            clip.push_back(gun->GetClipAmmo());
            canReload.push_back(gun->CanReload());
        }
        target = player->GetPosition();
        targetHandToHand = Base::QueryInterface<HandToHand>(player, "HandToHand") != nullptr;
        maxTurn = npcs.empty() ? 0.0f : npcs.front()->GetTurnRate() * kFrameSeconds;
        ready = npcs.size() == size_t(kNPCs) && InAttack();
        if (!ready) failure = "the NPCs are not all in their stationary attack";
    }
    ~Scene() {
        for (CombatNPC* npc : npcs) npc->GetStateMachineTree().RemoveRoot();
        for (CombatNPC* npc : npcs) delete npc;
        delete player;
        machines.reset();
        UnregisterAISoundMsg();
        PhysicsManager::Destroy();
    }

    bool BuildTables() {
        bool ok = FollowPathStateMachine::BuildStateTable(&smHeap) && ChaseSM::BuildStateTable(&smHeap) &&
                  StrafeToPositionSM::BuildStateTable(&smHeap);
        ok = ok && DrawGunSM::BuildStateTable(&smHeap) && ReloadGunSM::BuildStateTable(&smHeap);
        ok = ok && ShootSM::BuildStateTable(&smHeap) && BurstFireSM::BuildStateTable(&smHeap) &&
             BurstFireSM::BuildNoAnimStateTable(&smHeap) && ProjectileFireSM::BuildStateTable(&smHeap);
        ok = ok && GunCombatSM::BuildGunCombatST(&smHeap) && StrafeAttackSM::BuildStateTable(&smHeap) &&
             PathToPosAndAttackSM::BuildStateTable(&smHeap) && DodgeAndStayVisibleSM::BuildStateTable(&smHeap);
        return ok;
    }
    bool InAttack() const {
        for (CombatNPC* npc : npcs) {
            StateMachine* fight = npc->GetRootStateMachine();
            if (fight == nullptr || std::strcmp(fight->GetStateName(), "stationaryAttack") != 0) return false;
            // The burst waits in its fire state for an animation that never ends.
            StateMachine* burst = npc->GetStateMachineTree().FindByClassID(BurstFireSM::kClassID);
            if (burst == nullptr || std::strcmp(burst->GetStateName(), "fire") != 0) return false;
        }
        return true;
    }

    template <class T>
    T* Make(const char* className, uint32_t n, const QvV3d& at) {
        return bench::MakePlaced<T>(packets, className, Guid(0xC6, 0, 0, n), at);
    }
    Gun* MakeGun(uint32_t n) {
        test::AttributePacketBuilder b;
        b.Create("Gun").Instance(Guid(0xC7, 0, 0, n)).CreationFlags(1);
        b.Section("PickupItem").Text(0, "rifle");
        b.Section("Gun").U32(Gun::CMD_ClipSize, 30).U32(Gun::CMD_Rounds, 300);
        packets.push_back(b.Build());
        const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
        auto* gun = new Gun(packet);
        gun->HandleAttributes(packet);
        return gun;
    }

    void Ours() {
        g_gameTime.gameMs += kFrameMs;
        for (CombatNPC* npc : npcs) npc->GetStateMachineTree().SendEvent(g_gameTime.gameMs, kFrameSeconds, 0);
    }

    // The same tests over arrays.
    void Plain() {
        const float cosMaxTurn = std::cos(maxTurn);
        for (size_t i = 0; i < pos.size(); ++i) {
            const QvV3d& p = pos[i];
            const float tx = target.x - p.x, ty = target.y - p.y, tz = target.z - p.z;
            // Hand-to-hand reach: both have hand-to-hand parts, within 2 m.
            bool act = handToHand[i] && targetHandToHand && tx * tx + ty * ty + tz * tz < 4.0f;
            // The step-aside walk: a team-mate on the target within 1 m behind.
            for (size_t j = 0; j < pos.size() && !act; ++j) {
                if (j == i || !sameTarget[j]) continue;
                const float dx = pos[j].x - p.x, dy = pos[j].y - p.y, dz = pos[j].z - p.z;
                act = dx * dx + dy * dy + dz * dz < 1.0f && dx * at[i].x + dy * at[i].y + dz * at[i].z < 0.0f;
            }
            // The children's, stance and reload tests; the shoot machine's
            // and the burst's ends.
            act = act || (!hasChild[i] && !crouched[i]) || (!hasChild[i] && crouched[i]) ||
                  (clip[i] == 0 && canReload[i]) || !shootHasChild[i] || fireDone[i];
            // The burst's turn about the up axis (y).
            QvV3d& a = at[i];
            const float c = (tx * a.x + tz * a.z) / (std::sqrt(tx * tx + tz * tz) * std::sqrt(a.x * a.x + a.z * a.z));
            if (c < 0.9999f) {
                float angle = c <= cosMaxTurn ? maxTurn : std::acos(c);
                if (a.z * tx - a.x * tz < 0.0f) angle = -angle;
                const float s = std::sin(angle), k = std::cos(angle);
                a = {a.x * k + a.z * s, a.y, a.z * k - a.x * s};
            }
            plainHits += int(act);
        }
    }
};

uint64_t Allocations() { return bench::HeapCalls() + PhysicsKit::BulletBlocksTaken(); }

void BM_GunCombatFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError(scene.failure);
        return;
    }
    bench::SideAllocations ours;
    const std::vector<double> totals = bench::RunInterleaved(
        state, 0, {bench::Counted([&] { scene.Ours(); }, Allocations, ours), [&] { scene.Plain(); }});
    bench::SetComparisonCounters(state, totals, "us_per_frame", "plain_us_per_frame");
    state.counters["allocs_per_frame"] = ours.PerCall();
    state.counters["still_attacking"] = scene.InAttack() ? 1.0 : 0.0;
    benchmark::DoNotOptimize(scene.plainHits);
}
BENCHMARK(BM_GunCombatFrame)->UseManualTime()->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
