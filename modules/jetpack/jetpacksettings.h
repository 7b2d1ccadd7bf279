#pragma once

// The jetpack's tuning record, read by the flight machine, the flight law and
// the jetpack camera; the jetpack's attribute commands fill it.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/entity/entity.h"
#include "pyra/shared/vfxguid.h"

// The tuning record, filled by the "Jetpack" commands (numbers beside each
// field). Distances in metres, speeds in metres per second.
struct JetpackSettings {
    enum : uint32_t { GUN = 0, ROCKET = 1, NUM_GUNS = 2 };
    enum : uint32_t { MOUNT_ROTATOR_A = 0, MOUNT_ROTATOR_B = 1, MOUNT_MUZZLE = 2, NUM_MOUNT_BONES = 3 };

    float verticalAcceleration = 0.0f;   // 0
    float verticalDeceleration = 0.0f;   // 1
    float maxClimbSpeed = 0.0f;          // 2
    float idleDescentSpeed = 0.0f;       // 3
    float maxDescentSpeed = 0.0f;        // 4
    float horizontalAcceleration = 0.0f; // 5
    float horizontalDrag = 0.0f;         // 6
    float maxHorizontalSpeed = 0.0f;     // 7
    float thrustStickDamping = 0.0f;     // 8
    uint32_t hoverAllowed = 0;           // 9
    uint32_t strafeTurnAllowed = 0;      // 10
    float maxTurnRate = 0.0f;            // 11, degrees per second
    float turnSmoothing = 0.0f;          // 12
    float pickupRange = 0.0f;            // 16
    float pickupCosAngle = 0.0f;         // 17, given in degrees
    float flightPhantomRadius = 0.0f;    // 18
    uint32_t alwaysHover = 0;            // 19
    float wallHitSpeed = 0.0f;           // 20
    int32_t weaponSwitchDelay = 0;       // 21, milliseconds
    Guid m_projectileID;                 // 32
    float cameraDistance = 0.0f;         // 44
    float cameraFieldOfView = 0.0f;      // 45, degrees
    float cameraHeight = 0.0f;           // 46
    float cameraPitch = 0.0f;            // 47, given in degrees, radians
    float cameraYawRate = 0.0f;          // 48
    float cameraPitchRate = 0.0f;        // 49
    float cameraPitchLimit = 0.0f;       // 50, degrees
    uint32_t cameraRecentreDelay = 0;    // 51, milliseconds
    float cameraClimbPitch = 0.0f;       // 52, degrees
    float cameraClimbPitchThreshold = 0.0f;  // 53
    uint32_t cameraRelativeControls = 0;     // 54
    uint32_t rightStickTurnsPlayer = 0;      // 55
    uint32_t cameraIgnoresRightStickY = 0;   // 56
    float cameraFollowRate = 0.0f;           // 57
    float cameraPushUpHeight = 0.0f;         // 58
    float cameraPushAsideDistance = 0.0f;    // 59
    Guid lockOnCamera;                       // 60
    int32_t gunFireInterval = 0;             // 22, given in seconds, milliseconds
    int32_t rocketFireInterval = 0;          // 38, likewise
    uint32_t gunShotWord = 0;                // 25
    uint32_t rocketShotWord = 0;             // 39
    // Per gun: rotator bone A, rotator bone B, muzzle (27, 28, 26 / 41, 42, 40).
    FrameQuery gunMount[NUM_GUNS][NUM_MOUNT_BONES] = {};
    VFXGuid gunMuzzleEffect{};     // 29
    VFXGuid rocketMuzzleEffect{};  // 43
    VFXGuid gunTracerEffect{};     // 31
    VFXGuid gunImpactEffect{};     // 30
    float gunDamage = 0.0f;        // 23
    float gunSpread = 0.0f;        // 24
    float rocketDamage = 0.0f;     // 33
    float rocketProjectile[4] = {};  // 35, 36, 34, 37
    VFXGuid boostEffect{};   // 61
    VFXGuid cruiseEffect{};  // 62
    VFXGuid hoverEffect{};   // 63
    VFXGuid groundEffect{};  // 64
    FrameQuery m_vfxThrustBone[2] = {};  // 65, 66
    float leanScale = 0.0f;              // 13
    float leanBlend = 0.0f;              // 14
    float accelerationSmoothing = 0.0f;  // 15
};
