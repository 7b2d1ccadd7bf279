#pragma once

// The stream manager, in the least form the audio system and the debug
// services need: its two streams exist, unnamed and silent.
//
// Main thread only.

#include <cstdint>

#include "common/singleton.h"

class AStreamManager : public Singleton<AStreamManager> {
public:
    static constexpr int kStreams = 2;

    AStreamManager() = default;
    ~AStreamManager() override = default;

    bool Init() { return true; }
    bool Update() { return true; }
    bool Shutdown() { return true; }
    const char* GetStreamName(int) const { return ""; }
    // 0 silent.
    uint32_t GetStreamState(int) const { return 0; }
};
