// The remote gadget's flight step over the kit's character controller beside
// Bullet's kinematic character controller with a pair-caching ghost, each
// moving a 0.15 sphere through the same static world (a floor, two ramps,
// 50 boxes) for 10,000 steps of 1/60 s under the same scripted controls:
// low flight round a tight circle, strafing, a short climb and a dive, so
// that the sphere meets the ramps, the boxes and the floor.
// Our side runs AirVehicle::Update with its phantom and proxy (the flight
// rules, the integration with the contact collectors, the impact measure and
// the support check). Bullet's side takes the velocity the same flight rules
// give (a phantom-less flight model, whose free step costs next to nothing)
// as its walk direction, with gravity off, stepping its world once a step.
// Counters: microseconds per step, contacts per step (points the controller
// kept, cast and manifold; Bullet: manifold points of the ghost's pairs)
// and heap calls per step after the first second.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/whirlet/air_vehicle.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tools/streamwriter/attributepacketbuilder.h"

// Every allocation of the process is counted, so the steady steps can show
// that they make none.
#include "bench/countingnew.h"

namespace {

using namespace PhysicsKit;

constexpr int kSteps = 10000;
constexpr int kSteadyFrom = 60;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kRadius = 0.15f;
constexpr int kBoxes = 50;
const QvV3d kStart{-3.0f, 0.5f, -3.0f};

// A static box: half extents, centre, and a tilt about x (radians).
struct StaticBox {
    Vector4 half;
    Vector4 centre;
    float tiltX;
};

std::vector<StaticBox> WorldBoxes() {
    std::vector<StaticBox> boxes;
    boxes.push_back({{25.0f, 0.5f, 25.0f, 0}, {0, -0.5f, 0, 1}, 0.0f});          // floor, top at 0
    boxes.push_back({{3.0f, 0.1f, 6.0f, 0}, {-6.0f, 1.2f, -6.0f, 1}, -0.35f});   // ramps
    boxes.push_back({{3.0f, 0.1f, 6.0f, 0}, {6.0f, 1.2f, 6.0f, 1}, 0.35f});
    for (int i = 0; i < kBoxes; ++i) {
        const float x = -15.0f + float(i % 10) * 3.3f;
        const float z = -12.0f + float(i / 10) * 6.0f;
        const float h = 0.3f + float(i % 4) * 0.25f;
        boxes.push_back({{0.4f, h, 0.4f, 0}, {x, h, z, 1}, 0.0f});
    }
    return boxes;
}

// The scripted pad: low flight round a tight circle through the boxes,
// with strafes, a short climb and a dive to the floor; farther than 12 from
// the centre it turns back towards it, so that it stays over the floor.
AirVehicleControls Script(int step, const QvMatrix& m) {
    AirVehicleControls c;
    c.hover = true;
    c.impactThreshold = 1.0f;
    const int phase = (step / 120) % 6;
    c.forward = phase == 3 ? 0.3f : 1.0f;
    c.strafe = phase == 2 ? 1.0f : (phase == 4 ? -1.0f : 0.0f);
    c.yaw = 0.6f;
    if (m.pos.x * m.pos.x + m.pos.z * m.pos.z > 144.0f) {
        // Which side of the heading the centre lies on.
        const float side = m.at.x * -m.pos.z - m.at.z * -m.pos.x;
        c.yaw = side > 0.0f ? -1.0f : 1.0f;
        c.strafe = 0.0f;
    }
    const int inCycle = step % 720;
    c.verticalThrust = inCycle < 20 ? 1.0f : (phase == 3 ? -1.0f : 0.0f);
    return c;
}

void Configure(AirVehicle& vehicle) {
    test::AttributePacketBuilder b;
    b.Section("AirVehicle");
    const float values[] = {6.0f, 12.0f, 4.0f, 2.0f, 4.0f, 2.0f, 4.0f, 1.0f, 2.0f, 90.0f, 180.0f};
    for (uint32_t i = 0; i < 11; ++i) b.F32(i, values[i]);
    const std::vector<uint8_t> bytes = b.Build();
    vehicle.HandleAttributes(test::AsPacket(bytes));
}

QvMatrix StartMatrix() {
    QvMatrix m{};
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    m.pos = kStart;
    return m;
}

struct Counters {
    double seconds = 0.0;
    uint64_t contacts = 0;
    uint64_t heapCalls = 0;
};

void Report(benchmark::State& state, const Counters& c) {
    const double steps = double(state.iterations()) * kSteps;
    const double steady = double(state.iterations()) * (kSteps - kSteadyFrom);
    state.counters["us_per_step"] = c.seconds * 1e6 / steps;
    state.counters["contacts_per_step"] = double(c.contacts) / steps;
    state.counters["allocs_per_step"] = double(c.heapCalls) / steady;
    state.SetItemsProcessed(int64_t(steps));
}

void BM_WhirletFlightKit(benchmark::State& state) {
    PhysicsManager* manager = PhysicsManager::Create();
    World* world = manager->GetWorld();
    std::vector<RigidBody*> bodies;
    for (const StaticBox& box : WorldBoxes()) {
        auto* shape = new BoxShape(box.half, 0.05f);
        RigidBodyCinfo info;
        info.shape = shape;
        info.position = box.centre;
        info.rotation = Quaternion::FromAxisAngle({1, 0, 0, 0}, box.tiltX);
        info.motionType = MOTION_FIXED;
        info.collisionFilterInfo = CollisionFilter::MakeFilterInfo(1, 0, 0);
        RigidBody* body = RigidBody::Create(info);
        shape->RemoveReference();
        world->AddEntity(body);
        bodies.push_back(body);
    }
    auto* sphere = new SphereShape(kRadius);
    auto* phantom = new SimpleShapePhantom(sphere, Transform::Identity(), CollisionFilter::MakeFilterInfo(2, 20, 0));
    sphere->RemoveReference();
    world->AddPhantom(phantom);

    Counters counters;
    for (auto _ : state) {
        AirVehicle vehicle;
        Configure(vehicle);
        vehicle.SetPhantom(phantom);
        QvMatrix m = StartMatrix();
        for (int s = 0; s < kSteps; ++s) {
            const AirVehicleControls controls = Script(s, m);
            const uint64_t before = bench::HeapCalls();
            const auto begin = std::chrono::steady_clock::now();
            vehicle.Update(controls, kDt, m);
            counters.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (s >= kSteadyFrom) counters.heapCalls += bench::HeapCalls() - before;
            counters.contacts += vehicle.GetContactCount();
        }
        vehicle.SetPhantom(nullptr);
    }
    Report(state, counters);

    world->RemovePhantom(phantom);
    phantom->RemoveReference();
    for (RigidBody* body : bodies) {
        world->RemoveEntity(body);
        body->RemoveReference();
    }
    PhysicsManager::Destroy();
}

struct BulletSide {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostCallback;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    btSphereShape sphere{kRadius};
    std::unique_ptr<btPairCachingGhostObject> ghost;
    std::unique_ptr<btKinematicCharacterController> controller;
    btManifoldArray manifolds;

    BulletSide() {
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
        world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &configuration);
        world->setGravity(btVector3(0, 0, 0));
        for (const StaticBox& box : WorldBoxes()) {
            // The kit's boxes carry a 0.05 shell outside their half extents.
            shapes.push_back(std::make_unique<btBoxShape>(
                btVector3(box.half.x + 0.05f, box.half.y + 0.05f, box.half.z + 0.05f)));
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(shapes.back().get());
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(box.centre.x, box.centre.y, box.centre.z));
            t.setRotation(btQuaternion(btVector3(1, 0, 0), box.tiltX));
            object->setWorldTransform(t);
            world->addCollisionObject(object.get(), btBroadphaseProxy::StaticFilter,
                                      btBroadphaseProxy::AllFilter & ~btBroadphaseProxy::StaticFilter);
            objects.push_back(std::move(object));
        }
        ghost = std::make_unique<btPairCachingGhostObject>();
        ghost->setCollisionShape(&sphere);
        ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        controller = std::make_unique<btKinematicCharacterController>(ghost.get(), &sphere, 0.05f, btVector3(0, 1, 0));
        controller->setGravity(btVector3(0, 0, 0));
        world->addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                  btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
        world->addAction(controller.get());
    }
    ~BulletSide() {
        world->removeAction(controller.get());
        world->removeCollisionObject(ghost.get());
        for (auto& object : objects) world->removeCollisionObject(object.get());
    }
    uint64_t Contacts() {
        uint64_t points = 0;
        btBroadphasePairArray& pairs = ghost->getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i) {
            manifolds.resize(0);
            if (pairs[i].m_algorithm != nullptr) pairs[i].m_algorithm->getAllContactManifolds(manifolds);
            for (int k = 0; k < manifolds.size(); ++k) points += uint64_t(manifolds[k]->getNumContacts());
        }
        return points;
    }
};

void BM_BulletKinematicFlight(benchmark::State& state) {
    BulletSide bullet;
    Counters counters;
    for (auto _ : state) {
        AirVehicle rules;
        Configure(rules);
        QvMatrix m = StartMatrix();
        bullet.controller->warp(btVector3(kStart.x, kStart.y, kStart.z));
        for (int s = 0; s < kSteps; ++s) {
            // The rules on Bullet's position, so that both fly the same script.
            const btVector3 at = bullet.ghost->getWorldTransform().getOrigin();
            m.pos = {at.x(), at.y(), at.z()};
            rules.Update(Script(s, m), kDt, m);
            const QvV3d v = rules.GetVelocity();
            const uint64_t before = bench::HeapCalls();
            const auto begin = std::chrono::steady_clock::now();
            bullet.controller->setWalkDirection(btVector3(v.x, v.y, v.z) * kDt);
            bullet.world->stepSimulation(kDt, 0);
            counters.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            if (s >= kSteadyFrom) counters.heapCalls += bench::HeapCalls() - before;
            counters.contacts += bullet.Contacts();
        }
    }
    Report(state, counters);
}

BENCHMARK(BM_WhirletFlightKit)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BulletKinematicFlight)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
