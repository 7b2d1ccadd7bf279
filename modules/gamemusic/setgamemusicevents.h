#pragma once

// The level's game-music callbacks: six slots, set by index by the codes
// that drive the music (the NPCs and the player). Main thread only.

#include <cstdint>

#include "common/assert.h"
#include "common/singleton.h"

typedef void (*GameMusicCallback)();

class SetGameMusicEvents : public Singleton<SetGameMusicEvents> {
public:
    enum : uint32_t { NUM_SLOTS = 6 };

    SetGameMusicEvents() = default;
    ~SetGameMusicEvents() override = default;

    // An index past the slots asserts and sets nothing.
    void SetCallback(uint32_t index, GameMusicCallback callback) {
        ZU_ASSERT(index < NUM_SLOTS);
        if (index < NUM_SLOTS) m_callbacks[index] = callback;
    }
    GameMusicCallback GetCallback(uint32_t index) const { return index < NUM_SLOTS ? m_callbacks[index] : nullptr; }

private:
    GameMusicCallback m_callbacks[NUM_SLOTS] = {};
};
