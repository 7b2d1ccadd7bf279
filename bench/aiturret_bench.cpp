// AI turrets, one frame: 16 security cameras and 16 gun turrets awake over
// 32 hostile characters among 300 boxes. Ours: every turret's update
// (the target search with its sight rays through the kit, the camera's
// choice and latch, the machines, the bone rotators, the gun's shots are
// off: its fire interval is longer than the run). Bullet's side: the same
// sight rays cast with btCollisionWorld::rayTest on the Bullet world under
// the kit, between the same points and in the same order: per turret, one
// per character of the sentient group that passes its range and view cone,
// up to its locked target, where its search stops, and one more when it
// holds a target (the machine's sight condition). Both sides run interleaved in
// one run. Counters: microseconds per frame of each side, their ratio,
// heap calls per steady frame of ours (operator new and the kit's blocks),
// the rays per frame and the sight answers that differ from Bullet's.

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/bulletpeer.h"
#include "bench/characterscene.h"
#include "bench/countingnew.h"
#include "bench/hostileplayer.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/turret/aiturret/aiturretsm.h"
#include "modules/turret/aiturret/gunturret.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitbase.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitworld.h"
#include "rt_cct/highlevel/cctimage.h"
#include "statemachine/statemachinemanager.h"
#include "tests/platform/physics/kitscene.h"
#include "tools/cctgen/cctimagebuilder.h"
#include "tools/cctgen/cctstride.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

using namespace PhysicsKit;
using namespace TOVU::StateMachineSys;

constexpr int kCameras = 16, kGuns = 16, kCharacters = 32, kBoxes = 300;
constexpr float kFrame = 1.0f / 30.0f;
constexpr int kWarmUp = 60;

ChrCntl_Character* g_turretCharacter = nullptr;

// The turret classes over the bench's toolkit character.
template <class T>
class OnCharacter : public T {
public:
    explicit OnCharacter(const AttributePacket* p) : T(p) { this->m_pChrInfo = g_turretCharacter; }
};


btVector3 Bt(const QvV3d& v) { return {v.x, v.y, v.z}; }

struct Scene : bench::CharacterScene {
    World* world = manager != nullptr ? manager->GetWorld() : nullptr;
    StateMachineManager machines{StateMachineManager::kGameCapacity, StateMachineManager::kGameCapacity,
                                 GetDefaultAllocator()};
    TargetingManager targeting{6, 128, 64};
    std::vector<std::vector<uint8_t>> packets, images;
    std::vector<CctImage> cct;
    std::vector<bench::HostilePlayer*> characters;
    std::vector<SecurityCamera*> turrets;
    // Each turret's search rays in group order: eye, aim point, character.
    struct Ray {
        btVector3 eye, aim;
        Entity* character;
    };
    std::vector<std::vector<Ray>> rays;
    int mismatches = 0, hits = 0;
    bool ready = false;

    Scene() {
        if (!engine.started || !messages.ok || world == nullptr) return;
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = kFrame;
        RegisterDefaultGroups();
        Sentient::RegisterTeamGroups();
        if (!UseTurretCharacter()) return;
        if (!AITurretScanSM::BuildStateTable(GetDefaultAllocator()) ||
            !AITurretMasterSM::BuildStateTable(GetDefaultAllocator()) ||
            !AITurretSlaveSM::BuildStateTable(GetDefaultAllocator()))
            return;
        AddBoxes();
        for (int n = 0; n < kCharacters; ++n) {
            const float a = float(n) * 0.19634954f;
            const float r = 6.0f + float(n % 8) * 2.0f;
            characters.push_back(Make<bench::HostilePlayer>(uint32_t(100 + n), {std::sin(a) * r, 0.0f, std::cos(a) * r},
                                                            nullptr));
        }
        // Turrets on a ring of 30 m facing the centre, cameras and guns in turn.
        for (int n = 0; n < kCameras + kGuns; ++n) {
            const float a = float(n) * 0.19634954f;
            const QvV3d at{std::sin(a) * 30.0f, 3.0f, std::cos(a) * 30.0f};
            const bool gun = (n & 1) != 0;
            turrets.push_back(Make<SecurityCamera>(uint32_t(1 + n), at, [gun](test::AttributePacketBuilder& b) {
                b.Section("IAITurretBasePerception").F32(1, 40.0f).F32(2, 60.0f);
                b.Section("SecurityCamera").Text(0, "yaw").Text(5, "pitch").F32(1, 120.0f).F32(6, 40.0f);
                b.F32(3, 30.0f).F32(4, 90.0f).Text(9, "").F32(12, 2.0f);
                if (gun) b.Section("GunTurret").F32(GunTurret::CMD_FireInterval, 1e6f).Text(1, "");
            }, gun));
            SecurityCamera* t = turrets.back();
            // Facing the centre.
            t->FaceTowardsPoint({0.0f, 3.0f, 0.0f});
            CEventHandler::SendMsgToEventHandler(CMsg(iMsgPostSpawnInitialize), t);
        }
        for (SecurityCamera* t : turrets) {
            IAITurretBasePerception& eye = t->GetPerception();
            QvV3d e;
            t->GetAimPosition(e);
            rays.emplace_back();
            for (Entity* c : groups.GetGroupMembers(AITurretBase::kSentientGroup)) {
                QvV3d aim;
                AITurretBase::GetEntityAimPoint(c, aim);
                if (!eye.IsInViewCone(aim, false)) continue;
                const QvV3d d = QvV3dDifference(aim, e);
                if (QvV3dDot(d, d) >= eye.GetSightRange() * eye.GetSightRange()) continue;
                rays.back().push_back({Bt(e), Bt(aim), c});
                bench::BodiesOnly peer(Bt(e), Bt(aim));
                world->GetBulletWorld()->rayTest(Bt(e), Bt(aim), peer);
                if (eye.CanSeeEntity(c, false, nullptr) == peer.hasHit()) ++mismatches;
            }
        }
        for (int f = 0; f < kWarmUp; ++f) Ours();
        ready = characters.size() == size_t(kCharacters) && turrets.size() == size_t(kCameras + kGuns);
    }
    ~Scene() {
        for (SecurityCamera* t : turrets) {
            t->GetStateMachineTree().RemoveRoot();
            delete t;
        }
        for (bench::HostilePlayer* c : characters) delete c;
        if (g_turretCharacter != nullptr) ChrCntl_DestroyNameMaps(g_turretCharacter, GetDefaultAllocator());
        PhysicsManager::Destroy();
    }

    CctImage* Load(std::vector<uint8_t> bytes) {
        images.push_back(std::move(bytes));
        cct.emplace_back();
        CctImage& image = cct.back();
        image.base = images.back().data();
        image.size = static_cast<uint32_t>(images.back().size());
        image.name = "turret";
        return ChrCntl_FixupPointers(&image) == 1 ? &image : nullptr;
    }
    // A root with a yaw bone and a pitch bone under it, one still idle.
    bool UseTurretCharacter() {
        images.reserve(2);
        cct.reserve(2);
        ChrCntl_SetAllocator(GetDefaultAllocator());
        test::CctCharacterDesc desc;
        test::CctSkeletonDesc skeleton;
        skeleton.bones = {{"root", -1}, {"yaw", 0}, {"pitch", 1}};
        desc.skeletons.push_back(skeleton);
        CctImage* character = Load(test::BuildCctCharacter(desc));
        if (character == nullptr) return false;
        ChrCntl_Character* c = CctImageCharacter(character);
        ChrCntl_CreateNameMaps(c, GetDefaultAllocator());
        test::CctAnimDesc idle{"idle"};
        idle.data = test::CctStillCurves(4, 0.0f);
        test::CctNodeDesc clip{22, 0};
        clip.anim = 0;
        clip.params = {test::CctF(0.0f), test::CctF(float(idle.numFrames - 1)), test::CctF(1.0f)};
        test::CctBankDesc bank{{"idle"}, {idle}, {clip}};
        CctImage* motions = Load(test::BuildCctMotionBank(bank));
        if (motions == nullptr) return false;
        ChrCntl_BindMotionBank(CctImageMotionBank(motions), c);
        g_turretCharacter = c;
        return true;
    }
    template <class T, class F>
    T* Make(uint32_t n, const QvV3d& at, F&& more, bool gun = false) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 0};
        test::AttributePacketBuilder b;
        const char* cls = gun ? "GunTurret" : "SecurityCamera";
        if constexpr (std::is_same_v<T, bench::HostilePlayer>) cls = "BenchCharacter";
        b.Create(cls).Instance(Guid(0x7B, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m, sizeof(m));
        if constexpr (!std::is_same_v<F, std::nullptr_t>) more(b);
        packets.push_back(b.Build());
        const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
        T* made = nullptr;
        if constexpr (std::is_same_v<T, bench::HostilePlayer>) {
            made = new bench::HostilePlayer(packet);
        } else {
            made = gun ? static_cast<T*>(new OnCharacter<GunTurret>(packet)) : new OnCharacter<SecurityCamera>(packet);
        }
        made->HandleAttributes(packet);
        return made;
    }
    void AddBoxes() {
        auto* box = new BoxShape({0.5f, 0.5f, 0.5f, 0}, 0.0f);
        for (int i = 0; i < kBoxes; ++i) {
            const float x = -30.0f + float((i * 37) % 60) + 0.5f;
            const float z = -30.0f + float((i * 53) % 60) + 0.5f;
            // Clear of where the characters stand.
            if (x * x + z * z < 25.0f * 25.0f && x * x + z * z > 4.0f * 4.0f && (i % 3) != 0) continue;
            test::AddBody(*world, box, test::Point(x, 0.5f + float(i % 3), z), MOTION_FIXED,
                          CollisionFilter::MakeFilterInfo(1, 0, 0));
        }
        box->RemoveReference();
    }

    void Ours() {
        g_gameTime.gameMs += 33;
        // The turret's own update, which its running tick runs after the
        // animated entity's pose update (not timed here: the scene is still).
        for (SecurityCamera* t : turrets) t->Update(g_gameTime.gameMs, kFrame);
    }
    // Casts turret i's rays as its search and its machine do this frame.
    template <class Cast>
    void EachRay(Cast&& cast) {
        for (size_t i = 0; i < turrets.size(); ++i) {
            Entity* target = turrets[i]->GetTarget();
            for (const Ray& r : rays[i]) {
                cast(r.eye, r.aim);
                if (r.character == target) break;
            }
            if (target == nullptr) continue;
            QvV3d e, aim;
            turrets[i]->GetAimPosition(e);
            AITurretBase::GetEntityAimPoint(target, aim);
            cast(Bt(e), Bt(aim));
        }
    }
    void Peer() {
        btCollisionWorld* bullet = world->GetBulletWorld();
        EachRay([&](const btVector3& from, const btVector3& to) {
            bench::BodiesOnly peer(from, to);
            bullet->rayTest(from, to, peer);
            hits += peer.hasHit() ? 1 : 0;
        });
    }
    int RaysPerFrame() {
        int count = 0;
        EachRay([&](const btVector3&, const btVector3&) { ++count; });
        return count;
    }
};


uint64_t Allocations() { return bench::HeapAndBulletAllocations(); }

void BM_AITurretFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the turrets, characters or world could not be made");
        return;
    }
    uint64_t allocations = 0, frames = 0;
    const std::vector<double> totals = bench::RunInterleaved(state, 0,
                                                             {[&] {
                                                                  const uint64_t before = Allocations();
                                                                  scene.Ours();
                                                                  allocations += Allocations() - before;
                                                                  ++frames;
                                                              },
                                                              [&] { scene.Peer(); }});
    const double perFrame = 1e6 / double(state.iterations());
    state.counters["us_per_frame"] = totals[0] * perFrame;
    state.counters["bullet_us_per_frame"] = totals[1] * perFrame;
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
    state.counters["allocs_per_frame"] = frames > 0 ? double(allocations) / double(frames) : 0.0;
    state.counters["rays_per_frame"] = double(scene.RaysPerFrame());
    state.counters["mismatches"] = double(scene.mismatches);
    benchmark::DoNotOptimize(scene.hits);
}
BENCHMARK(BM_AITurretFrame)->UseManualTime()->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
