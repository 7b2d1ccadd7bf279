#pragma once

// The brightness tuning screen. So far only its place among the level
// services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class BrightnessTuningScreen : public Singleton<BrightnessTuningScreen> {
public:
    BrightnessTuningScreen() {}
    ~BrightnessTuningScreen() override = default;
};
