// Sixteen characters walking circles among 2,000 static boxes, each with
// the player's nine environment tests (eight horizontal rays of 2.0 through
// the phantom, one down without it, spread over 4 frames). Ours, per frame:
// every character's EnvCollisionCache::Update (its phantom moved once, then
// this frame's two or three rays). Beside it: the same rays, from the same
// start points in the same directions, cast by Bullet's
// btCollisionWorld::rayTest on the whole world with a closest-hit callback
// that skips phantoms, as the cache's filter does. Moving the characters is
// untimed, and so is a first lap, after which a frame is steady. The two sides run in turn in every frame, each frame starting
// with the other side, so the ratio is taken within one run. Counters:
// microseconds per frame of each side, their ratio, the frames' hits that
// differ between the sides, and the heap calls of our side per steady frame.

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "modules/envcollisioncache/envcollisioncache.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "tests/modules/envcollisioncache/ninetests.h"
#include "tests/platform/physics/kitscene.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

constexpr int kCharacters = 16;
constexpr int kBoxes = 2000;
constexpr int kTests = 9;
constexpr uint32_t kPeriod = 4;
constexpr float kLength = 2.0f;
constexpr float kArea = 120.0f;  // boxes and characters within +-60
// One lap of every circle (0.02 rad a frame), so the phantoms have met each
// box they will meet and every list has its full capacity.
constexpr int kWarmUp = 320;
constexpr const uint32_t (&kDirs)[kTests] = test::kNineDirs;

// A deterministic spread in [0, 1).
float Hash(uint32_t i, uint32_t salt) { return float((i * 2654435761u + salt * 40503u) % 10007u) / 10007.0f; }

void StartAtPosition(Entity* owner, QvV3d& out) { out = owner->GetPosition(); }

QvV3d Normalised(const QvV3d& v) { return QvV3dScaled(v, 1.0f / QvV3dLengthOf(v)); }

// The direction of a test bit from plain axes, for the peer.
QvV3d PlainDirection(uint32_t dir, const QvV3d& a, const QvV3d& r, const QvV3d& u) {
    switch (dir) {
        case 1: return Normalised(QvV3dSum(a, r));
        case 2: return a;
        case 4: return Normalised(QvV3dDifference(a, r));
        case 8: return QvV3dScaled(r, -1.0f);
        case 16: return Normalised(QvV3dScaled(QvV3dSum(a, r), -1.0f));
        case 32: return QvV3dScaled(a, -1.0f);
        case 64: return Normalised(QvV3dDifference(r, a));
        case 128: return r;
        default: return QvV3dScaled(u, -1.0f);
    }
}

// Bullet's closest hit without phantoms (objects that push nothing).
struct SolidClosest : btCollisionWorld::ClosestRayResultCallback {
    SolidClosest(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return (object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) == 0 &&
               ClosestRayResultCallback::needsCollision(proxy);
    }
};

struct Scene {
    bench::StartedEngine engine{&bench::heapTable, bench::AttachCharacterPlugins};
    bench::CharacterMessages messages;
    SimManager sim{1024, 1024, GetDefaultAllocator()};
    PhysicsManager* manager = PhysicsManager::Create();
    PhysicsKit::World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    btDiscreteDynamicsWorld* raw = world != nullptr ? world->GetBulletWorld() : nullptr;
    std::vector<PhysicsKit::RigidBody*> bodies;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<Entity*> characters;
    std::vector<std::unique_ptr<EnvCollisionCache>> caches;
    uint32_t phases[kTests] = {};
    // The peer's copy of each character's axes and start point, and its hits.
    QvV3d at[kCharacters], right[kCharacters], up[kCharacters], start[kCharacters];
    float peerFraction[kCharacters][kTests] = {};
    float step = 0.0f;
    bool ready = false;

    Scene() {
        if (!engine.started || !messages.ok || world == nullptr) return;
        const uint32_t level = CollisionFilter::MakeFilterInfo(1, 31, 0);
        bodies.push_back(test::AddGround(*world, level));
        for (int i = 0; i < kBoxes; ++i) {
            const float half = 0.25f + 0.75f * Hash(uint32_t(i), 3);
            auto* box = new PhysicsKit::BoxShape({half, half, half}, 0.05f);
            const float x = (Hash(uint32_t(i), 1) - 0.5f) * kArea, z = (Hash(uint32_t(i), 2) - 0.5f) * kArea;
            bodies.push_back(test::AddBody(*world, box, test::Point(x, half, z), PhysicsKit::MOTION_FIXED, level));
            box->RemoveReference();
        }
        const std::vector<EnvDirTestInfo> tests = test::NineTests(kLength);
        for (int c = 0; c < kCharacters; ++c) {
            test::AttributePacketBuilder b;
            b.Create("Entity").Instance(Guid(0xEC, 0, 0, uint32_t(c + 1))).CreationFlags(1);
            packets.push_back(b.Build());
            const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
            auto* entity = new Entity(packet);
            entity->HandleAttributes(packet);
            characters.push_back(entity);
            caches.push_back(std::make_unique<EnvCollisionCache>());
            caches.back()->Init(entity, CollisionFilter::MakeFilterInfo(15, 16, entity->GetCollisionId()),
                                StartAtPosition);
        }
        MainLoop::Render::ResetFrameCount();
        Move();
        for (auto& cache : caches) cache->Configure(tests.data(), kTests, kPeriod);
        for (int i = 0; i < kTests; ++i) phases[i] = caches[0]->GetTest(uint32_t(i))->m_phase;
        ready = caches[0]->GetPhantom() != nullptr;
    }
    ~Scene() {
        caches.clear();
        for (Entity* e : characters) delete e;
        for (PhysicsKit::RigidBody* body : bodies) world->RemoveEntity(body);
        PhysicsManager::Destroy();
    }

    // Every character a little further round its circle, facing along it.
    void Move() {
        step += 1.0f;
        for (int c = 0; c < kCharacters; ++c) {
            const float cx = (float(c % 4) - 1.5f) * 25.0f, cz = (float(c / 4) - 1.5f) * 25.0f;
            const float angle = 0.02f * step + float(c);
            const float radius = 4.0f + float(c % 3);
            QvMatrix m;
            QvMatrixSetIdentity(&m);
            m.at = {-std::sin(angle), 0.0f, std::cos(angle)};
            m.up = {0.0f, 1.0f, 0.0f};
            m.right = QvV3dCross(m.up, m.at);
            m.pos = {cx + radius * std::cos(angle), 0.9f, cz + radius * std::sin(angle)};
            Entity* e = characters[size_t(c)];
            e->SetMatrix(m);
            // The axes as the entity answers them, so both sides cast exactly
            // the same rays (a grazed corner tells a last-bit difference).
            at[c] = e->GetAt();
            right[c] = e->GetRight();
            up[c] = e->GetUp();
            start[c] = e->GetPosition();
        }
    }

    void Ours() {
        for (auto& cache : caches) cache->Update(1.0f / 60.0f);
    }

    void Peer() {
        const uint32_t phase = MainLoop::Render::GetFrameCount() % kPeriod;
        for (int c = 0; c < kCharacters; ++c) {
            const btVector3 from(start[c].x, start[c].y, start[c].z);
            for (int i = 0; i < kTests; ++i) {
                if (phases[i] != phase) continue;
                const QvV3d end = QvV3dSum(start[c], QvV3dScaled(PlainDirection(kDirs[i], at[c], right[c], up[c]), kLength));
                const btVector3 to(end.x, end.y, end.z);
                SolidClosest result(from, to);
                raw->rayTest(from, to, result);
                peerFraction[c][i] = result.hasHit() ? result.m_closestHitFraction : 1.0f;
            }
        }
    }

    // This frame's tests whose hit or fraction differ between the sides.
    int Mismatches() const {
        const uint32_t frame = MainLoop::Render::GetFrameCount();
        int n = 0;
        for (int c = 0; c < kCharacters; ++c) {
            for (int i = 0; i < kTests; ++i) {
                if (phases[i] != frame % kPeriod) continue;
                const EnvDirTestResult* r = caches[size_t(c)]->GetTestResult(uint32_t(i));
                const float ours = r->m_hit != 0 ? r->m_hitFraction : 1.0f;
                n += r->m_frame != frame || std::fabs(ours - peerFraction[c][i]) > 1e-4f;
            }
        }
        return n;
    }
};

Scene& SharedScene() {
    static Scene scene;
    return scene;
}

void BM_EnvCollisionCacheFrames(benchmark::State& state) {
    Scene& s = SharedScene();
    if (!s.ready) {
        state.SkipWithError("the scene did not start");
        return;
    }
    for (int i = 0; i < kWarmUp; ++i) {
        s.Move();
        s.Ours();
        s.Peer();
        MainLoop::Render::CountFrame();
    }
    double oursSeconds = 0.0, peerSeconds = 0.0;
    uint64_t heapCalls = 0;
    int mismatches = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        s.Move();
        double taken[2] = {};
        for (int k = 0; k < 2; ++k) {
            const bool ours = (k == 0) == oursFirst;
            const uint64_t before = bench::HeapCalls();
            const double t0 = bench::ThreadSeconds();
            if (ours) s.Ours();
            else s.Peer();
            taken[ours ? 0 : 1] = bench::ThreadSeconds() - t0;
            if (ours) heapCalls += bench::HeapCalls() - before;
        }
        oursFirst = !oursFirst;
        oursSeconds += taken[0];
        peerSeconds += taken[1];
        mismatches += s.Mismatches();
        MainLoop::Render::CountFrame();
        state.SetIterationTime(taken[0]);
    }
    const double frames = double(state.iterations());
    state.counters["us_per_frame_cache"] = 1e6 * oursSeconds / frames;
    state.counters["us_per_frame_bullet"] = 1e6 * peerSeconds / frames;
    state.counters["ratio"] = peerSeconds > 0.0 ? oursSeconds / peerSeconds : 0.0;
    state.counters["mismatches"] = mismatches;
    state.counters["heap_calls_per_frame"] = double(heapCalls) / frames;
}
BENCHMARK(BM_EnvCollisionCacheFrames)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
