#pragma once

// The debug HUD. So far only its place among the level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class DebugHUD : public Singleton<DebugHUD> {
public:
    DebugHUD() {}
    ~DebugHUD() override = default;
};
