// The mounted turret: its use answers, steering by its user's own pad
// through the dead zone, limit reactions with their cooldown, the user's
// camera rules, the use cooldown and its usable-target registration.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/modules/turret/turretfixture.h"

namespace {

using test::TurretFixture;

// Builds a mounted turret from a packet and checks what its use, steering and camera calls give
// back. SetUser decides whose pad counts, so the tests that steer set a user, run Steer for some
// frames and read the yaw bone back through Yaw. Stick values arrive negated: a push towards
// -32767 turns the yaw up towards its maximum. The limit and use cooldowns are measured on
// g_gameTime, which those tests set by hand before the first call that depends on it.
class MountedTurretTest : public TurretFixture {
protected:
    // Yaw bone "yaw" within -30..30 degrees at 1 rad/s, pitch bone "pitch"
    // within -10..10 at 1 rad/s; its messages carry the user.
    Turret* MakeTurret(uint32_t n = 1, const std::function<void(test::AttributePacketBuilder&)>& more = nullptr) {
        // `more` runs last, while the Turret section is still the current one, so the commands it
        // adds land there without a Section call of their own. The number n becomes part of the
        // instance id by which Make finds the entity, so turrets sharing a test need different
        // numbers.
        return Make<Turret>("Turret", n, {0, 0, 3}, [&](test::AttributePacketBuilder& b) {
            b.Section("Turret");
            b.Text(Turret::CMD_EnableMsg, "gunOn").Text(Turret::CMD_DisableMsg, "gunOff");
            b.Text(Turret::CMD_YawBone, "yaw").F32(Turret::CMD_YawMin, -30.0f).F32(Turret::CMD_YawMax, 30.0f);
            b.Text(Turret::CMD_YawMinMsg, "yawMin").Text(Turret::CMD_YawMaxMsg, "yawMax");
            b.Text(Turret::CMD_YawMinAnim, "limit_min").Text(Turret::CMD_YawMaxAnim, "limit_max");
            b.Text(Turret::CMD_PitchBone, "pitch").F32(Turret::CMD_PitchMin, -10.0f).F32(Turret::CMD_PitchMax, 10.0f);
            b.Text(Turret::CMD_StartMsg, "useStart").Text(Turret::CMD_UseMsg, "useNow").Text(Turret::CMD_EndMsg, "useEnd");
            b.Text(Turret::CMD_UseLocator, "seatTAG");
            if (more) more(b);
        });
    }
    // The angle is in radians: three frames at 1 rad/s read as 3 * kFrame. The yaw rotator must
    // exist, since it is dereferenced directly.
    float Yaw(Turret* t) const {
        float yaw, pitch, roll;
        t->GetRotator(1)->GetAngles(yaw, pitch, roll);
        return yaw;
    }
    // Calls Update on the turret itself instead of going through TickWorld, so the turret does not
    // have to be in `ticked`.
    void Steer(Turret* t, int frames) {
        for (int i = 0; i < frames; ++i) {
            TickAll();
            t->Update(kFrame);
        }
    }
};

TEST_F(MountedTurretTest, TheStickPassesTheDeadZoneNegatedAndRescaled) {
    // Past the dead zone the rest of the range is stretched back to 0..1 and the sign flipped: 0.6
    // with a zone of 0.2 gives (0.6 - 0.2) / (1 - 0.2) = 0.5, hence -0.5. A value equal to the
    // zone still counts as inside it, and a zone of 1.0 leaves no range to stretch, so the answer
    // is 0.
    const struct {
        float value, deadZone, input;
    } cases[] = {{0.1f, 0.2f, 0.0f},  {0.2f, 0.2f, 0.0f},   {1.0f, 0.2f, -1.0f}, {-1.0f, 0.2f, 1.0f},
                 {0.6f, 0.2f, -0.5f}, {-0.6f, 0.2f, 0.5f},  {0.5f, 0.0f, -0.5f}, {0.9f, 1.0f, 0.0f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.value << " " << k.deadZone);
        EXPECT_NEAR(Turret::StickInput(k.value, k.deadZone), k.input, 1e-6f);
    }
}

TEST_F(MountedTurretTest, OnlyItsUsersOwnPadSteersItAndNoneWithoutAUser) {
    Turret* t = MakeTurret();
    Player* first = MakePlayer(1);
    Player* second = MakePlayer(2, nullptr, {5, 0, 0});
    ASSERT_NE(second, nullptr);
    ASSERT_NE(t->GetRotator(1), nullptr);
    // Pad 0 stays fully deflected through the next two checks, so a turret that listened to the
    // wrong pad would show a yaw other than 0.
    Pad(0, false, -32767, 0);
    Steer(t, 3);
    EXPECT_EQ(Yaw(t), 0.0f) << "no user, no steering";
    ASSERT_TRUE(t->SetUser(second));
    Steer(t, 3);
    EXPECT_EQ(Yaw(t), 0.0f) << "pad 0 is not the user's";
    // Pad 0 is let go first, so the turn measured next can come from pad 1 alone.
    Pad(0, false);
    Pad(1, false, -32767, 0);
    Steer(t, 3);
    EXPECT_NEAR(Yaw(t), 3 * kFrame, 1e-3f) << "full deflection turns at the rate";
    EXPECT_NEAR(t->GetYawInput(), 1.0f, 1e-3f);
    (void)first;
}

TEST_F(MountedTurretTest, ALimitReactsOnceThenAgainOnlyAfterTheCooldown) {
    Turret* t = MakeTurret();
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    // Both limits are listened for, so a reaction at the wrong end would show up in the log too.
    for (const char* name : {"yawMin", "yawMax"}) messages->Listen(name);
    messages->names = {{"player", p}};
    ASSERT_TRUE(t->SetUser(p));
    // The clock starts far beyond the 2000 ms cooldown, so a last-event time of 0 could not hold
    // back the first reaction.
    g_gameTime.gameMs = 10000;
    Pad(0, false, -32767, 0);
    Steer(t, 20);  // 0.67 rad reaches the 30-degree limit
    EXPECT_EQ(messages->log, "yawMax(player) ");
    const uint32_t first = t->GetLastLimitEvent();
    Steer(t, 30);
    EXPECT_EQ(messages->log, "yawMax(player) ") << "held against the limit inside the cooldown";
    // At 1 rad/s the 0.52 rad limit is met around frame 16. Frame 50 is then only about 1.1 s
    // later, while frame 81 is about 2.2 s later: enough for a second reaction, not for a third.
    Steer(t, 31);
    EXPECT_EQ(messages->log, "yawMax(player) yawMax(player) ");
    EXPECT_GT(t->GetLastLimitEvent() - first, 2000u);
}

TEST_F(MountedTurretTest, TheUserCameraFollowsTheCameraAndTargetFrameRules) {
    QvMatrix camera;
    // A missing target command and a frame that is found both answer 1 for lookAt. A named frame
    // that does not exist answers 0, and `target` then holds angles instead of a position.
    const struct {
        const char* target;  // null: no command 33
        uint8_t lookAt;
    } cases[] = {{nullptr, 1}, {"noSuchFrame", 0}, {"seatTAG", 1}};
    uint32_t n = 1;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.target != nullptr ? k.target : "none");
        Turret* t = MakeTurret(n++, [&](test::AttributePacketBuilder& b) {
            b.Text(Turret::CMD_CameraFrame, "camTAG");
            if (k.target != nullptr) b.Text(Turret::CMD_CameraTarget, k.target);
        });
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->UsesUseCamera());
        // The outputs start at values no case expects, so one that GetUseCamera left untouched
        // would fail the checks below.
        QvV3d eye{}, target{9, 9, 9};
        uint8_t lookAt = 7;
        float fov = 0.0f;
        EXPECT_TRUE(t->GetUseCamera(eye, target, lookAt, fov));
        EXPECT_EQ(fov, Turret::kCameraFieldOfView);
        // camTAG sits 2 m above the root and the turret stands at z = 3, which puts the eye at y =
        // 2, z = 3.
        EXPECT_NEAR(eye.y, 2.0f, 1e-4f);
        EXPECT_NEAR(eye.z, 3.0f, 1e-4f);
        EXPECT_EQ(lookAt, k.lookAt);
        if (k.target != nullptr && std::string(k.target) == "seatTAG") {
            // The seat locator is 1 m in front of a turret at z = 3 that faces +z.
            EXPECT_NEAR(target.z, 4.0f, 1e-4f);
        } else if (k.lookAt == 0) {
            EXPECT_NEAR(target.x, 0.0f, 1e-4f) << "the camera frame's angles";
        }
    }
    // Without a camera frame command the default frame 0 is used.
    Turret* plain = MakeTurret(9);
    QvV3d eye{}, target{};
    uint8_t lookAt = 0;
    float fov = 0.0f;
    EXPECT_TRUE(plain->GetUseCamera(eye, target, lookAt, fov));
    EXPECT_EQ(lookAt, 1);
    (void)camera;
}

TEST_F(MountedTurretTest, UseAnswersCooldownAndTargetRegistration) {
    // The two long names straddle the limit: 126 characters are the most that is kept, and 127
    // leaves the animation unset instead of cutting it short.
    const std::string longName(127, 'a');
    Turret* t = MakeTurret(1, [&](test::AttributePacketBuilder& b) {
        b.Text(Turret::CMD_UserAnim0, "mount").Text(Turret::CMD_UserAnim0 + 1, longName.c_str());
        b.Text(Turret::CMD_UserAnim0 + 2, std::string(126, 'b').c_str());
    });
    Player* p = MakePlayer(1);
    Player* other = MakePlayer(2, nullptr, {5, 0, 0});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(t->GetUseMode(), IUsable::USE_MODE_TOGGLE);
    EXPECT_STREQ(t->GetUserEnterAnim(), "mount");
    EXPECT_EQ(t->GetUserUseAnim(), nullptr) << "127 characters are ignored";
    EXPECT_EQ(std::strlen(t->GetUserExitAnim()), 126u);
    EXPECT_TRUE(t->HasApproachPoint());
    EXPECT_TRUE(t->IsRegisteredTarget());
    g_gameTime.gameMs = 5000;
    ASSERT_TRUE(t->CanBeUsedBy(p));
    ASSERT_TRUE(t->SetUser(p));
    EXPECT_FALSE(t->IsRegisteredTarget()) << "in use, it leaves the targeting manager";
    EXPECT_FALSE(t->SetUser(other));
    EXPECT_FALSE(t->CanBeUsedBy(other));
    // The exit time starts the cooldown, here at 5000.
    t->OnUseExit(5000);
    // Clearing the user puts the target back at once, although the cooldown still refuses a new
    // user until later.
    ASSERT_TRUE(t->SetUser(nullptr));
    EXPECT_TRUE(t->IsRegisteredTarget());
    // The cooldown is 200 ms and must be exceeded: 5200 is still refused, 5201 is accepted.
    const struct {
        uint32_t at;
        bool usable;
    } steps[] = {{5100, false}, {5200, false}, {5201, true}};
    for (const auto& s : steps) {
        g_gameTime.gameMs = s.at;
        EXPECT_EQ(t->CanBeUsedBy(other), s.usable) << s.at;
    }
    Send("gunOff", nullptr);
    EXPECT_FALSE(t->IsEnabled());
    EXPECT_FALSE(t->IsRegisteredTarget());
    EXPECT_FALSE(t->CanBeUsedBy(other));
    // The clock still reads 5201, past the cooldown, so the refusal above came from the disable
    // message alone.
    Send("gunOn", nullptr);
    EXPECT_TRUE(t->CanBeUsedBy(other));
}

}  // namespace
