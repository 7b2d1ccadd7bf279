#pragma once

// Tracks and performances, in the least form the audio system and the
// session manager call: no performance runs yet, so sessions have nothing to
// stop or free and a track's check has nothing to repair.
//
// Main thread only.

#include <cstdint>

struct ASession;
struct ASessionTrack;

// The volume a renderer hands a voice: absolute volume (clamped to 0..127 by
// the provider) and yaw in radians.
struct VoiceVolume {
    int16_t abs;
    float yaw;
};

inline bool Track_InitModule() { return true; }
inline void Track_ExitSession() {}
inline void Track_FlushSession(ASession*) {}
inline void Track_FreeSession(ASession*) {}
// Checks and repairs a track's commands when its session loads.
inline void Track_Check(const ASessionTrack&) {}
