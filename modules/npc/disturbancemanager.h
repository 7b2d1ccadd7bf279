#pragma once

// The disturbances NPCs notice (noises, bodies). So far only its place
// among the game services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class DisturbanceManager : public Singleton<DisturbanceManager> {
public:
    DisturbanceManager() {}
    ~DisturbanceManager() override = default;
};
