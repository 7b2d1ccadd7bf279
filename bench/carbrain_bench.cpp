// 32 computer-driven default cars on a 6 x 6 road grid over a flat track:
// 16 civilian cars wander the roads and 16 combat cars chase 4 hostile cars
// (civilian cars themselves, four combat cars behind each). Ours, per frame:
// the 32 brains' running tick (knowledge, machine tree, proxy caches and
// queries, the hand-over of the controls). Beside it, as many casts as the
// brains' proxies asked of the kit that frame, each of the kind its car's
// machine makes: once through the proxies and the kit (so the AI's own
// share is ours less these), and once as sphere sweeps straight through
// Bullet's convexSweepTest on the Bullet world under the kit's (the peer
// the AI's share is held to). The
// hostile cars' brains, every car's own update and the world step move the
// cars between frames and are not timed. Both sides run interleaved, so
// their ratio is taken within one run. Counters: microseconds per car and
// frame of each side, the AI's own share and its ratio to Bullet's casts,
// the casts per car and frame, and heap calls per steady frame of ours (the
// machines' through the game's machine allocator).
//
// The helicopter run adds 8 waspcopters under combat brains above the same
// grid, two chasing each hostile car, and times their brains the same way
// (the cars' brains and every vehicle's update untimed): microseconds per
// helicopter and frame beside the raw Bullet casts their proxies asked
// for, and heap calls per steady frame.

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/countingallocator.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/attributehandler/attributehandler.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "graph/graphmanager.h"
#include "graph/pathsearcher.h"
#include "modules/sentient/sentient.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/vehicleai/carbrain.h"
#include "modules/vehicleai/carmaintables.h"
#include "modules/vehicleai/drivingattributes.h"
#include "modules/vehicleai/helicopterbrain.h"
#include "modules/vehicleai/roadnetwork.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/vehiclemodels.h"
#include "modules/vehicles/waspcopter.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitworld.h"
#include "statemachine/machineblockallocator.h"
#include "statemachine/statemachinemanager.h"
#include "tests/modules/vehicleai/roadproperties.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/kitcarpacket.h"
#include "tests/support/storagetrack.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/lebytes.h"

namespace {

using namespace TOVU::StateMachineSys;

constexpr int kCivilian = 16, kCombat = 16, kHostile = 4;
constexpr int kBrains = kCivilian + kCombat;
constexpr int kHelicopters = 8;
constexpr uint32_t kGrid = 6;
constexpr float kSpacing = 60.0f;
constexpr float kOrigin = -150.0f;  // the grid's first junction; the track spans +-180
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kEast = 1.5707964f;
constexpr int kWarmUp = 180;

struct Scene {
    bench::StartedEngine engine{&bench::heapTable, bench::AttachCharacterPlugins};
    bench::CharacterMessages messages;
    SimManager sim{1024, 1024, GetDefaultAllocator()};
    GroupManager groups{512, 5};
    SceneManager scenes;
    PhysicsManager* manager = PhysicsManager::Create();
    PhysicsKit::World* world = manager->GetWorld();
    btDiscreteDynamicsWorld* raw = world->GetBulletWorld();
    PhysicsKit::RigidBody* track = nullptr;
    // The machines' heap under the game's machine allocator, as the game
    // services give the manager.
    bench::CountingAllocator machineHeap;
    MachineBlockAllocator machineBlocks{&machineHeap};
    StateMachineManager machines{StateMachineManager::kGameCapacity, StateMachineManager::kGameCapacity,
                                 &machineBlocks};
    TargetingManager targeting{6, 128, 64};
    DefaultIAllocator allocator;
    GraphManager graphs{&allocator, 100};
    RoadNetwork network{&allocator};
    PathSearcher searcher{&allocator, 10, 10, 4, 1000, 50};
    btSphereShape sphere{VehicleProxy::kSphereRadius};
    std::vector<DefaultHaldenCar*> cars;  // the brains' cars first, then the hostile ones
    std::vector<CarBrain*> brains;        // likewise
    std::vector<SafePtr<Road>> held;
    std::vector<Waspcopter*> wasps;
    std::vector<HelicopterBrain*> heliBrains;
    uint64_t heliCasts = 0;  // likewise, of the helicopters' brains
    double clockMs = 1000.0;
    uint64_t casts = 0;  // the kit's linear casts of the last frame of ours
    float sink = 0.0f;
    bool ready = false;

    explicit Scene(bool withHelicopters = false) {
        if (!engine.started || !messages.ok || world == nullptr || raw == nullptr) return;
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = kFrame;
        Sentient::RegisterTeamGroups();
        CClassFactory::Register("DefaultHaldenCar", CreateFromPacket<DefaultHaldenCar>, sizeof(DefaultHaldenCar));
        CClassFactory::Register("DrivingAttributes", CreateFromPacket<DrivingAttributes>, sizeof(DrivingAttributes));
        CClassFactory::Register("CarBrain", CreateFromPacket<CarBrain>, sizeof(CarBrain));
        CClassFactory::Register("Waspcopter", CreateFromPacket<Waspcopter>, sizeof(Waspcopter));
        CClassFactory::Register("HelicopterBrain", CreateFromPacket<HelicopterBrain>, sizeof(HelicopterBrain));
        if (!BuildCivilianVehicleMainTable() || !BuildCombatVehicleMainTable())
            return;
        // The sim's first entity holds collision id 0, which stands for "no
        // entity" in every body's word: no car may hold it.
        if (Make(Packet("DrivingAttributes", Guid(0xDA, 0, 0, 0xFFF), nullptr)) == nullptr) return;
        track = test::AddStorageTrack(world, 30, 12.0f, 7, 1 << DefaultHaldenCar::kCollisionMaterial);
        test::GraphImageBuilder g = test::GridGraph(Guid(0x6A, 0, 0, 1), kGrid, kGrid);
        for (auto& node : g.nodes) {
            node.position[0] = node.position[0] * kSpacing + kOrigin;
            node.position[2] = node.position[2] * kSpacing + kOrigin;
        }
        const uint16_t shape = test::AddRoadProperties(g, test::RoadShape(2, 2, 16.0f, 4.0f, 0.0f));
        for (auto& c : g.connections) {
            c.propertyInstance = shape;
            c.length = kSpacing;
        }
        g.RTreeOver(4);
        NavGraph* graph = test::LoadGraph(graphs, g);
        if (graph == nullptr) return;
        // Every road made and held, as a level's traffic keeps them.
        for (uint32_t n = 0; n < kGrid * kGrid; ++n) {
            const uint32_t x = n % kGrid, z = n / kGrid;
            for (uint32_t other : {x + 1 < kGrid ? n + 1 : n, z + 1 < kGrid ? n + kGrid : n})
                if (other != n)
                    held.push_back(network.GetRoad(GraphNodeHandle(graph, graph->GetNode(n)),
                                                   GraphNodeHandle(graph, graph->GetNode(other))));
        }
        // Civilian cars in lane 1 of the east-going roads of rows 0, 2 and
        // 4; each hostile car on a row of its own with four combat cars
        // behind it in the same lane.
        for (int i = 0; i < kCivilian; ++i) {
            const float x = kOrigin + kSpacing * float(i % 5) + 40.0f;
            const float z = kOrigin + kSpacing * float(2 * (i / 5 % 3)) + 2.0f;
            if (!AddCar(x, z, CarBrain::BEHAVIOUR_CIVILIAN)) return;
        }
        for (int i = 0; i < kCombat; ++i) {
            const int row = i / 4, place = i % 4;
            const float x = kOrigin + 10.0f + 9.0f * float(place);
            const float z = kOrigin + kSpacing * float(2 * row + 1) + 2.0f;
            if (!AddCar(x, z, CarBrain::BEHAVIOUR_COMBAT)) return;
        }
        for (int h = 0; h < kHostile; ++h)
            if (!AddCar(kOrigin + 55.0f, kOrigin + kSpacing * float(2 * h + 1) + 2.0f, CarBrain::BEHAVIOUR_CIVILIAN))
                return;
        for (int i = 0; i < kCombat; ++i)
            brains[size_t(kCivilian + i)]->GetVehicleKnowledge()->SetTargetEnemy(cars[size_t(kBrains + i / 4)]);
        // Two helicopters above the start of each hostile car's row.
        if (withHelicopters)
            for (int i = 0; i < kHelicopters; ++i) {
                const int row = i / 2;
                const float x = kOrigin + 5.0f + 20.0f * float(i % 2);
                const float z = kOrigin + kSpacing * float(2 * row + 1) + 2.0f;
                if (!AddHelicopter(x, z, cars[size_t(kBrains + row)])) return;
            }
        // What a level does as its load completes.
        machineBlocks.ReserveForLevel();
        for (int f = 0; f < kWarmUp; ++f) {
            Ours();
            HelicoptersOurs();
            Move();
        }
        ready = true;
    }
    ~Scene() {
        for (HelicopterBrain* b : heliBrains) delete b;
        heliBrains.clear();
        for (Waspcopter* w : wasps) delete w;
        wasps.clear();
        for (CarBrain* b : brains) delete b;
        brains.clear();
        for (DefaultHaldenCar* c : cars) delete c;
        cars.clear();
        held.clear();
        if (track != nullptr) {
            world->RemoveEntity(track);
            track->RemoveReference();
        }
        PhysicsManager::Destroy();
    }

    static std::vector<uint8_t> Packet(const char* name, const Guid& id,
                                       const std::function<void(test::AttributePacketBuilder&)>& more) {
        test::AttributePacketBuilder b;
        b.Create(name).Instance(id).CreationFlags(1);
        if (more) more(b);
        return b.Build();
    }
    static CAttributeHandler* Make(const std::vector<uint8_t>& bytes) {
        const AttributePacket* pPacket = AttributePacket::FromBytes(bytes.data());
        CAttributeHandler* pHandler = CreateEntityGuarded(pPacket, uint32_t(bytes.size()));
        // Every class made here is a Base.
        if (pHandler != nullptr) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, static_cast<Base*>(pHandler));
        return pHandler;
    }
    // A car at (x, z) facing east, its driving attributes and its brain.
    bool AddCar(float x, float z, uint32_t behaviour) {
        const uint32_t n = uint32_t(cars.size() + 1);
        const Guid car(0xCA, 0, 0, n), attributes(0xDA, 0, 0, n), brain(0xCB, 0, 0, n);
        auto* pCar = static_cast<DefaultHaldenCar*>(
            Make(Packet("DefaultHaldenCar", car, [&](test::AttributePacketBuilder& b) { test::KitCarSections(b, x, z, kEast); })));
        if (pCar == nullptr || Make(Packet("DrivingAttributes", attributes, nullptr)) == nullptr) return false;
        const std::vector<uint8_t> a = test::GuidBytes(attributes), v = test::GuidBytes(car);
        auto* pBrain = static_cast<CarBrain*>(Make(Packet("CarBrain", brain, [&](test::AttributePacketBuilder& b) {
            b.Section("VehicleBrain").Command(0, a.data(), 16).Command(1, v.data(), 16);
            b.Section("CarBrain").U32(0, behaviour);
        })));
        if (pBrain == nullptr || pBrain->GetWheeledVehicle() == nullptr) return false;
        cars.push_back(pCar);
        brains.push_back(pBrain);
        return true;
    }

    // A waspcopter 4 m up at (x, z), flown by a combat brain (gun and both
    // launchers) with the car as its target.
    bool AddHelicopter(float x, float z, Entity* pTarget) {
        const uint32_t n = uint32_t(0x100 + wasps.size());
        const Guid wasp(0xA1, 0, 0, n), attributes(0xDA, 0, 0, n), brain(0xB0, 0, 0, n);
        auto* pWasp = static_cast<Waspcopter*>(Make(Packet("Waspcopter", wasp, [&](test::AttributePacketBuilder& b) {
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 4.0f, z, 0};
            b.Section("CSystemCommands").Command(1, m, sizeof(m));
            // 40 mph, 8 m/s2, 6 m/s up and down at 4 m/s2, 90 degrees a second.
            const float settings[9] = {40.0f, 8.0f, 4.0f, 6.0f, 4.0f, 6.0f, 4.0f, 90.0f, 180.0f};
            b.Section("BaseAirVehicle");
            for (uint32_t i = 0; i < 9; ++i) b.F32(i, settings[i]);
        })));
        if (pWasp == nullptr || Make(Packet("DrivingAttributes", attributes, nullptr)) == nullptr) return false;
        const std::vector<uint8_t> a = test::GuidBytes(attributes), v = test::GuidBytes(wasp);
        auto* pBrain = static_cast<HelicopterBrain*>(Make(Packet("HelicopterBrain", brain, [&](test::AttributePacketBuilder& b) {
            b.Section("VehicleBrain").Command(0, a.data(), 16).Command(1, v.data(), 16);
            b.Section("HelicopterBrain").U32(0, HelicopterBrain::BEHAVIOUR_COMBAT).U32(1, 7);
        })));
        if (pBrain == nullptr || pBrain->GetHelicopter() == nullptr) return false;
        pBrain->GetVehicleKnowledge()->SetTargetEnemy(pTarget);
        wasps.push_back(pWasp);
        heliBrains.push_back(pBrain);
        return true;
    }

    void Ours() {
        clockMs += 1000.0 * double(kFrame);
        g_gameTime.gameMs = uint32_t(clockMs);
        g_gameTime.gameDeltaSeconds = kFrame;
        const uint64_t before = PhysicsKit::World::LinearCastsAsked();
        for (int i = 0; i < kBrains; ++i)
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{g_gameTime.gameMs}), brains[size_t(i)]);
        casts = PhysicsKit::World::LinearCastsAsked() - before;
    }

    void HelicoptersOurs() {
        const uint64_t before = PhysicsKit::World::LinearCastsAsked();
        for (HelicopterBrain* b : heliBrains)
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{g_gameTime.gameMs}), b);
        heliCasts = PhysicsKit::World::LinearCastsAsked() - before;
    }

    // The k-th cast of a frame: a chasing car's from its front point toward
    // its target, a wandering car's from its position toward its road
    // target, spread over the brains' cars.
    struct Cast {
        VehicleProxy* proxy;
        QvV3d from, to;
        uint32_t excluded;  // the target's collision id, or 0 for none
    };
    Cast CastOf(uint64_t k) {
        const size_t i = size_t(k % kBrains);
        VehicleProxy* proxy = brains[i]->GetVehicleProxy();
        if (i >= size_t(kCivilian)) {
            DefaultHaldenCar* target = cars[size_t(kBrains) + (i - kCivilian) / 4];
            return {proxy, proxy->GetPosition(), target->GetPosition(), target->GetCollisionId()};
        }
        return {proxy, proxy->GetVehiclePosition(), proxy->GetRoadNav().GetTargetPosition(), 0};
    }
    // The k-th cast of the helicopters' frame: from the front point toward
    // the target, the target excluded.
    Cast HelicopterCastOf(uint64_t k) {
        const size_t i = size_t(k % kHelicopters);
        VehicleProxy* proxy = heliBrains[i]->GetVehicleProxy();
        DefaultHaldenCar* target = cars[size_t(kBrains) + i / 2];
        return {proxy, proxy->GetPosition(), target->GetPosition(), target->GetCollisionId()};
    }
    // As many casts as ours asked for, through the proxies and the kit.
    void KitCasts(bool helicopters = false) {
        const uint64_t n = helicopters ? heliCasts : casts;
        for (uint64_t k = 0; k < n; ++k) {
            const Cast c = helicopters ? HelicopterCastOf(k) : CastOf(k);
            sink += c.proxy->IsClearLinearCast(c.from, c.to, &c.excluded, c.excluded != 0 ? 1 : 0) ? 1.0f : 0.0f;
        }
    }
    // As many sweeps straight through Bullet.
    void BulletCasts(bool helicopters = false) {
        const float lift = VehicleProxy::kQueryHeight;
        const uint64_t n = helicopters ? heliCasts : casts;
        for (uint64_t k = 0; k < n; ++k) {
            const Cast c = helicopters ? HelicopterCastOf(k) : CastOf(k);
            btTransform start, end;
            start.setIdentity();
            end.setIdentity();
            start.setOrigin(btVector3(c.from.x, c.from.y + lift, c.from.z));
            end.setOrigin(btVector3(c.to.x, c.to.y + lift, c.to.z));
            btCollisionWorld::ClosestConvexResultCallback result(start.getOrigin(), end.getOrigin());
            raw->convexSweepTest(&sphere, start, end, result);
            sink += result.hasHit() ? result.m_closestHitFraction : 1.0f;
        }
    }

    // Untimed: the hostile cars' brains, every car's update, the world step.
    void Move() {
        for (size_t i = kBrains; i < brains.size(); ++i)
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{g_gameTime.gameMs}), brains[i]);
        for (DefaultHaldenCar* car : cars) car->Update(kFrame);
        for (Waspcopter* wasp : wasps) wasp->Update(kFrame);
        world->StepDeltaTime(kFrame);
    }
};

void BM_CarBrainFrames(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the cars, their brains or their tables could not be made");
        return;
    }
    uint64_t casts = 0;
    bench::SideAllocations heap, machines;
    auto ours = [&] {
        scene.Ours();
        casts += scene.casts;
    };
    const std::vector<double> totals = bench::RunInterleaved(
        state, 1,
        {[&] { scene.Move(); },
         bench::Counted(bench::Counted(ours, [&] { return scene.machineHeap.calls; }, machines), bench::HeapCalls, heap),
         [&] { scene.KitCasts(); },
         [&] { scene.BulletCasts(); }});
    const double perCar = 1e6 / double(kBrains) / double(state.iterations());
    state.counters["us_per_car_frame"] = totals[1] * perCar;
    state.counters["kit_casts_us_per_car_frame"] = totals[2] * perCar;
    state.counters["bullet_casts_us_per_car_frame"] = totals[3] * perCar;
    state.counters["ai_us_per_car_frame"] = (totals[1] - totals[2]) * perCar;
    state.counters["ai_over_casts"] = totals[3] > 0.0 ? (totals[1] - totals[2]) / totals[3] : 0.0;
    state.counters["casts_per_car_frame"] = heap.calls > 0 ? double(casts) / double(heap.calls) / kBrains : 0.0;
    state.counters["allocs_per_frame"] = heap.PerCall() + machines.PerCall();
    state.counters["machine_allocs_per_frame"] = machines.PerCall();
    benchmark::DoNotOptimize(scene.sink);
}
BENCHMARK(BM_CarBrainFrames)->UseManualTime()->Iterations(600);

void BM_HelicopterBrainFrames(benchmark::State& state) {
    Scene scene(true);
    if (!scene.ready) {
        state.SkipWithError("the vehicles, their brains or their tables could not be made");
        return;
    }
    uint64_t heapCalls = 0, machineCalls = 0, frames = 0, casts = 0;
    const std::vector<double> totals = bench::RunInterleaved(
        state, 1,
        {[&] {
             scene.Ours();
             scene.Move();
         },
         [&] {
             const uint64_t before = bench::HeapCalls(), machinesBefore = scene.machineHeap.calls;
             scene.HelicoptersOurs();
             heapCalls += bench::HeapCalls() - before;
             machineCalls += scene.machineHeap.calls - machinesBefore;
             casts += scene.heliCasts;
             ++frames;
         },
         [&] { scene.KitCasts(true); },
         [&] { scene.BulletCasts(true); }});
    const double perHelicopter = 1e6 / double(kHelicopters) / double(state.iterations());
    state.counters["us_per_helicopter_frame"] = totals[1] * perHelicopter;
    state.counters["kit_casts_us_per_helicopter_frame"] = totals[2] * perHelicopter;
    state.counters["bullet_casts_us_per_helicopter_frame"] = totals[3] * perHelicopter;
    state.counters["ai_us_per_helicopter_frame"] = (totals[1] - totals[2]) * perHelicopter;
    state.counters["ai_over_casts"] = totals[3] > 0.0 ? (totals[1] - totals[2]) / totals[3] : 0.0;
    state.counters["casts_per_helicopter_frame"] = frames > 0 ? double(casts) / double(frames) / kHelicopters : 0.0;
    state.counters["allocs_per_frame"] = frames > 0 ? double(heapCalls + machineCalls) / double(frames) : 0.0;
    state.counters["machine_allocs_per_frame"] = frames > 0 ? double(machineCalls) / double(frames) : 0.0;
    benchmark::DoNotOptimize(scene.sink);
}
BENCHMARK(BM_HelicopterBrainFrames)->UseManualTime()->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
