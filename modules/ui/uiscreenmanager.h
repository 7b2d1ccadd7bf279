#pragma once

// The in-game screens' manager, so far the mode the shell puts it in:
// single player, multiplayer or front end. Created by the game services.
// Main thread only.

#include <cstdint>

#include "common/singleton.h"

class UIScreenManager : public Singleton<UIScreenManager> {
public:
    enum Mode : int32_t { MODE_SINGLE_PLAYER = 0, MODE_MULTIPLAYER = 1, MODE_FRONT_END = 2 };

    void SetMode(int32_t mode) { m_mode = mode; }
    int32_t GetMode() const { return m_mode; }

private:
    int32_t m_mode = MODE_FRONT_END;
};
