// Closest-hit rays over a 100K-triangle storage-mesh terrain: 10,000 rays a
// frame through the game's RayQuery (a query record with layer and material
// masks and four ignored entities), through the kit layer with a plain filter
// word, and through Bullet's rayTest with its closest-hit callback, called
// directly on the Bullet world under the kit's, so all three walk the same
// broad phase and mesh tree. The three run in turn in every iteration
// (bench/interleaved.h); counter "vs_bullet" is a side's time over Bullet's
// in the same iterations. Work that differs: both layered sides look up
// every triangle a ray reports (its material, read from the storage mesh's
// table of 100K material pointers, which Bullet's side never touches), and
// RayQuery also tests its ignored entities and material mask. The terrain's
// triangles carry four materials, every one of which the ray's material mask
// accepts, so all three see the same hits; the set-up checks that their
// fractions agree (counter "mismatches").

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "bench/interleaved.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/rayquery.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "platform/physics/kitworld.h"

namespace {

using namespace PhysicsKit;

constexpr int kGrid = 225;  // vertices per side: 224 x 224 quads, 100,352 triangles
constexpr float kCell = 1.0f;
constexpr int kRays = 10000;
constexpr uint32_t kTerrainLayer = 1, kRayLayer = 13;
constexpr uint32_t kRayLayerMask = 1u << kTerrainLayer;
constexpr uint32_t kRayMaterialMask = 0x0F;
const uint32_t kIgnored[4] = {11, 12, 13, 14};

float Height(int x, int z) { return 0.3f * std::sin(x * 0.2f) * std::cos(z * 0.15f); }

void RayEnds(int i, Vector4& from, Vector4& to) {
    const float x = float((i * 7919) % 20011) / 20011.0f * 160.0f - 80.0f;
    const float z = float((i * 104729) % 19997) / 19997.0f * 160.0f - 80.0f;
    from = {x, 30.0f, z, 0.0f};
    to = {x, -10.0f, z, 0.0f};
}

// The game's world with the terrain as a storage mesh under its tree.
struct Scene {
    PhysicsManager* manager = PhysicsManager::Create();
    World* world = manager->GetWorld();
    ZuStorageMeshShape* mesh = new ZuStorageMeshShape();
    RigidBody* terrain = nullptr;
    btDiscreteDynamicsWorld* raw = world->GetBulletWorld();

    Scene() {
        const float origin = -0.5f * (kGrid - 1) * kCell;
        mesh->Reserve(kGrid * kGrid, 2 * (kGrid - 1) * (kGrid - 1));
        for (int z = 0; z < kGrid; ++z) {
            for (int x = 0; x < kGrid; ++x) mesh->AddVertex({origin + x * kCell, Height(x, z), origin + z * kCell, 1});
        }
        for (int z = 0; z + 1 < kGrid; ++z) {
            for (int x = 0; x + 1 < kGrid; ++x) {
                const uint32_t a = z * kGrid + x, b = a + 1, c = a + kGrid, d = c + 1;
                mesh->AddTriangle(a, c, b);
                mesh->AddTriangle(b, c, d);
            }
        }
        ZuMaterial* materials[4];
        for (int m = 0; m < 4; ++m) materials[m] = new ZuMaterial(m, 1 << m);
        for (int t = 0; t < mesh->GetNumChildShapes(); ++t) mesh->SetMaterial(ShapeKey(t), materials[(t / 7) % 4]);
        for (ZuMaterial* m : materials) m->RemoveReference();
        auto* bvTree = new BvTreeShape(mesh);
        RigidBodyCinfo info;
        info.shape = bvTree;
        info.motionType = MOTION_FIXED;
        info.collisionFilterInfo = CollisionFilter::MakeFilterInfo(kTerrainLayer, 31, 0);
        terrain = RigidBody::Create(info);
        world->AddEntity(terrain);
        terrain->RemoveReference();
        bvTree->RemoveReference();
    }
    ~Scene() {
        world->RemoveEntity(terrain);
        mesh->RemoveReference();
        PhysicsManager::Destroy();
    }

    float QueryFraction(int i) const {
        Vector4 from, to;
        RayEnds(i, from, to);
        const RayQuery ray(QvV3d{from.x, from.y, from.z}, QvV3d{to.x, to.y, to.z}, kRayLayerMask, kRayMaterialMask,
                           kIgnored, 4);
        WorldRayCastOutput out;
        world->CastRay(ray, out);
        return out.hitFraction;
    }
    float WordFraction(int i) const {
        WorldRayCastInput input;
        RayEnds(i, input.from, input.to);
        input.enableShapeCollectionFilter = true;
        input.filterInfo = CollisionFilter::MakeFilterInfo(kRayLayer, 31, 0);
        WorldRayCastOutput out;
        world->CastRay(input, out);
        return out.hitFraction;
    }
    float BulletFraction(int i) {
        Vector4 f, t;
        RayEnds(i, f, t);
        const btVector3 from(f.x, f.y, f.z), to(t.x, t.y, t.z);
        btCollisionWorld::ClosestRayResultCallback result(from, to);
        raw->rayTest(from, to, result);
        return result.hasHit() ? result.m_closestHitFraction : 1.0f;
    }
};

Scene& SharedScene() {
    static Scene scene;
    return scene;
}

// Fraction-by-fraction agreement of the three, counted once.
int Mismatches() {
    static const int count = [] {
        Scene& s = SharedScene();
        int n = 0;
        for (int i = 0; i < kRays; ++i) {
            const float a = s.QueryFraction(i), b = s.WordFraction(i), c = s.BulletFraction(i);
            n += std::fabs(a - c) > 1e-4f || std::fabs(b - c) > 1e-4f;
        }
        return n;
    }();
    return count;
}

// One side: every ray's fraction, summed.
template <typename Cast>
std::function<void()> Side(double* sum, Cast cast) {
    return [sum, cast] {
        double total = 0.0;
        for (int i = 0; i < kRays; ++i) total += cast(i);
        benchmark::DoNotOptimize(total);
        *sum = total;
    };
}

void RunRays(benchmark::State& state, size_t timed) {
    const int mismatches = Mismatches();
    Scene& s = SharedScene();
    double sums[3] = {};
    const std::vector<double> totals =
        bench::RunInterleaved(state, timed,
                              {Side(&sums[0], [&s](int i) { return s.QueryFraction(i); }),
                               Side(&sums[1], [&s](int i) { return s.WordFraction(i); }),
                               Side(&sums[2], [&s](int i) { return s.BulletFraction(i); })});
    state.counters["fractionSum"] = sums[timed];
    state.counters["mismatches"] = mismatches;
    if (timed != 2 && totals[2] > 0.0) state.counters["vs_bullet"] = totals[timed] / totals[2];
    state.SetItemsProcessed(state.iterations() * kRays);
}

void BM_RayQueryStorageMesh(benchmark::State& state) { RunRays(state, 0); }
void BM_KitRayPlainWord(benchmark::State& state) { RunRays(state, 1); }
void BM_BulletRayTest(benchmark::State& state) { RunRays(state, 2); }
BENCHMARK(BM_RayQueryStorageMesh)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitRayPlainWord)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletRayTest)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
