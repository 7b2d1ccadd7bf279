#pragma once

// The track command sequencer and its performance pool, in the least form
// the audio system and the metrics need: the pool is empty.
//
// Main thread only.

#include <cstdint>

inline bool Sequence_InitModule() { return true; }
inline void Sequence_ExitModule() {}
inline void Sequence_GetStats(uint32_t* used, uint32_t* free) {
    *used = 0;
    *free = 0;
}
