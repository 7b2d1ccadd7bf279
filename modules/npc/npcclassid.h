#pragma once

// The class id that NPC entities answer, for code that asks whether an
// entity is an NPC without needing the NPC classes. Ids compare by
// identity, so the id points at one array for the whole program (a string
// literal could be a different copy in each file).

#include "framework/core/attributehandler/attributepacket.h"

inline constexpr char g_npcClassName[] = "NPC";
inline const ClassID g_npcClassId = g_npcClassName;
