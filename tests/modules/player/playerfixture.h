#pragma once

// Players made from their packets over a live physics world with a floor:
// the groups, live virtual pads under the input device and controller
// managers, the player and camera managers, the player's state tables (its
// own and stand-ins for the later activities), and the player's on-foot
// toolkit character (tools/cctgen/playercharacter.h). TickAll() runs one
// running tick as the game does: pads, the players' ticks, the cameras.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/player/playermanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "modules/gun/gun.h"
#include "modules/player/groundmovement/playeridlesm.h"
#include "modules/player/groundmovement/playerwalkrunsm.h"
#include "modules/player/player.h"
#include "modules/player/playerlowerbodysm.h"
#include "modules/player/playersm.h"
#include "modules/sentient/handtohandmanager.h"
#include "modules/targeting/targetingmanager.h"
#include "physics/collisionfilter.h"
#include "physics/zumaterial.h"
#include "physics/zustoragemeshshape.h"
#include "platform/input/pads.h"
#include "statemachine/statemachinetree.h"
#include "tests/modules/sentient/sentientfixture.h"
#include "tests/platform/physics/kitscene.h"
#include "tools/cctgen/playercharacter.h"
#include "tests/support/configuration.h"
#include "tests/support/playertables.h"
#include "tests/support/recording.h"

namespace test {

using TOVU::StateMachineSys::InterruptableSM;
using TOVU::StateMachineSys::PlayerIdleSM;
using TOVU::StateMachineSys::PlayerLogicalSM;
using TOVU::StateMachineSys::PlayerLowerBodySM;
using TOVU::StateMachineSys::PlayerMasterSM;
using TOVU::StateMachineSys::PlayerSM;
using TOVU::StateMachineSys::PlayerWalkRunSM;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::TypedPtrData;

// The texts of the recorded assertions, in order.
inline std::vector<std::string> AssertTexts(const RecordingAssertHandler& asserts) {
    std::vector<std::string> texts;
    for (const RecordedAssert& a : asserts.reports) texts.push_back(a.message);
    return texts;
}

// The player on the fixture's toolkit character while one is set.
class ModelPlayer : public Player {
public:
    explicit ModelPlayer(const AttributePacket* pPacket) : Player(pPacket) { m_pChrInfo = g_sentientCharacter; }
};

class PlayerFixture : public SentientTest {
protected:
    static constexpr float kFrame = 1.0f / 30.0f;

    void SetUp() override {
        SentientTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterDefaultGroups();
        Sentient::RegisterTeamGroups();
        if (!iMsgHTHDefend.IsRegistered()) CEventHandler::RegisterMsg(iMsgHTHDefend, "iMsgHTHDefend", nullptr);
        CClassFactory::Register("Player", CreateFromPacket<ModelPlayer>, sizeof(ModelPlayer));
        platform::input::ResetPads();
        platform::input::InsertPad(0);
        platform::input::InsertPad(1);
        input = std::make_unique<InputDeviceManager>(false);
        controllers = std::make_unique<ControllerManager>(&smHeap);
        players = std::make_unique<PlayerManager>(4);
        CameraManager::Create();
        floor = AddGround(*world, CollisionFilter::MakeFilterInfo(1, 0, 0));
        UsePlayerCharacter();
        UseMachines();
        ASSERT_TRUE(BuildPlayerStateTables(&smHeap));
        targeting = std::make_unique<TargetingManager>(6u, 128u, 64u);
    }
    void TearDown() override {
        for (Player* p : madePlayers) p->GetStateMachineTree().RemoveRoot();
        madePlayers.clear();
        for (TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        made.clear();
        sim.reset();
        targeting.reset();
        CameraManager::Destroy();
        players.reset();
        controllers.reset();
        input.reset();
        platform::input::ResetPads();
        CEventHandler::UnRegisterMsg(iMsgHTHDefend);
        SentientTest::TearDown();
    }

    // The toolkit character with the player's on-foot animations, set up
    // for every test.
    void UsePlayerCharacter(float stride = 0.1f) {
        ChrCntl_SetAllocator(&cctHeap);
        Animated::RegisterEventMessages();
        const PlayerCharacterDescs descs = PlayerOnFootCharacter(stride);
        ChrCntl_Character* c = CctImageCharacter(Load(BuildCctCharacter(descs.character)));
        ASSERT_NE(c, nullptr);
        ChrCntl_CreateNameMaps(c, &cctHeap);
        ChrCntl_BindMotionBank(CctImageMotionBank(Load(BuildCctMotionBank(descs.bank))), c);
        g_sentientCharacter = c;
    }

    // A player (instance {0x9, 0, 0, n}) on the floor at the position;
    // `more` writes further sections (none is open).
    Player* MakePlayer(uint32_t n = 1, const std::function<void(AttributePacketBuilder&)>& more = nullptr,
                       const QvV3d& pos = {0, 0, 0}, bool postSpawn = true) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create("Player").Instance(Guid(0x9, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        if (more) more(b);
        Create(b);
        auto* p = Find<Player>(Guid(0x9, 0, 0, n));
        if (p == nullptr) return nullptr;
        madePlayers.push_back(p);
        if (postSpawn) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, p);
        return p;
    }

    // A gun "gun<n>" (instance {0xA, 0, 0, n}) of the player animation class
    // with the clip and rounds of its own ammunition type 4 + n, no use
    // delay; picked up by `owner` when given.
    Gun* MakeGun(uint32_t n, uint32_t animClass, uint32_t clip, uint32_t rounds, bool automatic,
                 Player* owner = nullptr) {
        if (!CClassFactory::IsRegistered("Gun")) CClassFactory::Register("Gun", CreateFromPacket<Gun>, sizeof(Gun));
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix({float(n), 1, 0});
        b.Create("Gun").Instance(Guid(0xA, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        const std::string name = "gun" + std::to_string(n);
        b.Section("PickupItem").Text(0, name.c_str());
        b.Section("Item").F32(Item::CMD_UseDelay, 0.0f).U32(Item::CMD_Automatic, automatic ? 1 : 0);
        b.U32(Item::CMD_PlayerWeaponClass, animClass);
        b.Section("Gun").F32(Gun::CMD_Range, 30.0f).U32(Gun::CMD_AmmoType, 4 + n).U32(Gun::CMD_ClipSize, clip);
        b.U32(Gun::CMD_Rounds, rounds).U32(Gun::CMD_MaxRounds, rounds > clip ? rounds : clip);
        Create(b);
        Gun* gun = Find<Gun>(Guid(0xA, 0, 0, n));
        if (gun != nullptr && owner != nullptr && !gun->PickUp(owner, false)) return nullptr;
        return gun;
    }
    // A machine of the class on the player, outside its tree (the caller
    // deletes it).
    template <class Machine>
    static Machine* MakeMachine(Player* p) {
        TypedPtrData params = {TOVU::StateMachineSys::AnimateStateMachine::kStateMachine_AnimateStateMachine,
                               static_cast<Animated*>(p)};
        StateMachineManager& manager = StateMachineManager::GetSingleton();
        return static_cast<Machine*>(manager.CreateStateMachine(
            Machine::kClassID, StateMachineManager::GetStateTableIDFromName(Machine::kTableName), &params));
    }

    // The pad's Y (the action button) and left stick.
    static void Pad(uint32_t port, bool y, int16_t lx = 0, int16_t ly = 0) {
        platform::input::PadState state;
        state.analog[platform::input::kAnalogY] = y ? 255 : 0;
        state.thumbLX = lx;
        state.thumbLY = ly;
        ASSERT_TRUE(platform::input::SetPadState(port, state));
    }
    // One running tick of dt seconds: the pads, the players, the cameras.
    void TickAll(float dt = kFrame) {
        g_gameTime.gameDeltaSeconds = dt;
        const uint32_t ms = static_cast<uint32_t>(dt * 1000.0f + 0.5f);
        g_gameTime.gameMs += ms;
        g_gameTime.unscaledMs += ms;
        input->Update(dt);
        controllers->Update();
        for (Player* p : madePlayers) Tick(p);
        CameraManager::GetSingleton().UpdateCameras();
    }
    void Ticks(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) TickAll(dt);
    }
    static void Damage(Player* p, float amount, uint32_t type = 1, Entity* attacker = nullptr) {
        DamageData d(attacker, nullptr, amount, type, nullptr, nullptr, nullptr, nullptr, 0);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, d.AsMsgData()), p);
    }
    // A fixed quad of level geometry on layer 1 whose surface has the
    // property flags (and the bit the environment cache's rays look for);
    // its normal faces the side from which a, b, c run anticlockwise. Keep
    // probes off the diagonal a-c, which a ray may slip through.
    void AddSurface(const QvV3d& a, const QvV3d& b, const QvV3d& c, const QvV3d& d, int32_t flags) {
        auto* mesh = new ZuStorageMeshShape();
        for (const QvV3d& v : {a, b, c, d}) mesh->AddVertex(PhysicsKit::Vector4(v.x, v.y, v.z));
        mesh->AddTriangle(0, 1, 2);
        mesh->AddTriangle(0, 2, 3);
        auto* surface = new ZuMaterial(flags, flags | kEnvSurfaceBit);
        mesh->SetMaterial(0, surface);
        mesh->SetMaterial(1, surface);
        surface->RemoveReference();
        auto* tree = new PhysicsKit::BvTreeShape(mesh);
        test::AddBody(*world, tree, PhysicsKit::Vector4(0, 0, 0), PhysicsKit::MOTION_FIXED,
                      CollisionFilter::MakeFilterInfo(1, 31, 0));
        tree->RemoveReference();
        mesh->RemoveReference();
    }
    static constexpr int32_t kEnvSurfaceBit = 0x10000;

    // The running machine of the class under the root, depth first; null when none.
    static StateMachine* FindMachine(Player* p, uint32_t classId) {
        std::vector<StateMachine*> todo;
        if (StateMachine* root = p->GetRootStateMachine()) todo.push_back(root);
        while (!todo.empty()) {
            StateMachine* m = todo.back();
            todo.pop_back();
            if (m->GetClassID() == classId) return m;
            for (StateMachine* c = m->GetFirstChild(); c != nullptr; c = c->GetNext()) todo.push_back(c);
        }
        return nullptr;
    }
    // The lower body's state, or "" without one.
    static std::string LowerBodyState(Player* p) {
        StateMachine* m = FindMachine(p, PlayerLowerBodySM::kClassID);
        const char* name = m != nullptr ? m->GetStateName() : nullptr;
        return name != nullptr ? name : "";
    }

    std::unique_ptr<InputDeviceManager> input;
    std::unique_ptr<ControllerManager> controllers;
    std::unique_ptr<PlayerManager> players;
    std::unique_ptr<TargetingManager> targeting;
    PhysicsKit::RigidBody* floor = nullptr;
    std::vector<Player*> madePlayers;
};

}  // namespace test
