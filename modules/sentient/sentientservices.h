#pragma once

// What the characters set up for a game and for a level: their animation-
// event messages, the damage message, their physics settings and their
// three game groups. So far the messages are registered and the rest keeps
// only its place. Main thread only.

#include "framework/core/eventhandler/eventhandler.h"

// Sent to a character that takes damage.
inline CEventId iMsgDamage;

inline void RegisterSentientMessages() {}
inline void UnregisterSentientMessages() {}
inline void RegisterDamageMsg() { CEventHandler::RegisterMsg(iMsgDamage, "iMsgDamage", nullptr); }
inline void UnregisterDamageMsg() { CEventHandler::UnRegisterMsg(iMsgDamage); }
inline void ApplyCharacterPhysicsSettings() {}
inline void RegisterCharacterGameGroups() {}
