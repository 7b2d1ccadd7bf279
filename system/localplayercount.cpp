// The number of local players.
#include "system/localplayercount.h"

#include "common/assert.h"

namespace {
uint32_t s_localPlayers = 1;
}  // namespace

void LocalPlayerCount::SetCount(uint32_t count) {
    ZU_ASSERT(count >= 1 && count <= MAX_LOCAL_PLAYERS);
    if (count < 1 || count > MAX_LOCAL_PLAYERS) return;
    s_localPlayers = count;
}

uint32_t LocalPlayerCount::GetCount() { return s_localPlayers; }
