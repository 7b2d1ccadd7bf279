#pragma once

// The split-screen multiplayer overlays over the game, each showing the
// four players' deaths, kills, assists and suicides: the pause overlay
// (START; closed by the same pad's START), a dead player's overlay over
// its viewport (closed by its pad's A, which lets the player respawn), and
// the game and tournament standings with the tournament points (closed by
// A on any pad; closing the game standings opens the upgrade screen unless
// that was the tournament's last game). Each opener makes a new overlay
// and opens it under the screens' manager; the screen layer releases it
// once closed. Main thread only.

#include <cstdint>

#include "common/string.h"
#include "lumo_layer/lumoscreen.h"

class UIMPStatsScreen : public LumoScreen {
public:
    enum StatsMode : int32_t { STATS_PAUSE = 0, STATS_DEATH = 1, STATS_GAME = 2, STATS_TOURNAMENT = 3 };
    // The controller value that lets any pad close the overlay.
    static constexpr int32_t ANY_CONTROLLER = 4;
    static constexpr int32_t NO_PLAYER = -1;
    // The UI stage the overlay positions are given on.
    static constexpr int32_t STAGE_WIDTH = 512;
    static constexpr int32_t STAGE_HEIGHT = 448;
    enum Metric : int32_t { METRIC_KILLS = 5, METRIC_DEATHS = 7, METRIC_SUICIDES = 9, METRIC_ASSISTS = 10 };

    UIMPStatsScreen();
    ~UIMPStatsScreen() override = default;

    static void ShowPauseOverlay(int32_t controller);
    // `player` is the local player's index; outside 0 to 3 the overlay goes
    // to "_level5" on controller 0.
    static void ShowDeathOverlay(int32_t player);
    static void ShowGameStandings(int32_t winner);
    static void ShowTournamentStandings(int32_t winner);

    void SetController(int32_t controller);
    void SetPlayer(int32_t player) { m_Player = player; }
    void SetTitle(const char* title) { m_Title = title != nullptr ? title : ""; }
    void SetInfoText(const char* text) { m_InfoText = text != nullptr ? text : ""; }
    void SetPauses() { m_Pauses = 1; }
    void SetRespawns() { m_Respawns = 1; }
    void SetCloseButton(int32_t button) { m_CloseButton = button; }
    void SetStatsMode(int32_t mode) { m_StatsMode = mode; }
    void EnableAllControllers();

    void OnOpen() override;
    void OnShown() override;
    void OnHidden() override;
    void HandleInput(uint32_t controller, uint32_t button) override;

    int32_t GetController() const { return m_Controller; }
    int32_t GetPlayer() const { return m_Player; }
    const char* GetTitle() const { return m_Title.c_str(); }
    const char* GetInfoText() const { return m_InfoText.c_str(); }
    int32_t GetCloseButton() const { return m_CloseButton; }
    int32_t GetStatsMode() const { return m_StatsMode; }
    bool Pauses() const { return m_Pauses != 0; }
    bool Respawns() const { return m_Respawns != 0; }

    // The stage coordinate of a raster offset; 0 for a parent of size 0.
    static int32_t StagePosition(int32_t offset, int32_t parentSize, int32_t stageSize);

private:
    // A new overlay for the movie, opened under the manager at `level`.
    static UIMPStatsScreen* Open(const char* movie, const char* level, bool pauses);
    static void ShowStandings(int32_t winner, const char* tail, const char* title, int32_t mode);
    void SendStatistics();
    void SendPosition();

    int32_t m_Controller = 0;
    // The local player whose viewport it covers; NO_PLAYER: full screen.
    int32_t m_Player = NO_PLAYER;
    String m_Title;
    String m_InfoText;
    uint32_t m_Pauses = 0;
    uint32_t m_Respawns = 0;
    int32_t m_CloseButton = 0;
    int32_t m_StatsMode = STATS_PAUSE;
};
