#pragma once

// The emitter instance table, in the least form the audio system and the
// session manager call: no instance exists yet, so there is nothing to build,
// free or collect.
//
// Main thread only.

struct ASession;

inline bool Emitter_InitTable() { return true; }
inline void Emitter_FreeTable() {}
// Deletes the instances that use the session's data; true.
inline bool Emitter_GarbageCollect(ASession*) { return true; }
