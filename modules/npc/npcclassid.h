#pragma once

// The class id that NPC entities answer, for code that asks whether an
// entity is an NPC without needing the NPC classes. One address for the
// whole program: ids compare by identity.

#include "framework/core/attributehandler/attributepacket.h"

namespace NPC {
inline const ClassID s_classId = "NPC";
}  // namespace NPC
