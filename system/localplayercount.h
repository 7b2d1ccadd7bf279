#pragma once

// How many players play on this console (split screen): 1 to 4. Kept apart
// from the level services so the input code can ask it without reaching the
// whole shell; the camera manager keeps its own copy in step. Main thread
// only.

#include <cstdint>

class LocalPlayerCount {
public:
    enum : uint32_t { MAX_LOCAL_PLAYERS = 4 };
    // Back to one player: what the level services start each level with.
    static void Reset();
    // A new count is taken only while the camera manager exists, which is
    // given it too; out of range asserts and keeps the count.
    static void SetCount(uint32_t count);
    static uint32_t GetCount();
    // More than one local player.
    static bool IsMultiplayer() { return GetCount() > 1; }
};
