#pragma once

// The music manager, in the least form the audio system and the debug
// services need: no music stream is ever active.
//
// Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class AMusicManager : public Singleton<AMusicManager> {
public:
    AMusicManager() = default;
    ~AMusicManager() override = default;

    bool Init(IAllocator*) { return true; }
    bool Update() { return true; }
    bool Shutdown() { return true; }
    // Initialised with a stream active; the mix channel of its one stream.
    bool IsStreamActive() const { return false; }
    uint32_t GetStreamMixChannel() const { return 0; }
};
