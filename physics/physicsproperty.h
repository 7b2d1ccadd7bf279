#pragma once

// Tags physics objects with the game objects that own them, so that any
// contact, ray hit or query result can be turned back into its entity.
// The values are pointer-sized properties of the kit object under three keys.
//
// Main thread only. A missing owner or a second tag asserts and changes
// nothing.

#include <cstdint>

class Entity;
class PhysicsBinding;

namespace PhysicsKit {
class Collidable;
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
