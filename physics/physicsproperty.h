#pragma once

// Tags physics objects with the game objects that own them, so that any
// contact, ray hit or query result can be turned back into its entity.
// The values are pointer-sized properties of the kit object under three keys.
//
// Main thread only. A missing owner or a second tag asserts and changes
// nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

class Entity;
class PhysicsBinding;

namespace PhysicsKit {
class Collidable;
class Phantom;
class WorldObject;
}  // namespace PhysicsKit

enum : uint32_t {
    PROPERTY_BASEPTR = 0x2000,     // the game's base object that owns the physics object
    PROPERTY_ENTITYPTR = 0x2001,   // the game entity that owns it
    PROPERTY_BINDINGPTR = 0x2002,  // the physics binding it belongs to
};

class PhysicsProperty {
public:
    // Asserts "pEntity && !hkObj.HasProperty(PROPERTY_ENTITYPTR)": the entity
    // must be given and the object must not have one yet; only then is the
    // property added.
    static void SetEntityPtr(PhysicsKit::WorldObject& hkObj, Entity* pEntity);
    // The same for the owning base object, under PROPERTY_BASEPTR.
    static void SetBasePtr(PhysicsKit::WorldObject& hkObj, void* pBase);

    // Asserts "pBinding && !hkObj.hasProperty(PROPERTY_BINDINGPTR)"; only then
    // is the binding property added.
    static void SetBindingPtr(PhysicsKit::WorldObject& hkObj, PhysicsBinding* pBinding);
    // The binding of the object that owns the collidable; null for a null
    // collidable, one without an owner, or an owner without the property.
    static PhysicsBinding* GetBindingFromCollidable(const PhysicsKit::Collidable* collidable);

    // The entity of the object that owns the collidable; null for a null
    // collidable, a collidable without an owner, or an owner without the
    // entity property.
    static Entity* GetEntityFromCollidable(const PhysicsKit::Collidable* collidable);
};

// The entities of the bodies that overlap a phantom, in the phantom's order
// (bodies of no entity left out), worked out again only once the phantom's
// overlaps or any object's properties have changed, so that a caller asking
// every frame walks the owners' properties only when something changed.
// Main thread only.
class PhantomEntityCache {
public:
    // Room for `capacity` entities from the start, so that a list no longer
    // than that never allocates when it is worked out again.
    explicit PhantomEntityCache(size_t capacity = 0) { m_entities.reserve(capacity); }
    const std::vector<Entity*>& Get(const PhysicsKit::Phantom& phantom);

private:
    uint64_t m_overlapStamp = 0;  // no phantom's: stamps start at 1
    uint64_t m_propertyGeneration = 0;
    std::vector<Entity*> m_entities;
};
