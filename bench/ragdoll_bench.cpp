// Sixteen biped ragdolls pulled toward their animation pose, beside the same
// 192 bodies and 176 joints built in Bullet directly. Per frame our side
// drives every ragdoll (gains, animation pose, drive), steps the world and
// reads the bodies back into the animation skeletons; Bullet's side sets its
// hinge and cone-twist motors to the same targets, steps and reads every
// body's transform. Both stand on physgen's arena (its triangles and their
// radius), with the bodies of one biped never colliding with each other. Counter "heap_calls_per_frame": our
// side's heap calls per steady frame (Bullet's own blocks come through the
// kit's hooks, not the heap).

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "bench/countingnew.h"
#include "bench/physgenarena.h"
#include "physics/collisionfilter.h"
#include "tests/support/ragdollbiped.h"

namespace {

using namespace PhysicsKit;

constexpr int kBipeds = 16;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kWarmFrames = 30;

// Initialises the kit during static initialisation, before main runs a benchmark and so before a
// scene or the shared arena makes a kit object.
struct KitStart {
    KitStart() { BaseSystem::Init(); }
} g_kitStart;

// A 4 x 4 block on the flat floor, clear of the ramp and the steps.
Vector4 Place(int k) { return {-14.0f + float(k % 4) * 2.0f, 0.0f, -14.0f + float(k / 4) * 2.0f, 1.0f}; }

// Built on the first call and then kept, so both benchmarks stand on one arena. Scenes borrow its
// terrain and mesh and must not release them.
bench::PhysgenArena& SharedArena() {
    static bench::PhysgenArena arena;
    return arena;
}

struct OurScene {
    World* world = new World(WorldCinfo{});
    CollisionFilter* filter = new CollisionFilter();
    RigidBody* ground = nullptr;
    std::vector<std::unique_ptr<Ragdoll>> ragdolls;
    OurScene() {
        world->SetCollisionFilter(filter, false);
        ground = SharedArena().terrain;
        if (ground != nullptr) world->AddEntity(ground);
        for (int k = 0; k < kBipeds; ++k) {
            std::vector<ReferencedObject*> objects = test::MakeBiped();
            ragdolls.push_back(std::make_unique<Ragdoll>(world, new test::FakeSource(true), objects, Place(k)));
            // Drops this scope's own references, only after the Ragdoll has been constructed from
            // the objects.
            for (ReferencedObject* o : objects) o->RemoveReference();
            ragdolls.back()->SetMode(Ragdoll::MODE_BLENDED);
        }
    }
    ~OurScene() {
        // The ragdolls were given the raw world pointer, so they go first. Left to member
        // destruction, they would outlive the world released below.
        ragdolls.clear();
        // The terrain belongs to the shared arena: it is only taken out of this world, so that a
        // later scene can add it to its own.
        if (ground != nullptr) world->RemoveEntity(ground);
        world->RemoveReference();
        filter->RemoveReference();
    }
    void Frame() {
        for (auto& r : ragdolls) r->Update(kDt);
        world->StepDeltaTime(kDt);
    }
};

// Bodies of one biped share a user index and never meet.
struct OwnBodiesApart : btOverlapFilterCallback {
    // With a callback set, Bullet asks it in place of the group and mask test. User indices 3 and
    // 3 give false, 3 and 4 true; the ground's -1 meets every biped in either order.
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        const auto* ca = static_cast<const btCollisionObject*>(a->m_clientObject);
        const auto* cb = static_cast<const btCollisionObject*>(b->m_clientObject);
        return ca->getUserIndex() < 0 || ca->getUserIndex() != cb->getUserIndex();
    }
};

// Bullet borrows every pointer it is given, so the declaration order matters: members die in
// reverse, constraints before bodies, bodies before their motion states and shapes.
struct BulletScene {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    OwnBodiesApart apart;
    bench::BulletArenaMesh triangles;
    std::unique_ptr<btRigidBody> ground;
    std::vector<std::unique_ptr<btCapsuleShape>> shapes;
    std::vector<std::unique_ptr<btMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btHingeConstraint>> hinges;
    std::vector<std::unique_ptr<btConeTwistConstraint>> cones;
    std::vector<btTransform> readBack;

    explicit BulletScene(const ZuStorageMeshShape& mesh) : triangles(mesh) {
        world.setGravity(btVector3(0, -9.8f, 0));
        // Set before the first body is added, because pairs are filtered as they enter the cache.
        world.getPairCache()->setOverlapFilterCallback(&apart);
        ground = std::make_unique<btRigidBody>(0.0f, nullptr, triangles.tree.get());
        ground->setUserIndex(-1);
        world.addRigidBody(ground.get());
        for (int k = 0; k < kBipeds; ++k) {
            const Vector4 at = Place(k);
            btRigidBody* mine[12];
            for (int i = 0; i < 12; ++i) {
                const test::BoneSpec& b = test::kBiped[i];
                // Bullet's capsule height is the distance between the cap centres, hence twice the
                // half height, without the radii.
                shapes.push_back(std::make_unique<btCapsuleShape>(b.radius, 2.0f * b.halfHeight));
                // The inertia is computed from this scaled mass and multiplied by ten again when
                // the body is made, so it ends at 100 times that of the plain b.mass.
                const float mass = b.mass * 10.0f;
                btVector3 inertia;
                shapes.back()->calculateLocalInertia(mass, inertia);
                states.push_back(std::make_unique<btDefaultMotionState>(
                    btTransform(btQuaternion::getIdentity(), btVector3(at.x + b.x, b.y, at.z))));
                bodies.push_back(std::make_unique<btRigidBody>(mass, states.back().get(), shapes.back().get(), inertia * 10.0f));
                bodies.back()->setUserIndex(k);
                // Keeps resting bodies from falling asleep, which would make later frames cheaper.
                bodies.back()->setActivationState(DISABLE_DEACTIVATION);
                world.addRigidBody(bodies.back().get());
                mine[i] = bodies.back().get();
            }
            // Bone 0 is the root and has no joint: 11 joints a biped, 176 in all.
            for (int i = 1; i < 12; ++i) {
                const test::BoneSpec& b = test::kBiped[i];
                const test::BoneSpec& p = test::kBiped[b.parent];
                // The pivot is halfway between the two centres; plain differences suffice because
                // all bodies start unrotated. With the child at y 1.0 and the parent at 1.4, the
                // offsets are +0.2 and -0.2, both meeting at 1.2.
                const btVector3 inChild((p.x - b.x) * 0.5f, (p.y - b.y) * 0.5f, 0);
                const btVector3 inParent((b.x - p.x) * 0.5f, (b.y - p.y) * 0.5f, 0);
                // Bones 8 to 11 get hinges, 64 in all; bones 1 to 7 get cone-twists, 112 in all.
                if (i >= 8) {
                    hinges.push_back(std::make_unique<btHingeConstraint>(*mine[i], *mine[b.parent], inChild, inParent,
                                                                         btVector3(1, 0, 0), btVector3(1, 0, 0)));
                    hinges.back()->setLimit(-2.4f, 2.4f);
                    // The last argument is an impulse for one step, so the force is multiplied by
                    // the step: about 5e36, finite in a float yet in effect unlimited.
                    hinges.back()->enableAngularMotor(true, 0.0f, 3.0e38f * kDt);
                    world.addConstraint(hinges.back().get());
                } else {
                    // Swapping x and y alone would mirror the frame; the -1 on z brings the
                    // determinant back to +1, a proper rotation.
                    btMatrix3x3 basis(0, 1, 0, 1, 0, 0, 0, 0, -1);  // x: twist (y), y: plane (x)
                    cones.push_back(std::make_unique<btConeTwistConstraint>(*mine[i], *mine[b.parent],
                                                                            btTransform(basis, inChild),
                                                                            btTransform(basis, inParent)));
                    // Radians: the two swing spans, then the twist.
                    cones.back()->setLimit(0.6f, 0.5f, 0.5f);
                    cones.back()->setMaxMotorImpulse(3.0e38f * kDt);
                    cones.back()->enableMotor(true);
                    world.addConstraint(cones.back().get());
                }
            }
        }
        readBack.resize(bodies.size());
    }
    ~BulletScene() {
        // The world is destroyed after the bodies and constraints, and its destructor still walks
        // its object list, so everything is taken out here first, constraints before the bodies
        // they join.
        for (auto& c : hinges) world.removeConstraint(c.get());
        for (auto& c : cones) world.removeConstraint(c.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
        world.removeRigidBody(ground.get());
    }
    void Frame() {
        // Bullet turns the angle into a velocity from the current hinge angle, so it must be set
        // anew each frame: 0.1 rad off target asks for 6 rad/s at 1/60 s.
        for (auto& h : hinges) h->setMotorTarget(0.0f, kDt);
        // Both joint frames share one basis and the bodies start unrotated, so identity is the
        // starting pose.
        for (auto& c : cones) c->setMotorTarget(btQuaternion::getIdentity());
        // Zero substeps makes Bullet take exactly one step of kDt, with no accumulated time or
        // interpolation.
        world.stepSimulation(kDt, 0);
        for (size_t i = 0; i < bodies.size(); ++i) readBack[i] = bodies[i]->getWorldTransform();
        benchmark::DoNotOptimize(readBack.data());
    }
};

void BM_RagdollsBlended(benchmark::State& state) {
    if (SharedArena().terrain == nullptr) {
        state.SkipWithError(("no arena: " + SharedArena().error).c_str());
        return;
    }
    OurScene scene;
    for (int i = 0; i < kWarmFrames; ++i) scene.Frame();
    // Read after the warm frames, so that building the scene and its first half second stay out of
    // the count.
    const uint64_t before = bench::HeapCalls();
    for (auto _ : state) scene.Frame();
    state.counters["heap_calls_per_frame"] =
        double(bench::HeapCalls() - before) / double(state.iterations());
}

void BM_BulletRagdollMotors(benchmark::State& state) {
    if (SharedArena().mesh == nullptr) {
        state.SkipWithError(("no arena: " + SharedArena().error).c_str());
        return;
    }
    BulletScene scene(*SharedArena().mesh);
    for (int i = 0; i < kWarmFrames; ++i) scene.Frame();
    for (auto _ : state) scene.Frame();
}

// The fixed count gives both sides the same stretch of simulation: 30 warm frames, then 300 timed
// ones, five simulated seconds.
BENCHMARK(BM_RagdollsBlended)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletRagdollMotors)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace


