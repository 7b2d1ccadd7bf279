#pragma once

// The targeting manager: targets listed and locked on. So far only its
// place among the level services. Main thread only.

#include <cstdint>

#include "common/singleton.h"

class TargetingManager : public Singleton<TargetingManager> {
public:
    TargetingManager(uint32_t /*maxLockers*/, uint32_t /*maxTargets*/, uint32_t /*maxCandidates*/) {}
    ~TargetingManager() override = default;
};
