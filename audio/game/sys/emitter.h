#pragma once

// Emitter instances: the audible side of the primed sounds, one record per
// emitter pool entry in a table of 256. Each frame an instance turns its
// listener-relative position into a distance, an audibility decision, a
// distance gain, an azimuth and a Doppler pitch factor, and hands its one
// track a parameter block through the track's generator. Track events come
// back through Emitter_TrackCallback and go on to the pool entry.
//
// Main thread only. Missing records or templates are debug checks and false
// results; nothing is retried.

#include <bit>
#include <cstdint>

#include "audio/game/cmn/asessiondata.h"
#include "common/byteorder.h"

struct ASession;
struct SoundBank;
struct TrackPerformance;
struct EmitterPoolEntry;

// An emitter template is the session's resolved record; these read its head.
using EmitterTemplate = AEmitterTemplate;
inline uint32_t EmitterTemplate_SoundId(const EmitterTemplate* t) { return LoadLE32(t->data); }
inline uint8_t EmitterTemplate_Ntracks(const EmitterTemplate* t) { return t->data[4]; }
inline uint8_t EmitterTemplate_PolyMax(const EmitterTemplate* t) { return t->data[5]; }
inline uint8_t EmitterTemplate_PolyCur(const EmitterTemplate* t) { return t->data[6]; }
inline uint8_t EmitterTemplate_Flags(const EmitterTemplate* t) { return t->data[7]; }
inline float EmitterTemplate_Radius(const EmitterTemplate* t) { return std::bit_cast<float>(LoadLE32(t->data + 8)); }
inline uint32_t EmitterTemplate_MixChannel(const EmitterTemplate* t) { return LoadLE32(t->data + 12); }

// Template flags.
enum : uint8_t {
    EMITTER_FLAG_POSITIONAL = 0x1,
    EMITTER_FLAG_DOPPLER = 0x2,
    EMITTER_FLAG_DRY = 0x4,
    EMITTER_FLAG_DISTANCE_CURVE1 = 0x8,
};

// Track description flag: a start of an inaudible emitter sends no end event.
inline constexpr uint32_t TRACK_DESC_NO_END_WHEN_INAUDIBLE = 0x1;

inline constexpr uint32_t EMITTER_INSTANCES = 256;
inline constexpr uint32_t EMITTER_MAX_TRACKS = 1;
inline constexpr uint32_t EMITTER_MAX_MICS = 1;
inline constexpr float EMITTER_FAR = 3.4028235e38f;
inline constexpr float EMITTER_EPSILON = 1.1920929e-7f;

struct EmitterInstance {
    uint8_t startMask = 0;   // bit t: start track t this frame
    uint8_t stopMask = 0;    // bit t: stop track t this frame
    uint16_t playMode = 0;   // 2 bits per track
    uint8_t startValue[4] = {};  // 255: none
    float relPos[EMITTER_MAX_MICS][3] = {};  // the sound in each claimed microphone's frame
    const EmitterTemplate* pres = nullptr;   // null: free
    SoundBank* bank = nullptr;               // null: a zombie once taken
    TrackPerformance* track = nullptr;       // the one track's performance, null until allocated
    uint32_t hInstrument = 0;
    uint8_t taken = 0;       // 255 once taken
    uint8_t activeMask = 0;  // tracks started and not yet ended
    float azimuth = 0.0f;    // radians, 0 ahead
    float distance = 0.0f;   // to microphone 0
    float prevDistance = 0.0f;  // at the last audible update
    float dopplerFactor = 1.0f;
};

// Update flags of EmitterTrackParams.
enum : uint16_t {
    EMITTER_UPD_START = 0x1,
    EMITTER_UPD_STOP = 0x2,
    EMITTER_UPD_START_ACTIVE = 0x4,
    EMITTER_UPD_OVERRIDE = 0x200,
};
inline constexpr uint16_t EmitterUpdPlayMode(uint16_t flags) { return (flags >> 3) & 3; }
inline constexpr uint16_t EmitterUpdTrack(uint16_t flags) { return (flags >> 5) & 0xF; }

enum : uint32_t {
    TRACK_PLAYMODE_START = 0,
    TRACK_PLAYMODE_UNLESS_PENDING = 1,
    TRACK_PLAYMODE_PRIME = 2,
    TRACK_PLAYMODE_OVERRIDE = 3,
};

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

// The table.
bool Emitter_InitTable();
bool Emitter_FreeTable();
EmitterInstance* GetEmitterInstance(uint8_t index);

// Instances.
EmitterInstance* Emitter_AddInstance(uint8_t index, uint32_t soundId);
bool Emitter_UpdInstance(uint8_t index, EmitterInstance* pshared);
bool Emitter_DelInstance(uint8_t index);
// Deletes the zombies and the instances that use the session's data.
bool Emitter_GarbageCollect(ASession* session);
// The entry's position in each claimed microphone's frame, or as stored
// when the entry's position is already relative.
void Audio_EmiRelPosition(EmitterPoolEntry* entry);

// Track setters and messages; only track 0 exists.
bool Emitter_SetTrackAttenuation(uint8_t index, uint32_t track, float value);
bool Emitter_SetTrackPitchFactor(uint8_t index, uint32_t track, float value);
bool Emitter_SetTrackPitchRamp(uint8_t index, uint32_t track, float value);
bool Emitter_FlushTrackQueue(uint8_t index, uint32_t track);
bool Emitter_TrackPgmChange(uint8_t index, uint32_t track, uint32_t programme);
bool Emitter_PauseTrack(uint8_t index, uint32_t track);
// A debug listing of a template: its head, then each track and the track's
// description, all in the track print category (off unless a developer
// turns it on). False without a template.
bool Emitter_CheckTemplate(const EmitterTemplate* t, int16_t number);
uint32_t Emitter_GetGuid(uint8_t index);

// Called by the track system for every track event; relays it to the pool
// entry of a table instance. False.
bool Emitter_TrackCallback(EmitterInstance* instance, uint32_t track, uint32_t reason);
// The performance's queued variation is dropped.
void Emitter_FlushQueue(TrackPerformance* p);

// 3-D helpers.
float UAVector_ApproxLength2D(float x, float y);
float UAVector_ApproxLength3D(const float v[3]);
// Distances to each of the n positions into `distances`; the least, or
// EMITTER_FAR when there is none.
float Emitter_MinDistance(float* distances, uint32_t n, const float (*positions)[3]);
// The gain of a sound `distance` away on distance curve `curve` (0 or 1),
// the distance multiplied by the track's distance scale first. Both curves
// reach 0 at EMITTER_CURVE_ZERO: a track whose scale is EMITTER_CURVE_ZERO /
// radius fades out at its emitter's radius.
float Emitter_DistanceGain(float distance, float scale, uint32_t curve);
inline constexpr float EMITTER_CURVE_ZERO = 10.0f;
bool Emitter_Azimuth(float distance, uint32_t n, const float* rel, float* out);
bool Emitter_Doppler(const float* distances, uint32_t n, float previous, float scale, float* out);

// A sound's 3-D description for Emitter_Compute3D: byte 0 Doppler, byte 8
// positional, f32 at byte 16 the radius.
struct Emitter3DDesc {
    uint8_t doppler;
    uint8_t pad0[7];
    uint8_t positional;
    uint8_t pad1[7];
    float radius;
};
static_assert(sizeof(Emitter3DDesc) == 20, "the radius sits at byte 16");
// The emitter arithmetic for a point in world space. True.
bool Emitter_Compute3D(const float point[3], float* prevDistance, float gainScale, const Emitter3DDesc* desc,
                       float* gain, float* azimuth, float* doppler);

// Recorded track events (the last EMITTER_EVENT_LOG of them), read by the
// track layer's diagnostics and tests.
struct EmitterTrackEvent {
    const EmitterInstance* instance;
    uint32_t track;
    uint32_t reason;
};
inline constexpr uint32_t EMITTER_EVENT_LOG = 64;
uint32_t Emitter_TrackEventCount();
const EmitterTrackEvent* Emitter_TrackEventAt(uint32_t index);
void Emitter_ClearTrackEvents();
