#pragma once

// The multiplayer game: its settings and the players' views. The one
// object lives with the game services. Until the set-up screens exist, one
// player plays: the game loop builds single-player levels. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class MultiplayerGame : public Singleton<MultiplayerGame> {
public:
    MultiplayerGame() = default;
    ~MultiplayerGame() override = default;
    // Asserts "s_pSingleton" when the game services hold none.
    static MultiplayerGame& Get() { return GetSingleton(); }
    uint32_t GetNumPlayers() const { return m_numPlayers; }
    // One split-screen view per player.
    void SetUpViewports() {}
    void StartGame() { ++m_gamesStarted; }
    uint32_t GetGamesStarted() const { return m_gamesStarted; }
    void SetNumPlayers(uint32_t numPlayers) { m_numPlayers = numPlayers; }

private:
    uint32_t m_numPlayers = 1;
    uint32_t m_gamesStarted = 0;
};
