#pragma once

// The tie between an animated entity's bones and its bound collision shapes.
// In this form no entity carries a binding yet: the lookups answer none.
//
// Main thread only.

#include <cstdint>

#include "platform/physics/kitquery.h"

class PhysicsBinding {
public:
    // The resource shape bound at `shapeKey` of the collidable's list shape,
    // or null (always null here).
    static const PhysicsKit::Shape* GetBoundShape(const PhysicsKit::Collidable* collidable,
                                                  PhysicsKit::ShapeKey shapeKey);
    // The bone word of a bound object: a root reference (value 2) when the
    // object is bound to no bone.
    void GetBoneInfoForObject(uint32_t& boneInfo, const PhysicsKit::ReferencedObject* object) const;
};
