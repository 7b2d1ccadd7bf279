// The jetpack machines over a player on the virtual pad: both tables as
// built, strapping on and off with the flight phantom, gravity and the
// player's permissions, the cameras, the weapons' timing and shots, the
// sound record, landing, wall hits and pain, the death in the air with its
// frozen camera and respawn, and a whole flight from the level's jetpack
// back to the ground.
#include "modules/player/jetpack/playerjetpacksm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/toolkits/time/gametime.h"
#include "modules/camera/targetingcamera.h"
#include "modules/checkpoint/checkpoint.h"
#include "modules/hud/debughud.h"
#include "modules/jetpack/jetpack.h"
#include "modules/player/jetpack/jetpackcamera.h"
#include "modules/player/jetpack/playerjetpackdeathsm.h"
#include "modules/player/playerupperbody.h"
#include "modules/scoring/objectivemanager.h"
#include "physics/characterproxy.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/recording.h"

namespace {

using test::AttributePacketBuilder;
using test::AssertTexts;
using TOVU::StateMachineSys::c_SMIntDataID;
using TOVU::StateMachineSys::MessageData;
using TOVU::StateMachineSys::MessageRecord;
using TOVU::StateMachineSys::PlayerJetpackDeathSM;
using TOVU::StateMachineSys::PlayerJetpackSM;
using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::StateRecord;
using TOVU::StateMachineSys::StateTable;
using TOVU::StateMachineSys::TransitionRecord;

const Guid kProjectile(0xC0, 0, 0, 8);

// A state as the tests compare it: its lists as "id" or "id:int", its
// transitions as "condition[:int]>target".
struct StateShape {
    std::string name;
    std::vector<std::string> enter, update, exit, transitions;
    bool operator==(const StateShape&) const = default;
};

std::string Item(uint32_t id, const TOVU::StateMachineSys::SMTypedData* pData) {
    std::string s = std::to_string(id);
    if (pData != nullptr && pData->m_typeID == c_SMIntDataID) s += ":" + std::to_string(pData->m_int);
    return s;
}

std::vector<std::string> Messages(const MessageRecord* const* pp) {
    std::vector<std::string> out;
    for (; pp != nullptr && *pp != nullptr; ++pp) out.push_back(Item((*pp)->m_messageID, (*pp)->m_pData));
    return out;
}

// The image has no end marker: the caller gives the state count.
std::vector<StateShape> Shape(const char* tableName, size_t count) {
    using TOVU::StateMachineSys::StateMachineManager;
    const StateTable* pTable =
        StateMachineManager::GetSingleton().GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(tableName));
    std::vector<StateShape> out;
    if (pTable == nullptr) return out;
    std::vector<const char*> names;
    for (size_t i = 0; i < count; ++i) names.push_back(pTable->m_pStateArr[i]->m_pName);
    for (size_t i = 0; i < count; ++i) {
        const StateRecord* const* pp = &pTable->m_pStateArr[i];
        StateShape s{(*pp)->m_pName, Messages((*pp)->m_ppEnterMessages), Messages((*pp)->m_ppUpdateMessages),
                     Messages((*pp)->m_ppExitMessages), {}};
        for (const TransitionRecord* const* t = (*pp)->m_ppTransitions; t != nullptr && *t != nullptr; ++t)
            s.transitions.push_back(Item((*t)->m_condition, (*t)->m_pData) + ">" + names[(*t)->m_targetState]);
        out.push_back(s);
    }
    return out;
}

class PlayerJetpackTest : public test::PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register("Jetpack", CreateFromPacket<Jetpack>, sizeof(Jetpack));
        objectives = std::make_unique<ObjectiveManager>();
        objectives->Start();
    }
    void TearDown() override {
        for (PlayerJetpackSM* m : machines) delete m;
        machines.clear();
        objectives.reset();
        PlayerFixture::TearDown();
    }

    // A jetpack (instance {0x7E, 0, 0, n}) lying at the position, facing
    // +z: climbs at 4 m/s² to 3 m/s, brakes at 2 m/s², sinks at 1 m/s, to
    // at most 5 m/s; 6 m/s² forward to 8 m/s with drag 0.5; turns at
    // 90 degrees per second at once; offered within 2 m and 45 degrees; a
    // flight phantom of radius 0.6; wall hits above 1 m/s; weapon switch
    // 500 ms, gun every 66 ms, rockets every 1 s.
    Jetpack* MakeJetpack(uint32_t n, const QvV3d& pos, bool projectile = true,
                         const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix(pos);
        b.Create("Jetpack").Instance(Guid(0x7E, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("Jetpack").F32(0, 4.0f).F32(1, 2.0f).F32(2, 3.0f).F32(3, 1.0f).F32(4, 5.0f);
        b.F32(5, 6.0f).F32(6, 0.5f).F32(7, 8.0f).U32(9, 1).F32(11, 90.0f).F32(12, 1.0f);
        b.F32(16, 2.0f).F32(17, 45.0f).F32(18, 0.6f).F32(20, 1.0f).F32(21, 500.0f).F32(22, 0.066f).F32(38, 1.0f);
        b.F32(23, 10.0f).F32(33, 50.0f).F32(44, 4.0f).F32(45, 60.0f);
        if (projectile) b.Command(32, &kProjectile, sizeof(Guid));
        if (more) more(b);
        Create(b);
        return Find<Jetpack>(Guid(0x7E, 0, 0, n));
    }
    // Time and the pads move on; the players' own trees do not run, so a
    // machine outside the tree has the player to itself.
    void PadTick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            g_gameTime.gameDeltaSeconds = kFrame;
            g_gameTime.gameMs += 33;
            g_gameTime.unscaledMs += 33;
            input->Update(kFrame);
            controllers->Update();
        }
    }
    // Running ticks of rendered frames, as the targeting searches count them.
    void Frames(int n = 1) {
        for (int i = 0; i < n; ++i) {
            TickAll();
            MainLoop::Render::CountFrame();
        }
    }
    // The jetpack machine in the player's tree, or null.
    static PlayerJetpackSM* TreeMachine(Player* p) {
        return static_cast<PlayerJetpackSM*>(FindMachine(p, PlayerJetpackSM::kClassID));
    }
    static std::string TreeState(Player* p) {
        PlayerJetpackSM* m = TreeMachine(p);
        return m != nullptr && m->GetStateName() != nullptr ? m->GetStateName() : "";
    }
    // Runs frames until the jetpack machine is in the state (at most the limit).
    std::string Until(Player* p, const char* wanted, int limit) {
        for (int i = 0; i < limit && TreeState(p) != wanted; ++i) Frames();
        return TreeState(p);
    }
    // The player beside the jetpack presses the action button and flies.
    void Mount(Player* p, Jetpack* j) {
        Frames(5);
        ASSERT_EQ(p->GetMountableEntity(), j);
        Press({.land = true});
        Frames();
        Press({});
        ASSERT_EQ(LowerBodyState(p), "jetpack");
        ASSERT_EQ(Until(p, "idle", 120), "idle");
    }
    // A machine on the player outside its tree, given the jetpack.
    PlayerJetpackSM* Machine(Player* p, Jetpack* j) {
        auto* m = MakeMachine<PlayerJetpackSM>(p);
        if (m == nullptr) return nullptr;
        machines.push_back(m);
        m->SetJetpack(j);
        return m;
    }
    void Release(PlayerJetpackSM* m) {
        std::erase(machines, m);
        delete m;
    }
    static void Send(StateMachine* m, uint32_t id, const MessageData* pData = nullptr) {
        m->HandleMessage(GetGameTimeMs(), kFrame, 0, id, pData);
    }
    static MessageData Int(int32_t value) {
        MessageData d;
        d.m_typeID = c_SMIntDataID;
        d.m_int = value;
        return d;
    }
    // The pad by logical button: 3 left trigger, 5 right trigger, 10 X,
    // 11 B, 12 Y, 13 A.
    struct Buttons {
        bool hover = false, fire = false, swap = false, descend = false, land = false, climb = false;
        int16_t lx = 0, ly = 0;
    };
    static void Press(const Buttons& b) {
        platform::input::PadState state;
        state.analog[platform::input::kAnalogLeftTrigger] = b.hover ? 255 : 0;
        state.analog[platform::input::kAnalogRightTrigger] = b.fire ? 255 : 0;
        state.analog[platform::input::kAnalogY] = b.land ? 255 : 0;
        state.analog[platform::input::kAnalogA] = b.climb ? 255 : 0;
        state.analog[platform::input::kAnalogX] = b.swap ? 255 : 0;
        state.analog[platform::input::kAnalogB] = b.descend ? 255 : 0;
        state.thumbLX = b.lx;
        state.thumbLY = b.ly;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    }

    std::unique_ptr<ObjectiveManager> objectives;
    std::vector<PlayerJetpackSM*> machines;
};

TEST_F(PlayerJetpackTest, BothTablesAreBuiltAsTheFlightRuns) {
    const std::vector<StateShape> jetpack = {
        {"enterJetpack", {"3:64", "21", "29", "32:1", "20", "23", "1"}, {}, {"29", "22"}, {"1>takeOff"}},
        {"takeOff", {"7"}, {"18", "17", "19", "20"}, {}, {"6:64>death", "3>idle"}},
        {"idle", {}, {"34", "18", "17", "19", "20"}, {},
         {"6:64>death", "9>jetpackMovement", "11>land", "13>hitwall", "6:1>pain"}},
        {"jetpackMovement", {"8"}, {"18", "17", "19", "20"}, {},
         {"6:64>death", "10>idle", "11>land", "13>hitwall", "6:1>pain"}},
        {"land", {"25", "7"}, {"18", "19", "20"}, {}, {"6:64>death", "12>takeOff", "7>exitJetpack"}},
        {"hitwall", {"35"}, {"18", "19", "20"}, {"36"}, {"6:64>death", "7>idle"}},
        {"exitJetpack", {"27", "32:2"}, {"26", "20"}, {"28"}, {"7>end"}},
        {"pain", {"31"}, {"18", "17", "19", "20"}, {}, {"6:64>death", "7>idle"}},
        {"death", {"1"}, {}, {"33"}, {"1>idle"}},
        {"end", {"32:0", "20", "24", "2"}, {}, {}, {}},
    };
    EXPECT_EQ(Shape(PlayerJetpackSM::kTableName, jetpack.size()), jetpack);
    const std::vector<StateShape> death = {
        {"start", {"17"}, {"18"}, {}, {"7>delay"}},
        {"delay", {}, {"18"}, {"19"}, {"2>exit"}},
        {"exit", {"2"}, {}, {}, {}},
    };
    EXPECT_EQ(Shape(PlayerJetpackDeathSM::kTableName, death.size()), death);
}

TEST_F(PlayerJetpackTest, StrappingOnTakesThePlayerAndDestructionGivesEverythingBack) {
    Player* p = MakePlayer();
    Jetpack* j = MakeJetpack(1, {0, 0, 1});
    ASSERT_TRUE(p != nullptr && j != nullptr);
    p->SetCrouched(true);
    CharacterProxy* proxy = p->GetCharacterProxy();
    PlayerJetpackSM* m = Machine(p, j);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerJetpackSM::STATE_FLAG_ON_JETPACK));
    EXPECT_FALSE(p->IsStateFlagSet(Sentient::STATE_FLAG_CROUCHED));
    EXPECT_TRUE(p->IsStatusSwitchSet(Player::STATUS_HELD_ITEM) && p->IsStatusSwitchSet(Player::STATUS_USE_PROMPT));
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags(), 0u);
    EXPECT_EQ(*p->GetLogicalInfo(), 1u);
    EXPECT_FLOAT_EQ(m->GetVerticalSpeed(), 1.0f);

    // Put on: the jetpack is worn and the proxy flies without gravity.
    Send(m, PlayerJetpackSM::kJetpackMsg_PutOn);
    EXPECT_EQ(j->GetOwner(), p);
    EXPECT_EQ(j->GetPhantom()->GetWorld(), nullptr);
    EXPECT_TRUE(proxy->HasNoGravity());
    const QvV3d at = p->GetAt();
    Send(m, PlayerJetpackSM::kJetpackMsg_StrapOn);
    ASSERT_NE(m->GetPhantom(), nullptr);
    EXPECT_EQ(proxy->GetActivePhantom(), m->GetPhantom());
    EXPECT_EQ(m->GetPhantom()->GetCollidable()->GetCollisionFilterInfo(), CollisionFilter::MakeFilterInfo(2, 19, p->GetCollisionId()));
    EXPECT_NEAR(QvV3dDot(p->GetAt(), at), -1.0f, 1e-5f) << "turned to face the other way";
    Send(m, PlayerJetpackSM::kJetpackMsg_PushCamera);
    ASSERT_NE(m->GetCameraInfo(), nullptr);
    EXPECT_EQ(m->GetCameraInfo()->GetTarget(), p);
    EXPECT_EQ(m->GetCameraInfo()->GetJetpack(), j);

    // Destruction in the air: cameras, phantom, drop, gravity, permissions.
    j->SetPosition({3, 0, 3});
    Release(m);
    EXPECT_FALSE(p->IsStateFlagSet(PlayerJetpackSM::STATE_FLAG_ON_JETPACK));
    EXPECT_EQ(proxy->GetActivePhantom(), proxy->GetStandPhantom());
    EXPECT_EQ(j->GetOwner(), nullptr);
    EXPECT_NE(j->GetPhantom()->GetWorld(), nullptr) << "back in the level";
    EXPECT_FALSE(proxy->HasNoGravity());
    EXPECT_FALSE(p->IsStatusSwitchSet(Player::STATUS_HELD_ITEM) || p->IsStatusSwitchSet(Player::STATUS_USE_PROMPT));
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags(), 15u);
    EXPECT_EQ(*p->GetLogicalInfo(), 63u);

    // Taking it off by the table's messages drops it with gravity back on.
    m = Machine(p, j);
    Send(m, PlayerJetpackSM::kJetpackMsg_PutOn);
    Send(m, PlayerJetpackSM::kJetpackMsg_StrapOn);
    Send(m, PlayerJetpackSM::kJetpackMsg_TakeOff);
    EXPECT_EQ(m->GetPhantom(), nullptr);
    EXPECT_EQ(proxy->GetActivePhantom(), proxy->GetStandPhantom());
    EXPECT_TRUE(proxy->HasNoGravity());
    Send(m, PlayerJetpackSM::kJetpackMsg_Drop);
    EXPECT_FALSE(proxy->HasNoGravity());
    EXPECT_EQ(j->GetOwner(), nullptr);
    EXPECT_NE(j->GetPhantom()->GetWorld(), nullptr);
}

TEST_F(PlayerJetpackTest, MisuseIsReportedAndChangesNothing) {
    Player* p = MakePlayer();
    Jetpack* j = MakeJetpack(1, {0, 0, 1}, false);
    ASSERT_TRUE(p != nullptr && j != nullptr);
    test::RecordingAssertHandler asserts;
    auto* bare = MakeMachine<PlayerJetpackSM>(p);
    ASSERT_NE(bare, nullptr);
    bare->SetJetpack(nullptr);
    EXPECT_EQ(bare->GetJetpack(), nullptr);
    Send(bare, PlayerJetpackSM::kJetpackMsg_PutOn);  // no jetpack to put on: nothing breaks
    delete bare;
    EXPECT_EQ(AssertTexts(asserts), test::Reported({"pJetpack"}));

    asserts.reports.clear();
    PlayerJetpackSM* m = Machine(p, j);
    Send(m, PlayerJetpackSM::kJetpackMsg_PopCameras);
    Send(m, PlayerJetpackSM::kJetpackMsg_PushCamera);
    JetpackCameraInfo* first = m->GetCameraInfo();
    Send(m, PlayerJetpackSM::kJetpackMsg_PushCamera);
    EXPECT_EQ(m->GetCameraInfo(), first);
    Send(m, PlayerJetpackSM::kJetpackMsg_StrapOn);
    auto* phantom = m->GetPhantom();
    Send(m, PlayerJetpackSM::kJetpackMsg_StrapOn);
    EXPECT_EQ(m->GetPhantom(), phantom);
    const MessageData two = Int(2);
    Send(m, PlayerJetpackSM::kJetpackMsg_SetAudioMode, &two);
    Send(m, PlayerJetpackSM::kJetpackMsg_SetAudioMode);
    MessageData notInt = two;
    notInt.m_typeID = 0;
    Send(m, PlayerJetpackSM::kJetpackMsg_SetAudioMode, &notInt);
    EXPECT_EQ(m->GetAudioRecord().mode, 2);
    EXPECT_EQ(AssertTexts(asserts),
              test::Reported({"m_pJetpackCameraInfo", "!m_pJetpackCameraInfo", "!m_pPlayerJetpackPhantom",
                              "pMsgData && pMsgData->m_typeID == StateMachineSys::c_SMIntDataID",
                              "pMsgData && pMsgData->m_typeID == StateMachineSys::c_SMIntDataID"}));

    // Rockets without a projectile: the time is taken, nothing is fired.
    Send(m, PlayerJetpackSM::kJetpackMsg_PutOn);
    asserts.reports.clear();
    Press({.swap = true});
    PadTick();
    m->Fly(kFrame);
    EXPECT_EQ(m->GetWeaponIndex(), uint32_t{PlayerJetpackSM::WEAPON_ROCKET_LAUNCHER});
    Press({.fire = true});
    PadTick(20);
    m->Fly(kFrame);
    EXPECT_EQ(AssertTexts(asserts), test::Reported({"No projectile selected for this jetpack!"}));
}

TEST_F(PlayerJetpackTest, WeaponsFireByTheirIntervalsAfterTheSwitchDelay) {
    Player* p = MakePlayer();
    Jetpack* j = MakeJetpack(1, {0, 0, 1});
    Jetpack* quick = MakeJetpack(2, {5, 0, 1}, true, [](AttributePacketBuilder& b) {
        b.Section("Jetpack").F32(21, 0.0f).F32(22, 0.0f).F32(38, 0.0f);
    });
    ASSERT_TRUE(p != nullptr && j != nullptr && quick != nullptr);
    auto rounds = [this] { return objectives->GetMetric(eGM_ROUNDS_FIRED, 0); };
    auto fly = [this](PlayerJetpackSM* m, int updates) {
        for (int i = 0; i < updates; ++i) {
            PadTick();
            m->Fly(kFrame);
        }
    };
    PlayerJetpackSM* m = Machine(p, j);
    Send(m, PlayerJetpackSM::kJetpackMsg_PutOn);
    PadTick(10);  // past the first interval from game time 0
    // The gun every 66 ms: every second update of 33 ms.
    Press({.fire = true});
    float start = rounds();
    fly(m, 30);
    EXPECT_GE(rounds() - start, 14.0f);
    EXPECT_LE(rounds() - start, 16.0f);
    // Switching restarts the 0.5 s delay: no rocket before it although the
    // rocket's own interval has long passed, then one a second.
    Press({.fire = true, .swap = true});
    start = rounds();
    fly(m, 1);
    EXPECT_EQ(m->GetWeaponIndex(), uint32_t{PlayerJetpackSM::WEAPON_ROCKET_LAUNCHER});
    Press({.fire = true});
    int firstRocket = -1;
    for (int i = 1; i <= 50; ++i) {
        fly(m, 1);
        if (firstRocket < 0 && rounds() > start) firstRocket = i;
    }
    EXPECT_EQ(firstRocket, 16) << "15 updates are 495 ms";
    EXPECT_EQ(rounds() - start, 2.0f);
    Release(m);

    // No intervals and no delay: one shot each update the button is held.
    m = Machine(p, quick);
    Send(m, PlayerJetpackSM::kJetpackMsg_PutOn);
    start = rounds();
    fly(m, 10);
    EXPECT_EQ(rounds() - start, 10.0f);
}

TEST_F(PlayerJetpackTest, FlightClimbsTurnsLocksOnAndFeedsTheAnimationAndSound) {
    Player* p = MakePlayer();
    Jetpack* j = MakeJetpack(1, {0, 0, 1});
    ASSERT_TRUE(p != nullptr && j != nullptr);
    PlayerJetpackSM* m = Machine(p, j);
    Send(m, PlayerJetpackSM::kJetpackMsg_PutOn);
    const MessageData flying = Int(1);
    Send(m, PlayerJetpackSM::kJetpackMsg_SetAudioMode, &flying);
    Press({.climb = true});
    for (int i = 0; i < 30; ++i) {
        PadTick();
        m->Fly(kFrame);
        Send(m, PlayerJetpackSM::kJetpackMsg_ApplyVelocity);
    }
    EXPECT_FLOAT_EQ(m->GetVerticalSpeed(), 3.0f);
    EXPECT_FLOAT_EQ(m->GetDesiredVelocity().y, 3.0f);
    EXPECT_FLOAT_EQ(p->GetCCTVariables()->values[7], 1.0f);
    Send(m, PlayerJetpackSM::kJetpackMsg_UpdateAudio);
    const JetpackAudioRecord& r = m->GetAudioRecord();
    EXPECT_EQ(r.mode, 1);
    EXPECT_EQ(r.climbLevel, 32767);
    EXPECT_EQ(r.thrustLevel, 32767);
    EXPECT_TRUE(m->GetFlags() & PlayerJetpackSM::FLAG_VERTICAL_INPUT);

    // The stick turns the player at up to 90 degrees per second.
    const QvV3d at = p->GetAt();
    Press({.lx = 32767});
    PadTick();
    m->Fly(kFrame);
    EXPECT_NEAR(std::acos(std::fmin(QvV3dDot(at, p->GetAt()), 1.0f)), 3.0f * 0.017453292f, 1e-3f);
    EXPECT_NE(m->GetTurnRate(), 0.0f);

    // Lock-on: the camera is pushed once for the target, the player turns
    // toward it by at most the turn rate; a new target pops it at once and
    // pushes again on the next update.
    Player* a = MakePlayer(2, nullptr, {0, 0, -10});
    Player* b = MakePlayer(3, nullptr, {10, 0, 0});
    ASSERT_TRUE(a != nullptr && b != nullptr);
    Press({.hover = true});
    p->SetTarget(a);
    p->SetStateFlag(Sentient::STATE_FLAG_TARGETING);
    PadTick();
    m->Fly(kFrame);
    ASSERT_TRUE(m->IsLockOnCameraPushed());
    TargetingCameraInfo* lockOn = m->GetLockOnCameraInfo();
    ASSERT_NE(lockOn, nullptr);
    EXPECT_EQ(lockOn->GetSettings()->m_target.Get(), a);
    EXPECT_FLOAT_EQ(lockOn->GetSettings()->m_fov, 60.0f);
    EXPECT_FLOAT_EQ(lockOn->GetSettings()->m_distance, 4.0f);
    EXPECT_FLOAT_EQ(m->GetTurnRate(), 0.0f);
    const QvV3d before = p->GetAt();
    const QvV3d toA = QvV3dScaled(QvV3dDifference(a->GetPosition(), p->GetPosition()), 0.1f);
    PadTick();
    m->Fly(kFrame);
    EXPECT_EQ(m->GetLockOnCameraInfo(), lockOn);
    EXPECT_NEAR(std::acos(std::fmin(QvV3dDot(before, p->GetAt()), 1.0f)), 3.0f * 0.017453292f, 1e-3f);
    EXPECT_GT(QvV3dDot(p->GetAt(), toA), QvV3dDot(before, toA)) << "toward the target";
    p->SetTarget(b);
    PadTick();
    m->Fly(kFrame);
    EXPECT_FALSE(m->IsLockOnCameraPushed());
    PadTick();
    m->Fly(kFrame);
    ASSERT_TRUE(m->IsLockOnCameraPushed());
    EXPECT_EQ(m->GetLockOnCameraInfo()->GetSettings()->m_target.Get(), b);
    Send(m, PlayerJetpackSM::kJetpackMsg_Land);
    EXPECT_FALSE(m->IsLockOnCameraPushed());
    EXPECT_EQ(m->GetDesiredVelocity().y, 0.0f);
}

// The level's jetpack from the walk up to the drop: the action button
// beside it straps it on; the flight climbs, hovers, refuses to land high
// up, fires both weapons, descends and lands on landable ground, where the
// jetpack is left as a target again.
TEST_F(PlayerJetpackTest, AFlightFromTheLevelsJetpackBackToTheGround) {
    AddSurface({-8, 0.01f, -8}, {-8, 0.01f, 8}, {8, 0.01f, 8}, {8, 0.01f, -8}, 1);
    Jetpack* j = MakeJetpack(1, {0, 0, 0});
    Player* p = MakePlayer(1, nullptr, {0, 0, 1.5f});
    ASSERT_TRUE(j != nullptr && p != nullptr);
    test::RecordingAssertHandler asserts;
    auto machine = [p] { return TreeMachine(p); };
    auto state = [p] { return TreeState(p); };
    Mount(p, j);
    EXPECT_EQ(j->GetOwner(), p);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerJetpackSM::STATE_FLAG_ON_JETPACK));
    EXPECT_NE(machine()->GetCameraInfo(), nullptr);
    EXPECT_NE(machine()->GetPhantom(), nullptr);
    EXPECT_EQ(machine()->GetAudioRecord().mode, 1);

    Press({.climb = true});
    Frames(30);
    EXPECT_GT(p->GetPosition().y, 1.0f);
    Press({.hover = true});
    Frames(60);
    EXPECT_LT(std::fabs(machine()->GetVerticalSpeed()), 0.2f);
    Press({.hover = true, .land = true});
    Frames(3);
    EXPECT_EQ(state(), "idle") << "no landing high up";

    Press({.hover = true, .fire = true});
    Frames(10);
    EXPECT_GT(objectives->GetMetric(eGM_ROUNDS_FIRED, 0), 1.0f);
    EXPECT_EQ(machine()->GetWeaponIndex(), 0u);
    Press({.hover = true, .swap = true});
    Frames();
    const float beforeRocket = objectives->GetMetric(eGM_ROUNDS_FIRED, 0);
    Press({.hover = true, .fire = true});
    Frames(30);
    EXPECT_EQ(objectives->GetMetric(eGM_ROUNDS_FIRED, 0) - beforeRocket, 1.0f) << "one rocket after the switch delay";
    EXPECT_EQ(machine()->GetWeaponIndex(), 1u);

    Press({.descend = true});
    for (int i = 0; i < 240 && !p->GetCharacterProxy()->IsSupported(); ++i) Frames();
    EXPECT_TRUE(p->GetCharacterProxy()->IsSupported());
    Press({.land = true});
    EXPECT_EQ(Until(p, "land", 30), "land");
    Press({});
    for (int i = 0; i < 240 && machine() != nullptr; ++i) Frames();
    EXPECT_EQ(machine(), nullptr);
    EXPECT_EQ(LowerBodyState(p), "idle");
    EXPECT_EQ(j->GetOwner(), nullptr);
    ASSERT_NE(j->GetPhantom(), nullptr);
    EXPECT_NE(j->GetPhantom()->GetWorld(), nullptr);
    EXPECT_FALSE(p->GetCharacterProxy()->HasNoGravity());
    const QvV3d dropped = j->GetPosition();
    EXPECT_LT(QvV3dLengthOf(QvV3dDifference(QvV3d{dropped.x, 0, dropped.z}, QvV3d{p->GetPosition().x, 0, p->GetPosition().z})), 1.0f)
        << "left where the player took it off";
    EXPECT_TRUE(asserts.reports.empty()) << AssertTexts(asserts).front();
}

// Killed in the air: the death is counted once, the view freezes on the death
// camera, the player sinks at 1 m/s, and after the animation and a little
// over two seconds he is whole again on the jetpack where he fell.
TEST_F(PlayerJetpackTest, DeathInTheAirFreezesTheViewAndRespawnsAfterTwoSeconds) {
    Jetpack* j = MakeJetpack(1, {0, 0, 0});
    Player* p = MakePlayer(1, nullptr, {0, 0, 1.5f});
    ASSERT_TRUE(j != nullptr && p != nullptr);
    Mount(p, j);
    Press({.climb = true});
    Frames(20);
    Press({});
    const float deaths = objectives->GetMetric(eGM_PLAYER_DEATHS, 0);
    Damage(p, 10000.0f);
    Frames();
    ASSERT_EQ(TreeState(p), "death");
    auto* death = static_cast<PlayerJetpackDeathSM*>(FindMachine(p, PlayerJetpackDeathSM::kClassID));
    ASSERT_NE(death, nullptr);
    EXPECT_EQ(objectives->GetMetric(eGM_PLAYER_DEATHS, 0) - deaths, 1.0f) << "one death, counted once";
    EXPECT_EQ(*p->GetLogicalInfo(), 0u);
    JetpackDeathCameraInfo* info = death->GetCameraInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetTarget(), p);
    EXPECT_STREQ(info->GetName(), "Jetpack Death Camera");

    // Once the blend of 0.5 s is over, the death camera keeps the place
    // and look it started with while the player falls.
    Frames(20);
    const QvV3d view = *CameraManager::GetSingleton().GetCameraPosition(0);
    QvV3d fall{0, 0, 0};
    p->GetCharacterProxy()->GetDesiredVelocity(fall);
    EXPECT_FLOAT_EQ(fall.y, p->GetCharacterProxy()->IsSupported() ? 0.0f : -1.0f);
    const float height = p->GetPosition().y;
    Frames(10);
    EXPECT_LT(p->GetPosition().y, height);
    const QvV3d later = *CameraManager::GetSingleton().GetCameraPosition(0);
    EXPECT_FLOAT_EQ(later.y, view.y);

    // The animation (six frames) then strictly more than 2.0 s.
    int frames = 31;
    while (FindMachine(p, PlayerJetpackDeathSM::kClassID) != nullptr && frames < 200) {
        Frames();
        ++frames;
    }
    EXPECT_GE(frames, 66);
    EXPECT_LE(frames, 72);
    EXPECT_EQ(TreeState(p), "idle");
    EXPECT_FALSE(p->IsDead());
    EXPECT_FLOAT_EQ(p->GetHealthRecord()->GetHealth(), p->GetHealthRecord()->GetMaxHealth());
    EXPECT_TRUE(p->IsStateFlagSet(PlayerJetpackSM::STATE_FLAG_ON_JETPACK));
    EXPECT_EQ(*p->GetLogicalInfo() & 1u, 1u);
    EXPECT_NEAR(p->GetPosition().x, 0.0f, 0.5f) << "no checkpoint: he stays where he fell";
    EXPECT_EQ(j->GetOwner(), p);
}

// The hit's side picks the pain animation; a damage of type 8 is a big hit.
TEST_F(PlayerJetpackTest, PainPlaysTheHitFromItsSide) {
    Player* p = MakePlayer();
    Jetpack* j = MakeJetpack(1, {0, 0, 5});
    ASSERT_TRUE(p != nullptr && j != nullptr);
    PlayerJetpackSM* m = Machine(p, j);
    const QvV3d at = p->GetAt(), right = p->GetRight();
    struct Case {
        QvV3d from;
        uint32_t type;
        const char* anim;
    } cases[] = {
        {at, 1, "jetpack_s_light_hit_forward"},
        {QvV3dScaled(at, -1.0f), 1, "jetpack_s_light_hit_back"},
        {QvV3dScaled(right, -1.0f), 1, "jetpack_s_light_hit_right"},
        {right, 1, "jetpack_s_light_hit_left"},
        {QvV3dSum(at, QvV3d{0, 5, 0}), 8, "jetpack_s_light_bighit_forward"},
        {QvV3dScaled(right, -1.0f), 8, "jetpack_s_light_bighit_right"},
    };
    for (const Case& c : cases) {
        const QvV3d from = QvV3dSum(p->GetPosition(), c.from);
        DamageData d(nullptr, nullptr, 1.0f, c.type, &from, nullptr, nullptr, nullptr, 0);
        p->GetHealthRecord()->TakeDamage(d, GetGameTimeMs(), kFrame);
        Send(m, PlayerJetpackSM::kJetpackMsg_PlayPain);
        EXPECT_TRUE(p->IsAnimPlaying(c.anim)) << c.anim;
    }
}

// A wall hit needs the speed before the contact and the speed into the
// wall both above the wall hit speed (1 m/s); the side decides the flag.
TEST_F(PlayerJetpackTest, WallHitsNeedSpeedIntoTheWallAndTellTheSide) {
    AddSurface({1.5f, 0, -3}, {1.5f, 0, 3}, {1.5f, 4, 3}, {1.5f, 4, -3}, 0);
    AddSurface({-1.5f, 0, 3}, {-1.5f, 0, -3}, {-1.5f, 4, -3}, {-1.5f, 4, 3}, 0);
    struct Case {
        float vx;
        bool hit;
    } cases[] = {{3.0f, true}, {-3.0f, true}, {0.8f, false}};
    uint32_t sides[2] = {0, 0};
    for (const Case& c : cases) {
        const uint32_t n = 1 + uint32_t(&c - cases);
        Player* p = MakePlayer(n, nullptr, {0, 0.2f, 0});
        Jetpack* j = MakeJetpack(n, {20, 0, 20});
        ASSERT_TRUE(p != nullptr && j != nullptr);
        PlayerJetpackSM* m = Machine(p, j);
        Send(m, PlayerJetpackSM::kJetpackMsg_PutOn);
        CharacterProxy* proxy = p->GetCharacterProxy();
        bool hit = false;
        int contacts = 0;
        for (int i = 0; i < 45 && !hit; ++i) {
            proxy->SetVelocity({c.vx, 0, 0});
            proxy->Update(kFrame);
            int count = 0;
            if (proxy->GetManifold(count) != nullptr) contacts += count;
            hit = m->HitWall();
        }
        EXPECT_EQ(hit, c.hit) << c.vx;
        if (!c.hit) {
            EXPECT_GT(contacts, 0) << "it did reach the wall";
            EXPECT_EQ(m->GetFlags() & PlayerJetpackSM::FLAGS_HIT, 0u);
        } else {
            sides[c.vx > 0 ? 0 : 1] = m->GetFlags() & PlayerJetpackSM::FLAGS_HIT;
        }
        Release(m);
        madePlayers.erase(std::remove(madePlayers.begin(), madePlayers.end(), p), madePlayers.end());
        p->GetStateMachineTree().RemoveRoot();
        delete p;
    }
    const uint32_t right = PlayerJetpackSM::FLAG_HIT_WALL_RIGHT, left = PlayerJetpackSM::FLAG_HIT_WALL_LEFT;
    EXPECT_TRUE((sides[0] == right && sides[1] == left) || (sides[0] == left && sides[1] == right))
        << sides[0] << " " << sides[1];
}

// Standing on ground whose surface lacks the landable flag, the land
// button does nothing: the jetpack stays on.
TEST_F(PlayerJetpackTest, PlainGroundIsNoPlaceToLand) {
    AddSurface({-8, 0.01f, -8}, {-8, 0.01f, 8}, {8, 0.01f, 8}, {8, 0.01f, -8}, 0);
    Jetpack* j = MakeJetpack(1, {0, 0, 0});
    Player* p = MakePlayer(1, nullptr, {0, 0, 1.5f});
    ASSERT_TRUE(j != nullptr && p != nullptr);
    Mount(p, j);
    Press({.descend = true});
    for (int i = 0; i < 120 && !p->GetCharacterProxy()->IsSupported(); ++i) Frames();
    ASSERT_TRUE(p->GetCharacterProxy()->IsSupported());
    Press({.land = true});
    Frames(10);
    EXPECT_NE(TreeState(p), "land");
    EXPECT_EQ(j->GetOwner(), p);
    EXPECT_FALSE(TreeMachine(p)->CanLand());
}

// The player's HUD text lines as the 2D pass draws them.
class TextRecordingHUD : public DebugHUD {
public:
    void DrawText(float, float, const char* pText) override { lines.emplace_back(pText); }
    std::vector<std::string> Lines(uint32_t player) {
        lines.clear();
        DrawWeapon(player);
        DrawPrompt(player);
        return lines;
    }
    std::vector<std::string> lines;
};

// In flight the HUD names the selected weapon and, only while the player
// stands where he may land, the landing prompt; dropping the jetpack
// empties both lines.
TEST_F(PlayerJetpackTest, TheHUDNamesTheWeaponAndPromptsTheLanding) {
    TextRecordingHUD hud;
    AddSurface({-8, 0.01f, -8}, {-8, 0.01f, 8}, {8, 0.01f, 8}, {8, 0.01f, -8}, 1);
    Jetpack* j = MakeJetpack(1, {0, 0, 0});
    Player* p = MakePlayer(1, nullptr, {0, 0, 1.5f});
    ASSERT_TRUE(j != nullptr && p != nullptr);
    const uint32_t index = p->GetPlayerIndex();
    EXPECT_TRUE(hud.Lines(index).empty());
    Mount(p, j);
    Press({.climb = true});
    Frames(30);
    ASSERT_GT(p->GetPosition().y, 1.0f);
    Press({.hover = true});
    Frames(5);
    using Lines = std::vector<std::string>;
    EXPECT_EQ(hud.Lines(index), Lines{PlayerJetpackSM::kGunName});
    Press({.hover = true, .swap = true});
    Frames();
    Press({.hover = true});
    Frames();
    EXPECT_EQ(hud.Lines(index), Lines{PlayerJetpackSM::kRocketName});

    Press({.descend = true});
    for (int i = 0; i < 240 && !p->GetCharacterProxy()->IsSupported(); ++i) Frames();
    ASSERT_TRUE(p->GetCharacterProxy()->IsSupported());
    Press({});
    Frames();
    EXPECT_EQ(hud.Lines(index), (Lines{PlayerJetpackSM::kRocketName, PlayerJetpackSM::kLandPrompt}));

    Press({.land = true});
    ASSERT_EQ(Until(p, "land", 30), "land");
    Press({});
    for (int i = 0; i < 240 && TreeMachine(p) != nullptr; ++i) Frames();
    ASSERT_EQ(TreeMachine(p), nullptr);
    EXPECT_TRUE(hud.Lines(index).empty());
}

}  // namespace
