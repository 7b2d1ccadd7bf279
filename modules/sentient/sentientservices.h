#pragma once

// What the characters set up for a game and for a level: their animation-
// event messages, the damage message, their physics settings and their
// three game groups. So far the messages are registered and the rest keeps
// only its place. Main thread only.

#include "framework/core/eventhandler/eventhandler.h"

// Sent to an entity that takes damage; its data is a DamageData record.
inline CEventId iMsgDamage;
inline constexpr const char* kDamageMsgFormat = "DamageData*";

inline void RegisterSentientMessages() {}
inline void UnregisterSentientMessages() {}
inline void RegisterDamageMsg() { CEventHandler::RegisterMsg(iMsgDamage, "iMsgDamage", kDamageMsgFormat); }
inline void UnregisterDamageMsg() { CEventHandler::UnRegisterMsg(iMsgDamage); }
inline void ApplyCharacterPhysicsSettings() {}
inline void RegisterCharacterGameGroups() {}
