#pragma once

// The UI layer's sound entries: movie sound names turned into the game's
// sound handles (the id with the extension ".emx", a text block of the UI
// allocator) and played through the module's sound handler, and the
// "StartSoundStream" command that starts a stream from the audio streams
// folder. Without a sound handler nothing plays. Main thread only.

#include <cstdint>

// The folder streams are started from.
#define LUMO_AUDIO_STREAM_PATH "D:\\audiostreams\\%s"

// The handle for the sound id: null for a null id or without the UI allocator.
uintptr_t LUMOCallback_LoadSound(uintptr_t fileHandle, int32_t character, const char* soundId);
void LUMOCallback_FreeSound(uintptr_t sound);
// A null handle plays nothing.
void LUMOCallback_StartSound(uintptr_t sound, uintptr_t argument);
// Streams start only through the command.
void LUMOCallback_StartSoundStream();
// "name loop volume": the stream from the audio streams folder (".aif" and
// names without an extension become ".exa"), looping when the second word is
// exactly "true", at the volume the third word gives. Anything but three
// words, each under 32 characters, starts nothing. Answers 0.
uint32_t LUMOCommand_StartSoundStream(const char* szParams);
