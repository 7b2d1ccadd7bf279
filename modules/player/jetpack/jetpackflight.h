#pragma once

// The jetpack's control law for one update, without the player: the stick
// dead zone, the vertical speed (climb, descend, settle into the idle sink,
// hover braking, a blocked climb), the horizontal velocity under the speed
// cap and drag, the turn rate, the desired velocity and the three animation
// variables. The flight machine gathers the inputs from the pad, the player
// and its character proxy, applies the turn and the desired velocity, and
// does lock-on, aiming, weapons and the HUD around it.
//
// Every division is guarded: a frame time of 0 skips the acceleration
// update, a dead zone of 1 or more gives a still stick, and a zero maximum
// speed gives a zero ratio, so no variable becomes infinite or NaN.
// Pure: any thread.

#include <cstdint>

#include "modules/jetpack/jetpacksettings.h"
#include "vandre/src/qvvector.h"

struct JetpackFlightInput {
    // The raw joypad floats; a missing joypad record reads as all zero.
    float leftX = 0.0f;
    float leftY = 0.0f;
    float rightX = 0.0f;
    float deadZone = 0.0f;
    bool hover = false;    // logical button 3
    bool climb = false;    // logical button 13
    bool descend = false;  // logical button 11
    float dt = 0.0f;       // seconds
    // The player's axes and velocity.
    QvV3d at{0.0f, 0.0f, 1.0f};
    QvV3d right{1.0f, 0.0f, 0.0f};
    QvV3d velocity{0.0f, 0.0f, 0.0f};
    // The character proxy stuck for at least 250 ms.
    bool proxyStuck = false;
    bool lockedOn = false;
    // Radians: the viewport camera's yaw, for camera-relative controls.
    float cameraYaw = 0.0f;
};

// What the law keeps from one update to the next (the machine's members).
struct JetpackFlightState {
    enum : uint32_t { FLAG_VERTICAL_INPUT = 1, FLAG_HOVERING = 32 };
    float verticalSpeed = 0.0f;
    float horizontalSpeed = 0.0f;
    float speedLimit = 0.0f;  // L
    float turnRate = 0.0f;    // degrees per second
    QvV3d smoothedAcceleration{0.0f, 0.0f, 0.0f};
    uint32_t flags = 0;
};

struct JetpackFlightResult {
    float sx = 0.0f, sy = 0.0f, rx = 0.0f;  // the sticks without their dead zone
    float verticalScale = 1.0f;             // m
    QvV3d horizontalVelocity{0.0f, 0.0f, 0.0f};
    QvV3d desiredVelocity{0.0f, 0.0f, 0.0f};
    bool turns = false;
    float turnDegrees = 0.0f;  // about (0, 1, 0)
    float heading = 0.0f;           // variable 5, degrees
    float intensity = 0.0f;         // variable 6
    float verticalIntensity = 0.0f; // variable 7
};

// The stick value with the dead zone d removed: -value scaled so that just
// beyond d gives just above 0 and full deflection 1; 0 inside d.
float JetpackStick(float value, float deadZone);

// One update of the law (steps in the order of the flight machine's update).
void JetpackFly(const JetpackSettings& settings, const JetpackFlightInput& in, JetpackFlightState& state,
                JetpackFlightResult& out);
