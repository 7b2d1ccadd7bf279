#pragma once

// The player's armed two-seat sports car and its player driver.
//
// Valcourt: the vehicle model pattern over an automobile (seats 6 and 7,
// entry points 8 and 9 leading to seat e - 2) with the cars' engine sound,
// a twin machine gun and a homing-missile launcher. The gun fires one
// instant-hit shot from each muzzle per burst, at most once per interval,
// aimed at the target its targeting holds while it fires. The launcher
// fires from its two launchers in turn, each missile homing on the target
// of the missile lock: a search (state 1) finds a target, which is then
// held for the lock time (state 2) until fully locked (state 3); losing the
// target ends the lock. Both weapons are blocked for their first interval
// after the car is made.
//
// ValcourtPlayerDriver: the player's driving plus the weapon actions: hold
// "firemachinegun" to fire, tap "nexttarget" to search, hold "targetlock"
// to keep a lock, tap "firemissile" to launch; and the debug HUD's weapon
// and marker records. Its settings packets (HandleValcourtDriverSettings)
// fill the sports cars' shared driving record and the two targeting modes.
//
// Failures: a command without its data asserts with the field's name and
// is skipped ("pGuid" for the missile template); gun axes that cannot be
// built toward a target (the target at the muzzle, or straight along the
// car's right axis) fall back to the car's axes. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/streammanager/streammanager.h"
#include "modules/targeting/targetingmanager.h"
#include "modules/vehicles/haldencaraudio.h"
#include "modules/vehicles/haldenvehiclemodel.h"
#include "pyra/shared/vfxguid.h"

class Valcourt;

class ValcourtPlayerDriver : public PlayerWheeledVehicleDriver {
public:
    static const ClassID s_classId;  // "ValcourtPlayerDriver", also the settings' attribute class
    // The weapon actions' name hashes, stored by the settings packet.
    static uint32_t s_fireMachineGunHash;
    static uint32_t s_nextTargetHash;
    static uint32_t s_targetLockHash;
    static uint32_t s_fireMissileHash;

    explicit ValcourtPlayerDriver(Valcourt* pCar);

    void Update(float seconds) override;
    void DebugDisplayTargeting() override;

    static PlayerDriverSettings& GetSettingsRecord();

private:
    Valcourt* m_pCar;
};

// The settings packets of "ValcourtPlayerDriver"; always true.
bool HandleValcourtDriverSettings(const char* pClassName, const Guid& instanceId, HStream stream,
                                  const AttributePacket* pPacket);

class Valcourt : public HaldenVehicleModel<Automobile> {
public:
    static const ClassID s_classId;  // "Valcourt"
    static const VehicleModelSpec s_spec;
    enum LockState : uint32_t { LOCK_IDLE = 0, LOCK_SEARCHING = 1, LOCK_LOCKING = 2, LOCK_LOCKED = 3 };
    static constexpr uint32_t kGunDamageType = 4;
    static constexpr uint32_t kMissileDamageType = 8;

    // The two targeting modes all sports cars share; the driver settings
    // packets change them.
    static TargetingModeParameters s_gunMode;
    static TargetingModeParameters s_missileMode;

    explicit Valcourt(const AttributePacket* pPacket);
    ~Valcourt() override { DestroyDrivers(); }

    void Update(float seconds) override;

    bool CanFireMachineGun() const;
    void FireMachineGun();
    bool CanFireMissile() const;
    void FireMissile();
    void StartTargetSearch();
    void CancelTargetLock() { m_lockState = LOCK_IDLE; }
    bool IsLockingOn() const { return m_lockState == LOCK_LOCKING || m_lockState == LOCK_LOCKED; }
    float GetLockProgress() const;
    const QvV3d& GetLockTargetPosition() const { return m_missileTargeting.m_targetPosition; }
    uint32_t GetMissileCount() const { return m_missilesLeft; }
    uint32_t GetMaxMissiles() const { return m_missileCapacity; }

    // Left (0) and right (1) gun muzzle matrices for the next burst.
    void ComputeGunMuzzles(QvMatrix (&muzzles)[2]);
    uint32_t GetLockState() const { return m_lockState; }
    float GetLockTimer() const { return m_lockTimer; }
    uint32_t GetNextLauncher() const { return m_nextLauncher; }
    const TargetingState& GetGunTargeting() const { return m_gunTargeting; }
    TargetingState& GetMissileTargeting() { return m_missileTargeting; }
    HaldenCarAudio& GetAudio() { return m_audio; }

protected:
    void HandleCompanionAttributes(const AttributePacket* pPacket) override;
    void OnFirstPass() override { m_missilesLeft = m_missileCapacity; }
    void OnEntered(Entity*) override { m_audio.SetOccupied(GetDriver() != nullptr); }
    void OnExited(Entity*) override { m_audio.SetOccupied(GetDriver() != nullptr); }
    PlayerWheeledVehicleDriver* CreatePlayerDriver() override { return new ValcourtPlayerDriver(this); }

private:
    void ReadWeaponAttributes(const AttributePacket* pPacket);
    void UpdateMissileLock(float dt);

    HaldenCarAudio m_audio;

    uint32_t m_gunInterval = 0;
    uint32_t m_gunLastShot;
    float m_gunDamage = 0.0f;
    float m_gunSpread = 0.0f;
    uint32_t m_gunImpactType = 0;
    float m_gunRange = 0.0f;
    FrameQuery m_leftMuzzle = kUnresolvedFrame;
    FrameQuery m_rightMuzzle = kUnresolvedFrame;
    VFXGuid m_muzzleEffect{};
    VFXGuid m_tracerEffect{};
    VFXGuid m_impactEffect{};
    TargetingState m_gunTargeting;

    uint32_t m_missileInterval = 0;
    uint32_t m_missileLastShot;
    float m_missileDamage = 0.0f;
    float m_missileSpeed = 0.0f;
    uint32_t m_missileImpactType = 0;
    uint32_t m_missileCapacity = 0;
    uint32_t m_missilesLeft = 0;
    float m_missileRange = 0.0f;
    FrameQuery m_leftLauncher = kUnresolvedFrame;
    FrameQuery m_rightLauncher = kUnresolvedFrame;
    VFXGuid m_launchEffect{};
    float m_explosionRadius = 0.0f;
    float m_explosionDamage = 0.0f;
    Guid m_missileTemplate{0, 0, 0, 0};
    uint32_t m_nextLauncher = 0;
    TargetingState m_missileTargeting;
    float m_lockTime = 0.0f;
    float m_lockTimer = 0.0f;
    uint32_t m_lockState = LOCK_IDLE;
    float m_homingTurnAngle = 0.0f;
};
