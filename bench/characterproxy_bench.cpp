// 64 walking characters on physgen's arena (floor of two materials, ramp,
// steps, walls) for 600 frames of 1/60 s, each turning a quarter every 150
// frames so that they cross the ramp and the steps and meet the walls.
// Our side: each character is a standing capsule phantom of the proxy's own
// kind, driven as the proxy drives it every frame (gravity up to the terminal
// speed, the contact collectors that veto and read the ground, the listener
// that pushes nothing, the kit controller's integration and support check).
// Bullet's side: btKinematicCharacterController over the same capsules and
// the same triangles, as actions of a world stepped once a frame.
// Counters: microseconds per character update, the frames in which the
// process allocated after the first second, and how many characters ended
// above the floor.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "physics/characterproxy.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/zustoragemeshshape.h"

// Every allocation of the process is counted, so the steady frames can show
// that they make none.
#include "bench/countingnew.h"
#include "bench/physgenarena.h"

namespace {

using namespace PhysicsKit;

constexpr int kCharacters = 64;
constexpr int kFrames = 600;
constexpr int kSteadyFrom = 60;
constexpr int kTurnEvery = 150;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kSpeed = 3.0f;
constexpr float kStand = 1.8f, kRadius = 0.38f;
// The proxy's capsule: lowest point 0.045 over the position.
constexpr float kBottom = kRadius + 0.045f, kTop = kStand - kRadius;
constexpr float kGravity = -9.8f, kTerminal = 98.0f;

Vector4 Start(int i) {
    const float x = -14.0f + float(i % 8) * 4.0f;
    const float z = -14.0f + float(i / 8) * 4.0f;
    return {x, 0.05f, z, 1.0f};
}
Vector4 Walk(int i, int frame) {
    const float angle = float(i) * 0.7f + float(frame / kTurnEvery) * 1.5707964f;
    return {kSpeed * std::sin(angle), 0.0f, kSpeed * std::cos(angle), 0.0f};
}

// The arena read from physgen's sample, in the physics manager's world.
struct Arena {
    PhysicsManager* manager = PhysicsManager::Create();
    World* world = manager->GetWorld();
    std::unique_ptr<bench::PhysgenArena> data = std::make_unique<bench::PhysgenArena>();
    RigidBody* terrain = data->terrain;
    const ZuStorageMeshShape* mesh = data->mesh;
    const std::string& error = data->error;

    Arena() {
        if (terrain != nullptr) world->AddEntity(terrain);
    }
    ~Arena() {
        if (terrain != nullptr) world->RemoveEntity(terrain);
        data.reset();
        PhysicsManager::Destroy();
    }
};

Arena& SharedArena() {
    static Arena arena;
    return arena;
}

// One character as the proxy runs it, without its owner entity.
struct KitCharacter {
    CharacterProxyPhantom* phantom = nullptr;
    CharacterController* controller = nullptr;
    CharacterProxyCollector cast, start;
    CharacterProxyListener listener;
    SurfaceInfo support;
    Vector4 gravity;

    KitCharacter(World& world, const Vector4& at) {
        auto* capsule = new CapsuleShape({0, kTop, 0, 0}, {0, kBottom, 0, 0}, kRadius);
        phantom = new CharacterProxyPhantom(capsule, CollisionFilter::MakeFilterInfo(2, 3, 0), nullptr);
        capsule->RemoveReference();
        world.AddPhantom(phantom);
        CharacterControllerCinfo info;
        info.position = at;
        info.dynamicFriction = 1.0f;
        info.direction = {0, -1, 0, 0};
        info.keepDistance = 0.01f;
        info.radius = kRadius;
        info.userPlanes = 4;
        info.shapePhantom = phantom;
        controller = CharacterController::Create(info);
        controller->AddListener(&listener);
    }
    ~KitCharacter() {
        controller->RemoveReference();
        phantom->GetWorld()->RemovePhantom(phantom);
        phantom->RemoveReference();
    }
    void Reset(const Vector4& at) {
        controller->SetPosition(at);
        support = SurfaceInfo{};
        gravity = Vector4{};
    }
    void Update(const Vector4& walk) {
        if (support.supported) {
            gravity = Vector4{};
        } else {
            gravity.y += kGravity * kDt;
            if (-gravity.y > kTerminal) gravity.y = -kTerminal;
        }
        controller->SetLinearVelocity(walk + gravity);
        cast.Reset();
        cast.m_pGroundSurface = nullptr;
        start.Reset();
        start.m_pGroundSurface = nullptr;
        controller->Integrate({kDt, 1.0f / kDt}, cast, start);
        controller->CheckSupport({0, -1, 0, 0}, support);
    }
};

// Bullet's world over the same triangles, with its controller per capsule.
struct BulletSide {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostCallback;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    bench::BulletArenaMesh triangles;
    btCollisionObject terrain;
    btCapsuleShape capsule{kRadius, kTop - kBottom};
    struct Character {
        std::unique_ptr<btPairCachingGhostObject> ghost;
        std::unique_ptr<btKinematicCharacterController> controller;
    };
    std::vector<Character> characters;

    explicit BulletSide(const ZuStorageMeshShape& mesh) : triangles(mesh) {
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
        world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &configuration);
        world->setGravity(btVector3(0, kGravity, 0));
        terrain.setCollisionShape(triangles.tree.get());
        world->addCollisionObject(&terrain, btBroadphaseProxy::StaticFilter,
                                  btBroadphaseProxy::AllFilter & ~btBroadphaseProxy::StaticFilter);
        for (int i = 0; i < kCharacters; ++i) {
            Character c;
            c.ghost = std::make_unique<btPairCachingGhostObject>();
            c.ghost->setCollisionShape(&capsule);
            c.ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            c.controller = std::make_unique<btKinematicCharacterController>(c.ghost.get(), &capsule, 0.35f,
                                                                            btVector3(0, 1, 0));
            c.controller->setGravity(btVector3(0, kGravity, 0));
            world->addCollisionObject(c.ghost.get(), btBroadphaseProxy::CharacterFilter,
                                      btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
            world->addAction(c.controller.get());
            characters.push_back(std::move(c));
        }
    }
    ~BulletSide() {
        for (Character& c : characters) {
            world->removeAction(c.controller.get());
            world->removeCollisionObject(c.ghost.get());
        }
        world->removeCollisionObject(&terrain);
    }
    static btVector3 Centre(const Vector4& at) { return btVector3(at.x, at.y + 0.5f * (kTop + kBottom), at.z); }
};

template <typename Reset, typename Frame, typename Above>
void RunFrames(benchmark::State& state, Reset reset, Frame frame, Above above) {
    double seconds = 0.0;
    uint64_t allocatingFrames = 0;
    int standing = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        state.ResumeTiming();
        allocatingFrames = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f) {
            const uint64_t before = bench::HeapCalls();
            frame(f);
            if (f >= kSteadyFrom && bench::HeapCalls() != before) ++allocatingFrames;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.PauseTiming();
        standing = 0;
        for (int i = 0; i < kCharacters; ++i) standing += above(i);
        state.ResumeTiming();
    }
    const double updates = double(state.iterations()) * kFrames * kCharacters;
    state.counters["us_per_update"] = seconds * 1e6 / updates;
    state.counters["allocating_frames"] = double(allocatingFrames);
    state.counters["above_floor"] = standing;
    state.SetItemsProcessed(int64_t(updates));
}

void BM_CharacterProxyKit(benchmark::State& state) {
    Arena& arena = SharedArena();
    if (arena.terrain == nullptr) {
        state.SkipWithError(("no arena: " + arena.error).c_str());
        return;
    }
    std::vector<std::unique_ptr<KitCharacter>> characters;
    for (int i = 0; i < kCharacters; ++i) characters.push_back(std::make_unique<KitCharacter>(*arena.world, Start(i)));
    RunFrames(
        state,
        [&] {
            for (int i = 0; i < kCharacters; ++i) characters[i]->Reset(Start(i));
        },
        [&](int f) {
            for (int i = 0; i < kCharacters; ++i) characters[i]->Update(Walk(i, f));
        },
        [&](int i) {
            const Vector4 p = characters[i]->controller->GetPosition();
            return std::isfinite(p.y) && p.y > -0.1f;
        });
}

void BM_BulletKinematicCharacter(benchmark::State& state) {
    Arena& arena = SharedArena();
    if (arena.mesh == nullptr) {
        state.SkipWithError(("no arena: " + arena.error).c_str());
        return;
    }
    BulletSide bullet(*arena.mesh);
    RunFrames(
        state,
        [&] {
            for (int i = 0; i < kCharacters; ++i) {
                bullet.characters[i].controller->warp(BulletSide::Centre(Start(i)));
                bullet.characters[i].controller->setWalkDirection(btVector3(0, 0, 0));
            }
            bullet.world->stepSimulation(kDt, 0);
        },
        [&](int f) {
            for (int i = 0; i < kCharacters; ++i) {
                const Vector4 w = Walk(i, f) * kDt;
                bullet.characters[i].controller->setWalkDirection(btVector3(w.x, w.y, w.z));
            }
            bullet.world->stepSimulation(kDt, 0);
        },
        [&](int i) {
            const btVector3 c = bullet.characters[i].ghost->getWorldTransform().getOrigin();
            return std::isfinite(c.y()) && c.y() - 0.5f * (kTop + kBottom) > -0.1f;
        });
}

// The kit first, so that its memory hooks are in before Bullet's own objects.
BENCHMARK(BM_CharacterProxyKit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BulletKinematicCharacter)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
