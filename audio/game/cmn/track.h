#pragma once

// Tracks and their performances. A track is the sound program of an
// emitter, 44 bytes in the session's copy of the session data; a
// TrackPerformance is one running instance of it. This layer registers the
// generator (the sequencer) and the four renderers, chooses variations,
// keeps each performance's eight voice slots (allocation, take-over of
// released voices, key-off, stop, the voices' end callback) and turns a
// performance's level and its emitter's 3-D result into each voice's volume,
// azimuth and pitch once per frame.
//
// Main thread only. Missing resources assert and do nothing; nothing goes
// on past the 8 slots of a performance.

#include <bit>
#include <cstdint>

#include "audio/game/cmn/asessiondata.h"
#include "audio/game/cmn/voice.h"
#include "audio/game/util/ucont.h"
#include "common/byteorder.h"

struct ASession;
struct EmitterInstance;
struct EmitterTrackParams;

inline constexpr uint32_t TRACK_MAX_VOICES = 8;
inline constexpr uint32_t TRACK_VARS_NB = 6;
inline constexpr uint32_t TRACK_GENTYPE_NB = 2;
inline constexpr uint32_t EMITTER_RDRTYPE_NB = 2;
inline constexpr uint32_t TRACK_SRCTYPE_NB = 2;
inline constexpr uint8_t TRACK_VAR_NONE = 255;
inline constexpr uint8_t TRACK_VAR_AUTO = 254;

// Track flags.
enum : uint32_t {
    TRACK_FLAG_LOOPING = 0x1,
    TRACK_FLAG_TRIGGERED = 0x2,
    TRACK_FLAG_GENTYPE1 = 0x4,
    TRACK_FLAG_STEREO_STAGGER = 0x8,
    TRACK_FLAG_STEREO = 0x10,
    TRACK_FLAG_DRY = 0x20,
    TRACK_FLAG_LOOP_EVENT = 0x80,
    TRACK_FLAG_LATCHED = 0x200,
    TRACK_FLAG_DISTANCE_CURVE1 = 0x400,
};

enum : uint32_t {
    PERFORMANCE_STATE_FREE = 0,
    PERFORMANCE_STATE_ALLOCATED = 1,
    PERFORMANCE_STATE_STOPPED = 2,
    PERFORMANCE_STATE_STOPPING = 3,
    PERFORMANCE_STATE_PLAYING = 6,
};

// Reads of a track's fields in the session's copy (every emitter reads
// some of them each frame).
inline uint8_t Track_Varsel(const ASessionTrack* t) { return t->track[SessionTrackField::kVarsel]; }
inline uint8_t Track_VoicePoly(const ASessionTrack* t) { return t->track[SessionTrackField::kVoicePoly]; }
inline uint8_t Track_Ncmds(const ASessionTrack* t) { return t->track[SessionTrackField::kNcmds]; }
inline uint8_t Track_NvarsPerRange(const ASessionTrack* t) { return t->track[SessionTrackField::kNvarsPerRange]; }
inline uint32_t Track_Flags(const ASessionTrack* t) { return LoadLE32(t->track + SessionTrackField::kFlags); }
inline float Track_FloatField(const ASessionTrack* t, uint32_t offset) {
    return std::bit_cast<float>(LoadLE32(t->track + offset));
}

struct TrackPerformance;
typedef void (*TrackRenderer)(EmitterInstance* e, TrackPerformance* p, float level);

struct TrackPerfFlags {
    uint16_t restart : 1;
    uint16_t unused1 : 1;
    uint16_t mildew : 1;
    uint16_t alternate : 1;  // stereo stagger: which channel starts late
    uint16_t voicePoly : 4;  // voices playing
    uint16_t unused8 : 8;
};

struct TrackPerformance {
    UListNode links;  // active list
    const ASessionTrack* pres;
    AVoice* voices[TRACK_MAX_VOICES];
    EmitterInstance* pemit;
    const AInstrument* pins;
    TrackRenderer pfRender;
    TrackMods mods;
    float trackAttn;
    float attn;
    float pitchBend;  // 0..4
    float pitchRamp;  // change of pitchBend per millisecond
    uint32_t guid;
    ASession* session;
    uint8_t perfID;
    uint8_t trkID;
    uint8_t var;
    uint8_t nextVar;
    uint32_t state;
    TrackPerfFlags flags;
    uint8_t nextVoice;
    uint8_t maxVoicePolyphony;
    float timeInCmd;  // seconds
    float lastAttnFactor;
    const uint8_t* pvarStart;
    const uint8_t* pvarEnd;
    const uint8_t* pcurCmd;
};

// The six functions of a generator, in their fixed order.
struct TrackGenInterface {
    TrackPerformance* (*allocPerf)(EmitterInstance* e, const ASessionTrack* track, float attn, uint8_t trkID);
    void (*freePerf)(TrackPerformance* p);
    bool (*updatePerf)(TrackPerformance* p, const EmitterTrackParams* u);
    bool (*start)(TrackPerformance* p, uint8_t var, uint8_t mode);
    void (*stop)(TrackPerformance* p, bool hard);
    bool (*tick)(TrackPerformance* p, float dt);
};

// Module.
bool Track_InitModule();
void Track_RegGenInterface(uint32_t genType, const TrackGenInterface& gen);
void Track_RegRdrInterface(uint32_t rdrType, uint32_t srcType, TrackRenderer renderer);
// The generator of a track's type (flag 4 selects type 1). Never null: a
// type without a registered generator answers with one that starts
// nothing, sends the track's end event and answers false.
const TrackGenInterface* Track_GetGenInterface(const ASessionTrack* track);
void Track_ExitSession();
void Track_Cycle(float dt);

// Performance.
void Track_InitPerformance(TrackPerformance* p, EmitterInstance* e, const ASessionTrack* track, float attn,
                           uint8_t trkID);
void Track_ExiPerformance(TrackPerformance* p);
void Track_SetRenderer(TrackPerformance* p, uint32_t rdrType);
bool Track_Start(TrackPerformance* p);
void Track_Stop(TrackPerformance* p, bool hard);
void Track_Tick(TrackPerformance* p, float dt);
void Track_SetupVariation(TrackPerformance* p, uint8_t v);
void AutoSelectVariation(TrackPerformance* p);
void TrackRender(TrackPerformance* p);

// Renderers.
void TrackRenderMono(EmitterInstance* e, TrackPerformance* p, float level);
void TrackRenderStereo(EmitterInstance* e, TrackPerformance* p, float level);
void TrackRender3D(EmitterInstance* e, TrackPerformance* p, float level);
void TrackRenderStereo3D(EmitterInstance* e, TrackPerformance* p, float level);

// Voice slots.
uint32_t Track_RndrGetNbVoices(const ASessionTrack* track);
AVoice** Track_RndrAllocVoices(TrackPerformance* p, int16_t baseVolume, bool looping);
void Track_StartVoices(TrackPerformance* p, AVoice** slots, const uint8_t* tone, uint8_t velocity, float pitch);
void Track_StopVoicesOfTone(TrackPerformance* p, const uint8_t* tone);
void Track_StopVoices(TrackPerformance* p, bool hard);
void Track_VoiceEndCB(AVoice* voice, uint32_t reason);

// Sessions.
void Track_FlushSession(ASession* session);
void Track_FreeSession(ASession* session);
// The track's description line (flags, variation select, voice slots,
// commands, variations) in the track print category; nothing else.
void Track_PrintDescription(const ASessionTrack& track);
// Checks and repairs a track and its commands in the session's copy when
// its session loads. False refuses the session: a track with more voice
// slots than a performance has, or without a variation.
bool Track_Check(const ASessionTrack& track);
