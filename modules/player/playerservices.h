#pragma once

// What the player sets up for a level: its game-music conditions (slots 4
// and 5, Player::SetMusicConditions). Its Lua library is
// PlayerDebugLuaLibrary (modules/player/playerdebug.h). Main thread only.

#include "modules/gamemusic/gamemusicevents.h"
#include "modules/player/player.h"
