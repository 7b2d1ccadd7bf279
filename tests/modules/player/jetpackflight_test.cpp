// The jetpack's control law on its own: the stick dead zone, the vertical
// cases over many updates, the speed cap and drag, camera-relative
// controls, turning and the guarded divisions.
#include "modules/player/jetpack/jetpackflight.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A step of 0.1 s keeps the sums short: acceleration changes the climb by 0.4 per update,
// deceleration by 0.2.
constexpr float kT = 0.1f;

// Climb accel 4, decel 2, climb 3, idle sink 1, max descent 5; horizontal
// accel 10, drag 0.5, top speed 6.
JetpackSettings Tuned() {
    // The switches for camera-relative controls, strafe turning and right-stick turning keep their
    // defaults here; the tests that need them set them on their own copy.
    JetpackSettings s;
    s.verticalAcceleration = 4.0f;
    s.verticalDeceleration = 2.0f;
    s.maxClimbSpeed = 3.0f;
    s.idleDescentSpeed = 1.0f;
    s.maxDescentSpeed = 5.0f;
    s.horizontalAcceleration = 10.0f;
    s.horizontalDrag = 0.5f;
    s.maxHorizontalSpeed = 6.0f;
    s.hoverAllowed = 1;
    s.maxTurnRate = 90.0f;
    s.turnSmoothing = 1.0f;
    s.leanScale = 1.0f;
    s.leanBlend = 0.5f;
    s.accelerationSmoothing = 0.5f;
    return s;
}

JetpackFlightInput Input(bool climb = false, bool descend = false, bool hover = false) {
    JetpackFlightInput in;
    in.climb = climb;
    in.descend = descend;
    in.hover = hover;
    in.dt = kT;
    in.deadZone = 0.2f;
    return in;
}

// Runs the same input repeatedly while st carries over from one update to the next, and from one
// call to the next when a test passes the same state again. The other results are dropped.
float Fly(const JetpackSettings& s, const JetpackFlightInput& in, JetpackFlightState& st, int updates) {
    JetpackFlightResult out;
    for (int i = 0; i < updates; ++i) JetpackFly(s, in, st, out);
    return st.verticalSpeed;
}

TEST(JetpackFlight, StickDeadZoneIsRemoved) {
    // The sign is flipped and the rest of the travel is stretched to the full range: -0.6 in 0.2
    // gives (0.6 - 0.2) / (1 - 0.2) = 0.5. Dead zones of 1 and above, where that divisor is zero
    // or negative, give 0.
    struct Case {
        float value, deadZone, expected;
    } cases[] = {
        {0.2f, 0.2f, 0.0f},     {0.2001f, 0.2f, -0.000125f}, {1.0f, 0.2f, -1.0f},
        {-1.0f, 0.2f, 1.0f},    {-0.6f, 0.2f, 0.5f},         {0.9f, 1.0f, 0.0f},
        {1.5f, 1.5f, 0.0f},     {0.3f, 0.0f, -0.3f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(JetpackStick(c.value, c.deadZone), c.expected, 1e-5f) << c.value << " in " << c.deadZone;
}

TEST(JetpackFlight, VerticalCasesSettleWhereTheyShould) {
    const JetpackSettings s = Tuned();
    JetpackFlightState st;
    // From rest, seven updates of 0.4 reach 2.8 and the eighth is held at 3 instead of 3.2.
    EXPECT_FLOAT_EQ(Fly(s, Input(true), st, 20), 3.0f) << "climb stops at the maximum climb speed";
    EXPECT_EQ(st.flags & JetpackFlightState::FLAG_VERTICAL_INPUT, JetpackFlightState::FLAG_VERTICAL_INPUT);
    // The speed drops from 3 to 0 in a single update, not by the 0.2 that deceleration would take
    // off.
    EXPECT_FLOAT_EQ(Fly(s, Input(true, true), st, 1), 0.0f) << "both buttons stop at once";

    st.verticalSpeed = 3.0f;
    EXPECT_NEAR(Fly(s, Input(), st, 1), 2.8f, 1e-6f) << "released: b x t per update";
    // From 2.8 down to -1 takes 19 updates of 0.2, so the other 21 check that the sink speed
    // holds.
    EXPECT_FLOAT_EQ(Fly(s, Input(), st, 40), -1.0f) << "and on to the idle sink, where it stays";
    EXPECT_EQ(st.flags & JetpackFlightState::FLAG_VERTICAL_INPUT, 0u);

    st.verticalSpeed = -1.0f;
    EXPECT_NEAR(Fly(s, Input(false, false, true), st, 1), -0.8f, 1e-6f) << "hover brakes upward";
    // Four more updates bring -0.8 to 0, and the remaining six must not push it into a climb.
    EXPECT_FLOAT_EQ(Fly(s, Input(false, false, true), st, 10), 0.0f) << "and holds at 0";
    EXPECT_EQ(st.flags & JetpackFlightState::FLAG_HOVERING, JetpackFlightState::FLAG_HOVERING);

    st.verticalSpeed = -5.0f;
    EXPECT_NEAR(Fly(s, Input(), st, 1), -4.8f, 1e-6f) << "falling faster than the sink brakes";
    EXPECT_FLOAT_EQ(Fly(s, Input(), st, 40), -1.0f);

    JetpackFlightInput blocked = Input(true);
    blocked.proxyStuck = true;
    st.verticalSpeed = 2.0f;
    // An unblocked climb would have gone from 2 to 2.4 here.
    EXPECT_FLOAT_EQ(Fly(s, blocked, st, 1), 0.0f) << "a blocked climb goes no higher";
}

TEST(JetpackFlight, SpeedCapEasesDownAndDragSlows) {
    const JetpackSettings s = Tuned();
    JetpackFlightState st;
    JetpackFlightInput in = Input();
    in.leftY = -1.0f;  // full forward
    JetpackFlightResult out;
    for (int i = 0; i < 50; ++i) {
        JetpackFly(s, in, st, out);
        // The asked-for velocity is fed back as the measured one, as for a body that moves just as
        // it is told.
        in.velocity = out.desiredVelocity;
    }
    EXPECT_FLOAT_EQ(st.speedLimit, 6.0f);
    EXPECT_LE(st.horizontalSpeed, 6.0f);
    EXPECT_GT(out.horizontalVelocity.z, 0.0f);
    // Let go: the cap shrinks by 1% of the gap, the drag does the slowing.
    in.leftY = 0.0f;
    const float before = QvV3dLengthOf(out.horizontalVelocity);
    JetpackFly(s, in, st, out);
    // With the stick centred the cap heads for 0 by a hundredth of the gap: 6 - 0.06 = 5.94.
    EXPECT_FLOAT_EQ(st.speedLimit, 6.0f * 0.99f);
    // Drag takes 0.5 x 0.1 = 5% per update. From 6 that gives 5.7, which is below the eased cap of
    // 5.94, so the cap does not cut the speed further.
    EXPECT_NEAR(QvV3dLengthOf(out.horizontalVelocity), std::min(before * 0.95f, 5.94f), 1e-4f);
}

TEST(JetpackFlight, CameraRelativeControlsFollowTheCameraHeading) {
    JetpackSettings s = Tuned();
    s.cameraRelativeControls = 1;
    JetpackFlightState st;
    JetpackFlightInput in = Input();
    in.leftY = -1.0f;
    in.cameraYaw = 1.5707964f;  // the camera a quarter turn from the player's heading
    JetpackFlightResult out;
    JetpackFly(s, in, st, out);
    // With a quarter turn between camera and player, the full forward push lands on the sideways
    // axis and leaves nothing forward.
    EXPECT_NEAR(out.sy, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(out.sx), 1.0f, 1e-5f);
}

TEST(JetpackFlight, TurningUsesTheRightStickOnlyWhenStrafeTurning) {
    JetpackSettings s = Tuned();
    JetpackFlightState st;
    JetpackFlightInput in = Input();
    in.leftX = -1.0f;  // sx = 1
    JetpackFlightResult out;
    JetpackFly(s, in, st, out);
    EXPECT_TRUE(out.turns);
    // 90 degrees a second x 0.1 s at full stick.
    EXPECT_FLOAT_EQ(out.turnDegrees, 9.0f);

    in.hover = true;
    JetpackFly(s, in, st, out);
    EXPECT_FALSE(out.turns) << "hovering strafes instead";
    s.strafeTurnAllowed = 1;
    s.rightStickTurnsPlayer = 1;
    in.rightX = 1.0f;  // rx = -1
    JetpackFly(s, in, st, out);
    EXPECT_TRUE(out.turns);
    // The left stick is still held and would give +9, so the minus sign shows that the right stick
    // steers.
    EXPECT_FLOAT_EQ(out.turnDegrees, -9.0f);
    in.lockedOn = true;
    JetpackFly(s, in, st, out);
    EXPECT_FALSE(out.turns) << "lock-on turns the player itself";
}

TEST(JetpackFlight, ZeroTimeAndZeroLimitsGiveNoNaN) {
    JetpackSettings s = Tuned();
    JetpackFlightState st;
    JetpackFlightInput in = Input(true);
    in.leftY = -1.0f;
    in.dt = 0.0f;
    JetpackFlightResult out;
    JetpackFly(s, in, st, out);
    EXPECT_TRUE(std::isfinite(out.heading) && std::isfinite(out.intensity) && std::isfinite(out.verticalIntensity));
    // Acceleration is a change of speed over time, so a step of 0 has to skip the division.
    EXPECT_FLOAT_EQ(st.smoothedAcceleration.z, 0.0f) << "no acceleration measured at t = 0";

    s = JetpackSettings{};
    in.dt = kT;
    st = JetpackFlightState{};
    // A descent against default settings puts a zero limit under the vertical intensity, which
    // must come out as 0 and not as infinity.
    st.verticalSpeed = -1.0f;
    JetpackFly(s, in, st, out);
    EXPECT_TRUE(std::isfinite(out.heading) && std::isfinite(out.intensity) && std::isfinite(out.verticalIntensity));
    EXPECT_FLOAT_EQ(out.verticalIntensity, 0.0f);
}

TEST(JetpackFlight, VerticalIntensityIsSignedByDirection) {
    const JetpackSettings s = Tuned();
    JetpackFlightState st;
    st.verticalSpeed = 2.0f;
    JetpackFlightResult out;
    JetpackFly(s, Input(true), st, out);
    // The speed is updated before the intensity is taken: 2 + 0.4 = 2.4, over the climb limit of
    // 3.
    EXPECT_NEAR(out.verticalIntensity, 2.4f / 3.0f, 1e-6f);
    st.verticalSpeed = -2.0f;
    JetpackFly(s, Input(false, true), st, out);
    // Going down, the same 0.4 is added to the descent and the divisor is the descent limit: -2.4
    // / 5 = -0.48.
    EXPECT_NEAR(out.verticalIntensity, -2.4f / 5.0f, 1e-6f);
    EXPECT_TRUE(out.desiredVelocity.y < 0.0f);
}

}  // namespace
