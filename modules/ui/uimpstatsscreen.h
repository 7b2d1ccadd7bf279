#pragma once

// The multiplayer standings screen, so far what it is asked to show: the
// info text, the title and the stats mode of the last request, and how many
// requests came; and the death overlay of each local player, shown from a
// death until the player respawns. Main thread only.

#include <cstdint>
#include <string>

class UIMPStatsScreen {
public:
    enum StatsMode : int32_t { STATS_GAME = 2, STATS_TOURNAMENT = 3 };

    struct Shown {
        uint32_t count = 0;
        int32_t statsMode = 0;
        std::string infoText;
        std::string title;
        uint32_t deathOverlays = 0;
        int32_t lastDeathPlayer = -1;
    };

    // "Player <winner + 1> Wins! Press A to continue", "Game Standings".
    static void ShowGameStandings(int32_t winner) {
        Show(winner, " Wins! Press A to continue", "Game Standings", STATS_GAME);
    }
    // "Player <winner + 1> Wins! Press A to restart", "Tournament Standings".
    static void ShowTournamentStandings(int32_t winner) {
        Show(winner, " Wins! Press A to restart", "Tournament Standings", STATS_TOURNAMENT);
    }

    // A local player's death starts its overlay.
    static void ShowDeathOverlay(int32_t player) {
        Shown& shown = State();
        ++shown.deathOverlays;
        shown.lastDeathPlayer = player;
    }

    static const Shown& GetShown() { return State(); }
    static void ResetShown() { State() = Shown{}; }

private:
    static Shown& State() {
        static Shown shown;
        return shown;
    }
    static void Show(int32_t winner, const char* pTail, const char* pTitle, int32_t mode) {
        Shown& shown = State();
        ++shown.count;
        shown.statsMode = mode;
        shown.infoText = "Player " + std::to_string(int64_t{winner} + 1) + pTail;
        shown.title = pTitle;
    }
};
