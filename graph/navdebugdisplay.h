#pragma once

// The navigation searches' debug display. So far only its place among the
// level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class NavDebugDisplay : public Singleton<NavDebugDisplay> {
public:
    NavDebugDisplay() {}
    ~NavDebugDisplay() override = default;
};
