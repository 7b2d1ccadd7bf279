// The waspcopter: its weapon commands and the three weapons' shots.
#include "modules/vehicles/waspcopter.h"

#include <cstring>

#include "framework/toolkits/time/gametime.h"
#include "modules/gun/weaponfire.h"
#include "modules/vehicles/armedcar.h"
#include "modules/vehicles/vehiclecommand.h"

namespace {

// Reads the helicopter's weapon commands into the gun's fields and two ProjectileWeapon records,
// and turns a weapon mask into shots. FireWeapons checks each weapon's interval, then calls the
// matching shot method. The gun and the launcher get their shot matrix from AimAt, which refuses a
// target outside the cone, while Drop builds a fixed one. Launcher and drop shots both end in
// FireProjectile. The last-shot times link one call to the next: a shot writes them and the
// interval test reads them.
enum : uint32_t {
    CMD_GunInterval = 0,
    CMD_GunDamage = 1,
    CMD_GunRange = 2,
    CMD_GunSpread = 3,
    CMD_GunCone = 4,
    CMD_GunImpactType = 5,
    CMD_MuzzleFrame = 6,
    CMD_MuzzleEffect = 7,
    CMD_TracerEffect = 8,
    CMD_ImpactEffect = 9,
    CMD_LauncherProjectile = 10,
    CMD_LauncherInterval = 11,
    CMD_LauncherSpeed = 12,
    CMD_LauncherImpactDamage = 13,
    CMD_LauncherExplosionDamage = 14,
    CMD_LauncherExplosionRadius = 15,
    CMD_LauncherCone = 16,
    CMD_LauncherImpactType = 17,
    CMD_LauncherFrame1 = 18,
    CMD_LauncherFrame2 = 19,
    CMD_LaunchEffect = 20,
    CMD_LauncherGravity = 21,
    CMD_DropProjectile = 22,
    CMD_DropInterval = 23,
    CMD_DropSpeed = 24,
    CMD_DropImpactDamage = 25,
    CMD_DropExplosionDamage = 26,
    CMD_DropExplosionRadius = 27,
    CMD_DropImpactType = 28,
    CMD_DropFrame = 29,
    CMD_DropEffect = 30,
    CMD_DropGravity = 31,
};

}  // namespace

const ClassID Waspcopter::s_classId = "Waspcopter";

Waspcopter::Waspcopter(const AttributePacket* pPacket) : Helicopter(pPacket), m_gunLastShot(GetGameTimeMs()) {
    // Replaces the record's default speed of 0 for the launcher only; the drop weapon keeps 0
    // until a speed command sets it.
    m_launcher.speed = 20.0f;
    m_launcher.lastShot = GetGameTimeMs();
    m_drop.lastShot = GetGameTimeMs();
}

bool Waspcopter::QueryInterface(ClassID classId, void** ppInterface) {
    // The pointer comparison settles the usual case cheaply; strcmp catches the same name stored
    // at another address. A null id skips strcmp and goes to the base class.
    if (classId == s_classId || (classId != nullptr && std::strcmp(classId, s_classId) == 0)) {
        *ppInterface = this;
        return true;
    }
    return Helicopter::QueryInterface(classId, ppInterface);
}

void Waspcopter::HandleAttributes(const AttributePacket* pPacket) {
    // The base class gets the packet first, even a null one; the null check below guards only this
    // class's commands.
    Helicopter::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        // This relies on the order of the ids: 22 and up pick the drop weapon, everything below
        // picks the launcher. So speed command 12 sets m_launcher.speed and 24 sets m_drop.speed
        // through the same case. Gun ids also get the launcher here, but their cases don't use it.
        // A new launcher command numbered above 22 would write to the wrong record.
        ProjectileWeapon& weapon = id >= CMD_DropProjectile ? m_drop : m_launcher;
        switch (id) {
            case CMD_GunInterval:
            case CMD_LauncherInterval:
            case CMD_DropInterval: {
                uint32_t ms = 0;
                const bool present = ArmedCar::ReadMs(*it, ms);
                PHYSICS_ASSERT(present, "interval");
                // Without data the earlier interval stays in force.
                if (present) (id == CMD_GunInterval ? m_gunInterval : weapon.interval) = ms;
                break;
            }
            case CMD_GunDamage: { COMMAND_VALUE(float, v, "gunDamage"); m_gunDamage = v; break; }
            case CMD_GunRange: { COMMAND_VALUE(float, v, "gunRange"); m_gunRange = v; break; }
            case CMD_GunSpread: { COMMAND_VALUE(float, v, "gunSpread"); m_gunSpread = v; break; }
            // Stored as 1 - v because AimAt compares against a cosine: 0.134 becomes 0.866, about
            // 30 degrees off the axis. A larger value widens the cone, and 0 leaves practically
            // nothing inside it.
            case CMD_GunCone: { COMMAND_VALUE(float, v, "gunCone"); m_gunCone = 1.0f - v; break; }
            case CMD_LauncherCone: { COMMAND_VALUE(float, v, "launcherCone"); m_launcherCone = 1.0f - v; break; }
            case CMD_GunImpactType: { COMMAND_VALUE(uint32_t, v, "gunImpactType"); m_gunImpactType = v; break; }
            case CMD_LauncherImpactType:
            case CMD_DropImpactType: { COMMAND_VALUE(uint32_t, v, "impactType"); weapon.impactType = v; break; }
            case CMD_MuzzleFrame:
            case CMD_LauncherFrame1:
            case CMD_LauncherFrame2:
            case CMD_DropFrame: {
                const char* name = it->GetAs_QvChar_ptr();
                PHYSICS_ASSERT(name != nullptr, "pName");
                if (name == nullptr) break;
                FrameQuery& frame = id == CMD_MuzzleFrame      ? m_muzzleFrame
                                    : id == CMD_LauncherFrame1 ? m_launcherFrames[0]
                                    : id == CMD_LauncherFrame2 ? m_launcherFrames[1]
                                                               : m_dropFrame;
                QueryFrame(frame, name);
                break;
            }
            case CMD_MuzzleEffect: m_muzzleEffect = ArmedCar::ReadEffect(*it); break;
            case CMD_TracerEffect: m_tracerEffect = ArmedCar::ReadEffect(*it); break;
            case CMD_ImpactEffect: m_impactEffect = ArmedCar::ReadEffect(*it); break;
            case CMD_LaunchEffect:
            case CMD_DropEffect: weapon.effect = ArmedCar::ReadEffect(*it); break;
            case CMD_LauncherProjectile:
            case CMD_DropProjectile: {
                // The size is checked before the GUID is read, so short data leaves the earlier
                // projectile in place.
                const bool present = it->GetDataSize() >= sizeof(Guid);
                PHYSICS_ASSERT(present, "pGuid");
                if (present) weapon.projectile = it->GetAs_QVSGUID();
                break;
            }
            case CMD_LauncherSpeed:
            case CMD_DropSpeed: { COMMAND_VALUE(float, v, "projectileSpeed"); weapon.speed = v; break; }
            case CMD_LauncherImpactDamage:
            case CMD_DropImpactDamage: { COMMAND_VALUE(float, v, "impactDamage"); weapon.impactDamage = v; break; }
            case CMD_LauncherExplosionDamage:
            case CMD_DropExplosionDamage: { COMMAND_VALUE(float, v, "explosionDamage"); weapon.explosionDamage = v; break; }
            case CMD_LauncherExplosionRadius:
            case CMD_DropExplosionRadius: { COMMAND_VALUE(float, v, "explosionRadius"); weapon.explosionRadius = v; break; }
            case CMD_LauncherGravity:
            case CMD_DropGravity: { COMMAND_VALUE(float, v, "gravityFactor"); weapon.gravityFactor = v; break; }
            default: break;
        }
    }
}

bool Waspcopter::FireWeapons(Entity* pTarget, uint32_t weaponMask) {
    if (pTarget == nullptr || IsDead()) return false;
    bool fired = false;
    // A gun shot refused by its cone leaves m_gunLastShot alone, so the gun can try again on the
    // next call without waiting.
    if ((weaponMask & WEAPON_GUN) != 0 && ArmedCar::IntervalPassed(m_gunLastShot, m_gunInterval))
        fired |= FireGun(pTarget);
    // Readiness is tested once: both launchers may fire in one call.
    if ((weaponMask & (WEAPON_LAUNCHER_1 | WEAPON_LAUNCHER_2)) != 0 &&
        ArmedCar::IntervalPassed(m_launcher.lastShot, m_launcher.interval)) {
        // This shot already renews m_launcher.lastShot, so testing the interval again for the
        // second frame would hold that one back. Mask 6 therefore gives one shot from each frame,
        // provided the target passes the cone test.
        if ((weaponMask & WEAPON_LAUNCHER_1) != 0) fired |= FireLauncher(pTarget, m_launcherFrames[0]);
        if ((weaponMask & WEAPON_LAUNCHER_2) != 0) fired |= FireLauncher(pTarget, m_launcherFrames[1]);
    }
    if ((weaponMask & WEAPON_DROP) != 0 && ArmedCar::IntervalPassed(m_drop.lastShot, m_drop.interval)) fired |= Drop();
    return fired;
}

// Fills the matrix in stages: the weapon frame's axes and position first, then axes turned toward
// the target. On false it still holds the unturned frame, so callers must not shoot with it.
bool Waspcopter::AimAt(Entity* pTarget, FrameQuery frame, float cone, bool lead, QvMatrix& out) {
    GetFrameMatrixOrthoNormal(out, frame);
    GetFramePosition(out.pos, frame);
    QvV3d aim{0.0f, 0.0f, 0.0f};
    pTarget->GetCentre(aim);
    if (lead) {
        QvV3d velocity{0.0f, 0.0f, 0.0f};
        pTarget->GetVelocity(velocity);
        // Unchanged (the centre) when the target is at least as fast.
        const QvV3d centre = aim;
        // Speed and gravity come from the launcher, so the lead fits launcher shots only;
        // FireLauncher is the one caller that asks for it.
        ComputeLeadAimPoint(aim, velocity, centre, out.pos, m_launcher.speed, kGravity * m_launcher.gravityFactor);
    }
    // A target at the frame gives no direction: the frame's own axes aim.
    const QvV3d at = AirUnitOr(QvV3dDifference(aim, out.pos), out.at);
    // The cone is measured from the vehicle's forward axis, not the weapon frame's. With 0.866 a
    // dot product of 0.9 passes and 0.8 is refused. Writing the test as a negated comparison
    // refuses a NaN as well.
    if (!(QvV3dDot(at, GetMatrix()->at) > cone)) return false;
    out.at = at;
    // The side axes are rebuilt around the new aim: up is perpendicular to it and to the flight
    // matrix's right axis, and right then follows from up and the aim. The order matters, since
    // right needs the new up.
    out.up = QvV3dCross(at, m_flightMatrix.right);
    out.right = QvV3dCross(out.up, at);
    return true;
}

bool Waspcopter::FireGun(Entity* pTarget) {
    QvMatrix m;
    // The aim is tested before the effect, the shot and the time stamp, so a refused target shows
    // no muzzle effect and costs no interval.
    if (!AimAt(pTarget, m_muzzleFrame, m_gunCone, false, m)) return false;
    ArmedCar::CreateAttachedEffect(m_muzzleEffect, m, this, m_muzzleFrame);
    BulletFireInfo shot(this, this, 1, m_gunRange, m_gunDamage, 0, 0xFFFFFFFFu, &m.pos, m.at, &m.right, &m.up,
                        m_gunSpread, m_gunSpread, kBulletDamageType, m_gunImpactType, &m_tracerEffect,
                        &m_impactEffect, 0, 0, 1.0f, 1.0f);
    shot.Fire();
    m_gunLastShot = GetGameTimeMs();
    return true;
}

bool Waspcopter::FireLauncher(Entity* pTarget, FrameQuery frame) {
    QvMatrix m;
    if (!AimAt(pTarget, frame, m_launcherCone, true, m)) return false;
    return FireProjectile(m_launcher, m, frame);
}

bool Waspcopter::Drop() {
    QvMatrix m{};
    GetFramePosition(m.pos, m_dropFrame);
    // The shot points down the world's negative y axis with fixed side axes, so the helicopter's
    // pitch and roll don't tilt it; only the position comes from the drop frame.
    m.at = {0.0f, -1.0f, 0.0f};
    m.right = {0.0f, 0.0f, -1.0f};
    m.up = {-1.0f, 0.0f, 0.0f};
    return FireProjectile(m_drop, m, m_dropFrame);
}

bool Waspcopter::FireProjectile(ProjectileWeapon& weapon, QvMatrix& m, FrameQuery frame) {
    // The effect is created before the projectile, so it appears even when no projectile is
    // spawned.
    ArmedCar::CreateAttachedEffect(weapon.effect, m, this, frame);
    ProjectileFireInfo shot(this, this, 1, kProjectileRange, weapon.impactDamage, &m.pos, m.at, &m.right, &m.up, 0.0f,
                            0.0f, kProjectileDamageType, weapon.impactType, weapon.projectile, weapon.speed,
                            weapon.gravityFactor, weapon.explosionRadius, weapon.explosionDamage, 0, false, nullptr,
                            0.0f, 0.0f);
    const bool spawned = shot.Fire() != nullptr;
    // The time is stamped whether or not the projectile came into being: a failed spawn returns
    // false, yet the weapon still waits a full interval before its next try.
    weapon.lastShot = GetGameTimeMs();
    return spawned;
}
