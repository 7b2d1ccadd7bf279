#pragma once

// The level services: the owner of the per-level managers, created by the
// first level load of a game loop and destroyed when the game loop is left.
// So far: the game time (reset, with its manager) and the event scheduler
// (256 pending events). Main thread only.

#include <cstdint>

#include "system/localplayercount.h"

class LevelServices {
public:
    enum : uint32_t { MAX_SCHEDULED_EVENTS = 256 };
    LevelServices();
    ~LevelServices();
    LevelServices(const LevelServices&) = delete;
    LevelServices& operator=(const LevelServices&) = delete;
};

bool HasLevelServices();
// Asserts "!s_pLevelServices" when they exist already.
void CreateLevelServices();
// Nothing when there are none.
void DestroyLevelServices();
