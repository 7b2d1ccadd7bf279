#pragma once

// The class id that NPC entities answer, for code that asks whether an
// entity is an NPC without needing the NPC classes. Ids compare by
// identity, so the id points at one array for the whole program (a string
// literal could be a different copy in each file).

#include "framework/core/attributehandler/attributepacket.h"

namespace NPC {
inline constexpr char s_className[] = "NPC";
inline const ClassID s_classId = s_className;
}  // namespace NPC
