#pragma once

// The registry of class records and named objects that physics resources
// are read against: the kit's own registry, owned by the physics manager.
// Main thread only.

#include "platform/physics/kitserial.h"

class PhysicsObjectRegistry : public PhysicsKit::NameRegistry {
public:
    PhysicsObjectRegistry() = default;
    ~PhysicsObjectRegistry() = default;
};
