#pragma once

// The microphone manager, in the least form the audio system's start-up and
// shutdown need.
//
// Main thread only.

#include "common/allocator.h"
#include "common/singleton.h"

class AMicrophoneManager : public Singleton<AMicrophoneManager> {
public:
    AMicrophoneManager() = default;
    ~AMicrophoneManager() override = default;

    bool InitModule(IAllocator*) { return true; }
    bool Shutdown() { return true; }
};
