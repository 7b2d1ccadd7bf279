#pragma once

// The game's sound façade: plays sounds of the loaded banks by name or id,
// places, attenuates, bends and stops them by handle, and loads and unloads
// sound bank assets. Each call forwards to the one sound manager.
//
// Main thread only. A handle is 0 when nothing plays; callers must not keep
// a handle past its sound's end.

#include <cstdint>

#include "audio/game/sys/amusicmanager.h"
#include "audio/game/sys/asoundmanager.h"
#include "audio/game/sys/astreammanager.h"

uint32_t Audio_PlaySound(const char* name, const ASoundPlayParams& params);
uint32_t Audio_PlaySoundGuid(uint32_t id, const ASoundPlayParams& params);
bool Audio_SetSoundPosition(uint32_t handle, const float position[3]);
uint32_t Audio_PrimeSound(uint32_t id, uintptr_t user, uint32_t relative, EmitterCallback callback);
bool Audio_StopSound(uint32_t handle);
void Audio_StopAllSounds();
bool Audio_SetSoundAttenuation(uint32_t handle, float attenuation);
bool Audio_SetSoundPitchFactor(uint32_t handle, float factor);
uint32_t Audio_LoadSoundBank(const void* asset, uint32_t size, const SoundBankLoadDone* done);
bool Audio_UnloadSoundBank(uint32_t id);
// Plays the file on one of the stream manager's streams; false (handle 0)
// when none started or there is no stream manager.
bool Audio_PlayStream(uint32_t* hStream, const char* file, const StreamOpts* opts);
