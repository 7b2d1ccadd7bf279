#pragma once

// The in-game screens' manager, so far the mode the shell puts it in
// (single player, multiplayer or front end) and the objective texts it is
// asked to show, which this form records in order. Created by the game
// services. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "common/singleton.h"

class UIScreenManager : public Singleton<UIScreenManager> {
public:
    enum Mode : int32_t { MODE_SINGLE_PLAYER = 0, MODE_MULTIPLAYER = 1, MODE_FRONT_END = 2 };

    void SetMode(int32_t mode) { m_mode = mode; }
    int32_t GetMode() const { return m_mode; }
    // Closes one of the manager's screens by index; no screen is made yet,
    // so there is nothing to close.
    void Close(int32_t /*screenIndex*/) {}

    // An objective's message for the HUD's "obj_text" element; a null text
    // shows nothing.
    void ShowObjectiveText(const char* text) {
        if (text != nullptr) m_objectiveTexts.emplace_back(text);
    }
    const std::vector<std::string>& GetObjectiveTexts() const { return m_objectiveTexts; }

private:
    int32_t m_mode = MODE_FRONT_END;
    std::vector<std::string> m_objectiveTexts;
};
