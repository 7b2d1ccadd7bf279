#pragma once

// The game's sound façade: plays a sound and places it in the world. No
// sound bank is wired to it yet, so nothing plays and every play answers 0
// (no handle); placing handle 0 does nothing.
//
// Main thread only.

#include <cstdint>

struct QvV3d;

struct ASoundPlayParams {
    uint32_t m_flags = 0;
    uint32_t m_user = 0;
};

typedef uintptr_t ASoundHandle;

// The handle of the playing sound, or 0 when nothing plays.
ASoundHandle Audio_PlaySound(const void* pSound, const ASoundPlayParams& params);
void Audio_SetSoundPosition(ASoundHandle handle, const QvV3d& position);
