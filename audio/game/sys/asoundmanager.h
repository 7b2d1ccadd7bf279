#pragma once

// The sound manager and its emitter pool, in the least form the audio
// system's start-up, update and shutdown need: it starts, ends and, while a
// session is active, runs the track cycle, the voice update and the
// provider's bank-loading step each frame. Its
// sounds, banks and emitter pool come with the sound manager's own work.
//
// Main thread only.

#include "common/allocator.h"
#include "common/singleton.h"

class ASoundManager : public Singleton<ASoundManager> {
public:
    ASoundManager() = default;
    ~ASoundManager() override = default;

    bool Init(IAllocator*) { return true; }
    bool Shutdown() { return true; }
};

bool InitEmitterPool();
void ExitEmitterPool();
// The session-active flag: set by the first, cleared by the second.
bool Audio_EmiInitSession();
void Audio_EmiExitSession();
bool Audio_EmiSessionActive();
// The frame's emitter step (seconds): tracks, then voices, then the bank
// step; nothing while no session is active.
void Audio_EmiUpdate(float dt);
