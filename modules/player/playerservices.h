#pragma once

// What the player sets up for a game and for a level: its character-toolkit
// variable table (once), its Lua library, its game-music conditions (slots 4
// and 5) and its level-end hook. Main thread only.

#include "framework/toolkits/lua/luapendinglibrary.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/player/player.h"

inline void Player::SetMusicConditions(GameMusicEvents& events) {
    events.SetCondition(4, OnMusicIntense);
    events.SetCondition(5, OnMusicCalm);
}

class PlayerLuaLibrary : public LuaPendingLibrary {};
