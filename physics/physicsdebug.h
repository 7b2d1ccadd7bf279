#pragma once

// The physics debug displays: ray casts and vehicle physics. So far only
// their place among the level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class PhysicsRayDebugDisplay : public Singleton<PhysicsRayDebugDisplay> {
public:
    PhysicsRayDebugDisplay() {}
    ~PhysicsRayDebugDisplay() override = default;
};
