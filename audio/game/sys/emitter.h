#pragma once

// Emitter instances, in the least form the track layer reads until the
// emitters come: the template (session data), the bank, the track's
// performance, the 3-D results (listener yaw, distance, Doppler factor),
// the track events recorded for tests, and the parameter block an emitter
// hands its track's generator each frame. The table and its collection
// have nothing to build, free or collect yet.
//
// Main thread only.

#include <cstdint>

#include "audio/game/cmn/asessiondata.h"
#include "common/byteorder.h"

struct ASession;
struct SoundBank;
struct TrackPerformance;

// An emitter template is the session's resolved record; these read its head.
using EmitterTemplate = AEmitterTemplate;
inline uint32_t EmitterTemplate_SoundId(const EmitterTemplate* t) { return LoadLE32(t->data); }
inline uint8_t EmitterTemplate_PolyMax(const EmitterTemplate* t) { return t->data[5]; }
inline uint8_t EmitterTemplate_Flags(const EmitterTemplate* t) { return t->data[7]; }
inline uint32_t EmitterTemplate_MixChannel(const EmitterTemplate* t) { return LoadLE32(t->data + 12); }

// Template flags.
enum : uint8_t {
    EMITTER_FLAG_POSITIONAL = 0x1,
    EMITTER_FLAG_DOPPLER = 0x2,
    EMITTER_FLAG_DRY = 0x4,
};

struct EmitterInstance {
    const EmitterTemplate* pres;
    SoundBank* bank;
    TrackPerformance* track;  // the one track's performance, null until allocated
    float azimuth;            // listener yaw, radians
    float distance;
    float dopplerFactor;
};

// Update flags of EmitterTrackParams.
enum : uint16_t {
    EMITTER_UPD_START = 0x1,
    EMITTER_UPD_STOP = 0x2,
    EMITTER_UPD_START_ACTIVE = 0x4,
};
inline constexpr uint16_t EmitterUpdPlayMode(uint16_t flags) { return (flags >> 3) & 3; }
inline constexpr uint16_t EmitterUpdTrack(uint16_t flags) { return (flags >> 5) & 0xF; }

struct EmitterTrackParams {
    EmitterInstance* pemit;
    const ASessionTrack* pTrack;
    float attn;
    uint32_t hInstrument;
    uint16_t flags;
    uint8_t startValue;  // 255: automatic
};

enum : uint32_t {
    EMITTER_TRACK_CB_END = 0,
    EMITTER_TRACK_CB_LOOP = 1,
};

inline bool Emitter_InitTable() { return true; }
inline void Emitter_FreeTable() {}
// Deletes the instances that use the session's data; true.
inline bool Emitter_GarbageCollect(ASession*) { return true; }

// A track event; the least form records the last EMITTER_EVENT_LOG of them.
struct EmitterTrackEvent {
    const EmitterInstance* instance;
    uint32_t track;
    uint32_t reason;
};
inline constexpr uint32_t EMITTER_EVENT_LOG = 64;

bool Emitter_TrackCallback(EmitterInstance* instance, uint32_t track, uint32_t reason);
// The performance's queued variation is dropped.
void Emitter_FlushQueue(TrackPerformance* p);

// Recorded events, oldest first; the count goes on past the log.
uint32_t Emitter_TrackEventCount();
const EmitterTrackEvent* Emitter_TrackEventAt(uint32_t index);
void Emitter_ClearTrackEvents();
