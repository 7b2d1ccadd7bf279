#pragma once

// The game's debug display. So far only its place among the level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class GameDebugDisplay : public Singleton<GameDebugDisplay> {
public:
    GameDebugDisplay() {}
    ~GameDebugDisplay() override = default;
};
