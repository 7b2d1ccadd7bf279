// The armed sports car: its weapons, its missile lock and its player driver.
#include "modules/vehicles/valcourt.h"

#include "common/hash.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/modules/controllermanager/controllermanager.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/weaponfire.h"
#include "modules/hud/debughud.h"
#include "modules/vehicles/armedcar.h"
#include "modules/vehicles/vehiclecommand.h"
#include "modules/vehicles/vehiclemodels.h"

namespace {

// Reads the car's weapon setup and the shared driving and aiming settings from attribute packets,
// then runs the gun and the missile launcher from the player's pad. The driver's tick lets the
// base class drive, polls the weapon actions, calls the car's fire and lock methods and copies the
// result to the debug HUD. The car's own tick advances the missile lock that those calls start or
// cancel. The fire methods do not test their interval themselves, so a caller must ask the
// matching CanFire method first. The two targeting modes are static and reached by pointer, so one
// settings packet affects every car.
enum ValcourtCommand : uint32_t {
    CMD_GunInterval = 8,
    CMD_GunDamage = 9,
    CMD_GunRange = 10,
    CMD_GunSpread = 11,
    CMD_GunImpactType = 12,
    CMD_LeftMuzzle = 13,
    CMD_RightMuzzle = 14,
    CMD_MuzzleEffect = 15,
    CMD_TracerEffect = 16,
    CMD_ImpactEffect = 17,
    CMD_MissileTemplate = 18,
    CMD_MissileInterval = 19,
    CMD_LockTime = 20,
    CMD_MissileDamage = 21,
    CMD_ExplosionRadius = 22,
    CMD_ExplosionDamage = 23,
    CMD_MissileRange = 24,
    CMD_MissileCapacity = 25,
    CMD_MissileImpactType = 26,
    CMD_MissileSpeed = 27,
    CMD_HomingTurnAngle = 28,
    CMD_LeftLauncher = 29,
    CMD_RightLauncher = 30,
    CMD_LaunchEffect = 31,
};

// These ids are numbered apart from the car's own: they are matched only in commands of the
// driver's class, so the two ranges need not agree.
enum DriverCommand : uint32_t {
    DCMD_GunSecondAngle = 0,
    DCMD_GunFirstAngle = 1,
    DCMD_GunRange = 2,
    DCMD_MissileSecondAngle = 3,
    DCMD_MissileFirstAngle = 4,
    DCMD_MissileRange = 5,
    DCMD_MissileLostTime = 6,
};

// Below this length a gun axis toward the target cannot be used.
constexpr float kVanishingAxis = 1.0e-6f;

}  // namespace

// --- Driver -------------------------------------------------------------------

const ClassID ValcourtPlayerDriver::s_classId = "ValcourtPlayerDriver";
// The hashes stay 0 until HandleValcourtDriverSettings has run once, so the weapon actions depend
// on that packet arriving before driving starts.
uint32_t ValcourtPlayerDriver::s_fireMachineGunHash = 0;
uint32_t ValcourtPlayerDriver::s_nextTargetHash = 0;
uint32_t ValcourtPlayerDriver::s_targetLockHash = 0;
uint32_t ValcourtPlayerDriver::s_fireMissileHash = 0;

// The base class keeps a pointer to the shared record, not a copy, so a later settings packet also
// retunes drivers that already exist.
ValcourtPlayerDriver::ValcourtPlayerDriver(Valcourt* pCar)
    : PlayerWheeledVehicleDriver(pCar, &GetSettingsRecord()), m_pCar(pCar) {}

// The record is built on the first call, which makes it usable by any caller whatever the order of
// static initialisation, and the reference stays valid for the rest of the run.
PlayerDriverSettings& ValcourtPlayerDriver::GetSettingsRecord() {
    static PlayerDriverSettings s_settings;
    return s_settings;
}

void ValcourtPlayerDriver::Update(float seconds) {
    PlayerWheeledVehicleDriver::Update(seconds);
    // This test must come before the cast below, which would turn -1 into port 255.
    if (m_controllerIndex < 0) return;
    const uint8_t port = uint8_t(m_controllerIndex);
    // Without a ready pad only the weapon actions are skipped; the HUD records further down are
    // still refreshed.
    if (ControllerManager* controllers = ArmedCar::ReadyPad(m_controllerIndex)) {
        // A search does not need "targetlock" held, because IsLockingOn is false while searching.
        // Once a target is found and the state becomes LOCK_LOCKING, the next poll without the
        // button cancels it. The else keeps a tap of "nexttarget" from being cancelled in the same
        // tick.
        if (controllers->IsEventJustTriggered(port, s_nextTargetHash))
            m_pCar->StartTargetSearch();
        else if (!controllers->IsEventHappening(port, s_targetLockHash) && m_pCar->IsLockingOn())
            m_pCar->CancelTargetLock();
        // Launching needs no lock. As the cancel above has already run, releasing "targetlock" in
        // the same tick sends the missile off with a lock progress of 0.
        if (controllers->IsEventJustTriggered(port, s_fireMissileHash) && m_pCar->CanFireMissile())
            m_pCar->FireMissile();
        // This polls the held state rather than the press, so holding the button repeats the burst
        // whenever the interval allows it.
        if (controllers->IsEventHappening(port, s_fireMachineGunHash) && m_pCar->CanFireMachineGun())
            m_pCar->FireMachineGun();
    }
    DebugHUD* hud = DebugHUD::GetSingletonPtr();
    if (hud == nullptr) return;
    DebugHUDVehicleWeaponInfo info;
    info.active = 1;
    info.targetHeld = m_pCar->IsLockingOn() ? 1 : 0;
    info.lockOn = m_pCar->GetLockProgress();
    info.targetPoint = m_pCar->GetLockTargetPosition();
    info.missiles = int32_t(m_pCar->GetMissileCount());
    info.missileMax = int32_t(m_pCar->GetMaxMissiles());
    hud->SetVehicleWeaponInfo(info, port);
    DebugHUDMarker* marker = hud->GetPlayerHUD(port);
    marker->active = m_pCar->IsLockingOn() ? 1 : 0;
    marker->locked = 0;
    marker->point = m_pCar->GetLockTargetPosition();
}

// Replaces this port's weapon record with one built from empty braces, dropping what Update last
// wrote there; the marker record is not touched.
void ValcourtPlayerDriver::DebugDisplayTargeting() {
    if (m_controllerIndex < 0) return;
    if (DebugHUD* hud = DebugHUD::GetSingletonPtr()) hud->SetVehicleWeaponInfo({}, uint32_t(m_controllerIndex));
}

bool HandleValcourtDriverSettings(const char* /*pClassName*/, const Guid& /*instanceId*/, HStream /*stream*/,
                                  const AttributePacket* pPacket) {
    // The same packet is read twice: here for the general driving commands, and in the loop below
    // for the targeting commands of this driver's class.
    HandlePlayerDriverSettings(pPacket, ValcourtPlayerDriver::GetSettingsRecord());
    TargetingModeParameters& gun = Valcourt::s_gunMode;
    TargetingModeParameters& missile = Valcourt::s_missileMode;
    if (pPacket != nullptr) {
        for (AttributeCommandIterator it(pPacket, ValcourtPlayerDriver::s_classId); !it.IsFinished(); ++it) {
            const AttributeCommand& command = *it;
            switch (command.GetCommandId()) {
                // The "second" angle is the vertical limit and the "first" the horizontal one, for
                // the gun and the missile alike; swapping them would turn the targeting cone on
                // its side.
                case DCMD_GunSecondAngle: ArmedCar::ReadAngle(command, gun.maxVerticalAngle, "gunSecondAngle"); break;
                case DCMD_GunFirstAngle: ArmedCar::ReadAngle(command, gun.maxHorizontalAngle, "gunFirstAngle"); break;
                case DCMD_GunRange: ArmedCar::ReadSetting(command, gun.range, "gunRange"); break;
                case DCMD_MissileSecondAngle: ArmedCar::ReadAngle(command, missile.maxVerticalAngle, "missileSecondAngle"); break;
                case DCMD_MissileFirstAngle: ArmedCar::ReadAngle(command, missile.maxHorizontalAngle, "missileFirstAngle"); break;
                case DCMD_MissileRange: ArmedCar::ReadSetting(command, missile.range, "missileRange"); break;
                case DCMD_MissileLostTime: {
                    const bool present = ArmedCar::ReadMs(command, missile.loseTargetTime);
                    PHYSICS_ASSERT(present, "missileLostTime");
                    break;
                }
                default: break;
            }
        }
    }
    // This stands outside the null test, so a call without a packet still registers the actions.
    // The names are constants, so repeated packets store the same values again.
    ValcourtPlayerDriver::s_fireMachineGunHash = CommonHash("firemachinegun");
    ValcourtPlayerDriver::s_nextTargetHash = CommonHash("nexttarget");
    ValcourtPlayerDriver::s_targetLockHash = CommonHash("targetlock");
    ValcourtPlayerDriver::s_fireMissileHash = CommonHash("firemissile");
    return true;
}

// --- Car ----------------------------------------------------------------------

const ClassID Valcourt::s_classId = "Valcourt";
const VehicleModelSpec Valcourt::s_spec = {"Valcourt", "ValcourtPlayerDriver", 2, 2, 2,
                                           VEHICLE_LOCATOR_TEXTS(Valcourt, "Valcourt", "Valcourt")};
// These are starting values only. They are not const because the driver settings packets overwrite
// single fields, and fields without a command keep what is set here.
TargetingModeParameters Valcourt::s_gunMode = {0, 100.0f, 0.08726647f, 0.17453294f, 0, 1, 1, nullptr};
TargetingModeParameters Valcourt::s_missileMode = {0, 100.0f, 0.34906587f, 0.34906587f, 0, 1, 1, nullptr};

Valcourt::Valcourt(const AttributePacket* pPacket)
    : HaldenVehicleModel(pPacket, s_spec), m_gunLastShot(GetGameTimeMs()), m_missileLastShot(GetGameTimeMs()) {
    // Pointing at the static modes instead of copying them lets a settings packet that arrives
    // after this car was made still change its targeting.
    m_gunTargeting.m_modeParameters = &s_gunMode;
    m_missileTargeting.m_modeParameters = &s_missileMode;
}

void Valcourt::HandleCompanionAttributes(const AttributePacket* pPacket) {
    ReadWeaponAttributes(pPacket);
    m_audio.HandleAttributes(pPacket);
}

// Only commands of the "Valcourt" class are taken. A field without a command keeps its value, and
// when a command is repeated the last one wins.
void Valcourt::ReadWeaponAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        switch (id) {
            case CMD_GunInterval:
            case CMD_MissileInterval: {
                // The time is read into a local first, so a command without data leaves the old
                // interval in place.
                uint32_t ms = 0;
                const bool present = ArmedCar::ReadMs(*it, ms);
                PHYSICS_ASSERT(present, id == CMD_GunInterval ? "gunInterval" : "missileInterval");
                if (present) (id == CMD_GunInterval ? m_gunInterval : m_missileInterval) = ms;
                break;
            }
            // The braces give each v its own scope; without them the later case labels would jump
            // over its initialisation, which does not compile.
            case CMD_GunDamage: { COMMAND_VALUE(float, v, "gunDamage"); m_gunDamage = v; break; }
            case CMD_GunRange: { COMMAND_VALUE(float, v, "gunRange"); m_gunRange = v; break; }
            case CMD_GunSpread: { COMMAND_VALUE(float, v, "gunSpread"); m_gunSpread = v; break; }
            case CMD_GunImpactType: { COMMAND_VALUE(uint32_t, v, "gunImpactType"); m_gunImpactType = v; break; }
            case CMD_LeftMuzzle:
            case CMD_RightMuzzle:
            case CMD_LeftLauncher:
            case CMD_RightLauncher: {
                const char* name = it->GetAs_QvChar_ptr();
                PHYSICS_ASSERT(name != nullptr, "pName");
                if (name == nullptr) break;
                // The reference picks the member that the id names, so one lookup serves all four
                // frames. A null name has already left the case, keeping the earlier frame.
                FrameQuery& frame = id == CMD_LeftMuzzle    ? m_leftMuzzle
                                    : id == CMD_RightMuzzle ? m_rightMuzzle
                                    : id == CMD_LeftLauncher ? m_leftLauncher
                                                              : m_rightLauncher;
                QueryFrame(frame, name);
                break;
            }
            case CMD_MuzzleEffect: m_muzzleEffect = ArmedCar::ReadEffect(*it); break;
            case CMD_TracerEffect: m_tracerEffect = ArmedCar::ReadEffect(*it); break;
            case CMD_ImpactEffect: m_impactEffect = ArmedCar::ReadEffect(*it); break;
            case CMD_LaunchEffect: m_launchEffect = ArmedCar::ReadEffect(*it); break;
            case CMD_MissileTemplate: {
                // The size is checked before the read, so a payload shorter than a Guid is never
                // interpreted as one.
                const bool present = it->GetDataSize() >= sizeof(Guid);
                PHYSICS_ASSERT(present, "pGuid");
                if (present) m_missileTemplate = it->GetAs_QVSGUID();
                break;
            }
            case CMD_LockTime: { COMMAND_VALUE(float, v, "lockTime"); m_lockTime = v; break; }
            case CMD_MissileDamage: { COMMAND_VALUE(float, v, "missileDamage"); m_missileDamage = v; break; }
            case CMD_ExplosionRadius: { COMMAND_VALUE(float, v, "explosionRadius"); m_explosionRadius = v; break; }
            case CMD_ExplosionDamage: { COMMAND_VALUE(float, v, "explosionDamage"); m_explosionDamage = v; break; }
            case CMD_MissileRange: { COMMAND_VALUE(float, v, "missileRange"); m_missileRange = v; break; }
            // This sets only the maximum. The missiles on board are filled from it in OnFirstPass,
            // so the capacity has to be read before that runs.
            case CMD_MissileCapacity: { COMMAND_VALUE(uint32_t, v, "missileCapacity"); m_missileCapacity = v; break; }
            case CMD_MissileImpactType: { COMMAND_VALUE(uint32_t, v, "missileImpactType"); m_missileImpactType = v; break; }
            case CMD_MissileSpeed: { COMMAND_VALUE(float, v, "missileSpeed"); m_missileSpeed = v; break; }
            case CMD_HomingTurnAngle: {
                COMMAND_VALUE(float, v, "homingTurnAngle");
                // Converted once here, so FireMissile can hand the stored angle on as it is.
                m_homingTurnAngle = ArmedCar::Radians(v);
                break;
            }
            default: break;
        }
    }
}

void Valcourt::Update(float seconds) {
    HaldenVehicleModel::Update(seconds);
    FeedEngineAudio(*this, m_audio);
    // While the lock is idle the missile targeting is not refreshed here, so its target and
    // position may be left over from the last lock. IsLockingOn tells whether they are current.
    if (m_lockState != LOCK_IDLE) UpdateMissileLock(seconds);
    m_audio.Update();
}

// --- Machine gun ----------------------------------------------------------------

bool Valcourt::CanFireMachineGun() const { return ArmedCar::IntervalPassed(m_gunLastShot, m_gunInterval); }

// Each muzzle starts as a copy of the body matrix with its position replaced by that of its frame.
// With a target, the axes are then rebuilt from that muzzle, so both guns converge on the same
// point.
void Valcourt::ComputeGunMuzzles(QvMatrix (&muzzles)[2]) {
    QvMatrix body;
    QvMatrixSetIdentity(&body);
    if (const QvMatrix* pBody = GetMatrix()) body = *pBody;
    const FrameQuery frames[2] = {m_leftMuzzle, m_rightMuzzle};
    const bool aimed = m_gunTargeting.HasTarget();
    for (int i = 0; i < 2; ++i) {
        QvMatrix& m = muzzles[i];
        m = body;
        GetFramePosition(m.pos, frames[i]);
        if (!aimed) continue;
        // Unnormalised on purpose: the spread scales with the distance.
        const QvV3d at = QvV3dDifference(m_gunTargeting.m_targetPosition, m.pos);
        // Crossing with the body's right axis gives an up perpendicular to the aim, and the second
        // cross completes the set. For a target 10 units dead ahead and a body.right of length 1,
        // at and up are 10 long and right is 100.
        const QvV3d up = QvV3dCross(at, body.right);
        const QvV3d right = QvV3dCross(at, up);
        // The test comes before any axis is written, so a rejected muzzle keeps the complete body
        // axes and never a mix. A target along body.right makes up vanish even when at is long.
        if (QvV3dLengthOf(at) < kVanishingAxis || QvV3dLengthOf(up) < kVanishingAxis) continue;
        m.at = at;
        m.up = up;
        m.right = right;
    }
}

void Valcourt::FireMachineGun() {
    // Gun targeting is refreshed only when firing, and it has to precede ComputeGunMuzzles or the
    // burst would aim at the target of the previous one.
    ArmedCar::UpdateTargeting(*this, m_gunTargeting);
    QvMatrix muzzles[2];
    ComputeGunMuzzles(muzzles);
    const FrameQuery frames[2] = {m_leftMuzzle, m_rightMuzzle};
    for (int i = 0; i < 2; ++i) ArmedCar::CreateAttachedEffect(m_muzzleEffect, muzzles[i], this, frames[i]);
    for (const QvMatrix& m : muzzles) {
        // The shot receives pointers into the local muzzle matrix, so it has to be fired while
        // muzzles is still in scope, as it is here.
        BulletFireInfo shot(GetDriver(), this, 1, m_gunRange, m_gunDamage, 0, 0, &m.pos, m.at, &m.right, &m.up,
                            m_gunSpread, m_gunSpread, kGunDamageType, m_gunImpactType, &m_tracerEffect,
                            &m_impactEffect, 0, 0, 1.0f, 1.0f);
        shot.Fire();
    }
    // One time stamp covers both muzzles. An interval of 100 ms therefore allows about 10 bursts,
    // or 20 shots, a second.
    m_gunLastShot = GetGameTimeMs();
}

// --- Missiles -------------------------------------------------------------------

void Valcourt::StartTargetSearch() {
    // An empty launcher refuses the search and leaves the current lock state as it was.
    if (m_missilesLeft == 0) return;
    // A new search may start from any state, even a full lock; it drops the progress made, and the
    // request is picked up by the next UpdateMissileLock.
    m_missileTargeting.m_requests = TargetingState::REQUEST_NEXT_TARGET;
    m_lockState = LOCK_SEARCHING;
    m_lockTimer = 0.0f;
}

// Makes at most one state change per call. With a lock time of 1.0 and steps of 0.25, the call
// that finds the target only enters LOCK_LOCKING with the timer at 0; the fourth call after it
// reaches 1.0 and locks.
void Valcourt::UpdateMissileLock(float dt) {
    ArmedCar::UpdateTargeting(*this, m_missileTargeting);
    const bool held = m_missileTargeting.HasTarget();
    switch (m_lockState) {
        case LOCK_SEARCHING:
            // There is no time limit: a search without a target stays in this state until one is
            // held.
            if (held) m_lockState = LOCK_LOCKING;
            break;
        case LOCK_LOCKING:
            if (!held) {
                // The timer keeps its value here, which is harmless because progress ignores it
                // when idle and the next search sets it to 0.
                m_lockState = LOCK_IDLE;
                break;
            }
            m_lockTimer += dt;
            if (m_lockTimer >= m_lockTime) {
                m_lockTimer = m_lockTime;
                m_lockState = LOCK_LOCKED;
            }
            break;
        case LOCK_LOCKED:
            if (!held) m_lockState = LOCK_IDLE;
            break;
        default: break;
    }
    // The request counts for one update only; left set, it would ask for the next target again on
    // every tick.
    m_missileTargeting.m_requests = 0;
}

float Valcourt::GetLockProgress() const {
    if (m_lockState == LOCK_LOCKED) return 1.0f;
    if (m_lockState != LOCK_LOCKING) return 0.0f;
    // A lock time of 0 is full at once rather than a division by zero.
    if (m_lockTime <= 0.0f) return 1.0f;
    const float progress = m_lockTimer / m_lockTime;
    // The cap matters if a packet shortens the lock time during locking: a timer of 1.5 against a
    // new time of 1.0 would otherwise give 1.5.
    return progress < 1.0f ? progress : 1.0f;
}

bool Valcourt::CanFireMissile() const {
    return ArmedCar::IntervalPassed(m_missileLastShot, m_missileInterval) && m_missilesLeft != 0;
}

// Requires CanFireMissile to have returned true: the count is unsigned, so launching with 0 left
// would wrap it to 4294967295. The lock state is not changed, so a held lock can serve the next
// missile too.
void Valcourt::FireMissile() {
    const FrameQuery frame = m_nextLauncher == 0 ? m_leftLauncher : m_rightLauncher;
    QvMatrix m;
    GetFrameMatrixOrthoNormal(m, frame);
    ProjectileFireInfo shot(GetDriver(), this, 1, m_missileRange, m_missileDamage, &m.pos, m.at, &m.right, &m.up,
                            0.0f, 0.0f, kMissileDamageType, m_missileImpactType, m_missileTemplate, m_missileSpeed,
                            0.0f, m_explosionRadius, m_explosionDamage, 0, true, m_missileTargeting.GetTarget(),
                            GetLockProgress(), m_homingTurnAngle);
    // A failed launch returns before any bookkeeping: no effect is shown, no missile is used up,
    // and the same launcher can try again without waiting for the interval.
    if (shot.Fire() == nullptr) return;
    ArmedCar::CreateAttachedEffect(m_launchEffect, m, this, frame);
    m_missileLastShot = GetGameTimeMs();
    // Alternates 0, 1, 0 and so on, advancing only after a successful launch.
    m_nextLauncher = m_nextLauncher + 1 < 2 ? m_nextLauncher + 1 : 0;
    --m_missilesLeft;
}
