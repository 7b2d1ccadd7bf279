#pragma once

// The screen fade manager: fades the screen in and out. So far only its
// place among the game services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class ScreenFadeManager : public Singleton<ScreenFadeManager> {
public:
    ScreenFadeManager() {}
    ~ScreenFadeManager() override = default;
};
