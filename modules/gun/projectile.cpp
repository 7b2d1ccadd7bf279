// Projectiles: launch, flight, homing, contacts, life end and explosion.
#include "modules/gun/projectile.h"

#include <cmath>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/time/gametime.h"
#include "modules/gun/explosion.h"
#include "modules/item/itemutil.h"
#include "modules/item/projectilecollisionlistener.h"
#include "modules/sentient/damagedata.h"
#include "modules/utils/utils.h"
#include "physics/collisionfilter.h"
#include "physics/physicsconversions.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"
#include "pyra/src/vfxbyname.h"

// Flies, steers and ends one projectile. The setters must run before Launch, which reads the
// speed, life time and trail effect, places the body, sets its velocity and queues the life-over
// message. From then on HandleEvents applies gravity or homing at each running tick and copies the
// body's transform to the entity. The flight ends through a contact or the life-over message;
// Explode runs its work once, guarded by m_exploded, and marks the projectile for deletion.
const ClassID Projectile::s_classId = "Projectile";

namespace {

// Cosine of about 2.6 degrees: Home leaves a smaller angle uncorrected, because the cross product
// that gives the turning axis vanishes there.
constexpr float kHomingCosineLimit = 0.999f;

// Quaternion product a * b: the rotation b first, then a about the world axes. Home relies on this
// order to apply its turn on top of the present rotation.
PhysicsKit::Quaternion Multiply(const PhysicsKit::Quaternion& a, const PhysicsKit::Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The body's local +z axis in world space, the axis that Launch points along the flight.
PhysicsKit::Vector4 Forward(const PhysicsKit::Quaternion& q) { return PhysicsKit::Rotation::FromQuaternion(q).col[2]; }

}  // namespace

Projectile::Projectile(const AttributePacket* pPacket) : DynamicObjectBehavior(pPacket), m_pNextProjectile(this) {
    m_pCollisionListener = new ProjectileCollisionListener(this);
    if (PhysicsKit::RigidBody* body = GetRigidBody()) {
        body->GetCollidable()->SetCollisionFilterInfo(
            CollisionFilter::MakeFilterInfo(kFilterLayer, kFilterMaterial, GetCollisionId()));
        body->AddCollisionListener(m_pCollisionListener);
    }
    // Registered before it is linked; the destructor goes the other way, unlinking before it
    // unregisters.
    RegisterMsg(iMsgProjectileLifeOver, "iMsgProjectileLifeOver", nullptr);
    LinkMsg(iMsgProjectileLifeOver, nullptr, 0x8000);
}

Projectile::~Projectile() {
    if (PhysicsKit::RigidBody* body = GetRigidBody()) {
        // The body must drop the listener before it is deleted below, or it would keep a dangling
        // pointer.
        body->RemoveCollisionListener(m_pCollisionListener);
        // The entity property goes only while it still names this projectile; one that names
        // another entity stays.
        if (PhysicsProperty::GetEntityFromCollidable(body->GetCollidable()) == this)
            body->RemoveProperty(PROPERTY_ENTITYPTR);
    }
    delete m_pCollisionListener;
    if (IsLinkedToMsg(iMsgProjectileLifeOver)) UnLinkMsg(iMsgProjectileLifeOver);
    UnRegisterMsg(iMsgProjectileLifeOver);
    // Leave the ring: the member before this one skips it.
    for (Projectile* p = m_pNextProjectile; p != this; p = p->m_pNextProjectile) {
        // A projectile alone points to itself, so the loop does not run for it. In a ring A, B, C,
        // deleting B walks C, then A, and sets A's next to C.
        if (p->m_pNextProjectile == this) {
            p->m_pNextProjectile = m_pNextProjectile;
            m_pNextProjectile = this;
            break;
        }
    }
    m_trailHandle.Stop();
}

void Projectile::HandleAttributes(const AttributePacket* pPacket) {
    DynamicObjectBehavior::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    // Fields whose command is absent keep their value, such as the life time of 10; of a repeated
    // command the last one counts.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_LifeTime: m_lifeTime = it->GetAs_QvFloat(); break;
            case CMD_ExplosionEffect: m_explosionEffect = EffectFromCommand(*it); break;
            case CMD_TrailEffect: m_trailEffect = EffectFromCommand(*it); break;
            default: break;
        }
    }
}

bool Projectile::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return Entity::QueryInterface(classId, ppInterface);
}

void Projectile::MatrixFromBody() {
    PhysicsKit::RigidBody* body = GetRigidBody();
    if (body == nullptr) return;
    QvMatrix matrix;
    HkTransformToQvMatrix(*body, matrix);
    SetMatrix(matrix);
}

void Projectile::Launch(const QvV3d& position, const QvV3d& direction, uint32_t) {
    PhysicsKit::RigidBody* body = GetRigidBody();
    if (body != nullptr) {
        body->SetMotionType(PhysicsKit::MOTION_KEYFRAMED);
        const PhysicsKit::Vector4 at{position.x, position.y, position.z, 0.0f};
        PhysicsKit::Quaternion rotation;
        // When no rotation comes from the direction, the body is only placed and keeps the
        // rotation it has.
        if (LaunchRotation(direction, rotation)) {
            body->SetPositionAndRotation(at, rotation);
        } else {
            body->SetPosition(at);
        }
        const PhysicsKit::Vector4 velocity{direction.x * m_launchSpeed, direction.y * m_launchSpeed,
                                           direction.z * m_launchSpeed, 0.0f};
        if (velocity.IsFinite3()) body->SetLinearVelocity(velocity);
        // Before the trail starts, because StartEffect reads the entity's matrix.
        MatrixFromBody();
    } else {
        SetPosition(position);
    }
    StartEffect(m_trailEffect, &m_trailHandle, this);
    EventScheduler* scheduler = EventScheduler::GetSingletonPtr();
    if (scheduler != nullptr && scheduler->GetNumPending() < scheduler->GetMaxEvents()) {
        scheduler->SendDelayedMsg(iMsgProjectileLifeOver, this, m_lifeTime, 0, false);
    } else {
        // Without its life-over message it would fly for ever.
        ReportDefaultPrintf("Projectile: the event scheduler cannot hold its life-over message; its life ends now\n");
        HandleEvents(CMsg(iMsgProjectileLifeOver, uintptr_t{0}));
    }
}

void Projectile::LinkNext(Projectile* pProjectile) {
    ZU_CHECK(pProjectile, );
    // The given projectile's old link is overwritten, so it must be alone in its ring. Linking B
    // after A, then C after B, gives A, B, C and back to A.
    pProjectile->m_pNextProjectile = m_pNextProjectile;
    m_pNextProjectile = pProjectile;
}

void Projectile::StartEffect(const VFXGuid& name, VFXHandle* pHandle, Entity* pAttach) {
    if (name.IsNull()) return;
    QvMatrix matrix = *GetMatrix();
    VFXHandle handle;
    Create_ByName(&handle, name, &matrix, 0, pAttach, -1);
    if (pHandle != nullptr) *pHandle = std::move(handle);
}

void Projectile::Home(float seconds) {
    // Once the target is gone the projectile keeps its last velocity; HandleEvents still gives it
    // no gravity, since m_homing stays set.
    if (m_pHomingTarget.Get() == nullptr) m_homingActive = 0;
    PhysicsKit::RigidBody* body = GetRigidBody();
    if (m_homingActive != 1 || body == nullptr) return;
    const PhysicsKit::Quaternion rotation = body->GetRotation();
    const PhysicsKit::Vector4 forward = Forward(rotation);
    QvV3d centre{};
    m_pHomingTarget.Get()->GetCentre(centre);
    const PhysicsKit::Vector4 toTarget =
        (PhysicsKit::Vector4{centre.x, centre.y, centre.z, 0.0f} - body->GetPosition()).Normalized3();
    // Both vectors have length 1, so the dot product is the cosine of the angle between them. The
    // negated test below also returns when it is not a number.
    const float c = toTarget.Dot3(forward);
    // Straight ahead or straight behind: no axis to turn about.
    if (!(std::fabs(c) < kHomingCosineLimit)) return;
    const float angle = std::acos(c);
    ZU_CHECK_MSG(angle > 0.0f, , "targetDeltaAngle > 0.0f");
    const PhysicsKit::Vector4 axis = forward.Cross(toTarget).Normalized3();
    const float step = m_turnFactor * m_turnRate * seconds;
    // With factor 1, rate 2 and 0.05 seconds the step is 0.1 radians: an angle of 0.5 gives a
    // fraction of 0.2, while an angle of 0.08 gives 1.25, cut to 1 so that the turn does not
    // overshoot.
    float fraction = step / angle;
    if (fraction > 1.0f) fraction = 1.0f;
    const PhysicsKit::Quaternion turned =
        Multiply(PhysicsKit::Quaternion::FromAxisAngle(axis, angle * fraction), rotation);
    if (!turned.IsFinite()) return;
    // Only the direction changes: the old speed is put on the new forward axis.
    const float speed = body->GetLinearVelocity().Length3();
    body->SetRotation(turned);
    const PhysicsKit::Vector4 velocity = Forward(body->GetRotation()) * speed;
    if (velocity.IsFinite3()) body->SetLinearVelocity(velocity);
}

void Projectile::HandleEvents(const CMsg& msg) {
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        if (m_homing != 0) {
            Home(GetGameDeltaSeconds());
        } else {
            ApplyExtraGravity(GetRigidBody(), m_gravityFactor);
        }
        MatrixFromBody();
    } else if (msg.Id == GetMsgId(iMsgProjectileLifeOver)) {
        // Any mode other than LIFE_END_EXPLODE vanishes without effect or damage.
        if (m_lifeEndMode == LIFE_END_EXPLODE) {
            Explode(nullptr, this, nullptr);
        } else {
            MarkForDeletion(*this);
        }
    }
}

bool Projectile::OnContact(Entity* pOther, uint32_t, uintptr_t word2) {
    const auto* pContact = reinterpret_cast<const ContactRecord*>(word2);
    // The null test comes first because a world contact has no entity and a vanished owner reads
    // as null too; comparing those alone would ignore the world.
    if (pOther != nullptr && pOther == m_pOwner.Get()) return true;
    if (pOther != nullptr) {
        const QvV3d at = pContact != nullptr
                             ? QvV3d{pContact->position[0], pContact->position[1], pContact->position[2]}
                             : GetPosition();
        // The direct hit goes out before Explode marks the projectile for deletion.
        SendHitDamage(pOther, at);
    }
    Explode(pContact, this, pOther);
    return true;
}

void Projectile::SendHitDamage(Entity* pOther, const QvV3d& hitPosition) {
    SendOwnedDamage(pOther, new DamageData(m_pOwner.Get(), m_pWeapon.Get(), m_damage, m_damageType, &hitPosition,
                                           nullptr, nullptr, nullptr, 0));
}

void Projectile::Explode(const void* pContact, Entity* pSource, Entity* pHit) {
    // A second contact, or the life-over message after a contact, ends here.
    if (m_exploded != 0) return;
    m_exploded = 1;
    m_trailHandle.Stop();
    StartEffect(m_explosionEffect, nullptr, nullptr);
    // A radius of 0 still creates an explosion; a negative one leaves just the effect.
    if (m_splashRadius >= 0.0f && pSource != nullptr) {
        const uint32_t ownId = GetCollisionId();
        // The record lives until the explosion's query is over.
        const CollisionQueryFilter filter(kExplosionLayerMask, kExplosionMaterialMask, &ownId, IgnoreCountFor(ownId));
        const uint32_t word = CollisionFilter::MakeDetailedFilterInfo(filter);
        // With a contact the explosion sits at the contact point, otherwise at the source entity.
        if (const auto* pRecord = static_cast<const ContactRecord*>(pContact)) {
            const QvV3d at{pRecord->position[0], pRecord->position[1], pRecord->position[2]};
            CreateExplosion(pSource, m_pOwner.Get(), at, m_splashRadius, m_splashDamage, word, m_damageType, pHit, 0);
        } else {
            CreateExplosionAtEntity(pSource, m_pOwner.Get(), m_splashRadius, m_splashDamage, word, m_damageType, pHit,
                                    0);
        }
    }
    MarkForDeletion(*this);
}
