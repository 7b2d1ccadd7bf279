#pragma once

// The jetpack a player finds lying in the level, straps on and flies.
//
// Lying (no owner) it is a target of the targeting manager under type 4, so
// that the player's use prompt can offer it, and it has a capsule phantom in
// the physics world. Worn (an owner set by the player's flight machine) it is
// neither. The flight machine and the jetpack camera read its tuning record
// (GetSettings) every update; the machine aims its two gun mounts, fires
// through its muzzle bones and feeds its sound companion.
//
// Targeting offers it to a user within the pickup range of its "m_entry"
// locator (inclusive) who stands in front of it within the pickup angle,
// both directions flattened (inclusive).
//
// Main thread only. A second owner while one is set ("!m_pOwner") and aiming
// without an owner ("m_pOwner") are asserted and change nothing. A GUID
// command without its data is asserted ("pGUID"; "pGuid" for the projectile
// and the lock-on camera) and leaves its field; a bone the model lacks
// leaves its handle cleared and makes no rotator.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/jetpack/jetpack_audio.h"
#include "modules/targeting/targetingmanager.h"
#include "pyra/shared/vfxguid.h"

class BoneRotator;
class Sentient;
namespace PhysicsKit {
class CapsuleShape;
class SimpleShapePhantom;
}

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

class Jetpack : public Animated {
public:
    static const ClassID s_classId;  // "Jetpack"
    static constexpr uint16_t kTickPriority = 0x8000;
    static constexpr uint32_t kTargetType = 4;
    static constexpr uint32_t kPhantomFilterInfo = 5;
    static constexpr float kPhantomHeight = 1.8f;
    static constexpr float kPhantomRadius = 0.5f;
    static constexpr float kRotatorRate = 360.0f;
    static constexpr float kRotatorMin = -90.0f;
    static constexpr float kRotatorMax = 90.0f;
    static constexpr float kAimDistance = 10.0f;
    static constexpr uint32_t kLastCommand = 66;
    static constexpr const char* kEntryLocator = "m_entry";

    explicit Jetpack(const AttributePacket* pPacket);
    ~Jetpack() override;

    // Animated's, the companion's, then the "Jetpack" commands; the phantom
    // then follows the placement.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // The phantom follows while it is in the world.
    void SetPosition(const QvV3d& position) override;

    const JetpackSettings* GetSettings() const { return &m_settings; }
    // Owner set: the jetpack leaves targeting and its phantom the world.
    // Null after an owner: both come back where the jetpack now is.
    void SetOwner(Sentient* pOwner);
    Sentient* GetOwner() const { return m_pOwner.Get(); }
    // The "m_entry" locator in the world (the entity's matrix without it).
    void GetEntryMatrix(QvMatrix& out);
    // Turns the mounts toward the owner's aim point (with useTarget while
    // the owner holds a target) or 10 m ahead of the owner.
    void AimGuns(bool useTarget);
    void UpdateAudio(const JetpackAudioRecord& record) { m_audio.Update(record); }

    bool InitBone(const char* name, FrameQuery& out);
    BoneRotator* CreateBoneRotator(const char* name, float minDegrees, float maxDegrees);

    // The targeting callbacks.
    static void GetTargetPosition(Entity* pTarget, Entity* pUser, uint32_t purpose, QvV3d* pPoint);
    static bool IsValidTarget(Entity* pTarget, Entity* pUser, const TargetingModeParameters* pMode,
                              bool* pSkipLineOfSight);

    const JetpackAudio& GetAudio() const { return m_audio; }
    PhysicsKit::SimpleShapePhantom* GetPhantom() const { return m_pPhantom; }
    BoneRotator* GetRotator(uint32_t gun, uint32_t slot) const {
        return gun < JetpackSettings::NUM_GUNS && slot < 3 ? m_pRotator[gun][slot] : nullptr;
    }

private:
    void HandleJetpackCommand(const AttributeCommand& cmd);
    void AddTarget();
    void RemoveTarget();
    void AddPhantom();
    void RemovePhantom();

    SafePtr<Sentient> m_pOwner;
    PhysicsKit::SimpleShapePhantom* m_pPhantom = nullptr;
    PhysicsKit::CapsuleShape* m_pCapsule = nullptr;
    JetpackSettings m_settings;
    JetpackAudio m_audio;
    BoneRotator* m_pRotator[JetpackSettings::NUM_GUNS][3] = {};
    bool m_targetRegistered = false;
};
