// Closest-hit rays into bound characters: 32 characters, each bound in mode 0
// (twelve capsules on twelve bones under one culling box), their bones moving
// every frame; 2,000 rays a frame through the game's RayQuery, the sub-shapes
// brought to their bones lazily by the first ray that reaches each character.
// Bullet's side: 32 btCompoundShapes of twelve capsules each in a Bullet world
// of its own, whose children a plain loop moves every frame before its
// rayTest calls. A frame is the bones' move plus the rays; both sides run in
// turn in every iteration (bench/interleaved.h), "vs_bullet" being our time
// over Bullet's. The set-up checks that both sides hit the same capsules at
// the same fractions (counter "mismatches"; a ray entering two capsules at
// one fraction, where they meet, may name either), and counter
// "allocating_frames" counts the steady frames in which our side allocated,
// through operator new or through the kit's Bullet allocator (Bullet's side
// shares that allocator but is not counted). Counter "allocations" is the
// average number of those allocations per frame of ours.

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/hash.h"
#include "common/allocator.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsbinding.h"
#include "physics/physicsmanager.h"
#include "physics/rayquery.h"
#include "physics/zubinding.h"
#include "platform/physics/kitworld.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "tests/support/physicsdatabuilder.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace PhysicsKit;

constexpr int kCharacters = 32;
constexpr int kCapsules = 12;
constexpr int kRays = 2000;
constexpr float kSpacing = 3.0f;
constexpr uint32_t kLayer = 14;
constexpr float kFrame = 1.0f / 60.0f;

// The twelve capsules of a stick figure: bone position in the bind pose,
// half length along y and radius.
struct Limb {
    float x, y, half, radius;
};
constexpr Limb kLimbs[kCapsules] = {
    {0, 1.0f, 0.10f, 0.16f},    {0, 1.25f, 0.10f, 0.15f},   {0, 1.45f, 0.08f, 0.17f},  {0, 1.72f, 0.06f, 0.11f},
    {-0.3f, 1.4f, 0.12f, 0.06f}, {-0.3f, 1.1f, 0.12f, 0.05f}, {0.3f, 1.4f, 0.12f, 0.06f}, {0.3f, 1.1f, 0.12f, 0.05f},
    {-0.12f, 0.7f, 0.18f, 0.08f}, {-0.12f, 0.3f, 0.18f, 0.07f}, {0.12f, 0.7f, 0.18f, 0.08f}, {0.12f, 0.3f, 0.18f, 0.07f},
};
const char* const kBoneNames[kCapsules] = {"pelvis", "spine",  "chest", "head",   "l_arm", "l_fore",
                                           "r_arm",  "r_fore", "l_leg", "l_shin", "r_leg", "r_shin"};
const char* const kShapeNames[kCapsules] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11"};

// Where bone b of character c stands in frame f, in the character's space.
Vector4 BonePosition(int c, int b, int f) {
    const float phase = 0.07f * float(f) + 0.5f * float(b) + 0.3f * float(c);
    return {kLimbs[b].x + 0.05f * std::sin(phase), kLimbs[b].y + 0.03f * std::cos(phase), 0.04f * std::sin(phase), 1};
}
Vector4 CharacterOrigin(int c) { return {float(c % 8) * kSpacing, 0, float(c / 8) * kSpacing, 1}; }

// A character whose bones the benchmark moves: its frames are its origin
// plus the bone's position (no rotation).
class BenchCharacter : public Entity {
public:
    BenchCharacter(const AttributePacket* pPacket, int index) : Entity(pPacket), m_index(index) {}
    void SetFrame(int f) {
        for (int b = 0; b < kCapsules; ++b) m_bones[b] = BonePosition(m_index, b, f);
    }
    // The model space of the bind pose, in which the binding's entries place
    // their shapes.
    void GetFrameMatrix(QvMatrix& out, FrameQuery query) override {
        QvMatrixSetIdentity(&out);
        const uint32_t b = query >> 2;
        if ((query & 2) == 0 && b < uint32_t(kCapsules)) out.pos = {kLimbs[b].x, kLimbs[b].y, 0};
    }
    void GetFrameMatrixOrthoNormal(QvMatrix& out, FrameQuery query) override {
        QvMatrixSetIdentity(&out);
        const Vector4 p = Bone(query);
        out.pos = {p.x, p.y, p.z};
    }
    void GetFramePosition(QvV3d& out, FrameQuery query) override {
        const Vector4 p = Bone(query);
        out = {p.x, p.y, p.z};
    }
    Vector4 m_bones[kCapsules];

private:
    Vector4 Bone(FrameQuery query) const {
        const Vector4 o = CharacterOrigin(m_index);
        const uint32_t b = query >> 2;
        const Vector4 bone = (query & 2) == 0 && b < uint32_t(kCapsules) ? m_bones[b] : Vector4{};
        return {bone.x + o.x, bone.y + o.y, bone.z + o.z, 1};
    }
    int m_index;
};

bool IsCharacter(Entity* e) { return dynamic_cast<BenchCharacter*>(e) != nullptr; }
void ResolveBone(Entity*, uint32_t& out, uint32_t hash) {
    out = PhysicsBinding::kRootBoneInfo;
    for (int b = 0; b < kCapsules; ++b)
        if (CommonHash(kBoneNames[b]) == hash) out = (uint32_t(b) << 2) | 1u;
}
const PhysicsBinding::AnimatedHooks kHooks = {IsCharacter, ResolveBone};

// Ray i of a frame: from above and to one side of a character, down through
// its body at a slant.
void RayEnds(int i, Vector4& from, Vector4& to) {
    const int c = (i * 7) % kCharacters;
    const Vector4 o = CharacterOrigin(c);
    const float u = float((i * 7919) % 1009) / 1009.0f, v = float((i * 104729) % 997) / 997.0f;
    from = {o.x - 1.5f + 3.0f * u, 4.0f, o.z - 1.0f, 0};
    to = {o.x + 0.8f - 1.6f * v, -0.5f, o.z + 1.0f, 0};
}

std::vector<uint8_t> CharacterData() {
    test::PhysicsDataBuilder data(test::PhysicsDataBuilder::Format::kBinary, true);
    std::vector<BindingEntry> entries;
    for (int b = 0; b < kCapsules; ++b) {
        const Limb& l = kLimbs[b];
        data.Object(kShapeNames[b], new CapsuleShape({0, -l.half, 0, 0}, {0, l.half, 0, 0}, l.radius));
        BindingEntry e{CommonHash(kShapeNames[b]), CommonHash(kBoneNames[b]), 0, 0, Transform::Identity()};
        e.transform.translation = {l.x, l.y, 0, 1};
        entries.push_back(e);
    }
    // Round the pelvis, fitted to the figure as it sways (its shell adds 0.05).
    data.Box("cull", {0.37f, 0.97f, 0.17f, 0});
    entries.push_back({CommonHash("cull"), CommonHash("pelvis"), PhysicsBinding::kEntryCullingVolume, 0,
                       Transform::Identity()});
    std::sort(entries.begin(), entries.end(),
              [](const BindingEntry& x, const BindingEntry& y) { return x.boundNameHash < y.boundNameHash; });
    data.Binding("binding", entries);
    return data.Build();
}

struct Scene {
    bench::StartedEngine engine;
    SimManager sim{256, 256, GetDefaultAllocator()};
    std::vector<std::vector<uint8_t>> packets;
    PhysicsManager* manager = PhysicsManager::Create();
    World* world = manager->GetWorld();
    HavokResourceHeader* resource = nullptr;
    const ReferencedObject* shapes[kCapsules] = {};
    AnimViewInfo view{};
    // Entities come from the sim manager's allocator, which the benchmark has
    // not got: the characters are built in storage of their own.
    alignas(BenchCharacter) unsigned char storage[kCharacters][sizeof(BenchCharacter)];
    std::vector<BenchCharacter*> characters;
    std::vector<std::unique_ptr<PhysicsBinding>> bindings;
    int ourFrame = 0, peerFrame = 0;

    // Bullet's side.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld raw{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btCapsuleShape>> capsules;
    std::vector<std::unique_ptr<btCompoundShape>> compounds;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    Scene() {
        PhysicsBinding::SetAnimatedHooks(&kHooks);
        g_gameTime.gameDeltaSeconds = kFrame;
        view.scale = 1.0f;
        resource = test::LoadPhysicsResource(CharacterData(), "HKO", "bench\\character.hko");
        if (resource == nullptr) return;
        for (int b = 0; b < kCapsules; ++b) shapes[b] = resource->FindObject(kShapeNames[b]);
        for (int c = 0; c < kCharacters; ++c) {
            test::AttributePacketBuilder packet;
            packet.Create("BenchCharacter").Instance(Guid(0xB, 0, 0, uint32_t(c + 1))).CreationFlags(1);
            packets.push_back(packet.Build());
            characters.push_back(new (storage[c]) BenchCharacter(AttributePacket::FromBytes(packets.back().data()), c));
            characters.back()->SetFrame(0);
            bindings.emplace_back(PhysicsBinding::CreateFromResource(characters.back(), &view, resource, 0, kLayer));
            if (bindings.back() == nullptr) return;
            bindings.back()->Initialize();
        }
        for (int b = 0; b < kCapsules; ++b)
            capsules.push_back(std::make_unique<btCapsuleShape>(kLimbs[b].radius, 2.0f * kLimbs[b].half));
        for (int c = 0; c < kCharacters; ++c) {
            auto compound = std::make_unique<btCompoundShape>(true, kCapsules);
            for (int b = 0; b < kCapsules; ++b) compound->addChildShape(btTransform::getIdentity(), capsules[size_t(b)].get());
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(compound.get());
            const Vector4 o = CharacterOrigin(c);
            object->setWorldTransform(btTransform(btMatrix3x3::getIdentity(), btVector3(o.x, o.y, o.z)));
            raw.addCollisionObject(object.get());
            compounds.push_back(std::move(compound));
            objects.push_back(std::move(object));
        }
        MovePeer(0);
        ready = true;
    }
    bool ready = false;
    ~Scene() {
        for (auto& o : objects) raw.removeCollisionObject(o.get());
        bindings.clear();
        for (BenchCharacter* c : characters) c->~BenchCharacter();
        characters.clear();
        test::UnloadPhysicsResource("HKO", resource);
        PhysicsManager::Destroy();
        PhysicsBinding::SetAnimatedHooks(nullptr);
    }

    // Our frame: the bones move, each binding's tick marks it stale and
    // places its culling phantom.
    void MoveOurs(int f) {
        for (int c = 0; c < kCharacters; ++c) {
            characters[size_t(c)]->SetFrame(f);
            bindings[size_t(c)]->Update();
        }
    }
    // Bullet's frame: every child to its bone, then the boxes.
    void MovePeer(int f) {
        for (int c = 0; c < kCharacters; ++c) {
            btCompoundShape& compound = *compounds[size_t(c)];
            for (int b = 0; b < kCapsules; ++b) {
                const Vector4 p = BonePosition(c, b, f);
                compound.updateChildTransform(b, btTransform(btMatrix3x3::getIdentity(), btVector3(p.x, p.y, p.z)),
                                              false);
            }
            compound.recalculateLocalAabb();
            raw.updateSingleAabb(objects[size_t(c)].get());
        }
    }
    // A hit: its fraction and, for agreement, the capsule (key) it names.
    struct Hit {
        float fraction = 1.0f;
        int capsule = -1;
    };
    void CastOurs(int i, WorldRayCastOutput& out) const {
        Vector4 f, t;
        RayEnds(i, f, t);
        const RayQuery ray(QvV3d{f.x, f.y, f.z}, QvV3d{t.x, t.y, t.z}, CollisionFilter::MakeFilterInfo(kLayer, 0, 0));
        world->CastRay(ray, out);
    }
    Hit Ours(int i) const {
        WorldRayCastOutput out;
        CastOurs(i, out);
        Hit h;
        if (!out.HasHit()) return h;
        h.fraction = out.hitFraction;
        const Shape* shape = PhysicsBinding::GetBoundShape(out.rootCollidable, out.shapeKey);
        for (int b = 0; b < kCapsules; ++b)
            if (shape != nullptr && shape == shapes[b]) h.capsule = b;
        return h;
    }
    Hit Peer(int i) {
        Vector4 f, t;
        RayEnds(i, f, t);
        const btVector3 from(f.x, f.y, f.z), to(t.x, t.y, t.z);
        btCollisionWorld::ClosestRayResultCallback result(from, to);
        raw.rayTest(from, to, result);
        Hit h;
        if (!result.hasHit()) return h;
        h.fraction = result.m_closestHitFraction;
        // The closest child along the ray: the capsule it names.
        const btCompoundShape* compound = static_cast<const btCompoundShape*>(result.m_collisionObject->getCollisionShape());
        float best = 2.0f;
        for (int b = 0; b < kCapsules; ++b) {
            btCollisionWorld::ClosestRayResultCallback one(from, to);
            btTransform child = result.m_collisionObject->getWorldTransform() * compound->getChildTransform(b);
            btCollisionWorld::rayTestSingle(btTransform(btMatrix3x3::getIdentity(), from),
                                            btTransform(btMatrix3x3::getIdentity(), to),
                                            const_cast<btCollisionObject*>(result.m_collisionObject),
                                            compound->getChildShape(b), child, one);
            if (one.hasHit() && one.m_closestHitFraction < best) best = one.m_closestHitFraction, h.capsule = b;
        }
        return h;
    }
};

Scene& SharedScene() {
    static Scene scene;
    return scene;
}

// Hit-by-hit agreement over a few frames, counted once.
int Mismatches(int* hits) {
    static int hitCount = 0;
    static const int count = [] {
        Scene& s = SharedScene();
        int n = 0;
        for (int f = 1; f <= 3; ++f) {
            s.MoveOurs(f);
            s.MovePeer(f);
            for (int i = 0; i < kRays; ++i) {
                const Scene::Hit a = s.Ours(i), b = s.Peer(i);
                hitCount += a.capsule >= 0;
                // Where two capsules meet, a ray may enter both at one fraction:
                // either names the hit.
                const float apart = std::fabs(a.fraction - b.fraction);
                n += (a.capsule < 0) != (b.capsule < 0) || apart > 1e-3f || (a.capsule != b.capsule && apart > 1e-6f);
            }
        }
        return n;
    }();
    *hits = hitCount;
    return count;
}

// Every allocation our side can make: the program's operator new and the
// blocks Bullet takes through the kit.
uint64_t Allocations() { return bench::HeapCalls() + PhysicsKit::BulletBlocksTaken(); }

void RunFrames(benchmark::State& state, size_t timed) {
    Scene& s = SharedScene();
    if (!s.ready) {
        state.SkipWithError("the characters' physics data could not be loaded and bound");
        return;
    }
    int hits = 0;
    const int mismatches = Mismatches(&hits);
    double sums[2] = {};
    int allocatingFrames = 0, ourFrames = 0;
    uint64_t allocations = 0;
    auto ours = [&] {
        const uint64_t before = Allocations();
        s.MoveOurs(++s.ourFrame);
        double total = 0.0;
        WorldRayCastOutput out;
        for (int i = 0; i < kRays; ++i) {
            s.CastOurs(i, out);
            total += out.hitFraction;
        }
        benchmark::DoNotOptimize(total);
        sums[0] = total;
        const uint64_t taken = Allocations() - before;
        allocatingFrames += taken != 0;
        allocations += taken;
        ++ourFrames;
    };
    auto peer = [&] {
        s.MovePeer(++s.peerFrame);
        double total = 0.0;
        for (int i = 0; i < kRays; ++i) {
            Vector4 f, t;
            RayEnds(i, f, t);
            const btVector3 from(f.x, f.y, f.z), to(t.x, t.y, t.z);
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            s.raw.rayTest(from, to, result);
            total += result.hasHit() ? result.m_closestHitFraction : 1.0f;
        }
        benchmark::DoNotOptimize(total);
        sums[1] = total;
    };
    const std::vector<double> totals = bench::RunInterleaved(state, timed, {ours, peer});
    state.counters["mismatches"] = mismatches;
    state.counters["hits"] = hits;
    state.counters["allocating_frames"] = allocatingFrames;
    if (ourFrames > 0) state.counters["allocations"] = double(allocations) / ourFrames;
    state.counters["fractionSum"] = sums[timed];
    if (timed == 0 && totals[1] > 0.0) state.counters["vs_bullet"] = totals[0] / totals[1];
    state.SetItemsProcessed(state.iterations() * kRays);
}

void BM_BoundCharacterRays(benchmark::State& state) { RunFrames(state, 0); }
void BM_BulletCompoundRays(benchmark::State& state) { RunFrames(state, 1); }
BENCHMARK(BM_BoundCharacterRays)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletCompoundRays)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
