#pragma once

// The one-seat assault buggy with a cannon on a turning mount, and its
// player driver.
//
// AssaultBuggy: the vehicle model pattern over an automobile (seat 6, entry
// points 7 and 8) with the cars' engine sound. Every tick, driven or not,
// the cannon's bone turns through a bone rotator toward the locked target,
// or back toward straight ahead, within its turn limits. Each press of
// "firecannon" fires one instant-hit shot once the interval has passed:
// straight at the target while a lock is held (state 2), else along the
// muzzle frame. A search (state 1) becomes a lock when the targeting holds a
// target; there is no lock timer.
//
// AssaultBuggyPlayerDriver: the player's driving plus "firecannon",
// "nexttarget" and "targetlock", and the debug HUD's marker. Its settings
// packets (HandleBuggyDriverSettings) fill the buggies' shared driving
// record and the buggy targeting mode.
//
// Failures: a command without its data asserts with the field's name and
// is skipped; a gun bone that did not resolve leaves the rotator unset, and
// aiming does nothing; a locked shot with no direction (the target at the
// muzzle) uses the muzzle's own axes. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/streammanager/streammanager.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/turret/bonerotator/bonerotator.h"
#include "modules/vehicles/haldencaraudio.h"
#include "modules/vehicles/haldenvehiclemodel.h"
#include "pyra/shared/vfxguid.h"

class AssaultBuggy;

class AssaultBuggyPlayerDriver : public PlayerWheeledVehicleDriver {
public:
    static const ClassID s_classId;  // "AssaultBuggyPlayerDriver", also the settings' attribute class
    static uint32_t s_fireCannonHash;
    static uint32_t s_nextTargetHash;
    static uint32_t s_targetLockHash;

    explicit AssaultBuggyPlayerDriver(AssaultBuggy* pBuggy);
    void Update(float seconds) override;
    static PlayerDriverSettings& GetSettingsRecord();

private:
    AssaultBuggy* m_pBuggy;
};

// The settings packets of "AssaultBuggyPlayerDriver"; always true.
bool HandleBuggyDriverSettings(const char* pClassName, const Guid& instanceId, HStream stream,
                               const AttributePacket* pPacket);

class AssaultBuggy : public HaldenVehicleModel<Automobile> {
public:
    static const ClassID s_classId;  // "AssaultBuggy"
    static const VehicleModelSpec s_spec;
    enum LockState : uint32_t { LOCK_IDLE = 0, LOCK_SEARCHING = 1, LOCK_LOCKED = 2 };
    static constexpr uint32_t kCannonDamageType = 4;
    // Without a lock the mount turns toward this far ahead.
    static constexpr float kAheadDistance = 100.0f;

    // The targeting mode all buggies share; the settings packets change it.
    static TargetingModeParameters s_buggyMode;

    explicit AssaultBuggy(const AttributePacket* pPacket);
    ~AssaultBuggy() override { DestroyDrivers(); }

    void Update(float seconds) override;

    bool CanFireCannon() const;
    void FireCannon();
    void StartTargetSearch();
    void CancelTargetLock() { m_lockState = LOCK_IDLE; }
    bool IsLockedOn() const { return m_lockState == LOCK_LOCKED; }
    const QvV3d& GetLockTargetPosition() const { return m_cannonTargeting.m_targetPosition; }
    // The mount's turn toward the lock or straight ahead.
    void AimCannon(float dt);
    // The matrix the next shot leaves the muzzle with.
    void ComputeMuzzle(QvMatrix& out);

    uint32_t GetLockState() const { return m_lockState; }
    const BoneRotator& GetGunRotator() const { return m_gunRotator; }
    TargetingState& GetCannonTargeting() { return m_cannonTargeting; }
    HaldenCarAudio& GetAudio() { return m_audio; }

protected:
    void HandleCompanionAttributes(const AttributePacket* pPacket) override;
    void OnFirstPass() override;
    void OnEntered(Entity*) override { m_audio.SetOccupied(GetDriver() != nullptr); }
    void OnExited(Entity*) override { m_audio.SetOccupied(GetDriver() != nullptr); }
    PlayerWheeledVehicleDriver* CreatePlayerDriver() override { return new AssaultBuggyPlayerDriver(this); }

private:
    void ReadCannonAttributes(const AttributePacket* pPacket);
    void UpdateCannonTargeting();

    HaldenCarAudio m_audio;
    uint32_t m_cannonInterval = 0;
    uint32_t m_cannonLastShot;
    float m_cannonDamage = 0.0f;
    float m_cannonSpread = 0.0f;
    uint32_t m_cannonImpactType = 0;
    float m_cannonRange = 0.0f;
    VFXGuid m_muzzleEffect{};
    VFXGuid m_tracerEffect{};
    VFXGuid m_impactEffect{};
    TargetingState m_cannonTargeting;
    uint32_t m_lockState = LOCK_IDLE;
    FrameQuery m_gunBone = kUnresolvedFrame;
    FrameQuery m_muzzle = kUnresolvedFrame;
    BoneRotator m_gunRotator;
    float m_turnRate = 0.0f;   // radians per second
    float m_turnLimit = 0.0f;  // degrees either way
};
