// The multiplayer pause, death and standings overlays.
#include "modules/ui/uimpstatsscreen.h"

#include <cstdio>
#include <string>

#include "modules/ui/uigamehost.h"
#include "modules/ui/uimpupgradescreen.h"
#include "modules/ui/uiobjectivescreen.h"
#include "modules/ui/uiscreenmanager.h"
#include "modules/ui/uiscriptcall.h"

namespace {

// Shows the multiplayer overlays by building one per call and pushing its data into a movie
// through script calls. Each static opener goes through Open, then fills in fields with the
// setters. Nothing reaches the movie before OnShown, which sends counts, screen position and texts
// from those fields. HandleInput only decides whether a press closes the overlay. What follows
// from closing (respawn, unpause, upgrade screen) happens in OnHidden, driven by the same fields.
constexpr int32_t kPlayers = 4;
struct Statistic {
    const char* name;
    int32_t metric;
};
constexpr Statistic kStatistics[] = {
    {"Deaths", UIMPStatsScreen::METRIC_DEATHS},
    {"Kills", UIMPStatsScreen::METRIC_KILLS},
    {"Assists", UIMPStatsScreen::METRIC_ASSISTS},
    {"Suicides", UIMPStatsScreen::METRIC_SUICIDES},
};

// "SetP<n><what>".
std::string PlayerFunction(int32_t player, const char* what) {
    // Players count from 0 here and from 1 in the movie, so player 0 with "Kills" becomes
    // "SetP1Kills".
    return "SetP" + std::to_string(player + 1) + what;
}

}  // namespace

UIMPStatsScreen::UIMPStatsScreen() : LumoScreen(nullptr, 0, 0) { EnableAllButtons(); }

UIMPStatsScreen* UIMPStatsScreen::Open(const char* movie, const char* level, bool pauses) {
    UIScreenManager* manager = UIScreenManager::GetSingletonPtr();
    ZU_CHECK(manager != nullptr, nullptr);
    auto* overlay = new UIMPStatsScreen;
    ZU_CHECK(overlay != nullptr, nullptr);
    overlay->SetMovieName(movie);
    overlay->RegisterScriptMethods();
    // Set before OpenChild so that OnOpen finds the flag however early the manager calls it. The
    // openers run their other setters after Open returns, so OnOpen must not depend on those.
    if (pauses) overlay->SetPauses();
    manager->OpenChild(overlay, level);
    return overlay;
}

void UIMPStatsScreen::ShowPauseOverlay(int32_t controller) {
    UIMPStatsScreen* overlay = Open("mpstats", "_level10", true);
    if (overlay == nullptr) return;
    overlay->SetController(controller);
    // Every pad is listened to, but m_Controller keeps the pad that paused, and HandleInput drops
    // presses from the others.
    overlay->EnableAllControllers();
    overlay->SetPlayer(NO_PLAYER);
    overlay->SetInfoText("Press START to resume");
    overlay->SetTitle("Paused");
    overlay->SetCloseButton(UIScreenManager::BUTTON_START);
    overlay->SetStatsMode(STATS_PAUSE);
}

void UIMPStatsScreen::ShowDeathOverlay(int32_t player) {
    const bool local = player >= 0 && player < kPlayers;
    const int32_t controller = local ? player : 0;
    // Each local player has a level of its own, so several death overlays can be up together:
    // player 2 goes to "_level8", and players 0 to 3 take levels 6 to 9.
    const std::string level = "_level" + std::to_string(local ? 6 + player : 5);
    UIMPStatsScreen* overlay = Open("mppause", level.c_str(), false);
    if (overlay == nullptr) return;
    overlay->SetController(controller);
    overlay->SetPlayer(player);
    overlay->SetRespawns();
    overlay->SetInfoText("Press A to respawn");
    overlay->SetTitle("Dead");
    overlay->SetCloseButton(UIScreenManager::BUTTON_ACCEPT);
    overlay->SetStatsMode(STATS_DEATH);
}

void UIMPStatsScreen::ShowGameStandings(int32_t winner) {
    ShowStandings(winner, " Wins! Press A to continue", "Game Standings", STATS_GAME);
}

void UIMPStatsScreen::ShowTournamentStandings(int32_t winner) {
    ShowStandings(winner, " Wins! Press A to restart", "Tournament Standings", STATS_TOURNAMENT);
}

void UIMPStatsScreen::ShowStandings(int32_t winner, const char* tail, const char* title, int32_t mode) {
    UIMPStatsScreen* overlay = Open("mpstats", "_level11", true);
    if (overlay == nullptr) return;
    overlay->SetController(ANY_CONTROLLER);
    overlay->SetPlayer(NO_PLAYER);
    // Widened to 64 bits before the addition, so even the largest int32_t cannot overflow. Winner
    // 0 reads "Player 1 Wins!".
    overlay->SetInfoText(("Player " + std::to_string(int64_t{winner} + 1) + tail).c_str());
    overlay->SetTitle(title);
    overlay->SetCloseButton(UIScreenManager::BUTTON_ACCEPT);
    overlay->SetStatsMode(mode);
}

void UIMPStatsScreen::SetController(int32_t controller) {
    m_Controller = controller;
    // ANY_CONTROLLER is 4, one past the last pad index, so it is a marker and must not reach
    // EnableController as a pad number.
    if (controller == ANY_CONTROLLER)
        EnableAllControllers();
    else
        EnableController(controller, true);
}

void UIMPStatsScreen::EnableAllControllers() {
    for (int32_t c = 0; c < kPlayers; ++c) EnableController(c, true);
}

void UIMPStatsScreen::OnOpen() {
    if (m_Pauses != 0) Pause();
}

void UIMPStatsScreen::OnShown() {
    SendStatistics();
    SendPosition();
    UIScriptCall::Call("SetInfoText", GetPath(), m_InfoText.c_str());
    UIScriptCall::Call("SetTitle", GetPath(), m_Title.c_str());
}

void UIMPStatsScreen::SendStatistics() {
    UIGameHost& game = UIGameHost::Get();
    // Only the tournament standings read the totals from GetMetricTotal; the other three modes
    // show what GetMetric gives.
    const bool banked = m_StatsMode == STATS_TOURNAMENT;
    for (const Statistic& statistic : kStatistics) {
        for (int32_t p = 0; p < kPlayers; ++p) {
            const float value = banked ? game.GetMetricTotal(statistic.metric, p) : game.GetMetric(statistic.metric, p);
            // Metrics are floats. UIMetricCount cuts the fraction, so 2.9 is sent as 2, and turns
            // a negative value or NaN into 0.
            UIScriptCall::CallInt(PlayerFunction(p, statistic.name).c_str(), GetPath(),
                                  static_cast<int32_t>(UIMetricCount(value)));
        }
    }
    const bool points = m_StatsMode == STATS_GAME || m_StatsMode == STATS_TOURNAMENT;
    // Outside the two standings the score type and the four scores are still sent, as empty
    // strings, so the movie gets a value for each field in every mode.
    UIScriptCall::Call("SetScoreType", GetPath(), points ? "Rank Pts" : "");
    for (int32_t p = 0; p < kPlayers; ++p) {
        if (points)
            UIScriptCall::CallInt(PlayerFunction(p, "Score").c_str(), GetPath(), game.GetTournamentPoints(p));
        else
            UIScriptCall::Call(PlayerFunction(p, "Score").c_str(), GetPath(), "");
    }
}

int32_t UIMPStatsScreen::StagePosition(int32_t offset, int32_t parentSize, int32_t stageSize) {
    // The raster sizes are 16-bit values.
    const auto parent = static_cast<uint16_t>(parentSize);
    // Tested after the cut to 16 bits, because that is the value divided by: a size of 65536
    // becomes 0 here and would otherwise divide by zero.
    if (parent == 0) return 0;
    // Multiplied before dividing to keep precision: offset 320 in a width of 640 on a 512 stage
    // gives 320 * 512 / 640 = 256. The offset is at most 65535, so the product with either stage
    // size fits an int32_t.
    return static_cast<uint16_t>(offset) * stageSize / parent;
}

void UIMPStatsScreen::SendPosition() {
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (m_Player != NO_PLAYER && UIGameHost::Get().GetViewportOffset(m_Player, &x, &y, &width, &height)) {
        x = StagePosition(x, width, STAGE_WIDTH);
        y = StagePosition(y, height, STAGE_HEIGHT);
    } else {
        // Cleared again because a failed GetViewportOffset may already have written to x or y.
        // Without a viewport the overlay sits at the stage's origin.
        x = 0;
        y = 0;
    }
    UIScriptCall::CallInt("SetScreenXPosition", GetPath(), x);
    UIScriptCall::CallInt("SetScreenYPosition", GetPath(), y);
}

void UIMPStatsScreen::HandleInput(uint32_t controller, uint32_t button) {
    const bool fromOwner = m_Controller == ANY_CONTROLLER || static_cast<uint32_t>(m_Controller) == controller;
    if (!fromOwner || static_cast<int32_t>(button) != m_CloseButton) return;
    // START must also be granted by TakeStart, which is asked only once the pad and the button
    // have matched. Any other close button closes at once.
    if (button != UIScreenManager::BUTTON_START || UIScreenManager::TakeStart(controller)) Close(CLOSE_UNLOAD);
}

void UIMPStatsScreen::OnHidden() {
    // Done on hiding and not in HandleInput, so the player is released whichever way the overlay
    // was closed.
    if (m_Respawns != 0) UIGameHost::Get().ReleaseDeadPlayer(m_Player);
    if (m_Pauses != 0) Unpause();
    // Comes after Unpause, so this overlay has given up its own pause before the upgrade screen
    // takes one in its OnOpen.
    if (m_StatsMode == STATS_GAME && !UIGameHost::Get().IsLastGameOfTournament()) UIMPUpgradeScreen::Open();
}
