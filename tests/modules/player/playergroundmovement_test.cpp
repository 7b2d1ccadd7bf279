// The player on foot: the turn law and blend inputs, the animation names by
// item and stance, and a scripted pad driving the whole tree: idle, turn,
// walk, crouch, stop, damage and death.
#include "modules/player/groundmovement/playergroundmovement.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
