#pragma once

// The single-player pause menu ("pause"): a screen without a movie that
// holds the game paused while open and shows one of two tabs at a time,
// the score screen (tab 0) and the objective screen (tab 1), swapped with
// left and right; START closes it with its tab. Every opening starts on
// tab 0. Main thread only.
//
// Failures: a tab screen that does not exist when the pause screen is
// built is reported ("Missing child %d in pause screen") and stays null;
// the tab swap then does nothing.

#include <cstdint>

#include "common/singleton.h"
#include "lumo_layer/lumoscreen.h"

class UIPauseScreen : public LumoScreen, public Singleton<UIPauseScreen> {
public:
    static constexpr int32_t NUM_TABS = 2;

    // Takes the score and objective screens, which must exist.
    UIPauseScreen();
    ~UIPauseScreen() override = default;

    void OnOpen() override;
    void OnShown() override;
    void OnHidden() override;
    void HandleInput(uint32_t controller, uint32_t button) override;

    int32_t GetTabIndex() const { return m_TabIndex; }

private:
    int32_t m_TabIndex = 0;
    LumoScreen* m_Tabs[NUM_TABS] = {};
};
