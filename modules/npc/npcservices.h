#pragma once

// What the NPCs set up for a level: the AI sound message, their Lua library,
// their game-music callbacks (slots 3, 1 and 2) and their level-end hook.
// Main thread only.

#include "framework/core/eventhandler/eventhandler.h"
#include "framework/toolkits/lua/luapendinglibrary.h"
#include "modules/gamemusic/setgamemusicevents.h"

// A sound the NPCs may hear.
inline CEventId iMsgAISound;

namespace NPC {
inline void RegisterAISoundMsg() { CEventHandler::RegisterMsg(iMsgAISound, "iMsgAISound", nullptr); }
inline void UnregisterAISoundMsg() { CEventHandler::UnRegisterMsg(iMsgAISound); }
inline void OnMusicAlert() {}
inline void OnMusicCombat() {}
inline void OnMusicSearch() {}
inline void SetMusicCallbacks(SetGameMusicEvents& events) {
    events.SetCallback(3, OnMusicAlert);
    events.SetCallback(1, OnMusicCombat);
    events.SetCallback(2, OnMusicSearch);
}
inline void OnLevelEnd() {}
}  // namespace NPC

class NPCLuaLibrary : public LuaPendingLibrary {};
