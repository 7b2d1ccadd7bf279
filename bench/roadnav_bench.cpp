// 32 computer-driven vehicles wandering a 10 x 10 road grid with parked
// bodies along the outer lanes. Our side, per vehicle and frame: the
// proxy's caches, UpdateOnGraph (the client's advance, the
// road fraction, UpdateLane with ChooseLane over the bodies on the road) and
// IsDynamicObstacleAhead. The plain loop does the same fraction, lane
// position and swept-sphere arithmetic for each vehicle on arrays of the
// road ends and of the bodies that each road's phantom holds; as the lane
// choice must, it reads each body's position and velocity from its entity
// every frame and keeps those within 100 feet and not behind. Moving the vehicles to their targets and the world
// step are untimed; moving the look-ahead phantoms (the physics layer's
// broad phase) is shown apart. All roads are made
// before timing and held, as a level's traffic keeps them. Both sides run
// in one benchmark, interleaved, so the ratio is taken within one run.
// Counters: microseconds per navigator frame of each side, their ratio, and
// heap calls per steady frame of ours.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "graph/graphmanager.h"
#include "modules/utils/utils.h"
#include "modules/vehicleai/roadnav.h"
#include "modules/vehicleai/roadnavmath.h"
#include "modules/vehicleai/vehicleproxy.h"
#include "modules/vehicles/basevehicle.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/modules/vehicleai/roadproperties.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/locatorlessvehicle.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace RoadNavMath;

constexpr int kVehicles = 32;
constexpr uint32_t kGrid = 10;
constexpr float kSpacing = 60.0f;
constexpr int kParkedPerRoad = 3;  // entity ids run out above 666
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kSpeed = 8.0f;
constexpr int kWarmUp = 120;

using BenchVehicle = test::MovedVehicle;
using test::Heading;

class Parked : public Entity {
public:
    explicit Parked(const AttributePacket* pPacket) : Entity(pPacket) {}
};

PhysicsKit::RigidBody* Box(PhysicsKit::World* world, Entity* pEntity, const QvV3d& at) {
    auto* box = new PhysicsKit::BoxShape({1.0f, 0.8f, 2.0f, 0.0f});
    PhysicsKit::RigidBodyCinfo info;
    info.shape = box;
    info.motionType = PhysicsKit::MOTION_KEYFRAMED;
    info.position = {at.x, at.y + 0.8f, at.z, 1.0f};
    info.collisionFilterInfo = CollisionFilter::MakeFilterInfo(5, 0, 0);
    PhysicsKit::RigidBody* body = PhysicsKit::RigidBody::Create(info);
    box->RemoveReference();
    PhysicsProperty::SetEntityPtr(*body, pEntity);
    world->AddEntity(body);
    return body;
}

std::vector<uint8_t> Packet(const char* name, uint32_t n) {
    test::AttributePacketBuilder b;
    b.Create(name).Instance(Guid(0x5B, 0, 0, n)).CreationFlags(1);
    return b.Build();
}

struct Scene {
    bench::StartedEngine engine{&bench::heapTable, bench::AttachCharacterPlugins};
    bench::CharacterMessages messages;
    SimManager sim{2048, 2048, GetDefaultAllocator()};
    GroupManager groups{512, 5};
    SceneManager scenes;
    PhysicsManager* manager = PhysicsManager::Create();
    PhysicsKit::World* world = manager->GetWorld();
    DefaultIAllocator allocator;
    GraphManager graphs{&allocator, 100};
    RoadNetwork network{&allocator};
    std::vector<uint8_t> vehiclePacket = Packet("BenchVehicle", 1);
    std::vector<uint8_t> parkedPacket = Packet("Parked", 2);
    NavGraph* graph = nullptr;
    std::vector<std::unique_ptr<BenchVehicle>> vehicles;
    std::vector<std::unique_ptr<VehicleProxy>> proxies;
    std::vector<PhysicsKit::RigidBody*> bodies;
    std::vector<std::unique_ptr<Parked>> parked;
    std::vector<SafePtr<Road>> held;

    // The plain loop's arrays: road ends and widths by road, the parked
    // bodies of each road, every body's position and velocity.
    struct PlainRoad {
        QvV3d start, end, right;
        float width, length;
        uint32_t first, count;  // into obstacleIndices
    };
    std::vector<PlainRoad> plainRoads;
    std::vector<uint32_t> obstacleIndices;
    std::vector<QvV3d> obstaclePositions, obstacleVelocities;
    std::vector<uint32_t> vehicleRoad;  // plain road of each vehicle, updated untimed
    std::vector<QvV3d> vehiclePositions, vehicleForwards, vehicleVelocities;
    float sink = 0.0f;

    Scene() {
        test::GraphImageBuilder g = test::GridGraph(Guid(0x5C, 0, 0, 1), kGrid, kGrid);
        for (auto& node : g.nodes)
            for (float& axis : node.position) axis *= kSpacing;
        const uint16_t shape = test::AddRoadProperties(g, test::RoadShape(2, 2, 16.0f, 4.0f, 0.0f));
        for (auto& c : g.connections) {
            c.propertyInstance = shape;
            c.length = kSpacing;
        }
        g.RTreeOver(4);
        graph = test::LoadGraph(graphs, g);
        // Every road made and held; the parked bodies in the outer lanes.
        for (uint32_t n = 0; n < kGrid * kGrid; ++n) {
            const uint32_t x = n % kGrid, z = n / kGrid;
            for (uint32_t other : {x + 1 < kGrid ? n + 1 : n, z + 1 < kGrid ? n + kGrid : n}) {
                if (other == n) continue;
                held.push_back(network.GetRoad(GraphNodeHandle(graph, graph->GetNode(n)),
                                               GraphNodeHandle(graph, graph->GetNode(other))));
                const Road& road = *held.back();
                PlainRoad plain{};
                road.GetLanePosition(0.0f, 0.0f, &plain.start);
                road.GetLanePosition(1.0f, 0.0f, &plain.end);
                plain.right = road.GetRight();
                plain.width = road.GetWidth();
                plain.length = road.GetLength();
                for (int k = 0; k < kParkedPerRoad; ++k) {
                    QvV3d at;
                    road.GetLanePosition(float(k + 1) / float(kParkedPerRoad + 1), (k & 1) ? 2.0f : -2.0f, &at);
                    parked.push_back(std::make_unique<Parked>(AttributePacket::FromBytes(parkedPacket.data())));
                    parked.back()->SetPosition(at);
                    bodies.push_back(Box(world, parked.back().get(), at));
                    obstaclePositions.push_back(at);
                    obstacleVelocities.push_back({0.0f, 0.0f, 0.0f});
                }
                plainRoads.push_back(plain);
            }
        }
        for (int i = 0; i < kVehicles; ++i) {
            const uint32_t n = uint32_t(i % 8) + kGrid * uint32_t((i / 8) * 2 + 1);
            QvV3d node;
            GraphNodeHandle(graph, graph->GetNode(n)).GetPosition(&node);
            const QvV3d at{node.x + kSpacing * 0.6f, 0.0f, node.z + 2.0f};
            vehicles.push_back(std::make_unique<BenchVehicle>(AttributePacket::FromBytes(vehiclePacket.data())));
            BenchVehicle* v = vehicles.back().get();
            v->SetMatrix(Heading(at, 1.5707964f));
            bodies.push_back(Box(world, v, at));
            proxies.push_back(std::make_unique<VehicleProxy>(v));
            proxies.back()->GetRoadNav().SetOwners(nullptr, proxies.back().get());
            proxies.back()->CreatePhantom();
            vehiclePositions.push_back(at);
            vehicleForwards.push_back({1.0f, 0.0f, 0.0f});
            vehicleVelocities.push_back({kSpeed, 0.0f, 0.0f});
            vehicleRoad.push_back(0);
        }
        world->StepDeltaTime(kFrame);
        // The plain side's bodies of a road: the parked ones its phantom holds.
        for (size_t r = 0; r < held.size(); ++r) {
            const PhysicsKit::AabbPhantom* phantom = held[r]->GetPhantom();
            plainRoads[r].first = uint32_t(obstacleIndices.size());
            for (int k = 0; k < phantom->GetNumOverlappingCollidables(); ++k) {
                const Entity* e = PhysicsProperty::GetEntityFromCollidable(phantom->GetOverlappingCollidable(k));
                for (size_t o = 0; o < parked.size(); ++o)
                    if (parked[o].get() == e) obstacleIndices.push_back(uint32_t(o));
            }
            plainRoads[r].count = uint32_t(obstacleIndices.size()) - plainRoads[r].first;
        }
        g_randomFloatCounter = 0;
        for (auto& p : proxies) p->GetRoadNav().StartWander(p->GetPosition(), p->GetForward());
        for (int f = 0; f < kWarmUp; ++f) {
            MovePhantoms();
            Ours();
            Move();
        }
    }
    ~Scene() {
        proxies.clear();
        held.clear();
        for (PhysicsKit::RigidBody* b : bodies) {
            world->RemoveEntity(b);
            b->RemoveReference();
        }
        vehicles.clear();
        parked.clear();
        PhysicsManager::Destroy();
    }

    void Ours() {
        for (auto& p : proxies) {
            p->ClearFrameCaches();
            p->GetRoadNav().UpdateOnGraph(kFrame, p->GetPosition(), p->GetForward());
            sink += p->IsDynamicObstacleAhead() ? 1.0f : 0.0f;
        }
    }

    // The look-ahead phantoms follow their vehicles: broad-phase work of the
    // physics layer, timed apart.
    void MovePhantoms() {
        for (auto& p : proxies) p->UpdatePhantom();
    }

    // Untimed: each vehicle drives at its target; the world steps.
    void Move() {
        for (size_t i = 0; i < proxies.size(); ++i) {
            BenchVehicle* v = vehicles[i].get();
            const QvV3d at = v->GetPosition();
            const QvV3d to = Sub(proxies[i]->GetRoadNav().GetTargetPosition(), at);
            const QvV3d dir = Normalise({to.x, 0.0f, to.z});
            const QvV3d next = AddScaled(at, dir, kSpeed * kFrame);
            v->velocity = Scale(dir, kSpeed);
            v->SetMatrix(Heading(next, std::atan2(dir.x, dir.z)));
            bodies[parked.size() + i]->SetPosition({next.x, next.y + 0.8f, next.z, 1.0f});
            vehiclePositions[i] = next;
            vehicleForwards[i] = dir;
            vehicleVelocities[i] = v->velocity;
            const Road* road = proxies[i]->GetRoadNav().GetCurrentRoad();
            for (size_t r = 0; road != nullptr && r < held.size(); ++r)
                if (held[r].Get() == road) vehicleRoad[i] = uint32_t(r);
        }
        world->StepDeltaTime(kFrame);
    }

    // The same arithmetic on arrays: the road fraction and its on-road test,
    // three lane positions each swept against the road's bodies, the target
    // a lead distance ahead in the lane, and the obstacle-ahead sweeps.
    void Plain() {
        for (size_t i = 0; i < vehiclePositions.size(); ++i) {
            const PlainRoad& road = plainRoads[vehicleRoad[i]];
            const QvV3d p = AddScaled(vehiclePositions[i], vehicleForwards[i], VehicleProxy::kFrontOffset);
            const QvV3d d = Sub(road.end, road.start);
            const float t = std::fmin(std::fmax(Dot(d, Sub(p, road.start)) / Dot(d, d), 0.0f), 1.0f);
            const QvV3d off = Sub(p, AddScaled(road.start, d, t));
            const float h = road.width * 0.5f;
            sink += Dot(off, off) < h * h ? 1.0f : 0.0f;
            const QvV3d velocity = Scale(Normalise(d), Length(vehicleVelocities[i]));
            // The road's bodies as their entities give them this frame.
            QvV3d where[RoadNav::kMaxLaneObstacles], moving[RoadNav::kMaxLaneObstacles];
            uint32_t near = 0;
            for (uint32_t k = 0; k < road.count && near < RoadNav::kMaxLaneObstacles; ++k) {
                Parked* body = parked[obstacleIndices[road.first + k]].get();
                const QvV3d at = body->GetPosition();
                const QvV3d offset = Sub(at, vehiclePositions[i]);
                if (Dot(offset, offset) > RoadNav::kLaneObstacleRangeSq || Dot(vehicleForwards[i], offset) < 0.0f)
                    continue;
                where[near] = at;
                body->GetVelocity(moving[near++]);
            }
            float best = 1.0f;
            for (float lane : {1.0f, 2.0f, 0.0f}) {
                const QvV3d q = AddScaled(AddScaled(road.start, d, t), road.right, lane * 4.0f - 2.0f);
                float earliest = RoadNav::kLaneHorizon;
                for (uint32_t k = 0; k < near; ++k) {
                    float time = 0.0f;
                    if (SweptSpheresFirstContact(q, where[k], velocity, moving[k], 1.0f, 1.0f, time))
                        earliest = std::fmin(earliest, time);
                }
                if (earliest >= RoadNav::kLaneHorizon) {
                    best = lane;
                    break;
                }
            }
            const QvV3d target =
                AddScaled(AddScaled(road.start, d, t + RoadNav::kDefaultTargetLeadDistance / road.length), road.right,
                          best * 4.0f - 2.0f);
            sink += target.x;
            for (uint32_t k = 0; k < road.count; ++k) {
                const uint32_t o = obstacleIndices[road.first + k];
                float time = 0.0f;
                if (SweptSpheresFirstContact(vehiclePositions[i], obstaclePositions[o], vehicleVelocities[i],
                                             obstacleVelocities[o], VehicleProxy::kOwnRadius,
                                             VehicleProxy::kOtherRadius, time))
                    sink += time;
            }
        }
    }
};

void BM_RoadNavFrames(benchmark::State& state) {
    Scene scene;
    bench::SideAllocations ours;
    double phantomSeconds = 0.0;
    const std::vector<double> totals = bench::RunInterleaved(
        state, 1,
        {[&] {  // moving and the world step: counted apart
             scene.Move();
             const double start = bench::ThreadSeconds();
             scene.MovePhantoms();
             phantomSeconds += bench::ThreadSeconds() - start;
         },
         bench::Counted([&] { scene.Ours(); }, bench::HeapCalls, ours),
         [&] { scene.Plain(); }});
    const double perNavigator = 1e6 / double(kVehicles) / double(state.iterations());
    state.counters["us_per_navigator_frame"] = totals[1] * perNavigator;
    state.counters["plain_us_per_navigator_frame"] = totals[2] * perNavigator;
    state.counters["phantom_us_per_navigator_frame"] = phantomSeconds * perNavigator;
    state.counters["ratio"] = totals[2] > 0.0 ? totals[1] / totals[2] : 0.0;
    state.counters["allocs_per_frame"] = ours.PerCall();
    state.counters["roads"] = double(scene.network.GetNumRoads());
    benchmark::DoNotOptimize(scene.sink);
}
BENCHMARK(BM_RoadNavFrames)->UseManualTime()->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
