#pragma once

// The vehicle physics debug display. So far only its place among the level
// services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class VehiclePhysicsDebugDisplay : public Singleton<VehiclePhysicsDebugDisplay> {
public:
    VehiclePhysicsDebugDisplay() {}
    ~VehiclePhysicsDebugDisplay() override = default;
};
