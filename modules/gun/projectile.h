#pragma once

// Projectiles. So far the id of the message a projectile sends itself at
// the end of its life time (no data). Main thread only.

#include "framework/core/eventhandler/eventhandler.h"

inline CEventId iMsgProjectileLifeOver;
