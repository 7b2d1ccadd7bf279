#pragma once

// The surface of terrain triangles: a type, a set of material bits that
// becomes the filter word of every triangle using it, and the friction and
// restitution of the surface. Reference-counted kit objects, shared by every
// triangle (and every shape) that uses them; stored in physics resources
// under the class "ZuMaterial".
//
// Main thread only.

#include <cstdint>

#include "platform/physics/kitserial.h"

class ZuMaterial : public PhysicsKit::ReferencedObject {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassMaterial)
public:
    // The record a resource stores: five words in this order.
    struct Record {
        int32_t materialType = 0;
        int32_t materialFlags = 0;
        uint32_t collisionFilterInfo = 0;
        float friction = 1.0f;
        float restitution = 1.0f;
    };

    ZuMaterial() = default;
    explicit ZuMaterial(const Record& record);
    // Filter word 0, friction and restitution 1.
    ZuMaterial(int32_t type, int32_t flags) : materialType(type), materialFlags(flags) {}

    int32_t materialType = 0;
    int32_t materialFlags = 0;
    uint32_t collisionFilterInfo = 0;
    float friction = 1.0f;
    float restitution = 1.0f;
};
