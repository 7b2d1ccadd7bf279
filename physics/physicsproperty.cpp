// Owner properties of physics objects.

#include "physics/physicsproperty.h"

#include "physics/physicsassert.h"
#include "platform/physics/kitworld.h"

void PhysicsProperty::SetEntityPtr(PhysicsKit::WorldObject& hkObj, Entity* pEntity) {
    const bool ok = pEntity && !hkObj.HasProperty(PROPERTY_ENTITYPTR);
    PHYSICS_ASSERT(ok, "pEntity && !hkObj.HasProperty(PROPERTY_ENTITYPTR)");
    // This return, not the assert, is what keeps the first tag in place once execution goes on.
    if (!ok) return;
    hkObj.AddProperty(PROPERTY_ENTITYPTR, reinterpret_cast<uintptr_t>(pEntity));
}

void PhysicsProperty::SetBasePtr(PhysicsKit::WorldObject& hkObj, void* pBase) {
    const bool ok = pBase && !hkObj.HasProperty(PROPERTY_BASEPTR);
    PHYSICS_ASSERT(ok, "pBase && !hkObj.HasProperty(PROPERTY_BASEPTR)");
    if (!ok) return;
    // The address is stored untyped, so a reader must cast it back to the very pointer type that
    // was passed in here.
    hkObj.AddProperty(PROPERTY_BASEPTR, reinterpret_cast<uintptr_t>(pBase));
}

void PhysicsProperty::SetBindingPtr(PhysicsKit::WorldObject& hkObj, PhysicsBinding* pBinding) {
    const bool ok = pBinding && !hkObj.HasProperty(PROPERTY_BINDINGPTR);
    PHYSICS_ASSERT(ok, "pBinding && !hkObj.hasProperty(PROPERTY_BINDINGPTR)");
    if (!ok) return;
    hkObj.AddProperty(PROPERTY_BINDINGPTR, reinterpret_cast<uintptr_t>(pBinding));
}

PhysicsBinding* PhysicsProperty::GetBindingFromCollidable(const PhysicsKit::Collidable* collidable) {
    const PhysicsKit::WorldObject* owner = collidable != nullptr ? collidable->GetOwner() : nullptr;
    // There is no HasProperty test here, so a missing binding gives whatever GetProperty answers
    // for an absent key, and that must be 0.
    return owner != nullptr ? reinterpret_cast<PhysicsBinding*>(owner->GetProperty(PROPERTY_BINDINGPTR)) : nullptr;
}

Entity* PhysicsProperty::GetEntityFromCollidable(const PhysicsKit::Collidable* collidable) {
    if (collidable == nullptr) return nullptr;
    const PhysicsKit::WorldObject* owner = collidable->GetOwner();
    // Testing for the key first lets untagged bodies pass quietly, so the assert below fires only
    // for a tag that holds null.
    if (owner == nullptr || !owner->HasProperty(PROPERTY_ENTITYPTR)) return nullptr;
    Entity* pRet = reinterpret_cast<Entity*>(owner->GetProperty(PROPERTY_ENTITYPTR));
    PHYSICS_ASSERT(pRet, "pRet");
    return pRet;
}

const std::vector<Entity*>& PhantomEntityCache::Get(const PhysicsKit::Phantom& phantom) {
    const uint64_t generation = PhysicsKit::WorldObject::GetPropertyGeneration();
    // Both stamps are needed: a body tagged while already overlapping changes only the property
    // generation.
    if (phantom.GetOverlapStamp() == m_overlapStamp && generation == m_propertyGeneration) return m_entities;
    m_overlapStamp = phantom.GetOverlapStamp();
    m_propertyGeneration = generation;
    m_entities.clear();
    const int overlaps = phantom.GetNumOverlappingCollidables();
    for (int i = 0; i < overlaps; ++i) {
        // Nothing removes duplicates: an entity with two overlapping bodies is listed twice.
        if (Entity* pEntity = PhysicsProperty::GetEntityFromCollidable(phantom.GetOverlappingCollidable(i)))
            m_entities.push_back(pEntity);
    }
    // The reference is to the member list, so a later call that refills it changes what the caller
    // holds.
    return m_entities;
}
