// A shot of 1, 3, 4, 16 or 64 rays into a world of 500 boxes over a mesh
// floor. Our side: BulletFireInfo::Fire, whole (spread draws, the filtered
// casts, one broad-phase query for cones of four or more, the hits' results).
// Bullet's side: btCollisionWorld::rayTest once per ray on the same world,
// with the same ray ends. Both report nanoseconds per ray; setup casts every
// ray of every cone both ways and counts the rays whose hits differ
// (counter "mismatches", which must stay 0). Counter s_per_ray: the time of
// one ray.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "modules/gun/weaponfire.h"
#include "modules/sentient/damagedata.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "physics/rayquery.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/platform/physics/kitscene.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/plugin/random/qprandom.h"

namespace {

using namespace PhysicsKit;

// The size of the world that both sides cast into. The constructor of Range gives up if even one
// of these bodies cannot be made.
constexpr int kBoxes = 500;
constexpr float kRange = 60.0f;
constexpr float kSpread = 6.0f;
constexpr uint32_t kSeed = 1234;
// These live at namespace scope because Shot hands the addresses of kOrigin, kRight and kUp to
// BulletFireInfo.
const QvV3d kOrigin{0.0f, 1.5f, 0.0f}, kDirection{0, 0, 1}, kRight{1, 0, 0}, kUp{0, 1, 0};

// The random plugin is attached only once the character plugins are in, and a failure of either
// returns false to the engine's start.
bool AttachPlugins() { return bench::AttachCharacterPlugins() && QpRandomPluginAttach(); }

// The world, the shooter and the checks that all runs share. Members are built in declaration
// order, so the engine and the messages exist before the physics manager is created.
struct Range {
    bench::StartedEngine engine{&bench::heapTable, AttachPlugins};
    bench::CharacterMessages messages;
    SimManager sim{1024, 1024, GetDefaultAllocator()};
    GroupManager groups{1024, 5};
    PhysicsManager* manager = PhysicsManager::Create();
    // Initialisers run before the constructor body can test anything, so a failed Create has to be
    // caught here. The body then returns early on a null world.
    World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    std::vector<uint8_t> packet;
    Entity* shooter = nullptr;
    int mismatches = 0;
    // Set as the last act of the constructor. After any early return it stays false, and both
    // benchmarks skip with an error.
    bool ready = false;

    Range() {
        if (!engine.started || !messages.ok || world == nullptr) return;
        AddFloor();
        // Boxes of 1 m scattered over 80 x 80 m in front of and round the shooter.
        auto* box = new BoxShape({0.5f, 0.5f, 0.5f, 0}, 0.0f);
        // The layout is computed, not random, so each run of the program casts into the same
        // world. Box 1, for example, lands at x = -40 + 37 + 0.5 = -2.5, y = 1.5, z = -20 + 53 +
        // 0.25 = 33.25.
        for (int i = 0; i < kBoxes; ++i) {
            const float x = -40.0f + float((i * 37) % 80) + 0.5f;
            const float z = -20.0f + float((i * 53) % 80) + 0.25f;
            if (test::AddBody(*world, box, test::Point(x, 0.5f + float(i % 3), z), MOTION_FIXED,
                              CollisionFilter::MakeFilterInfo(1, 0, 0)) == nullptr)
                return;
        }
        // Drops the reference that new gave; the one shape is shared by all the boxes' bodies.
        box->RemoveReference();
        test::AttributePacketBuilder b;
        b.Create("Entity").Instance(Guid(0x5B, 0, 0, 1)).CreationFlags(1);
        // The bytes are kept in a member because the entity is built from a pointer into them;
        // they outlive the shooter, which the destructor deletes first.
        packet = b.Build();
        shooter = new Entity(AttributePacket::FromBytes(packet.data()));
        ready = true;
    }
    ~Range() {
        // The shooter goes before the physics manager, and both before the members, so the engine
        // is still up at this point. Deleting a null shooter does nothing.
        delete shooter;
        PhysicsManager::Destroy();
    }
    // 40 x 40 quads of 4 m on y = 0, one material that bullets hit.
    void AddFloor() {
        auto* mesh = new ZuStorageMeshShape();
        constexpr int n = 40;
        for (int z = 0; z <= n; ++z)
            for (int x = 0; x <= n; ++x) mesh->AddVertex({-80.0f + 4.0f * float(x), 0.0f, -80.0f + 4.0f * float(z), 1});
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x) {
                // Each row holds n + 1 = 41 vertices, so c is the vertex one row further along z.
                // For x = 2, z = 1: a = 43, c = 84, giving triangles (43, 84, 44) and (44, 84,
                // 85). Both wind so that their normal points up; swapping two indices would turn
                // the face down.
                const uint32_t a = uint32_t(z * (n + 1) + x), c = a + n + 1;
                mesh->AddTriangle(a, c, a + 1);
                mesh->AddTriangle(a + 1, c, c + 1);
            }
        // The value 0x800000 is also the one CountMismatches passes to its RayQuery.
        auto* material = new ZuMaterial(3, 0x800000);
        for (uint32_t k = 0; k < uint32_t(2 * n * n); ++k) mesh->SetMaterial(k, material);
        material->RemoveReference();
        auto* tree = new BvTreeShape(mesh);
        // Each object is released only after its new holder has taken it: the mesh after the tree,
        // the tree after the body, the body after the world.
        mesh->RemoveReference();
        RigidBodyCinfo info;
        info.shape = tree;
        info.motionType = MOTION_FIXED;
        info.collisionFilterInfo = CollisionFilter::MakeFilterInfo(1, 0, 0);
        RigidBody* floor = RigidBody::Create(info);
        tree->RemoveReference();
        if (floor == nullptr) return;
        world->AddEntity(floor);
        floor->RemoveReference();
    }
    // Both the timed shots and Ends build their shot here, so a change of range or spread reaches
    // both sides together.
    BulletFireInfo Shot(uint32_t rays) const {
        return BulletFireInfo(shooter, nullptr, rays, kRange, 10.0f, 0, 0xFFFFFFFFu, &kOrigin, kDirection, &kRight,
                              &kUp, kSpread, kSpread, DAMAGE_TYPE_BULLET, 0, nullptr, nullptr, 0, 0, 0.0f, 0.0f);
    }
    // The ends a shot of `rays` draws after the seed.
    std::vector<btVector3> Ends(uint32_t rays) const {
        // Seeding on each call makes the result repeatable: two calls with the same count give the
        // same ends. It also resets the generator for whoever draws next.
        QpRandomSeed(kSeed);
        const BulletFireInfo shot = Shot(rays);
        std::vector<btVector3> ends;
        for (uint32_t i = 0; i < rays; ++i) {
            const QvV3d o = shot.GetSpreadOffset();
            ends.emplace_back(kOrigin.x + o.x, kOrigin.y + o.y, kOrigin.z + o.z);
        }
        return ends;
    }
    // The shot's own casts (through the kit, with the shot's filter) beside
    // Bullet's: the rays whose closest hits differ.
    int CountMismatches(uint32_t rays) const {
        const std::vector<btVector3> ends = Ends(rays);
        const uint32_t id = shooter->GetCollisionId();
        // The end given here is a placeholder that the loop overwrites for each ray. The query
        // receives the address of id, so id must stay alive as long as the query does.
        RayQuery query(kOrigin, kOrigin, 0x4122, 0x800000, &id, IgnoreCountFor(id));
        World::BroadPhaseCache cache;
        if (rays >= BulletFireInfo::kBatchRays) {
            // The box around the whole cone: x from -6 to 6, y from -4.5 to 7.5, z from 0 to 60.
            // It relies on the shot starting at x = z = 0 and pointing along +z; with another
            // kOrigin or kDirection the cached casts could miss bodies outside it.
            Vector4 lo{-kSpread, kOrigin.y - kSpread, 0, 0}, hi{kSpread, kOrigin.y + kSpread, kRange, 0};
            world->QueryBroadPhaseBox(lo, hi, cache);
        }
        int differ = 0;
        for (const btVector3& e : ends) {
            query.to = {e.x(), e.y(), e.z(), 0};
            WorldRayCastOutput ours;
            if (rays >= BulletFireInfo::kBatchRays) world->CastRay(cache, query, ours);
            else world->CastRay(query, ours);
            btCollisionWorld::ClosestRayResultCallback peer(btVector3(kOrigin.x, kOrigin.y, kOrigin.z), e);
            world->GetBulletWorld()->rayTest(peer.m_rayFromWorld, e, peer);
            // Two misses agree, and so do two hits whose fractions differ by less than 1e-4, about
            // 6 mm on a 60 m ray. Which body was hit is not compared.
            const bool same = ours.HasHit() == peer.hasHit() &&
                              (!ours.HasHit() || std::fabs(ours.hitFraction - peer.m_closestHitFraction) < 1e-4f);
            if (!same) ++differ;
        }
        return differ;
    }
};

// Built on first use and then kept, so the setup is paid once and not for every ray count.
Range& TheRange() {
    static Range range;
    return range;
}

void BM_BulletFireInfo(benchmark::State& state) {
    Range& range = TheRange();
    if (!range.ready) {
        state.SkipWithError("the range did not start");
        return;
    }
    const uint32_t rays = uint32_t(state.range(0));
    const int mismatches = range.CountMismatches(rays);
    // CountMismatches has reseeded and drawn from the same generator, so the seed must be set
    // again after it for the timed shots to start from a known state.
    QpRandomSeed(kSeed);
    for (auto _ : state) {
        // A new shot is built in each iteration, so its construction is part of the measured time.
        BulletFireInfo shot = range.Shot(rays);
        shot.Fire();
    }
    // The flags give elapsed time divided by rays times iterations. With 16 rays and 1.6 us per
    // iteration the counter reads 1e-7 s.
    state.counters["s_per_ray"] =
        benchmark::Counter(double(rays), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["mismatches"] = mismatches;
}

void BM_BulletRayTest(benchmark::State& state) {
    Range& range = TheRange();
    if (!range.ready) {
        state.SkipWithError("the range did not start");
        return;
    }
    const uint32_t rays = uint32_t(state.range(0));
    // The ends are drawn before the loop, so Bullet's time holds the casts alone.
    const std::vector<btVector3> ends = range.Ends(rays);
    const btVector3 from(kOrigin.x, kOrigin.y, kOrigin.z);
    btCollisionWorld* bullet = range.world->GetBulletWorld();
    int hits = 0;
    for (auto _ : state) {
        for (const btVector3& e : ends) {
            btCollisionWorld::ClosestRayResultCallback peer(from, e);
            bullet->rayTest(from, e, peer);
            hits += peer.hasHit() ? 1 : 0;
        }
        // Keeps the hit count observable, so that the compiler cannot drop the casts' results.
        benchmark::DoNotOptimize(hits);
    }
    state.counters["s_per_ray"] =
        benchmark::Counter(double(rays), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// The counts 3 and 4 sit on either side of the change from single casts to the shared broad-phase
// query.
BENCHMARK(BM_BulletFireInfo)->Arg(1)->Arg(3)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK(BM_BulletRayTest)->Arg(1)->Arg(3)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK_MAIN();
