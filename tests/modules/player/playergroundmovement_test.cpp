// The player on foot: the turn law and blend inputs, the animation names by
// item and stance, and a scripted pad driving the whole tree: idle, turn,
// walk, crouch, stop, damage and death.
#include "modules/player/groundmovement/playergroundmovement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "modules/gun/gun.h"
#include "modules/npc/combatnpc.h"
#include "modules/player/combat/playerdeathstates.h"
#include "modules/player/combat/playeruseitemsm.h"
#include "modules/player/diveroll/playerdiverollsm.h"
#include "modules/player/targetlockedon/playertargetlockedonsm.h"
#include "modules/scoring/objectivemanager.h"
#include "tests/modules/player/playerfixture.h"

namespace {

using test::PlayerFixture;
using test::PlayerIdleSM;
using test::PlayerWalkRunSM;

constexpr float kDt = 1.0f / 30.0f;

TEST(PlayerGroundMovementLaw, TurnsAtMostTheRateSlowerForSmallErrorsAndBlendsBeyondFiveDegrees) {
    struct Turn {
        float delta, want;
    };
    const Turn turns[] = {
        {120.0f, 12.0f},                     // the whole rate: 360 x 1/30
        {-120.0f, -12.0f},
        {45.0f, 12.0f * (0.65f * 0.5f + 0.35f)},  // 8.1: slowed below the slow-turn angle
        {4.0f, 4.0f * kDt},                  // under its maximum (about 4.55): delta x dt
    };
    for (const Turn& t : turns)
        EXPECT_NEAR(PlayerGroundMovement::TurnFor(t.delta, kDt, 360.0f, 90.0f, 0.35f), t.want, 1e-5f) << t.delta;
    struct Blend {
        float delta, want;
    };
    const Blend blends[] = {{3.0f, 0.0f}, {5.0f, 0.0f}, {-5.0f, 0.0f}, {10.0f, 10.0f / 70.0f * 0.75f}, {-200.0f, -0.75f}};
    for (const Blend& b : blends) EXPECT_FLOAT_EQ(PlayerGroundMovement::BlendTargetFor(b.delta), b.want) << b.delta;
    EXPECT_FLOAT_EQ(PlayerGroundMovement::Wrap180(190.0f), -170.0f);
    EXPECT_FLOAT_EQ(PlayerGroundMovement::Wrap180(-540.0f), -180.0f);
    EXPECT_EQ(PlayerGroundMovement::Wrap180(NAN), 0.0f);
}

TEST(PlayerGroundAnimations, NamesFollowTheItemClassAndStance) {
    struct Row {
        uint32_t cls;
        bool crouched;
        const char* idle;
        const char* walk;
    };
    const Row rows[] = {
        {0, false, "unarmed_s_baseidle", "unarmed_s_walk_run"}, {0, true, "unarmed_c_idle_alert", "unarmed_c_run"},
        {1, false, "pistol_s_ready_idle", "pistol_s_ready_walk_run"}, {1, true, "pistol_c_ready_idle", "pistol_c_ready_run"},
        {3, false, "rifle_s_ready_idle", "rifle_s_ready_walk_run"}, {4, false, "unarmed_s_grenade_idle", "unarmed_s_walk_run"},
        {4, true, "unarmed_c_idle_alert", "unarmed_c_run"},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(PlayerIdleSM::IdleAnimFor(r.cls, r.crouched, 1000), r.idle) << r.cls << r.crouched;
        EXPECT_STREQ(PlayerWalkRunSM::WalkRunAnimFor(r.cls, r.crouched), r.walk) << r.cls << r.crouched;
    }
    // The first second of the game clock has the start idles.
    EXPECT_STREQ(PlayerIdleSM::IdleAnimFor(1, false, 999), "pistol_s_ready_idle_start");
    EXPECT_STREQ(PlayerIdleSM::IdleAnimFor(2, true, 999), "rifle_s_ready_baseidle");
    EXPECT_STREQ(PlayerIdleSM::IdleAnimFor(0, true, 0), "unarmed_s_baseidle_start");
    EXPECT_EQ(PlayerIdleSM::ReloadAnimFor(0, false), nullptr);
    EXPECT_STREQ(PlayerIdleSM::ReloadAnimFor(4, true), "unarmed_s_drawbelt_grenade");
    PlayerUpperBodyAnim set[3];
    PlayerWalkRunSM::UpperBodyAnimsFor(2, true, set);
    EXPECT_STREQ(set[0].name, "rifle_c_aim_cover_shoot");
    EXPECT_STREQ(set[2].name, "smg_s_aim_reload") << "the first rifle class reloads as the smg, crouched too";
    PlayerWalkRunSM::UpperBodyAnimsFor(4, false, set);
    EXPECT_EQ(set[0].name, nullptr);
    EXPECT_STREQ(set[1].name, "unarmed_s_grenade_idle");
    EXPECT_STREQ(PlayerWalkRunSM::StopAnimFor(3), "rifle_s_ready_run_to_idle_short");
}

class PlayerOnFootTest : public PlayerFixture {
protected:
    Player* Start() {
        Player* p = MakePlayer(1);
        if (p != nullptr) Ticks(2);
        return p;
    }
    static float Heading(Player* p) {
        const QvV3d at = p->GetAt();
        return std::atan2(at.x, at.z) * PlayerGroundMovement::kRadiansToDegrees;
    }
    // Where the stick points the player: the camera's yaw plus the stick's angle.
    float StickHeading(Player* p) const {
        const QvV3d* camera = CameraManager::GetSingleton().GetCameraAt(p->GetPlayerIndex());
        return PlayerGroundMovement::Wrap180((camera->y + controllers->GetStickAngle(0, 0)) *
                                             PlayerGroundMovement::kRadiansToDegrees);
    }
};

TEST_F(PlayerOnFootTest, UnderAScriptedPadThePlayerIdlesTurnsWalksCrouchesAndStops) {
    Player* p = Start();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LowerBodyState(p), "idle");
    EXPECT_TRUE(p->IsAnimPlaying("unarmed_s_baseidle"));

    // The stick to one side: the player walks and turns toward it, at most
    // 12 degrees a frame.
    Pad(0, false, 32767, 0);
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "walkRun");
    float before = Heading(p);
    Ticks(2);
    ASSERT_NE(FindMachine(p, PlayerWalkRunSM::kClassID), nullptr);
    EXPECT_TRUE(p->IsStateFlagSet(PlayerWalkRunSM::STATE_FLAG_MOVING));
    EXPECT_TRUE(p->IsAnimPlaying("unarmed_s_walk_run"));
    const float step = std::fabs(PlayerGroundMovement::Wrap180(Heading(p) - before));
    EXPECT_GT(step, 0.0f);
    EXPECT_LE(step, 24.0f + 1e-3f);
    Ticks(40);
    // Below about 4.55 degrees an error only closes by delta x dt a frame.
    EXPECT_NEAR(PlayerGroundMovement::Wrap180(Heading(p) - StickHeading(p)), 0.0f, 4.6f) << "facing the stick";
    EXPECT_GT(p->GetCCTVariables()->values[0], 0.9f) << "the stick speed eased toward the full stick";
    const QvV3d walked = p->GetPosition();
    EXPECT_GT(std::hypot(walked.x, walked.z), 0.5f) << "the walk's root motion moved it";

    // The action button crouches at the next update, still walking.
    Pad(0, true, 32767, 0);
    TickAll();
    Pad(0, false, 32767, 0);
    TickAll();
    EXPECT_TRUE(p->IsStateFlagSet(Sentient::STATE_FLAG_CROUCHED));
    EXPECT_EQ(LowerBodyState(p), "walkRun");
    EXPECT_TRUE(p->IsAnimPlaying("unarmed_c_run"));

    // Let go while crouched: over 0.2 s later walk-run ends with no stop.
    Pad(0, false);
    Ticks(6);
    EXPECT_EQ(LowerBodyState(p), "walkRun");
    Ticks(2);
    EXPECT_EQ(LowerBodyState(p), "idle");
    EXPECT_TRUE(p->IsAnimPlaying("unarmed_c_idle_alert"));
    EXPECT_FALSE(p->IsStateFlagSet(PlayerWalkRunSM::STATE_FLAG_STOPPING));

    // Standing again and running, letting go plays the stop first.
    Pad(0, true);
    TickAll();
    Pad(0, false);
    TickAll();
    EXPECT_FALSE(p->IsStateFlagSet(Sentient::STATE_FLAG_CROUCHED));
    Pad(0, false, 0, 32767);
    Ticks(20);
    Pad(0, false);
    bool stopped = false;
    for (int i = 0; i < 20 && !stopped; ++i) {
        TickAll();
        stopped = p->IsStateFlagSet(PlayerWalkRunSM::STATE_FLAG_STOPPING);
    }
    EXPECT_TRUE(stopped) << "faster than 2.5 and standing";
    Ticks(20);
    EXPECT_EQ(LowerBodyState(p), "idle");

    // Damage takes the armour, then the health; a lethal blow reaches death.
    // (The pain reaction is held off: its machine comes later.)
    p->GetHealthRecord()->SetLastPainTime(GetGameTimeMs());
    Damage(p, 250.0f);
    EXPECT_EQ(p->GetHealthRecord()->GetArmour(), 0.0f);
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), 150.0f);
    Damage(p, 500.0f);
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "death");
}

using TOVU::StateMachineSys::PlayerDeathSM;
using TOVU::StateMachineSys::PlayerDiveRollSM;
using TOVU::StateMachineSys::PlayerFullBodyUseItemSM;
using TOVU::StateMachineSys::PlayerTargetLockedOnSM;

// The combat layer end to end: a pistol and a combat NPC ahead. The right
// trigger (logical button 5) fires until the clip is empty and a reload
// follows; the left trigger (button 3) locks on and the stick strafes; B
// (button 11) dives; a lethal blow plays the death and respawns the player
// 1.0 s after the death animation.
TEST_F(PlayerOnFootTest, UnderAScriptedPadThePlayerFiresReloadsLocksOnStrafesDivesDiesAndRespawns) {
    CClassFactory::Register("CombatNPC", CreateFromPacket<CombatNPC>, sizeof(CombatNPC));
    ObjectiveManager objectives;
    objectives.Start();
    Player* p = Start();
    ASSERT_NE(p, nullptr);
    test::AttributePacketBuilder npcPacket;
    const std::vector<uint8_t> at = test::LoadMatrix({0, 0, 6});
    npcPacket.Create("CombatNPC").Instance(Guid(0xC, 0, 0, 1)).CreationFlags(1);
    npcPacket.Section("CSystemCommands").Command(1, at.data(), uint32_t(at.size()));
    Create(npcPacket);
    auto* npc = Find<CombatNPC>(Guid(0xC, 0, 0, 1));
    ASSERT_NE(npc, nullptr);
    CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, npc);

    Gun* gun = MakeGun(1, 1, 3, 9, true);
    ASSERT_TRUE(gun != nullptr && gun->PickUp(p, false));
    ASSERT_EQ(gun->GetClipAmmo(), 3u);
    const uint32_t reserveBefore = p->GetAmmoStore().GetCount(5);
    // The upper body draws the gun asked for.
    p->SetDesiredItem(gun);
    TickAll();
    EXPECT_EQ(p->GetActiveItem(), gun);
    EXPECT_TRUE(p->IsStateFlagSet(3)) << "switching";
    Ticks(8);
    EXPECT_FALSE(p->IsStateFlagSet(3));
    // Standing idle through the switch, the reload is the new gun's.
    EXPECT_STREQ(p->GetUpperBodyInfo()->GetAnim(PlayerUpperBodyInfo::ANIM_RELOAD).name, "pistol_s_aim_reload");
    // Crouching and standing again refreshes the idle's reload for the gun.
    for (bool y : {true, false, true, false}) {
        Pad(0, y);
        TickAll();
    }
    EXPECT_STREQ(p->GetUpperBodyInfo()->GetAnim(PlayerUpperBodyInfo::ANIM_RELOAD).name, "pistol_s_aim_reload");

    auto pad = [](bool fire, bool lockOn, bool dive, int16_t lx = 0, int16_t ly = 0) {
        platform::input::PadState state;
        state.analog[platform::input::kAnalogRightTrigger] = fire ? 255 : 0;
        state.analog[platform::input::kAnalogLeftTrigger] = lockOn ? 255 : 0;
        state.analog[platform::input::kAnalogB] = dive ? 255 : 0;
        state.thumbLX = lx;
        state.thumbLY = ly;
        ASSERT_TRUE(platform::input::SetPadState(0, state));
    };

    // Held fire empties the clip, one round per shot, then the reload fills it.
    pad(true, false, false);
    bool fullBody = false, emptied = false, reloaded = false;
    for (int i = 0; i < 60 && !reloaded; ++i) {
        TickAll();
        fullBody = fullBody || FindMachine(p, PlayerFullBodyUseItemSM::kClassID) != nullptr;
        emptied = emptied || gun->GetClipAmmo() == 0;
        reloaded = emptied && gun->GetClipAmmo() == 3u;
    }
    EXPECT_TRUE(p->IsStateFlagSet(2)) << "the clip is refilled as the reload animation starts";
    EXPECT_TRUE(fullBody) << "standing idle, the whole body fires";
    EXPECT_EQ(objectives.GetMetric(eGM_ROUNDS_FIRED, 0), 3.0f);
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(p->GetAmmoStore().GetCount(5), reserveBefore - 3);
    pad(false, false, false);
    Ticks(30);
    EXPECT_FALSE(p->IsStateFlagSet(2)) << "the reload ended";
    EXPECT_EQ(objectives.GetMetric(eGM_ROUNDS_FIRED, 0), 3.0f) << "released, no more shots";
    EXPECT_EQ(*p->GetLowerBodyInfo() & 0xFFu, 0xFFu);

    // Lock on and strafe to the left around the NPC.
    pad(false, true, false);
    Ticks(2);
    EXPECT_EQ(p->GetTarget(), npc);
    EXPECT_TRUE(p->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING));
    EXPECT_EQ(LowerBodyState(p), "targetLockedOn");
    pad(false, true, false, -32767, 0);
    Ticks(3);
    auto* lockOn = static_cast<PlayerTargetLockedOnSM*>(FindMachine(p, PlayerTargetLockedOnSM::kClassID));
    ASSERT_NE(lockOn, nullptr);
    EXPECT_STREQ(lockOn->GetStateName(), "strafeMovement");
    EXPECT_TRUE(p->IsAnimPlaying("pistol_s_aim_run_backward_left") || p->IsAnimPlaying("pistol_s_aim_run_forward_left"));
    EXPECT_EQ(*p->GetLogicalInfo() & 0xEu, 8u) << "only hand to hand is searched while locked on";
    EXPECT_NE(lockOn->GetTargetingCameraInfo(), nullptr) << "the target is 6 m away";

    // Dive aside from the lock.
    pad(false, true, true, -32767, 0);
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "diveRoll");
    EXPECT_TRUE(p->IsStateFlagSet(PlayerDiveRollSM::STATE_FLAG_DIVING));
    EXPECT_EQ(p->GetUpperBodyInfo()->GetFlags() & 15u, 0u);
    pad(false, false, false);
    Ticks(20);
    EXPECT_FALSE(p->IsStateFlagSet(PlayerDiveRollSM::STATE_FLAG_DIVING));
    EXPECT_EQ(*p->GetLogicalInfo(), 63u) << "the lock-on gave every logical permission back";

    // A lethal blow: the death plays, and 1.0 s after it the player respawns.
    Damage(p, 1000.0f);
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "death");
    EXPECT_TRUE(p->IsAnimPlaying("unarmed_s_death"));
    EXPECT_TRUE(p->IsDead());
    uint32_t delayStart = 0;
    for (int i = 0; i < 20 && delayStart == 0; ++i) {
        TickAll();
        StateMachine* death = FindMachine(p, PlayerDeathSM::kClassID);
        if (death != nullptr && std::string(death->GetStateName()) == "delay") delayStart = GetGameTimeMs();
    }
    ASSERT_NE(delayStart, 0u);
    while (p->IsDead() && GetGameTimeMs() - delayStart < 2000) TickAll();
    EXPECT_FALSE(p->IsDead());
    EXPECT_NEAR(float(GetGameTimeMs() - delayStart), 1000.0f, 34.0f);
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), p->GetSettings()->GetInitialHealth());
    TickAll();
    EXPECT_EQ(LowerBodyState(p), "idle");
}

}  // namespace
