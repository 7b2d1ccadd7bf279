#pragma once

// The car brain's limits on what its machines ask for, as one pure step so
// that every rule can be checked without a physics vehicle: stability
// against axle slides, the drive-wheel and braking spin limits and the
// steering rate. Slides and spins are read only for wheels the vehicle has;
// a mean leaves missing wheels out. Main thread only (no state).

#include <cstdint>

struct CarControlStep {
    static constexpr int kMaxWheels = 4;  // the rules read wheels 0 to 3
    static constexpr float kSteeringRate = 6.0f;  // per second

    // The vehicle's wheels: counts on axles 0 and 1, the number it has, and
    // per wheel (axle after axle) the signed slide and the spin values.
    int wheelsOnAxle0 = 0;
    int wheelsOnAxle1 = 0;
    int numWheels = 0;
    float slide[kMaxWheels] = {};
    float spin[kMaxWheels] = {};
    // The driver's inputs of the previous tick.
    float currentSteering = 0.0f;
    float currentAcceleration = 0.0f;
    float currentBraking = 0.0f;
    float dt = 0.0f;

    // In: the requests. Out: what reaches the driver this tick. Steering and
    // the handbrake are the brain's members and keep what the rules change.
    float acceleration = 0.0f;
    float braking = 0.0f;
    float steering = 0.0f;
    uint32_t handbrake = 0;

    void Apply();
};
