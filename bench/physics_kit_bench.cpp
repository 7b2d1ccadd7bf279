// The physics kit layer beside Bullet called directly, on the same scene: a
// stack of 300 boxes on a 100K-triangle terrain, stepped at 60 Hz, and 10,000
// closest-hit rays cast down onto it. For the steps, the layer's side has its
// group filter (per-triangle words) and Bullet's side is its own world with a
// plain mesh tree and no filter; each step benchmark runs the same 300 steps
// from the same start, so both sides see the same motion. For the rays, both
// sides cast over the layer's one world: the layer's CastRay (a
// layer-filtered ray) and Bullet's rayTest on the world under it with its
// closest-hit callback, in turn in every iteration, so the ratio is the
// layer's own cost (its callback's filter questions and the conversions).
// Sphere casts (2,000 swept straight down the rays' paths) are compared the
// same way: the layer's LinearCast beside Bullet's convexSweepTest on the
// world under it. Counter "layer_vs_bullet": the layer's time over Bullet's
// in the same iterations (bench/interleaved.h).

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/interleaved.h"
#include "platform/physics/kitworld.h"

namespace {

using namespace PhysicsKit;

constexpr int kGrid = 225;  // vertices per side: 224 x 224 quads, 100,352 triangles
constexpr float kCell = 1.0f;
constexpr int kColumns = 6, kRows = 5, kLevels = 10;  // 300 boxes
constexpr float kHalf = 0.45f, kShell = 0.05f;
constexpr int kSteps = 300;
constexpr int kRays = 10000;
constexpr float kDt = 1.0f / 60.0f;

// The layer's hooks must be in place before either side allocates.
struct KitStart {
    KitStart() { BaseSystem::Init(); }
} g_kitStart;

float Height(int x, int z) { return 0.3f * std::sin(x * 0.2f) * std::cos(z * 0.15f); }

struct Terrain {
    std::vector<Vector4> vertices;
    std::vector<uint32_t> indices;
    Terrain() {
        const float origin = -0.5f * (kGrid - 1) * kCell;
        for (int z = 0; z < kGrid; ++z) {
            for (int x = 0; x < kGrid; ++x) {
                vertices.push_back({origin + x * kCell, Height(x, z), origin + z * kCell, 1.0f});
            }
        }
        for (int z = 0; z + 1 < kGrid; ++z) {
            for (int x = 0; x + 1 < kGrid; ++x) {
                const uint32_t a = z * kGrid + x, b = a + 1, c = a + kGrid, d = c + 1;
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        }
    }
};
const Terrain& SharedTerrain() {
    static const Terrain terrain;
    return terrain;
}

Vector4 BoxPosition(int i) {
    const int column = i % kColumns, row = (i / kColumns) % kRows, level = i / (kColumns * kRows);
    return {(column - kColumns / 2) * 3.0f, 1.0f + level * 2.0f * (kHalf + kShell) + 0.02f * level,
            (row - kRows / 2) * 3.0f, 1.0f};
}

// Ray i: straight down from a deterministic spread over the middle of the terrain.
void RayEnds(int i, btVector3& from, btVector3& to) {
    const float x = float((i * 7919) % 20011) / 20011.0f * 160.0f - 80.0f;
    const float z = float((i * 104729) % 19997) / 19997.0f * 160.0f - 80.0f;
    from = btVector3(x, 30.0f, z);
    to = btVector3(x, -10.0f, z);
}

// ---- the layer's scene ----

struct LayerScene {
    World* world = nullptr;
    MeshShape* mesh = nullptr;
    BvTreeShape* tree = nullptr;
    LayerScene() {
        WorldCinfo info;
        info.SetBroadPhaseWorldSize(1000.0f);
        world = new World(info);
        GroupFilter* filter = new GroupFilter();
        filter->DisableLayerPairs(1u << 9, 0xFFFFFFFEu);
        world->SetCollisionFilter(filter, false);
        filter->RemoveReference();
        const Terrain& t = SharedTerrain();
        mesh = new MeshShape();
        for (const Vector4& v : t.vertices) mesh->AddVertex(v);
        for (size_t i = 0; i < t.indices.size(); i += 3) {
            mesh->AddTriangle(t.indices[i], t.indices[i + 1], t.indices[i + 2]);
            mesh->SetCollisionFilterInfo(ShapeKey(i / 3), 1);
        }
        tree = new BvTreeShape(mesh);
        RigidBodyCinfo ground;
        ground.shape = tree;
        ground.motionType = MOTION_FIXED;
        ground.collisionFilterInfo = 1;
        RigidBody* body = RigidBody::Create(ground);
        world->AddEntity(body);
        body->RemoveReference();
        BoxShape* box = new BoxShape({kHalf, kHalf, kHalf}, kShell);
        for (int i = 0; i < kColumns * kRows * kLevels; ++i) {
            RigidBodyCinfo info;
            info.shape = box;
            info.position = BoxPosition(i);
            info.collisionFilterInfo = 8;
            RigidBody* b = RigidBody::Create(info);
            world->AddEntity(b);
            b->RemoveReference();
        }
        box->RemoveReference();
    }
    ~LayerScene() {
        world->RemoveReference();
        tree->RemoveReference();
        mesh->RemoveReference();
    }
};

// ---- Bullet's own scene: the same bodies, a plain mesh tree, no filter ----

struct RawScene {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btTriangleIndexVertexArray arrays;
    std::unique_ptr<btBvhTriangleMeshShape> tree;
    std::unique_ptr<btBoxShape> box;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    RawScene() {
        world.setGravity(btVector3(0, -9.8f, 0));
        world.getSolverInfo().m_tau = 0.6f;
        world.getSolverInfo().m_damping = 1.0f;
        world.getSolverInfo().m_numIterations = 4;
        const Terrain& t = SharedTerrain();
        btIndexedMesh part;
        part.m_numTriangles = int(t.indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(t.indices.data());
        part.m_triangleIndexStride = 3 * sizeof(uint32_t);
        part.m_numVertices = int(t.vertices.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(t.vertices.data());
        part.m_vertexStride = sizeof(Vector4);
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        arrays.addIndexedMesh(part, PHY_INTEGER);
        tree = std::make_unique<btBvhTriangleMeshShape>(&arrays, true, true);
        tree->setMargin(kShell);
        // Friction and restitution whose products equal the layer's
        // square-root combination of 0.5 and 0.4.
        const btScalar friction = std::sqrt(0.5f), restitution = std::sqrt(0.4f);
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0, nullptr, tree.get());
        bodies.push_back(std::make_unique<btRigidBody>(groundInfo));
        box = std::make_unique<btBoxShape>(btVector3(kHalf + kShell, kHalf + kShell, kHalf + kShell));
        box->setMargin(kShell);
        for (int i = 0; i < kColumns * kRows * kLevels; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, box.get(), btVector3(1, 1, 1));
            const Vector4 p = BoxPosition(i);
            info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
            info.m_angularDamping = 0.05f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
        }
        for (auto& b : bodies) {
            b->setFriction(friction);
            b->setRestitution(restitution);
            world.addRigidBody(b.get());
        }
    }
    ~RawScene() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }
};

void BM_StepLayer(benchmark::State& state) {
    LayerScene scene;
    for (auto _ : state) scene.world->StepDeltaTime(kDt);
    state.SetItemsProcessed(state.iterations());
}

void BM_StepBullet(benchmark::State& state) {
    RawScene scene;
    for (auto _ : state) scene.world.stepSimulation(kDt, 0);
    state.SetItemsProcessed(state.iterations());
}

// ---- rays: the layer's query beside the same Bullet call on its world ----

// One scene for both ray sides: the layer's CastRay, which runs Bullet's
// rayTest on the world under it with a callback that asks the filter, and
// that rayTest called directly with Bullet's closest-hit callback. The
// sides run in turn in every iteration (bench/interleaved.h).
LayerScene& TheLayerScene() {
    static LayerScene scene;
    return scene;
}

struct RaySides {
    LayerScene& scene = TheLayerScene();
    int64_t layerHits = 0, bulletHits = 0;
    double layerSum = 0.0, bulletSum = 0.0;

    void Layer() {
        layerHits = 0;
        layerSum = 0.0;
        for (int i = 0; i < kRays; ++i) {
            btVector3 from, to;
            RayEnds(i, from, to);
            WorldRayCastInput input;
            input.from = {from.x(), from.y(), from.z(), 1.0f};
            input.to = {to.x(), to.y(), to.z(), 1.0f};
            input.filterInfo = 13;  // a layer that sees the terrain
            WorldRayCastOutput output;
            scene.world->CastRay(input, output);
            layerHits += output.HasHit();
            layerSum += output.hitFraction;
        }
    }
    void Bullet() {
        bulletHits = 0;
        bulletSum = 0.0;
        btDiscreteDynamicsWorld* world = scene.world->GetBulletWorld();
        for (int i = 0; i < kRays; ++i) {
            btVector3 from, to;
            RayEnds(i, from, to);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            world->rayTest(from, to, result);
            bulletHits += result.hasHit();
            bulletSum += result.hasHit() ? result.m_closestHitFraction : 1.0f;
        }
    }
};

// Runs a pair of sides (a Layer() and a Bullet() that count their hits and
// sum their fractions) in turn, timing side `timed` (0 the layer, 1 Bullet).
template <typename Sides>
void RunSides(benchmark::State& state, size_t timed, int64_t items, double tolerance) {
    static Sides s;
    const std::vector<double> totals = bench::RunInterleaved(state, timed, {[&] { s.Layer(); }, [&] { s.Bullet(); }});
    // The layer's time over Bullet's in the same iterations.
    if (totals[1] > 0.0) state.counters["layer_vs_bullet"] = totals[0] / totals[1];
    state.counters["hits"] = double(timed == 0 ? s.layerHits : s.bulletHits);
    // Both sides must see the same hits at the same fractions.
    state.counters["mismatch"] =
        double(s.layerHits != s.bulletHits || std::fabs(s.layerSum - s.bulletSum) > tolerance);
    state.SetItemsProcessed(state.iterations() * items);
}

void RunRays(benchmark::State& state, size_t timed) { RunSides<RaySides>(state, timed, kRays, 1e-3); }

void BM_RaysLayer(benchmark::State& state) { RunRays(state, 0); }
void BM_RaysBullet(benchmark::State& state) { RunRays(state, 1); }

// ---- shape casts: the layer's linear cast beside the same Bullet sweep ----

constexpr int kCasts = 2000;
constexpr float kCastRadius = 0.5f;

// A sphere swept straight down along ray i's path, over the same world: the
// layer's LinearCast of a standalone collidable into a closest-point
// collector (Bullet's convexSweepTest under it, with a callback that asks the
// filter about each body and each triangle), and that convexSweepTest called
// directly with the layer's own Bullet sphere and Bullet's closest-hit
// callback.
struct CastSides {
    LayerScene& scene = TheLayerScene();
    SphereShape* sphere = new SphereShape(kCastRadius);
    Collidable caster{sphere, 13};
    int64_t layerHits = 0, bulletHits = 0;
    double layerSum = 0.0, bulletSum = 0.0;
    ~CastSides() { sphere->RemoveReference(); }

    void Layer() {
        layerHits = 0;
        layerSum = 0.0;
        for (int i = 0; i < kCasts; ++i) {
            btVector3 from, to;
            RayEnds(i, from, to);
            Transform start = Transform::Identity();
            start.translation = {from.x(), from.y(), from.z(), 1.0f};
            caster.SetTransform(start);
            LinearCastInput input;
            input.to = {to.x(), to.y(), to.z(), 1.0f};
            ClosestCdPointCollector closest;
            scene.world->LinearCast(caster, input, closest, nullptr);
            layerHits += closest.HasHit();
            layerSum += closest.HasHit() ? closest.GetHit().distance : 1.0f;
        }
    }
    void Bullet() {
        bulletHits = 0;
        bulletSum = 0.0;
        btDiscreteDynamicsWorld* world = scene.world->GetBulletWorld();
        const auto* shape = static_cast<const btConvexShape*>(sphere->GetBulletShape());
        for (int i = 0; i < kCasts; ++i) {
            btVector3 from, to;
            RayEnds(i, from, to);
            const btTransform start(btMatrix3x3::getIdentity(), from), end(btMatrix3x3::getIdentity(), to);
            btCollisionWorld::ClosestConvexResultCallback result(from, to);
            world->convexSweepTest(shape, start, end, result, LinearCastInput{}.maxExtraPenetration);
            bulletHits += result.hasHit();
            bulletSum += result.hasHit() ? result.m_closestHitFraction : 1.0f;
        }
    }
};

void RunCasts(benchmark::State& state, size_t timed) { RunSides<CastSides>(state, timed, kCasts, 1e-2); }

void BM_CastsLayer(benchmark::State& state) { RunCasts(state, 0); }
void BM_CastsBullet(benchmark::State& state) { RunCasts(state, 1); }

BENCHMARK(BM_StepLayer)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepBullet)->Iterations(kSteps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaysLayer)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaysBullet)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CastsLayer)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CastsBullet)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
