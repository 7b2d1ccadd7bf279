// The player's whole tick: one player made from its packet on a floor,
// with its machine tree (master; logical, with the aiming lock and the
// passive searches over a level's targeting manager; lower body walking;
// upper body), its character proxy and its status display, walking in a
// slow circle under a scripted pad (the left stick held over, its angle
// turning a little each frame) while the chase camera follows. Each frame
// runs the pads, the player's running tick and the cameras; only the
// player's tick is timed. There is no peer: the figures are the
// microseconds of one player tick and the allocations of a steady frame
// (operator new, the kit's Bullet blocks, the state-machine and
// character-toolkit allocators), which should be none.
//
// BM_JetpackFlightTick: the same player straps on a jetpack set before him
// and flies it, hovering with the left trigger held while the left stick
// circles: the flight law, the lock-free camera, effects, sound levels and
// weapons checks run every frame. Same figures, no peer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/countingallocator.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/player/playermanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/jetpack/jetpack.h"
#include "framework/mainloop/mainloop.h"
#include "modules/player/groundmovement/playeridlesm.h"
#include "modules/player/jetpack/playerjetpacksm.h"
#include "modules/player/groundmovement/playerwalkrunsm.h"
#include "modules/player/player.h"
#include "modules/player/playerlowerbodysm.h"
#include "modules/player/playersm.h"
#include "modules/targeting/targetingmanager.h"
#include "physics/collisionfilter.h"
#include "physics/physicsmanager.h"
#include "platform/input/pads.h"
#include "platform/physics/kitbase.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/highlevel/cctimage.h"
#include "statemachine/statemachinemanager.h"
#include "tests/platform/physics/kitscene.h"
#include "tools/cctgen/playercharacter.h"
#include "tests/support/playertables.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/tool/anim/qzanim.h"

namespace {

using namespace TOVU::StateMachineSys;

constexpr float kFrame = 1.0f / 60.0f;
constexpr uint32_t kFrameMs = 16;
constexpr int kWarmFrames = 60;
constexpr float kStickTurnPerFrame = 0.01f;
// Metres above the floor that count as flying.
constexpr float kFlightHeight = 0.5f;

ChrCntl_Character* g_character = nullptr;

bool AttachPlayerPlugins() {
    return bench::AttachCharacterPlugins() && QzAnimInitialize() && QpHAnimPluginAttach() && QpSkinPluginAttach();
}

// The player over the benchmark's toolkit character.
class BenchPlayer : public Player {
public:
    explicit BenchPlayer(const AttributePacket* pPacket) : Player(pPacket) { m_pChrInfo = g_character; }
};

struct Image {
    std::vector<uint8_t> bytes;
    CctImage image{};
};

struct Scene {
    bench::StartedEngine engine{&bench::heapTable, AttachPlayerPlugins};
    bench::CharacterMessages messages;
    SimManager sim{256, 256, GetDefaultAllocator()};
    GroupManager groups{512, 5};
    SceneManager scenes;
    PhysicsManager* manager = PhysicsManager::Create();
    PhysicsKit::World* world = manager->GetWorld();
    PhysicsKit::RigidBody* ground = nullptr;
    bench::CountingAllocator machineHeap, cctHeap;
    StateMachineManager machines{StateMachineManager::kGameCapacity, StateMachineManager::kGameCapacity,
                                 &machineHeap};
    Image images[2];
    InputDeviceManager* input = nullptr;
    ControllerManager* controllers = nullptr;
    PlayerManager* players = nullptr;
    TargetingManager* targeting = nullptr;
    std::vector<uint8_t> packet;
    std::vector<uint8_t> jetpackPacket;
    BenchPlayer* player = nullptr;
    Jetpack* jetpack = nullptr;
    int frame = 0;
    bool ready = false;

    CctImage* Load(Image& slot, std::vector<uint8_t> bytes) {
        slot.bytes = std::move(bytes);
        slot.image.base = slot.bytes.data();
        slot.image.size = static_cast<uint32_t>(slot.bytes.size());
        slot.image.name = "player";
        return ChrCntl_FixupPointers(&slot.image) == 1 ? &slot.image : nullptr;
    }

    Scene() {
        if (!engine.started || !messages.ok || world == nullptr) return;
        g_gameTime.gameMs = 1000;
        g_gameTime.gameDeltaSeconds = kFrame;
        RegisterDefaultGroups();
        Sentient::RegisterTeamGroups();
        ground = test::AddGround(*world, CollisionFilter::MakeFilterInfo(1, 0, 0));
        ChrCntl_SetAllocator(&cctHeap);
        const test::PlayerCharacterDescs descs = test::PlayerOnFootCharacter(0.05f);
        CctImage* character = Load(images[0], test::BuildCctCharacter(descs.character));
        CctImage* bank = Load(images[1], test::BuildCctMotionBank(descs.bank));
        if (character == nullptr || bank == nullptr) return;
        g_character = CctImageCharacter(character);
        ChrCntl_CreateNameMaps(g_character, &cctHeap);
        ChrCntl_BindMotionBank(CctImageMotionBank(bank), g_character);
        if (!test::BuildPlayerStateTables(&machineHeap)) return;
        platform::input::ResetPads();
        platform::input::InsertPad(0);
        input = new InputDeviceManager(false);
        controllers = new ControllerManager(&machineHeap);
        players = new PlayerManager(4);
        targeting = new TargetingManager(6, 128, 64);
        CameraManager::Create();
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        test::AttributePacketBuilder b;
        b.Create("Player").Instance(Guid(0x9, 0, 0, 1)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m, sizeof(m));
        packet = b.Build();
        const AttributePacket* pPacket = AttributePacket::FromBytes(packet.data());
        player = new BenchPlayer(pPacket);
        player->HandleAttributes(pPacket);
        CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, player);
        for (int f = 0; f < kWarmFrames; ++f) Frame(nullptr);
        ready = player->IsStateFlagSet(PlayerWalkRunSM::STATE_FLAG_MOVING);
    }
    ~Scene() {
        if (player != nullptr) {
            player->GetStateMachineTree().RemoveRoot();
            delete player;
        }
        delete jetpack;
        CameraManager::Destroy();
        delete targeting;
        delete players;
        delete controllers;
        delete input;
        platform::input::ResetPads();
        if (g_character != nullptr) ChrCntl_DestroyNameMaps(g_character, &cctHeap);
        ChrCntl_SetAllocator(nullptr);
        if (ground != nullptr) world->RemoveEntity(ground);
        PhysicsManager::Destroy();
    }

    // A jetpack set down before the player, facing him, then strapped on
    // with the action button; whether he flies.
    bool Mount() {
        QvMatrix m;
        player->GetMatrixCopy(m);
        const QvV3d at{m.at.x, 0.0f, m.at.z};
        const QvV3d pos = QvV3dSum(player->GetPosition(), QvV3dScaled(at, 1.5f));
        const float facing = std::atan2(-at.x, -at.z);
        const float c = std::cos(facing), sn = std::sin(facing);
        const float jm[16] = {c, 0, -sn, 0, 0, 1, 0, 0, sn, 0, c, 0, pos.x, pos.y, pos.z, 1};
        test::AttributePacketBuilder b;
        b.Create("Jetpack").Instance(Guid(0x7E, 0, 0, 1)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, jm, sizeof(jm));
        b.Section("Jetpack").F32(0, 4.0f).F32(1, 2.0f).F32(2, 3.0f).F32(3, 1.0f).F32(4, 5.0f).F32(5, 6.0f);
        b.F32(6, 0.5f).F32(7, 8.0f).U32(9, 1).F32(11, 90.0f).F32(12, 0.2f).F32(16, 2.0f).F32(17, 60.0f).F32(18, 0.4f).F32(20, 2.0f);
        jetpackPacket = b.Build();
        const AttributePacket* pPacket = AttributePacket::FromBytes(jetpackPacket.data());
        jetpack = new Jetpack(pPacket);
        jetpack->HandleAttributes(pPacket);
        for (int f = 0; f < 10; ++f) Frame(nullptr, kStill);
        Frame(nullptr, kMount);
        for (int f = 0; f < 120 && !Flying(); ++f) Frame(nullptr, kStill);
        // Up clear of the floor, then the hover circle.
        for (int f = 0; f < 30; ++f) Frame(nullptr, kClimb);
        for (int f = 0; f < kWarmFrames; ++f) Frame(nullptr, kHoverCircle);
        return Flying();
    }
    // In one of the flying states, clear of the floor.
    bool Flying() const {
        const StateMachine* m = Find(player->GetRootStateMachine());
        if (m == nullptr || m->GetStateName() == nullptr || !(player->GetPosition().y > kFlightHeight)) return false;
        const std::string state = m->GetStateName();
        return state == "jetpackMovement" || state == "idle" || state == "hitwall";
    }
    static const StateMachine* Find(const StateMachine* m) {
        if (m == nullptr || m->GetClassID() == PlayerJetpackSM::kClassID) return m;
        for (const StateMachine* c = m->GetFirstChild(); c != nullptr; c = c->GetNext())
            if (const StateMachine* found = Find(c)) return found;
        return nullptr;
    }

    enum Pad { kWalkCircle, kStill, kMount, kClimb, kHoverCircle };
    // One frame; the player's tick's seconds are added to `pSeconds`.
    void Frame(double* pSeconds, Pad mode = kWalkCircle) {
        ++frame;
        g_gameTime.gameMs += kFrameMs;
        g_gameTime.gameDeltaSeconds = kFrame;
        const float a = kStickTurnPerFrame * float(frame);
        platform::input::PadState pad;
        if (mode == kWalkCircle || mode == kHoverCircle) {
            pad.thumbLX = int16_t(std::sin(a) * 30000.0f);
            pad.thumbLY = int16_t(std::cos(a) * 30000.0f);
        }
        if (mode == kHoverCircle) pad.analog[platform::input::kAnalogLeftTrigger] = 255;
        if (mode == kMount) pad.analog[platform::input::kAnalogY] = 255;
        if (mode == kClimb) pad.analog[platform::input::kAnalogA] = 255;
        platform::input::SetPadState(0, pad);
        input->Update(kFrame);
        controllers->Update();
        const auto start = std::chrono::steady_clock::now();
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgRunningTick, uintptr_t{g_gameTime.gameMs}), player);
        const auto end = std::chrono::steady_clock::now();
        if (pSeconds != nullptr) *pSeconds += std::chrono::duration<double>(end - start).count();
        CameraManager::GetSingleton().UpdateCameras();
        // The jetpack's pickup search runs on rendered frames; the walk
        // keeps the frame count it always had.
        if (mode != kWalkCircle) MainLoop::Render::CountFrame();
    }
};

uint64_t Allocations(const Scene& s) {
    return bench::HeapCalls() + PhysicsKit::BulletBlocksTaken() + s.machineHeap.calls + s.cctHeap.calls;
}

// Timed frames under one pad: the microseconds of the player's ticks and the
// allocations of the frames.
struct FrameRun {
    double seconds = 0.0;
    bench::SideAllocations allocations;
};

FrameRun RunFrames(benchmark::State& state, Scene& scene, Scene::Pad pad) {
    FrameRun run;
    auto frame = bench::Counted(
        [&] {
            double seconds = 0.0;
            scene.Frame(&seconds, pad);
            return seconds;
        },
        [&] { return Allocations(scene); }, run.allocations);
    run.seconds = bench::RunSelfTimed(state, frame);
    return run;
}

void SetFrameCounters(benchmark::State& state, const FrameRun& run) {
    const uint64_t frames = run.allocations.calls;
    state.counters["us_per_tick"] = frames > 0 ? run.seconds * 1e6 / double(frames) : 0.0;
    state.counters["allocs_per_frame"] = run.allocations.PerCall();
    state.counters["allocating_frames"] = double(run.allocations.allocatingCalls);
}

void BM_PlayerTick(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the player, its tables or its character could not be made, or it is not walking");
        return;
    }
    SetFrameCounters(state, RunFrames(state, scene, Scene::kWalkCircle));
    state.counters["walking"] = scene.player->IsStateFlagSet(PlayerWalkRunSM::STATE_FLAG_MOVING) ? 1.0 : 0.0;
}
BENCHMARK(BM_PlayerTick)->UseManualTime()->Iterations(600);

void BM_JetpackFlightTick(benchmark::State& state) {
    Scene scene;
    if (!scene.ready || !scene.Mount()) {
        state.SkipWithError("the player could not be made or did not take off on the jetpack");
        return;
    }
    SetFrameCounters(state, RunFrames(state, scene, Scene::kHoverCircle));
    state.counters["flying"] = scene.Flying() ? 1.0 : 0.0;
}
BENCHMARK(BM_JetpackFlightTick)->UseManualTime()->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
