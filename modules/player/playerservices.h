#pragma once

// What the player sets up for a level: its Lua library and its game-music
// conditions (slots 4 and 5, Player::SetMusicConditions). Main thread only.

#include "framework/toolkits/lua/luapendinglibrary.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/player/player.h"

class PlayerLuaLibrary : public LuaPendingLibrary {};
