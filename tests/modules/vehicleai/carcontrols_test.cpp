// The car brain's control limits: stability against slides, the spin
// limits on driving and braking, the steering rate, and wheels the vehicle
// does not have.
#include "modules/vehicleai/carcontrols.h"

#include <gtest/gtest.h>

namespace {

// A four-wheeled car with the requests, the previous inputs and the
// readings of a case.
CarControlStep Car(float a, float b, float s, float c = 0.0f, float curA = 0.0f, float curB = 0.0f) {
    CarControlStep step;
    step.wheelsOnAxle0 = 2;
    step.wheelsOnAxle1 = 2;
    step.numWheels = 4;
    step.acceleration = a;
    step.braking = b;
    step.steering = s;
    step.currentSteering = c;
    step.currentAcceleration = curA;
    step.currentBraking = curB;
    step.dt = 1.0f;  // no rate limit unless a case asks
    return step;
}

void Slides(CarControlStep& s, float front, float rear) {
    s.slide[0] = s.slide[1] = front;
    s.slide[2] = s.slide[3] = rear;
}

void Spins(CarControlStep& s, float front, float rear) {
    s.spin[0] = s.spin[1] = front;
    s.spin[2] = s.spin[3] = rear;
}

TEST(CarControlStepTest, QuietWheelsPassTheRequestsThrough) {
    CarControlStep s = Car(0.7f, 0.2f, 0.4f, 0.4f);
    Slides(s, 1.5f, -1.5f);
    Spins(s, 50.0f, -50.0f);
    s.Apply();
    EXPECT_FLOAT_EQ(s.acceleration, 0.7f);
    EXPECT_FLOAT_EQ(s.braking, 0.2f);
    EXPECT_FLOAT_EQ(s.steering, 0.4f);
    EXPECT_EQ(s.handbrake, 0u);
}

TEST(CarControlStepTest, SteeringRateLimitsTurningOutOnly) {
    CarControlStep out = Car(0.0f, 0.0f, 1.0f, 0.0f);
    out.dt = 0.05f;
    out.Apply();
    EXPECT_NEAR(out.steering, 0.3f, 1e-6f);
    CarControlStep back = Car(0.0f, 0.0f, 0.0f, 1.0f);
    back.dt = 0.05f;
    back.Apply();
    EXPECT_FLOAT_EQ(back.steering, 0.0f);
    CarControlStep across = Car(0.0f, 0.0f, -1.0f, 0.5f);
    across.dt = 0.05f;
    across.Apply();
    EXPECT_NEAR(across.steering, 0.2f, 1e-6f);  // out past the other side is turning out
}

TEST(CarControlStepTest, StabilityCases) {
    const struct {
        const char* name;
        float front, rear, a, b, s, c, curA, curB;
        float wantA, wantB, wantS;
        uint32_t wantHandbrake;
    } cases[] = {
        // Opposite signs: counter-steer by (r - f) / 10 (at most 0.25), more throttle, no brake.
        {"opposite, front positive", 2.0f, -4.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0.55f, 0.0f, 0.3f, 0},
        {"opposite, capped", -2.0f, 8.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0, 0, 1.0f, 0.0f, 0.25f, 0},
        // Same sign, rear slides more: steer into it (at most 0.14), braking cut to 0.66.
        {"rear slides", 2.0f, 5.0f, 0.5f, 0.9f, 0.0f, 0.0f, 0, 0.5f, 0.5f, 0.33f, 0.14f, 0},
        // Front slides, rear more than half of it: throttle to 0.9 of the last input.
        {"front, rear half", 4.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0, 0.45f, 0.0f, 0.0f, 0},
        // Heavy front slide at full lock pulls the handbrake.
        {"front heavy, full lock", 10.0f, 2.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.5f, 0, 0.5f, 0.0f, 1.0f, 1},
        // Heavy front slide off full lock: brake up by 0.5 x 1 / 9, throttle to 0.66 of the last.
        {"front heavy, half lock", 10.0f, 2.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.6f, 0, 0.33f, 0.5f / 9.0f, 0.5f, 0},
        // Moderate front slide scales the throttle by (9 - f) / 7.5.
        {"front moderate", 6.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0.4f, 0.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        CarControlStep s = Car(c.a, c.b, c.s, c.c, c.curA, c.curB);
        Slides(s, c.front, c.rear);
        s.Apply();
        EXPECT_NEAR(s.acceleration, c.wantA, 1e-5f) << c.name;
        EXPECT_NEAR(s.braking, c.wantB, 1e-5f) << c.name;
        EXPECT_NEAR(s.steering, c.wantS, 1e-5f) << c.name;
        EXPECT_EQ(s.handbrake, c.wantHandbrake) << c.name;
    }
}

TEST(CarControlStepTest, SpinLimits) {
    const struct {
        float frontSpin, rearSpin;
        float wantA, wantB;
    } cases[] = {
        {0.0f, 301.0f, 0.05f, 0.8f},    // rear spin above 300: throttle capped at 0.05
        {0.0f, -175.0f, 0.5f, 0.8f},    // (300 - 175) / 250
        {0.0f, 290.0f, 0.05f, 0.8f},    // the floor of 0.05
        {201.0f, 0.0f, 1.0f, 0.0f},     // front spin above 200: no braking at all
        {51.0f, 0.0f, 1.0f, 0.8f},      // just above 50 the braking limit is nearly full
        {125.0f, 0.0f, 1.0f, 0.5f},     // (200 - 125) / 150
        {199.0f, 0.0f, 1.0f, 1.0f / 150.0f},
    };
    for (const auto& c : cases) {
        CarControlStep s = Car(1.0f, 0.8f, 0.0f);
        Spins(s, c.frontSpin, c.rearSpin);
        s.Apply();
        EXPECT_NEAR(s.acceleration, c.wantA, 1e-5f) << c.frontSpin << " " << c.rearSpin;
        EXPECT_NEAR(s.braking, c.wantB, 1e-5f) << c.frontSpin << " " << c.rearSpin;
    }
}

// One wheel per axle: slides from wheels 0 and 1, the drive spin from the
// rear wheel; readings past the wheels it has are never used.
TEST(CarControlStepTest, MotorcycleAndMissingWheels) {
    CarControlStep bike = Car(1.0f, 0.0f, 0.0f, 0.0f, 0.8f);
    bike.wheelsOnAxle0 = bike.wheelsOnAxle1 = 1;
    bike.numWheels = 2;
    bike.slide[0] = 4.0f;
    bike.slide[1] = 3.0f;
    bike.slide[2] = bike.slide[3] = 100.0f;  // not there
    bike.spin[1] = 301.0f;
    bike.Apply();
    EXPECT_NEAR(bike.acceleration, 0.05f, 1e-6f);  // front/rear rule gave 0.72, the spin cap 0.05

    // A car whose physics knows only its front axle: the rear is left out
    // of the means instead of read past the end.
    CarControlStep half = Car(1.0f, 0.5f, 0.0f);
    half.numWheels = 2;
    half.slide[2] = half.slide[3] = 50.0f;
    half.spin[2] = half.spin[3] = 400.0f;
    half.Apply();
    EXPECT_FLOAT_EQ(half.acceleration, 1.0f);
    EXPECT_FLOAT_EQ(half.braking, 0.5f);
}

}  // namespace
