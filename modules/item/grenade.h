#pragma once

// Grenades. So far the id of the message a grenade sends itself when its
// fuse has run out (no data). Main thread only.

#include "framework/core/eventhandler/eventhandler.h"

inline CEventId iMsgGrenadeLifeOver;
