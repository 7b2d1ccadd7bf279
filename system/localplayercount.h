#pragma once

// How many players play on this console (split screen): 1 to 4. Kept apart
// from the level services so the camera and input code can ask it without
// reaching the whole shell. Main thread only.

#include <cstdint>

class LocalPlayerCount {
public:
    enum : uint32_t { MAX_LOCAL_PLAYERS = 4 };
    // Out of range: asserts and keeps the count.
    static void SetCount(uint32_t count);
    static uint32_t GetCount();
    // More than one local player.
    static bool IsMultiplayer() { return GetCount() > 1; }
};
