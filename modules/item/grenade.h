#pragma once

// Grenades: an item carried as a stack and thrown one at a time. Thrown, a
// grenade leaves its owner, becomes a keyframed body (layer 8) on the arc the
// throw computed with a scripted gravity, and is live: it explodes when its
// fuse runs out or at once when it strikes an entity other than its thrower,
// dealing that entity its impact damage first; striking the world turns it
// into a bouncing body that keeps its velocity. A grenade that is not live
// lies in the world like any item, and anyone may pick it up.
//
// Values a packet lacks: fire range 10, throw speed 10, fuse 3 s. A packet
// without physics data ("Grenade has no havok object attached.\n") makes a
// grenade that cannot be thrown; a throw the physics cannot take leaves the
// grenade with its owner. A fuse message the event scheduler cannot hold
// explodes the grenade at the throw, reported. Contacts reach OnContact after
// the physics step. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "modules/item/item.h"
#include "modules/item/throwableitem.h"
#include "pyra/shared/vfxguid.h"
#include "pyra/src/vfxhandle.h"

class HavokResourceHeader;
class ProjectileCollisionListener;

// Sent by a grenade to itself when its fuse has run out (no data).
inline CEventId iMsgGrenadeLifeOver;

class Grenade : public Item, public IThrowableItem {
public:
    static const ClassID s_classId;  // "Grenade"
    static constexpr uint32_t kKindFlags = 0x822;
    static constexpr uint32_t kUsageFlags = 0x3;
    static constexpr uint32_t kFilterLayer = 8;
    static constexpr uint32_t kFilterMaterial = 24;
    static constexpr float kDefaultFireRange = 10.0f;
    static constexpr float kDefaultThrowSpeed = 10.0f;
    static constexpr float kDefaultFuseSeconds = 3.0f;
    enum : uint32_t {
        CMD_FireRange = 0,
        CMD_ThrowDistance = 1,
        CMD_ImpactDamage = 2,
        CMD_ThrowSpeed = 3,
        CMD_ExplosionRadius = 4,
        CMD_ExplosionDamage = 5,
        CMD_GravityScale = 6,
        CMD_DamageType = 7,
        CMD_FuseTime = 8,
        CMD_ExplosionEffect = 9,
        CMD_TrailEffect = 10,
    };

    explicit Grenade(const AttributePacket* pPacket);
    ~Grenade() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    // word2 is a ContactRecord's address, or 0. True.
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override;
    bool CanBePickedUp() override { return !m_live; }
    // Throws one grenade of the stack (asserts "GetAmount() > 0").
    void Use(uint8_t flag) override;

    PhysicsKit::RigidBody* GetRigidBody() override { return m_pRigidBody; }
    bool Launch(const QvV3d& position, const QvV3d& velocity, bool noScale) override;
    float GetThrowDistance() override { return m_throwDistance; }
    float GetThrowSpeed() override { return m_throwSpeed; }
    bool NeedsReshow() override { return IsReadyToUse() && !AreComponentsEnabled(); }
    void Reshow() override { EnableComponents(); }

    // Once: stops the trail, starts the explosion effect, explodes when the
    // radius is 0 or more and there is a source, and marks itself for
    // deletion. pContact is a ContactRecord or null.
    void Explode(const void* pContact, Entity* pSource, Entity* pHit);

    bool IsLive() const { return m_live; }
    bool HasExploded() const { return m_exploded; }
    Sentient* GetThrower() const;
    float GetFireRange() const { return m_fireRange; }
    float GetFuseTime() const { return m_fuseTime; }
    bool HasPhysicsData() const { return m_pResHeader != nullptr; }

private:
    bool AddBodyToWorld();
    void ApplyImpactDamage(Entity* pOther);
    void MatrixFromBody();
    // Creates the named effect at the grenade's matrix, not attached.
    void StartLooseEffect(const VFXGuid& name);

    ProjectileCollisionListener* m_pCollisionListener = nullptr;
    SafePtr<Sentient> m_pThrower;
    float m_impactDamage = 0.0f;
    float m_explosionRadius = 0.0f;
    float m_explosionDamage = 0.0f;
    float m_throwSpeed = kDefaultThrowSpeed;
    float m_gravityScale = 1.0f;
    float m_throwDistance = 10.0f;
    int32_t m_impactType = -1;
    float m_fireRange = kDefaultFireRange;
    uint32_t m_damageType = 8;
    float m_fuseTime = kDefaultFuseSeconds;
    bool m_exploded = false;
    bool m_live = false;
    VFXGuid m_explosionEffect{};
    VFXGuid m_trailEffect{};
    VFXHandle m_trailHandle;
    PhysicsKit::RigidBody* m_pRigidBody = nullptr;
    HavokResourceHeader* m_pResHeader = nullptr;
};
