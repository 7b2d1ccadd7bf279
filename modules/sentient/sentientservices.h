#pragma once

// What the characters set up for a game: their animation-event messages.
// Main thread only.

#include "framework/core/eventhandler/eventhandler.h"

// The events of character animations, one id each (data: the event's
// parameter block): "gun_fire", "h2hitem_throw", "gun_pullout", "switchhand",
// "createimpact", "hthdamageonly", "hthdamage", "seththcollision",
// "showactiveitem", "setinterruptable".
inline CEventId iMsgGunFire;
inline CEventId iMsgH2HItemThrow;
inline CEventId iMsgGunPullout;
inline CEventId iMsgSwitchHand;
inline CEventId iMsgCreateImpact;
inline CEventId iMsgHTHDamageOnly;
inline CEventId iMsgHTHDamage;
inline CEventId iMsgSetHTHCollision;
inline CEventId iMsgShowActiveItem;
inline CEventId iMsgSetInterruptable;

inline constexpr const char* kEventParamFormat = "ChrCntl_EventParamBlock*";
// The ten, once per game; their ids stay fixed until unregistered.
void RegisterSentientMessages();
void UnregisterSentientMessages();
