// The number of local players.
#include "system/localplayercount.h"

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"

namespace {
// Keeps the local player count as one file-wide value that starts at 1. SetCount hands a new count
// to the camera manager before storing it here; Reset writes this value alone.
uint32_t s_localPlayers = 1;
}  // namespace

void LocalPlayerCount::Reset() { s_localPlayers = 1; }

void LocalPlayerCount::SetCount(uint32_t count) {
    ZU_ASSERT(count >= 1 && count <= MAX_LOCAL_PLAYERS);
    if (count < 1 || count > MAX_LOCAL_PLAYERS || count == s_localPlayers) return;
    CameraManager* cameras = CameraManager::GetSingletonPtr();
    if (cameras == nullptr) return;
    cameras->SetLocalPlayerCount(count);
    s_localPlayers = count;
}

uint32_t LocalPlayerCount::GetCount() { return s_localPlayers; }
