#pragma once

// The game services: the one owner of the game-wide managers. Each manager
// is a singleton reached through its own accessor; only this owner creates
// and deletes them. So far: the debug menu manager with its top menu
// "Main", the timing system, the metamodel manager (over the global heap
// allocator), the UI screen manager, the game-flow database and the
// game-flow manager. Main thread only.

#include "common/singleton.h"

class DebugMenuManager;
class TimingSystem;

class GameServices {
public:
    GameServices();
    ~GameServices();
    GameServices(const GameServices&) = delete;
    GameServices& operator=(const GameServices&) = delete;
};

// Asserts "!s_pServices" when they exist already.
void CreateGameServices();
// Asserts "s_pServices" when there are none.
void DestroyGameServices();
GameServices* GetGameServices();
