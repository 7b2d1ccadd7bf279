#pragma once

// The HUD's 2D displays. So far only their place among the level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class Display2DManager : public Singleton<Display2DManager> {
public:
    Display2DManager() {}
    ~Display2DManager() override = default;
};
