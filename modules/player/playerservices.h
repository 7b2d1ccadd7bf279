#pragma once

// What the player sets up for a game and for a level: its character-toolkit
// variable table (once), its Lua library, its game-music callbacks (slots 4
// and 5) and its level-end hook. Main thread only.

#include "framework/toolkits/lua/luapendinglibrary.h"
#include "modules/gamemusic/setgamemusicevents.h"

namespace Player {
inline bool& VariableTableCreated() {
    static bool created = false;
    return created;
}
inline void CreateVariableTable() { VariableTableCreated() = true; }
inline void OnMusicIntense() {}
inline void OnMusicCalm() {}
inline void SetMusicCallbacks(SetGameMusicEvents& events) {
    events.SetCallback(4, OnMusicIntense);
    events.SetCallback(5, OnMusicCalm);
}
inline void OnLevelEnd() {}
}  // namespace Player

class PlayerLuaLibrary : public LuaPendingLibrary {};
