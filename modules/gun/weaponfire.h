#pragma once

// One trigger pull turned into its effects in the world. A caller fills a
// shot description on its stack and calls its fire operation once; the
// description lives only for that call and owns nothing.
// - BulletFireInfo: instant-hit rays through the physics world. A ray that
//   hits an entity sends it the damage message; one that hits a surface makes
//   the surface's impact effect. Optional tracers, and near-miss sounds for
//   the local players a ray passes close by. Shots of four or more rays ask
//   the broad phase once for the whole cone and cast every ray against that
//   set; the ray ends, results and near-miss records come from the physics
//   kit's stack memory, so a shot takes no heap memory but its effect links.
// - ProjectileFireInfo: spawns projectiles and launches them.
// - ThrowFireInfo: throws a throwable item on a ballistic arc.
// Also here: the lead-aim solver and the box-phantom helpers.
//
// Rays push nothing: what they hit reacts through its damage message only.
// Main thread only, inside the caller's tick. A null owner asserts "m_pOwner"
// and fires nothing; a shot whose direction is zero or not finite fires
// nothing (reported once).

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxrcbase.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

class Base;
class Entity;
class Projectile;
namespace PhysicsKit {
class AabbPhantom;
}

class WeaponFireInfo {
public:
    WeaponFireInfo(Entity* pOwner, Base* pWeapon, uint32_t count, float range, float damage, const QvV3d* pOrigin,
                   const QvV3d& direction, const QvV3d* pRight, const QvV3d* pUp, float spreadRight, float spreadUp,
                   uint32_t damageType, uint32_t impactType);

    // direction x range plus an offset in the ellipse of the two spreads:
    // three draws of the engine generator, right radius, up radius, angle.
    QvV3d GetSpreadOffset() const;
    // Whether the direction could be normalised (not zero, finite).
    bool HasDirection() const { return m_hasDirection; }

    Entity* m_pOwner;
    Base* m_pWeapon;
    uint32_t m_count;
    float m_range;
    float m_damage;
    const QvV3d* m_pOrigin;
    QvV3d m_direction;
    const QvV3d* m_pRight;
    const QvV3d* m_pUp;
    float m_spreadRight;
    float m_spreadUp;
    uint32_t m_damageType;
    uint32_t m_impactType;

protected:
    bool m_hasDirection;
};

class BulletFireInfo : public WeaponFireInfo {
public:
    // Near misses count within this distance of a player's centre, metres.
    static constexpr float kNearMissDistance = 4.572f;
    // At this many rays or more the rays share one broad-phase query.
    static constexpr uint32_t kBatchRays = 4;

    // unused1 and unused2 are the callers' words the shot never reads.
    BulletFireInfo(Entity* pOwner, Base* pWeapon, uint32_t count, float range, float damage, uint32_t unused1,
                   uint32_t unused2, const QvV3d* pOrigin, const QvV3d& direction, const QvV3d* pRight,
                   const QvV3d* pUp, float spreadRight, float spreadUp, uint32_t damageType, uint32_t impactType,
                   const VFXGuid* pTracerEffect, const VFXGuid* pExtraImpactEffect, uint32_t nearMissSoundA,
                   uint32_t nearMissSoundB, float nearMissDistanceA, float nearMissDistanceB);

    // Casts the rays and applies their results.
    void Fire();

    const VFXGuid* m_pTracerEffect;
    const VFXGuid* m_pExtraImpactEffect;
    uint32_t m_nearMissSoundA;
    uint32_t m_nearMissSoundB;
    float m_nearMissDistanceA;
    float m_nearMissDistanceB;

private:
    void SendDamage(Entity* pEntity, const QvV3d& hitPoint, uint32_t bone);
};

class ProjectileFireInfo : public WeaponFireInfo {
public:
    ProjectileFireInfo(Entity* pOwner, Base* pWeapon, uint32_t count, float range, float damage, const QvV3d* pOrigin,
                       const QvV3d& direction, const QvV3d* pRight, const QvV3d* pUp, float spreadRight,
                       float spreadUp, uint32_t damageType, uint32_t impactType, const Guid& projectileTemplate,
                       float launchSpeed, float gravityFactor, float splashRadius, float splashDamage,
                       uint32_t spare, bool homing, Entity* pHomingTarget, float turnRate, float turnFactor);

    // Spawns, configures, launches and rings count projectiles; the last one
    // spawned, or null when none could be.
    Projectile* Fire();

    Guid m_projectileTemplate;
    float m_launchSpeed;
    float m_gravityFactor;
    float m_splashRadius;
    float m_splashDamage;
    uint32_t m_spare;
    bool m_homing;
    Entity* m_pHomingTarget;
    float m_turnRate;
    float m_turnFactor;
};

class ThrowFireInfo : public WeaponFireInfo {
public:
    using WeaponFireInfo::WeaponFireInfo;
    // Launches the weapon's throwable item count times; a weapon that is no
    // item does nothing, an item that is not throwable asserts "pThrowable".
    void ThrowItem();
};

// Every shot's tracer and every impact gets a link, which the effect ends
// with itself: the links' blocks are kept and handed to the next one, so a
// fight's shots take no new memory. Made with new and freed by the effect as
// any link is.
class PooledEffectLink : public VFXRCBase {
public:
    static void* operator new(size_t size);
    static void operator delete(void* pMemory, size_t size);
    // Makes the spare blocks a volley of shots and their impacts takes, once:
    // the guns do as they load.
    static void ReserveBlocks();
};

// A link from an effect to the entity and bone it belongs to.
class EntityEffectLink : public PooledEffectLink {
public:
    EntityEffectLink(Entity* pEntity, int32_t bone);
    Entity* GetAttachEntity() override;
    int32_t GetAttachBone() override { return m_bone; }

private:
    SafePtr<Entity> m_pEntity;
    int32_t m_bone;
};

// The two points a tracer is stretched between.
class TracerEffectLink : public PooledEffectLink {
public:
    TracerEffectLink(const QvV3d& start, const QvV3d& end);
    void GetStart(vec4flt* out) override;
    void GetEnd(vec4flt* out) override;

private:
    float m_start[4];
    float m_end[4];
};

// The squared distance from p to the segment a-b and, in t, the parameter of
// the closest point (0 and 1 at the ends).
float SegmentDistanceSquared(const QvV3d& p, const QvV3d& a, const QvV3d& b, float& t);
// An impact effect's frame: at along the normal, just off the surface, right
// across the incoming direction.
void BuildImpactMatrix(QvMatrix& out, const QvV3d& origin, const QvV3d& hitPoint, const QvV3d& normal);
// Makes the named effect there with an EntityEffectLink (bone -1); nothing
// for a null name; a missing init is reported once per text.
void SpawnImpactEffect(const VFXGuid& name, const QvV3d& origin, const QvV3d& hitPoint, const QvV3d& normal,
                       Entity* pAttach = nullptr);

// Where to aim a projectile of speed s to meet a target moving at v; false
// (out untouched) when the target is at least as fast as the projectile. The
// point is raised by the projectile's drop over the flight time.
bool ComputeLeadAimPoint(QvV3d& out, const QvV3d& targetVelocity, const QvV3d& targetPosition,
                         const QvV3d& shooterPosition, float projectileSpeed, float gravity);

namespace PhantomUtils {
// The axis-aligned box round the eight corners (in the entity's frame) as a
// box phantom in the slot: made (not added to the world) when the slot is
// empty, else moved. Asserts "pEnt".
void CreateOrUpdateBoxPhantom(Entity* pEnt, PhysicsKit::AabbPhantom** ppPhantom, const QvV3d corners[8],
                              uint32_t layer);
void AddPhantomToWorld(PhysicsKit::AabbPhantom** ppPhantom);
void RemovePhantomFromWorld(PhysicsKit::AabbPhantom** ppPhantom);
}  // namespace PhantomUtils
