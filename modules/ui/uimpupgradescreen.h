#pragma once

// Between the games of a tournament ("mpupgrade"): side by side for four
// players, their points, the three upgrades each holds and a list of the
// five upgrades with their costs, four rows at a time. Each local player
// moves a selection (1 to 5, no wrap) with up and down, buys with ACCEPT
// and finishes with START or CANCEL (or by spending every point); the
// screen closes once every local player has finished. It holds the game
// paused while open. Input from a pad that drives no local player acts for
// player 0. Main thread only.

#include <cstdint>

#include "lumo_layer/lumoscreen.h"

class UIMPUpgradeScreen : public LumoScreen {
public:
    static constexpr int32_t NUM_PLAYERS = 4;
    static constexpr int32_t NUM_ROWS = 4;
    static constexpr int32_t NUM_HELD = 3;
    static constexpr int32_t FIRST_UPGRADE = 1;
    static constexpr int32_t LAST_UPGRADE = 5;

    UIMPUpgradeScreen();
    ~UIMPUpgradeScreen() override = default;

    // A new screen opened under the screens' manager at "_level14",
    // listening on all four pads.
    static UIMPUpgradeScreen* Open();

    void OnOpen() override;
    void OnShown() override;
    void OnHidden() override;
    void HandleInput(uint32_t controller, uint32_t button) override;

    int32_t GetTop(int32_t player) const { return m_Top[player]; }
    int32_t GetSelection(int32_t player) const { return m_Selection[player]; }
    bool IsDone(int32_t player) const { return m_Done[player] != 0; }
    uint32_t GetDoneCount() const { return m_DoneCount; }

private:
    void RefreshPoints();
    void RefreshRows();
    void Finish(int32_t player);
    // The local player the pad drives, else 0.
    static int32_t PlayerOf(uint32_t controller);

    int32_t m_Top[NUM_PLAYERS] = {};
    int32_t m_Selection[NUM_PLAYERS] = {};
    uint32_t m_Done[NUM_PLAYERS] = {};
    uint32_t m_DoneCount = 0;
};
