#pragma once

// The tie between an animated entity's bones and its bound rigid bodies and
// collision shapes. In this form it is made from a physics resource,
// initialised once with the entity's filter word, updated each tick and
// deleted by its owner, but binds nothing: the lookups answer none.
//
// Main thread only.

#include <cstdint>

#include "platform/physics/kitquery.h"

class Entity;
struct AnimViewInfo;

class PhysicsBinding {
public:
    // The binding of the resource's object named `name` for the entity's
    // view, or null when there is no resource.
    static PhysicsBinding* Create(Entity* pEntity, AnimViewInfo* pViewInfo, const void* pResource,
                                  const char* name, uint32_t word, uint32_t layer);
    // Asserts "!m_initialised"; takes the entity's collision id as filter.
    void Initialise(uint32_t collisionId);
    bool IsInitialised() const { return m_initialised; }
    void Update() { ++m_updates; }
    uint32_t GetFilterWord() const { return m_filterWord; }
    uint32_t GetUpdateCount() const { return m_updates; }

    // The resource shape bound at `shapeKey` of the collidable's list shape,
    // or null (always null here).
    static const PhysicsKit::Shape* GetBoundShape(const PhysicsKit::Collidable* collidable,
                                                  PhysicsKit::ShapeKey shapeKey);
    // The bone word of a bound object: a root reference (value 2) when the
    // object is bound to no bone.
    void GetBoneInfoForObject(uint32_t& boneInfo, const PhysicsKit::ReferencedObject* object) const;

private:
    bool m_initialised = false;
    uint32_t m_filterWord = 0;
    uint32_t m_updates = 0;
    uint32_t m_layer = 0;
};
