#pragma once

// Waspcopter: the armed helicopter. Its brain fires it through FireWeapons
// (target, weapon mask): bit 1 the gun, instant-hit bullets from one muzzle
// frame; bits 2 and 4 the launcher, a projectile from its first or second
// launcher frame aimed with a ballistic lead at a moving target; bit 8 the
// drop weapon, a projectile released straight down whatever the target.
// Each weapon has its own refire interval (from its last shot; the three
// start at construction, so none fires within its first interval), its own
// effects and, for the gun and the launcher, a cone (a cosine, strict) that
// the target must lie in.
//
// A null target, or a dead or exploded waspcopter, fires nothing. A target
// at the weapon frame itself gives no direction: the frame's own axes aim
// the shot then. A GUID of a projectile command without its data asserts
// "pGuid" and is skipped; an effect command without one leaves the name
// empty. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "modules/vehicles/helicopter.h"
#include "pyra/shared/vfxguid.h"

class Waspcopter : public Helicopter {
public:
    static const ClassID s_classId;  // "Waspcopter", also the attribute class
    enum : uint32_t { WEAPON_GUN = 1, WEAPON_LAUNCHER_1 = 2, WEAPON_LAUNCHER_2 = 4, WEAPON_DROP = 8 };
    static constexpr uint32_t kBulletDamageType = 4;
    static constexpr uint32_t kProjectileDamageType = 8;
    static constexpr float kProjectileRange = 50.0f;
    static constexpr float kGravity = 9.8f;

    // One projectile weapon: the launcher or the drop weapon.
    struct ProjectileWeapon {
        uint32_t interval = 1000;
        uint32_t lastShot = 0;
        float speed = 0.0f;
        float gravityFactor = 1.0f;
        float impactDamage = 20.0f;
        float explosionRadius = 2.0f;
        float explosionDamage = 20.0f;
        uint32_t impactType = 0;
        Guid projectile;
        VFXGuid effect{};
    };

    explicit Waspcopter(const AttributePacket* pPacket);

    // The helicopter's, then commands 0-31 of "Waspcopter".
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // True when at least one weapon fired.
    bool FireWeapons(Entity* pTarget, uint32_t weaponMask) override;

    uint32_t GetGunInterval() const { return m_gunInterval; }
    float GetGunCone() const { return m_gunCone; }
    float GetLauncherCone() const { return m_launcherCone; }
    const ProjectileWeapon& GetLauncher() const { return m_launcher; }
    const ProjectileWeapon& GetDropWeapon() const { return m_drop; }

private:
    // The shot's frame toward the target from the frame; false when the
    // target lies outside the cone.
    bool AimAt(Entity* pTarget, FrameQuery frame, float cone, bool lead, QvMatrix& out);
    bool FireGun(Entity* pTarget);
    bool FireLauncher(Entity* pTarget, FrameQuery frame);
    bool Drop();
    // The projectile shot of the weapon from the matrix, after its effect.
    bool FireProjectile(ProjectileWeapon& weapon, QvMatrix& matrix, FrameQuery frame);

    // Gun.
    uint32_t m_gunInterval = 100;
    uint32_t m_gunLastShot;
    float m_gunDamage = 20.0f;
    float m_gunRange = 100.0f;
    float m_gunSpread = 0.0f;
    uint32_t m_gunImpactType = 0;
    float m_gunCone = 0.866f;
    FrameQuery m_muzzleFrame = 0;
    VFXGuid m_muzzleEffect{};
    VFXGuid m_tracerEffect{};
    VFXGuid m_impactEffect{};
    // Launcher and drop weapon.
    ProjectileWeapon m_launcher;
    float m_launcherCone = 0.866f;
    FrameQuery m_launcherFrames[2] = {};
    ProjectileWeapon m_drop;
    FrameQuery m_dropFrame = 0;
};
