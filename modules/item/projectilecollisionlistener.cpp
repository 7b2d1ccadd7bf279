// Contacts of grenades and projectiles, delivered to their owners.
#include "modules/item/projectilecollisionlistener.h"

#include "framework/core/entity/entity.h"
#include "physics/physicsproperty.h"

void ProjectileCollisionListener::ContactAdded(const QueuedContactEvent& event) {
    Entity* pOwner = m_pOwner.Get();
    if (pOwner == nullptr) return;
    const PhysicsKit::ContactPoint& point = event.contactPoint;
    // The record lives on this stack frame, so its address is good only during OnContact; a
    // receiver that needs it later must copy it.
    const ContactRecord record{{point.position.x, point.position.y, point.position.z, point.position.w},
                               {point.normal.x, point.normal.y, point.normal.z, point.normal.w},
                               event.collidableA,
                               event.collidableB};
    Entity* pA = PhysicsProperty::GetEntityFromCollidable(event.collidableA);
    Entity* pB = PhysicsProperty::GetEntityFromCollidable(event.collidableB);
    const uintptr_t word = reinterpret_cast<uintptr_t>(&record);
    // The owner can be either side of the contact. The normal is passed on as it came, not turned
    // for side B.
    if (pA == pOwner) {
        pOwner->OnContact(pB, 0, word);
    } else if (pB == pOwner) {
        pOwner->OnContact(pA, 0, word);
    }
}
