#pragma once

// Game voices, in the least form the audio system, the session manager and
// the metrics need: no voice exists yet.
//
// Main thread only.

#include <cstdint>

inline bool Voice_InitModule() { return true; }
inline void Voice_ExitModule() {}
inline bool Voice_InitSession() { return true; }
inline void Voice_ExitSession() {}
inline void Voice_GetStats(uint32_t* inUse, uint32_t* free, uint32_t* stolen) {
    *inUse = 0;
    *free = 0;
    *stolen = 0;
}
