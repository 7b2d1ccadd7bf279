#pragma once

// The player's debug display. So far only its place among the level
// services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class PlayerDebug : public Singleton<PlayerDebug> {
public:
    PlayerDebug() {}
    ~PlayerDebug() override = default;
};
