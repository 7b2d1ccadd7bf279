#pragma once

// Vehicle AI over real entities, a physics world, the graph manager and the
// road network: a vehicle the test places and gives a velocity (its chassis
// a keyframed box bound to it), obstacles with a box body each, and road
// graphs whose connections carry the road properties; and a way to run one
// table's machine as a brain's root.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/toolkits/time/gametime.h"
#include "graph/graphmanager.h"
#include "modules/vehicleai/roadnetwork.h"
#include "modules/vehicleai/vehicleaism.h"
#include "modules/vehicleai/vehiclebrain.h"
#include "modules/vehicles/basevehicle.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/framework/toolkits/animation/animatedfixture.h"
#include "tests/modules/vehicleai/roadproperties.h"
#include "tests/support/graphfixtures.h"
#include "tests/support/locatorlessvehicle.h"
#include "tests/support/recording.h"

namespace test {

constexpr uint32_t kBodyLayer = 5;
constexpr uint32_t kWallLayer = 1;

// A fixed or keyframed box bound to the entity, on `layer` with the
// entity's collision id, in the world.
inline PhysicsKit::RigidBody* AddBox(PhysicsKit::World* world, Entity* pEntity, const QvV3d& at,
                                     const PhysicsKit::Vector4& halfExtents, uint32_t layer) {
    auto* box = new PhysicsKit::BoxShape(halfExtents);
    PhysicsKit::RigidBodyCinfo info;
    info.shape = box;
    info.motionType = PhysicsKit::MOTION_KEYFRAMED;
    info.position = {at.x, at.y, at.z, 1.0f};
    info.collisionFilterInfo =
        CollisionFilter::MakeFilterInfo(layer, 0, pEntity != nullptr ? pEntity->GetCollisionId() & 0xFFF : 0);
    PhysicsKit::RigidBody* body = PhysicsKit::RigidBody::Create(info);
    box->RemoveReference();
    if (pEntity != nullptr) PhysicsProperty::SetEntityPtr(*body, pEntity);
    world->AddEntity(body);
    return body;
}

// A vehicle the test places and moves, its chassis (when it has one) a
// keyframed box that follows it.
class KinematicVehicle : public MovedVehicle {
public:
    explicit KinematicVehicle(const AttributePacket* pPacket) : MovedVehicle(pPacket) { m_pChrInfo = g_character; }
    ~KinematicVehicle() override { Unbody(); }

    // Places the vehicle (and its chassis, when it has one) facing `yaw`.
    void Place(const QvV3d& at, float yaw) {
        SetMatrix(Heading(at, yaw));
        if (body != nullptr)
            body->SetPositionAndRotation({at.x, at.y + 0.8f, at.z, 1.0f},
                                         {0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)});
    }
    void Unbody() {
        if (body == nullptr) return;
        if (PhysicsKit::World* w = body->GetWorld()) w->RemoveEntity(body);
        body->RemoveReference();
        body = nullptr;
    }

    PhysicsKit::RigidBody* body = nullptr;
};

// A body on the road with a velocity of the test's choosing.
class RoadObstacle : public Entity {
public:
    explicit RoadObstacle(const AttributePacket* pPacket) : Entity(pPacket) {}
    ~RoadObstacle() override {
        if (body == nullptr) return;
        if (PhysicsKit::World* w = body->GetWorld()) w->RemoveEntity(body);
        body->RemoveReference();
    }
    void GetVelocity(QvV3d& out) override { out = velocity; }
    QvV3d velocity{0.0f, 0.0f, 0.0f};
    PhysicsKit::RigidBody* body = nullptr;
};

// An n x n grid of junctions `spacing` apart on y = 0 (index x + n * z),
// joined both ways along both axes, every connection one shape of road.
inline GraphImageBuilder RoadGrid(uint32_t n, float spacing, const std::vector<RoadProperty>& shape) {
    GraphImageBuilder g = GridGraph(Guid(), n, n);
    for (auto& node : g.nodes)
        for (float& axis : node.position) axis *= spacing;
    const uint16_t instance = AddRoadProperties(g, shape);
    for (auto& c : g.connections) {
        c.propertyInstance = instance;
        c.length = spacing;
    }
    return g;
}

// A machine known by the serial number its manager gave it. An ended
// machine's block goes back to the heap and the next machine made may be
// given it: a later root can have an ended machine's address, never its
// serial number.
class KnownMachine {
public:
    explicit KnownMachine(const TOVU::StateMachineSys::StateMachine* m)
        : m_serial(m != nullptr ? m->GetSerialNumber() : UINT32_MAX) {}
    bool IsRootOf(VehicleBrain* brain) const {
        const TOVU::StateMachineSys::StateMachine* root = brain->GetTree().GetRoot();
        return root != nullptr && root->GetSerialNumber() == m_serial;
    }

private:
    uint32_t m_serial;
};

// The table's machine, configured first, as the brain's root in place of
// the one it had.
template <class Machine>
Machine* RunMachineAsRoot(VehicleBrain* brain, const char* table, float dt,
                          const std::function<void(Machine&)>& configure = nullptr) {
    using namespace TOVU::StateMachineSys;
    VehicleSMParams params(brain);
    StateMachine* m = StateMachineManager::GetSingleton().CreateStateMachineForTable(
        StateMachineManager::GetStateTableIDFromName(table), &params);
    EXPECT_NE(m, nullptr);
    if (m == nullptr) return nullptr;
    EXPECT_EQ(m->GetClassID(), Machine::kClassID);
    auto* machine = static_cast<Machine*>(m);
    if (configure) configure(*machine);
    brain->GetTree().Remove(brain->GetTree().GetRoot());
    brain->GetTree().Insert(GetGameTimeMs(), dt, machine, nullptr, false);
    return machine;
}

class VehicleAITest : public AnimatedTest {
protected:
    void SetUp() override {
        AnimatedTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("KinematicVehicle", CreateFromPacket<KinematicVehicle>, sizeof(KinematicVehicle));
        CClassFactory::Register("RoadObstacle", CreateFromPacket<RoadObstacle>, sizeof(RoadObstacle));
        manager = PhysicsManager::Create();
        ASSERT_NE(manager, nullptr);
        world = manager->GetWorld();
        graphs = std::make_unique<GraphManager>(&allocator, 100);
        roads = std::make_unique<RoadNetwork>(&allocator);
    }
    void TearDown() override {
        roads.reset();
        graphs.reset();
        sim.reset();
        RemoveWalls();
        PhysicsManager::Destroy();
        AnimatedTest::TearDown();
    }
    NavGraph* AddGraph(GraphImageBuilder& g) {
        g.guid = Guid(0x6A, 0, 0, ++loaded);
        g.RTreeOver(4);
        return LoadGraph(*graphs, g);
    }
    static GraphNodeHandle Node(NavGraph* pGraph, uint32_t i) { return GraphNodeHandle(pGraph, pGraph->GetNode(i)); }
    // A vehicle at `at` facing `yaw`, with a 1 x 0.8 x 2 m chassis when asked.
    KinematicVehicle* MakeVehicle(const QvV3d& at, float yaw, bool withBody = true) {
        auto* v = MakeAs<KinematicVehicle>("KinematicVehicle", ++made);
        if (v == nullptr) return nullptr;
        if (withBody) v->body = AddBox(world, v, {at.x, at.y + 0.8f, at.z}, {1.0f, 0.8f, 2.0f, 0.0f}, kBodyLayer);
        v->Place(at, yaw);
        return v;
    }
    RoadObstacle* MakeObstacle(const QvV3d& at, const QvV3d& velocity = {0.0f, 0.0f, 0.0f}) {
        auto* o = MakeAs<RoadObstacle>("RoadObstacle", ++made);
        if (o == nullptr) return nullptr;
        o->SetPosition(at);
        o->velocity = velocity;
        o->body = AddBox(world, o, {at.x, at.y + 0.8f, at.z}, {1.0f, 0.8f, 1.0f, 0.0f}, kBodyLayer);
        return o;
    }
    // A wall across the way with no entity, on the layer the sphere tests see.
    PhysicsKit::RigidBody* MakeWall(const QvV3d& at, const PhysicsKit::Vector4& halfExtents) {
        PhysicsKit::RigidBody* wall = AddBox(world, nullptr, at, halfExtents, kWallLayer);
        walls.push_back(wall);
        return wall;
    }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) world->StepDeltaTime(1.0f / 60.0f);
    }
    void RemoveWalls() {
        for (PhysicsKit::RigidBody* w : walls) {
            world->RemoveEntity(w);
            w->RemoveReference();
        }
        walls.clear();
    }

    RecordingAssertHandler recorded;
    DefaultIAllocator allocator;
    PhysicsManager* manager = nullptr;
    PhysicsKit::World* world = nullptr;
    std::unique_ptr<GraphManager> graphs;
    std::unique_ptr<RoadNetwork> roads;
    std::vector<PhysicsKit::RigidBody*> walls;
    uint32_t loaded = 0;
    uint32_t made = 0;
};

}  // namespace test
