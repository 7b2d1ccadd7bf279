// Grenades: the throw, the flight, contacts, the fuse and the explosion.
#include "modules/item/grenade.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/eventscheduler/eventscheduler.h"
#include "framework/mainloop/mainloop.h"
#include "modules/gun/explosion.h"
#include "modules/gun/weaponfire.h"
#include "modules/item/itemutil.h"
#include "modules/item/projectilecollisionlistener.h"
#include "modules/sentient/damagedata.h"
#include "modules/sentient/inventory.h"
#include "modules/sentient/sentient.h"
#include "modules/utils/utils.h"
#include "physics/collisionfilter.h"
#include "physics/havokresource.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "platform/physics/kitworld.h"
#include "pyra/src/vfxbyname.h"

// Takes a grenade from the hand to its explosion. Use splits one off the stack and gives it to a
// ThrowFireInfo; Launch provides the body, cuts the grenade loose from its owner and posts the
// fuse message. During the flight HandleEvents copies the body's pose to the entity, while
// OnContact tells the world, the thrower and other entities apart. Fuse and strike both end in
// Explode, where m_exploded lets only the first one through. Launch alone sets m_live and
// m_pThrower, and contacts and damage depend on both.
const ClassID Grenade::s_classId = "Grenade";

namespace {

// Null when there is no physics manager, so callers test the result.
PhysicsKit::World* PhysicsWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

}  // namespace

Grenade::Grenade(const AttributePacket* pPacket) : Item(pPacket) {
    AddKindFlags(kKindFlags);
    AddUsageFlags(kUsageFlags);
    RegisterMsg(iMsgGrenadeLifeOver, "iMsgGrenadeLifeOver", nullptr);
    LinkMsg(iMsgGrenadeLifeOver, nullptr, 0x8000);
    m_pResHeader = FindPhysicsData(pPacket);
    ZU_ASSERT_MSG(m_pResHeader, "Grenade has no havok object attached.\n");
    m_pCollisionListener = new ProjectileCollisionListener(this);
}

Grenade::~Grenade() {
    if (IsLinkedToMsg(iMsgGrenadeLifeOver)) UnLinkMsg(iMsgGrenadeLifeOver);
    UnRegisterMsg(iMsgGrenadeLifeOver);
    if (m_pRigidBody != nullptr) {
        // Another holder of a reference may keep the body alive beyond this destructor, so the
        // entity pointer and the listener come off first; otherwise the body would keep pointers
        // to destroyed objects. The property stays if it names some other entity.
        if (PhysicsProperty::GetEntityFromCollidable(m_pRigidBody->GetCollidable()) == this)
            m_pRigidBody->RemoveProperty(PROPERTY_ENTITYPTR);
        m_pRigidBody->RemoveCollisionListener(m_pCollisionListener);
        PhysicsKit::World* world = PhysicsWorld();
        ZU_ASSERT_MSG(world, "theWorld");
        if (world != nullptr && m_pRigidBody->GetWorld() == world) world->RemoveEntity(m_pRigidBody);
        m_pRigidBody->RemoveReference();
        m_pRigidBody = nullptr;
    }
    delete m_pCollisionListener;
    m_trailHandle.Stop();
}

Sentient* Grenade::GetThrower() const { return m_pThrower.Get(); }

void Grenade::HandleAttributes(const AttributePacket* pPacket) {
    Item::HandleAttributes(pPacket);
    if (pPacket == nullptr) return;
    // A command missing from the packet leaves its field as it was. Effects are only stored here:
    // Launch starts the trail and Explode the explosion effect.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_FireRange: m_fireRange = it->GetAs_QvFloat(); break;
            case CMD_ThrowDistance: m_throwDistance = it->GetAs_QvFloat(); break;
            case CMD_ImpactDamage: m_impactDamage = it->GetAs_QvFloat(); break;
            case CMD_ThrowSpeed: m_throwSpeed = it->GetAs_QvFloat(); break;
            case CMD_ExplosionRadius: m_explosionRadius = it->GetAs_QvFloat(); break;
            case CMD_ExplosionDamage: m_explosionDamage = it->GetAs_QvFloat(); break;
            case CMD_GravityScale: m_gravityScale = it->GetAs_QvFloat(); break;
            case CMD_DamageType: m_damageType = it->GetAs_QvUInt32(); break;
            case CMD_FuseTime: m_fuseTime = it->GetAs_QvFloat(); break;
            case CMD_ExplosionEffect: m_explosionEffect = EffectFromCommand(*it); break;
            case CMD_TrailEffect: m_trailEffect = EffectFromCommand(*it); break;
            default: break;
        }
    }
}

bool Grenade::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    // With two base classes the IThrowableItem part need not share the grenade's address. The cast
    // adjusts the pointer before it becomes a void*, which could not be corrected afterwards.
    if (IsSameClass(classId, IThrowableItem::s_classId)) {
        *ppInterface = static_cast<IThrowableItem*>(this);
        return true;
    }
    return Item::QueryInterface(classId, ppInterface);
}

void Grenade::Use(uint8_t flag) {
    ZU_CHECK(GetAmount() > 0, );
    if (!IsReadyToUse()) return;
    Sentient* pOwner = GetOwner();
    if (pOwner == nullptr || m_pResHeader == nullptr) return;
    const QvV3d origin = GetMatrix()->pos;  // the grenade sits in the owner's hand
    const QvV3d at = pOwner->GetAt(), right = pOwner->GetRight(), up = pOwner->GetUp();
    // From a stack of 3, Split returns a new grenade and leaves 2 here. From a stack of 1 it
    // returns this very item, unless ammunition is unlimited, so the result has to be compared
    // with this.
    Item* pThrown = Split(1);
    if (pThrown == nullptr) return;
    // The rest of the stack stays in the hand, hidden until it is readied.
    if (pThrown != this) DisableComponents();
    // Stamps this item even when a copy flies, so the use delay holds back the next throw from the
    // stack and also its return to sight through NeedsReshow.
    Item::Use(flag);
    ThrowFireInfo shot(pOwner, pThrown, 1, m_fireRange, m_impactDamage, &origin, at, &right, &up, 0.0f, 0.0f,
                       m_damageType, static_cast<uint32_t>(m_impactType));
    shot.ThrowItem();
}

bool Grenade::AddBodyToWorld() {
    PhysicsKit::World* world = PhysicsWorld();
    ZU_CHECK_MSG(world, false, "theWorld");
    ZU_CHECK_MSG(m_pResHeader, false, "Grenade has no havok object attached.\n");
    auto* body = static_cast<PhysicsKit::RigidBody*>(m_pResHeader->CloneObject("DynamicObject"));
    ZU_CHECK_MSG(body, false, "m_pRigidBody");
    m_pRigidBody = body;  // the clone's reference is the grenade's
    // Filter, entity pointer and listener are all set before AddEntity, so the body enters the
    // world already able to report contacts for this grenade.
    body->GetCollidable()->SetCollisionFilterInfo(
        CollisionFilter::MakeFilterInfo(kFilterLayer, kFilterMaterial, GetCollisionId()));
    PhysicsProperty::SetEntityPtr(*body, this);
    body->AddCollisionListener(m_pCollisionListener);
    world->AddEntity(body);
    m_pResHeader->FixUpBackPointers();
    return true;
}

void Grenade::MatrixFromBody() {
    if (m_pRigidBody == nullptr) return;
    QvMatrix matrix;
    HkTransformToQvMatrix(*m_pRigidBody, matrix);
    PickupItem::SetMatrix(matrix);
}

bool Grenade::Launch(const QvV3d& position, const QvV3d& velocity, bool noScale) {
    Sentient* pOwner = GetOwner();
    ZU_CHECK(pOwner, false);
    // The body first: a throw the physics cannot take leaves the grenade
    // with its owner.
    if (m_pRigidBody == nullptr && !AddBodyToWorld()) return false;
    Inventory& inventory = pOwner->GetInventory();
    // A grenade split off for the throw was put into the inventory by CopyFrom, so it must be
    // taken out just like the last one of a stack.
    if (inventory.IndexOf(this) != Inventory::NO_INDEX) inventory.Remove(this);
    pOwner->ClearActiveItemIf(this);
    m_live = true;
    // Kept before SetOwner clears the owner: damage is still credited to the thrower, and
    // OnContact can recognise them.
    m_pThrower = pOwner;
    SetOwner(nullptr);
    // Off the hand and in sight: the body carries it from now on.
    Unbind();
    EnableComponents();

    // Keyframed, the body follows the velocity it is given, and the gravity on its arc comes from
    // HandleEvents, until OnContact hands it to the physics at the first world contact.
    m_pRigidBody->SetMotionType(PhysicsKit::MOTION_KEYFRAMED);
    const PhysicsKit::Vector4 at{position.x, position.y, position.z, 0.0f};
    PhysicsKit::Quaternion rotation;
    if (LaunchRotation(velocity, rotation)) {
        m_pRigidBody->SetPositionAndRotation(at, rotation);
    } else {
        m_pRigidBody->SetPosition(at);
    }
    // Without noScale the velocity is multiplied by the throw speed: (0, 0.6, 0.8) at the default
    // speed of 10 becomes (0, 6, 8).
    const float scale = noScale ? 1.0f : m_throwSpeed;
    const PhysicsKit::Vector4 launch{velocity.x * scale, velocity.y * scale, velocity.z * scale, 0.0f};
    // An infinite or NaN component would spread into the body's position, so such a velocity is
    // not applied.
    if (launch.IsFinite3()) m_pRigidBody->SetLinearVelocity(launch);
    MatrixFromBody();
    StartEffect(m_trailEffect, m_trailHandle);

    EventScheduler* scheduler = EventScheduler::GetSingletonPtr();
    if (scheduler != nullptr && scheduler->GetNumPending() < scheduler->GetMaxEvents()) {
        scheduler->SendDelayedMsg(iMsgGrenadeLifeOver, this, m_fuseTime, 0, false);
    } else {
        // Without its fuse message it would never go off.
        ReportDefaultPrintf("Grenade: the event scheduler cannot hold its fuse message; it explodes now\n");
        Explode(nullptr, this, nullptr);
    }
    // True even if it has just exploded, because the grenade has left its owner either way.
    return true;
}

void Grenade::HandleEvents(const CMsg& msg) {
    Item::HandleEvents(msg);
    if (msg.Id == nullptr) return;
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        if (!m_live || m_pRigidBody == nullptr) return;
        // After a bounce the motion type is no longer keyframed and the scripted gravity stops,
        // but the pose is still copied on each tick.
        if (m_pRigidBody->GetMotionType() == PhysicsKit::MOTION_KEYFRAMED)
            ApplyExtraGravity(m_pRigidBody, m_gravityScale);
        MatrixFromBody();
    } else if (msg.Id == GetMsgId(iMsgGrenadeLifeOver)) {
        Explode(nullptr, this, nullptr);
    }
}

bool Grenade::OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) {
    if (!m_live) {
        // Not live, it behaves as an ordinary item, and Item::OnContact may let a character pick
        // it up.
        if (pOther != nullptr) Item::OnContact(pOther, word1, word2);
        return true;
    }
    if (pOther == nullptr) {
        // The world: from now on the physics moves it, at the speed it had.
        if (m_pRigidBody != nullptr && m_pRigidBody->GetMotionType() == PhysicsKit::MOTION_KEYFRAMED) {
            // Read before the motion type changes and written back after it, so the bounce starts
            // from the flight velocity whatever the change does to it.
            const PhysicsKit::Vector4 velocity = m_pRigidBody->GetLinearVelocity();
            m_pRigidBody->SetMotionType(PhysicsKit::MOTION_SPHERE_INERTIA);
            m_pRigidBody->SetLinearVelocity(velocity);
        }
        return true;
    }
    // The flight begins at the thrower's hand, so without this test touching the thrower could set
    // the grenade off at once.
    if (pOther == static_cast<Entity*>(m_pThrower.Get())) return true;
    ApplyImpactDamage(pOther);
    Explode(reinterpret_cast<const ContactRecord*>(word2), this, pOther);
    return true;
}

void Grenade::ApplyImpactDamage(Entity* pOther) {
    SendOwnedDamage(pOther, new DamageData(m_pThrower.Get(), this, m_impactDamage, m_damageType, nullptr, nullptr,
                                           nullptr, nullptr, 0));
}

void Grenade::StartLooseEffect(const VFXGuid& name) {
    if (name.IsNull()) return;
    QvMatrix matrix = *GetMatrix();
    VFXHandle handle;
    Create_ByName(&handle, name, &matrix, 0, nullptr, -1);
}

void Grenade::Explode(const void* pContact, Entity* pSource, Entity* pHit) {
    // The fuse message can still arrive after a strike has exploded the grenade, and several
    // contacts may come in before the deletion; later calls end here.
    if (m_exploded) return;
    m_exploded = true;
    m_trailHandle.Stop();
    StartLooseEffect(m_explosionEffect);
    // A radius of 0, the default, still creates an explosion. A negative one skips it, yet the
    // effect plays and the grenade is removed.
    if (m_explosionRadius >= 0.0f && pSource != nullptr) {
        const uint32_t ownId = GetCollisionId();
        // The record lives until the explosion's query is over.
        const CollisionQueryFilter filter(kExplosionLayerMask, kExplosionMaterialMask, &ownId, IgnoreCountFor(ownId));
        const uint32_t word = CollisionFilter::MakeDetailedFilterInfo(filter);
        // A strike explodes at the contact point; the fuse has no contact record and explodes at
        // the source entity.
        if (const auto* pRecord = static_cast<const ContactRecord*>(pContact)) {
            const QvV3d at{pRecord->position[0], pRecord->position[1], pRecord->position[2]};
            CreateExplosion(pSource, m_pThrower.Get(), at, m_explosionRadius, m_explosionDamage, word, m_damageType,
                            pHit, 0);
        } else {
            CreateExplosionAtEntity(pSource, m_pThrower.Get(), m_explosionRadius, m_explosionDamage, word,
                                    m_damageType, pHit, 0);
        }
    }
    MarkForDeletion(*this);
}
