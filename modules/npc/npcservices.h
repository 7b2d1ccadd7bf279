#pragma once

// What the NPCs set up for a level: their Lua library,
// their game-music callbacks (slots 3, 1 and 2) and their level-end hook.
// Main thread only.

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/lua/luapendinglibrary.h"
#include "modules/gamemusic/setgamemusicevents.h"

namespace NPCServices {
inline void OnMusicAlert() {}
inline void OnMusicCombat() {}
inline void OnMusicSearch() {}
inline void SetMusicCallbacks(SetGameMusicEvents& events) {
    events.SetCallback(3, OnMusicAlert);
    events.SetCallback(1, OnMusicCombat);
    events.SetCallback(2, OnMusicSearch);
}
inline void OnLevelEnd() {}
}  // namespace NPCServices

class NPCLuaLibrary : public LuaPendingLibrary {};
