#pragma once

// What the NPCs set up for a level: their game-music conditions (3: every
// combat NPC is dead, 1: some combat NPC fights, 2: none does, registered
// in that order) and their level-end hook. Their Lua library is
// NPCDebugLuaLibrary (modules/npc/npcdebug.h). Main thread only.

#include "framework/core/eventhandler/eventhandler.h"
#include "modules/gamemusic/gamemusicevents.h"
#include "modules/npc/combatnpc.h"

namespace NPCServices {
inline void SetMusicConditions(GameMusicEvents& events) {
    events.SetCondition(3, &CombatNPC::AreAllNPCsDead);
    events.SetCondition(1, &CombatNPC::IsAnyNPCInCombat);
    events.SetCondition(2, &CombatNPC::IsNoNPCInCombat);
}
inline void OnLevelEnd() {}
}  // namespace NPCServices
