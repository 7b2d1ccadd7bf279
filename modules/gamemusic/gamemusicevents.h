#pragma once

// The level's game-music conditions: six slots, each a question the music
// asks of the game, set by index by the code that answers it (the NPCs and
// the player). Main thread only.

#include <cstdint>

#include "common/assert.h"
#include "common/singleton.h"

typedef bool (*GameMusicCondition)();

class GameMusicEvents : public Singleton<GameMusicEvents> {
public:
    enum : uint32_t { NUM_SLOTS = 6 };

    GameMusicEvents() = default;
    ~GameMusicEvents() override = default;

    // An index past the slots asserts and sets nothing.
    void SetCondition(uint32_t index, GameMusicCondition condition) {
        ZU_ASSERT(index < NUM_SLOTS);
        if (index < NUM_SLOTS) m_conditions[index] = condition;
    }
    GameMusicCondition GetCondition(uint32_t index) const { return index < NUM_SLOTS ? m_conditions[index] : nullptr; }

private:
    GameMusicCondition m_conditions[NUM_SLOTS] = {};
};
