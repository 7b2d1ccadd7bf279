// 32 toolkit cars (the kit's ray-cast vehicle with its drivetrain, brakes,
// tyres and aerodynamics) driving on a flat 100,352-triangle storage-mesh
// track for 600 steps of 1/60 s, beside Bullet's btRaycastVehicle with the
// same chassis, wheels and suspension on the same triangles in a world of its
// own. Each iteration puts the cars back at their start (untimed) and runs
// the 600 steps. Counters: "us_per_car_step" (the time over 32 x 600),
// "allocs_per_step" (kit memory blocks and heap calls per step after the
// first, the toolkit side only, once warm-up runs have grown Bullet's arrays) and "metres" (mean distance driven, so both
// sides are seen to drive).

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/countingnew.h"
#include "platform/physics/kitvehicle.h"
#include "tests/support/kitcar.h"
#include "tests/support/storagetrack.h"

namespace {

using namespace PhysicsKit;
using test::KitCarSpec;

constexpr int kCars = 32;
// With kDt this makes 600 / 60 = 10 simulated seconds per run. Step 0 runs before the clock
// starts, so 599 steps count towards the results.
constexpr int kSteps = 600;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kCells = 224;  // 224 x 224 squares, 100,352 triangles
// Side length of one square, so the track is 224 x 4 = 896 units along each edge. Both scenes pass
// the same two numbers to their track builders.
constexpr float kCell = 4.0f;
// Starting height of every chassis origin, with y as the up axis; Metres on both sides measures
// from it too.
constexpr float kStartY = 0.85f;

// Counts every block the kit asks for.
class CountingMemory : public Memory {
public:
    // The comma operator counts first and then returns the block. AllocateChunk comes through here
    // as well, so a chunk counts once.
    void* Allocate(size_t bytes) override { return ++blocks, std::aligned_alloc(16, Round(bytes)); }
    void Deallocate(void* block) override { std::free(block); }
    void* AlignedAllocate(size_t alignment, size_t bytes) override {
        ++blocks;
        return std::aligned_alloc(alignment < 16 ? 16 : alignment, Round(bytes));
    }
    void AlignedDeallocate(void* block) override { std::free(block); }
    void* AllocateChunk(size_t bytes, int32_t) override { return Allocate(bytes); }
    void DeallocateChunk(void* block, size_t, int32_t) override { std::free(block); }
    // Rounds up to a multiple of 64, because aligned_alloc wants a size that is a multiple of the
    // alignment: 100 becomes 163 with the low six bits cleared, which is 128, while 128 stays 128.
    static size_t Round(size_t bytes) { return (bytes + 63) & ~size_t{63}; }
    // Only ever goes up, since the freeing calls leave it alone. A reader takes the value before
    // and after a stretch of work and uses the difference.
    uint64_t blocks = 0;
};
// RunScene reads the block count through this pointer. Its null is a constant initialiser, set
// before any constructor runs, so it cannot overwrite what g_kitStart stores here.
CountingMemory* g_memory = nullptr;

// The kit's hooks must be in place before either side allocates.
struct KitStart {
    KitStart() {
        g_memory = new CountingMemory();
        g_memory->AddReference();  // ours, beside the base system's
        BaseSystem::Init(g_memory);
    }
} g_kitStart;

// Eight lanes of four, far enough apart that no two cars meet.
Vector4 StartOf(int car) { return {float(car % 8) * 25.0f - 87.5f, kStartY, float(car / 8) * 40.0f - 400.0f, 0.0f}; }
// Half throttle with a slow weave, the same for every car and both sides,
// so the cars run side by side and never meet.
float SteeringAt(int step) { return 0.3f * std::sin(0.02f * float(step)); }
constexpr float kThrottle = 0.5f;


// Owns one reference to each body, vehicle and action from its creation until the destructor gives
// it back; the vectors share one index per car.
struct KitScene {
    World* world = new World(WorldCinfo{});
    RigidBody* track = nullptr;
    std::vector<RigidBody*> chassis;
    std::vector<RaycastVehicle*> vehicles;
    std::vector<test::KitVehicleAction*> actions;

    KitScene() {
        BvTreeShape* tree = test::MakeStorageTrack(kCells, kCell, 7, 0x7FFFFFFF);
        RigidBodyCinfo ground;
        ground.shape = tree;
        ground.motionType = MOTION_FIXED;
        track = RigidBody::Create(ground);
        // The track body was created from this shape, so the scene drops its own reference at once
        // and has no shape to release in the destructor.
        tree->RemoveReference();
        world->AddEntity(track);
        const test::KitCarRecords records;
        for (int c = 0; c < kCars; ++c) {
            RigidBody* body = test::MakeCarChassis(StartOf(c));
            world->AddEntity(body);
            RaycastVehicleCinfo info;
            test::MakeCarCinfo(records, world, body, info);
            RaycastVehicle* vehicle = RaycastVehicle::Create(info);
            // Has to follow Create, which still reads the components out of info.
            test::ReleaseComponents(info);
            auto* action = new test::KitVehicleAction(body, vehicle);
            world->AddAction(action);
            chassis.push_back(body);
            vehicles.push_back(vehicle);
            actions.push_back(action);
        }
    }
    // Takes things apart in the reverse of their dependence: the action was built from the vehicle
    // and the body, so it leaves the world first, and the world itself goes last.
    ~KitScene() {
        for (int c = 0; c < kCars; ++c) {
            world->RemoveAction(actions[size_t(c)]);
            actions[size_t(c)]->RemoveReference();
            vehicles[size_t(c)]->RemoveReference();
            world->RemoveEntity(chassis[size_t(c)]);
            chassis[size_t(c)]->RemoveReference();
        }
        world->RemoveEntity(track);
        track->RemoveReference();
        world->RemoveReference();
    }
    // Sets the pedal here and not in Step, as the throttle is constant for a whole run and only
    // the steering changes from step to step.
    void Reset() {
        for (int c = 0; c < kCars; ++c) {
            chassis[size_t(c)]->SetPositionAndRotation(StartOf(c), Quaternion{});
            chassis[size_t(c)]->SetLinearVelocity({});
            chassis[size_t(c)]->SetAngularVelocity({});
            DriverInputComponent& input = *vehicles[size_t(c)]->GetInfo().driverInput;
            input.m_acceleratorPedal = kThrottle;
        }
    }
    void Step(int step) {
        // Written for all cars before the world advances, so that the step runs with this step's
        // steering.
        for (int c = 0; c < kCars; ++c) vehicles[size_t(c)]->GetInfo().driverInput->m_steering = SteeringAt(step);
        world->StepDeltaTime(kDt);
    }
    double Metres() const {
        double sum = 0.0;
        // Straight-line distance from the start, height included, not the length of the weaving
        // path.
        for (int c = 0; c < kCars; ++c) sum += (chassis[size_t(c)]->GetPosition() - StartOf(c)).Length3();
        return sum / kCars;
    }
};

// The member order matters. The world keeps pointers to the four members above it, the mesh shape
// reads through arrays into grid, and the bodies use tree and box. Members are destroyed in
// reverse, so each one outlives its users.
struct BulletScene {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    test::GridTrack grid = test::MakeGridTrack(kCells, kCell);
    btTriangleIndexVertexArray arrays;
    std::unique_ptr<btBvhTriangleMeshShape> tree;
    std::unique_ptr<btRigidBody> ground;
    // In Bullet a box's margin lies inside its extents. The 0.05 added here and the 0.05 margin
    // set in the constructor cancel out, leaving a core of exactly the spec's half sizes. One box
    // serves all the cars.
    btBoxShape box{btVector3(KitCarSpec::kHalfWidth + 0.05f, KitCarSpec::kHalfHeight + 0.05f,
                             KitCarSpec::kHalfLength + 0.05f)};
    btDefaultVehicleRaycaster raycaster{&world};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;

    BulletScene() {
        world.setGravity(btVector3(0, -9.8f, 0));
        btIndexedMesh part;
        // Three indices make one triangle. Bullet keeps these pointers and does not copy the data,
        // so grid must stay unchanged while the shape lives.
        part.m_numTriangles = int(grid.indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(grid.indices.data());
        part.m_triangleIndexStride = 3 * sizeof(uint32_t);
        part.m_numVertices = int(grid.vertices.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(grid.vertices.data());
        // Steps over whole Vector4 entries, of which Bullet reads the first three floats.
        part.m_vertexStride = sizeof(Vector4);
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        arrays.addIndexedMesh(part, PHY_INTEGER);
        tree = std::make_unique<btBvhTriangleMeshShape>(&arrays, true, true);
        // A mass of 0 makes the body static.
        ground = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, tree.get()));
        world.addRigidBody(ground.get());
        box.setMargin(0.05f);
        const btVector3 inertia(KitCarSpec::kUnitPitch * KitCarSpec::kMass, KitCarSpec::kUnitYaw * KitCarSpec::kMass,
                                KitCarSpec::kUnitRoll * KitCarSpec::kMass);
        btRaycastVehicle::btVehicleTuning tuning;
        tuning.m_suspensionStiffness = KitCarSpec::kStrength;
        tuning.m_suspensionCompression = KitCarSpec::kDampingCompression;
        tuning.m_suspensionDamping = KitCarSpec::kDampingRelaxation;
        tuning.m_frictionSlip = KitCarSpec::kMaxFriction;
        // Bullet takes this limit in centimetres, hence the factor of 100.
        tuning.m_maxSuspensionTravelCm = KitCarSpec::kRestLength * 100.0f;
        tuning.m_maxSuspensionForce = 1e6f;
        for (int c = 0; c < kCars; ++c) {
            // No motion state and no start transform: every car sits at the origin until Reset
            // places it, so Reset must come before the first Step.
            btRigidBody::btRigidBodyConstructionInfo info(KitCarSpec::kMass, nullptr, &box, inertia);
            auto body = std::make_unique<btRigidBody>(info);
            // Keeps Bullet from putting a slow car to sleep, which would drop its work from the
            // measured time.
            body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(body.get());
            auto vehicle = std::make_unique<btRaycastVehicle>(tuning, body.get(), &raycaster);
            // Right is x, up is y and forward is z, matching the order pitch, yaw, roll in the
            // inertia above.
            vehicle->setCoordinateSystem(0, 1, 2);
            for (int w = 0; w < KitCarSpec::kWheels; ++w) {
                const Vector4 h = KitCarSpec::Hardpoint(w);
                // The last argument marks wheels 0 and 1 as front wheels; Step steers those two
                // and drives 2 and 3.
                vehicle->addWheel(btVector3(h.x, h.y, h.z), btVector3(0, -1, 0), btVector3(-1, 0, 0),
                                  KitCarSpec::kRestLength, KitCarSpec::kRadius, tuning, w < 2);
            }
            world.addAction(vehicle.get());
            bodies.push_back(std::move(body));
            vehicles.push_back(std::move(vehicle));
        }
    }
    // The world is destroyed after the vehicles and bodies, so they must be taken out first or it
    // would be left with dangling pointers.
    ~BulletScene() {
        for (auto& v : vehicles) world.removeAction(v.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
        world.removeRigidBody(ground.get());
    }
    void Reset() {
        for (int c = 0; c < kCars; ++c) {
            const Vector4 p = StartOf(c);
            btRigidBody& body = *bodies[size_t(c)];
            body.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
            body.clearForces();
            vehicles[size_t(c)]->resetSuspension();
        }
    }
    void Step(int step) {
        // The toolkit car's first-gear drive at this throttle, shared over
        // the rear wheels as its transmission shares it.
        const float drive = kThrottle * 400.0f * 2.9f * 3.521f / KitCarSpec::kRadius * 0.3f;
        for (int c = 0; c < kCars; ++c) {
            btRaycastVehicle& v = *vehicles[size_t(c)];
            const float angle = -SteeringAt(step) * KitCarSpec::kMaxSteeringAngle;
            v.setSteeringValue(angle, 0);
            v.setSteeringValue(angle, 1);
            v.applyEngineForce(drive, 2);
            v.applyEngineForce(drive, 3);
        }
        // With 0 substeps Bullet advances once by exactly kDt, with no leftover time carried over
        // or interpolated, so one call is one step as on the kit side.
        world.stepSimulation(kDt, 0);
    }
    double Metres() const {
        double sum = 0.0;
        for (int c = 0; c < kCars; ++c) {
            const btVector3 p = bodies[size_t(c)]->getWorldTransform().getOrigin();
            const Vector4 s = StartOf(c);
            sum += (p - btVector3(s.x, s.y, s.z)).length();
        }
        return sum / kCars;
    }
};

// Scene needs Reset, Step(int) and Metres. Both sides go through this one loop, so they are warmed
// up, timed and averaged alike.
template <typename Scene>
void RunScene(benchmark::State& state, Scene& scene, bool countAllocations) {
    double seconds = 0.0, metres = 0.0;
    uint64_t allocations = 0;
    int counted = 0;
    // Untimed runs first, so Bullet's arrays (the broad phase's pair cache
    // above all) have grown to what the run needs.
    for (int run = 0; run < 3; ++run) {
        scene.Reset();
        for (int s = 0; s < kSteps; ++s) scene.Step(s);
    }
    for (auto _ : state) {
        state.PauseTiming();
        scene.Reset();
        // The first step after a reset stays outside both the clock and the allocation count.
        scene.Step(0);
        state.ResumeTiming();
        // Both counters are read before the clock starts and again after it stops, so reading them
        // adds nothing to seconds.
        const uint64_t blocks = g_memory->blocks, heap = bench::HeapCalls();
        const auto begin = std::chrono::steady_clock::now();
        for (int s = 1; s < kSteps; ++s) scene.Step(s);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        allocations += (g_memory->blocks - blocks) + (bench::HeapCalls() - heap);
        counted += kSteps - 1;
        state.PauseTiming();
        metres += scene.Metres();
        state.ResumeTiming();
    }
    const double iterations = double(state.iterations());
    // Divides by the steps really timed: 3 iterations give 3 x 599 x 32 = 57,504 car steps. The
    // time comes from the loop's own clock, so the cost of pausing and resuming stays out of it.
    state.counters["us_per_car_step"] = seconds * 1e6 / (iterations * (kSteps - 1) * kCars);
    // Allocations are tallied for both sides, but reported only where the caller asks.
    if (countAllocations) state.counters["allocs_per_step"] = double(allocations) / double(counted);
    state.counters["metres"] = metres / iterations;
}

void BM_KitVehicles(benchmark::State& state) {
    KitScene scene;
    RunScene(state, scene, true);
}

void BM_BulletRaycastVehicles(benchmark::State& state) {
    BulletScene scene;
    RunScene(state, scene, false);
}

// A fixed 3 iterations replaces the library's search for a long enough run, as each one already
// simulates 600 steps of 32 cars.
BENCHMARK(BM_KitVehicles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BulletRaycastVehicles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
