#pragma once

// Game voices: 40 handles on sounding notes, voice n always on provider
// channel n. The track layer asks for one at each key-on (VoiceAllocDls,
// stealing when 8 or fewer are free), starts it (Voice_Start), applies its
// volume, azimuth and pitch every frame (Voice_Render) and stops or deletes
// it; Voice_Update polls the provider once per frame for released voices
// that have finished, frees them and calls their end callback.
//
// Main thread only; the provider takes the sound library's lock inside each
// call. No allocation after Voice_InitSession. Refusals assert and answer
// null or false; nothing goes on past the 40 voices.

#include <cstdint>

#include "audio/game/util/ucont.h"

struct SoundBank;

inline constexpr uint32_t MAX_VOICES = 40;
inline constexpr uint32_t VOICE_STEAL_THRESHOLD = 8;

enum : int32_t {
    VOICE_STATE_FREE = -1,
    VOICE_STATE_RELEASED = 0,
    VOICE_STATE_LOCKED = 1,
    VOICE_STATE_NB = 2,
};

// Voice flags.
enum : uint16_t {
    VOICE_FLAG_DRY = 0x1,
    VOICE_FLAG_HARD_STOLEN = 0x2,  // taken over by a hard steal: starts one frame late
    VOICE_FLAG_LOOPING = 0x10,
    VOICE_FLAG_START_PENDING = 0x20,
    VOICE_FLAG_STOPPED = 0x40,
    VOICE_FLAG_NOT_RENDERED = 0x100,
};

// End callback reasons.
enum : uint32_t {
    VOICE_END_NATURAL = 0,
    VOICE_END_STOLEN = 1,
};

// Released voices wait this many frames before their end is first polled.
inline constexpr int8_t VOICE_RELEASE_TIMER = 4;

// The volume a renderer hands a voice: absolute volume (clamped to 0..127 by
// the provider) and yaw in radians.
struct VoiceVolume {
    int16_t abs;
    float yaw;
};

struct AVoice;
typedef void (*VoiceEndProc)(AVoice* voice, uint32_t reason);

struct AVoice {
    UListNode links;  // released or locked list; the pool's free link while free
    uint16_t channel;
    SoundBank* bank;
    uint16_t flags;
    int32_t pitch;  // 4096 = 1.0
    int32_t state;
    uint8_t velocity;
    int8_t timer;  // frames
    const uint8_t* tone;  // the 16-byte tone record in the session's copy
    VoiceEndProc endProc;
    uintptr_t usr;
    uintptr_t usr2;
};

// The per-note modifiers a key-on hands its voices.
enum : uint8_t {
    MOD_FLAG_PITCH = 0x2,
    MOD_FLAG_ATTACK = 0x4,
    MOD_FLAG_DECAY = 0x8,
    MOD_FLAG_START_OFFSET = 0x10,
};

struct TrackMods {
    float pitch;
    uint8_t attack;
    uint8_t decay;
    uint16_t startOffset;
    uint8_t flags;
};

struct VoiceAllocRequest {
    VoiceVolume volume;  // only printed
    int32_t initialState;
    uint16_t flags;
    VoiceEndProc endProc;
    uintptr_t usr;
    uintptr_t usr2;
};

enum : uint8_t {
    VOICE_APPLY_VOLUME = 0x1,
    VOICE_APPLY_PITCH = 0x2,
};

struct VoiceRenderParams {
    float pitch;
    VoiceVolume volume;
    uint16_t rvbSend;
    uint8_t apply;
};

// A float truncated to an integer and held to [lo, hi], so that no level or
// pitch from data converts out of range.
inline int32_t TruncClamp(float v, int32_t lo, int32_t hi) {
    if (!(v > static_cast<float>(lo))) return lo;  // NaN too
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(v);
}

bool Voice_InitModule();
void Voice_ExitModule();
bool Voice_InitSession();
void Voice_ExitSession();

// A voice, or null when none is free and none could be stolen.
AVoice* VoiceAllocDls(const VoiceAllocRequest* request);
void Voice_Start(AVoice* voice, const uint8_t* tone, const TrackMods* mods, float pitch, uint8_t velocity,
                 uint8_t timer);
// False when the start failed (no tone, no patch, the provider refused).
bool Voice_Render(AVoice* voice, const VoiceRenderParams* params);
void Voice_Stop(AVoice* voice);
// Stops the voice for good: no end callback follows.
void Voice_Delete(AVoice* voice);
void Voice_Update();
void VoiceFree(AVoice* voice);

void Voice_GetStats(uint32_t* inUse, uint32_t* free, uint32_t* hardSteals);
void Voice_DumpCore();

// What tests and the metrics read: voice `index` of the pool, null out of range.
AVoice* Voice_GetByIndex(uint32_t index);
