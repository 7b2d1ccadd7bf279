#pragma once

// Projectiles: flying objects a projectile shot spawns from a creation
// packet, configures through the setters and launches. A projectile flies as
// a keyframed body on layer 8 (bullets can hit it), under its own gravity or
// turning toward a homing target; when its life time ends it explodes (mode
// 1) or vanishes; on a contact it damages what it struck and explodes. Its
// owner's contacts are ignored. The projectiles of one shot form a ring.
//
// Contacts reach OnContact after the physics step (through the contact
// queue). A life-over message the event scheduler cannot hold (none, or
// full) would leave the projectile flying for ever, so the life ends at
// launch instead, reported. A launch velocity that is not finite is not
// given to the body. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "physics/dynamicobjectbehavior.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxhandle.h"

class ProjectileCollisionListener;

// Sent by a projectile to itself when its life time is over (no data).
inline CEventId iMsgProjectileLifeOver;

class Projectile : public DynamicObjectBehavior {
public:
    static const ClassID s_classId;  // "Projectile"
    static constexpr uint32_t kFilterLayer = 8;
    static constexpr uint32_t kFilterMaterial = 24;
    enum : uint32_t { LIFE_END_EXPLODE = 1, LIFE_END_VANISH = 2 };
    enum : uint32_t { CMD_LifeTime = 0, CMD_ExplosionEffect = 1, CMD_TrailEffect = 2 };

    explicit Projectile(const AttributePacket* pPacket);
    ~Projectile() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    // The owner: ignored; another entity: direct-hit damage, then the
    // explosion; none (the world): the explosion. word2 is a ContactRecord's
    // address or 0. True.
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override;

    void SetWeapon(Entity* pWeapon) { m_pWeapon = pWeapon; }
    void SetOwner(Entity* pOwner) { m_pOwner = pOwner; }
    void SetDamage(float damage) { m_damage = damage; }
    void SetSplashRadius(float radius) { m_splashRadius = radius; }
    void SetSplashDamage(float damage) { m_splashDamage = damage; }
    void SetLaunchSpeed(float speed) { m_launchSpeed = speed; }
    void SetGravityFactor(float factor) { m_gravityFactor = factor; }
    void SetDamageType(uint32_t type) { m_damageType = type; }
    void SetHoming(bool homing) { m_homing = homing ? 1u : 0u; }
    void SetHomingTarget(Entity* pTarget) {
        m_pHomingTarget = pTarget;
        m_homingActive = pTarget != nullptr ? 1u : 0u;
    }
    void SetTurnRate(float rate) { m_turnRate = rate; }
    void SetTurnFactor(float factor) { m_turnFactor = factor; }
    // The shot's spare word and impact type, kept and never read.
    void SetSpareWords(uint32_t spare, uint32_t impactType) {
        m_spare = spare;
        m_impactType = impactType;
    }
    void SetLifeEndMode(uint32_t mode) { m_lifeEndMode = mode; }

    // Keyframed, +z along the direction (only placed when the direction is
    // along z), velocity direction x launch speed, life-over queued, trail
    // started. The third argument is not read.
    void Launch(const QvV3d& position, const QvV3d& direction, uint32_t unused);
    // Inserts the projectile right after this one in this one's ring
    // (asserts "pProjectile").
    void LinkNext(Projectile* pProjectile);
    Projectile* GetNext() const { return m_pNextProjectile; }
    // Once: stops the trail, starts the explosion effect, explodes when the
    // splash radius is 0 or more and there is a source, and marks itself for
    // deletion. pContact is a ContactRecord or null.
    void Explode(const void* pContact, Entity* pSource, Entity* pHit);
    // Creates the named effect at the projectile's matrix, attached to
    // pAttach (bone -1), into *pHandle when given.
    void StartEffect(const VFXGuid& name, VFXHandle* pHandle, Entity* pAttach);

    float GetDamage() const { return m_damage; }
    float GetSplashRadius() const { return m_splashRadius; }
    float GetSplashDamage() const { return m_splashDamage; }
    float GetLaunchSpeed() const { return m_launchSpeed; }
    float GetGravityFactor() const { return m_gravityFactor; }
    uint32_t GetDamageType() const { return m_damageType; }
    Entity* GetOwner() const { return m_pOwner.Get(); }
    Entity* GetWeapon() const { return m_pWeapon.Get(); }
    float GetLifeTime() const { return m_lifeTime; }
    bool HasExploded() const { return m_exploded != 0; }
    bool IsHomingActive() const { return m_homingActive != 0; }
    Entity* GetHomingTarget() const { return m_pHomingTarget.Get(); }

private:
    void SendHitDamage(Entity* pOther, const QvV3d& hitPosition);
    void Home(float seconds);
    void MatrixFromBody();

    ProjectileCollisionListener* m_pCollisionListener = nullptr;
    float m_damage = 0.0f;
    float m_splashRadius = 0.0f;
    float m_splashDamage = 0.0f;
    float m_launchSpeed = 2.0f;
    float m_gravityFactor = 1.0f;
    SafePtr<Entity> m_pWeapon;
    SafePtr<Entity> m_pOwner;
    uint32_t m_damageType = 8;
    float m_lifeTime = 10.0f;
    uint32_t m_lifeEndMode = LIFE_END_VANISH;
    uint8_t m_exploded = 0;
    VFXGuid m_explosionEffect{};
    VFXGuid m_trailEffect{};
    VFXHandle m_trailHandle;
    Projectile* m_pNextProjectile;
    uint32_t m_homing = 0;
    SafePtr<Entity> m_pHomingTarget;
    float m_turnRate = 0.0f;
    uint32_t m_homingActive = 0;
    float m_turnFactor = 0.0f;
    uint32_t m_spare = 0;
    uint32_t m_impactType = 0;
};
