#pragma once

// The mixer, in the least form the audio system, the debug services and the
// track layer call: no mix channel exists yet, so muting or soloing one
// fails and every channel is unknown (callers then play at full volume).
//
// Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class AMixer : public Singleton<AMixer> {
public:
    AMixer() = default;
    ~AMixer() override = default;

    bool Init(IAllocator*) { return true; }
    bool Update(float) { return true; }
    bool Shutdown() { return true; }
    bool MuteChannel(uint32_t, bool) { return false; }
    bool SoloChannel(uint32_t, bool) { return false; }
    // False for an unknown channel, outputs untouched.
    bool GetChannel(uint32_t, float* /*volume*/, float* /*pitch*/) { return false; }
};
